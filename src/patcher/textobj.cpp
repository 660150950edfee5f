#include "patcher/textobj.h"

#include <unordered_map>
#include <unordered_set>

#include "kernel/classes.h"
#include "kernel/method_table.h"
#include "patcher/box.h"
#include "patcher/deps.h"
#include "patcher/patcher.h"
#include "patcher/recent.h"
#include "patcher/screen.h"
#include "patcher/vnewobj.h"
#include "platform/gfx/draw.h"
#include "toolkit/textbox.h"

namespace qib {

namespace {
int s_keep_geometry = 0;
// The line count the patcher had read when a box was made (its "window linecount"), which the
// box's text box starts from, for the few boxes made with more than one: none (0) and one
// read the same, so most boxes have no entry, even in a saved file, which writes each count.
std::unordered_map<t_box *, short> &file_lines()
{
    static std::unordered_map<t_box *, short> m;
    return m;
}
// Boxes drawn in a window nobody has read, whose record drawing would have made by now.
std::unordered_set<t_box *> &owed()
{
    static std::unordered_set<t_box *> s;
    return s;
}
short read_lines(t_box *b)
{
    if (file_lines().empty())
        return 0;
    auto it = file_lines().find(b);
    return it == file_lines().end() ? 0 : it->second;
}
} // namespace

namespace {

// Point sizes of the older size index, where index 4 is 14 points, not 16.
constexpr short kOldSizes[8] = {9, 10, 12, 14, 14, 18, 20, 24};

using Ctor = void *(*)(t_patcher *, long, long, long, long, long, t_atom *);

t_rect widget_rect(const t_boxrect &r) { return t_rect{r.top, r.left, r.bottom, r.right}; }

// The pixels between the frame and the text at each side: a message box's text keeps a margin
// from the frame it fills.
short side_inset(t_box *b)
{
    static t_symbol *ps_message = gensym("message");
    return class_of(&b->b_ob)->c_sym == ps_message ? 3 : 1;
}

// The extra margin at each side, for a box wide enough to have it.
short extra_inset(t_box *b)
{
    const short more = static_cast<short>(side_inset(b) - 1);
    return b->b_rect.right - b->b_rect.left - 2 > 2 * more + 4 ? more : 0;
}

// The rectangle the text is laid out in.
t_rect text_rect(t_box *b)
{
    t_rect r = widget_rect(box_terect(b));
    const short more = extra_inset(b);
    r.left = static_cast<short>(r.left + more);
    r.right = static_cast<short>(r.right - more);
    return r;
}

// A text box for b in its frame, with its record when `visible` (in the current port's font).
t_textbox *new_textbox(t_box *b, short visible, short linecount)
{
    t_rect r = text_rect(b);
    t_textbox *t = textbox_new(nullptr, &r, b->b_fontindex, static_cast<short>(b->b_fsize),
                               reinterpret_cast<method>(textobj_maintain), b, 0, visible, linecount);
    if (t && isnewex(b))
        textbox_setescape(t, reinterpret_cast<method>(shortcut_interrogate));
    return t;
}

// A box whose patcher's window shows it has its text laid out in a record; the record is made
// when something first needs it (drawing, resizing, editing), as showing the window would have
// made it: in the window's port, the box's frame kept.
// A patcher an embedding box shows counts as shown while the box is.
bool shown(t_box *b)
{
    t_patcher *p = b->b_patcher;
    if (!p)
        return false;
    if (patcher_window_shown(p))
        return true;
    return p->p_vnewobj && isbpatcher(p->p_vnewobj) && patcher_isvisible(p);
}

void lay_out(t_box *b, t_textbox *t)
{
    void *old = patcher_useport(b->b_patcher);
    // Laying out draws nothing: the port's text settings stay as they were.
    gfx::GrafPtr port = gfx::GetQDPort();
    const int16_t font = port ? port->txFont : 0, size = port ? port->txSize : 0,
                  face = port ? port->txFace : 0;
    {
        TextobjKeepGeometry keep;
        t_rect r = text_rect(b);
        textbox_vis(t, &r, b->b_fontindex, static_cast<short>(b->b_fsize));
        if (t->hTE)
            textbox_setatoms(t, static_cast<t_atombuf *>(b->b_binbuf), 1);
    }
    if (port) {
        port->txFont = font;
        port->txSize = size;
        port->txFace = face;
    }
    patcher_restoreport(old);
}

} // namespace

t_textbox *textobj_textbox(t_box *b)
{
    t_textbox *t = b->b_un.u_teh;
    if (!t) {
        // Until now the box had no need of one: it starts from the line count it was made with.
        t = b->b_un.u_teh = new_textbox(b, 0, b->b_patcher ? read_lines(b) : 0);
        if (!t)
            return nullptr;
    }
    if (!t->hTE && shown(b))
        lay_out(b, t);
    return t;
}

long textobj_linecount(t_box *b)
{
    long count = textobj_filelines(b);
    if (count > 0)
        return count;
    t_textbox *t = b->b_un.u_teh;
    return t ? textbox_linecount(t) : 1;
}

void font_decode(long spec, short *font, double *size)
{
    auto v = static_cast<uint32_t>(spec);
    uint32_t converted;
    if (v <= 7)
        converted = (3u << 16) | static_cast<uint32_t>(kOldSizes[v]);
    else if (v <= 12)
        converted = v;
    else if ((v >> 16) == 0)
        converted = ((v >> 3) << 16) | static_cast<uint32_t>(kOldSizes[v & 7]);
    else
        converted = v;
    *font = static_cast<short>(static_cast<uint16_t>(converted >> 16));
    *size = converted & 0xFF;
}

void textobj_vis(t_box *b)
{
    auto *t = b->b_un.u_teh;
    if (!t) {
        t = b->b_un.u_teh = new_textbox(b, 1, b->b_patcher ? b->b_patcher->p_linecount : 0);
    } else {
        t_rect r = text_rect(b);
        textbox_vis(t, &r, b->b_fontindex, static_cast<short>(b->b_fsize));
    }
    if (!t)
        return;
    // The box's text goes into the widget; a height that changed lays the inlets and outlets out again.
    short height = static_cast<short>(b->b_rect.bottom - b->b_rect.top);
    textbox_setatoms(t, static_cast<t_atombuf *>(b->b_binbuf), 1);
    if (b->b_rect.bottom - b->b_rect.top != height)
        box_newends(b);
}

void textobj_invis(t_box *b)
{
    if (!owed().empty())
        owed().erase(b);
    if (b->b_un.u_teh)
        textbox_invis(b->b_un.u_teh);
}

void textobj_bsize(t_box *b)
{
    // A shown box's record follows its frame; a box not shown has none to resize.
    t_textbox *t = b->b_un.u_teh;
    t_rect r = text_rect(b);
    if (!(t && t->hTE)) {
        if (!shown(b))
            return;
        // Shown but not laid out yet (not drawn since the window opened). Laid out now, in the
        // frame it has now, its record only needs to follow the frame when its line count made
        // the layout narrow or widen the text; otherwise drawing lays it out the same later and
        // the record goes again (scrolling sends this to every box).
        const bool made = !t;
        const short lines = t ? t->numlines : b->b_patcher ? read_lines(b) : 0;
        t = textobj_textbox(b);
        if (!t || !t->hTE)
            return;
        if (t->numlines == lines && t->hTE->destRect.right == r.right && t->hTE->viewRect.right == r.right) {
            if (made) {
                textbox_free(t);
                b->b_un.u_teh = nullptr;
            } else {
                textbox_invis(t);
            }
            return;
        }
    }
    textbox_resize(t, &r);
}

void textobj_free(t_box *b)
{
    if (!owed().empty())
        owed().erase(b);
    if (!file_lines().empty())
        file_lines().erase(b);
    if (b->b_un.u_teh)
        textbox_free(b->b_un.u_teh);
    b->b_un.u_teh = nullptr;
}

long textobj_filelines(t_box *b)
{
    if (b->b_textdirty || !b->b_patcher)
        return 0;
    short lines = read_lines(b);
    return lines > 0 ? lines : 1;
}
TextobjKeepGeometry::TextobjKeepGeometry() { ++s_keep_geometry; }
TextobjKeepGeometry::~TextobjKeepGeometry() { --s_keep_geometry; }

long textobj_maintain(t_box *b, struct _textbox *, t_rect *r, long quiet)
{
    long height = r->bottom - r->top, width = r->right - r->left;
    if (s_keep_geometry) {
        // Shown as read: the box keeps its width (which its line saves) and takes the height its
        // text needs, so that no text is drawn outside its frame.
        if (height + 2 * b->b_inset == b->b_rect.bottom - b->b_rect.top || height <= 0)
            return 0;
        b->b_rect.bottom = static_cast<short>(b->b_rect.top + height + 2 * b->b_inset);
        box_newends(b);
        return 1;
    }
    bool erased = false, changed = false;
    if (height + 2 * b->b_inset != b->b_rect.bottom - b->b_rect.top) {
        if (!quiet) {
            box_erasenext(b);
            erased = true;
        }
        b->b_rect.bottom = static_cast<short>(b->b_rect.top + height + 2 * b->b_inset);
        box_newends(b);
        changed = true;
    }
    const long sides = 2 + 2 * extra_inset(b);
    if (width + sides != b->b_rect.right - b->b_rect.left) {
        if (!quiet && !erased)
            box_erasenext(b);
        b->b_rect.right = static_cast<short>(b->b_rect.left + width + sides);
        return 1;
    }
    if (!changed && b->b_drawn && !quiet)
        box_spool(b);
    return changed ? 1 : 0;
}

void textobj_drawtext(t_box *b)
{
    if (t_textbox *t = textobj_textbox(b))
        textbox_drawraw(t);
}

void *textobj_update_method(t_box *b)
{
    t_textbox *t = textobj_textbox(b);
    if (!t)
        return nullptr;
    if (b->b_patcher && b->b_patcher->p_lock) {
        gfx::Rect r{b->b_rect.top, b->b_rect.left, b->b_rect.bottom, b->b_rect.right};
        gfx::InsetRect(&r, 1, 1);
        gfx::EraseRect(&r);
        gfx::ForeColor(33);
        textbox_drawraw(t);
    } else {
        textbox_draw(t);
    }
    return nullptr;
}

void *textobj_vis_method(t_box *b)
{
    // A box laid out already takes its text again; the others wait until they are drawn.
    if (b->b_un.u_teh && b->b_un.u_teh->hTE)
        textobj_vis(b);
    return nullptr;
}

void textobj_setup(t_box *b, short fontindex, short size, short inset)
{
    b->b_fsize = static_cast<unsigned short>(size <= 8 ? 9 : size > 255 ? 255 : size);
    b->b_fontindex = fontindex;
    b->b_inset = static_cast<unsigned>(inset) & 7;
    if (b->b_patcher) {
        const short lines = b->b_patcher->p_linecount;
        if (lines > 1)
            file_lines()[b] = lines;
        else if (!file_lines().empty())
            file_lines().erase(b); // what a box freed without textobj_free left at this address
    }
    // Made where the patcher can show it: its text may change the box's frame now.
    if (b->b_patcher && patcher_hasport(b->b_patcher))
        textobj_vis(b);
}

void *textobj_invis_method(t_box *b)
{
    textobj_invis(b);
    return nullptr;
}

void *textobj_bsize_method(t_box *b)
{
    textobj_bsize(b);
    return nullptr;
}

void *textobj_undrawn_method(t_box *b)
{
    t_textbox *t = b->b_un.u_teh;
    if (!(t && t->hTE))
        owed().insert(b);
    return b;
}

void *textobj_btext(t_box *b)
{
    t_textbox *t = b->b_un.u_teh;
    const short was_path = path_getdefault();
    if (t && b->b_binbuf) {
        long was = lockout_set(1);
        auto *text = static_cast<t_atombuf *>(b->b_binbuf);
        textbox_toatoms(t, &text);
        b->b_binbuf = text;
        lockout_set(was);
    }
    if (t)
        textbox_active(t, 0);
    if (!b->b_drawn) {
        t_boxrect r = box_bigrect(b);
        void *old = patcher_useport(b->b_patcher);
        if (old) {
            gfx::Rect g{r.top, r.left, r.bottom, r.right};
            gfx::EraseRect(&g);
        }
        patcher_restoreport(old);
    }
    if (b->b_textdirty) {
        static t_symbol *ps_eval = gensym("eval");
        if (b->b_patcher)
            path_setdefault(b->b_patcher->p_vol, 0);
        long was = lockout_set(1);
        if (method m = zgetfn(&b->b_ob, ps_eval))
            call_method<void *(void *, long)>(m, &b->b_ob, 1);
        lockout_set(was);
        path_setdefault(was_path, 0);
        b->b_textdirty = 0;
    }
    return nullptr;
}

void *textobj_bclick(t_box *b, t_point pt, long modifiers)
{
    t_boxrect r = box_terect(b);
    if (pt.h < r.left || pt.h >= r.right || pt.v < r.top || pt.v >= r.bottom)
        return nullptr;
    if (t_textbox *t = textobj_textbox(b))
        textbox_click(t, pt, static_cast<short>(modifiers));
    return reinterpret_cast<void *>(1);
}

void *textobj_textport(t_box *b, void *port, long dh, long dv)
{
    b->b_rect.left = static_cast<short>(b->b_rect.left + dh);
    b->b_rect.right = static_cast<short>(b->b_rect.right + dh);
    b->b_rect.top = static_cast<short>(b->b_rect.top + dv);
    b->b_rect.bottom = static_cast<short>(b->b_rect.bottom + dv);
    if (t_textbox *t = b->b_un.u_teh; t && t->hTE) {
        textbox_textport(t, port);
        t_rect r = text_rect(b);
        textbox_resize(t, &r);
    }
    return nullptr;
}

namespace {

// A record owed to the box is laid out now, with the text it has, before the text changes.
void textobj_settle(t_box *b)
{
    if (!systhread_ismainthread() || owed().empty())
        return;
    auto it = owed().find(b);
    if (it == owed().end())
        return;
    owed().erase(it);
    if (shown(b))
        textobj_textbox(b);
}

} // namespace

bool textobj_edit(t_box *b, AtombufEdit edit, t_symbol *s, long argc, t_atom *argv)
{
    auto *t = static_cast<t_atombuf *>(b->b_binbuf);
    if (!t)
        return false;
    textobj_settle(b);
    edit(&t, s, static_cast<short>(argc), argv);
    b->b_binbuf = t;
    // A record already laid out takes the new words (from any thread: the widget takes them on
    // the main thread). The old words go first (a comment draws over what lies under it), then
    // the redraw queue draws the box; only the main thread draws at once.
    if (t_textbox *tb = b->b_un.u_teh; tb && tb->hTE)
        textbox_setatoms(tb, t, 0);
    // Erased when drawn again, in the same pass: never blank in between.
    if (systhread_ismainthread())
        box_erasenext(b);
    box_spool(b);
    return true;
}

} // namespace qib

using namespace qib;

extern "C" {

void *textobj_apply(t_patcher *p, method ctor, short argc, t_atom *argv)
{
    if (argc > 3 && argv && argv[0].a_type == A_LONG && argv[1].a_type == A_LONG &&
        argv[2].a_type == A_LONG && argv[3].a_type == A_LONG)
        return reinterpret_cast<Ctor>(ctor)(p, argv[0].a_w.w_long, argv[1].a_w.w_long, argv[2].a_w.w_long,
                                            argv[3].a_w.w_long, argc - 4, argv + 4);
    qib_error("TETextBox: bad args");
    return nullptr;
}

void textobj_getfont(t_box *b, long spec, short *font, double *size)
{
    font_decode(spec, font, size);
    *font = patcher_getboxfont(b ? b->b_patcher : nullptr, *font, size);
}

void textobj_init(t_box *b, short fontindex, short size, short inset)
{
    // A plug-in's text box has its text box from the start.
    textobj_setup(b, fontindex, size, inset);
    if (!b->b_un.u_teh)
        b->b_un.u_teh = new_textbox(b, 0, b->b_patcher ? b->b_patcher->p_linecount : 0);
}

} // extern "C"
