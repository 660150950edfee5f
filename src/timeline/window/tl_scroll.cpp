// The timeline window's scroll bars: the horizontal bar moves the display start in time (in
// units of tl_scrollfactor ms, so the range fits 16-bit values), the vertical bar scrolls whole
// tracks off the top; and the copying of the event area's pixels when the display start moves.
#include <algorithm>
#include <cmath>

#include "platform/gfx/region.h"
#include "timeline/window/tl_geometry.h"
#include "timeline/window/window.h"

namespace qib::tl {

using namespace tlw;

long timeline_visibletrackcount(t_timeline *tl)
{
    if (!tl)
        return 0;
    long n = 0;
    int y = 51, limit = win_height(tl) - 15;
    for (t_tltrack *tr = tl->tl_track; tr; tr = tr->tr_next) {
        y += tr->tr_height;
        if (y >= limit)
            break;
        ++n;
    }
    return n;
}

long timeline_trackOverflow(t_timeline *tl)
{
    if (!tl || !tl->tl_track)
        return 1;
    int A = win_height(tl) - 15;
    long c = 1;
    long y = 51, last = 51;
    for (t_tltrack *tr = tl->tl_track; tr; tr = tr->tr_next) {
        y += tr->tr_height;
        if (y > A)
            ++c;
        last = y;
    }
    if (c <= 1)
        return 1;
    t_tltrack *tr = tl->tl_track;
    long Y = last - tr->tr_height;
    if (Y <= A)
        return 2;
    long count = 3;
    for (tr = tr->tr_next; tr; tr = tr->tr_next) {
        Y -= tr->tr_height;
        if (Y <= A || !tr->tr_next)
            return count;
        ++count;
    }
    return count;
}

void timeline_adjustScroll(t_timeline *tl)
{
    if (!tl || !tl->tl_wind)
        return;
    t_wind *w = tl->tl_wind;
    // The bars move in their own units: whole tracks, and tl_scrollfactor ms.
    w->w_scrollgrain = 1;
    double D = tl->tl_displaysize;
    double V = timeline_pixToMS(tl, win_width(tl) - tl->tl_divider - 15);
    long f = static_cast<long>(D / 32767.0);
    if (f != 0) {
        f = f + 1;
        D = D / f;
        V = V / f;
    } else {
        f = 1;
    }
    tl->tl_scrollfactor = f;
    if (V >= D)
        tl->tl_displayTime = 0;
    double hrange = std::clamp(std::trunc(D - V), -32768.0, 32767.0);
    long vrange = std::min(timeline_trackOverflow(tl), 32767L);
    wind_setsmax(w, static_cast<short>(hrange), static_cast<short>(vrange));
    wind_setviewsize(w, static_cast<short>(std::clamp(std::trunc(V), 0.0, 32767.0)),
                     static_cast<short>(std::min(timeline_visibletrackcount(tl), 32767L)));
    tl->tl_pageScroll = static_cast<long>(f * V);
    short h = 0, v = 0;
    wind_getsval(w, &h, &v);
    if (V >= D || (h != 0 && tl->tl_displayTime == 0)) {
        tl->tl_displayTime = 0;
        wind_setsval(w, 0, static_cast<short>(tl->tl_firstTrack));
    } else {
        // The bars follow the display start and the first track when they moved from here.
        long want = tl->tl_displayTime / f;
        wind_setsval(w, static_cast<short>(std::clamp(want, 0L, 32767L)),
                     static_cast<short>(tl->tl_firstTrack));
    }
    wind_getsval(w, &h, &v);
    tl->tl_offset.h = h;
    tl->tl_offset.v = v;
}

gfx::RgnHandle timeline_scrollDisplay(t_timeline *tl, long newstart, long oldstart)
{
    (void)oldstart;
    if (!tl)
        return nullptr;
    int W = win_width(tl), H = win_height(tl);
    int a = timeline_MSToPos(tl, newstart);
    int b = timeline_MSToPos(tl, tl->tl_displayTime);
    if (b > W - 15 || a - b > (W - 15) - a)
        return nullptr;
    int y = tl->tl_track ? std::min<int>(tl->tl_trackBottom - 1, H - 15) : 51;
    gfx::Rect area = mkrect(tl->tl_divider + 1, 52, W - 15, y);
    if (area.right <= area.left || area.bottom <= area.top)
        return nullptr;
    gfx::RgnHandle saved = gfx::NewRgn();
    gfx::GetClip(saved);
    int dh = b - a;
    gfx::RgnHandle uncovered = gfx::NewRgn();
    gfx::ScrollRect(&area, static_cast<int16_t>(std::clamp(dh, -32768, 32767)), 0, uncovered);
    gfx::SetClip(uncovered);
    gfx::DisposeRgn(uncovered);
    return saved;
}

} // namespace qib::tl
