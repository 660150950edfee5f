// The MIDI objects' box names in the registry. Main thread, once at start-up.
#pragma once

namespace qib::midi {

// Adds every MIDI object's box name to the registry ("#N").
void midi_objects_init();

void register_midi_inputs();
void register_midi_outputs();
void register_midi_raw();
void register_midi_format();

} // namespace qib::midi
