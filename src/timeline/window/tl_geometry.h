// Geometry of the timeline window shared by its drawing and mouse handling: the window's size,
// the strips, and the rectangles of the readouts and buttons. Main thread only.
#pragma once

#include "timeline/window/tl_colors.h"
#include "timeline/timeline.h"
#include "toolkit/window.h"

namespace qib::tlw {

inline int win_width(const t_timeline *tl) { return tl->tl_wind ? tl->tl_wind->w_x2 - tl->tl_wind->w_x1 : 0; }
inline int win_height(const t_timeline *tl)
{
    return tl->tl_wind ? tl->tl_wind->w_y2 - tl->tl_wind->w_y1 : 0;
}
inline bool win_visible(const t_timeline *tl) { return tl->tl_wind && tl->tl_wind->w_vis; }
// The right end of the drawing area: the vertical scroll bar takes the last 15 pixels.
inline int data_right(const t_timeline *tl) { return win_width(tl) - 15; }
inline int data_bottom(const t_timeline *tl) { return win_height(tl) - 15; }

constexpr short kNone = 32767; // no handle, line or idle mark drawn

// Readouts.
inline gfx::Rect clock_box() { return mkrect(134, 5, 146, 17); }
inline gfx::Rect current_time_box() { return mkrect(151, 5, 213, 16); }
inline gfx::Rect pointer_time_box() { return mkrect(241, 5, 287, 17); }
inline gfx::Rect drag_box() { return mkrect(290, 5, 356, 17); }

// Transport buttons, left to right.
enum Transport { kGoStart, kBack, kStop, kLoop, kPlay, kAhead, kGoEnd, kTransportCount };
inline gfx::Rect transport_box(int k) { return mkrect(5 + 18 * k, 4, 21 + 18 * k, 20); }

// The ten zoom stops; level L sits at stop 10 - L. 80 ends the table.
constexpr short kZoomStops[11] = {9, 11, 14, 18, 23, 29, 36, 44, 53, 63, 80};
inline short zoom_stop_x(long level)
{
    long i = 10 - level;
    if (i < 0)
        i = 0;
    if (i > 9)
        i = 9;
    return kZoomStops[i];
}

// Windows coordinates of the timeline's own kind.
inline gfx::Point gpt(t_point p) { return gfx::Point{p.v, p.h}; }
inline t_point tpt(int h, int v)
{
    t_point p;
    p.h = static_cast<short>(h);
    p.v = static_cast<short>(v);
    return p;
}
inline gfx::Rect grect(const t_rect &r) { return gfx::Rect{r.top, r.left, r.bottom, r.right}; }
inline t_rect trect(const gfx::Rect &r)
{
    t_rect o;
    o.top = r.top;
    o.left = r.left;
    o.bottom = r.bottom;
    o.right = r.right;
    return o;
}
inline bool in_rect(t_point p, const t_rect &r)
{
    return p.h >= r.left && p.h < r.right && p.v >= r.top && p.v < r.bottom;
}

} // namespace qib::tlw
