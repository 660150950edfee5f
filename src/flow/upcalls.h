// Seams the time and message-flow units reach through until the subsystems that own these
// pieces land: alerts, the command-period key and the splash line (application shell), and MIDI
// input (MIDI system).
//
// Each hook is a function pointer a higher layer fills; a null hook has the documented
// least behaviour. Hooks are set at start-up on the main thread, before other threads run.
#pragma once

#include <string>
#include <vector>

#include <qib/qib_flow.h>

namespace qib {

// Alerts ("ouchstring"). With no hook the text is recorded for whoever asks (tests, the
// headless host). Main thread only; other threads hand alerts over through defer.
extern void (*g_alert_show)(const char *text);
void alert_show(const char *text);
std::vector<std::string> alerts_recorded();
void alerts_clear();

// Command-period (user asked to stop). Null: never pressed.
extern bool (*g_cmdperiod_down)();
// A line on the splash window. Null: nothing shown.
extern void (*g_sysabout_post)(const char *text);

// MIDI input, as the scheduler poll reads it.
struct MidiPortState {
    long midicmd = 0; // 0-7: bits 4-6 of the last status byte
    long chan = 0;    // 0-based channel plus the port's offset
    long sysex = 0;
    long argc = 0;
    const unsigned char *data = nullptr;
    long len = 0;
};

struct MidiSeam {
    long (*usingdriver)() = nullptr;
    // 0 and the oldest packet, or -1 when there is none.
    long (*rcvpacket)(void **port, const unsigned char **data, double *time, long *len) = nullptr;
    MidiPortState *(*port_state)(void *port) = nullptr;
    long (*port_chanoffset)(void *port) = nullptr;
    void (*midiin_iterate)(void *list, void *port, const unsigned char *bytes, long len) = nullptr;
    void (*stdin_iterate1)(void *list, void *port, long a, long chan) = nullptr;
    void (*stdin_iterate2)(void *list, void *port, long a, long b, long chan) = nullptr;
    void (*init)() = nullptr;
    void (*stop)() = nullptr;
    // Heads of the lists of input objects by kind; null when empty.
    void *rtin = nullptr, *midiin = nullptr, *sysexin = nullptr, *notein = nullptr, *polyin = nullptr,
         *ctlin = nullptr, *pgmin = nullptr, *touchin = nullptr, *bendin = nullptr;
};
extern MidiSeam g_midi_seam;

} // namespace qib
