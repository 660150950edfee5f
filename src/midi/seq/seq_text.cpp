// The text form of a sequence: one message per event, its absolute time in ms and its bytes.
#include <cmath>
#include <cstring>
#include <limits>

#include "midi/seq/seq_file.h"

namespace qib::midi {
namespace {

// Turns a sequence into lines of numbers and back. Reading takes one line at a time from a text
// buffer, checks it, turns its absolute time into a wait since the line before and adds an event
// of up to four bytes. Writing walks the events, sums their waits and inserts a line for each one
// that is not a filler. Both directions carry an open flag from event to event, because a
// system-exclusive message may span several. A line that fails its checks ends the read, but the
// events already added stay.
constexpr const char *kTruncated = "bad MIDI file (truncated)";

// The atoms of one line, up to (not including) its semicolon.
struct Line {
    std::vector<t_atom> atoms;
    bool ended = false; // a semicolon closed it
};

// Takes integer and float atoms; v is left alone when the atom is missing, of another type,
// infinite or not a number.
bool number(const Line &l, size_t i, int64_t &v)
{
    if (i >= l.atoms.size())
        return false;
    const t_atom &a = l.atoms[i];
    if (a.a_type == A_LONG) {
        v = a.a_w.w_long;
        return true;
    }
    if (a.a_type == A_FLOAT) {
        const double d = a.a_w.w_float;
        if (!std::isfinite(d))
            return false;
        // Casting a double outside the int64_t range is undefined, so the value is clamped first.
        // The cast drops fractions: 12.9 gives 12.
        constexpr double lim = 9.0e15;
        v = static_cast<int64_t>(std::fmax(-lim, std::fmin(lim, d)));
        return true;
    }
    return false;
}

t_atom long_atom(int64_t v)
{
    t_atom a{};
    a.a_type = A_LONG;
    a.a_w.w_long = static_cast<t_atom_long>(v);
    return a;
}

} // namespace

long midiseq_readtext(t_midiseq *x, const char *shown, t_binbuf *b)
{
    const char *name = shown ? shown : "";
    midiseq_clear(x);
    post("seq: reading %s", name);
    long index = 0, offset = 0;
    auto next_line = [&](Line &l) {
        l.atoms.clear();
        l.ended = false;
        t_atom a;
        // Tells a last line without its semicolon, which is still handed on, from the end of the
        // buffer.
        bool any = false;
        while (binbuf_getatom(b, &index, &offset, &a) == 0) {
            any = true;
            if (a.a_type == A_SEMI) {
                l.ended = true;
                return true;
            }
            l.atoms.push_back(a);
        }
        return any;
    };
    bool open = false;
    int64_t prev = 0;
    uint64_t total = 0;
    long result = 0;
    long lineno = 0;
    Line l;
    while (next_line(l)) {
        ++lineno;
        int64_t when, first;
        // A line that does not begin with two numbers, an empty one included, ends the read
        // quietly: result stays 0.
        if (!number(l, 0, when) || !number(l, 1, first))
            break;
        unsigned char bytes[4] = {0, 0, 0, 0};
        bool fault = false;
        if (open || first == 0xF0) {
            if (open && !(first >= 0 && (first < 0x80 || first == 0xF7))) {
                ouchstring("%s", kTruncated);
                result = 1;
                break;
            }
            bytes[0] = static_cast<unsigned char>(first);
            open = first != 0xF7;
            // The line "0 240 65 16 66" gives F0 41 10 42 and leaves the message open; "5 18 247"
            // then gives 12 F7 and closes it. A value outside 0 to 127 is stored as F7, so it ends
            // the message too.
            for (size_t i = 2; open && i < 5; ++i) {
                int64_t v;
                if (!number(l, i, v))
                    break;
                if (v < 0 || v >= 0x80) {
                    bytes[i - 1] = 0xF7;
                    open = false;
                } else {
                    bytes[i - 1] = static_cast<unsigned char>(v);
                }
            }
        } else {
            int64_t d1 = 0, d2 = 0;
            // Status bytes 0xC0 to 0xDF take one data byte; d2 then stays 0 and passes the range
            // test below.
            const bool two = first < 0xC0 || first >= 0xE0;
            if (!number(l, 2, d1) || (two && !number(l, 3, d2)) || first == kFiller) {
                ouchstring("%s", kTruncated);
                result = 1;
                break;
            }
            if (first < 0x80 || first > 0xFF) {
                qib_error("%s: line %ld: %lld is not a status byte", name, lineno,
                          static_cast<long long>(first));
                fault = true;
            } else if (d1 < 0 || d1 >= 0x80 || d2 < 0 || d2 >= 0x80) {
                qib_error("%s: line %ld: data bytes are 0 to 127", name, lineno);
                fault = true;
            }
            if (fault) {
                result = 1;
                break;
            }
            bytes[0] = static_cast<unsigned char>(first);
            bytes[1] = static_cast<unsigned char>(d1);
            bytes[2] = static_cast<unsigned char>(d2);
        }
        // Times of 100, 50 and 80 give waits of 100, 0 and 30: a step back counts as no wait, and
        // the next wait is measured from the earlier time.
        const int64_t delta = when - prev;
        prev = when;
        total += delta > 0 ? static_cast<uint64_t>(delta) : 0;
        if (total > kMaxSequenceMs) {
            qib_error("%s: line %ld: longer than a sequence can be (24 days)", name, lineno);
            result = 1;
            break;
        }
        if (!midiseq_addtimed(x, delta > 0 ? static_cast<uint64_t>(delta) : 0, bytes)) {
            result = 1;
            break;
        }
        // The event of an unended last line is already in the sequence here; the message and the
        // result report the cut.
        if (!l.ended) {
            ouchstring("%s", kTruncated);
            result = 1;
            break;
        }
    }
    midiseq_rewind(x);
    return result;
}

long midiseq_readascii(t_midiseq *x, const char *name, short path)
{
    t_binbuf *b = binbuf_new();
    if (!b)
        return 1;
    long r = 1;
    // The sequence is cleared inside midiseq_readtext, so a file that cannot be read leaves x as
    // it was.
    if (binbuf_read(b, name, path, 0) == 0)
        r = midiseq_readtext(x, name, b);
    freeobject(reinterpret_cast<t_object *>(b));
    return r;
}

void midiseq_textlines(const t_midiseq *x, t_binbuf *b)
{
    constexpr int64_t kMaxTime = std::numeric_limits<t_atom_long>::max();
    int64_t now = 0;
    bool open = false;
    midiseq_each(x, [&](const msevt &e) {
        now = std::min<int64_t>(now + e.e_time, kMaxTime);
        const unsigned char *s = e.e_shit;
        t_atom line[5];
        short n = 0;
        line[n++] = long_atom(now);
        if (s[0] == kFiller)
            return; // fillers only carry time, even inside a system-exclusive message
        // A data byte or F7 in first place continues a message only while one is open.
        const bool sysex = (open && (s[0] < 0x80 || s[0] == 0xF7)) || s[0] == 0xF0;
        open = false;
        if (sysex) {
            open = true;
            for (int i = 0; i < 4; ++i) {
                line[n++] = long_atom(s[i]);
                if (s[i] == 0xF7) {
                    open = false;
                    break;
                }
            }
        } else {
            // C5 07 at 480 ms becomes "480 197 7", the form midiseq_readtext expects.
            const bool two = s[0] < 0xC0 || s[0] >= 0xE0;
            line[n++] = long_atom(s[0]);
            line[n++] = long_atom(s[1]);
            if (two)
                line[n++] = long_atom(s[2]);
        }
        binbuf_insert(b, nullptr, n, line);
    });
}

long midiseq_writeascii(t_midiseq *x, const char *name, short path)
{
    t_binbuf *b = binbuf_new();
    if (!b)
        return 1;
    midiseq_textlines(x, b);
    long r = binbuf_writefiletype(b, name, path, 0, static_cast<long>(kTypeTextFile)) ? 1 : 0;
    freeobject(reinterpret_cast<t_object *>(b));
    return r;
}

} // namespace qib::midi
