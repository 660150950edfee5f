// The calls the patcher makes up into the layers above it (the event objects, the preferences,
// the program's clipboard, the timeline), in one table. Start-up fills it (wire_upcalls); until
// then every entry does what a program without that part would. Main thread only.
#pragma once

#include <string>

#include <qib/qib_kernel.h>
#include <qib/qib_patcher.h>

namespace qib {

struct PatcherUpcalls {
    // The class of the closebang objects (made once to learn it). Unfilled: null.
    t_class *(*closebang_class)();
    // Rewrites the preferences file of the box colours. Unfilled: nothing is written.
    short (*boxcolor_saveprefs)();
    // Patcher text on the program's clipboard. Unfilled: kept in this process.
    void (*clipboard_text_put)(const std::string &text);
    bool (*clipboard_text_get)(std::string &text);
    // Whether an object is a timeline, and a timeline's title taken from its box text. Unfilled:
    // nothing is a timeline.
    bool (*istimeline)(void *x);
    void (*timeline_gettitle)(void *timeline, void *atombuf);
    // Tells the patcher's [active] objects that its window became active (1) or inactive (0).
    // Unfilled: there are none.
    void (*actobj)(void *patcher, long active);
    // The box of a built-in user-interface class named by a "#P" keyword ("button", "toggle",
    // ...), made in p from the atoms after the keyword; null when not made. Unfilled: no box.
    void *(*uibox_line)(t_patcher *p, t_symbol *keyword, long argc, t_atom *argv);
};

extern PatcherUpcalls g_patcher_up;

} // namespace qib
