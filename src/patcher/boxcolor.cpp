#include "patcher/boxcolor.h"

#include <vector>

#include "patcher/upcalls.h"
#include "platform/gfx/draw.h"
#include "platform/resources/resources.h"

namespace qib {

namespace {

BoxRGB s_table[16] = {
    {0xAAAA, 0xAAAA, 0xAAAA}, {0xCCCC, 0x9C28, 0x6147}, {0xFFFF, 0xBD6F, 0x9C28}, {0xCCCC, 0x8CCC, 0x8CCC},
    {0xFFFF, 0x9C28, 0x9C28}, {0xFFFF, 0xE3D6, 0x170A}, {0x28F5, 0xCCCC, 0x8CCC}, {0x4A3D, 0x9C28, 0x6147},
    {0x6147, 0x9C28, 0x9C28}, {0x9C28, 0xB332, 0xFFFF}, {0xC28E, 0xB5C1, 0xCF5B}, {0x9999, 0x9999, 0xFFFF},
    {0x6666, 0x6666, 0xCCCC}, {0x9999, 0x6666, 0x9999}, {0xFFFF, 0x5C28, 0xAE13}, {0xFFFF, 0x8A3C, 0xD709},
};

// The palette, read from the program's palette resource at start; empty when it is missing.
std::vector<t_rgbcolor> s_globaltable;

unsigned short component(long v)
{
    return static_cast<unsigned short>((v < 0 ? 0 : v > 255 ? 255 : v) * 256);
}

t_rgbcolor palette_entry(long index)
{
    if (index < 0 || static_cast<unsigned long>(index) >= s_globaltable.size())
        return t_rgbcolor{0, 0, 0};
    return s_globaltable[static_cast<std::size_t>(index)];
}

} // namespace

void palette_init()
{
    s_globaltable.clear();
    if (const resources::PaletteResource *pal = resources::palette(kPaletteId))
        for (int i = 0; i < pal->count; ++i)
            s_globaltable.push_back({pal->colors[i].red, pal->colors[i].green, pal->colors[i].blue});
}

long palette_count() { return static_cast<long>(s_globaltable.size()); }

BoxRGB box_getcolor(long index) { return index >= 0 && index < 16 ? s_table[index] : s_table[0]; }

void boxcolor_setcolor(long index, long red, long green, long blue, long save)
{
    if (index < 1 || index > 15)
        return;
    s_table[index] = {component(red), component(green), component(blue)};
    if (save)
        g_patcher_up.boxcolor_saveprefs();
}

long boxcolor_rgb2index(const BoxRGB &c)
{
    for (long i = 0; i < 16; ++i)
        if (s_table[i].red == c.red && s_table[i].green == c.green && s_table[i].blue == c.blue)
            return i;
    return -1;
}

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
