// Writing a Standard MIDI File of format 0: one track at 96 ticks a quarter note (0.192 ticks a
// ms at 120 beats a minute), saved through the safe save so a failed write leaves the old file.
#include <cstring>

#include "midi/seq/seq_file.h"

namespace qib::midi {
namespace {

constexpr uint64_t kMaxDelta = 0x0FFFFFFF; // 28 bits, four bytes of 7

class TrackWriter {
public:
    explicit TrackWriter(std::vector<unsigned char> &out) : out_(out) {}

    void time(uint16_t ms)
    {
        const uint64_t v = midiseq_ms_to_subticks(ms) + carry_;
        delta_ += v >> 10;
        carry_ = v & 1023;
    }
    // The delta since the last written event; a longer one than four bytes hold is split by
    // empty text events.
    void delta()
    {
        while (delta_ > kMaxDelta) {
            number(kMaxDelta);
            bytes({0xFF, 0x01, 0x00});
            delta_ -= kMaxDelta;
        }
        number(delta_);
        delta_ = 0;
    }
    void number(uint64_t v)
    {
        unsigned char b[4];
        int n = 0;
        do {
            b[n++] = static_cast<unsigned char>(v & 0x7F);
            v >>= 7;
        } while (v && n < 4);
        while (n > 1)
            out_.push_back(static_cast<unsigned char>(b[--n] | 0x80));
        out_.push_back(b[0]);
    }
    void bytes(std::initializer_list<unsigned char> list) { out_.insert(out_.end(), list); }
    // One packet: the escape (0xF0 or 0xF7), its count and the bytes up to and including 0xF7.
    // Answers whether it ended the message.
    bool packet(unsigned char escape, const unsigned char *p, int max)
    {
        int n = 0;
        while (n < max && p[n] != 0xF7)
            ++n;
        const bool ends = n < max;
        if (ends)
            ++n;
        delta();
        out_.push_back(escape);
        number(static_cast<uint64_t>(n));
        out_.insert(out_.end(), p, p + n);
        return ends;
    }

private:
    std::vector<unsigned char> &out_;
    uint64_t carry_ = 0;
    uint64_t delta_ = 0;
};

} // namespace

std::vector<unsigned char> midiseq_smfbytes(const t_midiseq *x, bool headerless, long *left_out)
{
    std::vector<unsigned char> out;
    if (!headerless)
        out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 0};
    const size_t head = out.size();
    TrackWriter w(out);
    bool open = false;
    long skipped = 0;
    midiseq_each(x, [&](const msevt &e) {
        w.time(e.e_time);
        const unsigned char *b = e.e_shit;
        if (b[0] == kFiller)
            return; // only time, even inside a system-exclusive message
        if (open && (b[0] < 0x80 || b[0] == 0xF7)) {
            open = !w.packet(0xF7, b, 4);
            return;
        }
        open = false;
        if (b[0] == 0xF0) {
            open = !w.packet(0xF0, b + 1, 3);
        } else if (b[0] >= 0x80 && b[0] < 0xF0) {
            w.delta();
            out.push_back(b[0]);
            out.push_back(b[1]);
            if (b[0] < 0xC0 || b[0] >= 0xE0)
                out.push_back(b[2]);
        } else {
            ++skipped; // real-time and system-common bytes have no place in the file
        }
    });
    if (open) {
        const unsigned char end = 0xF7;
        w.packet(0xF7, &end, 1);
    }
    w.delta();
    w.bytes({0xFF, 0x2F, 0x00});
    if (!headerless) {
        const uint64_t len = out.size() - head;
        for (int i = 0; i < 4; ++i)
            out[18 + static_cast<size_t>(i)] = static_cast<unsigned char>(len >> (24 - 8 * i));
    }
    if (left_out)
        *left_out = skipped;
    return out;
}

long midiseq_writeto(t_midiseq *x, const char *name, short path)
{
    midiseq_fileformats();
    long skipped = 0;
    const std::vector<unsigned char> bytes = midiseq_smfbytes(x, false, &skipped);
    if (bytes.size() - 22 > 0xFFFFFFFFu) {
        qib_error("%s: sequence too long for a MIDI file", name);
        return 1;
    }
    t_filehandle fh = nullptr;
    if (sysfile_savebegin(name, path, kTypeMidiFile, 0, &fh)) {
        post("%s: can't create", name);
        return 1;
    }
    post("writing: %s", name);
    long count = static_cast<long>(bytes.size());
    short err = sysfile_write(fh, &count, bytes.data());
    if (!err && count != static_cast<long>(bytes.size()))
        err = -1;
    if (err) {
        sysfile_saveabort(fh);
        qib_error("%s: error %d writing file", name, err);
        return 1;
    }
    if ((err = sysfile_savecommit(fh)) != 0) {
        qib_error("%s: error %d writing file", name, err);
        return 1;
    }
    if (skipped)
        qib_warn("%s: %ld system messages left out (a MIDI file has no place for them)", name, skipped);
    return 0;
}

} // namespace qib::midi
