// The MIDI input ring: one three-byte record written by a driver thread and read by the reader,
// the cost a note pays between the driver and the scheduler.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "midi/ring.h"

namespace {

int s_port;

// Written and read on one thread: the cost of the two ends without waiting.
void BM_MidiRingWriteRead(benchmark::State &state)
{
    qib::midi::InputRing ring(150000);
    const unsigned char note[3] = {0x90, 60, 100};
    void *port = nullptr;
    const unsigned char *data = nullptr;
    double ts = 0;
    long len = 0;
    for (auto _ : state) {
        ring.write(&s_port, note, 1.0, 3, 0);
        ring.read(&port, &data, &ts, &len, 2.0);
        benchmark::DoNotOptimize(data);
    }
}
BENCHMARK(BM_MidiRingWriteRead);

// A driver thread writes while this thread reads: each iteration takes one record.
void BM_MidiRingDriverThreadToReader(benchmark::State &state)
{
    qib::midi::InputRing ring(150000);
    std::atomic<bool> stop{false};
    std::thread driver([&] {
        const unsigned char note[3] = {0x90, 60, 100};
        while (!stop.load(std::memory_order_relaxed))
            if (ring.write(&s_port, note, 1.0, 3, 0) == 0)
                std::this_thread::yield();
    });
    void *port = nullptr;
    const unsigned char *data = nullptr;
    double ts = 0;
    long len = 0;
    for (auto _ : state) {
        while (ring.read(&port, &data, &ts, &len, 2.0) != 0) {
        }
        benchmark::DoNotOptimize(data);
    }
    stop.store(true);
    driver.join();
}
BENCHMARK(BM_MidiRingDriverThreadToReader);

} // namespace
