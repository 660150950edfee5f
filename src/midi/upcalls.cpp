/*
 * Supplies fallback handlers for the MIDI preference calls and registers a lister that passes each
 * current handler together with its fallback.
 */
#include "midi/upcalls.h"

#include <vector>

#include "kernel/upcall.h"

namespace qib {

namespace {

short no_prefs_read(const char *) { return -1; }

short no_prefs_write(t_binbuf *buf, const char *)
{
    if (buf)
        freeobject(buf);
    upcall_unavailable("midi.prefs_write");
    return -1;
}

void list(std::vector<UpcallState> &out)
{
    upcall_state(out, "midi.prefs_read", g_midi_up.prefs_read, no_prefs_read);
    upcall_state(out, "midi.prefs_write", g_midi_up.prefs_write, no_prefs_write);
}

const bool s_listed = upcall_register(list);

} // namespace

// Constant initialisation sets both pointers before any dynamic initialiser, such as that of
// s_listed, runs.
constinit MidiUpcalls g_midi_up = {
    .prefs_read = no_prefs_read,
    .prefs_write = no_prefs_write,
};

} // namespace qib
