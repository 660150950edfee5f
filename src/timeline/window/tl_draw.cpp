// Drawing of everything in the timeline window that is not a track: the strip lines and
// pictures, the time readouts, the ruler and its labels, the play-position handle, the
// time-selection bar, the divider, the area below the tracks, the exclusive-or play-position line
// of a drag and the idle mark. Each routine draws into the current port (the window's, made
// current by the caller). Main thread only.
#include <algorithm>

#include "platform/gfx/region.h"
#include "platform/text/text.h"
#include "timeline/window/tl_geometry.h"
#include "timeline/window/window.h"

namespace qib::tl {

using namespace tlw;

namespace {

// PenGuard puts back the pen and both colours but knows nothing of text settings, so font 3 and
// size 9 stay set in the port afterwards; the face is reset to 0 by hand so that bold cannot leak
// into later text.
void readout(const gfx::Rect &box, const char *text, bool bold)
{
    PenGuard guard;
    gfx::TextFont(3);
    gfx::TextSize(9);
    gfx::TextFace(bold ? 1 : 0);
    back_white();
    // c_textbox gets a converted copy, so the caller's box keeps its values whatever happens to r.
    t_rect r = trect(box);
    c_textbox(text, &r);
    gfx::TextFace(0);
}

void time_text(t_timeline *tl, long ms, char *buf)
{
    // The buffer starts as an empty string, so a caller still has terminated text to draw if the
    // formatter writes nothing.
    buf[0] = 0;
    mSecsToTimeFormat(tl, ms, buf);
}

// The grey of the ruler's minor ticks.
void grey() { fore_index(22); }

// The visible part of the time selection in the strip between rows 43 and 51. r has meaning only
// while empty is false; a cut flag says that end lies outside the view, so its marker must not be
// drawn.
struct SelectionBar {
    gfx::Rect r;
    bool left_cut = false, right_cut = false, empty = true;
};

SelectionBar selection_bar(t_timeline *tl)
{
    SelectionBar s;
    // A reversed selection counts as none. One with equal ends passes here but comes out with zero
    // width, so the test on r below still marks it empty.
    if (tl->tl_timeSelectionEnd < tl->tl_timeSelectionBegin)
        return s;
    int left = timeline_MSToPos(tl, tl->tl_timeSelectionBegin);
    int right = timeline_MSToPos(tl, tl->tl_timeSelectionEnd);
    if (right <= tl->tl_divider)
        return s;
    // The bar starts one pixel right of the divider so that it never paints over the divider line.
    // With the divider at 100 and a selection from 60 to 180, left becomes 101 and left_cut is
    // set.
    if (left <= tl->tl_divider) {
        left = tl->tl_divider + 1;
        s.left_cut = true;
    }
    int W = win_width(tl);
    if (right >= W - 15)
        s.right_cut = true;
    s.r = mkrect(left, 43, std::min(right, W - 15), 51);
    // Catches a selection that begins beyond the right edge: in a window 500 wide, a left of 600
    // meets a right limited to 485.
    s.empty = s.r.right <= s.r.left;
    return s;
}

} // namespace

void timeline_drawDivider(t_timeline *tl)
{
    PenGuard guard;
    gfx::PenNormal();
    fore_black();
    line(tl->tl_divider, 42, tl->tl_divider, win_height(tl) - 15);
}

void timeline_drawTransport(t_timeline *tl)
{
    // The picture for a window without colour has the id just after the colour one; the other
    // buttons and the handle follow the same rule.
    picture_at(tl->tl_inColor ? kPicTransport : kPicTransport + 1, 5, 4);
}

void timeline_drawBackground(t_timeline *tl)
{
    PenGuard guard;
    gfx::PenNormal();
    fore_black();
    int W = win_width(tl);
    line(0, 22, W - 15, 22);
    line(0, 51, W - 15, 51);
    picture_at(kPicClockFrame, 134, 5);
    picture_at(kPicTimeFrame, 221, 5);
    timeline_drawDivider(tl);
    timeline_drawTransport(tl);
}

void timeline_drawNewTrackMenu(t_timeline *tl)
{
    picture_at(tl->tl_inColor ? kPicNewTrack : kPicNewTrack + 1, 5, 26);
    picture_at(tl->tl_inColor ? kPicDisplay : kPicDisplay + 1, 51, 26);
}

void timeline_drawTimeDisplay(t_timeline *tl, long ms)
{
    char buf[64];
    time_text(tl, ms, buf);
    readout(current_time_box(), buf, true);
}

void timeline_drawTime(t_timeline *tl, long ms)
{
    char buf[64];
    // Times before zero are shown as zero here and in the drag readouts, whereas
    // timeline_drawTimeDisplay passes its time on as it is.
    time_text(tl, std::max(0L, ms), buf);
    readout(pointer_time_box(), buf, false);
}

// The order of a and b does not matter: the earlier time goes to the pointer box and the later to
// the drag box, so 900 and 300 show as 300, then 900.
void timeline_drawDragTime(t_timeline *tl, long a, long b)
{
    char buf[64];
    time_text(tl, std::max(0L, std::min(a, b)), buf);
    readout(pointer_time_box(), buf, false);
    time_text(tl, std::max(0L, std::max(a, b)), buf);
    readout(drag_box(), buf, false);
}

void timeline_drawDragParam(t_timeline *, const char *text) { readout(drag_box(), text ? text : "", false); }

void timeline_eraseDragTime(t_timeline *)
{
    PenGuard guard;
    back_white();
    gfx::Rect r = drag_box();
    gfx::EraseRect(&r);
}

// Redraws a slice of the ruler without erasing first. Callers that wipe part of the strip use it
// to put the base line and ticks back; a slice wholly left of the divider draws nothing.
void timeline_rulerwithin(t_timeline *tl, long from, long to)
{
    if (tl->tl_divider > to)
        return;
    from = std::max<long>(from, tl->tl_divider);
    PenGuard guard;
    gfx::PenNormal();
    fore_black();
    // Pixels from one major tick to the next. With 1000 ms per major, 1 pixel per ms and a time
    // scale of 20 this is 50, and five minors per major give m = 10.
    float major_f =
        static_cast<float>(tl->tl_msPerMaj) * tl->tl_pixPerMS / static_cast<float>(tl->tl_timeScale);
    long M = static_cast<long>(major_f);
    long minors = tl->tl_minorPerMaj;
    long m = minors > 0 ? static_cast<long>(static_cast<float>(tl->tl_msPerMaj) * tl->tl_pixPerMS /
                                            static_cast<float>(tl->tl_timeScale * minors))
                        : 0;
    // The base line comes before the test on M, so it appears even when the scale is too small for
    // ticks.
    line(static_cast<int>(from), 42, static_cast<int>(to), 42);
    // A zero step would divide by zero below and keep the loop from ending.
    if (M <= 0)
        return;
    // Steps back to the major tick at or before from, because minor ticks inside the slice may
    // belong to a major left of it. With the divider at 100, M 50 and from 170, x starts at 150:
    // that major is skipped, but its minor at 170 is drawn.
    long x = tl->tl_divider + ((from - tl->tl_divider) / M) * M;
    for (; x < to; x += M) {
        fore_black();
        if (x >= from)
            line(static_cast<int>(x), 42, static_cast<int>(x), 34);
        if (minors >= 2 && m > 0) {
            grey();
            // j stops short of minors, since that position belongs to the next major tick.
            for (long j = 1; j < minors && x + j * m <= to; ++j)
                if (x + j * m >= from)
                    line(static_cast<int>(x + j * m), 41, static_cast<int>(x + j * m), 36);
        }
    }
    fore_black();
}

void timeline_drawRuler(t_timeline *tl)
{
    {
        PenGuard guard;
        back_white();
        erase(tl->tl_divider, 33, data_right(tl), 41);
    }
    timeline_rulerwithin(tl, tl->tl_divider, data_right(tl));
    tl->tl_oldIdle = tpt(kNone, 0);
}

void timeline_drawRulerNumbers(t_timeline *tl)
{
    PenGuard guard;
    back_white();
    fore_black();
    int right = data_right(tl);
    // The strip starts 5 pixels left of the divider because each label starts 5 pixels left of its
    // tick, and the first tick sits on the divider.
    erase(tl->tl_divider - 5, 23, right, 33);
    long M = static_cast<long>(static_cast<float>(tl->tl_msPerMaj) * tl->tl_pixPerMS /
                               static_cast<float>(tl->tl_timeScale));
    if (M <= 0)
        return;
    gfx::RgnHandle old = gfx::NewRgn(), add = gfx::NewRgn(), clip = gfx::NewRgn();
    gfx::GetClip(old);
    gfx::Rect strip = mkrect(tl->tl_divider - 5, 23, right, 33);
    gfx::RectRgn(add, &strip);
    // Intersecting with the clip already in force keeps the caller's limits while stopping a long
    // label from running past the right edge. The old clip must be set again before its region is
    // disposed.
    gfx::SectRgn(old, add, clip);
    gfx::SetClip(clip);
    gfx::TextFont(3);
    gfx::TextSize(9);
    gfx::TextFace(0);
    // Labels go on every second major tick. With the divider at 100 and M 50 they start at 95, 195
    // and 295, and their times rise by two majors each.
    for (long k = 0; tl->tl_divider + k * M < right; k += 2) {
        char buf[64];
        time_text(tl, tl->tl_displayTime + k * tl->tl_msPerMaj, buf);
        gfx::MoveTo(static_cast<int16_t>(tl->tl_divider + k * M - 5), 32);
        int n = 0;
        while (buf[n])
            ++n;
        gfx::DrawText(buf, 0, static_cast<int16_t>(n));
    }
    gfx::SetClip(old);
    gfx::DisposeRgn(old);
    gfx::DisposeRgn(add);
    gfx::DisposeRgn(clip);
}

// tl_oldPix records where the handle now stands, or kNone when x is outside the data area; the
// erase and redraw routines rely on it.
void timeline_drawTimeHandle(t_timeline *tl, long x)
{
    if (x >= tl->tl_divider && x < data_right(tl)) {
        picture_draw(tl->tl_inColor ? kPicHandle : kPicHandle + 1, static_cast<int16_t>(x - 4), 36);
        tl->tl_oldPix = static_cast<short>(x);
    } else {
        tl->tl_oldPix = kNone;
    }
}

void timeline_eraseTimeHandle(t_timeline *tl, long width)
{
    if (tl->tl_oldPix == kNone || tl->tl_oldPix < 0) {
        tl->tl_oldPix = kNone;
        return;
    }
    int left = tl->tl_oldPix - 4, right = tl->tl_oldPix + 5;
    // A width of 1 to 8 erases only that many columns from the left, for a handle moving right by
    // less than its own 9 pixels. Going from 100 to 103 clears columns 96 to 98, and the new
    // picture starts at 99.
    if (width >= 1 && width <= 8)
        right = left + static_cast<int>(width);
    {
        PenGuard guard;
        back_white();
        erase(left, 36, right, 41);
    }
    // The erased rows 36 to 40 also held parts of the ruler ticks, so that slice of the ruler is
    // drawn again.
    timeline_rulerwithin(tl, left, right - 1);
    tl->tl_oldPix = kNone;
}

void timeline_drawTimeBar(t_timeline *tl, long ms)
{
    timeline_eraseTimeHandle(tl, 0);
    timeline_drawTimeHandle(tl, timeline_MSToPos(tl, ms));
}

// Unlike timeline_drawTimeBar, leaves an unmoved handle alone and erases as little as it can, so
// it suits repeated calls during playback.
void timeline_redrawTimeBar(t_timeline *tl, long ms)
{
    long x = timeline_MSToPos(tl, ms);
    if (tl->tl_oldPix == kNone) {
        timeline_drawTimeHandle(tl, x);
        return;
    }
    long d = x - tl->tl_oldPix;
    if (d == 0)
        return;
    // A move to the left, or one of 9 pixels or more, passes 0 and so erases the whole old handle.
    timeline_eraseTimeHandle(tl, d > 0 && d < 9 ? d : 0);
    timeline_drawTimeHandle(tl, x);
}

void timeline_drawTimeSelEnds(t_timeline *tl, const gfx::Rect &r, bool left, bool right)
{
    (void)tl;
    PenGuard guard;
    gfx::PenNormal();
    fore_index(33);
    // Too narrow for a four-column marker, the bar is filled entirely in the marker colour,
    // whatever the two flags say.
    if (r.width() < 4) {
        gfx::PaintRect(&r);
        return;
    }
    // Each end is a triangle pointing inwards, built from columns 7, 5, 3 and 1 pixels high, each
    // starting one row lower than the last.
    for (int i = 0; i < 4; ++i) {
        int len = 7 - 2 * i;
        if (left)
            line(r.left + i, r.top + i, r.left + i, r.top + i + len - 1);
        if (right)
            line(r.right - 1 - i, r.top + i, r.right - 1 - i, r.top + i + len - 1);
    }
}

void timeline_drawTimeSelection(t_timeline *tl)
{
    SelectionBar s = selection_bar(tl);
    if (s.empty)
        return;
    PenGuard guard;
    if (tl->tl_inColor) {
        fore_index(32);
        gfx::PaintRect(&s.r);
        timeline_drawTimeSelEnds(tl, s.r, !s.left_cut, !s.right_cut);
    } else {
        fore_black();
        gfx::FillRect(&s.r, &gfx::kGrayPat);
    }
}

// The area comes from the selection fields as they are now, so call this before changing them or
// the old bar stays on screen.
void timeline_eraseTimeSelection(t_timeline *tl)
{
    SelectionBar s = selection_bar(tl);
    if (s.empty)
        return;
    PenGuard guard;
    erase_in(20, s.r.left, s.r.top, s.r.right, s.r.bottom);
}

// Erases only the parts of the strip outside the selection and then paints the bar over its own
// place, so the bar is never blanked first. With the divider at 100 and a begin at 150, the left
// piece runs from 101 up to 150.
void timeline_redrawTimeSelection(t_timeline *tl)
{
    if (g_timeline_scrolling)
        return;
    int W = win_width(tl);
    int d = tl->tl_divider;
    int begin = timeline_MSToPos(tl, tl->tl_timeSelectionBegin);
    int end = timeline_MSToPos(tl, tl->tl_timeSelectionEnd);
    PenGuard guard;
    int l1 = d + 1, r1 = std::min(begin, W - 15);
    if (r1 > l1)
        erase_in(20, l1, 43, r1, 51);
    int l2 = std::max(end + 1, d + 1), r2 = W - 15;
    if (r2 > l2)
        erase_in(20, l2, 43, r2, 51);
    if (tl->tl_timeSelectionEnd <= tl->tl_timeSelectionBegin) {
        // No selection: the whole bar shows the strip's background.
        if (W - 15 > d + 1)
            erase_in(20, d + 1, 43, W - 15, 51);
    }
    timeline_drawTimeSelection(tl);
}

void timeline_eraseDataBottom(t_timeline *tl)
{
    // The last laid-out track's bottom line (51 with no track shown).
    int b = tl->tl_track ? std::max(51, tl->tl_trackBottom - 1) : 51;
    int W = win_width(tl), H = win_height(tl);
    PenGuard guard;
    gfx::PenNormal();
    static constexpr gfx::Pattern kLight{{0x88, 0x00, 0x22, 0x00, 0x88, 0x00, 0x22, 0x00}};
    back_white();
    fore_index(22);
    // Two fills, one on each side, leave the divider's own column untouched.
    if (b + 1 < H - 15) {
        gfx::Rect a = mkrect(0, b + 1, tl->tl_divider, H - 15);
        gfx::FillRect(&a, &kLight);
        gfx::Rect c = mkrect(tl->tl_divider + 1, b + 1, W - 15, H - 15);
        if (c.right > c.left)
            gfx::FillRect(&c, &kLight);
    }
    fore_black();
    if (b < H - 15)
        line(0, b, W - 15, b);
}

// Exclusive-or drawing: a second call with the same x and window height removes the line, so a
// caller must pair its calls.
void timeline_timeXor(t_timeline *tl, long x)
{
    if (x < tl->tl_divider)
        return;
    PenGuard guard;
    gfx::PenNormal();
    gfx::PenMode(gfx::patXor);
    fore_black();
    line(static_cast<int>(x), 52, static_cast<int>(x), win_height(tl) - 15);
}

void timeline_eraseIdle(t_timeline *tl)
{
    if (tl->tl_oldIdle.h != kNone && tl->tl_oldIdle.h >= tl->tl_divider) {
        PenGuard guard;
        gfx::PenNormal();
        gfx::PenMode(gfx::patXor);
        fore_black();
        // Must retrace exactly the line timeline_drawIdle drew, since only the same pixels
        // inverted twice return to what they were. Setting kNone afterwards keeps a second erase
        // from bringing the line back.
        line(tl->tl_oldIdle.h, 51, tl->tl_oldIdle.h, 43);
    }
    tl->tl_oldIdle = tpt(kNone, 0);
}

void timeline_drawIdle(t_timeline *tl, t_point pt)
{
    // For an unmoved pointer the line would only be inverted off and on again.
    if (pt.h == tl->tl_oldIdle.h && pt.v == tl->tl_oldIdle.v)
        return;
    PenGuard guard;
    gfx::PenNormal();
    gfx::PenMode(gfx::patXor);
    fore_black();
    if (tl->tl_oldIdle.h != kNone && tl->tl_oldIdle.h >= tl->tl_divider)
        line(tl->tl_oldIdle.h, 51, tl->tl_oldIdle.h, 43);
    if (pt.h > tl->tl_divider && pt.h < data_right(tl)) {
        line(pt.h, 51, pt.h, 43);
        tl->tl_oldIdle = pt;
        gfx::PenMode(gfx::patCopy);
        timeline_drawTime(tl, timeline_posToMS(tl, pt.h));
    } else {
        tl->tl_oldIdle = tpt(kNone, pt.v);
    }
}

} // namespace qib::tl
