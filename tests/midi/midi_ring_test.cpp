// The MIDI input ring: record boundaries at the wrap, continuation records, the reader that
// never waits, and the mends: a full ring drops and counts, long packets are split, a deleted
// port's records are skipped, and concurrent writers lose and reorder nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "midi/ring.h"

using qib::midi::InputRing;

namespace {

// Only the addresses matter: two distinct objects give two distinct port pointers to tell records
// apart.
int s_port_a, s_port_b;
void *const kA = &s_port_a;
void *const kB = &s_port_b;

struct Packet {
    void *port = nullptr;
    std::vector<unsigned char> bytes;
    double ts = 0;
};

// Reads one record and copies its bytes, so the packet stays valid whatever the ring does next.
// The time in now is what a record without a stamp reports. On false, the packet's old bytes
// remain.
bool take(InputRing &r, Packet &p, double now = 500)
{
    const unsigned char *d = nullptr;
    long n = 0;
    if (r.read(&p.port, &d, &p.ts, &n, now) != 0)
        return false;
    p.bytes.assign(d, d + n);
    return true;
}

std::vector<unsigned char> bytes(long n, unsigned char seed = 0)
{
    std::vector<unsigned char> v(static_cast<size_t>(n));
    // Values stay within 0 to 127, so the filler never holds a MIDI status byte; from seed 3, ten
    // bytes run 3 to 12.
    for (long i = 0; i < n; ++i)
        v[size_t(i)] = static_cast<unsigned char>((seed + i) & 0x7F);
    return v;
}

} // namespace

TEST(midi_ring, LimitsComeFromTheRecordLayout)
{
    EXPECT_EQ(InputRing::kHeader, sizeof(void *) + 1 + 4);
    EXPECT_EQ(InputRing::kMaxStamped, 279);
    // A continuation gains the 8 bytes a stamp would take: 279 + 8 = 287. With 8-byte pointers the
    // header is 13, and 13 + 287 = 300.
    EXPECT_EQ(InputRing::kMaxContinued, 287);
}

TEST(midi_ring, EmptyRingAndBusyWriterAnswerNothing)
{
    InputRing r(1000);
    Packet p;
    EXPECT_FALSE(take(r, p));
    const unsigned char note[3] = {0x90, 60, 100};
    ASSERT_EQ(r.write(kA, note, 12.5, 3, 0), 1);
    // The flag stands in for a second thread in mid-write. The record is already stored, so a
    // false answer here comes from the flag, and the same record must be readable once it clears.
    r.set_writing(true);
    EXPECT_FALSE(take(r, p)) << "the reader gives up while a writer is busy";
    r.set_writing(false);
    ASSERT_TRUE(take(r, p));
    EXPECT_EQ(p.port, kA);
    EXPECT_EQ(p.bytes, std::vector<unsigned char>(note, note + 3));
    EXPECT_EQ(p.ts, 12.5);
    EXPECT_FALSE(take(r, p));
}

TEST(midi_ring, RecordsMeetTheWrapAtTheirBoundaries)
{
    const long n = 10;
    // The full size of one stamped record. With a 13-byte header and an 8-byte stamp it is 31, so
    // the first case starts at 969 and ends at 1000.
    const auto rs = static_cast<int32_t>(InputRing::kHeader + InputRing::kStamp + n);
    struct Case {
        const char *what;
        int32_t start;
    } cases[] = {{"ends exactly at the wrap size", 1000 - rs}, {"begins one byte before it", 999}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        InputRing r(1000);
        r.reset_at(c.start);
        std::vector<unsigned char> b = bytes(n, 3);
        ASSERT_EQ(r.write(kA, b.data(), 7, n, 0), 1);
        // Both cases bring the tail back to 0, though the second record runs well past 1000: a
        // record is never broken in two at the wrap.
        EXPECT_EQ(r.tail(), 0);
        Packet p;
        ASSERT_TRUE(take(r, p));
        EXPECT_EQ(p.bytes, b) << "written whole, into the slack when it must";
        EXPECT_EQ(r.head(), 0);
    }
}

TEST(midi_ring, ContinuationCarriesNoStampAndReadsAsNow)
{
    InputRing r(1000);
    const unsigned char piece[4] = {1, 2, 3, 0xF7};
    // The last argument marks a continuation, so the time 99 is not stored and the reader's own
    // 321.25 comes back.
    ASSERT_EQ(r.write(kA, piece, 99, 4, 1), 1);
    EXPECT_EQ(size_t(r.tail()), InputRing::kHeader + 4);
    Packet p;
    ASSERT_TRUE(take(r, p, 321.25));
    EXPECT_EQ(p.ts, 321.25);
    EXPECT_EQ(p.bytes.size(), 4u);
}

TEST(midi_ring, FullRingDropsAndCountsWithoutOverwriting)
{
    InputRing r(200);
    std::vector<unsigned char> b = bytes(20);
    long written = 0;
    for (int i = 0; i < 20; ++i) {
        // The first byte numbers the record. Nothing is read during this loop and all records are
        // the same size, so once one is refused the rest are too, and those kept are numbered from
        // 0 without gaps.
        b[0] = static_cast<unsigned char>(i);
        written += r.write(kA, b.data(), i, 20, 0);
    }
    EXPECT_GT(written, 0);
    EXPECT_LT(written, 20);
    EXPECT_EQ(r.dropped(), uint64_t(20 - written));
    Packet p;
    for (long i = 0; i < written; ++i) {
        ASSERT_TRUE(take(r, p));
        EXPECT_EQ(p.bytes[0], i) << "every record kept is read, oldest first";
    }
    EXPECT_FALSE(take(r, p));
    // The ring has just been emptied, so this refusal is due to the length and not to a lack of
    // room.
    EXPECT_EQ(r.write(kA, b.data(), 0, -1, 0), 0) << "a negative length is refused";
    EXPECT_FALSE(take(r, p));
}

TEST(midi_ring, LongSysexIsSplitIntoPiecesThatJoin)
{
    InputRing r(150000);
    std::vector<unsigned char> sx = bytes(600);
    sx.front() = 0xF0;
    sx.back() = 0xF7;
    // 600 bytes make three records: 279 stamped, then 287 and 34 as continuations.
    EXPECT_EQ(r.write(kA, sx.data(), 40, 600, 0), 3);
    std::vector<unsigned char> joined;
    Packet p;
    ASSERT_TRUE(take(r, p, 77));
    EXPECT_EQ(p.ts, 40) << "the first piece is stamped";
    EXPECT_EQ(p.bytes.size(), size_t(InputRing::kMaxStamped));
    joined = p.bytes;
    while (take(r, p, 77)) {
        EXPECT_EQ(p.ts, 77) << "the pieces after it continue";
        joined.insert(joined.end(), p.bytes.begin(), p.bytes.end());
    }
    EXPECT_EQ(joined, sx);
}

TEST(midi_ring, ForgottenPortsRecordsAreSkipped)
{
    InputRing r(1000);
    const unsigned char a[1] = {0xF8}, b[1] = {0xFA};
    r.write(kA, a, 0, 1, 0);
    r.write(kB, b, 0, 1, 0);
    r.write(kA, a, 0, 1, 0);
    // The forgotten port has records on both sides of the other's, so the reader must skip one to
    // reach kB and another to find the ring empty.
    r.forget_port(kA);
    Packet p;
    ASSERT_TRUE(take(r, p));
    EXPECT_EQ(p.port, kB);
    EXPECT_FALSE(take(r, p));
}

TEST(midi_ring, FourWritersOneReaderLoseAndReorderNothing)
{
    InputRing r(2000); // small, so writers meet a full ring and try again
    constexpr int kWriters = 4, kEach = 1000;
    static int ports[kWriters];
    std::atomic<int> done{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < kEach; ++i) {
                // The packet carries its writer and its number in two 7-bit halves: 999 is sent as
                // 103 and 7, and 103 + 7 * 128 gives 999 again.
                unsigned char m[3] = {static_cast<unsigned char>(w), static_cast<unsigned char>(i & 0x7F),
                                      static_cast<unsigned char>((i >> 7) & 0x7F)};
                // A result of 0 means nothing was stored, so the same packet is tried again until
                // it goes in; moving on would leave a gap in the numbers.
                while (r.write(&ports[w], m, i, 3, 0) == 0)
                    std::this_thread::yield();
            }
            done.fetch_add(1);
        });
    int next[kWriters] = {};
    long got = 0;
    Packet p;
    while (got < long(kWriters) * kEach) {
        // False can mean an empty ring or a writer at work, so it does not mark the end; the count
        // of 4000 packets does.
        if (!take(r, p)) {
            std::this_thread::yield();
            continue;
        }
        int w = p.bytes[0];
        ASSERT_EQ(p.port, &ports[w]);
        int i = p.bytes[1] | (p.bytes[2] << 7);
        // Order is checked per writer, since the threads may interleave freely. A lost, repeated
        // or swapped packet breaks the run of numbers.
        ASSERT_EQ(i, next[w]) << "writer " << w;
        ASSERT_EQ(p.ts, i);
        ++next[w];
        ++got;
    }
    for (auto &t : writers)
        t.join();
    EXPECT_EQ(done.load(), kWriters);
    // With the writers joined, a record still here would be one too many.
    EXPECT_FALSE(take(r, p));
}
