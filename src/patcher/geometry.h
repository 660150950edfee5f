// The geometry the patcher code shares: rectangle overlap, the segment tests that find patch
// cords under the pointer or inside a selection rectangle, and the placement of a dialog beside
// what it must not cover. Rectangles exclude their right and bottom edges. Main thread only.
#pragma once

#include <qib/qib_window.h>

#include "patcher/patcher.h"

namespace qib {

// True when the rectangles overlap; rectangles whose edges only touch do not.
bool interrect(const t_rect &a, const t_rect &b);
// True when [a1, a2] and [b1, b2], each in either order, overlap by more than a point.
bool sc1d(long a1, long a2, long b1, long b2);
// True when the segment (x1, y1)-(x2, y2) meets the segment (x3, y3)-(x4, y4); an end point on
// the other segment counts.
bool segscross(long x1, long y1, long x2, long y2, long x3, long y3, long x4, long y4);
// The segment against the horizontal segment (x3, y3)-(x4, y3), or the vertical (x3, y3)-(x3, y4).
bool segxh(long x1, long y1, long x2, long y2, long x3, long y3, long x4);
bool segyv(long x1, long y1, long x2, long y2, long x3, long y3, long y4);
// True when the segment touches the rectangle or starts inside it.
bool seghitsrect(long x1, long y1, long x2, long y2, const t_rect &r);
// True when a short probe through the point crosses the segment; thick widens it by a pixel.
bool ptnearseg(t_point pt, long x1, long y1, long x2, long y2, bool thick);
// Moves *dialog, keeping its size, below the global rectangle avoid when there is room on the
// screen holding most of the patcher's window, else above it, else beside it on the wider side;
// then holds it on that screen.
void patcher_transformavoidrect(t_patcher *p, const t_rect &avoid, t_rect *dialog);

} // namespace qib
