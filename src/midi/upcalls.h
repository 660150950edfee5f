// The calls the MIDI system makes into the application shell above it: reading and writing a
// settings file of the preferences folder. Filled by wire_upcalls (src/app/startup.cpp); main
// thread.
#pragma once

#include <qib/qib_message.h>

namespace qib {

struct MidiUpcalls {
    // Reads `filename` from the preferences folder and evaluates it: 0, or -1 when it is missing
    // or does not parse. Default: nothing read (-1).
    short (*prefs_read)(const char *filename);
    // Writes the buffer (freed) as `filename` in the preferences folder, replacing an old file;
    // 0 or the reported file error. Default: the buffer is freed and nothing written (-1).
    short (*prefs_write)(t_binbuf *buf, const char *filename);
};

extern MidiUpcalls g_midi_up;

} // namespace qib
