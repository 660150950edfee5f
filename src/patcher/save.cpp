// Writing a patcher back as the lines that rebuild it: the window line, the boxes from the oldest
// to the newest (each through its class's "psave"), the cords in end-point order so that reading
// them back seldom resorts an outlet, and "pop".
#include "patcher/save.h"

#include <qib/qib_script.h>
#include "patcher/textobj.h"
#include "patcher/boximage.h"

#include <algorithm>
#include <string>
#include <vector>

#include "files/load_context.h"
#include "patcher/box.h"
#include "patcher/bpatcher.h"
#include "patcher/deps.h"
#include "patcher/fontnames.h"
#include "patcher/patchbox.h"
#include "patcher/patchline.h"
#include "patcher/upcalls.h"
#include "patcher/vnewobj.h"
#include "patcher/walkers.h"
#include "files/paths.h"
#include "kernel/critical.h"
#include "message/binbuf.h"
#include "kernel/live.h"
#include "kernel/method_table.h"

namespace qib {

t_patcher *g_patcher_saving = nullptr;

namespace {

// The subpatchers whose lines went into the file being written: they are clean once it is.
std::vector<t_patcher *> s_saved_inside;

// A subpatcher in an object box is saved with the patcher around it; one in a box that keeps
// its own port (an embedding box) is not.
void mark_saved(t_patcher *p)
{
    static t_symbol *ps_setport = gensym("setport");
    if (!p->p_vnewobj || !p->p_wind || !live_contains(p->p_vnewobj) || zgetfn(p->p_vnewobj, ps_setport))
        return;
    if (g_patcher_saving)
        s_saved_inside.push_back(p);
    else
        p->p_wind->w_dirty = 0;
}

struct Line {
    std::vector<t_atom> atoms;
    Line &sym(const char *s) { return sym(gensym(s)); }
    Line &sym(t_symbol *s)
    {
        line_add_sym(atoms, s);
        return *this;
    }
    Line &num(long v)
    {
        line_add_long(atoms, v);
        return *this;
    }
    Line &flt(double v)
    {
        t_atom a;
        a.a_w.w_ptr = nullptr;
        a.a_type = A_FLOAT;
        a.a_w.w_float = static_cast<float>(v);
        atoms.push_back(a);
        return *this;
    }
    void put(t_binbuf *b) { binbuf_insert(b, nullptr, static_cast<short>(atoms.size()), atoms.data()); }
};

// The cord list sorted by end point; the list keeps that order, with keys renewed to match.
void sort_cords(t_patcher *p)
{
    p->p_line = patchline_sort(p->p_line);
    std::vector<t_patchline *> order;
    for (t_patchline *l = p->p_line; l; l = l->l_next)
        order.push_back(l);
    t_patchline *prev = nullptr;
    // Every key is given again here: when the count would pass the keys' width it starts over.
    if (p->p_index->cord_key > kCordKeyMax - (order.size() + 1))
        p->p_index->cord_key = 0;
    unsigned long long key = p->p_index->cord_key + order.size() + 1;
    for (t_patchline *l : order) {
        l->l_prev = prev;
        l->l_key = key--;
        prev = l;
    }
    p->p_index->cord_key += order.size() + 1;
}

void patchline_save(t_patchline *l, t_binbuf *b, long o, long i)
{
    if (o < 0 || i < 0 || !l->l_box1 || !l->l_box2)
        return;
    Line line;
    line.sym("#P");
    if (l->l_hidden)
        line.sym("hidden");
    line.sym(l->l_segments > 1 ? "fasten" : "connect");
    line.num(l->l_box1->b_temp).num(o).num(l->l_box2->b_temp).num(i);
    for (int k = 1; k < l->l_segments && k < kCordPoints - 1; ++k)
        line.num(patchline_x(l, k)).num(patchline_y(l, k));
    line.put(b);
    if (l->l_color)
        Line().sym("#P").sym("lcolor").num(l->l_color).put(b);
}

} // namespace

void box_save(t_box *b, t_binbuf *x)
{
    static t_symbol *ps_psave = gensym("psave");
    if (method m = getfn(b, ps_psave))
        call_method<void *(void *, t_binbuf *)>(m, b, x);
    if (b->b_ignoreclick)
        Line().sym("#P").sym("noclick").put(x);
    if (b->b_background)
        Line().sym("#P").sym("background").put(x);
    t_symbol *name = nullptr;
    if (patcher_boxname(b->b_patcher, b, &name) && name)
        Line().sym("#P").sym("objectname").sym(name).put(x);
    static t_symbol *ps_getimage = gensym("getimage");
    if (method m = zgetfn(&b->b_ob, ps_getimage))
        if (void *im = call_method<void *(void *)>(m, b))
            boximage_save(static_cast<BoxImage *>(im), x);
}

void *patcher_save(t_patcher *p, t_binbuf *x)
{
    if (!p || !x)
        return nullptr;
    sort_cords(p);
    t_wind *w = p->p_wind;
    Line()
        .sym("#N")
        .sym("vpatcher")
        .num(w ? w->w_x1 : 0)
        .num(w ? w->w_y1 : 0)
        .num(w ? w->w_x2 : 0)
        .num(w ? w->w_y2 : 0)
        .put(x);
    if (p->p_originx || p->p_originy)
        Line().sym("#P").sym("origin").num(p->p_originx).num(p->p_originy).put(x);
    if (p->p_bglocked)
        Line().sym("#P").sym("setbglock").num(1).put(x);
    if (p->p_bgred != 65535 || p->p_bggreen != 65535 || p->p_bgblue != 65535)
        Line().sym("#P").sym("brgb").num(p->p_bgred >> 8).num(p->p_bggreen >> 8).num(p->p_bgblue >> 8).put(x);
    std::vector<t_box *> boxes;
    int32_t n = 0;
    for (t_box *b = p->p_box; b; b = b->b_next) {
        b->b_temp = n++;
        boxes.push_back(b);
    }
    if (p->p_setfont)
        p->p_setfont->number = -1;
    // A save starts from no line count, so what is written does not depend on earlier saves.
    p->p_linecount = 0;
    for (auto it = boxes.rbegin(); it != boxes.rend() && !g_binbuf_error; ++it)
        box_save(*it, x);
    if (p->p_setfont)
        p->p_setfont->number = -1;
    for (t_patchline *l = p->p_line; l && !g_binbuf_error; l = l->l_next)
        patchline_save(l, x, patchline_outnum(l), patchline_innum(l));
    for (t_box *b : boxes) {
        b->b_temp = 0;
        b->b_upd = nullptr;
    }
    if (!g_binbuf_error) {
        Line pop;
        pop.sym("#P").sym("pop");
        if (w && w->w_vis && p->p_vnewobj && p != g_patcher_saving)
            pop.num(1);
        pop.put(x);
    }
    p->p_linecount = 0;
    if (!g_binbuf_error)
        mark_saved(p);
    return nullptr;
}

void box_savelinecount(t_box *b, t_binbuf *x)
{
    if (!b->b_patcher)
        return;
    // A box made with a line count keeps it: showing the box lays its text out in the box's
    // frame, which never changes what the file said.
    long count = textobj_linecount(b);
    if (count != b->b_patcher->p_linecount) {
        Line().sym("#P").sym("window").sym("linecount").num(count).put(x);
        b->b_patcher->p_linecount = static_cast<short>(count);
    }
}

namespace {

// The boxes a class update re-evaluates, gathered while the patchers are walked and re-evaluated
// after the walk, so that no walk runs over a patcher being replaced. s_updating is the patcher
// whose file was written: its own boxes are never reloaded from it.
std::vector<t_box *> s_reupdate;
t_patcher *s_updating = nullptr;
int s_walk_depth = 0;
std::vector<t_symbol *> s_updating_names; // the files whose update is running

// Makes a box's object again from its text, with its patcher's folder as the default path.
void patcher_reupdatebox(t_patcher *p, t_box *b)
{
    if (!live_contains(b) || !isnewex(b) || b->b_patcher != p)
        return;
    short was = path_getdefault();
    path_setdefault(p->p_vol, 0);
    {
        LockoutGuard lock;
        vnewobj_eval(reinterpret_cast<NewObj *>(b), 0);
    }
    path_setdefault(was, 0);
    box_spool(b);
}

// Whether a load in progress is reading the file of the patcher that holds the box: the loader's
// recursion check, which leaves that box alone.
bool being_loaded(t_patcher *p)
{
    std::string name = patcher_title(p);
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    return !name.empty() && LoadContext::current().reads_file(gensym(name.c_str()));
}

void run_reupdates()
{
    std::vector<t_box *> boxes;
    boxes.swap(s_reupdate);
    for (t_box *b : boxes) {
        if (!live_contains(b) || !b->b_patcher || !live_contains(b->b_patcher) || being_loaded(b->b_patcher))
            continue;
        // An embedding box loads its file again itself, keeping its cords.
        if (isbpatcher(b))
            bpatcher_pupdate(b);
        else
            patcher_reupdatebox(b->b_patcher, b);
    }
}

long classupdate_walk(t_patcher *p, void *arg)
{
    patcher_classupdate(p, static_cast<t_symbol *>(arg));
    return 0;
}

} // namespace

// "pupdate" (box, subpatcher): the box holding a patcher whose file was saved takes it again
// from the file, once the walk that found it ends.
void *patcher_pupdate(t_patcher *sub, t_box *b, t_patcher *)
{
    if (!b || !live_contains(b) || !b->b_patcher || b->b_patcher == s_updating || sub == s_updating)
        return nullptr;
    for (t_box *q : s_reupdate)
        if (q == b)
            return nullptr;
    s_reupdate.push_back(b);
    return nullptr;
}

t_patcher *patcher_updating() { return s_updating; }

long patcher_saveto(t_patcher *p, const char *name, short vol)
{
    t_binbuf *x = binbuf_new();
    if (!x)
        return 1;
    g_binbuf_error = 0;
    p->p_vol = vol;
    binbuf_version(x);
    t_patcher *was = g_patcher_saving;
    std::vector<t_patcher *> inside_was;
    inside_was.swap(s_saved_inside);
    g_patcher_saving = p;
    patcher_save(p, x);
    g_patcher_saving = was;
    std::vector<t_patcher *> inside;
    inside.swap(s_saved_inside);
    s_saved_inside.swap(inside_was);
    if (g_binbuf_error) {
        freeobject(x);
        qib_error("%s: out of memory while saving", name);
        return 1;
    }
    short binary = p->p_wind && (p->p_wind->w_bin == 1 || p->p_wind->w_bin == 2) ? 1 : 0;
    short err = binbuf_write(x, name, vol, binary);
    freeobject(x);
    if (err)
        return err;
    // Only a file that was written makes anything clean.
    if (p->p_wind)
        p->p_wind->w_dirty = 0;
    for (t_patcher *q : inside)
        if (ispatcher(q) && q->p_wind)
            q->p_wind->w_dirty = 0;
    // The other open patchers that hold the saved file take it again; a save of the same file
    // while they do (a loadbang of what was reloaded) does not start another round.
    t_symbol *saved = name ? gensym(name) : nullptr;
    if (g_qib_autoupdate && saved && s_walk_depth == 0 &&
        std::find(s_updating_names.begin(), s_updating_names.end(), saved) == s_updating_names.end()) {
        t_patcher *updating_was = s_updating;
        s_updating = p;
        s_updating_names.push_back(saved);
        ++s_walk_depth;
        patcher_eachdo(classupdate_walk, saved);
        g_patcher_up.timeline_classupdate(saved);
        --s_walk_depth;
        run_reupdates();
        s_updating_names.pop_back();
        s_updating = updating_was;
    }
    return 0;
}

} // namespace qib

using namespace qib;

extern "C" {

void patcher_saveboxfont(t_patcher *p, void *binbuf, short number, double size)
{
    // A plug-in may call this: the patcher and the binbuf must be the program's own.
    if (!p || !ispatcher(p) || !binbuf || !live_contains(binbuf))
        return;
    auto *x = static_cast<t_binbuf *>(binbuf);
    PatcherFont *f = p->p_setfont;
    if (!f)
        return;
    if (f->number == number && f->size == size)
        return;
    t_symbol *name = font_name(number);
    if (!name) {
        f->number = -1;
        return;
    }
    t_symbol *mapped = fontmap_getsavemapping(name);
    f->name = name;
    f->number = number;
    f->size = size;
    Line().sym("#P").sym("window").sym("setfont").sym(mapped).flt(size).put(x);
}

void box_savefont(t_box *b, void *x)
{
    if (b && live_contains(b) && b->b_patcher)
        patcher_saveboxfont(b->b_patcher, x, b->b_fontindex, b->b_fsize);
}

} // extern "C"

extern "C" long patcher_classupdate(t_patcher *p, t_symbol *s)
{
    static t_symbol *ps_subpatcher = gensym("subpatcher");
    static t_symbol *ps_pupdate = gensym("pupdate");
    static t_symbol *ps_pname = gensym("pname");
    if (!p || !ispatcher(p) || !s)
        return 0;
    std::vector<t_box *> boxes;
    for (t_box *b = p->p_box; b; b = b->b_next)
        if (b->b_firstin && b->b_firstin != &b->b_ob && live_contains(b->b_firstin))
            boxes.push_back(b);
    ++s_walk_depth;
    for (t_box *b : boxes) {
        if (!live_contains(b) || !b->b_firstin || !live_contains(b->b_firstin))
            continue;
        t_object *o = b->b_firstin;
        method sub_m = zgetfn(o, ps_subpatcher);
        if (!sub_m)
            continue;
        for (long i = 0; i < 64; ++i) {
            auto *sub =
                static_cast<t_patcher *>(call_method<void *(void *, long, void *)>(sub_m, o, i, nullptr));
            if (!sub)
                break;
            if (!ispatcher(sub))
                continue;
            method pname = zgetfn(&sub->p_ob, ps_pname);
            auto *name =
                pname ? static_cast<t_symbol *>(call_method<void *(void *)>(pname, &sub->p_ob)) : nullptr;
            if (name != s)
                continue;
            if (method up = zgetfn(o, ps_pupdate))
                call_method<void *(void *, t_box *, t_patcher *)>(up, o, b, sub);
        }
    }
    --s_walk_depth;
    if (s_walk_depth == 0)
        run_reupdates();
    return 0;
}
