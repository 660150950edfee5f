// The one-level undo memory of a window owner: a named command that gathers the state it needs,
// acts, and drops its data. Main thread only.
#pragma once

#include <qib/qib_kernel.h>

struct _undo;
typedef struct _undo t_undo;
// command(owner, record, action): 0 gather, 1 act, 2 finish (old record), 3 finish (new), 4 clear.
typedef void (*t_undocommand)(void *owner, t_undo *record, long action);

struct _undo {
    char u_name[40];
    t_undocommand u_command;
    void *u_owner;
    short u_redo;
    long u_arg[8];
    void *u_ptr1, *u_ptr2;
    void *u_han1, *u_han2;
};

namespace qib {

t_undo *undo_new(void *owner);
void undo_set(t_undo *u, const char *name, t_undocommand command);
void undo_undo(t_undo *u);
void undo_clear(t_undo *u);
void undo_free(t_undo *u);
// "Undo NAME" or "Redo NAME" into text (256 bytes) when the record offers that direction.
void undo_setitem(t_undo *u, char *text, short redo);
void noundo();

} // namespace qib
