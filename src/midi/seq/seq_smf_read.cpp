// Reading MIDI files: the Standard MIDI File of format 0 and the older headerless track. Every
// read is bounded by the track (its chunk length, or the end of the data for the headerless
// form); a file that ends early keeps what was read and says so.
#include <cstdio>
#include <cstring>
#include <vector>

#include "midi/seq/seq_file.h"
#include "midi/seq/seq_file_io.h"

namespace qib::midi {
namespace {

constexpr uint64_t kTempoMicros = 60000000;

// A bounded cursor over the track's bytes.
class TrackCursor {
public:
    TrackCursor(const unsigned char *p, const unsigned char *end) : p_(p), end_(end) {}
    bool at_end() const { return p_ >= end_; }
    bool byte(unsigned &b)
    {
        if (p_ >= end_)
            return false;
        b = *p_++;
        return true;
    }
    // A variable-length number: 7 bits a byte, at most 4 bytes (28 bits).
    bool number(uint32_t &v)
    {
        v = 0;
        for (int i = 0; i < 4; ++i) {
            unsigned b;
            if (!byte(b))
                return false;
            v = (v << 7) | (b & 0x7F);
            if (!(b & 0x80))
                return true;
        }
        return true;
    }
    bool skip(uint64_t n)
    {
        if (n > static_cast<uint64_t>(end_ - p_)) {
            p_ = end_;
            return false;
        }
        p_ += n;
        return true;
    }

private:
    const unsigned char *p_;
    const unsigned char *end_;
};

uint32_t big32(const unsigned char *p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
uint16_t big16(const unsigned char *p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// How a track's reading ended: at the end of its bytes, at its end-of-track event, or early.
enum class Outcome { done, end, truncated, bad, bad_alert, too_long, no_memory };

// The reading state of one track.
class TrackReader {
public:
    TrackReader(t_midiseq *x, uint32_t tpq, uint32_t tps, bool smpte)
        : x_(x), tpq_(tpq), tps_(tps), smpte_(smpte)
    {}

    Outcome run(TrackCursor &in)
    {
        Outcome r = events(in);
        if (open_ && r != Outcome::no_memory)
            close(true);
        return failed_ ? Outcome::no_memory : r;
    }

private:
    t_midiseq *x_;
    uint32_t tpq_;
    uint64_t tps_;
    bool smpte_;
    uint64_t carry_ = 0; // 1/1024 ms carried to the next event
    uint64_t total_ = 0; // ms from the start
    unsigned status_ = 0;
    // System exclusive: the message is open while its last packet did not end in 0xF7; bytes are
    // packed four to an event, the event being filled is cur_.
    bool open_ = false;
    msevt *cur_ = nullptr;
    int ncur_ = 0;
    uint64_t pending_ = 0;
    bool failed_ = false;

    bool add(uint64_t ms, const unsigned char bytes[4])
    {
        cur_ = nullptr;
        if (!midiseq_addtimed(x_, ms, bytes))
            failed_ = true;
        return !failed_;
    }
    bool filler(uint64_t ms)
    {
        const unsigned char f[4] = {kFiller, 0, 0, 0};
        return add(ms, f);
    }
    // One byte of a system-exclusive message: into the event being filled while it has room, else
    // a new event that takes the pending time. Only the last event of a message is partly filled.
    bool put(unsigned char b)
    {
        if (cur_ && ncur_ < 4) {
            cur_->e_shit[ncur_++] = b;
            return true;
        }
        const unsigned char bytes[4] = {b, 0, 0, 0};
        if (!add(pending_, bytes))
            return false;
        cur_ = x_->t_nextev - 1;
        ncur_ = 1;
        pending_ = 0;
        return true;
    }
    // Ends the message (with 0xF7 unless its last byte was one); time still pending is kept in a
    // filler.
    bool close(bool add_end)
    {
        open_ = false;
        if (add_end && !put(0xF7))
            return false;
        cur_ = nullptr;
        const uint64_t rest = pending_;
        pending_ = 0;
        return rest == 0 || filler(rest);
    }

    uint64_t to_ms(uint32_t delta)
    {
        uint64_t v = delta > 1023 ? (uint64_t{delta} * 1000 / tps_) * 1024 : uint64_t{delta} * 1024000 / tps_;
        v += carry_;
        carry_ = v & 1023;
        return v >> 10;
    }

    // The time of an event that does not fit one event: fillers first; the rest is answered.
    uint64_t fill(uint64_t ms)
    {
        while (ms > kMaxEventTime) {
            if (!filler(kMaxEventTime))
                return 0;
            ms -= kMaxEventTime;
        }
        return ms;
    }

    Outcome events(TrackCursor &in)
    {
        for (;;) {
            if (in.at_end())
                return Outcome::done;
            uint32_t delta;
            unsigned b;
            if (!in.number(delta) || !in.byte(b))
                return Outcome::truncated;
            const uint64_t whole = to_ms(delta);
            total_ += whole;
            if (total_ > kMaxSequenceMs)
                return Outcome::too_long;
            if (open_ && b == 0xF7) {
                // A continuing packet: its time waits for the message's next event.
                pending_ += whole;
                Outcome r = sysex(in, b, 0);
                if (r != Outcome::done)
                    return r;
                continue;
            }
            if (open_ && !close(true))
                return Outcome::no_memory;
            const uint64_t ms = fill(whole);
            if (failed_)
                return Outcome::no_memory;
            Outcome r;
            if (b == 0xF0 || b == 0xF7)
                r = sysex(in, b, ms);
            else if (b > 0xF0)
                r = meta(in, ms);
            else
                r = channel(in, b, ms);
            if (r != Outcome::done)
                return r;
        }
    }

    // A packet of a system-exclusive message (0xF0 begins one, 0xF7 continues the open one); an
    // 0xF7 packet outside a message is skipped, its time kept.
    Outcome sysex(TrackCursor &in, unsigned b, uint64_t ms)
    {
        uint32_t count;
        if (!in.number(count))
            return Outcome::truncated;
        if (b == 0xF7 && !open_) {
            if (!in.skip(count))
                return Outcome::truncated;
            return filler(ms) ? Outcome::done : Outcome::no_memory;
        }
        if (b == 0xF0) {
            cur_ = nullptr;
            pending_ = ms;
            if (!put(0xF0))
                return Outcome::no_memory;
            open_ = true;
        }
        for (uint32_t i = 0; i < count; ++i) {
            unsigned c;
            if (!in.byte(c))
                return close(true) ? Outcome::truncated : Outcome::no_memory;
            const bool last = i + 1 == count;
            if (c >= 0x80 && !(c == 0xF7 && last))
                return close(true) ? Outcome::bad : Outcome::no_memory;
            if (!put(static_cast<unsigned char>(c)))
                return Outcome::no_memory;
            if (last && c == 0xF7 && !close(false))
                return Outcome::no_memory;
        }
        return Outcome::done;
    }

    Outcome meta(TrackCursor &in, uint64_t ms)
    {
        unsigned type;
        uint32_t count;
        if (!in.byte(type) || !in.number(count)) {
            return Outcome::truncated;
        }
        uint32_t skip = count;
        if (type == 0x51 && count >= 3) {
            unsigned t0, t1, t2;
            if (!in.byte(t0) || !in.byte(t1) || !in.byte(t2)) {
                return Outcome::truncated;
            }
            skip -= 3;
            const uint32_t tempo = (t0 << 16) | (t1 << 8) | t2;
            if (tempo != 0 && !smpte_) {
                tps_ = uint64_t{tpq_} * (kTempoMicros / tempo) / 60;
                if (tps_ == 0) {
                    filler(ms);
                    return Outcome::bad_alert;
                }
            }
        }
        if (!in.skip(skip)) {
            return Outcome::truncated;
        }
        if (!filler(ms)) {
            return Outcome::no_memory;
        }
        if (type == 0x2F) {
            return Outcome::end;
        }
        return Outcome::done;
    }

    Outcome channel(TrackCursor &in, unsigned b, uint64_t ms)
    {
        unsigned d1 = b;
        if (b >= 0x80)
            status_ = b;
        if (b >= 0x80 && !in.byte(d1)) {
            return Outcome::truncated;
        }
        if (status_ == 0 || d1 >= 0x80) {
            return Outcome::bad;
        }
        unsigned d2 = 0;
        const bool two = status_ < 0xC0 || status_ >= 0xE0;
        if (two && !in.byte(d2)) {
            return Outcome::truncated;
        }
        if (d2 >= 0x80) {
            return Outcome::bad;
        }
        const unsigned char bytes[4] = {static_cast<unsigned char>(status_), static_cast<unsigned char>(d1),
                                        static_cast<unsigned char>(d2), 0};
        if (!add(ms, bytes)) {
            return Outcome::no_memory;
        }
        return Outcome::done;
    }
};

// Where the track lies in a file with a head: the first "MTrk" chunk after the head, other chunks
// skipped. Answers false when there is none; `cut` when its length runs past the file.
bool find_track(const unsigned char *data, size_t size, size_t &from, size_t &to, bool &cut)
{
    size_t pos = 14;
    while (size >= pos && size - pos >= 8) {
        const uint64_t len = big32(data + pos + 4);
        const size_t body = pos + 8;
        if (std::memcmp(data + pos, "MTrk", 4) == 0) {
            from = body;
            cut = len > size - body;
            to = cut ? size : body + static_cast<size_t>(len);
            return true;
        }
        if (len > size - body)
            return false;
        pos = body + static_cast<size_t>(len);
    }
    return false;
}

// A track read to its length without its end-of-track event, with bytes after it that begin no
// chunk: the length claimed less than the track holds.
bool length_lies(const unsigned char *data, size_t size, size_t to)
{
    if (to >= size)
        return false;
    if (size - to < 8)
        return true;
    for (size_t i = to; i < to + 4; ++i)
        if (!((data[i] >= 'A' && data[i] <= 'Z') || (data[i] >= 'a' && data[i] <= 'z')))
            return true;
    return false;
}

} // namespace

long midiseq_readbytes(t_midiseq *x, const char *shown, const unsigned char *data, size_t size,
                       bool headerless)
{
    const char *name = shown ? shown : "";
    uint32_t tpq = 96, tps = 0;
    bool smpte = false;
    size_t from = 0, to = size;
    bool cut = false;
    if (!headerless) {
        if (size < 4 || std::memcmp(data, "MThd", 4) != 0) {
            post("%s: bad midi file", name);
            return 1;
        }
        if (size < 22 || big32(data + 4) != 6) {
            ouchstring("%s: bad midi file", name);
            return 1;
        }
        if (big16(data + 8) != 0) {
            ouchstring("%s: sorry, I take single-track files only", name);
            return 1;
        }
        const auto d = static_cast<int16_t>(big16(data + 12));
        if (d < 0) {
            // Frames a second (the negated high byte) times ticks a frame: ticks a second.
            const int fps = -(d >> 8), tpf = d & 255;
            tps = static_cast<uint32_t>(fps * tpf);
            smpte = true;
        } else {
            tpq = static_cast<uint32_t>(d);
        }
        if ((smpte && tps == 0) || (!smpte && tpq == 0)) {
            ouchstring("%s: bad midi file", name);
            return 1;
        }
        if (!find_track(data, size, from, to, cut)) {
            post("%s: bad midi file", name);
            return 1;
        }
    }
    if (!smpte)
        tps = tpq * 120 / 60;
    midiseq_clear(x);
    post("seq: reading: %s", name);
    TrackReader reader(x, tpq, tps, smpte);
    TrackCursor in(data + from, data + to);
    const Outcome r = reader.run(in);
    midiseq_rewind(x);
    switch (r) {
    case Outcome::end:
        return 0;
    case Outcome::done:
        if (!cut && !headerless && length_lies(data, size, to)) {
            qib_error("%s: the track's length ends it before its end-of-track event, the rest is not read",
                      name);
            return 1;
        }
        if (!cut)
            return 0;
        [[fallthrough]];
    case Outcome::truncated:
        qib_error("%s: truncated midi file, read up to where it ends", name);
        return 1;
    case Outcome::bad:
        qib_error("%s: bad midi file, read up to the fault", name);
        return 1;
    case Outcome::bad_alert:
        ouchstring("%s: bad midi file", name);
        return 1;
    case Outcome::too_long:
        qib_error("%s: longer than a sequence can be (24 days), read up to there", name);
        return 1;
    case Outcome::no_memory:
        qib_error("%s: out of memory while reading", name);
        return 1;
    }
    return 1;
}

long midiseq_readfrom(t_midiseq *x, const char *name, short path)
{
    midiseq_fileformats();
    char fn[QIB_MAX_FILENAME_CHARS];
    std::snprintf(fn, sizeof fn, "%s", name ? name : "");
    const t_fourcc types[2] = {kTypeMidiFile, kTypeTrackFile};
    t_fileinfo info{};
    if (path_extendedfileinfo(fn, path, &info, types, 2, 1)) {
        post("%s: can't open", fn);
        return 1;
    }
    if (info.type != kTypeMidiFile && info.type != kTypeTrackFile) {
        post("%s: not a MIDI file", fn);
        return 1;
    }
    std::string bytes;
    if (!seqfile_readall(fn, path, bytes))
        return 1;
    return midiseq_readbytes(x, fn, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(),
                             info.type == kTypeTrackFile);
}

} // namespace qib::midi
