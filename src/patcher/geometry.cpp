/*
 * Answers overlap and crossing questions in whole-number coordinates and finds a place for a
 * dialog. The segment tests all come down to segscross, which leaves collinear segments to sc1d;
 * ptnearseg and seghitsrect only build the segments to hand it. Dialog placement is separate: it
 * picks a screen, then a side of the rectangle to avoid, then limits the result. Nothing is kept
 * between calls.
 */
#include "patcher/geometry.h"

#include <algorithm>

#include "platform/host/host.h"

namespace qib {

namespace {

// Cross product of (ax, ay) and (bx, by), wide enough for any pair of 32-bit coordinates.
long long cross(long long ax, long long ay, long long bx, long long by) { return ax * by - ay * bx; }

// Reduces a cross product to -1, 0 or 1, so segscross can multiply two of them without overflow.
int sign(long long v) { return (v > 0) - (v < 0); }

long long overlap_area(const t_rect &a, const t_rect &b)
{
    long long w = std::min<long long>(a.right, b.right) - std::max<long long>(a.left, b.left);
    long long h = std::min<long long>(a.bottom, b.bottom) - std::max<long long>(a.top, b.top);
    // Both signs are tested because rectangles apart on both axes give two negative extents: -5
    // times -5 would pass for an area of 25.
    return w > 0 && h > 0 ? w * h : 0;
}

// The positioning rectangle of the screen that holds most of the patcher's window; the main
// screen's when the window lies on none (or there is no window).
t_rect positioning_screen(t_patcher *p)
{
    const std::vector<host::Screen> &screens = host::host().screens();
    if (screens.empty())
        return host::make_rect(0, 0, 480, 640);
    // The front screen stands until another shows a larger overlap; on a tie the earlier one
    // stays.
    const host::Screen *best = &screens.front();
    if (p && ispatcher(p) && p->p_wind) {
        t_rect w = host::make_rect(p->p_wind->w_y1, p->p_wind->w_x1, p->p_wind->w_y2, p->p_wind->w_x2);
        long long most = 0;
        for (const host::Screen &s : screens)
            if (long long a = overlap_area(w, s.bounds); a > most) {
                most = a;
                best = &s;
            }
    }
    return best->available;
}

// Halves rounding down, where plain division rounds toward zero: -3 gives -2, not -1.
long floor_half(long v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

} // namespace

bool interrect(const t_rect &a, const t_rect &b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool sc1d(long a1, long a2, long b1, long b2)
{
    // The overlap runs from the larger start to the smaller end. [0, 5] and [9, 5] give lo 5 and
    // hi 5, so a shared point is not enough.
    long lo = std::max(std::min(a1, a2), std::min(b1, b2));
    long hi = std::min(std::max(a1, a2), std::max(b1, b2));
    return hi > lo;
}

bool segscross(long x1, long y1, long x2, long y2, long x3, long y3, long x4, long y4)
{
    long long d1 = cross(x2 - x1, y2 - y1, x3 - x1, y3 - y1);
    long long d2 = cross(x2 - x1, y2 - y1, x4 - x1, y4 - y1);
    // Both ends of the second segment lie on the first one's line, so the side tests below would
    // decide nothing. Extents along the line are compared instead: x when all is horizontal,
    // otherwise y, which then varies along the line.
    if (d1 == 0 && d2 == 0) {
        if (y1 == y2 && y2 == y3 && y3 == y4)
            return sc1d(x1, x2, x3, x4);
        return sc1d(y1, y2, y3, y4);
    }
    long long d3 = cross(x4 - x3, y4 - y3, x1 - x3, y1 - y3);
    long long d4 = cross(x4 - x3, y4 - y3, x2 - x3, y2 - y3);
    // Each segment must have its ends on opposite sides of the other's line, or on it; one test
    // alone would accept a segment that stops short.
    return sign(d1) * sign(d2) <= 0 && sign(d3) * sign(d4) <= 0;
}

bool segxh(long x1, long y1, long x2, long y2, long x3, long y3, long x4)
{
    return segscross(x1, y1, x2, y2, x3, y3, x4, y3);
}

bool segyv(long x1, long y1, long x2, long y2, long x3, long y3, long y4)
{
    return segscross(x1, y1, x2, y2, x3, y3, x3, y4);
}

bool seghitsrect(long x1, long y1, long x2, long y2, const t_rect &r)
{
    // Doubled coordinates put the edges half a pixel outside the rectangle, between pixels.
    long left = r.left * 2L - 1, right = r.right * 2L + 1, top = r.top * 2L - 1, bottom = r.bottom * 2L + 1;
    // Doubled ends are even and the edges odd, so a segment never runs along an edge. The closing
    // containment test catches segments wholly inside, which cross no edge.
    x1 *= 2;
    y1 *= 2;
    x2 *= 2;
    y2 *= 2;
    return segxh(x1, y1, x2, y2, left, top, right) || segxh(x1, y1, x2, y2, left, bottom, right) ||
           segyv(x1, y1, x2, y2, left, top, bottom) || segyv(x1, y1, x2, y2, right, top, bottom) ||
           (x1 >= left && x1 <= right && y1 >= top && y1 <= bottom);
}

bool ptnearseg(t_point pt, long x1, long y1, long x2, long y2, bool thick)
{
    long a = (x1 == x2 ? 1 : 3) + (thick ? 1 : 0);
    long b = (y1 == y2 ? 1 : 3) + (thick ? 1 : 0);
    long x = pt.h, y = pt.v;
    long width = x2 > x1 ? x2 - x1 : x1 - x2;
    long height = y2 > y1 ? y2 - y1 : y1 - y2;
    // The probe lies across the segment's main direction. For a flat cord at y 10, b is 1 and
    // points from 9 to 11 hit, or 8 to 12 when thick.
    if (width <= height)
        return segscross(x - a, y, x + b, y, x1, y1, x2, y2);
    return segscross(x, y - b, x, y + b, x1, y1, x2, y2);
}

void patcher_transformavoidrect(t_patcher *p, const t_rect &avoid, t_rect *dialog)
{
    if (!dialog)
        return;
    const t_rect s = positioning_screen(p);
    const long w = dialog->right - dialog->left, h = dialog->bottom - dialog->top;
    const long centre = avoid.left + floor_half(avoid.right - avoid.left);
    long top = 0, left = 0;
    if (avoid.bottom + h + 20 <= s.bottom) {
        top = avoid.top > s.top ? std::max<long>(avoid.bottom + 20, s.top + 40) : s.top + 40;
        left = std::max<long>(centre - floor_half(w), s.left + 20);
    } else if (avoid.top - h - 20 >= s.top) {
        top = avoid.top - 20 - h;
        left = std::max<long>(centre - floor_half(w), s.left + 20);
    } else {
        top = s.top + 20;
        left = avoid.left - s.left > s.right - avoid.right ? avoid.left - 20 - w : avoid.right + 20;
    }
    // The right limit comes first so that the left one wins when the dialog is wider than the
    // screen.
    if (left + w >= s.right - 10)
        left = s.right - 10 - w;
    if (left <= s.left + 10)
        left = s.left + 10;
    auto clamp16 = [](long v) { return static_cast<short>(std::clamp<long>(v, -32768, 32767)); };
    *dialog = host::make_rect(clamp16(top), clamp16(left), clamp16(top + h), clamp16(left + w));
}

} // namespace qib
