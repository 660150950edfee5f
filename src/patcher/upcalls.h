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
    // What the patcher asks of one of its pvar objects when a box name comes or goes: attach to
    // the object (b) when the pvar watches the name (a), detach, or forget the attachment without
    // touching the outlets. Called over the patcher's pvar list; 0 goes on to the next. Unfilled:
    // there are no pvars.
    long (*pvar_connectsym)(void *pvar, void *name, void *object);
    long (*pvar_disconnectsym)(void *pvar, void *name, void *);
    long (*pvar_clearconnectsym)(void *pvar, void *name, void *);
    // After a file was saved: every timeline reloads the action patchers read from it. Unfilled:
    // there are no timelines.
    void (*timeline_classupdate)(t_symbol *name);
};

extern PatcherUpcalls g_patcher_up;

} // namespace qib
