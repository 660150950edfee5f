// Find and replace over whole windows: one search state for the program names the target
// window, the text to find and the replacement; the target's owner searches through its "find"
// and "freplace" methods (the text editor has both). The Find window is the patcher file "Find",
// loaded on demand; its [findwindow] object feeds this state. Main thread only.
#pragma once

#include <qib/qib_message.h>
#include <qib/qib_window.h>

namespace qib {

struct t_findstate {
    char f_wrap;        // continue from the top when the end is reached
    char f_wrapped;     // the current search has wrapped once
    long f_ignorecase;  // kept and reported; the searches match letter case exactly
    long f_replaceargs; // kept and reported
    long f_multi;       // search through every searchable window, not only the target
    t_wind *f_target;   // the window searched, or null
    long f_targetindex; // its position among the searchable windows
    t_symbol *f_findsym, *f_replacesym;
    t_atombuf *f_findbuf, *f_replacebuf;
    t_object *f_findpatcher; // the patcher holding the [findwindow] (the Find window), or null
    char f_newfind;          // the next search starts a new sweep
    char f_replaceall;       // set by replace-all
    long f_state1;           // where the sweep started
    long f_state2;           // the text size plus 20000 when it started
    t_object *f_findwindow;  // the Find window's [findwindow], told when Find is asked again
    char f_replacing;        // a replace-all is under way: its sweep never wraps
};

// The program's one search state.
t_findstate &find_state();
// The window for which Find was last asked: the next [findwindow] made takes it as its target.
t_wind *&find_asked_target();
// Clears the state (texts and target) and sets f_newfind.
void findstate_clear();

bool findstate_verifytarget(t_findstate *x);
void findstate_chasetarget(t_findstate *x);
bool findstate_havetarget(t_findstate *x);
void findstate_nexttarget(t_findstate *x);
void findstate_nextwindow(t_findstate *x);
// Whether the target's owner reports a selection (the "cut" item of its menu state).
bool findstate_targethasselection(t_findstate *x);
// Stores the atoms as a new atombuf (freeing the old) and their text as one symbol.
void findstate_preparebuf(t_atombuf **buffer, t_symbol **symbol, long argc, const t_atom *argv);
// Replaces every occurrence in the target; answers how many were replaced.
long findstate_replaceall(t_findstate *x);
// The text to find, or "" when none was set.
const char *findstate_findtext(const t_findstate *x);
const char *findstate_replacetext(const t_findstate *x);

} // namespace qib
