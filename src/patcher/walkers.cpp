// The walkers. Loadbang: each patcher gets it at most once per event pass, preset boxes first,
// then the other boxes from the newest to the oldest; a box that does not answer passes it to its
// object, so a subpatcher is reached through its box. Then the walk over every window's patchers,
// the preset lookups and the class marks.
#include "patcher/screen.h"
#include "patcher/walkers.h"

#include <algorithm>
#include <cctype>

#include "patcher/closing.h"
#include "patcher/lines.h"
#include "patcher/upcalls.h"
#include "patcher/patcher.h"
#include "toolkit/window.h"
#include "flow/sched.h"
#include "kernel/classes.h"
#include "kernel/live.h"
#include "kernel/method_table.h"

namespace qib {

namespace {

using Fn = void *(*)(void *);

// Looks up a method only after the live check, so a null or already freed object gives null and
// callers need just one test.
method answers(void *o, t_symbol *sel) { return o && live_contains(o) ? zgetfn(o, sel) : nullptr; }

// The owners of the windows a walk visits, front to back: the host's windows, then the patcher
// window records (which are on no host's list), the newest first.
std::vector<t_object *> window_owners()
{
    // While the scheduler is suspended and g_qib_fw is live, the walk starts at that window and
    // skips the host windows listed ahead of it. If it is not in the list, the walk starts at the
    // head as usual.
    std::vector<host::NativeWindow *> list = host::host().window_list();
    auto from = list.begin();
    if (sched_suspended() && wind_is_live(g_qib_fw))
        if (auto it = std::find(list.begin(), list.end(), g_qib_fw->w_wptr); it != list.end())
            from = it;
    std::vector<t_object *> owners;
    for (auto it = from; it != list.end(); ++it)
        if (t_wind *w = syswindow_wind(*it); w && w->w_assoc)
            owners.push_back(w->w_assoc);
    // Patchers whose windows are hidden come after every shown window.
    for (t_patcher *p : patcher_window_owners())
        if (!patcher_window_shown(p) && std::find(owners.begin(), owners.end(), &p->p_ob) == owners.end())
            owners.push_back(&p->p_ob);
    return owners;
}

// A box whose b_firstin is its own header gets that header back, so callers see such a box as its
// own working object.
t_object *working_object(t_box *b)
{
    return b && b->b_firstin && live_contains(b->b_firstin) ? b->b_firstin : nullptr;
}

// Has the signature patcher_eachsub expects and returns 0, because a nonzero result ends a walk.
// Only bit 16 is cleared: a c_noinlet of 17 becomes 1. Boxes of one class share the mark, so
// clearing it again changes nothing.
long clearclass_one(t_patcher *p, void *)
{
    for (t_box *b = p->p_box; b; b = b->b_next)
        if (t_object *o = working_object(b))
            if (t_class *c = ob_class(o))
                c->c_noinlet = static_cast<char>(c->c_noinlet & ~16);
    return 0;
}

} // namespace

void *patcher_loadbang(t_patcher *p)
{
    static t_symbol *ps_loadbang = gensym("loadbang");
    static t_symbol *ps_preset = gensym("preset");
    if (!ispatcher(p))
        return nullptr;
    // Seven bits keep the serial within 0 to 127, so it fits a signed char and cannot equal -1.
    // Event number 300, for example, gives 44.
    auto serial = static_cast<signed char>(evnum_get() & 0x7F);
    // -1 is "never loadbanged": serial 0 must not look like a pass that already happened.
    if (p->p_loadbanged == serial)
        return nullptr;
    // Stamped before anything is sent, so a loadbang that leads back to this patcher in the same
    // pass returns at the test above.
    p->p_loadbanged = serial;
    if (g_qib_debug)
        post("loadbanging %s", patcher_title(p));
    // The methods called below may add or remove boxes, so both loops run over a copy of the list.
    // A box added meanwhile gets no loadbang from this call.
    std::vector<t_box *> boxes;
    for (t_box *b = p->p_box; b; b = b->b_next)
        boxes.push_back(b);
    auto is_preset = [&](t_box *b) {
        return b->b_firstin && live_contains(b->b_firstin) && ob_name(b->b_firstin) == ps_preset;
    };
    for (t_box *b : boxes)
        if (is_preset(b) && live_contains(b))
            if (method m = answers(b->b_firstin, ps_loadbang))
                reinterpret_cast<Fn>(m)(b->b_firstin);
    for (t_box *b : boxes) {
        // A box freed by an earlier loadbang is dropped before its fields are read. Preset boxes
        // had their turn in the first loop.
        if (!live_contains(b) || is_preset(b))
            continue;
        // When b_firstin is the box's own header, the box has just been asked, so there is no
        // second lookup.
        if (method m = answers(b, ps_loadbang))
            reinterpret_cast<Fn>(m)(b);
        else if (b->b_firstin != &b->b_ob)
            if (method m2 = answers(b->b_firstin, ps_loadbang))
                reinterpret_cast<Fn>(m2)(b->b_firstin);
    }
    return nullptr;
}

void patcher_freebang(t_patcher *p)
{
    static t_symbol *ps_freebang = gensym("freebang");
    static t_symbol *ps_subpatcher = gensym("subpatcher");
    if (!ispatcher(p) || p->p_freebanged)
        return;
    // Set before the recursion, so a patcher reached again, even through a cycle, is not sent
    // freebang twice.
    p->p_freebanged = 1;
    std::vector<t_object *> objs;
    for (t_box *b = p->p_box; b; b = b->b_next)
        if (b->b_firstin && b->b_firstin != &b->b_ob && live_contains(b->b_firstin))
            objs.push_back(b->b_firstin);
    // Inner patchers first, depth first.
    for (t_object *o : objs)
        if (method m = zgetfn(o, ps_subpatcher))
            for (long i = 0; i < 64; ++i) {
                // An object may hold several patchers: it is asked for index 0, 1, 2 and so on
                // until it returns null. The limit of 64 ends the loop for an object that never
                // does.
                auto *sub =
                    static_cast<t_patcher *>(call_method<void *(void *, long, void *)>(m, o, i, nullptr));
                if (!sub)
                    break;
                if (sub != p)
                    patcher_freebang(sub);
            }
    // This patcher's own objects come after all nested patchers. One freebang may free another
    // object in the list, hence the live check before each lookup.
    for (t_object *o : objs)
        if (live_contains(o))
            if (method m = zgetfn(o, ps_freebang))
                reinterpret_cast<Fn>(m)(o);
}

// Bangs only the objects directly in this patcher and does not descend into subpatchers. Without a
// closebang class there is nothing to find.
void patcher_closebang(t_patcher *p)
{
    if (!ispatcher(p))
        return;
    t_class *cb = g_patcher_up.closebang_class();
    if (!cb)
        return;
    std::vector<t_object *> objs;
    for (t_box *b = p->p_box; b; b = b->b_next)
        if (b->b_firstin && live_contains(b->b_firstin) && ob_class(b->b_firstin) == cb)
            objs.push_back(b->b_firstin);
    for (t_object *o : objs)
        if (live_contains(o))
            typedmess(o, ps_bang, 0, nullptr);
}

// Finds an object by box number, then by class name and position. On entry *classname is the
// expected class; on success it becomes the found object's own class name. A number with no box
// returns null at once, without the position search or the error message.
t_object *patcher_numtoobj(t_patcher *p, long n, t_symbol **classname, short top, short left)
{
    static t_symbol *ps_number = gensym("number");
    static t_symbol *ps_flonum = gensym("flonum");
    if (!ispatcher(p) || !classname || n == -1)
        return nullptr;
    t_box *nth = patcher_nthbox(p, n);
    if (!nth)
        return nullptr;
    if (t_object *o = working_object(nth)) {
        t_symbol *name = ob_name(o);
        // symcasecmp gives 0 for a match, so a null name never matches. A flonum is accepted where
        // a number was expected, and *classname then becomes flonum.
        if (!symcasecmp(name, *classname) || (*classname == ps_number && name == ps_flonum)) {
            *classname = name;
            return o;
        }
    }
    // The numbered box holds something else, so look for the same class at exactly the same top
    // left corner. The flonum exception does not apply here.
    for (t_box *b = p->p_box; b; b = b->b_next)
        if (t_object *o = working_object(b))
            if (!symcasecmp(ob_name(o), *classname) && b->b_rect.top == top && b->b_rect.left == left) {
                *classname = ob_name(o);
                return o;
            }
    qib_error("no %s object for preset", *classname ? (*classname)->s_name : "");
    return nullptr;
}

// Counts from 0 at the head of the box list, so the number shifts when boxes ahead of it come or
// go. The rectangle gives the caller the corner that patcher_numtoobj can fall back on.
long patcher_objtonum(t_patcher *p, void *obj, t_boxrect *r)
{
    if (!ispatcher(p) || !obj)
        return -1;
    long n = 0;
    for (t_box *b = p->p_box; b; b = b->b_next, ++n)
        if (b->b_firstin == obj) {
            if (r)
                *r = b->b_rect;
            return n;
        }
    return -1;
}

// Returns 0 for equal names, otherwise -1 or 1 by the first differing character. A null on either
// side gives -1, even when both are null.
long symcasecmp(t_symbol *a, t_symbol *b)
{
    if (!a || !b)
        return -1;
    if (a == b)
        return 0;
    // ASCII letters only: the other bytes of a name are compared as they stand.
    auto fold = [](char c) {
        // tolower is undefined for negative values other than EOF, which a plain char above 127
        // can be.
        auto u = static_cast<unsigned char>(c);
        return u < 128 ? std::tolower(u) : int(u);
    };
    for (const char *x = a->s_name, *y = b->s_name;; ++x, ++y) {
        int cx = fold(*x), cy = fold(*y);
        if (cx != cy)
            return cx < cy ? -1 : 1;
        // Both characters are equal here, so a zero means both names ended together. A name that
        // is a prefix of the other differs at its terminator and sorts first.
        if (!cx)
            return 0;
    }
}

void patcher_clearclass(t_patcher *p)
{
    if (!ispatcher(p))
        return;
    clearclass_one(p, nullptr);
    patcher_eachsub(p, clearclass_one, nullptr);
}

// These three stay null until set, and midi_rebuild passes on whatever they hold when it runs.
void *g_oms_port_tab_in = nullptr;
void *g_oms_port_tab_out = nullptr;
void *g_oms_set_tab_out = nullptr;

// Shaped as a walk callback: it handles one patcher's own objects, ignores its second argument and
// returns 0 so the walk goes on.
long midi_rebuild(t_patcher *p, void *)
{
    static t_symbol *ps_repo = gensym("repo");
    if (!ispatcher(p))
        return 0;
    std::vector<t_object *> objs;
    for (t_box *b = p->p_box; b; b = b->b_next)
        if (t_object *o = working_object(b))
            objs.push_back(o);
    // One repo method may free a later object in the list; answers checks each again just before
    // its call.
    for (t_object *o : objs)
        if (method m = answers(o, ps_repo))
            reinterpret_cast<void (*)(void *, void *, void *, void *)>(m)(
                o, g_oms_port_tab_in, g_oms_port_tab_out, g_oms_set_tab_out);
    return 0;
}

void patcher_eachobject(void *patcher, void (*fn)(t_object *obj, void *arg), void *arg)
{
    auto *p = static_cast<t_patcher *>(patcher);
    if (!ispatcher(p))
        return;
    // Objects are gathered before the first call, so fn can change the box list without upsetting
    // the iteration.
    std::vector<t_object *> objs;
    for (t_box *b = p->p_box; b; b = b->b_next)
        if (b->b_firstin)
            objs.push_back(b->b_firstin);
    for (t_object *o : objs)
        fn(o, arg);
}

} // namespace qib

using namespace qib;

extern "C" void patcher_eachdo(long (*fn)(t_patcher *p, void *arg), void *arg)
{
    if (!fn)
        return;
    for (t_object *owner : window_owners()) {
        long index = 0;
        while (t_patcher *sub = object_subpatcher(owner, &index, nullptr)) {
            if (!ispatcher(sub))
                continue;
            // A patcher in a box or held by an object is reached through what holds it.
            if (&sub->p_ob == owner && (sub->p_vnewobj || sub->p_parent))
                continue;
            // fn sees a patcher before those nested in it. A nonzero result ends the walk for this
            // owner only; the next owner is still visited.
            if (fn(sub, arg) || patcher_eachsub(sub, fn, arg))
                break;
            // fn may have freed the owner, which must not then be asked for its next patcher.
            if (!live_contains(owner))
                break;
        }
    }
}
