/*
 * Each poll fixes one scheduler time, then alternates between taking one MIDI packet and running
 * one due clock until neither has work, the throttle is spent or a send chain is abandoned.
 * Settings and flags are atomics because the main thread and the timer thread both use them, while
 * the clock list is touched here only inside the clock region. Stopping empties that list and
 * raises a flag that turns later polls away until a restart. Takeover decides whether the internal
 * timer or an outside driver calls the poll when overdrive is on.
 */
#include "flow/sched.h"

#include <atomic>

#include "kernel/classes.h"
#include "kernel/compat.h"
#include "kernel/critical.h"
#include "flow/upcalls.h"
#include "flow/inletoutlet.h"
#include "flow/proxy.h"
#include "flow/qelem.h"
#include "flow/recovery.h"
#include "flow/timer.h"

namespace {
long s_takeover_ct = 0;
}

extern "C" {
std::atomic<char> g_timer_in_isr{0};
// The last three entries point at live variables, so a holder of the record sees later changes.
// Viewing the atomics as plain chars relies on both having the same layout.
t_takeover g_sched_over = {reinterpret_cast<method>(systimer_takeaction),
                           reinterpret_cast<method>(sched_set_takeover),
                           0.0,
                           44.1,
                           1.0 / 44.1,
                           44.1,
                           1.0 / 44.1,
                           &s_takeover_ct,
                           reinterpret_cast<char *>(&g_timer_in_isr),
                           reinterpret_cast<char *>(&qib_preempt)};
}

namespace qib {

namespace {

std::atomic<long> s_throttle{20};
std::atomic<long> s_qthrottle{10};
std::atomic<double> s_slop{25.0};
std::atomic<bool> s_ouchstop{false};
std::atomic<bool> s_suspended{false};
std::atomic<bool> s_ignorecmdperiod{false};
std::atomic<long> s_inadvise{0};
std::atomic<bool> s_takeover{false};
std::atomic<bool> s_inpoll{false};
std::atomic<bool> s_inqueue{false};
t_outlet *s_suspendresume_out = nullptr;

void *sched_resetcancel(void *, t_symbol *, std::intptr_t, t_atom *)
{
    s_ignorecmdperiod.store(false);
    return nullptr;
}

// One pass: at most one due clock. Answers whether it ran one.
bool run_one_clock()
{
    t_clock *c = nullptr;
    {
        // The region covers only the choice and removal of the clock. It is released before
        // clock_execute, so this function does not hold it while the clock's method runs.
        CriticalGuard region(clock_critical());
        t_clock *top = global_clocks().top();
        double now = sched_time();
        if (!top || top->cf_runtime > now)
            return false;
        // A slightly late clock runs at its own logical time, a very late one at the poll's time.
        // With the slop at 25 and now at 1000, a clock due at 990 sets the time to its cf_when,
        // while one due at 970 leaves it at 1000.
        if (now - top->cf_runtime < s_slop.load(std::memory_order_relaxed))
            sched_settime_value(top->cf_when);
        global_clocks().pop();
        top->c_list = -1;
        c = top;
    }
    clock_execute(c);
    return true;
}

} // namespace

bool sched_stopped() { return s_ouchstop.load(); }
bool sched_suspended() { return s_suspended.load(); }
long sched_throttle() { return s_throttle.load(); }
long sched_qthrottle() { return s_qthrottle.load(); }
void sched_set_inqueue(bool on) { s_inqueue.store(on); }

void sched_purged_clocks(const std::vector<t_clock *> &clocks)
{
    if (!clocks.empty())
        queue_records_drop_clocks(clocks);
}

void flow_init()
{
    // Raised before the work begins, so a nested call returns at once instead of initializing
    // twice.
    static bool done = false;
    if (done)
        return;
    done = true;
    main_thread_set();
    sysexception_set(1);
    inletoutlet_init();
    clock_init();
    qelem_init();
    proxy_init();
    sched_init();
}

void flow_purge_owner(void *x)
{
    connections_purge(x);
    sched_purgeclocks(x);
    g_flow_up.setclock_purge(x);
    sched_purgeqelems(x);
}

} // namespace qib

using namespace qib;

extern "C" {

// The bound values are not objects: they are the address of a record, the address of an outlet
// pointer, the number 1 and two functions. Code that looks them up must cast them back and never
// send them messages.
void sched_init(void)
{
    symbol_setthing(gensym("__takeover"), reinterpret_cast<t_object *>(&g_sched_over));
    symbol_setthing(gensym("##suspend##"), reinterpret_cast<t_object *>(&s_suspendresume_out));
    symbol_setthing(gensym("##_initialenable_##"), reinterpret_cast<t_object *>(1));
    symbol_setthing(gensym("sched_start"), reinterpret_cast<t_object *>(systimer_start));
    symbol_setthing(gensym("clock_setowner"), reinterpret_cast<t_object *>(clock_setowner));
}

void sched_start(void) { systimer_start(); }

void sched_close(void)
{
    systimer_stop();
    g_flow_up.midi_stop();
}

void sched_midiinit(long flag)
{
    if (!flag)
        return;
    g_flow_up.sysabout_post("Initializing MIDI");
    g_flow_up.midi_init();
}

// With overdrive on only the event number moves, since the time then belongs to the polls on the
// timer thread.
void sched_settime(void)
{
    evnum_incr();
    if (!preempt_on())
        sched_settime_value(systimer_current());
}

void sched_poll(void)
{
    // The main thread's outermost recovery point until the event timer opens its own.
    RecoveryScope scope;
    if (on_main_thread())
        sysexception_save(0, nullptr);
    // Cleared for the length of the poll, so sched_isinqueue answers 0 to whatever the poll runs,
    // then put back for a queue pass that may surround it.
    bool inq = s_inqueue.exchange(false);
    sched_settime_value(systimer_current());
    evnum_incr();
    sched_takepoll();
    s_inqueue.store(inq);
}

void sched_takepoll(void)
{
    if (s_ouchstop.load())
        return;
    if (!s_suspended.load() && !s_ignorecmdperiod.load() && g_flow_up.cmdperiod_down()) {
        alert_show("Choose Resume to restart the scheduler.");
        sched_stop();
        return;
    }
    RecoveryScope scope;
    if (preempt_on())
        systhread_timerstacksetup();
    // The old flag and lockout are kept and restored, so a nested poll does not end the outer
    // one's state. An abandoned chain returns through ordinary frames, so the restoring lines
    // still run after an overflow.
    bool was_inpoll = s_inpoll.exchange(true);
    long lockout = lockout_set(1);
    bool midi = g_flow_up.midi_usingdriver() != 0;
    sysexception_save(1, nullptr);
    double polltime = sched_time();
    long throttle = s_throttle.load(std::memory_order_relaxed);
    // Every pass starts again from polltime because packets and clocks move the time to their own.
    // With a throttle of 20, one poll takes at most 20 packets and 20 clocks.
    for (long pass = 0; pass < throttle && !send_aborted(); ++pass) {
        sched_settime_value(polltime);
        bool took = false;
        if (midi) {
            void *port = nullptr;
            const unsigned char *data = nullptr;
            double t = 0;
            long len = 0;
            if (g_flow_up.midi_rcvpacket(&port, &data, &t, &len) == 0) {
                // A packet stamped more than 1000 before the poll is treated as arriving now: at
                // polltime 5000, a stamp of 3900 becomes 5000 but 4200 is kept.
                if (t < polltime - 1000.0)
                    t = polltime;
                sched_midipacket(port, data, t, len);
                sched_settime_value(polltime);
                took = true;
            }
        }
        bool ran = run_one_clock();
        if (!took && !ran)
            break;
    }
    sched_settime_value(polltime);
    lockout_set(lockout);
    s_inpoll.store(was_inpoll);
}

// The flag is raised and the list emptied inside one region, and each dropped clock is marked as
// being in no list. The queue records are freed only after both guards of the block are released.
void sched_stop(void)
{
    std::vector<t_clock *> dropped;
    {
        LockoutGuard lockout;
        CriticalGuard region(clock_critical());
        s_ouchstop.store(true);
        dropped = global_clocks().clear();
        for (t_clock *c : dropped)
            c->c_list = -1;
        // Clocks waiting on the named sources go with the scheduler's own.
        g_flow_up.setclock_stop(dropped);
    }
    sched_purged_clocks(dropped);
}

void sched_restart(void) { s_ouchstop.store(false); }

// The alert's answer is the user's Resume: once it is answered the scheduler runs again, as the
// Edit menu's Resume would have it. The clocks the stop dropped stay dropped.
void stackouch(void)
{
    sched_stop();
    alert_show("Stack overflow. Choose Resume to restart the scheduler");
    sched_restart();
}

static void *stackouch_deferred(void *, t_symbol *, std::intptr_t, t_atom *)
{
    stackouch();
    return nullptr;
}

// Lockout is cleared outright, not restored to a saved value. The alert goes through defer because
// the poll may be running on the timer thread.
void sched_abort(void *)
{
    lockout_set(0);
    defer(nullptr, reinterpret_cast<method>(stackouch_deferred), nullptr, 0, nullptr);
}

// With overdrive on, the flag alone is not enough: the main thread can see it set while the timer
// thread polls, and must still get 0.
long sched_isinpoll(void)
{
    if (!s_inpoll.load())
        return 0;
    return !preempt_on() || on_timer_thread();
}

long sched_isinqueue(void)
{
    if (!s_inqueue.load())
        return 0;
    return !preempt_on() || on_main_thread();
}

long isr(void) { return preempt_on() && s_inpoll.load() && on_timer_thread(); }

// Passing -1 only reads the setting, and old may be null. A stored 0 makes the poll's loop run no
// pass at all.
void sched_setpollthrottle(long n, long *old)
{
    if (old)
        *old = s_throttle.load();
    if (n != -1)
        s_throttle.store(n);
}

void sched_setqueuethrottle(long n, long *old)
{
    if (old)
        *old = s_qthrottle.load();
    if (n != -1)
        s_qthrottle.store(n);
}

void sched_setslop(double ms, double *old)
{
    if (old)
        *old = s_slop.load();
    if (ms != -1)
        s_slop.store(ms);
}

// Ignoring starts at once but ends late: a zero flag only schedules sched_resetcancel with a delay
// of 1000, and the key check stays off until that runs.
long sched_ignorecancel(long flag)
{
    long prev = s_inadvise.exchange(flag);
    if (flag)
        s_ignorecmdperiod.store(true);
    else
        schedule_delay(nullptr, reinterpret_cast<method>(sched_resetcancel), 1000, nullptr, 0, nullptr);
    return prev;
}

void sched_suspend(void) { s_suspended.store(true); }
void sched_resume(void) { s_suspended.store(false); }

// The outlet stays null until someone stores one through the address bound in sched_init. This
// only announces the change; sched_suspend sets the state.
void sched_notifysuspend(void)
{
    if (s_suspendresume_out)
        outlet_int(s_suspendresume_out, 0);
}

void sched_notifyresume(void)
{
    if (s_suspendresume_out)
        outlet_int(s_suspendresume_out, 1);
}

void sched_set_takeover(long way)
{
    LockoutGuard lockout;
    if (way) {
        if (!s_takeover.load()) {
            if (preempt_on())
                systimer_stop();
            s_takeover.store(true);
        }
    } else if (s_takeover.load()) {
        if (preempt_on()) {
            // The order matters: systimer_start resets the timer to 0, so the scheduler's time has
            // to be set afterwards or it would jump back.
            systimer_start();
            systimer_settime(sched_time());
        }
        s_takeover.store(false);
    }
}

// Keeps the timer stopped while takeover and overdrive are both on. Only a change between zero and
// nonzero counts, so going from 1 to 2 does nothing.
void sched_preempt(long was, long now)
{
    if (!s_takeover.load() || (was != 0) == (now != 0))
        return;
    if (now) {
        systimer_stop();
    } else {
        systimer_start();
        systimer_settime(sched_time());
    }
}

void sched_purgeclocks(void *owner) { clocks_purge(owner); }

void sched_midipacket(void *port, const unsigned char *data, double time, long len)
{
    const FlowUpcalls &m = g_flow_up;
    if (!port || !data || len <= 0)
        return;
    MidiPortState *st = m.midi_port_state(port);
    if (!st)
        return;
    st->data = data;
    st->len = len;
    evnum_incr();
    sched_settime_value(time);
    // Realtime bytes, 0xF8 and up, can arrive in the middle of other messages, so they return
    // before the running status or the sysex state is touched.
    if (data[0] > 0xF7) {
        if (void *rt = m.midi_inputs(MidiInputs::rt))
            m.midi_iterate(rt, port, data, 1);
        return;
    }
    if (void *all = m.midi_inputs(MidiInputs::midi))
        m.midi_iterate(all, port, data, len);
    void *sysexin = m.midi_inputs(MidiInputs::sysex);
    const unsigned char *p = data;
    long left = len;
    // Without a status byte the command and channel of the port's previous packet apply (running
    // status). For 0x93 0x3C 0x64 the command is 1, chan is 3 plus the port's offset, and two data
    // bytes remain, so 60 and 100 go to the note inputs.
    if (p[0] & 0x80) {
        st->midicmd = (p[0] >> 4) & 7;
        st->chan = (p[0] & 0x0F) + m.midi_port_chanoffset(port);
        if ((p[0] == 0xF0 || p[0] == 0xF7) && sysexin)
            st->sysex = 1;
        ++p;
        --left;
    }
    long chan = st->chan + 1;
    // Never read past the packet: a short packet sends nothing for the missing bytes.
    auto two = [&](MidiInputs kind) {
        if (void *list = m.midi_inputs(kind); list && left >= 2)
            m.midi_iterate2(list, port, p[0], p[1], chan);
    };
    auto one = [&](MidiInputs kind, int idx) {
        if (void *list = m.midi_inputs(kind); list && left > idx)
            m.midi_iterate1(list, port, p[idx], chan);
    };
    if (!st->sysex) {
        switch (st->midicmd) {
        case 0:
            // A note-off is sent as a note with velocity 0; its release velocity is dropped, so
            // one data byte is enough.
            if (void *note = m.midi_inputs(MidiInputs::note); note && left >= 1)
                m.midi_iterate2(note, port, p[0], 0, chan);
            break;
        case 1:
            two(MidiInputs::note);
            break;
        case 2:
            two(MidiInputs::poly);
            break;
        case 3:
            two(MidiInputs::ctl);
            break;
        case 4:
            one(MidiInputs::pgm, 0);
            break;
        case 5:
            one(MidiInputs::touch, 0);
            break;
        case 6:
            // Only the second data byte, the high seven bits, is sent: 0xE0 0x00 0x40 gives 64.
            one(MidiInputs::bend, 1);
            break;
        default:
            break;
        }
    }
    // The state lasts across packets, so a long message may come in pieces, each passed on whole
    // until one contains 0xF7.
    if (st->sysex) {
        if (sysexin)
            m.midi_iterate(sysexin, port, data, len);
        for (long i = 0; i < len; ++i)
            if (data[i] == 0xF7) {
                st->sysex = 0;
                break;
            }
    }
}

void sched_printthreads(void) {}
void sched_ouch(void) {}
void fsave_call(void) {}

void sched_takedump(void)
{
    post("time %.4f", sched_time());
    std::vector<t_clock *> v;
    {
        // The sorted copy is made inside the region so that it is not held during the posts.
        CriticalGuard region(clock_critical());
        v = global_clocks().sorted();
    }
    long i = 1;
    for (t_clock *c : v)
        post("%3ld: t %8.2f %8.2f %5ld", i++, c->cf_runtime, c->cf_when, static_cast<long>(c->c_list));
}

} // extern "C"
