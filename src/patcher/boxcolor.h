// Box colours: the 16-entry table boxes and cords select by index (entry 0 for boxes without
// colour), a user setting kept as "boxcolor" lines for the application object; and the palette,
// the fixed colours drawing code selects by index (palette_getcolor and the calls beside it in
// include/qib/qib_patcher.h). Main thread only.
#pragma once

#include <qib/qib_patcher.h>

namespace qib {

struct BoxRGB {
    unsigned short red, green, blue;
};

// Entry index 0-15; out-of-range indexes give entry 0.
BoxRGB box_getcolor(long index);
// Sets entry 1-15 from 8-bit components (clamped to 0-255, stored times 256); other indexes are
// refused. With save set the table is written through the hook below.
void boxcolor_setcolor(long index, long red, long green, long blue, long save);
// The first entry equal to the colour, or -1.
long boxcolor_rgb2index(const BoxRGB &c);
// The 16 lines of the preferences file: "qib boxcolor index r g b 0" with 8-bit components.
void boxcolor_lines(void (*line)(long index, long r, long g, long b, void *arg), void *arg);

// The palette's resource id; palette_init reads it (at start, from patcher_init). An index the
// palette does not hold answers black.
constexpr short kPaletteId = 9997;
void palette_init();
long palette_count();
// Counts the screens (start-up); with one screen, colour follows its depth.
void boxcolor_countscreens();
long boxcolor_devicecount();

} // namespace qib
