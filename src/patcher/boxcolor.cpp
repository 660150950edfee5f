/*
 * Turns colour indices into drawing colours from two separate tables: sixteen box colours that can
 * be changed at run time, and a palette loaded from a resource. Boxes and cords look up the first,
 * while forecolor, backcolor and the palette queries read the second, which stays empty until
 * palette_init has run. An index out of range gives a fallback colour instead of an error. Cords
 * are coloured only if their patcher's p_color is set, which checkcolor does for a window's
 * patcher. Screen queries answer from the host's current screen list.
 */
#include "patcher/boxcolor.h"

#include <vector>

#include <qib/qib_boxes.h>

#include "kernel/live.h"
#include "patcher/patcher.h"
#include "patcher/patchline.h"
#include "patcher/upcalls.h"
#include "platform/gfx/draw.h"
#include "platform/host/host.h"
#include "platform/resources/resources.h"
#include "toolkit/window.h"
#include "toolkit/window_owner.h"

namespace qib {

namespace {

// Components are 16 bits wide. Entry 0 doubles as the fallback for a bad index, and
// boxcolor_setcolor refuses to change it.
BoxRGB s_table[16] = {
    {0xAAAA, 0xAAAA, 0xAAAA}, {0xCCCC, 0x9C28, 0x6147}, {0xFFFF, 0xBD6F, 0x9C28}, {0xCCCC, 0x8CCC, 0x8CCC},
    {0xFFFF, 0x9C28, 0x9C28}, {0xFFFF, 0xE3D6, 0x170A}, {0x28F5, 0xCCCC, 0x8CCC}, {0x4A3D, 0x9C28, 0x6147},
    {0x6147, 0x9C28, 0x9C28}, {0x9C28, 0xB332, 0xFFFF}, {0xC28E, 0xB5C1, 0xCF5B}, {0x9999, 0x9999, 0xFFFF},
    {0x6666, 0x6666, 0xCCCC}, {0x9999, 0x6666, 0x9999}, {0xFFFF, 0x5C28, 0xAE13}, {0xFFFF, 0x8A3C, 0xD709},
};

short s_using_color = 1;
long s_devicecount = 0;

// The palette, read from the program's palette resource at start; empty when it is missing.
std::vector<t_rgbcolor> s_globaltable;

// Clamps to 0 to 255 and moves the value to the high byte: 300 becomes 255 and then 0xFF00, not
// 0xFFFF.
unsigned short component(long v)
{
    return static_cast<unsigned short>((v < 0 ? 0 : v > 255 ? 255 : v) * 256);
}

// Black for an index outside the palette, which includes every index while the palette is empty.
t_rgbcolor palette_entry(long index)
{
    if (index < 0 || static_cast<unsigned long>(index) >= s_globaltable.size())
        return t_rgbcolor{0, 0, 0};
    return s_globaltable[static_cast<std::size_t>(index)];
}

} // namespace

void palette_init()
{
    // Cleared first, so a second call replaces the entries instead of appending to them.
    s_globaltable.clear();
    if (const resources::PaletteResource *pal = resources::palette(kPaletteId))
        for (int i = 0; i < pal->count; ++i)
            s_globaltable.push_back({pal->colors[i].red, pal->colors[i].green, pal->colors[i].blue});
}

long palette_count() { return static_cast<long>(s_globaltable.size()); }

// With no screen or several, s_using_color keeps its earlier value.
void boxcolor_countscreens()
{
    s_devicecount = static_cast<long>(host::host().screens().size());
    if (s_devicecount == 1)
        s_using_color = host::host().screens().front().depth > 3 ? 1 : 0;
}

// Stays 0 until boxcolor_countscreens has run.
long boxcolor_devicecount() { return s_devicecount; }

BoxRGB box_getcolor(long index) { return index >= 0 && index < 16 ? s_table[index] : s_table[0]; }

void boxcolor_setcolor(long index, long red, long green, long blue, long save)
{
    if (index < 1 || index > 15)
        return;
    s_table[index] = {component(red), component(green), component(blue)};
    // Called after the table is updated, so the hook finds the new colour in place.
    if (save)
        g_patcher_up.boxcolor_saveprefs();
}

// All 16 bits of each component must match, and the lowest matching index wins. An entry set from
// 255 holds 0xFF00, so a search for 0xFFFF misses it.
long boxcolor_rgb2index(const BoxRGB &c)
{
    for (long i = 0; i < 16; ++i)
        if (s_table[i].red == c.red && s_table[i].green == c.green && s_table[i].blue == c.blue)
            return i;
    return -1;
}

// Reports the high bytes, the scale boxcolor_setcolor takes: 0x9C28 is passed as 156. Setting that
// again stores 0x9C00, so the low byte is lost. Entry 0 is included.
void boxcolor_lines(void (*line)(long index, long r, long g, long b, void *arg), void *arg)
{
    for (long i = 0; i < 16; ++i)
        line(i, s_table[i].red >> 8, s_table[i].green >> 8, s_table[i].blue >> 8, arg);
}

} // namespace qib

using namespace qib;

extern "C" {

void palette_getcolor(void *, long index, t_rgbcolor *rgb)
{
    if (rgb)
        *rgb = palette_entry(index);
}

// The patcher is ignored: all patchers share one palette, which is why forecolor and backcolor can
// pass null.
void patcher_getcolor(t_patcher *, long index, t_rgbcolor *rgb)
{
    if (rgb)
        *rgb = palette_entry(index);
}

// Colour is always in use, so the mode changes nothing.
void forecolor(long index, long)
{
    t_rgbcolor c;
    patcher_getcolor(nullptr, index, &c);
    const gfx::RGBColor g{c.red, c.green, c.blue};
    gfx::RGBForeColor(&g);
}

void backcolor(long index, long)
{
    t_rgbcolor c;
    patcher_getcolor(nullptr, index, &c);
    const gfx::RGBColor g{c.red, c.green, c.blue};
    gfx::RGBBackColor(&g);
}

} // extern "C"

extern "C" {

void box_getcolor(t_box *, short index, t_rgbcolor *rgb)
{
    if (!rgb)
        return;
    // An index outside the table gives entry 0.
    const BoxRGB c = qib::box_getcolor(index);
    *rgb = t_rgbcolor{c.red, c.green, c.blue};
}

// A null box takes entry 0. The previous foreground colour is not saved, so a caller that needs it
// must read it beforehand.
void box_color(t_box *b)
{
    const BoxRGB c = qib::box_getcolor(b ? static_cast<long>(b->b_color) : 0);
    const gfx::RGBColor g{c.red, c.green, c.blue};
    gfx::RGBForeColor(&g);
}

short boxcolor_rgb2index(const t_rgbcolor *rgb)
{
    if (!rgb)
        return -1;
    return static_cast<short>(qib::boxcolor_rgb2index(BoxRGB{rgb->red, rgb->green, rgb->blue}));
}

// Returns 1 only when the foreground was changed, and fills saved only then, so a caller should
// restore the colour only on 1.
short patchline_color(t_patchline *l, t_rgbcolor *saved)
{
    // The patcher is reached through the cord's first box, so that box must still be live before
    // it is read.
    if (!l || !l->l_color || !l->l_box1 || !live_contains(l->l_box1))
        return 0;
    t_patcher *p = l->l_box1->b_patcher;
    if (!p || !p->p_color)
        return 0;
    gfx::RGBColor was;
    gfx::GetForeColor(&was);
    if (saved)
        *saved = t_rgbcolor{was.red, was.green, was.blue};
    // l_color is one more than the table index, since 0 means no colour: 5 selects entry 4.
    const BoxRGB c = qib::box_getcolor(static_cast<long>(l->l_color) - 1);
    const gfx::RGBColor g{c.red, c.green, c.blue};
    gfx::RGBForeColor(&g);
    return 1;
}

void box_savecolor(void *binbuf, long n)
{
    if (!binbuf)
        return;
    t_atom a[3];
    a[0].a_type = A_SYM;
    a[0].a_w.w_sym = gensym("#B");
    a[1].a_type = A_SYM;
    a[1].a_w.w_sym = gensym("color");
    // Clearing the pointer first leaves no stray bytes in the union if the integer is narrower.
    // After the w_long assignment it would wipe the value.
    a[2].a_w.w_ptr = nullptr;
    a[2].a_type = A_LONG;
    a[2].a_w.w_long = static_cast<t_atom_long>(n);
    binbuf_insert(static_cast<t_binbuf *>(binbuf), nullptr, 3, a);
}

short box_incolor(t_box *b) { return b && b->b_patcher ? b->b_patcher->p_color : 0; }

void patcher_setcolor(t_patcher *p)
{
    if (p)
        p->p_color = 1;
}

void colorinfo(t_colorinfo *info)
{
    if (!info)
        return;
    const auto &screens = host::host().screens();
    info->c_hasColorQD = 1;
    info->c_has32bitQD = 1;
    info->c_inColor = 1;
    // Without a screen there is no front element to read, so fixed values are given.
    if (screens.empty()) {
        info->c_depth = 32;
        info->c_curDevH = 640;
        info->c_curDevV = 480;
        return;
    }
    const host::Screen &s = screens.front();
    // The depth is capped at 8: a 32-bit screen reports 8, a 4-bit one 4. Only the first screen
    // counts.
    info->c_depth = static_cast<short>(s.depth > 8 ? 8 : s.depth);
    info->c_curDevH = static_cast<short>(s.bounds.right - s.bounds.left);
    info->c_curDevV = static_cast<short>(s.bounds.bottom - s.bounds.top);
}

void checkcolor(void *window)
{
    const auto &screens = host::host().screens();
    if (screens.size() == 1)
        s_using_color = screens.front().depth > 3 ? 1 : 0;
    auto *w = static_cast<t_wind *>(window);
    // The window must be live before its owner is asked for, and an owner that is not a patcher is
    // left alone.
    if (!w || !live_contains(w))
        return;
    t_object *owner = wind_owner(w);
    if (owner && ispatcher(owner))
        patcher_setcolor(reinterpret_cast<t_patcher *>(owner));
}

// Colour is always in use.
short usecolor(void) { return 1; }
short c_usecolor(void) { return 1; }

// Leaves both colours set on the port without saving the earlier ones.
void color_blackandwhite(void)
{
    const gfx::RGBColor black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF};
    gfx::RGBForeColor(&black);
    gfx::RGBBackColor(&white);
}

// The editor's colour icons are not among the program's resources: nothing to colour.
void boxcolor_adjusticons(void) {}

} // extern "C"
