// [onecopy] and the loads that keep to one copy of a patcher.
#include "objects/onecopy.h"

#include "files/load_context.h"
#include "files/loader.h"
#include "files/paths.h"
#include "kernel/live.h"
#include "objects/class_util.h"
#include "objects/registry_names.h"
#include "patcher/patcher.h"

namespace qib::objects {
namespace {

// A box and its node in the list at s_onecopy_head. Nothing clears o_patcher when the patcher goes
// away, so it must pass live_contains before it is dereferenced.
struct t_onecopy {
    t_object o_ob;
    t_patcher *o_patcher;
    t_symbol *o_name;
    t_onecopy *o_next;
};

t_messlist *s_onecopy_class = nullptr;
t_onecopy *s_onecopy_head = nullptr;

void onecopy_link(t_onecopy *x)
{
    x->o_next = s_onecopy_head;
    s_onecopy_head = x;
}

// Walks the links rather than the nodes, so removing the head needs no case of its own. A box that
// is not in the list changes nothing.
void onecopy_unlink(t_onecopy *x)
{
    for (t_onecopy **l = &s_onecopy_head; *l; l = &(*l)->o_next)
        if (*l == x) {
            *l = x->o_next;
            return;
        }
}

// The window title now: a copy read from a file gets its title once the file has been read.
const char *title_of(t_onecopy *x)
{
    if (x->o_patcher && live_contains(x->o_patcher)) {
        const char *t = patcher_title(x->o_patcher);
        if (t && *t)
            return t;
    }
    // The title kept at creation stands in when the patcher is gone or has no title.
    return x->o_name ? x->o_name->s_name : "";
}

void onecopy_bang(t_onecopy *) {}
void onecopy_free(t_onecopy *x) { onecopy_unlink(x); }

void c_onecopy(long)
{
    // The free method takes the box off the list; without it onecopy_find would follow a pointer
    // to freed memory.
    c_new(gensym("onecopy"), to_method(onecopy_free), sizeof(t_onecopy), 0, 0);
    add_method<&onecopy_bang>(ps_bang);
    add_direct<&noassist>(ps_assist);
}

void *onecopy_new()
{
    auto *x = static_cast<t_onecopy *>(obj_new(&s_onecopy_class, to_method(c_onecopy)));
    if (!x)
        return nullptr;
    t_object *p = symbol_thing(sym_P());
    x->o_patcher = p && ispatcher(p) ? reinterpret_cast<t_patcher *>(p) : nullptr;
    const char *t = x->o_patcher ? patcher_title(x->o_patcher) : "";
    x->o_name = gensym(t ? t : "");
    onecopy_link(x);
    return x;
}

const t_fourcc kPatcherTypes[] = {kTypeBinPatcher, kTypeText};

void show(t_patcher *p)
{
    static t_symbol *ps_front = gensym("front");
    typedmess(&p->p_ob, ps_front, 0, nullptr);
}

} // namespace

// New boxes go in at the front, so among equal matches the newest wins. The whole list is tried
// one way round before the operands are swapped, so a match of the first kind beats one of the
// second.
t_patcher *onecopy_find(const char *name)
{
    if (!name)
        return nullptr;
    for (t_onecopy *x = s_onecopy_head; x; x = x->o_next)
        if (x->o_patcher && live_contains(x->o_patcher) && !x->o_patcher->p_freed &&
            fileformat_strcmp(title_of(x), name, kPatcherTypes, 2) == 0)
            return x->o_patcher;
    // A title with the suffix against a name without it.
    for (t_onecopy *x = s_onecopy_head; x; x = x->o_next)
        if (x->o_patcher && live_contains(x->o_patcher) && !x->o_patcher->p_freed &&
            fileformat_strcmp(name, title_of(x), kPatcherTypes, 2) == 0)
            return x->o_patcher;
    return nullptr;
}

void *onecopy_stringload(const char *name)
{
    if (t_patcher *p = onecopy_find(name)) {
        show(p);
        return p;
    }
    return stringload(name);
}

void *onecopy_fileload(const char *name, short path)
{
    // The path plays no part here: an open patcher whose title matches is shown even if it came
    // from another folder.
    if (t_patcher *p = onecopy_find(name)) {
        show(p);
        return p;
    }
    void *r = fileload(name, path);
    // The result is brought to the front only once it is known to be a live patcher.
    if (r && live_contains(r) && ispatcher(r))
        show(static_cast<t_patcher *>(r));
    return r;
}

void register_onecopy_object() { registry_add_box<&onecopy_new>("onecopy"); }

} // namespace qib::objects
