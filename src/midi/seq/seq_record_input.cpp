// Recording MIDI bytes into a sequence as MIDI 1.0 streams them: channel messages with running
// status, system-common messages of their own lengths, system-exclusive messages packed four bytes
// to an event, and real-time bytes (which may arrive anywhere, even inside another message)
// dropped without disturbing what is being gathered.
#include <qib/qib.h>

#include "midi/seq/seq_object.h"
#include "kernel/trunc_long.h"

namespace qib::midi {
namespace {

// Whole milliseconds since the last recorded event; a clock that went back gives 0.
uint64_t delta_ms(const t_midiseq *x, double now)
{
    const double d = now - x->t_ontime;
    if (!(d > 0))
        return 0;
    if (d >= 9.0e15)
        return static_cast<uint64_t>(9.0e15);
    return static_cast<uint64_t>(d);
}

// Stores a new event with the time since the last one; the next event counts from now.
bool add_event(t_midiseq *x, const unsigned char bytes[4])
{
    const double now = midiseq_now();
    const uint64_t ms = delta_ms(x, now);
    x->t_ontime = now;
    return midiseq_addtimed(x, ms, bytes);
}

// ---- system exclusive: t_nchar counts the bytes of the event being filled (0: none yet) ----

void sysex_start_event(t_midiseq *x, unsigned char b)
{
    const unsigned char bytes[4] = {b, 0, 0, 0};
    x->t_nchar = add_event(x, bytes) ? 1 : 0;
}

void sysex_add(t_midiseq *x, unsigned char b)
{
    if (x->t_nchar >= 1 && x->t_nchar < 4)
        (x->t_nextev - 1)->e_shit[x->t_nchar++] = b;
    else
        sysex_start_event(x, b);
}

void sysex_end(t_midiseq *x)
{
    x->t_sysex = 0;
    x->t_nchar = 0;
}

// ---- other messages: t_shit gathers one message; t_nchar is 0 between messages ----

unsigned char message_length(unsigned char status)
{
    if (status >= 0xF0)
        return s_midiseq_messf[status & 0x0F];
    if (status >= 0xC0 && status <= 0xDF)
        return 2;
    return 3;
}

void message_complete(t_midiseq *x)
{
    add_event(x, x->t_shit);
    x->t_nchar = 0;
    // Running status carries channel messages only: a system-common message cancels it.
    if (x->t_shit[0] >= 0xF0)
        x->t_shit[0] = 0;
}

void message_byte(t_midiseq *x, unsigned char b)
{
    if (b < 0x80) {
        if (x->t_nchar == 0) {
            if (x->t_shit[0] == 0)
                return;     // no status seen yet
            x->t_nchar = 1; // running status
        }
        x->t_shit[x->t_nchar++] = b;
    } else {
        if (x->t_nchar > 0)
            post("midiseq: truncated midi message");
        x->t_messlength = message_length(b);
        x->t_shit[0] = b;
        x->t_shit[1] = x->t_shit[2] = x->t_shit[3] = 0;
        x->t_nchar = 1;
        x->t_curtime = midiseq_now();
    }
    if (x->t_nchar >= x->t_messlength)
        message_complete(x);
}

} // namespace

double midiseq_now()
{
    double t = 0;
    clock_getftime(&t);
    return t;
}

void midiseq_byte_in(t_midiseq *x, long n)
{
    if (!x->t_record)
        return;
    const auto b = static_cast<unsigned char>(n & 0xFF);
    if (b >= 0xF8)
        return; // real time (0xFE, active sensing, among them): not recorded
    if (x->t_sysex) {
        if (b < 0x80 || b == 0xF7) {
            sysex_add(x, b);
            if (b == 0xF7)
                sysex_end(x);
            return;
        }
        if (b == 0xF0) {
            sysex_start_event(x, b);
            return;
        }
        post("seq: unterminated sysex");
        sysex_add(x, 0xF7);
        sysex_end(x);
    }
    if (b == 0xF0) {
        if (x->t_nchar > 0)
            post("midiseq: truncated midi message");
        x->t_shit[0] = 0; // a system-exclusive message cancels running status
        x->t_sysex = 1;
        x->t_nchar = 0;
        sysex_start_event(x, b);
        return;
    }
    message_byte(x, b);
}

void midiseq_float(t_midiseq *x, double f) { midiseq_byte_in(x, trunc_long(f)); }

static void record_mode(t_midiseq *x)
{
    x->t_record = 1;
    x->t_dirty = 1;
    x->t_ontime = midiseq_now();
    x->t_nchar = 0;
    x->t_sysex = 0;
    x->t_messlength = 0;
    x->t_shit[0] = x->t_shit[1] = x->t_shit[2] = x->t_shit[3] = 0;
}

void midiseq_record(t_midiseq *x)
{
    midiseq_stop(x);
    midiseq_clear(x);
    record_mode(x);
}

void midiseq_append(t_midiseq *x)
{
    midiseq_stop(x);
    midiseq_toend(x);
    record_mode(x);
}

void midiseq_close_recorded_sysex(t_midiseq *x)
{
    sysex_add(x, 0xF7);
    sysex_end(x);
}

} // namespace qib::midi
