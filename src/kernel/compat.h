// Kernel-internal side of the compatibility entry points for older externals.
//
// Some forward to calls of layers above the kernel core (paths, boxes, the window and resource
// layers). Those layers fill the forwards below at start-up, on the main thread, before any
// external loads; a forward left null makes its entry point do nothing and answer 0.
#pragma once

#include <qib/qib_kernel.h>

namespace qib {

struct CompatForwards {
    double (*external_time)() = nullptr;  // the external time source's time
    short (*external_format)() = nullptr; // the MIDI layer's external time format
    // Paths, boxes, text boxes, dragging, version, temporary resource file.
    short (*default_path)() = nullptr;
    void (*box_size)(void *box, short width, short height, short update) = nullptr;
    void (*text_box)(void *patcher, t_symbol *s, short argc, t_atom *argv) = nullptr;
    void (*set_noworrymove)(short flag) = nullptr;
    short (*version)() = nullptr;
    short (*temp_resfile)() = nullptr;
};
extern CompatForwards g_compat;

// Records the calling thread as the main thread (kernel start-up).
void compat_init();

} // namespace qib
