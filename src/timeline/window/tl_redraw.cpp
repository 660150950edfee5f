// What the timeline window redraws and when: the timeline's and the tracks' redraw flags, the
// redraw list, the deferred redraw on the main thread, the full redraw of a window update, and
// what moves the visible time range (display start, divider, window size, scroll bars, zoom).
//
// Threads: the flag setters may run on any thread (the play pass sets them on the timer thread
// with overdrive on); off the main thread they only set flags, with atomic operations, and set
// the redraw queue element. Everything that draws runs on the main thread.
#include <algorithm>
#include <unordered_map>

#include "kernel/thread.h"
#include "platform/gfx/region.h"
#include "timeline/window/tl_geometry.h"
#include "timeline/window/window.h"
#include "toolkit/drag.h"

namespace qib::tl {

using namespace tlw;

namespace {

// The zoom level each timeline's window was last laid out at (the timeline sets its zoom fields
// before the window hears of a change).
std::unordered_map<const t_timeline *, long> &shown_zoom()
{
    // Built on the first call and keyed by the timeline's address; a timeline with no entry reads
    // as level 4 in timeline_shownZoom.
    static std::unordered_map<const t_timeline *, long> m;
    return m;
}

// One atomic read-modify-write, so flags set on two threads at once are both kept. The cast keeps
// the low 16 bits, which lets 0xFFFF stand for every flag.
void atomic_or(std::atomic<int16_t> &word, long flags) { word.fetch_or(static_cast<int16_t>(flags)); }

// Runs fn with the window's port current; nothing when the window is not shown.
template <typename F> void with_port(t_timeline *tl, F fn)
{
    if (!win_visible(tl))
        return;
    void *old = wind_setport(tl->tl_wind);
    fn();
    // A null from wind_setport means there is no earlier port to put back.
    if (old)
        wind_restoreport(old);
}

} // namespace

void timeline_qelemSet(t_timeline *tl, long flags)
{
    if (!tl)
        return;
    // The flags go in before the queue element is set; the other way round, the redraw could run
    // and find nothing to do.
    atomic_or(tl->tl_updflags, flags);
    if (tl->tl_updclock)
        qelem_set(tl->tl_updclock);
}

void timeline_spoolTrack(t_timeline *tl, t_tltrack *tr, long trflags, long tlflags)
{
    if (!tl)
        return;
    if (tr) {
        atomic_or(tr->tr_updflags, trflags);
        // The list is the main thread's; from elsewhere the flags alone are enough, since the
        // redraw serves every track's flags.
        if (is_main_thread() && !tr->tr_spooled) {
            // Pushed at the head of the list. Without the tr_spooled test a track already at the
            // head would be linked to itself, and timeline_notspool would never reach the end.
            tr->tr_upd = tl->tl_updateList;
            tl->tl_updateList = tr;
            tr->tr_spooled = 1;
        }
    }
    timeline_qelemSet(tl, tlflags);
}

void timeline_spoolTracks(t_timeline *tl, void *, long trflags, long tlflags)
{
    if (!tl)
        return;
    // With no track to carry the request, the timeline's own flags must still be queued; zero
    // flags queue nothing.
    if (!tl->tl_track) {
        if (tlflags)
            timeline_qelemSet(tl, tlflags);
        return;
    }
    for (t_tltrack *tr = tl->tl_track; tr; tr = tr->tr_next)
        timeline_spoolTrack(tl, tr, trflags, tlflags);
}

void timeline_unspoolTrack(t_timeline *tl, t_tltrack *tr)
{
    if (!tl || !tr)
        return;
    // p points at the link rather than the track, so removing the head and removing a later entry
    // are the same assignment. A track that is not in the list just has its link and mark cleared.
    for (t_tltrack **p = &tl->tl_updateList; *p; p = &(*p)->tr_upd)
        if (*p == tr) {
            *p = tr->tr_upd;
            break;
        }
    tr->tr_upd = nullptr;
    tr->tr_spooled = 0;
}

void timeline_notspool(t_timeline *tl)
{
    if (!tl)
        return;
    t_tltrack *tr = tl->tl_updateList;
    while (tr) {
        // The next link is read first because the lines below clear it.
        t_tltrack *next = tr->tr_upd;
        tr->tr_spooled = 0;
        tr->tr_upd = nullptr;
        tr = next;
    }
    tl->tl_updateList = nullptr;
}

void timeline_unspoolTracks(t_timeline *tl)
{
    if (tl)
        for (t_tltrack *tr = tl->tl_track; tr; tr = tr->tr_next)
            timeline_unspoolTrack(tl, tr);
}

void timeline_updateTracks(t_timeline *tl)
{
    if (tl)
        for (t_tltrack *tr = tl->tl_track; tr; tr = tr->tr_next)
            track_update(tr);
}

// Turns the pending flag bits into drawing, in a fixed order: boxes, background, rulers, numbers,
// selection, menu, time display, time bar, then the tracks. It expects the window's port to be
// current already, which timeline_qfn and timeline_drawImmediate arrange through with_port.
void timeline_draw(t_timeline *tl)
{
    if (!tl || !win_visible(tl))
        return;
    // The clip is saved here and put back before the divider and the tracks are drawn, so a clip
    // left behind by the ruler steps does not limit them.
    gfx::RgnHandle saved = gfx::NewRgn();
    gfx::GetClip(saved);
    // The word is read afresh at each test, so a bit added during the redraw is still seen by the
    // steps after it. Going through unsigned short keeps the top bit from turning the value
    // negative.
    auto f = [&] { return static_cast<long>(static_cast<unsigned short>(tl->tl_updflags)); };
    if (f() & 0x040)
        timeline_recalcTrackBoxes(tl);
    if (f() & 0x100)
        timeline_drawBackground(tl);
    if (f() & 0x001) {
        timeline_drawZoomRuler(tl);
        timeline_drawRuler(tl);
        tl->tl_oldPix = kNone;
    }
    if (f() & 0x002) {
        timeline_drawRulerNumbers(tl);
        timeline_drawZoomHandle(tl);
    }
    if (f() & 0x400)
        timeline_redrawTimeSelection(tl);
    if (f() & 0x020)
        timeline_drawNewTrackMenu(tl);
    if (f() & 0x008) {
        timeline_drawTimeDisplay(tl, tl->tl_currentTime);
        // Taken only when nothing else is pending. With 0x00C, for example, the comparison fails
        // and the 0x004 step below draws the bar instead.
        if (f() == 0x008)
            timeline_redrawTimeBar(tl, tl->tl_currentTime);
    }
    if (f() & 0x004)
        timeline_drawTimeBar(tl, tl->tl_currentTime);
    gfx::SetClip(saved);
    gfx::DisposeRgn(saved);
    // New boxes mean the area under the tracks is erased before they draw. Clearing 0x080 then
    // stops the later test from erasing it twice: 0x0C0 erases once before the tracks, 0x080 alone
    // once after them.
    if (f() & 0x040) {
        timeline_eraseDataBottom(tl);
        timeline_drawDivider(tl);
        tl->tl_updflags.fetch_and(static_cast<int16_t>(~0x080));
    }
    timeline_updateTracks(tl);
    if (f() & 0x080)
        timeline_eraseDataBottom(tl);
    tl->tl_oldXor = kNone;
    // track_update has just run for every track, not only those in the list, so the list can be
    // dropped whole.
    timeline_notspool(tl);
    tl->tl_updflags = 0;
    tl->tl_whenupd = 0;
}

void timeline_qfn(t_timeline *tl)
{
    // Hidden, the flags wait for the next full redraw.
    with_port(tl, [&] { timeline_draw(tl); });
}

// Adds to whatever is already pending, so earlier queued flags are drawn in the same pass. When
// the window is hidden nothing is drawn and the flags stay set.
void timeline_drawImmediate(t_timeline *tl, long trflags, long tlflags)
{
    if (!tl)
        return;
    atomic_or(tl->tl_updflags, tlflags);
    if (trflags)
        for (t_tltrack *tr = tl->tl_track; tr; tr = tr->tr_next)
            atomic_or(tr->tr_updflags, trflags);
    with_port(tl, [&] { timeline_draw(tl); });
}

// Draws every part directly instead of testing tl_updflags, and leaves that word as it found it,
// so flags pending before the call are still there for the next timeline_draw.
void timeline_update(t_timeline *tl)
{
    if (!tl || !win_visible(tl))
        return;
    void *old = wind_setport(tl->tl_wind);
    timeline_recalcTrackBoxes(tl);
    timeline_drawBackground(tl);
    timeline_eraseDataBottom(tl);
    timeline_drawRuler(tl);
    timeline_drawRulerNumbers(tl);
    timeline_drawNewTrackMenu(tl);
    timeline_drawTimeDisplay(tl, tl->tl_currentTime);
    // The bar in the strip's colour around the selection, as every later redraw leaves it.
    timeline_redrawTimeSelection(tl);
    timeline_drawZoomRuler(tl);
    timeline_drawZoomHandle(tl);
    timeline_postUpdate(tl);
    for (t_tltrack *tr = tl->tl_track; tr; tr = tr->tr_next) {
        // A plain store of all bits replaces what was pending, so each track draws in full.
        tr->tr_updflags.store(static_cast<int16_t>(0xFFFF));
        track_update(tr);
    }
    // The bar comes after the tracks, with its remembered position cleared first, since everything
    // it was drawn on has just been repainted.
    tl->tl_oldPix = kNone;
    timeline_drawTimeBar(tl, tl->tl_currentTime);
    // The pointer position is copied and then reset to none, so timeline_drawIdle does not take
    // the repainted mark for one still on screen. If there was no position, nothing is drawn.
    t_point idle = tl->tl_oldIdle;
    tl->tl_oldIdle = tpt(kNone, 0);
    if (idle.h != kNone)
        timeline_drawIdle(tl, idle);
    timeline_notspool(tl);
    tl->tl_whenupd = 0;
    if (old)
        wind_restoreport(old);
}

void timeline_display(t_timeline *tl, long when)
{
    if (!tl)
        return;
    // The time is taken relative to tl_timeOffset and held at zero: 500 with an offset of 800
    // gives 0.
    long t = std::max(0L, when - static_cast<long>(tl->tl_timeOffset));
    if (t == tl->tl_displayTime)
        return;
    tl->tl_displayTime = t;
    // In timeline_draw, 0x406 is the selection (0x400), the time bar (0x004) and the ruler numbers
    // with the zoom handle (0x002).
    timeline_spoolTracks(tl, nullptr, 0x020, 0x406);
}

// The immediate counterpart of timeline_display: it scrolls what is on screen and updates the
// tracks at once, where the other only queues flags.
void timeline_displayNow(t_timeline *tl, long when, long tlflags)
{
    if (!tl)
        return;
    long t = std::max(0L, when - static_cast<long>(tl->tl_timeOffset));
    if (t != tl->tl_displayTime) {
        with_port(tl, [&] {
            // The scroll needs both the new and the old start, so tl_displayTime changes only
            // afterwards, and before the tracks draw from it. A region that comes back is owned
            // here: it becomes the clip once the tracks are done, and is then disposed of.
            gfx::RgnHandle clip = timeline_scrollDisplay(tl, t, tl->tl_displayTime);
            tl->tl_displayTime = t;
            for (t_tltrack *tr = tl->tl_track; tr; tr = tr->tr_next) {
                atomic_or(tr->tr_updflags, 0x820);
                track_update(tr);
            }
            if (clip) {
                gfx::SetClip(clip);
                gfx::DisposeRgn(clip);
            }
        });
        // with_port skips its function for a hidden window, so the new start is stored here,
        // before the scroll bars are adjusted to it.
        if (!win_visible(tl))
            tl->tl_displayTime = t;
        timeline_adjustScroll(tl);
    }
    if (tlflags)
        timeline_drawImmediate(tl, 0, tlflags);
}

long timeline_shownZoom(const t_timeline *tl)
{
    auto it = shown_zoom().find(tl);
    return it == shown_zoom().end() ? 4 : it->second;
}

long timeline_displaystart(t_timeline *tl) { return tl ? tl->tl_displayTime : 0; }

long timeline_displayend(t_timeline *tl)
{
    // The data area's width in pixels is the window less the divider and the 15-pixel scroll bar:
    // 517 wide with the divider at 102 gives 400.
    return tl ? timeline_pixToMS(tl, win_width(tl) - tl->tl_divider - 15) : 0;
}

void timeline_offsettotime(t_timeline *tl)
{
    if (!tl)
        return;
    tl->tl_timeOffset = timeline_posToMS(tl, tl->tl_divider + tl->tl_offset.h) * tl->tl_scrollfactor;
    tl->tl_firstTrack = tl->tl_offset.v;
}

void timeline_divider(t_timeline *tl, long value)
{
    if (!tl || value == tl->tl_divider)
        return;
    // The upper limit keeps the value within the short it is stored in.
    tl->tl_divider = static_cast<short>(std::clamp(value, 102L, 32000L));
    timeline_dividerMoved(tl);
}

void timeline_dividerMoved(t_timeline *tl)
{
    tl->tl_timeStrip = trect(mkrect(102, 0, win_width(tl) - 15, 50));
    with_port(tl, [&] { erase(97, 23, win_width(tl) - 15, 51); });
    // 0x5C7 covers the boxes, background, rulers, numbers, time bar and selection, but leaves out
    // the track menu (0x020) and the time display (0x008).
    timeline_spoolTracks(tl, nullptr, 0xFFFF, 0x5C7);
}

void timeline_wsize(t_timeline *tl)
{
    if (!tl)
        return;
    timeline_modeControl(tl, 0);
    tl->tl_maxTime = static_cast<int32_t>(timeline_maxTime(tl));
    tl->tl_timeStrip = trect(mkrect(tl->tl_divider, 0, win_width(tl) - 15, 50));
    timeline_adjustScroll(tl);
    // timeline_update works out the boxes again, but only for a visible window; this call keeps
    // them right for a hidden one too.
    timeline_recalcTrackBoxes(tl);
    with_port(tl, [&] {
        erase(0, 0, win_width(tl), win_height(tl) - 15);
        timeline_update(tl);
    });
}

void timeline_scroll(t_timeline *tl)
{
    if (!tl || !tl->tl_wind)
        return;
    timeline_modeControl(tl, 0);
    short h = 0, v = 0;
    wind_getsval(tl->tl_wind, &h, &v);
    // A scroll that moved neither bar stops here, which avoids a full redraw.
    if (h == tl->tl_offset.h && v == tl->tl_offset.v)
        return;
    tl->tl_offset.h = h;
    tl->tl_offset.v = v;
    tl->tl_firstTrack = v;
    // The horizontal bar counts in units of tl_scrollfactor: position 30 with a factor of 100
    // starts the display at 3000.
    tl->tl_displayTime = static_cast<long>(h) * tl->tl_scrollfactor;
    // All flags include 0x040, so timeline_draw recalculates the track boxes for the new first
    // track before drawing.
    timeline_drawImmediate(tl, 0xFFFF, 0xFFFF);
}

void timeline_zoom(t_timeline *tl, long level)
{
    // Both tables are indexed by level minus one, and each kScale entry is half its kMsPerMaj
    // entry; level 4 gives 2000 and 1000. A change to one table needs the matching change in the
    // other.
    static constexpr long kMsPerMaj[10] = {20000, 10000, 5000, 2000, 1000, 500, 200, 100, 50, 20};
    static constexpr long kScale[10] = {10000, 5000, 2500, 1000, 500, 250, 100, 50, 25, 10};
    if (!tl)
        return;
    tl->tl_pixPerMS = 20.0f;
    // The clamp must come before the table lookups. It also ends zooming at the limits:
    // timeline_zoomIn at level 10 asks for 11 and gets 10.
    level = std::clamp(level, 1L, 10L);
    // Compared with the recorded level, not tl_zoomLevel, which may already hold the new value,
    // and done before the record is overwritten on the next line.
    bool changed = level != timeline_shownZoom(tl);
    shown_zoom()[tl] = level;
    tl->tl_zoomLevel = static_cast<int32_t>(level);
    tl->tl_msPerMaj = static_cast<int32_t>(kMsPerMaj[level - 1]);
    tl->tl_timeScale = static_cast<int32_t>(kScale[level - 1]);
    // A new zoom: fixed-width events take the duration their width now stands for.
    if (changed)
        for (t_tltrack *tr = tl->tl_track; tr; tr = tr->tr_next)
            for (t_event *e = tr->tr_event; e; e = e->e_next)
                if (e->e_constantWidth)
                    track_makeEventRect(tr, e, 0);
    timeline_adjustScroll(tl);
    // Puts the current time half a page into the view: with no time offset, time 5000 and a page
    // of 4000 start the display at 3000. If the start does not change this call queues nothing, so
    // the full redraw below is still needed.
    timeline_display(tl, tl->tl_currentTime - tl->tl_pageScroll / 2);
    timeline_drawImmediate(tl, 0xFFFF, 0xFFFF);
}

namespace {

void do_zoom_level(t_timeline *tl, t_symbol *, short argc, t_atom *argv)
{
    if (!argc || !argv)
        return;
    // The old level is kept before timeline_zoom overwrites it, because the handle has to be
    // erased at its old stop. An argument that is not a long falls back to this level.
    long old = tl->tl_zoomLevel;
    long level = argv[0].a_type == A_LONG ? static_cast<long>(argv[0].a_w.w_long) : old;
    timeline_zoom(tl, level);
    timeline_redrawZoomHandle(tl, old, tl->tl_zoomLevel);
}

void defer_zoom(t_timeline *tl, long level)
{
    t_atom a;
    a.a_type = A_LONG;
    a.a_w.w_long = static_cast<t_atom_long>(level);
    defer(tl, reinterpret_cast<method>(do_zoom_level), nullptr, 1, &a);
}

} // namespace

void timeline_zoomLevel(t_timeline *tl, long level)
{
    if (tl)
        defer_zoom(tl, level);
}
void timeline_zoomIn(t_timeline *tl)
{
    // The target level is worked out at the time of the call, not when the deferred function runs.
    if (tl)
        defer_zoom(tl, tl->tl_zoomLevel + 1);
}
void timeline_zoomOut(t_timeline *tl)
{
    if (tl)
        defer_zoom(tl, tl->tl_zoomLevel - 1);
}

void timeline_postUpdate(t_timeline *tl)
{
    if (!tl || !win_visible(tl))
        return;
    t_wind *w = tl->tl_wind;
    with_port(tl, [&] {
        PenGuard guard;
        int H = win_height(tl), W = win_width(tl);
        int right = std::min(W - 15, w->w_hsleft - 1);
        gfx::Rect r = mkrect(72, H - 14, right, H);
        // In a narrow window the strip has no width left. Leaving before the regions are made
        // means there is nothing to dispose of.
        if (r.right <= r.left)
            return;
        gfx::RgnHandle old = gfx::NewRgn(), add = gfx::NewRgn(), clip = gfx::NewRgn();
        gfx::GetClip(old);
        gfx::RectRgn(add, &r);
        // The current clip may exclude the strip, so it is widened to take it in while drawing and
        // put back afterwards. The zoom functions below use the same pattern.
        gfx::UnionRgn(old, add, clip);
        gfx::SetClip(clip);
        erase_in(20, r.left, r.top, r.right, r.bottom);
        fore_black();
        line(r.left, r.top - 1, r.right - 1, r.top - 1);
        // The strip is already erased at this point, so an empty message simply removes the last
        // one.
        if (tl->tl_message[0]) {
            gfx::TextFont(3);
            gfx::TextFace(0);
            gfx::TextSize(9);
            gfx::MoveTo(82, static_cast<int16_t>(r.top + 10));
            checkdrawstr(tl->tl_message, static_cast<short>(r.width() - 10));
        }
        gfx::SetClip(old);
        gfx::DisposeRgn(old);
        gfx::DisposeRgn(add);
        gfx::DisposeRgn(clip);
    });
}

void timeline_drawZoomRuler(t_timeline *tl)
{
    if (!tl || !win_visible(tl))
        return;
    t_wind *w = tl->tl_wind;
    with_port(tl, [&] {
        PenGuard guard;
        int H = win_height(tl);
        // The ruler stops at 72, where the message strip of timeline_postUpdate starts, or earlier
        // if the scroll bar begins before that; stops beyond the edge get no tick.
        int right = std::min<int>(w->w_hsleft - 1, 72);
        gfx::RgnHandle old = gfx::NewRgn(), add = gfx::NewRgn(), clip = gfx::NewRgn();
        gfx::GetClip(old);
        gfx::Rect strip = mkrect(0, H - 14, right, H);
        gfx::RectRgn(add, &strip);
        gfx::UnionRgn(old, add, clip);
        gfx::SetClip(clip);
        erase_in(20, 0, H - 14, right, H);
        fore_black();
        for (int i = 0; i < 10; ++i)
            if (kZoomStops[i] < right)
                line(kZoomStops[i], H - 14, kZoomStops[i], H - 12);
        gfx::SetClip(old);
        gfx::DisposeRgn(old);
        gfx::DisposeRgn(add);
        gfx::DisposeRgn(clip);
    });
}

void timeline_drawZoomAt(t_timeline *tl, long level)
{
    if (!tl || !win_visible(tl))
        return;
    with_port(tl, [&] {
        int H = win_height(tl), x = zoom_stop_x(level);
        gfx::RgnHandle old = gfx::NewRgn(), add = gfx::NewRgn(), clip = gfx::NewRgn();
        gfx::GetClip(old);
        // 9 by 8 pixels, the size of the handle picture, set around the level's stop.
        // timeline_redrawZoomHandle erases the same rectangle, so the two must change together.
        gfx::Rect r = mkrect(x - 5, H - 10, x + 4, H - 2);
        gfx::RectRgn(add, &r);
        gfx::UnionRgn(old, add, clip);
        gfx::SetClip(clip);
        if (tl->tl_inColor) {
            PenGuard guard;
            erase_in(20, r.left, r.top, r.right, r.bottom);
            picture_draw(kPicZoomHandle, r.left, r.top);
        } else {
            // picture_at draws one pixel up and left of its point, so adding 1 to each coordinate
            // puts the black and white handle exactly where the colour one goes.
            picture_at(kPicZoomHandle + 1, static_cast<int16_t>(r.left + 1), static_cast<int16_t>(r.top + 1));
        }
        gfx::SetClip(old);
        gfx::DisposeRgn(old);
        gfx::DisposeRgn(add);
        gfx::DisposeRgn(clip);
    });
}

void timeline_drawZoomHandle(t_timeline *tl)
{
    if (tl)
        timeline_drawZoomAt(tl, tl->tl_zoomLevel);
}

void timeline_redrawZoomHandle(t_timeline *tl, long oldlevel, long newlevel)
{
    if (!tl)
        return;
    with_port(tl, [&] {
        int H = win_height(tl), x = zoom_stop_x(oldlevel);
        gfx::RgnHandle old = gfx::NewRgn(), add = gfx::NewRgn(), clip = gfx::NewRgn();
        gfx::GetClip(old);
        gfx::Rect r = mkrect(x - 5, H - 10, x + 4, H - 2);
        gfx::RectRgn(add, &r);
        gfx::UnionRgn(old, add, clip);
        gfx::SetClip(clip);
        {
            PenGuard guard;
            erase_in(20, r.left, r.top, r.right, r.bottom);
            // The tick under the old handle comes back.
            if (r.top <= H - 12)
                line(x, H - 14, x, H - 12);
        }
        gfx::SetClip(old);
        gfx::DisposeRgn(old);
        gfx::DisposeRgn(add);
        gfx::DisposeRgn(clip);
    });
    // Drawn after the old handle is erased, so the handle is still there when both levels are the
    // same. The level's text is posted even if the window is hidden.
    timeline_drawZoomAt(tl, newlevel);
    timeline_post(tl, timeline_zoomInfo(newlevel));
}

void timeline_cursor(t_timeline *tl, t_point pt, long extra, long modifiers)
{
    if (!tl || qib_isdragging())
        return;
    t_tltrack *tr = nullptr;
    long index = 0;
    long part = timeline_clickInTrack(tl, pt, &tr, &index);
    int W = win_width(tl), H = win_height(tl);
    // The divider can be grabbed over three pixels, 101 to 103 when it is at 102, from below the
    // ruler to the scroll bar. It is tested first, so it wins over a track boundary at the same
    // point.
    if (pt.h >= tl->tl_divider - 1 && pt.h <= tl->tl_divider + 1 && pt.v >= 52 && pt.v < H - 15) {
        wind_setcursor(9); // left and right: the divider
        return;
    }
    if (part == 1 && pt.h > 0 && pt.h < W - 15 && pt.v < H - 15) {
        wind_setcursor(8); // the track boundary
        return;
    }
    if (tr)
        track_cursor(tr, pt, extra, modifiers);
    else
        wind_setcursor(1);
    if (tl->tl_mode != 3)
        with_port(tl, [&] { timeline_drawIdle(tl, pt); });
    // Tested last, so with no target track cursor 1 replaces whatever track_cursor chose.
    if (!tl->tl_targetTrack)
        wind_setcursor(1);
}

} // namespace qib::tl
