/*
 * Starts the registry, then adds the box names of every MIDI object group, once only however often
 * it is called.
 */
#include "midi/objects/midi_objects.h"

#include <mutex>

#include "kernel/registry.h"

namespace qib::midi {

void midi_objects_init()
{
    static std::once_flag once;
    std::call_once(once, [] {
        registry_init();
        register_midi_inputs();
        register_midi_outputs();
        register_midi_raw();
        register_midi_format();
    });
}

} // namespace qib::midi
