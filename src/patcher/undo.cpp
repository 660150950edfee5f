// Undo records. The patcher makes one with its window; the player's editor never sets a command,
// so the menu shows no undo item, but the records work for any owner that does.
#include "patcher/undo.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace qib {

namespace {

void act(t_undo *u, long action)
{
    if (u->u_command)
        u->u_command(u->u_owner, u, action);
}

void set_name(t_undo *u, const char *name)
{
    std::snprintf(u->u_name, sizeof u->u_name, "%s", name ? name : "");
}

} // namespace

t_undo *undo_new(void *owner)
{
    auto *u = new (std::nothrow) t_undo{};
    if (u)
        u->u_owner = owner;
    return u;
}

void undo_set(t_undo *u, const char *name, t_undocommand command)
{
    if (!u)
        return;
    act(u, 4);
    u->u_command = command;
    set_name(u, name);
    u->u_redo = 0;
    act(u, 0);
}

void undo_undo(t_undo *u)
{
    if (!u || !u->u_command)
        return;
    t_undo next{};
    std::memcpy(next.u_name, u->u_name, sizeof next.u_name);
    next.u_command = u->u_command;
    next.u_owner = u->u_owner;
    next.u_ptr1 = u->u_ptr1;
    next.u_redo = u->u_redo ? 0 : 1;
    act(&next, 0);
    act(u, 1);
    act(&next, 3);
    act(u, 2);
    // The record now offers the other direction, with the state gathered just before acting.
    *u = next;
}

void undo_clear(t_undo *u)
{
    if (!u)
        return;
    act(u, 4);
    u->u_command = nullptr;
    u->u_name[0] = 0;
    u->u_redo = 0;
}

void undo_free(t_undo *u)
{
    if (!u)
        return;
    act(u, 4);
    delete u;
}

void undo_setitem(t_undo *u, char *text, short redo)
{
    if (!u || !text || !u->u_command || (u->u_redo != 0) != (redo != 0))
        return;
    std::snprintf(text, 256, "%s %s", redo ? "Redo" : "Undo", u->u_name);
}

void noundo() {}

} // namespace qib
