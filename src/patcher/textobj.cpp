#include "patcher/textobj.h"

#include <unordered_map>

#include "patcher/box.h"
#include "patcher/patcher.h"
#include "patcher/vnewobj.h"
#include "platform/gfx/draw.h"
#include "toolkit/textbox.h"

namespace qib {

namespace {
int s_keep_geometry = 0;
// The file lines of boxes other than object boxes, which keep theirs in their own record (most
// boxes of a large patcher are object boxes).
std::unordered_map<t_box *, short> &file_lines()
{
    static std::unordered_map<t_box *, short> m;
    return m;
}
short *own_file_lines(t_box *b) { return isnewex(b) ? &reinterpret_cast<NewObj *>(b)->n_filelines : nullptr; }
} // namespace

namespace {

// Point sizes of the older size index, where index 4 is 14 points, not 16.
constexpr short kOldSizes[8] = {9, 10, 12, 14, 14, 18, 20, 24};

using Ctor = void *(*)(t_patcher *, long, long, long, long, long, t_atom *);

t_rect widget_rect(const t_boxrect &r) { return t_rect{r.top, r.left, r.bottom, r.right}; }

} // namespace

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
    t_rect r = widget_rect(box_terect(b));
    if (!t)
        t = b->b_un.u_teh = textbox_new(nullptr, &r, b->b_fontindex, static_cast<short>(b->b_fsize),
                                        reinterpret_cast<method>(textobj_maintain), b, 0, 1,
                                        b->b_patcher ? b->b_patcher->p_linecount : 0);
    else
        textbox_vis(t, &r, b->b_fontindex, static_cast<short>(b->b_fsize));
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
    if (b->b_un.u_teh)
        textbox_invis(b->b_un.u_teh);
}

void textobj_bsize(t_box *b)
{
    if (b->b_un.u_teh) {
        t_rect r = widget_rect(box_terect(b));
        textbox_resize(b->b_un.u_teh, &r);
    }
}

void textobj_free(t_box *b)
{
    if (!own_file_lines(b))
        file_lines().erase(b);
    if (b->b_un.u_teh)
        textbox_free(b->b_un.u_teh);
    b->b_un.u_teh = nullptr;
}

long textobj_filelines(t_box *b)
{
    if (b->b_textdirty)
        return 0;
    if (const short *own = own_file_lines(b))
        return *own;
    auto it = file_lines().find(b);
    return it == file_lines().end() ? 0 : it->second;
}
TextobjKeepGeometry::TextobjKeepGeometry() { ++s_keep_geometry; }
TextobjKeepGeometry::~TextobjKeepGeometry() { --s_keep_geometry; }

long textobj_maintain(t_box *b, struct _textbox *, t_rect *r, long quiet)
{
    if (s_keep_geometry)
        return 0;
    long height = r->bottom - r->top, width = r->right - r->left;
    bool erased = false, changed = false;
    if (height + 2 * b->b_inset != b->b_rect.bottom - b->b_rect.top) {
        if (!quiet) {
            box_erase(b);
            erased = true;
        }
        b->b_rect.bottom = static_cast<short>(b->b_rect.top + height + 2 * b->b_inset);
        box_newends(b);
        changed = true;
    }
    if (width + 2 != b->b_rect.right - b->b_rect.left) {
        if (!quiet && !erased)
            box_erase(b);
        b->b_rect.right = static_cast<short>(b->b_rect.left + width + 2);
        return 1;
    }
    if (!changed && b->b_drawn && !quiet)
        box_spool(b);
    return changed ? 1 : 0;
}

void *textobj_update_method(t_box *b)
{
    t_textbox *t = b->b_un.u_teh;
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
    textobj_vis(b);
    return nullptr;
}

void *textobj_invis_method(t_box *b)
{
    textobj_invis(b);
    return nullptr;
}

bool textobj_edit(t_box *b, AtombufEdit edit, t_symbol *s, long argc, t_atom *argv)
{
    auto *t = static_cast<t_atombuf *>(b->b_binbuf);
    if (!t)
        return false;
    edit(&t, s, static_cast<short>(argc), argv);
    b->b_binbuf = t;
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
    b->b_fsize = static_cast<unsigned short>(size <= 8 ? 9 : size > 255 ? 255 : size);
    b->b_fontindex = fontindex;
    b->b_inset = static_cast<unsigned>(inset) & 7;
    if (b->b_patcher) {
        const auto lines = static_cast<short>(b->b_patcher->p_linecount > 0 ? b->b_patcher->p_linecount : 1);
        if (short *own = own_file_lines(b))
            *own = lines;
        else
            file_lines()[b] = lines;
    }
    if (b->b_patcher && patcher_hasport(b->b_patcher)) {
        textobj_vis(b);
        return;
    }
    t_rect r = widget_rect(box_terect(b));
    b->b_un.u_teh = textbox_new(nullptr, &r, b->b_fontindex, static_cast<short>(b->b_fsize),
                                reinterpret_cast<method>(textobj_maintain), b, 0, 0,
                                b->b_patcher ? b->b_patcher->p_linecount : 0);
}

} // extern "C"
