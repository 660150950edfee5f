// The embedded patcher box: its record and class, the "#P bpatcher" line, loading its file with
// the box's arguments or taking the embedded lines that follow the line, saving the line back
// (and the embedded lines), reloading in place and the messages that change what it shows.
#include "patcher/bpatcher.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "files/load_context.h"
#include "files/loader.h"
#include "patcher/commands.h"
#include "patcher/deps.h"
#include "patcher/patchbox.h"
#include "patcher/patcher.h"
#include "patcher/patchline.h"
#include "patcher/save.h"
#include "patcher/screen.h"
#include "message/binbuf.h"
#include "kernel/method_table.h"
#include "kernel/classes.h"
#include "kernel/live.h"

namespace qib {
namespace {

t_messlist *s_bpatcher = nullptr;

constexpr t_fourcc kPatcherTypes[] = {QIB_FOURCC('q', 'i', 'b', 'b'), QIB_FOURCC('T', 'E', 'X', 'T')};

t_symbol *sym_BP()
{
    static t_symbol *s = gensym("#BP");
    return s;
}

BPatcher *as_bpatcher(t_box *b) { return isbpatcher(b) ? reinterpret_cast<BPatcher *>(b) : nullptr; }

t_patcher *sub_of(BPatcher *x)
{
    t_object *o = x->b_box.b_firstin;
    if (!o || o == &x->b_box.b_ob || !live_contains(o) || !ispatcher(o))
        return nullptr;
    return reinterpret_cast<t_patcher *>(o);
}

long flag_word(const BPatcher *x)
{
    return (x->b_box.b_outline ? 1 : 0) | (x->b_embed ? 2 : 0) | (x->b_noscroll ? 4 : 0);
}

void set_args(BPatcher *x, long argc, const t_atom *argv)
{
    if (argc > kBpatcherMaxArgs) {
        qib_warn("bpatcher: %ld arguments, only the first %ld kept", argc, kBpatcherMaxArgs);
        argc = kBpatcherMaxArgs;
    }
    x->b_argc = static_cast<short>(argc > 0 ? argc : 0);
    for (short k = 0; k < x->b_argc; ++k)
        x->b_argv[k] = argv[k];
}

// The box holds p from now on: p's inlets and outlets are the box's, and p is no-edit.
bool take(BPatcher *x, t_patcher *p, t_symbol *name)
{
    if (!p || p->p_vnewobj || p == x->b_box.b_patcher)
        return false;
    x->b_placedx = x->b_placedy = 0;
    x->b_vis = 0;
    box_setinlet(&x->b_box, &p->p_ob);
    if (p->p_vnewobj != &x->b_box) { // the patcher refused the box
        x->b_box.b_firstin = nullptr;
        x->b_box.b_ob.o_inlet = nullptr;
        x->b_box.b_ob.o_outlet = nullptr;
        return false;
    }
    // Its lines may have shown its own window ("#P pop 1"): the box shows it now.
    patcher_rebuildhide(p);
    if (p->p_wind && name)
        wind_filename(p->p_wind, name->s_name, x->b_vol, p->p_wind->w_bin);
    patcher_setclass(p);
    bpatcher_place(x);
    return true;
}

// Frees the patcher the box holds; the box's inlet and outlet lists were its copies.
void release(BPatcher *x)
{
    t_patcher *p = sub_of(x);
    x->b_box.b_firstin = nullptr;
    x->b_box.b_ob.o_inlet = nullptr;
    x->b_box.b_ob.o_outlet = nullptr;
    x->b_vis = 0;
    if (p)
        freeobject(&p->p_ob);
    x->b_box.b_ob.o_inlet = nullptr;
    x->b_box.b_ob.o_outlet = nullptr;
}

// Finds the file along the search path, the box's folder first; false when it is not there.
bool find(BPatcher *x, t_symbol *name, char *file, short &path)
{
    std::snprintf(file, QIB_MAX_FILENAME_CHARS, "%s", name->s_name);
    t_fourcc type = 0;
    short was = path_getdefault();
    path_setdefault(x->b_vol, 0);
    short err = locatefile_extended(file, &path, &type, kPatcherTypes, 2);
    path_setdefault(was, 0);
    return !err;
}

// Loads the box's file with its arguments (#1 to #10) under the loader's recursion check, which
// refuses a file already being read around this load. The patcher, or null.
t_patcher *load(BPatcher *x, bool complain)
{
    if (!x->b_name || !*x->b_name->s_name || g_qib_memislow)
        return nullptr;
    char file[QIB_MAX_FILENAME_CHARS];
    short path = 0;
    if (!find(x, x->b_name, file, path)) {
        if (complain)
            qib_error("bpatcher: can't find %s", x->b_name->s_name);
        return nullptr;
    }
    LoadContext &ctx = LoadContext::current();
    const short ox = ctx.box_offset_x, oy = ctx.box_offset_y;
    ctx.box_offset_x = ctx.box_offset_y = 0;
    void *r = intload(file, path, x->b_name, x->b_argc, x->b_argv, 0);
    ctx.box_offset_x = ox;
    ctx.box_offset_y = oy;
    if (!r || !live_contains(r))
        return nullptr;
    if (!ispatcher(r)) {
        freeobject(static_cast<t_object *>(r));
        return nullptr;
    }
    x->b_vol = path;
    x->b_openable = 1;
    return static_cast<t_patcher *>(r);
}

void load_into(BPatcher *x, bool complain)
{
    t_patcher *p = load(x, complain);
    if (p && !take(x, p, nullptr))
        freeobject(&p->p_ob);
}

void reload(BPatcher *x)
{
    t_patcher *parent = x->b_box.b_patcher;
    // Embedded contents are the parent file's own lines: there is no file to take them from.
    if (!parent || x->b_embed)
        return;
    LoadBindings bindings;
    symbol_setthing(sym_P(), &parent->p_ob);
    symbol_setthing(sym_B(), &x->b_box.b_ob);
    const bool had = sub_of(x) != nullptr;
    std::vector<LineWas> cords;
    if (had) {
        cords = patcher_baglines(parent, &x->b_box, true);
        release(x);
    }
    load_into(x, true);
    if (had && sub_of(x))
        patcher_restorelines(parent, cords);
    box_erase(&x->b_box);
}

void *bpatcher_reload_deferred(BPatcher *x, t_symbol *, long, t_atom *)
{
    reload(x);
    return nullptr;
}

// ---- Saving ----

void line_head(const BPatcher *x, std::vector<t_atom> &line, bool none)
{
    static t_symbol *ps_bpatcher = gensym("bpatcher"), *ps_none = gensym("none");
    box_line_head(line, ps_bpatcher, x->b_box.b_hidden, false);
    const t_boxrect &r = x->b_box.b_rect;
    for (long v : {long(r.left), long(r.top), long(r.right - r.left), long(r.bottom - r.top), long(x->b_xoff),
                   long(x->b_yoff)})
        line_add_long(line, v);
    // Without a name the flag word comes first: an empty name would not survive the text form.
    if (x->b_name)
        line_add_sym(line, x->b_name);
    else if (none)
        line_add_sym(line, ps_none);
    line_add_long(line, flag_word(x));
    line.insert(line.end(), x->b_argv, x->b_argv + x->b_argc);
}

void *bpatcher_psave(BPatcher *x, t_binbuf *w)
{
    std::vector<t_atom> line;
    line_head(x, line, false);
    binbuf_insert(w, nullptr, static_cast<short>(line.size()), line.data());
    t_patcher *sub = sub_of(x);
    if (!x->b_embed || !sub)
        return nullptr;
    // The embedded lines are written in the patcher's own coordinates.
    const long dx = x->b_placedx, dy = x->b_placedy;
    bpatcher_shift(sub, -dx, -dy);
    patcher_save(sub, w);
    bpatcher_shift(sub, dx, dy);
    std::vector<t_atom> pop;
    line_add_sym(pop, sym_BP());
    line_add_sym(pop, gensym("pop"));
    if (!x->b_popbare)
        line_add_long(pop, 0);
    binbuf_insert(w, nullptr, static_cast<short>(pop.size()), pop.data());
    return nullptr;
}

void *bpatcher_pstate(BPatcher *x, t_binbuf *w)
{
    std::vector<t_atom> line;
    line_head(x, line, true);
    binbuf_insert(w, nullptr, static_cast<short>(line.size()), line.data());
    return nullptr;
}

// Writes the patcher back to its file; the other patchers showing the file take it again.
void *bpatcher_pwrite(BPatcher *x)
{
    t_patcher *sub = sub_of(x);
    if (!sub || !x->b_name)
        return nullptr;
    const long dx = x->b_placedx, dy = x->b_placedy;
    bpatcher_shift(sub, -dx, -dy);
    short was = g_qib_autoupdate;
    g_qib_autoupdate = 0;
    long err = patcher_saveto(sub, x->b_name->s_name, x->b_vol);
    g_qib_autoupdate = was;
    bpatcher_shift(sub, dx, dy);
    if (!err)
        patcher_eachdo(
            [](t_patcher *p, void *name) -> long {
                return patcher_classupdate(p, static_cast<t_symbol *>(name));
            },
            x->b_name);
    return nullptr;
}

// ---- Embedded lines ----

// "#BP pop" after the embedded patcher's lines: the patcher they made is the box's.
void *bpatcher_pop(BPatcher *x, t_symbol *, long argc, t_atom *)
{
    if (!x->b_embedding)
        return nullptr;
    x->b_embedding = 0;
    x->b_popbare = argc == 0 ? 1 : 0;
    symbol_setthing(sym_BP(), x->b_pushed);
    x->b_pushed = nullptr;
    LoadContext &ctx = LoadContext::current();
    ctx.box_offset_x = x->b_savedx;
    ctx.box_offset_y = x->b_savedy;
    x->b_savedx = x->b_savedy = 0;
    t_object *n = ctx.newest();
    if (n && live_contains(n) && ispatcher(n)) {
        auto *sub = reinterpret_cast<t_patcher *>(n);
        if (sub->p_popped && !sub_of(x))
            take(x, sub, x->b_name ? x->b_name : ps_);
    }
    ctx.set_newest(&x->b_box.b_ob);
    return nullptr;
}

// ---- Messages that change the contents ----

void *bpatcher_eval(BPatcher *x)
{
    reload(x);
    return nullptr;
}

void *bpatcher_replace(BPatcher *x, t_symbol *name)
{
    char file[QIB_MAX_FILENAME_CHARS];
    short path = 0;
    if (!name || !*name->s_name || !find(x, name, file, path)) {
        qib_error("%s: file not found", name ? name->s_name : "");
        return nullptr;
    }
    x->b_name = name;
    x->b_vol = path;
    x->b_argc = 0;
    x->b_embed = 0;
    reload(x);
    if (!sub_of(x)) // nothing there before: load as a new box would
        load_into(x, true);
    return nullptr;
}

void *bpatcher_args(BPatcher *x, t_symbol *, long argc, t_atom *argv)
{
    long n = argc > kBpatcherMaxArgs ? kBpatcherMaxArgs : (argc > 0 ? argc : 0);
    bool changed = n != x->b_argc;
    for (long k = 0; !changed && k < n; ++k)
        changed = argv[k].a_type != x->b_argv[k].a_type || argv[k].a_w.w_long != x->b_argv[k].a_w.w_long;
    set_args(x, argc, argv);
    if (changed && sub_of(x))
        defer_low(x, reinterpret_cast<method>(bpatcher_reload_deferred), nullptr, 0, nullptr);
    return nullptr;
}

void *bpatcher_patcher(BPatcher *x, t_patcher *p, t_symbol *name)
{
    if (!p || !ispatcher(p) || p == sub_of(x))
        return nullptr;
    if (sub_of(x)) {
        box_disconnect(&x->b_box);
        release(x);
    }
    x->b_name = name && *name->s_name ? name : nullptr;
    take(x, p, x->b_name);
    box_erase(&x->b_box);
    return nullptr;
}

void *bpatcher_embed(BPatcher *x, long n)
{
    x->b_embed = n ? 1 : 0;
    return nullptr;
}

void *bpatcher_noscroll(BPatcher *x, long n)
{
    x->b_noscroll = n ? 1 : 0;
    return nullptr;
}

void *bpatcher_subpatcher(BPatcher *x, long index, void *) { return index == 0 ? sub_of(x) : nullptr; }

void *bpatcher_pname(BPatcher *x) { return const_cast<char *>(x->b_name ? x->b_name->s_name : "bpatcher"); }

void *bpatcher_patcherfile(BPatcher *x, char *name, short *vol)
{
    if (name)
        std::snprintf(name, 256, "%s", x->b_name ? x->b_name->s_name : "");
    if (vol)
        *vol = x->b_vol;
    return nullptr;
}

// Item 0 asks for the item: "Open Original" with the file's name when the file may be opened on its
// own. Item 1 opens it as a document.
void *bpatcher_contextmenu(BPatcher *x, long *item, char *text)
{
    if (!item)
        return nullptr;
    if (*item == 0) {
        if (!text || !sub_of(x) || !x->b_openable || !x->b_name)
            return nullptr;
        std::snprintf(text, 256, "Open Original \xD2%s\xD3", x->b_name->s_name);
        *item = 1;
        return nullptr;
    }
    if (*item == 1 && sub_of(x) && x->b_openable && x->b_name)
        if (void *o = fileload(x->b_name->s_name, x->b_vol); o && live_contains(o) && ispatcher(o))
            patcher_vis(static_cast<t_patcher *>(o));
    return nullptr;
}

void *bpatcher_info(BPatcher *x)
{
    inspector_open(&x->b_box, x->b_box.b_patcher, &x->b_box);
    return nullptr;
}

void bpatcher_free(BPatcher *x)
{
    if (symbol_thing(sym_BP()) == &x->b_box.b_ob) // its embedded lines never ended
        symbol_setthing(sym_BP(), x->b_pushed);
    box_disconnect(&x->b_box);
    // Its own queued calls go with it (the object's purge); nothing else on the queue runs.
    release(x);
    box_free(&x->b_box);
    x->b_box.b_ob.o_inlet = nullptr;
    x->b_box.b_ob.o_outlet = nullptr;
}

void bpatcher_setup(long)
{
    c_new(gensym("bpatcher"), reinterpret_cast<method>(bpatcher_free), sizeof(BPatcher), 0, 0);
    add_direct<&bpatcher_psave>("psave");
    add_direct<&bpatcher_pstate>("pstate");
    add_direct<&bpatcher_info>("info");
    add_direct<&bpatcher_eval>("eval");
    add_direct<&bpatcher_pname>("pname");
    add_method<&bpatcher_pop>("pop");
    add_direct<&bpatcher_pwrite>("pwrite");
    add_direct<&bpatcher_subpatcher>("subpatcher");
    add_direct<&bpatcher_contextmenu>("contextmenu");
    add_direct<&bpatcher_patcher>("patcher");
    add_direct<&bpatcher_patcherfile>("patcherfile");
    add_method<&bpatcher_replace>("replace");
    add_method<&bpatcher_args>("args");
    add_method<&bpatcher_embed>("embed");
    add_method<&bpatcher_noscroll>("noscroll");
    add_bpatcher_view_methods();
}

t_messlist *bpatcher_class()
{
    if (!s_bpatcher) {
        c_setup(nullptr, nullptr, 0, nullptr);
        bpatcher_setup(0);
        c_install(&s_bpatcher);
    }
    return s_bpatcher;
}

// The "#P bpatcher" keyword.
void *patcher_bpatcher_method(t_patcher *p, t_symbol *s, long argc, t_atom *argv)
{
    return patcher_bpatcher(p, s, argc, argv);
}

} // namespace

void add_bpatcher_keyword() { add_method<&patcher_bpatcher_method>("bpatcher"); }

t_box *patcher_bpatcher(t_patcher *p, t_symbol *, long argc, t_atom *argv)
{
    LoadContext &ctx = LoadContext::current();
    if (argc < 6 || !argv) {
        qib_error("patcher: bpatcher: missing arguments");
        ctx.set_newest(nullptr);
        return nullptr;
    }
    long v[6];
    for (int k = 0; k < 6; ++k) {
        const t_atom &a = argv[k];
        t_atom_long n = a.a_type == A_LONG    ? a.a_w.w_long
                        : a.a_type == A_FLOAT ? t_atom_long(a.a_w.w_float)
                                              : 0;
        v[k] = box_value16(n);
    }
    t_box *b = xbpatcher_new(p, v[0], v[1], v[2], v[3], v[4], v[5], argc - 6, argv + 6);
    ctx.set_newest(b ? &b->b_ob : nullptr);
    if (b)
        ctx.last_user_box = &b->b_ob;
    return b;
}

t_box *xbpatcher_new(t_patcher *p, long left, long top, long width, long height, long xoff, long yoff,
                     long argc, t_atom *argv)
{
    if (g_qib_memislow || !p || !ispatcher(p))
        return nullptr;
    auto *x = static_cast<BPatcher *>(newobject(bpatcher_class()));
    if (!x)
        return nullptr;
    box_new(&x->b_box, p, BOX_FLAG_NOOUTLINE | BOX_FLAG_GROWBOTH | BOX_FLAG_CLIPAWARE | BOX_FLAG_NOFLOATINSP,
            left, top, left + width, top + height);
    x->b_xoff = static_cast<short>(xoff);
    x->b_yoff = static_cast<short>(yoff);
    x->b_placedx = x->b_placedy = 0;
    x->b_savedx = x->b_savedy = 0;
    x->b_vol = p->p_vol;
    x->b_openable = 0;
    x->b_name = nullptr;
    x->b_argc = 0;
    x->b_embed = x->b_embedding = x->b_noscroll = x->b_vis = x->b_popbare = 0;
    x->b_pushed = nullptr;
    x->b_box.b_firstin = nullptr;
    x->b_box.b_checkinvis = 1;
    box_ready(&x->b_box);
    if (argc > 0 && argv) {
        if (argv[0].a_type == A_SYM) {
            x->b_name = *argv[0].a_w.w_sym->s_name ? argv[0].a_w.w_sym : nullptr;
            ++argv, --argc;
            if (argc > 0 && argv[0].a_type == A_LONG) {
                const long flags = static_cast<long>(argv[0].a_w.w_long);
                x->b_box.b_outline = (flags & 1) ? 1 : 0;
                x->b_embed = (flags & 2) && !(flags & 8) ? 1 : 0;
                x->b_noscroll = (flags & 4) ? 1 : 0;
                ++argv, --argc;
            }
        } else if (argv[0].a_type == A_LONG) {
            // A box without a file name: its flag word, as saving writes it.
            const long flags = static_cast<long>(argv[0].a_w.w_long);
            x->b_box.b_outline = (flags & 1) ? 1 : 0;
            x->b_embed = (flags & 2) ? 1 : 0;
            x->b_noscroll = (flags & 4) ? 1 : 0;
            ++argv, --argc;
        }
        set_args(x, argc, argv);
        if (!x->b_embed)
            load_into(x, true);
    }
    if (x->b_embed) {
        // The embedded patcher's lines follow, read in its own coordinates, up to "#BP pop".
        LoadContext &ctx = LoadContext::current();
        x->b_embedding = 1;
        x->b_pushed = symbol_thing(sym_BP());
        symbol_setthing(sym_BP(), &x->b_box.b_ob);
        x->b_savedx = ctx.box_offset_x;
        x->b_savedy = ctx.box_offset_y;
        ctx.box_offset_x = ctx.box_offset_y = 0;
    }
    x->b_box.b_visible = patcher_isvisible(p) ? 1 : 0;
    return &x->b_box;
}

t_box *mbpatcher_new(t_patcher *p, long left, long top)
{
    return xbpatcher_new(p, left, top, 100, 100, 0, 0, 0, nullptr);
}

t_patcher *bpatcher_sub(t_box *b)
{
    BPatcher *x = as_bpatcher(b);
    return x ? sub_of(x) : nullptr;
}

void bpatcher_install(t_box *b, t_patcher *p, t_symbol *name)
{
    if (BPatcher *x = as_bpatcher(b))
        bpatcher_patcher(x, p, name);
}

void bpatcher_reload(t_box *b)
{
    if (BPatcher *x = as_bpatcher(b))
        reload(x);
}

void bpatcher_pupdate(t_box *b) { bpatcher_reload(b); }

short bpatcher_embedded(t_box *b)
{
    BPatcher *x = as_bpatcher(b);
    return x ? x->b_embed : 0;
}

} // namespace qib

using namespace qib;

extern "C" short isbpatcher(void *x)
{
    return x && s_bpatcher && live_contains(x) && static_cast<t_object *>(x)->o_messlist == s_bpatcher + 1;
}
