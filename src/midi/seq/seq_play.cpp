// Playing a sequence: free-running at a chosen speed, or locked to an external tick (48 ticks for
// each second of sequence time); and the edits of event times ("delay", "hook").
#include <qib/qib.h>

#include <algorithm>

#include "midi/seq/seq_object.h"
#include "kernel/trunc_long.h"

namespace qib::midi {
namespace {

constexpr long kNormalRate = 1024;
constexpr int kTicksPerSecond = 48;
constexpr double kTickHorizon = 40.0; // ms after a tick within which events may be scheduled

// The delay before an event of time t at rate r.
int64_t scaled(int64_t t, long rpers) { return (t * rpers) >> 10; }

int out_length(unsigned char status)
{
    if (status >= 0xF1)
        return s_midiseq_messf[status & 0x0F];
    if (status >= 0xC0 && status <= 0xDF)
        return 2;
    return 3;
}

// Sends one event's bytes from a copy, since what the outlet reaches may change the sequence.
void output_event(t_midiseq *x, const msevt e)
{
    const unsigned char b0 = e.e_shit[0];
    if (b0 == kFiller)
        return;
    if (b0 == 0xF0 || x->t_sysex) {
        x->t_sysex = 1;
        const unsigned gen = x->t_playgen;
        for (unsigned char b : e.e_shit) {
            if (b == 0xF7)
                x->t_sysex = 0;
            outlet_int(x->t_outlet, b);
            if (b == 0xF7 || x->t_playgen != gen)
                return;
        }
        return;
    }
    const unsigned gen = x->t_playgen;
    const int n = out_length(b0);
    for (int i = 0; i < n && x->t_playgen == gen; ++i)
        outlet_int(x->t_outlet, e.e_shit[i]);
}

// Moves to the next event; false at the end of the sequence.
bool next_event(t_midiseq *x)
{
    ++x->t_nextev;
    if (x->t_nextev < x->t_lastinblk)
        return true;
    msblock *b = x->t_curblk->b_next;
    if (!b)
        return false;
    x->t_curblk = b;
    x->t_nextev = b->b_e;
    x->t_lastinblk = b->b_e + (b->b_next ? kBlockEvents : x->t_ninlast);
    return x->t_nextev < x->t_lastinblk;
}

void play_ended(t_midiseq *x)
{
    x->t_play = 0;
    ++x->t_playgen;
    if (x->t_endout)
        outlet_bang(x->t_endout);
}

} // namespace

void midiseq_clk(t_midiseq *x)
{
    if (!x->t_play)
        return;
    const unsigned gen = x->t_playgen;
    for (;;) {
        output_event(x, *x->t_nextev);
        if (!x->t_play || x->t_playgen != gen)
            return; // stopped or restarted by what the event reached
        if (!next_event(x)) {
            play_ended(x);
            return;
        }
        const uint16_t t = x->t_nextev->e_time;
        x->t_scoretime += t;
        if (t == 0)
            continue;
        const int64_t d = scaled(t, x->t_rpers);
        if (x->t_timelim == 0 || midiseq_now() + static_cast<double>(d) < x->t_timelim)
            clock_delay(x->t_clock, static_cast<long>(d));
        return;
    }
}

void midiseq_start(t_midiseq *x, long n)
{
    x->t_timelim = n >= 0 ? 0 : -1;
    midiseq_stop(x);
    midiseq_rewind(x);
    if (x->t_nextev >= x->t_lastinblk)
        return; // empty
    x->t_play = 1;
    x->t_rpers = (kNormalRate * kNormalRate) / (n < 1 ? kNormalRate : n);
    x->t_scoretime = x->t_nextev->e_time;
    x->t_tickcount = 0;
    if (x->t_timelim == 0)
        clock_delay(x->t_clock, static_cast<long>(scaled(x->t_nextev->e_time, x->t_rpers)));
}

void midiseq_bang(t_midiseq *x) { midiseq_start(x, kNormalRate); }

// A tick stands for 1000/48 ms of sequence time. The rate follows the interval since the tick
// before, so the events between two ticks are spread over the time the ticks actually take:
// 1024 at the nominal 20.833 ms, twice the delays when ticks come half as fast. Intervals are
// taken between 1 and 1200 ms, so a pause before a tick or two ticks in one millisecond cannot
// stall the player or play everything at once.
long midiseq_tickrate(long interval)
{
    const long i = std::clamp<long>(interval, 1, 1200);
    return i * kNormalRate * kTicksPerSecond / 1000;
}

void midiseq_tick(t_midiseq *x)
{
    const long now = gettime();
    const long interval = now - x->t_ticktime;
    x->t_ticktime = now;
    if (!x->t_play || x->t_timelim == 0)
        return;
    if (++x->t_tickcount == 1)
        return;
    x->t_rpers = midiseq_tickrate(interval);
    const long c = x->t_tickcount - 1;
    const long position = 1000 * (c / kTicksPerSecond) + ((c % kTicksPerSecond) * 21333) / 1024;
    const int64_t r = static_cast<int64_t>(x->t_scoretime) - position;
    const double fnow = midiseq_now();
    x->t_timelim = fnow + kTickHorizon;
    const int64_t d = std::max<int64_t>(0, scaled(r, x->t_rpers));
    if (fnow + static_cast<double>(d) < x->t_timelim)
        clock_delay(x->t_clock, static_cast<long>(d));
}

void midiseq_stop(t_midiseq *x)
{
    if (x->t_sysex) {
        post("seq: incomplete sysex");
        if (x->t_record) {
            midiseq_close_recorded_sysex(x);
        } else {
            x->t_sysex = 0;
            outlet_int(x->t_outlet, 0xF7);
        }
    }
    x->t_sysex = 0;
    x->t_play = x->t_record = x->t_follow = 0;
    ++x->t_playgen;
    clock_unset(x->t_clock);
}

void midiseq_delay(t_midiseq *x, long n)
{
    if (midiseq_empty(x)) {
        qib_warn("seq: empty");
        return;
    }
    if (n > static_cast<long>(kMaxEventTime)) {
        qib_error("seq: delay limited to 65535");
        return;
    }
    x->t_block.b_e[0].e_time = static_cast<uint16_t>(std::max<long>(n, 0));
}

// Event times are scaled by the factor truncated to an integer and kept within 0..65535.
void midiseq_hook(t_midiseq *x, double f)
{
    const int64_t k = trunc_long(f);
    for (msblock *b = &x->t_block; b; b = b->b_next) {
        const long n = b->b_next ? kBlockEvents : x->t_ninlast;
        for (long i = 0; i < n; ++i) {
            const int64_t t = static_cast<int64_t>(b->b_e[i].e_time) * k;
            b->b_e[i].e_time = static_cast<uint16_t>(std::clamp<int64_t>(t, 0, kMaxEventTime));
        }
    }
}

} // namespace qib::midi
