// The program's colour palette 9997, which drawing code selects by index. The colours are ours:
// a light colour at 0, black at 1, then the greys and tints the boxes, the editors and the
// timeline draw with at the indexes they use.
#include "platform/resources/resources.h"

#include <iterator>

namespace qib::resources {
namespace {

constexpr PaletteColor kPalette9997[] = {
    {0xFFFF, 0xFFFF, 0xFFFF}, //  0 light: text and edges on dark, the normal background
    {0x0000, 0x0000, 0x0000}, //  1 black: text and lines
    {0xFFFF, 0x0000, 0x0000}, //  2 red
    {0x0000, 0xBBBB, 0x0000}, //  3 green
    {0x0000, 0x0000, 0xFFFF}, //  4 blue
    {0xFFFF, 0xFFFF, 0x0000}, //  5 yellow
    {0xFFFF, 0x0000, 0xFFFF}, //  6 magenta
    {0x0000, 0xFFFF, 0xFFFF}, //  7 cyan
    {0xFFFF, 0x8888, 0x0000}, //  8 orange
    {0x8888, 0x0000, 0x0000}, //  9 dark red
    {0x0000, 0x6666, 0x0000}, // 10 dark green
    {0x0000, 0x0000, 0x8888}, // 11 dark blue
    {0xEEEE, 0xEEEE, 0xEEEE}, // 12 greys, light to dark
    {0xDDDD, 0xDDDD, 0xDDDD}, // 13
    {0xCCCC, 0xCCCC, 0xCCCC}, // 14
    {0xBBBB, 0xBBBB, 0xBBBB}, // 15
    {0xAAAA, 0xAAAA, 0xAAAA}, // 16
    {0x9999, 0x9999, 0x9999}, // 17
    {0x7777, 0x7777, 0x7777}, // 18
    {0x5555, 0x5555, 0x5555}, // 19
    {0xDDDD, 0xE2E2, 0xEEEE}, // 20 strip background
    {0xF2F2, 0xF2F2, 0xF2F2}, // 21 light box background
    {0x8888, 0x8888, 0x8888}, // 22 grey
    {0x6666, 0x6666, 0x6666}, // 23 mid grey
    {0x4444, 0x4444, 0x4444}, // 24 inlet and outlet fill
    {0x3333, 0x3333, 0x3333}, // 25 darker grey
    {0x2222, 0x2222, 0x2222}, // 26 dark edge
    {0xE6E6, 0xE6E6, 0xE6E6}, // 27 light edge
    {0xFFFF, 0xF0F0, 0xCCCC}, // 28 pale yellow
    {0xCCCC, 0xE6E6, 0xFFFF}, // 29 pale blue
    {0xDDDD, 0xFFFF, 0xDDDD}, // 30 pale green
    {0xFFFF, 0xDDDD, 0xDDDD}, // 31 pale red
    {0xB3B3, 0xC6C6, 0xE6E6}, // 32 pressed, the time selection
    {0x3333, 0x4D4D, 0x8080}, // 33 the time selection's end markers
};

constexpr PaletteResource kPalettes[] = {
    {9997, kPalette9997, int(std::size(kPalette9997))},
};

} // namespace

const PaletteResource *palette(int16_t id)
{
    for (const PaletteResource &p : kPalettes)
        if (p.id == id)
            return &p;
    return nullptr;
}

const PaletteResource *palettes(int *count)
{
    if (count)
        *count = int(std::size(kPalettes));
    return kPalettes;
}

} // namespace qib::resources
