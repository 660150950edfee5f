// The patcher object: its record, the constructors, the stand-in that swallows the lines of a
// patcher that could not be made, the symbol bindings through which a patcher under construction
// receives its lines, and freeing.
#include "patcher/patcher.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <qib/qib_collective.h>
#include <qib/qib_script.h>

#include "files/load_context.h"
#include "patcher/box.h"
#include "patcher/boxnames.h"
#include "patcher/bpatcher.h"
#include "patcher/closing.h"
#include "patcher/deps.h"
#include "patcher/lines.h"
#include "patcher/patchline.h"
#include "patcher/patchbox.h"
#include "patcher/placeholder.h"
#include "patcher/save.h"
#include "patcher/screen.h"
#include "patcher/boximage.h"
#include "patcher/upcalls.h"
#include "patcher/window_settings.h"
#include "kernel/method_table.h"
#include "kernel/classes.h"
#include "kernel/live.h"

namespace qib {

namespace {

// Creates patchers, keeps their list of boxes and takes them apart again. rpatcher_new binds the
// new patcher to the symbol sym_P() and remembers the previous binding, so nested patchers stack
// up while their lines arrive. Boxes sit in a linked list, newest first, with an index beside it
// for access by number, and linking and unlinking must keep the two in step. The class is built on
// first use, and its message list is what identifies a patcher.
t_messlist *s_patcher_class = nullptr;
t_messlist *s_botcher_class = nullptr;

// Handed out as a t_patcher * although it has none of a patcher's fields, so a caller must ask
// ispatcher before reading any. bo_pushed is the binding that "pop" puts back.
struct Botcher {
    t_object bo_ob;
    t_object *bo_pushed;
};

t_symbol *sym_PO()
{
    static t_symbol *s = gensym("#PO");
    return s;
}

void *nothing(t_object *) { return nullptr; }

void *botcher_pop(Botcher *x, opt<long> = {})
{
    symbol_setthing(sym_P(), x->bo_pushed);
    LoadContext::current().set_newest(&x->bo_ob);
    return nullptr;
}

void *botcher_swallow(Botcher *, t_symbol *, long, t_atom *) { return nullptr; }

void botcher_setup(long)
{
    c_new(gensym("patcher"), nullptr, sizeof(Botcher), 0, 0);
    add_method<&botcher_pop>("pop");
    add_method<&botcher_swallow>("anything");
}

// The list runs newest first and the index oldest first. Boxes linked as a, b, c are read as c, b,
// a and then reversed to a, b, c.
void index_rebuild(t_patcher *p)
{
    PatcherIndex &ix = *p->p_index;
    std::size_t n = 0;
    for (t_box *b = p->p_box; b; b = b->b_next)
        ++n;
    ix.order.clear();
    ix.order.reserve(n);
    for (t_box *b = p->p_box; b; b = b->b_next)
        ix.order.push_back(b);
    std::reverse(ix.order.begin(), ix.order.end());
    ix.order_dirty = false;
}

void *patcher_imbed_method(t_patcher *p, t_box *b) { return patcher_imbed(p, b); }

void *patcher_pname(t_patcher *p)
{
    // The window name without surrounding brackets.
    std::string n = patcher_title(p);
    // "[sub]" becomes "sub", while a name with a bracket on one side is left whole. The length
    // test also keeps front() and back() off an empty string.
    if (n.size() >= 2 && n.front() == '[' && n.back() == ']')
        n = n.substr(1, n.size() - 2);
    return gensym(n.c_str());
}

void *patcher_subpatcher(t_patcher *p, long index, void *) { return index == 0 ? p : nullptr; }

void *patcher_front(t_patcher *p)
{
    patcher_vis(p);
    return nullptr;
}

// A patcher loaded from a collective keeps it referenced while it lives; with noclose its window
// loses its close box.
void *patcher_frontcoll(t_patcher *p, t_xpcoll *coll, long noclose)
{
    if (noclose && p->p_wind)
        p->p_wind->w_close = 0;
    // The new collective is referenced before the old one is let go, and stored after
    // patcher_freecoll, which would otherwise release the new one. Getting the same collective
    // again adds no second reference.
    if (coll && p->p_collective != coll) {
        xpcoll_reference(coll);
        patcher_freecoll(p);
        p->p_collective = coll;
    }
    return patcher_front(p);
}

// A patcher freed without being closed first (its box freed on its own) still hears closebang
// before freebang; the queue is not run from inside a free.
void patcher_free(t_patcher *p)
{
    if (!p->p_closebanged)
        patcher_closebang_tree(p, false);
    p->p_hilited = nullptr;
    patcher_freebang(p);
    p->p_freed = 1;
    static t_symbol *ps_pclose = gensym("pclose");
    // An owner may free itself in its "pclose", as the box editor's record does. Each is tested
    // for being live at its own turn, so an owner that is both p_assoc and p_parent is not called
    // after it has gone.
    for (t_object *o : {p->p_assoc, p->p_parent})
        if (o && live_contains(o))
            if (method m = zgetfn(o, ps_pclose))
                call_method<void *(void *, t_patcher *)>(m, o, p);
    patcher_freewindow_begin(p);
    patcher_freecords(p);
    for (t_box *b = p->p_box; b;) {
        // Read before b is freed or unlinked, since unlinking clears b_next and would end the walk
        // early.
        t_box *next = b->b_next;
        if (live_contains(b))
            freeobject(b);
        else
            patcher_unlinkbox(p, b);
        b = next;
    }
    patcher_freevartab(p);
    patcher_freewindow(p);
    delete p->p_setfont;
    p->p_setfont = nullptr;
    // Without this, the next construction line would be sent to a freed patcher.
    if (symbol_thing(sym_P()) == &p->p_ob)
        symbol_setthing(sym_P(), nullptr);
    LoadContext::forget_patcher(p);
    // Deleted only after the boxes are gone, because patcher_unlinkbox uses the index without
    // testing it.
    delete p->p_index;
    p->p_index = nullptr;
    patcher_freecoll(p);
}

void *patcher_pop_method(t_patcher *p, opt<long> show) { return patcher_pop(p, show); }

// Called by the object box that holds the patcher, with a number it does not use.
void *patcher_save_method(t_patcher *p, t_binbuf *x, long) { return patcher_save(p, x); }

// The window's "saveto": nonzero when the file was not written.
void *patcher_saveto_method(t_patcher *p, char *name, long vol)
{
    return reinterpret_cast<void *>(static_cast<intptr_t>(patcher_saveto(p, name, static_cast<short>(vol))));
}

// The loader's "filename": the file the patcher was read from and its format (0 text, 1 or 2
// binary), which a save writes back unless asked for another.
void *patcher_filename(t_patcher *p, t_symbol *name, intptr_t vol, intptr_t bin)
{
    if (p->p_wind)
        wind_filename(p->p_wind, name ? name->s_name : "", static_cast<short>(vol), static_cast<short>(bin));
    return nullptr;
}

// The window's "close": closebang, then free at once.
void *patcher_close_method(t_patcher *p)
{
    patcher_close(p);
    return nullptr;
}

void patcher_setup(long)
{
    // With patcher_free registered here, freeobject on a patcher runs the whole teardown,
    // including for one whose window could not be made.
    c_new(gensym("patcher"), reinterpret_cast<method>(patcher_free), sizeof(t_patcher), 0, 0);
    add_method<&patcher_connect_method>("connect");
    add_method<&patcher_vnewobj>("newobj");
    add_method<&patcher_vnewex>("newex");
    add_method<&patcher_front>("front");
    add_direct<&patcher_frontcoll>("frontcoll");
    add_method<&patcher_pop_method>("pop");
    add_method<&patcher_patcher>("patcher");
    add_method<&patcher_patcher>("p");
    add_method<&patcher_user>("user");
    add_method<&patcher_hidden>("hidden");
    add_method<&patcher_fasten>("fasten");
    add_method<&patcher_hook>("hook");
    // Accepted and ignored, so that the class has a method for each of these messages.
    for (const char *s : {"assist", "dup", "dialog", "lock", "edit", "lineup", "fixwidth", "wcolor",
                          "selectall", "pastereplace", "otclick", "undoitem", "redoitem"})
        add_direct<&nothing>(s);
    add_method<&patcher_imbed_method>("imbed");
    add_method<&nothing>("clean");
    add_method<&nothing>("dirty");
    add_method<&patcher_pname>("pname");
    add_method<&patcher_window>("window");
    add_method<&patcher_objectimage>("objectimage");
    add_method<&patcher_background>("background");
    add_method<&patcher_setbglock>("setbglock");
    add_method<&patcher_noclick>("noclick");
    add_direct<&patcher_subpatcher>("subpatcher");
    add_method<&patcher_lcolor>("lcolor");
    add_method<&patcher_origin>("origin");
    add_method<&patcher_brgb>("brgb");
    add_direct<&patcher_save_method>("save");
    add_direct<&patcher_saveto_method>("saveto");
    add_direct<&patcher_filename>("filename");
    add_direct<&patcher_close_method>("close");
    add_method<&patcher_loadbang>("loadbang");
    add_direct<&patcher_pupdate>("pupdate");
    add_method<&patcher_script>("script");
    add_method<&patcher_objectname>("objectname");
    add_direct<&patcher_notify>("notify");
    add_patcher_box_methods();
    add_patcher_uibox_methods();
    add_method<&patcher_preset>("preset");
    add_patcher_window_methods();
    add_patcher_screen_methods();
    add_patcher_call_methods();
    add_bpatcher_keyword();
    // Last: a keyword a box class answered above is not the placeholder's.
    add_placeholder_keywords();
}

} // namespace

// The field is cleared before the reference is dropped, so a second call finds nothing and cannot
// release it twice.
void patcher_freecoll(t_patcher *p)
{
    if (auto *c = static_cast<t_xpcoll *>(p->p_collective)) {
        p->p_collective = nullptr;
        xpcoll_dereference(c);
    }
}

// Until the first call s_patcher_class is null and ispatcher answers 0 for everything. The methods
// are added between c_setup and c_install.
t_messlist *patcher_class()
{
    if (!s_patcher_class) {
        c_setup(nullptr, nullptr, 0, nullptr);
        patcher_setup(0);
        c_install(&s_patcher_class);
    }
    return s_patcher_class;
}

// The newest box goes to the head of the list and the end of the index, so neither has to shift. A
// dirty index is left alone, as the next rebuild picks the box up from the list.
void patcher_linkbox(t_patcher *p, t_box *b)
{
    b->b_next = p->p_box;
    p->p_box = b;
    if (!p->p_index->order_dirty)
        p->p_index->order.push_back(b);
}

// Removing the newest box just pops the index; removing another one marks it dirty for a later
// rebuild. patcher_free goes newest first, so with a current index it stays on the cheap path. A
// box not in the list is reported and nothing is changed.
void patcher_unlinkbox(t_patcher *p, t_box *b)
{
    PatcherIndex &ix = *p->p_index;
    if (p->p_box == b) {
        p->p_box = b->b_next;
    } else {
        t_box *q = p->p_box;
        while (q && q->b_next != b)
            q = q->b_next;
        if (!q) {
            bug("unlink");
            return;
        }
        q->b_next = b->b_next;
    }
    b->b_next = nullptr;
    if (!ix.order_dirty) {
        if (!ix.order.empty() && ix.order.back() == b)
            ix.order.pop_back();
        else
            ix.order_dirty = true;
    }
    ix.cords_at.take(b);
}

// Box 0 is the newest. With a, b, c linked in that order, n = 0 reads order[2], which is c, and n
// = 2 reads order[0], which is a. A number out of range gives null.
t_box *patcher_nthbox(t_patcher *p, long n)
{
    if (n < 0)
        return nullptr;
    if (p->p_index->order_dirty)
        index_rebuild(p);
    auto &order = p->p_index->order;
    if (static_cast<unsigned long>(n) >= order.size())
        return nullptr;
    return order[order.size() - 1 - static_cast<std::size_t>(n)];
}

void patcher_droporder(t_patcher *p)
{
    PatcherIndex &ix = *p->p_index;
    // Swapping with an empty vector gives the memory back, which clear() need not do. The dirty
    // mark makes the next patcher_nthbox or patcher_boxcount rebuild the index.
    std::vector<t_box *>().swap(ix.order);
    ix.order_dirty = true;
}

long patcher_boxcount(t_patcher *p)
{
    if (p->p_index->order_dirty)
        index_rebuild(p);
    return static_cast<long>(p->p_index->order.size());
}

// Numbers the boxes from the newest, so b_temp matches the number patcher_nthbox takes until a box
// is linked or unlinked.
void patcher_enum(t_patcher *p)
{
    int32_t n = 0;
    for (t_box *b = p->p_box; b; b = b->b_next)
        b->b_temp = n++;
}

void patcher_settitle(t_patcher *p, const char *title)
{
    if (p->p_wind)
        wind_settitle(p->p_wind, title, 0);
}

// Not a copy: the text belongs to the window and must not be kept past it.
const char *patcher_title(t_patcher *p) { return p->p_wind ? p->p_wind->w_name : ""; }

bool patcher_isclass(t_patcher *p) { return p->p_noedit; }

void patcher_setclass(t_patcher *p)
{
    if (!ispatcher(p))
        return;
    p->p_noedit = 1;
    // The window keeps the file's name (the abstraction's original is found by it) but no longer
    // stands for the file: it is titled, not filed.
    if (p->p_wind)
        p->p_wind->w_titled = 0;
    // Goes down through nested patchers at every depth. The test against p itself stops a box
    // whose object is this same patcher from recursing without end.
    for (t_box *b = p->p_box; b; b = b->b_next)
        if (t_object *o = b->b_firstin; o && o != &p->p_ob && ispatcher(o))
            patcher_setclass(reinterpret_cast<t_patcher *>(o));
}

// Reads o at once, so o must be a live object; ispatcher and isbotcher do the null and live tests
// first.
bool patcher_classof(const t_object *o) { return s_patcher_class && o->o_messlist == s_patcher_class + 1; }

bool isbotcher(void *x)
{
    return x && s_botcher_class && live_contains(x) &&
           static_cast<t_object *>(x)->o_messlist == s_botcher_class + 1;
}

void botcher_end(void *x)
{
    if (isbotcher(x))
        botcher_pop(static_cast<Botcher *>(x));
}

// A patcher belongs to at most one box, so a second call is refused with the first box kept.
void *patcher_imbed(t_patcher *p, t_box *b)
{
    if (p->p_vnewobj) {
        qib_error("patcher: already in a box");
        return nullptr;
    }
    p->p_vnewobj = b;
    if (p->p_wind)
        p->p_wind->w_refcount = 1;
    if (!p->p_noedit) {
        if (p->p_wind)
            p->p_wind->w_keeptitle = 1;
        // An editable patcher takes over the flag of the patcher around it; one that is already
        // locked never gets here and stays locked.
        if (b->b_patcher)
            p->p_noedit = b->b_patcher->p_noedit;
    }
    imbed_inouts(p, b);
    box_io(b);
    return nullptr;
}

} // namespace qib

using namespace qib;

extern "C" {

// "#P preset left top width height": the object library makes the preset's box.
void *patcher_preset(t_patcher *p, t_symbol *, long argc, t_atom *argv)
{
    static t_symbol *ps_preset = gensym("preset");
    if (void *made = g_patcher_up.uibox_line(p, ps_preset, argc, argv))
        LoadContext::current().set_newest(static_cast<t_object *>(made));
    return nullptr;
}

short ispatcher(void *x)
{
    return x && s_patcher_class && live_contains(x) &&
           static_cast<t_object *>(x)->o_messlist == s_patcher_class + 1;
}

// Returns the previous binding, so a caller can switch for a while and pass the result back in to
// restore it.
void *patcher_thing(void *x)
{
    t_object *prev = symbol_thing(sym_P());
    symbol_setthing(sym_P(), static_cast<t_object *>(x));
    return prev;
}

short patcher_vol(void)
{
    t_object *o = symbol_thing(sym_P());
    return ispatcher(o) ? reinterpret_cast<t_patcher *>(o)->p_vol : 0;
}

t_patcher *rpatcher_new(long x1, long y1, long x2, long y2, long, long vis)
{
    if (g_qib_memislow) {
        auto *bo = static_cast<Botcher *>(obj_new(&s_botcher_class, reinterpret_cast<method>(botcher_setup)));
        if (!bo)
            return nullptr;
        bo->bo_pushed = symbol_thing(sym_P());
        symbol_setthing(sym_P(), &bo->bo_ob);
        return reinterpret_cast<t_patcher *>(bo);
    }
    if (t_object *reuse = symbol_thing(sym_PO())) {
        // Unbound before the test, so a waiting patcher serves one call and a binding to something
        // else is dropped.
        symbol_setthing(sym_PO(), nullptr);
        if (ispatcher(reuse))
            return reinterpret_cast<t_patcher *>(reuse);
    }
    auto *p = static_cast<t_patcher *>(newobject(patcher_class()));
    if (!p)
        return nullptr;
    p->p_index = new PatcherIndex;
    p->p_vol = path_default();
    p->p_lock = 1;
    LoadContext &load = LoadContext::current();
    p->p_noedit = load.no_unlock;
    p->p_paranoid = load.no_unlock ? 1 : 0;
    p->p_enabled = 1;
    p->p_color = 1; // colour is always in use
    p->p_loadbanged = -1;
    p->p_pushed = symbol_thing(sym_P());
    p->p_bpushed = symbol_thing(sym_B());
    // grow box, both scroll bars, close box, zoom box
    p->p_wind = patcher_newwindow(p, x1, y1, x2, y2);
    // sym_P() has not been rebound yet, so a failure here leaves the outer patcher receiving lines
    // as before.
    if (!p->p_wind) {
        freeobject(&p->p_ob);
        return nullptr;
    }
    p->p_defsize = p->p_wind->w_fsize;
    p->p_deffont = p->p_wind->w_font;
    // The outer offsets are kept in the record and then zeroed, so they do not shift the boxes of
    // this patcher.
    p->p_saveboxoffsetx = load.box_offset_x;
    p->p_saveboxoffsety = load.box_offset_y;
    load.box_offset_x = load.box_offset_y = 0;
    p->p_bgred = p->p_bggreen = p->p_bgblue = 65535;
    // Number -1 means that no font is set; patcher_getboxfont then falls back to its caller's
    // default.
    p->p_setfont = new PatcherFont{ps_, -1, 0};
    symbol_setthing(sym_P(), &p->p_ob);
    if (vis)
        patcher_vis(p);
    return p;
}

t_patcher *vpatcher_new(long x1, long y1, long x2, long y2) { return rpatcher_new(x1, y1, x2, y2, 1, 0); }

// Unlike rpatcher_new, this returns with nothing bound to sym_P(), so later lines do not reach the
// new patcher.
t_patcher *patcher_new(void)
{
    t_patcher *p = rpatcher_new(0, 0, 600, 400, 0, 1);
    symbol_setthing(sym_P(), nullptr);
    return p;
}

t_box *patcher_firstbox(t_patcher *p) { return ispatcher(p) ? p->p_box : nullptr; }

// The holding box decides if there is one. Otherwise p_assoc and then p_parent are asked through
// "parentpatcher", and an owner that leaves r null passes the question on. A patcher with no
// answer from any of them gives null.
t_patcher *patcher_parentpatcher(t_patcher *p)
{
    if (!ispatcher(p))
        return nullptr;
    if (p->p_vnewobj)
        return p->p_vnewobj->b_patcher;
    static t_symbol *ps_parentpatcher = gensym("parentpatcher");
    for (t_object *o : {p->p_assoc, p->p_parent})
        if (o && live_contains(o))
            if (method m = zgetfn(o, ps_parentpatcher)) {
                t_patcher *r = nullptr;
                call_method<void *(void *, t_patcher **)>(m, o, &r);
                if (r)
                    return r;
            }
    return nullptr;
}

} // extern "C"

// When the patcher has no font set, deffont is returned and *size is not written, so the caller
// must fill in its own size beforehand.
extern "C" short patcher_getboxfont(t_patcher *p, short deffont, double *size)
{
    if (ispatcher(p) && p->p_setfont && p->p_setfont->number != -1) {
        if (size)
            *size = p->p_setfont->size;
        return p->p_setfont->number;
    }
    return deffont;
}

// Marking modified and selecting boxes belong to the editor this program does not have: they do
// nothing.
extern "C" void patcher_dirty(t_patcher *) {}
extern "C" void patcher_selectbox(t_patcher *, t_box *) {}
extern "C" void patcher_deselectbox(t_patcher *, t_box *) {}
