/*
 * Keeps variable-length records in a byte buffer between two offsets: reading starts at head_,
 * writing at tail_, and equal offsets mean an empty ring. A write first plans the whole packet
 * with fits, then stores it with put; read copies the oldest record out and moves the head. The
 * planning loop, put, read and forget_port each work out where the next record begins, so their
 * sizes and wrap rule must stay the same. One mutex guards offsets and bytes, and a count of
 * active writers makes read give up early.
 */
#include "midi/ring.h"

#include <algorithm>
#include <cstring>

namespace qib::midi {

// The slack lies past the wrap size: a record of at most 300 bytes starting at size_ - 1 ends at
// size_ + 299, still inside the block.
InputRing::InputRing(int32_t size)
    : size_(size > 0 ? size : 1), data_{std::unique_ptr<unsigned char[], Free>(
                                      static_cast<unsigned char *>(std::calloc(size_t(size_) + kSlack, 1)))}
{
    if (!data_.p)
        throw std::bad_alloc();
}

int32_t InputRing::head() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return head_;
}

int32_t InputRing::tail() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return tail_;
}

void InputRing::reset_at(int32_t at)
{
    std::lock_guard<std::mutex> lock(mutex_);
    head_ = tail_ = (at >= 0 && at < size_) ? at : 0;
}

// A record of rs bytes fits at `tail` when it does not reach an unread record and, once the
// tail wraps, does not land on the head (which would read as an empty ring).
bool InputRing::fits(int32_t tail, int32_t head, size_t rs) const
{
    int64_t end = int64_t(tail) + int64_t(rs);
    if (tail >= head) {
        // With size 1000, tail 990 and a 30-byte record the end is 1020: it runs into the slack
        // and the tail goes to 0.
        if (end >= size_)
            return head != 0; // wraps to 0, which must stay free
        return true;
    }
    return end < head;
}

int32_t InputRing::put(int32_t at, void *port, uint8_t flags, const unsigned char *data, long n, double ts)
{
    unsigned char *p = data_.data() + at;
    auto len = static_cast<int32_t>(n);
    std::memcpy(p, &port, sizeof port);
    p += sizeof port;
    *p++ = flags;
    std::memcpy(p, &len, sizeof len);
    p += sizeof len;
    if (!(flags & kContinuation)) {
        std::memcpy(p, &ts, sizeof ts);
        p += sizeof ts;
    }
    if (n > 0)
        std::memcpy(p, data, size_t(n));
    p += n;
    auto next = static_cast<int32_t>(p - data_.data());
    return next >= size_ ? 0 : next;
}

long InputRing::write(void *port, const unsigned char *data, double ts, long len, long cont_flags)
{
    if (len < 0 || (len > 0 && !data))
        return 0;
    // Raised before the mutex is taken, so a read that starts now returns at once instead of
    // waiting behind this write.
    writing_.fetch_add(1);
    long records = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Place every piece first, so that a packet goes in whole or not at all.
        bool stamped = cont_flags == 0;
        int32_t tail = tail_;
        long left = len;
        bool first = true;
        bool room = true;
        // Runs at least once, so an empty packet still makes one record. With 8-byte pointers, 600
        // stamped bytes split into 279, 287 and 34.
        do {
            bool st = stamped && first;
            long n = std::min(left, st ? kMaxStamped : kMaxContinued);
            size_t rs = record_size(n, st);
            if (!fits(tail, head_, rs)) {
                room = false;
                break;
            }
            tail = (int64_t(tail) + int64_t(rs) >= size_) ? 0 : tail + static_cast<int32_t>(rs);
            left -= n;
            first = false;
        } while (left > 0);
        if (room) {
            left = len;
            first = true;
            const unsigned char *from = data;
            do {
                bool st = stamped && first;
                long n = std::min(left, st ? kMaxStamped : kMaxContinued);
                tail_ = put(tail_, port, st ? 0 : kContinuation, from, n, ts);
                from += n;
                left -= n;
                first = false;
                ++records;
            } while (left > 0);
        } else {
            dropped_.fetch_add(1, std::memory_order_relaxed);
        }
    }
    writing_.fetch_sub(1);
    return records;
}

long InputRing::read(void **port, const unsigned char **data, double *ts, long *len, double now)
{
    if (writing_.load() != 0)
        return -1;
    std::lock_guard<std::mutex> lock(mutex_);
    while (head_ != tail_) {
        const unsigned char *p = data_.data() + head_;
        void *who = nullptr;
        std::memcpy(&who, p, sizeof who);
        p += sizeof who;
        uint8_t flags = *p++;
        int32_t n = 0;
        std::memcpy(&n, p, sizeof n);
        p += sizeof n;
        double stamp = now;
        if (!(flags & kContinuation)) {
            std::memcpy(&stamp, p, sizeof stamp);
            p += sizeof stamp;
        }
        // Copied out because a writer may reuse the space once the head has moved.
        std::memcpy(out_, p, size_t(n));
        p += n;
        auto next = static_cast<int32_t>(p - data_.data());
        // Moved on before the port is tested, so a skipped record is consumed as well.
        head_ = next >= size_ ? 0 : next;
        if (!who)
            continue; // its port was deleted
        if (port)
            *port = who;
        if (data)
            *data = out_;
        if (ts)
            *ts = stamp;
        if (len)
            *len = n;
        return 0;
    }
    return -1;
}

void InputRing::forget_port(void *port)
{
    if (!port)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    int32_t at = head_;
    while (at != tail_) {
        unsigned char *p = data_.data() + at;
        void *who = nullptr;
        std::memcpy(&who, p, sizeof who);
        if (who == port) {
            // Only the pointer is cleared; flags and length stay, so the walk here and in read can
            // still step over the record.
            void *none = nullptr;
            std::memcpy(p, &none, sizeof none);
        }
        uint8_t flags = p[sizeof who];
        int32_t n = 0;
        std::memcpy(&n, p + sizeof who + 1, sizeof n);
        int64_t next = int64_t(at) + int64_t(record_size(n, !(flags & kContinuation)));
        at = next >= size_ ? 0 : static_cast<int32_t>(next);
    }
}

} // namespace qib::midi
