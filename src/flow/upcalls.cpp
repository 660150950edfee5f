/*
 * Holds the table through which the flow code calls alerts, the command-period key, the splash
 * line, named clocks and MIDI input, with a default function behind each entry. Callers go through
 * g_flow_up directly or through alert_show, so an entry must never be null. The alert default
 * keeps its texts in a list guarded by a mutex; the other defaults do nothing or answer false, 0,
 * -1 or null. A listing function, registered during static initialisation, reports each current
 * entry beside its default.
 */
#include "flow/upcalls.h"

#include <mutex>

#include "kernel/upcall.h"

namespace qib {

namespace {

std::mutex s_alert_mutex;
std::vector<std::string> s_alerts;

// A null text is recorded as an empty string, so the list still counts the alert.
void record_alert(const char *text)
{
    std::lock_guard lock(s_alert_mutex);
    s_alerts.emplace_back(text ? text : "");
}
bool no_cmdperiod_down() { return false; }
void no_sysabout_post(const char *) {}

void no_setclock_unset(void *, t_clock *) {}
void no_setclock_purge(void *) {}
// Leaves the caller's list as it was: with no named sources there are no dropped clocks to append.
void no_setclock_stop(std::vector<t_clock *> &) {}

long no_midi_usingdriver() { return 0; }
// The -1 means no packet; the four out parameters are not written, so a caller must not read them
// then.
long no_midi_rcvpacket(void **, const unsigned char **, double *, long *) { return -1; }
MidiPortState *no_midi_port_state(void *) { return nullptr; }
long no_midi_port_chanoffset(void *) { return 0; }
void no_midi_iterate(void *, void *, const unsigned char *, long) {}
void no_midi_iterate1(void *, void *, long, long) {}
void no_midi_iterate2(void *, void *, long, long, long) {}
void *no_midi_inputs(MidiInputs) { return nullptr; }
void no_midi_init() {}
void no_midi_stop() {}

// A new table entry needs a line here as well as an initialiser in g_flow_up.
void list(std::vector<UpcallState> &out)
{
    const FlowUpcalls &u = g_flow_up;
    upcall_state(out, "flow.alert_show", u.alert_show, record_alert);
    upcall_state(out, "flow.cmdperiod_down", u.cmdperiod_down, no_cmdperiod_down);
    upcall_state(out, "flow.sysabout_post", u.sysabout_post, no_sysabout_post);
    upcall_state(out, "flow.setclock_unset", u.setclock_unset, no_setclock_unset);
    upcall_state(out, "flow.setclock_purge", u.setclock_purge, no_setclock_purge);
    upcall_state(out, "flow.setclock_stop", u.setclock_stop, no_setclock_stop);
    upcall_state(out, "flow.midi_usingdriver", u.midi_usingdriver, no_midi_usingdriver);
    upcall_state(out, "flow.midi_rcvpacket", u.midi_rcvpacket, no_midi_rcvpacket);
    upcall_state(out, "flow.midi_port_state", u.midi_port_state, no_midi_port_state);
    upcall_state(out, "flow.midi_port_chanoffset", u.midi_port_chanoffset, no_midi_port_chanoffset);
    upcall_state(out, "flow.midi_iterate", u.midi_iterate, no_midi_iterate);
    upcall_state(out, "flow.midi_iterate1", u.midi_iterate1, no_midi_iterate1);
    upcall_state(out, "flow.midi_iterate2", u.midi_iterate2, no_midi_iterate2);
    upcall_state(out, "flow.midi_inputs", u.midi_inputs, no_midi_inputs);
    upcall_state(out, "flow.midi_init", u.midi_init, no_midi_init);
    upcall_state(out, "flow.midi_stop", u.midi_stop, no_midi_stop);
}

// The constant exists only so that its initialiser runs the registration.
const bool s_listed = upcall_register(list);

} // namespace

// Initialised at compile time, so static initialisers in other source files can already call
// through it.
constinit FlowUpcalls g_flow_up = {
    .alert_show = record_alert,
    .cmdperiod_down = no_cmdperiod_down,
    .sysabout_post = no_sysabout_post,
    .setclock_unset = no_setclock_unset,
    .setclock_purge = no_setclock_purge,
    .setclock_stop = no_setclock_stop,
    .midi_usingdriver = no_midi_usingdriver,
    .midi_rcvpacket = no_midi_rcvpacket,
    .midi_port_state = no_midi_port_state,
    .midi_port_chanoffset = no_midi_port_chanoffset,
    .midi_iterate = no_midi_iterate,
    .midi_iterate1 = no_midi_iterate1,
    .midi_iterate2 = no_midi_iterate2,
    .midi_inputs = no_midi_inputs,
    .midi_init = no_midi_init,
    .midi_stop = no_midi_stop,
};

void alert_show(const char *text) { g_flow_up.alert_show(text); }

std::vector<std::string> alerts_recorded()
{
    // The copy is made under the lock, so the caller can walk it while other threads record more.
    std::lock_guard lock(s_alert_mutex);
    return s_alerts;
}

void alerts_clear()
{
    std::lock_guard lock(s_alert_mutex);
    s_alerts.clear();
}

} // namespace qib
