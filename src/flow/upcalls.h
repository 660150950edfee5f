// The calls the time and message-flow units make into the layers above them, in one table:
// alerts, the command-period key and the splash line (application shell), the named clock
// sources (setclock), and MIDI input (MIDI system). Every entry starts at a default that answers
// what the flow units do without that layer; start-up fills the table (wire_upcalls in
// src/app/startup.cpp). Filled on the main thread before other threads start; read from any
// thread.
#pragma once

#include <string>
#include <vector>

#include <qib/qib_flow.h>

namespace qib {

// MIDI input, as the scheduler poll reads it.
struct MidiPortState {
    long midicmd = 0; // 0-7: bits 4-6 of the last status byte
    long chan = 0;    // 0-based channel plus the port's offset
    long sysex = 0;
    long argc = 0;
    const unsigned char *data = nullptr;
    long len = 0;
};

// The lists of MIDI input objects, by the kind of input they take.
enum class MidiInputs { rt, midi, sysex, note, poly, ctl, pgm, touch, bend };

struct FlowUpcalls {
    // Shows a stop alert. Main thread only; other threads hand alerts over through defer. The
    // default records the text (alerts_recorded).
    void (*alert_show)(const char *text);
    // Whether the user holds command-period to stop the scheduler. Default: never.
    bool (*cmdperiod_down)();
    // A line on the splash window. Default: nothing shown.
    void (*sysabout_post)(const char *text);

    // The named clock sources: removes a clock waiting on a source; drops the clocks of a freed
    // owner from every source; drops every clock waiting on any source (stopping the scheduler),
    // appending each to `dropped`.
    void (*setclock_unset)(void *source, t_clock *c);
    void (*setclock_purge)(void *owner);
    void (*setclock_stop)(std::vector<t_clock *> &dropped);

    // MIDI input. usingdriver: whether a driver delivers packets. rcvpacket: 0 and the oldest
    // packet, or -1 when there is none. port_state, port_chanoffset: a port's parser state and
    // channel offset. iterate, iterate1, iterate2: deliver to every object of a list. inputs: the
    // head of a list of input objects, null when empty. init, stop: bring the MIDI system up and
    // down with the scheduler.
    long (*midi_usingdriver)();
    long (*midi_rcvpacket)(void **port, const unsigned char **data, double *time, long *len);
    MidiPortState *(*midi_port_state)(void *port);
    long (*midi_port_chanoffset)(void *port);
    void (*midi_iterate)(void *list, void *port, const unsigned char *bytes, long len);
    void (*midi_iterate1)(void *list, void *port, long a, long chan);
    void (*midi_iterate2)(void *list, void *port, long a, long b, long chan);
    void *(*midi_inputs)(MidiInputs kind);
    void (*midi_init)();
    void (*midi_stop)();
};

extern FlowUpcalls g_flow_up;

// Shows a stop alert through the table (the runtime's own alerts: stack overflow, stopping the
// scheduler).
void alert_show(const char *text);
// The texts the default alert entry recorded, oldest first, and forgetting them.
std::vector<std::string> alerts_recorded();
void alerts_clear();

} // namespace qib
