// The calls a plug-in that hosts its own loop makes into the program (plug_preevent, plug_dokey,
// dialog_poll), the modal-loop function a plug-in installs, and the three option words published
// to plug-ins. Main thread.
#pragma once

#include <qib/qib.h>

extern "C" {
extern QIB_API long g_plug_audiooptions;
extern QIB_API long g_plug_midioptions;
extern QIB_API long g_plug_extraoptions;
}

namespace qib {

// The function plug_setloopfun installed, or null; a modal loop calls it with 0 on each pass.
method plug_loopfun();
void plug_runloopfun();

} // namespace qib
