// The MIDI input ring: driver threads write one record per packet, the scheduler reads one
// record per pass. A record is the port (a pointer), a flag byte (0x80: a continuation without a
// time stamp), the data length, the time stamp when stamped, then the bytes, in native order.
// A record that begins before the wrap size is written whole, running into the slack past it if
// it must; the wrap happens only between records.
//
// Unlike a ring that trusts its writers, this one checks the free space and never overwrites an
// unread record: a packet that does not fit is dropped and counted. A packet longer than one
// record is split into a stamped record and continuation records. The reader never waits for a
// writer (a raised writer flag answers "nothing"), and hands out a copy of the record's bytes,
// valid until its next read. Writers may run on any thread; one reader at a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>

namespace qib::midi {

class InputRing {
public:
    static constexpr int32_t kSlack = 300;
    static constexpr uint8_t kContinuation = 0x80;
    // Header: port, flags, length; a stamped record adds the time stamp.
    static constexpr size_t kHeader = sizeof(void *) + 1 + sizeof(int32_t);
    static constexpr size_t kStamp = sizeof(double);
    // The most data bytes one record carries, so that it fits in the slack.
    static constexpr long kMaxStamped = kSlack - static_cast<long>(kHeader + kStamp);
    static constexpr long kMaxContinued = kSlack - static_cast<long>(kHeader);

    explicit InputRing(int32_t size);

    // Writes a packet: one record, or several when it is longer than kMaxStamped (kMaxContinued
    // for a continuation). Answers the number of records written; 0 when the packet was dropped
    // (no room, counted in dropped()) or refused (a negative length, or null data with a length).
    long write(void *port, const unsigned char *data, double ts, long len, long cont_flags);

    // Takes the oldest record: 0 and its port, a copy of its bytes, its stamp (`now` for a
    // continuation) and its length; -1 when the ring is empty or a writer is busy. Records whose
    // port was forgotten are skipped.
    long read(void **port, const unsigned char **data, double *ts, long *len, double now);

    // Forgets a port: its waiting records are read as if they were never written.
    void forget_port(void *port);

    // Holds the ring's mutex (not recursive: no write or read while it is held).
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }

    // Packets dropped since the ring was made.
    uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

    // The offsets, for tests.
    int32_t head() const;
    int32_t tail() const;
    int32_t size() const { return size_; }
    // Moves both offsets (an empty ring starting at `at`), for tests of the wrap.
    void reset_at(int32_t at);
    // Raises or lowers the writer flag, for tests of the reader.
    void set_writing(bool on) { on ? writing_.fetch_add(1) : writing_.fetch_sub(1); }

private:
    size_t record_size(long n, bool stamped) const { return kHeader + (stamped ? kStamp : 0) + size_t(n); }
    bool fits(int32_t tail, int32_t head, size_t rs) const;
    int32_t put(int32_t at, void *port, uint8_t flags, const unsigned char *data, long n, double ts);

    struct Free {
        void operator()(unsigned char *p) const { std::free(p); }
    };
    // Zeroed by calloc, whose large blocks are fresh pages: a ring nobody writes to stays untouched.
    struct Bytes {
        std::unique_ptr<unsigned char[], Free> p;
        unsigned char *data() const { return p.get(); }
    };

    const int32_t size_;
    Bytes data_;
    int32_t head_ = 0;
    int32_t tail_ = 0;
    mutable std::mutex mutex_;
    std::atomic<int> writing_{0}; // writers inside write(): the reader gives up while any is
    std::atomic<uint64_t> dropped_{0};
    unsigned char out_[kSlack] = {};
};

} // namespace qib::midi
