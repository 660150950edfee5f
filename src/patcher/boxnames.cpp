// Box names: each patcher is a name space of the object registry, a name belongs to at most one
// box of a patcher and a box has at most one name. The patcher is attached to every name it
// holds, so that a box freed by any path tells it (before the box goes) to clear the pvars
// watching that name. Also the pvar list hooks, the name lookups and the name-path resolvers.
// Main thread only.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <qib/qib_obex.h>
#include <qib/qib_script.h>

#include "kernel/live.h"
#include "patcher/boxnames.h"
#include "patcher/patcher.h"
#include "toolkit/window.h"
#include "patcher/upcalls.h"

namespace qib {
namespace {

// Runs box naming for a patcher on top of the object registry, with p_vartab holding the symbol of
// the patcher's name space. Setting a name looks up the holder, takes the box's old name out,
// registers the new one and attaches the patcher, then connects the pvars waiting for it. Renaming
// disconnects pvars, while deleting a name or freeing a box clears them, in the latter case
// through patcher_notify. The space is made on first use from the patcher's address, so a null
// p_vartab means no box has been named yet.
t_symbol *name_space(t_patcher *p)
{
    if (!p->p_vartab) {
        char text[48];
        std::snprintf(text, sizeof text, "#boxnames %p", static_cast<void *>(p));
        p->p_vartab = gensym(text);
    }
    return static_cast<t_symbol *>(p->p_vartab);
}

// The order matters: b_patcher may be read only once the box is known to be live.
bool live_box(t_patcher *p, t_box *b) { return b && live_contains(b) && b->b_patcher == p; }

// The object a pvar attaches to: the box's working object, or the box without one.
void *box_target(t_box *b)
{
    return b->b_firstin ? static_cast<void *>(b->b_firstin) : static_cast<void *>(b);
}

// Registers a box under a name no box of the patcher holds.
bool register_free_name(t_patcher *p, t_box *b, t_symbol *name)
{
    t_symbol *ns = name_space(p);
    if (object_register(ns, name, b) != b)
        return false;
    object_attach(ns, name, p);
    return true;
}

// The name is looked up while the box is still registered, as it cannot be found by pointer
// afterwards. The patcher detaches before the name goes, so callers disconnect the pvars
// themselves.
void unregister(t_patcher *p, t_box *b)
{
    t_symbol *name = nullptr;
    if (patcher_boxname(p, b, &name) && name)
        object_detach(name_space(p), name, p);
    object_unregister(b);
}

void set_name(t_patcher *p, t_box *b, t_symbol *name, bool dirty)
{
    if (!ispatcher(p) || !live_box(p, b) || !name || name == ps_)
        return;
    t_box *holder = patcher_getnamedbox(p, name);
    // A name held by another box is refused with an error and both boxes keep what they had;
    // patcher_forceboxname is the way to take it over.
    if (holder && holder != b) {
        qib_error("%s: name already in use", name->s_name);
        return;
    }
    if (holder == b)
        return;
    // Renaming from "a" to "b" disconnects the pvars watching "a" and frees that name before "b"
    // is registered, so the box never has two.
    t_symbol *old = nullptr;
    if (patcher_boxname(p, b, &old) && old) {
        patcher_disconnectpvars(p, old);
        unregister(p, b);
    }
    if (!register_free_name(p, b, name))
        return;
    patcher_connectpvars(p, b, name);
    // Reached only when the name really changed; setting the same name again leaves the window
    // unmarked.
    if (dirty && p->p_wind)
        p->p_wind->w_dirty = 1;
}

} // namespace

// The registry tells the patcher that one of its named boxes is going (or losing its name).
void *patcher_notify(t_patcher *p, t_symbol *name, t_symbol *msg, void *, void *)
{
    // Other messages from the registry are ignored.
    if (msg == _sym_free && name)
        patcher_clearpvars(p, name);
    return nullptr;
}

} // namespace qib

using namespace qib;

extern "C" {

t_box *patcher_getnamedbox(t_patcher *p, t_symbol *name)
{
    // Testing p_vartab here keeps a mere lookup from creating a name space.
    if (!ispatcher(p) || !name || name == ps_ || !p->p_vartab)
        return nullptr;
    auto *b = static_cast<t_box *>(object_findregistered(name_space(p), name));
    // Checked again, so a registry entry that is no longer a live box of this patcher counts as
    // not found.
    return live_box(p, b) ? b : nullptr;
}

// Reports a missing name only when a keyword is given; a null keyword makes the lookup silent.
t_box *patcher_lookupbox(t_patcher *p, t_symbol *name, const char *keyword)
{
    t_box *b = patcher_getnamedbox(p, name);
    if (!b && keyword)
        qib_error("script: %s: no variable %s", keyword, name ? name->s_name : "");
    return b;
}

// "name.N": instance N of the poly~ object registered under "name".
t_box *patcher_lookupbox_ex(t_patcher *p, t_symbol *name, t_patcher **subpatcher)
{
    if (!name)
        return nullptr;
    const char *s = name->s_name;
    // Splits at the last dot, so "a.b.2" means instance 2 of "a.b". Names such as ".2" and
    // "voices." are turned away.
    const char *dot = std::strrchr(s, '.');
    if (!dot || dot == s || !dot[1])
        return nullptr;
    long n = 0;
    for (const char *c = dot + 1; *c; ++c) {
        // The bound is tested before each multiplication, so n never passes 10000009 and cannot
        // overflow a 32-bit long.
        if (*c < '0' || *c > '9' || n > 1000000)
            return nullptr;
        n = n * 10 + (*c - '0');
    }
    if (n <= 0)
        return nullptr;
    t_box *b = patcher_getnamedbox(p, gensym(std::string(s, dot).c_str()));
    if (!b || !b->b_firstin || object_classname(b->b_firstin) != gensym("poly~"))
        return nullptr;
    static t_symbol *ps_subpatcher = gensym("subpatcher");
    // Names count instances from 1 and the message from 0: "voices.3" asks for index 2. The box
    // returned is the poly~ box itself, and the instance goes out through subpatcher.
    void *sub = object_method(b->b_firstin, ps_subpatcher, reinterpret_cast<void *>(n - 1), nullptr);
    if (!ispatcher(sub))
        return nullptr;
    if (subpatcher)
        *subpatcher = static_cast<t_patcher *>(sub);
    return b;
}

t_box *patcher_getnamedbox_ex(t_patcher *p, t_symbol *name, t_patcher **subpatcher)
{
    if (subpatcher)
        *subpatcher = nullptr;
    // A box whose whole name is "voices.3" wins over instance 3 of "voices". In that case
    // *subpatcher stays null, which tells the caller the two apart.
    if (t_box *b = patcher_getnamedbox(p, name))
        return b;
    return ispatcher(p) ? patcher_lookupbox_ex(p, name, subpatcher) : nullptr;
}

long patcher_boxname(t_patcher *p, t_box *b, t_symbol **name)
{
    if (name)
        *name = nullptr;
    if (!ispatcher(p) || !b || !p->p_vartab)
        return 0;
    t_symbol *ns = nullptr, *n = nullptr;
    // A box registered in some other name space has no name as far as this patcher is concerned.
    if (object_findregisteredbyptr(&ns, &n, b) != 0 || ns != p->p_vartab)
        return 0;
    if (name)
        *name = n;
    return 1;
}

void patcher_setboxname(t_patcher *p, t_box *b, t_symbol *name) { set_name(p, b, name, true); }

void patcher_setboxname_nodirty(t_patcher *p, t_box *b, t_symbol *name) { set_name(p, b, name, false); }

void patcher_forceboxname(t_patcher *p, t_box *b, t_symbol *name)
{
    if (!ispatcher(p) || !name)
        return;
    t_box *holder = patcher_getnamedbox(p, name);
    // The present holder is left without a name and its pvars are disconnected; patcher_setboxname
    // then connects them to the new box.
    if (holder && holder != b) {
        patcher_disconnectpvars(p, name);
        unregister(p, holder);
    }
    patcher_setboxname(p, b, name);
}

void patcher_uniqueboxname(t_patcher *p, t_box *b, t_symbol *name)
{
    if (!ispatcher(p) || !live_box(p, b) || !name || name == ps_)
        return;
    t_symbol *old = nullptr;
    if (patcher_boxname(p, b, &old) && old) {
        // Returns before the old name is released; otherwise the box would give up a name it
        // already holds properly.
        if (old == name)
            return;
        patcher_disconnectpvars(p, old);
        unregister(p, b);
    }
    t_symbol *ns = name_space(p);
    // The registry may answer with a different symbol when the name is taken, so everything below
    // uses got, not name.
    t_symbol *got = object_register_unique(ns, name, b);
    if (!got)
        return;
    object_attach(ns, got, p);
    // Lets go of whatever pvars of this name were attached to before they are connected to the new
    // box.
    patcher_disconnectpvars(p, got);
    patcher_connectpvars(p, b, got);
}

// The "#P objectname" line: names the newest box.
void *patcher_objectname(t_patcher *p, t_symbol *name)
{
    if (ispatcher(p) && p->p_box)
        patcher_uniqueboxname(p, p->p_box, name);
    return nullptr;
}

void patcher_deleteboxname(t_patcher *p, t_box *b)
{
    t_symbol *name = nullptr;
    if (!patcher_boxname(p, b, &name) || !name)
        return;
    // Called directly because the patcher detaches before the box is unregistered.
    patcher_clearpvars(p, name);
    object_detach(name_space(p), name, p);
    if (object_unregister(b) == -1)
        qib_error("patcher_deleteboxname: multiple named references");
}

void patcher_deletevarobj(t_patcher *p, t_box *b) { patcher_deleteboxname(p, b); }

void patcher_freevartab(t_patcher *p)
{
    if (!p)
        return;
    // Name spaces are named after addresses, so a later patcher at the same address would
    // otherwise find this one's names.
    if (p->p_vartab)
        reg_object_namespace_delete(static_cast<t_symbol *>(p->p_vartab));
    p->p_vartab = nullptr;
    sll_clear(p->p_pvartab, nullptr, nullptr);
    p->p_pvartab = nullptr;
}

t_patcher *patcher_subpatcherfrombox(t_box *b)
{
    if (!b || !live_contains(b))
        return nullptr;
    t_object *o = b->b_firstin;
    if (o && live_contains(o)) {
        if (ispatcher(o))
            return reinterpret_cast<t_patcher *>(o);
        if (object_classname(o) == gensym("poly~")) {
            static t_symbol *ps_subpatcher = gensym("subpatcher");
            // A null index asks for the first instance, the one that "name.1" reaches.
            void *sub = object_method(o, ps_subpatcher, nullptr, nullptr);
            return ispatcher(sub) ? static_cast<t_patcher *>(sub) : nullptr;
        }
    }
    return nullptr;
}

// ---- pvar list ----

void patcher_addpvar(t_patcher *p, void *pvar)
{
    if (ispatcher(p) && pvar)
        p->p_pvartab = sll_prepend(p->p_pvartab, pvar);
}

void patcher_deletepvar(t_patcher *p, void *pvar)
{
    if (!ispatcher(p))
        return;
    long found = 0;
    // The list head is stored back because the removed entry may have been the first; a pvar that
    // is not in the list is no error.
    p->p_pvartab = sll_deletething(p->p_pvartab, pvar, &found);
}

void patcher_connectpvars(t_patcher *p, t_box *b, t_symbol *name)
{
    // The hook receives the box's working object when it has one, otherwise the box itself.
    if (ispatcher(p) && live_box(p, b) && name)
        sll_return(p->p_pvartab, g_patcher_up.pvar_connectsym, name, box_target(b));
}

void patcher_disconnectpvars(t_patcher *p, t_symbol *name)
{
    if (ispatcher(p) && name)
        sll_return(p->p_pvartab, g_patcher_up.pvar_disconnectsym, name, nullptr);
}

void patcher_clearpvars(t_patcher *p, t_symbol *name)
{
    if (ispatcher(p) && name)
        sll_return(p->p_pvartab, g_patcher_up.pvar_clearconnectsym, name, nullptr);
}

} // extern "C"
