// tcin, timein and timeout: the classes and their messages. Time code itself is neither read
// nor sent, so most methods only keep their settings.
#include <algorithm>
#include <mutex>

#include "kernel/method_table.h"
#include "kernel/registry.h"
#include "midi/objects/bases.h"
#include "midi/timecode/smpte.h"
#include "midi/timecode/timecode.h"

namespace qib::midi {
namespace {

// One method table for each class, null until build() has run for it; timein_new also passes the
// address of its table to obj_new.
t_messlist *s_tcin_class;
t_messlist *s_timein_class;
t_messlist *s_timeout_class;

void noassist(void *, void *, long, long, char *) {}

// ---- tcin ----

void tcin_int(t_tcin *, long) {}
void tcin_res(t_tcin *x, long n) { x->t_resolution = static_cast<int16_t>(n); }
void tcin_repo(t_tcin *) {}
void tcin_port(t_tcin *, t_symbol *) {}
void tcin_dblclick(t_tcin *) {}
// The inner cast takes the long out of the optional argument, the outer one narrows it to the
// 32-bit field.
void tcin_offset(t_tcin *x, opt<long> n) { x->t_offset = static_cast<int32_t>(static_cast<long>(n)); }
void tcin_anything(t_tcin *, t_symbol *, long, t_atom *) {}
void tcin_enable(t_tcin *x, long n) { x->t_enabled = n != 0; }
void tcin_free(t_tcin *) {}

void c_tcin(long)
{
    c_new(gensym("tcin"), to_method(tcin_free), sizeof(t_tcin), 0, 0);
    add_method<&tcin_int>(ps_int);
    add_method<&tcin_res>(gensym("res"));
    add_direct<&noassist>(ps_assist);
    add_method<&tcin_repo>(gensym("repo"));
    add_method<&tcin_port>(gensym("port"));
    add_direct<&tcin_dblclick>(ps_dblclick);
    add_method<&tcin_offset>(gensym("offset"));
    add_method<&tcin_anything>(ps_anything);
    add_method<&tcin_enable>(ps_enable);
}

// What the arguments would make: there is no time-code input to listen to.
void *tcin_make(long, long, long, long, long, long)
{
    qib_error("tcin: MIDI time code input is not available");
    return nullptr;
}

// ---- timein ----

void timein_tick(t_timein *) {}

// Any nonzero number starts the clock with no delay and 0 cancels it. The tick does nothing and
// does not set the clock again, so a start leads to one tick at most.
void timein_int(t_timein *x, long n)
{
    x->m_run = n != 0;
    if (x->m_run)
        clock_delay(x->m_clock, 0);
    else
        clock_unset(x->m_clock);
}
void timein_in1(t_timein *, long) {}
// Values under 5 are raised to 5, and the upper bound keeps the number within the 16-bit field.
void timein_in2(t_timein *x, long n) { x->m_interval = static_cast<int16_t>(std::clamp(n, 5L, 32767L)); }
void timein_bang(t_timein *) {}

// The objects' format numbers come in pairs: a rate counted in bits, and the same rate in
// quarter frames.
constexpr int16_t kBitsFormats[] = {2, 3, 4, 5, 10, 12};
// Entry i here is the partner of entry i in kBitsFormats. The two lists share no number, and
// timein_switch depends on both facts.
constexpr int16_t kQuarterFrameFormats[] = {6, 7, 8, 9, 11, 13};

// Moves m_format to its partner in the other list: "qf" turns 4 into 8 and "bits" turns it back. A
// format found in neither list, such as 0, stays, but the preference is still recorded. The loop
// needs no break, because a replaced value cannot match a later entry of `from`.
void timein_switch(t_timein *x, const int16_t *from, const int16_t *to, int16_t prefer)
{
    for (int i = 0; i < 6; ++i)
        if (x->m_format == from[i])
            x->m_format = to[i];
    x->m_prefer = prefer;
}
void timein_bits(t_timein *x) { timein_switch(x, kQuarterFrameFormats, kBitsFormats, 1); }
void timein_qf(t_timein *x) { timein_switch(x, kBitsFormats, kQuarterFrameFormats, 2); }
void timein_beats(t_timein *) {}
void timein_smpte(t_timein *) {}
void timein_format(t_timein *x, opt<long>)
{
    if (!x->m_orphan)
        x->m_setFormat = 0;
}
// The clock is the one resource timein_new stores that is released here; the test covers an object
// whose clock was not made.
void timein_free(t_timein *x)
{
    if (x->m_clock)
        clock_free(x->m_clock);
}

void c_timein(long)
{
    c_new(gensym("timein"), to_method(timein_free), sizeof(t_timein), 0, 0);
    add_method<&timein_int>(ps_int);
    add_method<&timein_in1>(ps_in1);
    add_method<&timein_in2>(ps_in2);
    add_method<&timein_bang>(ps_bang);
    add_method<&timein_bits>(gensym("bits"));
    add_method<&timein_qf>(gensym("qf"));
    add_method<&timein_beats>(gensym("beats"));
    add_method<&timein_smpte>(gensym("smpte"));
    add_method<&timein_format>(gensym("format"));
    add_direct<&noassist>(ps_assist);
}

// ---- timeout ----

void timeout_in1(t_timeout *x, long n) { x->t_mins = static_cast<int32_t>(n); }
void timeout_in2(t_timeout *x, long n) { x->t_secs = static_cast<int32_t>(n); }
void timeout_in3(t_timeout *x, long n) { x->t_frames = static_cast<int32_t>(n); }
void timeout_int(t_timeout *, long) {}
void timeout_start(t_timeout *) {}
void timeout_stop(t_timeout *) {}
void timeout_format(t_timeout *, opt<long>) {}
void timeout_granularity(t_timeout *, opt<long>) {}
void timeout_tempo(t_timeout *, opt<double>) {}

// No free method is given: t_timeout holds only numbers besides its object header.
void c_timeout(long)
{
    c_new(gensym("timeout"), nullptr, sizeof(t_timeout), 0, 0);
    add_method<&timeout_in1>(ps_in1);
    add_method<&timeout_in2>(ps_in2);
    add_method<&timeout_in3>(gensym("in3"));
    add_method<&timeout_int>(ps_int);
    add_method<&timeout_start>(gensym("start"));
    add_method<&timeout_stop>(gensym("stop"));
    add_method<&timeout_format>(gensym("format"));
    add_method<&timeout_granularity>(gensym("granularity"));
    add_method<&timeout_tempo>(gensym("tempo"));
    add_direct<&noassist>(ps_assist);
}

// Builds a class without making an object, as obj_new does on first use.
t_messlist *build(t_messlist **table, void (*setup)(long))
{
    // The table pointer doubles as the "already built" mark. The setup functions name no class in
    // their c_new and add_method calls, so they have to run between c_setup and c_install, which
    // gets the address of the table to fill.
    if (!*table) {
        c_setup(nullptr, nullptr, 0, nullptr);
        setup(0);
        c_install(table);
    }
    return *table;
}

} // namespace

t_messlist *tcin_class() { return build(&s_tcin_class, c_tcin); }
t_messlist *timein_class() { return build(&s_timein_class, c_timein); }
t_messlist *timeout_class() { return build(&s_timeout_class, c_timeout); }

void timecode_init()
{
    static std::once_flag once;
    // Registration happens once even if this is called again; the three class functions could be
    // repeated, since build() returns an existing table.
    std::call_once(once, [] {
        registry_add<&tcin_new>("tcin");
        tcin_class();
        timein_class();
        timeout_class();
    });
}

void *tcin_new(t_symbol *, long argc, t_atom *argv)
{
    static t_symbol *name = gensym("tcin");
    MidiArgs args;
    // A negative count, or a count without atoms, is refused before getmidiargs gets to read the
    // list.
    if (argc < 0 || (argc > 0 && !argv) || !getmidiargs(true, name, argc, argv, args))
        return nullptr;
    tcin_class();
    // Good arguments end in null too: tcin_make ignores them and reports that input is not
    // available.
    return tcin_make(args.id, args.n1, args.n2, args.count, args.abbrev, args.match);
}

t_timein *timein_new(long format, long interval)
{
    timein_class();
    // The table exists by now, because timein_class() ran first; obj_new gets the same table and
    // the same setup function as build().
    auto *x = static_cast<t_timein *>(obj_new(&s_timein_class, to_method(c_timein)));
    if (!x)
        return nullptr;
    x->m_format = static_cast<int16_t>(std::clamp(format, -32768L, 32767L));
    // Zero or a negative interval means the default of 100, while 1 to 4 are raised to 5. The
    // "in2" message differs: there 0 becomes 5.
    x->m_interval = interval > 0 ? static_cast<int16_t>(std::clamp(interval, 5L, 32767L)) : 100;
    x->m_clock = clock_new(x, to_method(timein_tick));
    intin(x, 2);
    intin(x, 1);
    // Outlets are made from the highest index down, as the inlets above are, so m_out[0] is made
    // last.
    for (int i = 3; i >= 0; --i)
        x->m_out[i] = intout(x);
    return x;
}

void *timeout_new()
{
    // The class is built even though no object follows, so its method table is there after a call.
    timeout_class();
    return nullptr;
}

void tcin_doit(t_tcin *) {}
void tcin_newport(t_tcin *) {}

uint32_t tcin_bits(const t_tcin *x)
{
    // Joins two nibbles, low one first: 5 and 1 give 5 + 16 = 21 frames.
    auto pair = [x](int i) { return (x->t_nibble[2 * i] & 15) | ((x->t_nibble[2 * i + 1] & 15) << 4); };
    // Each mask keeps just the bits its field needs. For the hours, 31 also drops the frame-rate
    // code that MIDI time code carries above them.
    uint32_t frames = pair(0) & 31, seconds = pair(1) & 63, minutes = pair(2) & 63, hours = pair(3) & 31;
    // A negative rate counts as 0, as it would turn into a huge unsigned number otherwise.
    auto fps = static_cast<uint32_t>(std::max<int16_t>(x->t_fps, 0));
    // One hour at 25 frames a second is 90000 frames, or 7200000 bits.
    return (frames + fps * (seconds + 60 * (minutes + 60 * hours))) * 80;
}

// All ones in t_bits and -1 in t_firstReceived mark values not known. The rate, the offset and the
// enabled flag are kept.
void tcin_lostlock(t_tcin *x)
{
    x->t_lock = x->t_locknext = x->t_expectingMTC = 0;
    x->t_bits = 0xFFFFFFFFu;
    x->t_firstReceived = -1;
    std::fill(std::begin(x->t_nibble), std::end(x->t_nibble), 0u);
}

void tcin_clock(t_tcin *x)
{
    // The state is cleared before the outlet fires, so whatever the 0 sets off already finds the
    // lock gone.
    tcin_lostlock(x);
    if (x->t_lockout)
        outlet_int(x->t_lockout, 0);
    if (x->t_clock)
        clock_unset(x->t_clock);
}

long timeout_msec2smpte(t_timeout *, long) { return 0; }

short timecode_external_format() { return 0; }

} // namespace qib::midi
