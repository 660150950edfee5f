// Opening inspectors and keeping the list of those open. An inspector record is the owner
// (p_assoc) of its patcher, which sends it "pclose" as it is freed; the record then leaves the
// list and frees itself.
#include "patcher/inspector.h"

#include <cstdio>
#include <cstring>

#include <qib/qib.h>

#include "files/loader.h"
#include "files/paths.h"
#include "kernel/classes.h"
#include "kernel/live.h"
#include "kernel/method_table.h"
#include "patcher/closing.h"
#include "patcher/geometry.h"
#include "patcher/global_inspector.h"
#include "patcher/notify.h"
#include "patcher/patcher.h"
#include "patcher/window_settings.h"

namespace qib {
namespace {

// Ties one inspector patcher to the object it inspects. The two can go away in either order: when
// the object goes first, inspector_ownergone clears i_owner and may queue the close; when the
// patcher goes first, "pclose" frees the record. inspector_doopen makes a record only once the
// patcher has loaded, and search is how the rest of the code gets from an object to its record.
struct Inspector {
    t_object i_ob;
    t_patcher *i_patcher;
    Inspector *i_next;
    // Null once the inspected object is gone, while the record stays listed until its patcher is
    // freed.
    void *i_owner;
};

t_messlist *s_inspector_class = nullptr;
Inspector *g_inspector_head = nullptr; // newest first

void inspector_free(Inspector *x)
{
    // Walking the address of each link lets the head and a later record be unlinked by the same
    // assignment. A record that was never linked is simply not found.
    for (Inspector **l = &g_inspector_head; *l; l = &(*l)->i_next)
        if (*l == x) {
            *l = x->i_next;
            break;
        }
}

void *inspector_pclose(Inspector *x, t_patcher *)
{
    // Runs inspector_free, given to c_new as the class's free function, so the record is off the
    // list before its memory goes.
    freeobject(&x->i_ob);
    return nullptr;
}

void c_inspector(long)
{
    c_new(gensym("inspector"), reinterpret_cast<method>(inspector_free), sizeof(Inspector), 0, 0);
    add_direct<&inspector_pclose>("pclose");
}

Inspector *search(void *object)
{
    // Without this test a null object would match a record whose owner has gone, as its i_owner is
    // null too.
    if (!object)
        return nullptr;
    for (Inspector *x = g_inspector_head; x; x = x->i_next)
        if (x->i_owner == object && live_contains(x->i_patcher))
            return x;
    return nullptr;
}

t_atom sym_atom(const char *s)
{
    t_atom a;
    a.a_type = A_SYM;
    a.a_w.w_sym = gensym(s);
    return a;
}
t_atom long_atom(long n)
{
    t_atom a;
    a.a_type = A_LONG;
    a.a_w.w_long = static_cast<t_atom_long>(n);
    return a;
}

void front(t_patcher *p)
{
    static t_symbol *ps_front = gensym("front");
    typedmess(&p->p_ob, ps_front, 0, nullptr);
}

// The deferred close of an inspector whose object went away; the patcher may be gone by now.
void close_later(void *, t_symbol *, short argc, t_atom *argv)
{
    // The atom holds only an address taken when the close was queued. It must still be live, still
    // be a patcher and not have p_freed set before it is closed.
    if (argc != 1 || argv[0].a_type != A_OBJ)
        return;
    auto *p = reinterpret_cast<t_patcher *>(argv[0].a_w.w_obj);
    if (live_contains(p) && ispatcher(p) && !p->p_freed)
        patcher_close(p);
}

} // namespace

t_symbol *sym_insp()
{
    static t_symbol *s = gensym("__#insp__");
    return s;
}
t_symbol *sym_insp_pat()
{
    static t_symbol *s = gensym("__#insp_pat__");
    return s;
}
t_symbol *sym_insp_box()
{
    static t_symbol *s = gensym("__#insp_box__");
    return s;
}

std::string inspector_genname(void *object)
{
    char name[QIB_MAX_FILENAME_CHARS] = {0};
    static t_symbol *ps_inspectorname = gensym("inspectorname");
    if (method m = zgetfn(static_cast<t_object *>(object), ps_inspectorname)) {
        call_method<void *(void *, char *)>(m, object, name);
        // Ends the string even when the method filled the whole buffer.
        name[sizeof name - 1] = 0;
        return name;
    }
    t_class *c = class_of(object);
    t_symbol *file = c->c_filename ? c->c_filename : c->c_sym;
    std::snprintf(name, sizeof name, "%s", file ? file->s_name : "");
    // A class from an external keeps its file's suffix in its file name.
    const t_fourcc types[] = {kTypeBinPatcher, kTypeText, QIB_FOURCC('i', 'L', 'a', 'X')};
    fileformat_stripsuffix(name, types, 3);
    return name;
}

std::string inspector_filename(const std::string &base)
{
    // A base of "dial" gives "dial-insp.pat". The strict comparison leaves room for the ending
    // zero, so the copy inspector_load makes into a buffer of the same size is never cut short.
    std::string f = base + "-insp.pat";
    return f.size() < QIB_MAX_FILENAME_CHARS ? f : std::string();
}

t_patcher *inspector_searchpatcher(void *object)
{
    Inspector *x = search(object);
    return x ? x->i_patcher : nullptr;
}

// Counts records whose object has gone as well, as long as their patcher has not been freed.
long inspector_count()
{
    long n = 0;
    for (Inspector *x = g_inspector_head; x; x = x->i_next)
        ++n;
    return n;
}

void inspector_movepatcher(t_box *b, t_patcher *p)
{
    t_patcher *owner = b ? b->b_patcher : nullptr;
    if (!ispatcher(owner) || !owner->p_wind || !ispatcher(p) || !p->p_wind)
        return;
    // Takes the box from patcher coordinates to screen coordinates: the scroll offset comes off
    // and the window's corner is added. A box top of 50 in a window scrolled by 20 whose top is at
    // 100 becomes 130.
    t_wind *ow = owner->p_wind;
    t_rect avoid{static_cast<short>(b->b_rect.top - ow->w_yoffset + ow->w_y1),
                 static_cast<short>(b->b_rect.left - ow->w_xoffset + ow->w_x1),
                 static_cast<short>(b->b_rect.bottom - ow->w_yoffset + ow->w_y1),
                 static_cast<short>(b->b_rect.right - ow->w_xoffset + ow->w_x1)};
    t_wind *w = p->p_wind;
    t_rect r{w->w_y1, w->w_x1, w->w_y2, w->w_x2};
    patcher_transformavoidrect(owner, avoid, &r);
    r.top = static_cast<short>(r.top + 10);
    r.bottom = static_cast<short>(r.bottom + 10);
    // The rectangle is kept as top, left, bottom, right, but the keyword takes left, top, right,
    // bottom. The keyword is itself element 0, so four corners make a list of five.
    t_atom size[5] = {sym_atom("size"), long_atom(r.left), long_atom(r.top), long_atom(r.right),
                      long_atom(r.bottom)};
    patcher_window_keyword(p, size[0].a_w.w_sym, 5, size);
    t_atom exec = sym_atom("exec");
    patcher_window_keyword(p, exec.a_w.w_sym, 1, &exec);
}

t_patcher *inspector_load(const char *filename, void *object, t_patcher *p, t_box *b)
{
    char name[QIB_MAX_FILENAME_CHARS];
    std::snprintf(name, sizeof name, "%s", filename);
    short path = 0;
    t_fourcc type = 0;
    const t_fourcc types[] = {kTypeBinPatcher, kTypeText};
    if (locatefile_extended(name, &path, &type, types, 2))
        return nullptr;
    // The bindings must be in place before nameload, since the boxes look them up while the file
    // is being read. A file that was not found has returned above and leaves them untouched.
    symbol_setthing(sym_insp(), static_cast<t_object *>(object));
    symbol_setthing(sym_insp_pat(), p ? &p->p_ob : nullptr);
    symbol_setthing(sym_insp_box(), b ? &b->b_ob : nullptr);
    // The [thisobject] boxes must not mark the inspected patcher changed.
    t_wind *w = ispatcher(p) ? p->p_wind : nullptr;
    char dirty = w ? w->w_dirty : 0;
    short status = 0;
    void *r = nameload(name, 0, nullptr, 0, &status);
    // Loading can run code that closes the inspected patcher's window, so the window is checked
    // again before its mark is put back.
    if (w && live_contains(w))
        w->w_dirty = dirty;
    // Cleared before the result is looked at, so a failed load does not leave the object bound
    // either.
    symbol_setthing(sym_insp(), nullptr);
    if (!r || !live_contains(r) || !ispatcher(r))
        return nullptr;
    return static_cast<t_patcher *>(r);
}

t_patcher *inspector_doopen(void *object, t_patcher *p, t_box *b, bool show)
{
    if (!object || !live_contains(object))
        return nullptr;
    // An object has at most one inspector. Asking again with show brings the open one forward, and
    // moves it only when the floating window is not already inspecting the box.
    if (t_patcher *open = inspector_searchpatcher(object)) {
        if (!show)
            return nullptr;
        front(open);
        if (b && !global_inspecting(b))
            inspector_movepatcher(b, open);
        return open;
    }
    // b_nofloatinsp refuses only the quiet open; an explicit one with show goes ahead.
    if (!show && b && b->b_nofloatinsp)
        return nullptr;
    std::string base = inspector_genname(object);
    std::string file = inspector_filename(base);
    t_patcher *r = nullptr;
    if (!file.empty()) {
        notify_newauto(object);
        r = inspector_load(file.c_str(), object, p, b);
    }
    if (!r) {
        if (show)
            post("no inspector for %.200s", base.c_str());
        return nullptr;
    }
    auto *x = static_cast<Inspector *>(obj_new(&s_inspector_class, reinterpret_cast<method>(c_inspector)));
    if (!x) {
        // With no record nothing would track the patcher, so it is closed rather than left open.
        patcher_close(r);
        return nullptr;
    }
    x->i_patcher = r;
    x->i_owner = object;
    x->i_next = g_inspector_head;
    g_inspector_head = x;
    // From here the patcher's "pclose" reaches the record, which is already linked and filled in.
    r->p_assoc = &x->i_ob;
    if (show) {
        front(r);
        if (b)
            inspector_movepatcher(b, r);
        t_symbol *boxname = nullptr;
        char title[2 * QIB_MAX_FILENAME_CHARS + 32];
        // A box with a name gives a title such as "dial (volume) Inspector"; without a box or a
        // name it is "dial Inspector".
        if (b && patcher_boxname(p, b, &boxname) && boxname)
            std::snprintf(title, sizeof title, "%.200s (%.200s) Inspector", base.c_str(), boxname->s_name);
        else
            std::snprintf(title, sizeof title, "%.200s Inspector", base.c_str());
        patcher_rawtitle(r, title);
    }
    return r;
}

void patcher_rebind(t_patcher *p, t_symbol *classname, void *object, t_patcher *owner, t_box *b)
{
    static t_symbol *ps_rebind = gensym("rebind");
    if (!ispatcher(p))
        return;
    for (t_box *x = p->p_box; x; x = x->b_next) {
        // The working object is the one inside the box, or the box itself when it holds none.
        t_object *o = x->b_firstin ? x->b_firstin : &x->b_ob;
        if (!live_contains(o) || ob_name(o) != classname)
            continue;
        if (method m = zgetfn(o, ps_rebind))
            call_method<void *(void *, void *, t_patcher *, t_box *)>(m, o, object, owner, b);
    }
}

void inspector_rebind(void *old_object, void *new_object, t_patcher *insp, t_patcher *owner, t_box *b)
{
    Inspector *x = search(old_object);
    // Both the old object and the patcher must match the record, otherwise nothing is changed.
    if (!x || x->i_patcher != insp)
        return;
    x->i_owner = new_object;
    notify_replace(old_object, new_object);
    symbol_setthing(sym_insp(), static_cast<t_object *>(new_object));
    symbol_setthing(sym_insp_pat(), owner ? &owner->p_ob : nullptr);
    symbol_setthing(sym_insp_box(), b ? &b->b_ob : nullptr);
    patcher_rebind(insp, gensym("thisobject"), new_object, owner, b);
    t_wind *w = ispatcher(owner) ? owner->p_wind : nullptr;
    char dirty = w ? w->w_dirty : 0;
    static t_symbol *ps_loadbang = gensym("loadbang");
    // Sent after the "rebind" calls, so whatever the loadbang sets off already works on the new
    // object. As in inspector_load, the owner window's dirty mark is put back afterwards.
    typedmess(&insp->p_ob, ps_loadbang, 0, nullptr);
    if (w && live_contains(w))
        w->w_dirty = dirty;
    symbol_setthing(sym_insp(), nullptr);
}

void inspector_ownergone(void *object)
{
    Inspector *x = search(object);
    if (!x)
        return;
    // Cleared even when the window stays open, so a later object at the same address is not taken
    // for the one inspected.
    x->i_owner = nullptr;
    t_patcher *p = x->i_patcher;
    if (p->p_vnewobj || (p->p_wind && p->p_wind->w_dirty))
        return;
    t_atom a;
    a.a_type = A_OBJ;
    a.a_w.w_obj = &p->p_ob;
    // The patcher travels as an atom because it may be freed before the queue runs; close_later
    // checks it again.
    defer_low(nullptr, reinterpret_cast<method>(close_later), nullptr, 1, &a);
}

} // namespace qib

extern "C" void *inspector_open(void *object, t_patcher *p, t_box *b)
{
    // Always opens with show, so b_nofloatinsp does not stop it and an inspector already open
    // comes to the front.
    return qib::inspector_doopen(object, p, b, true);
}
