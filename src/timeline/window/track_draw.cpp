// Track drawing: the header (number, action icon, name, mute icon, the band of a selected track)
// and the event area, where each event's editor draws it and selected events carry a crawling
// dotted frame; the clipping and readout services tracks give their editors. Main thread only.
#include <algorithm>
#include <cstdio>

#include "platform/gfx/region.h"
#include "platform/text/text.h"
#include "timeline/window/tl_geometry.h"
#include "timeline/window/window.h"
#include "toolkit/textedit.h"

namespace qib::tl {

using namespace tlw;

// Repaints one track from its pending update flags. track_update turns the current clip into a
// time range, draws the flagged header parts, then either the whole event list or just the update
// list, and clears the flags. Event rectangles count their rows from the track's top, so drawing
// adds tr_vOffset to reach window coordinates. Event drawing sits between a clip begin and a clip
// end, which share one saved region and a nesting count. The time range is global too, so
// track_calcTimeMask has to run before in_time_mask is consulted.
long g_track_update_start = 0;
long g_track_update_end = 0;
// Phase of the dotted frames, 0 to 7, shared by the tracks; track_showAllEventsSelected steps it.
short g_track_pen_index = 0;

namespace {

// F8 rotated left one bit per row; phase p is the eight bytes from byte p.
constexpr uint8_t kFrameBytes[15] = {0xF8, 0xF1, 0xE3, 0xC7, 0x8F, 0x1F, 0x3E, 0x7C,
                                     0xF8, 0xF1, 0xE3, 0xC7, 0x8F, 0x1F, 0x3E};

gfx::Pattern frame_pattern(int phase)
{
    gfx::Pattern p;
    // The mask keeps the phase in 0 to 7, so the highest index read is 7 + 7 = 14, the last of the
    // 15 bytes.
    for (int i = 0; i < 8; ++i)
        p.pat[i] = kFrameBytes[(phase & 7) + i];
    return p;
}

// The nested clip shared by all tracks: only one track draws at a time.
int s_clip_depth = 0;
// Holds the clip found by the outermost begin. It is allocated once and reused, and its contents
// matter only while s_clip_depth is above 0.
gfx::RgnHandle s_clip_saved = nullptr;

bool window_shown(t_tltrack *tr) { return tr && tr->tr_parent && win_visible(tr->tr_parent); }

// The event's rectangle in window coordinates.
gfx::Rect window_rect(t_tltrack *tr, t_event *e)
{
    gfx::Rect r = grect(*e->e_rect);
    r.top = static_cast<int16_t>(r.top + tr->tr_vOffset);
    r.bottom = static_cast<int16_t>(r.bottom + tr->tr_vOffset);
    return r;
}

// Frames are drawn around selected events only while the track is active, its edit mode is 0 and
// its mode is not 9.
bool frames_shown(t_tltrack *tr) { return tr->tr_active && tr->tr_editMode == 0 && tr->tr_mode != 9; }

bool in_time_mask(t_event *e)
{
    // Both ends are inclusive. With a range of 1000 to 2000 ms, an event at 900 lasting 100 still
    // counts because it ends at 1000, while one starting at 2001 does not.
    return e->e_start + e->e_duration >= g_track_update_start && e->e_start <= g_track_update_end;
}

} // namespace

void *track_set_port(t_tltrack *tr)
{
    if (!window_shown(tr))
        return nullptr;
    return wind_setport(tr->tr_parent->tl_wind);
}

// Narrows the clip to the track's event area and hands back the bounds of what remains. Each begin
// needs a matching end, because the saved clip returns only when the count falls back to its first
// level.
void track_clip_begin(t_tltrack *tr, t_rect *answer)
{
    if (!window_shown(tr))
        return;
    // An inner begin just counts: the clip is already narrowed, and saving it again would lose the
    // outer clip. It leaves answer unwritten, so a nested caller must not rely on it.
    if (s_clip_depth > 0) {
        ++s_clip_depth;
        return;
    }
    if (!s_clip_saved)
        s_clip_saved = gfx::NewRgn();
    gfx::GetClip(s_clip_saved);
    gfx::RgnHandle box = gfx::NewRgn(), clip = gfx::NewRgn();
    gfx::Rect eb = grect(tr->tr_editBox);
    gfx::RectRgn(box, &eb);
    gfx::SectRgn(s_clip_saved, box, clip);
    // Cutting with the port's visible region as well makes the reported bounds leave out covered
    // parts of the window. Without a port, the bounds come from the old clip and the edit box
    // alone.
    gfx::GrafPtr port = gfx::GetQDPort();
    if (port) {
        gfx::RgnHandle vis = gfx::NewRgn();
        gfx::GetPortVisibleRegion(port, vis);
        gfx::SectRgn(clip, vis, clip);
        gfx::DisposeRgn(vis);
    }
    gfx::SetClip(clip);
    if (answer) {
        gfx::Rect b;
        // These are bounds: if the clip is not a plain rectangle, they also take in pixels that
        // cannot be drawn.
        gfx::GetRegionBounds(clip, &b);
        *answer = trect(b);
    }
    gfx::DisposeRgn(box);
    gfx::DisposeRgn(clip);
    s_clip_depth = 1;
}

void track_clip_end(t_tltrack *tr)
{
    if (!window_shown(tr))
        return;
    // At depth 1 the saved clip goes back. At depth 0, an end with no begin, nothing is restored
    // and the count stays 0 instead of going negative.
    if (s_clip_depth <= 1) {
        if (s_clip_depth == 1 && s_clip_saved)
            gfx::SetClip(s_clip_saved);
        s_clip_depth = 0;
        return;
    }
    --s_clip_depth;
}

namespace {
gfx::RgnHandle s_time_clip = nullptr;
}

// Opens the clip to the window less 15 pixels at the right and bottom, so readouts can be drawn
// outside the track's own area. Unlike the event clip it does not count nesting: a second begin
// before the end would overwrite the saved clip.
void track_timeClipBegin(t_tltrack *tr)
{
    if (!window_shown(tr))
        return;
    if (!s_time_clip)
        s_time_clip = gfx::NewRgn();
    gfx::GetClip(s_time_clip);
    t_timeline *tl = tr->tr_parent;
    gfx::Rect r = mkrect(0, 0, win_width(tl) - 15, win_height(tl) - 15);
    gfx::ClipRect(&r);
}

void track_timeClipEnd(t_tltrack *tr)
{
    if (window_shown(tr) && s_time_clip)
        gfx::SetClip(s_time_clip);
}

void track_draw_time(t_tltrack *tr, long ms)
{
    if (!window_shown(tr))
        return;
    // The port comes first because the clip belongs to the current port; the clip is then put back
    // before the port is switched away. The two drag readout methods below keep the same order.
    void *old = track_setport(tr);
    track_timeClipBegin(tr);
    timeline_drawTime(tr->tr_parent, ms);
    track_timeClipEnd(tr);
    if (old)
        wind_restoreport(old);
}

void track_drawDragParam(t_tltrack *tr, const char *text)
{
    if (!window_shown(tr))
        return;
    void *old = track_setport(tr);
    track_timeClipBegin(tr);
    timeline_drawDragParam(tr->tr_parent, text);
    track_timeClipEnd(tr);
    if (old)
        wind_restoreport(old);
}

void track_eraseDragTime(t_tltrack *tr)
{
    if (!window_shown(tr))
        return;
    void *old = track_setport(tr);
    track_timeClipBegin(tr);
    timeline_eraseDragTime(tr->tr_parent);
    track_timeClipEnd(tr);
    if (old)
        wind_restoreport(old);
}

// Exclusive-or drawing means that a second call with the same rectangle restores the pixels. The
// drags depend on this: they must erase with exactly the rectangle they last drew.
void FrameXorGrayRect(const t_rect *r)
{
    if (!r)
        return;
    PenGuard guard;
    // PenNormal resets mode and pattern, so it has to come before the two calls that set them.
    gfx::PenNormal();
    gfx::PenMode(gfx::patXor);
    gfx::PenPat(&gfx::kGrayPat);
    fore_black();
    gfx::Rect g = grect(*r);
    gfx::FrameRect(&g);
}

// Region counterpart of FrameXorGrayRect, with the same rule: an identical second call removes the
// outline.
void myDrawGrayRgn(gfx::RgnHandle rgn)
{
    if (!rgn)
        return;
    PenGuard guard;
    gfx::PenNormal();
    gfx::PenMode(gfx::patXor);
    gfx::PenPat(&gfx::kGrayPat);
    fore_black();
    gfx::FrameRgn(rgn);
}

// Sets just the two rectangles. Line breaks still follow the old width until TECalText runs, which
// is why track_drawName calls it straight afterwards.
void ReCalcNameBox(te::Record *te, const t_rect *r)
{
    if (!te || !r)
        return;
    te->destRect = grect(*r);
    te->viewRect = grect(*r);
}

void track_drawNumber(t_tltrack *tr)
{
    if (!window_shown(tr) || !tr->tr_visible)
        return;
    PenGuard guard;
    back_white();
    fore_black();
    gfx::Rect nb = grect(tr->tr_numberBox);
    gfx::EraseRect(&nb);
    char buf[24];
    // tr_number counts from 0 and the display from 1. The text is padded to two characters, so
    // track 0 gives "1" and a space, and track 11 gives "12".
    std::snprintf(buf, sizeof buf, "%-2ld", static_cast<long>(tr->tr_number + 1));
    gfx::TextFont(3);
    gfx::TextSize(9);
    gfx::TextFace(0);
    gfx::MoveTo(5, static_cast<int16_t>(tr->tr_vOffset + 15));
    int n = 0;
    while (buf[n])
        ++n;
    gfx::DrawText(buf, 0, static_cast<int16_t>(n));
    tr->tr_high = 0;
}

void track_drawActionIcon(t_tltrack *tr)
{
    if (!window_shown(tr) || !tr->tr_visible || !tr->tr_actionIcon)
        return;
    PenGuard guard;
    tr->tr_actionIcon(&tr->tr_actionIconBox);
}

void track_drawName(t_tltrack *tr)
{
    if (!window_shown(tr) || !tr->tr_visible)
        return;
    PenGuard guard;
    back_white();
    fore_black();
    gfx::Rect pane = grect(tr->tr_textPane);
    gfx::Rect frame = pane;
    gfx::InsetRect(&frame, -2, -2);
    te::Record *te = track_namerecord(tr);
    // While the name is being edited (mode 2) the edit record owns the text, so its contents are
    // drawn, not tr_name, which may still hold the old name.
    if (tr->tr_mode == 2 && te) {
        ReCalcNameBox(te, &tr->tr_textPane);
        te::TECalText(te);
        gfx::EraseRect(&pane);
        te::TEUpdate(&pane, te);
        te::TEActivate(te);
        gfx::FrameRect(&frame);
        return;
    }
    gfx::EraseRect(&pane);
    gfx::TextFont(3);
    gfx::TextSize(9);
    gfx::TextFace(0);
    gfx::MoveTo(42, static_cast<int16_t>(tr->tr_vOffset + 15));
    checkdrawstr(tr->tr_name ? tr->tr_name->s_name : "", static_cast<short>(pane.width() - 1));
    fore_index(0);
    gfx::FrameRect(&frame);
}

void track_drawMute(t_tltrack *tr)
{
    if (!window_shown(tr) || !tr->tr_visible || !tr->tr_parent->tl_showMute)
        return;
    int16_t id;
    // The picture depends on colour and mute together: in colour 4214 is muted and 4216 is not;
    // otherwise 4215 is muted and 4217 is not.
    if (tr->tr_inColor)
        id = tr->tr_mute ? 4214 : 4216;
    else
        id = tr->tr_mute ? 4215 : 4217;
    picture_draw(id, tr->tr_padlockBox.left, tr->tr_padlockBox.top);
}

void track_drawPreview(t_tltrack *) {}
void track_drawSolo(t_tltrack *) {}

void track_drawBottomDivider(t_tltrack *tr)
{
    if (!window_shown(tr) || !tr->tr_visible)
        return;
    PenGuard guard;
    gfx::PenNormal();
    fore_black();
    int y = tr->tr_vOffset + tr->tr_height;
    line(0, y, win_width(tr->tr_parent) - 15, y);
}

void track_eraseAction(t_tltrack *tr)
{
    if (!window_shown(tr) || !tr->tr_visible)
        return;
    PenGuard guard;
    back_white();
    // Starts one row below the track's top, so the divider of a track ending at that row survives.
    // For an offset of 51 and a height of 40, erasing starts at row 52.
    erase(0, tr->tr_vOffset + 1, tr->tr_parent->tl_divider, tr->tr_vOffset + tr->tr_height);
}

namespace {
gfx::Rect header_band(t_tltrack *tr)
{
    return mkrect(0, tr->tr_editBox.top, tr->tr_editBox.left - 1, tr->tr_editBox.bottom);
}
} // namespace

// Inverts the header band, so a second call would undo the first. It must follow a fresh erase or
// an explicit request, as track_update arranges. It draws in whatever port is current.
void track_hilite(t_tltrack *tr)
{
    if (!window_shown(tr) || tr->tr_mode != 1)
        return;
    gfx::Rect r = header_band(tr);
    gfx::InvertRect(&r);
}

void track_unhilite(t_tltrack *tr)
{
    if (!window_shown(tr))
        return;
    {
        void *old = track_setport(tr);
        PenGuard guard;
        back_white();
        gfx::Rect r = header_band(tr);
        gfx::EraseRect(&r);
        if (old)
            wind_restoreport(old);
    }
    // 0xF1F holds the header bits and leaves out 0x020 and 0x040, so the events are not redrawn.
    // The highlight bit in it has an effect only if the mode is still 1 at the next update.
    timeline_spoolTrack(tr->tr_parent, tr, 0xF1F, 0);
}

void track_drawEvent(t_tltrack *tr, t_event *e, t_rect *clip, long preview)
{
    if (!tr || !e)
        return;
    // The editor sees the rectangle in window coordinates: with an offset of 51, a top of 4 reads
    // 55 during the call. The same dy is subtracted afterwards instead of restoring a copy, so a
    // size change made by the editor is kept.
    short dy = tr->tr_vOffset;
    e->e_rect->top = static_cast<short>(e->e_rect->top + dy);
    e->e_rect->bottom = static_cast<short>(e->e_rect->bottom + dy);
    event_call_update(e, clip, preview);
    e->e_rect->top = static_cast<short>(e->e_rect->top - dy);
    e->e_rect->bottom = static_cast<short>(e->e_rect->bottom - dy);
}

void track_showEventSelected(t_tltrack *tr, t_event *e)
{
    if (!window_shown(tr) || !e)
        return;
    void *old = track_setport(tr);
    track_clipBegin(tr, nullptr);
    {
        PenGuard guard;
        gfx::PenNormal();
        // The pattern is drawn in copy mode, dots in black and gaps in white, so a frame in the
        // next phase simply replaces the previous one and no erase is needed.
        gfx::Pattern p = frame_pattern(g_track_pen_index);
        gfx::PenPat(&p);
        fore_black();
        back_white();
        gfx::Rect r = window_rect(tr, e);
        // The frame lies one pixel outside the event, which is why erasing or invalidating a
        // selected event also grows its rectangle by one.
        gfx::InsetRect(&r, -1, -1);
        gfx::FrameRect(&r);
    }
    track_clipEnd(tr);
    if (old)
        wind_restoreport(old);
}

// Needs the event to be still selected and its rectangle still the one that was framed, so call it
// before changing either.
void track_unshowEventSelected(t_tltrack *tr, t_event *e)
{
    if (!window_shown(tr) || !e || !tr->tr_visible || !event_selected(e))
        return;
    void *old = track_setport(tr);
    track_clipBegin(tr, nullptr);
    {
        PenGuard guard;
        gfx::PenNormal();
        // Bit-clear with solid black turns the frame's pixels to background, whatever phase the
        // dots were in.
        gfx::PenMode(gfx::patBic);
        gfx::PenPat(&gfx::kBlackPat);
        fore_black();
        back_white();
        gfx::Rect r = window_rect(tr, e);
        gfx::InsetRect(&r, -1, -1);
        gfx::FrameRect(&r);
    }
    track_clipEnd(tr);
    if (old)
        wind_restoreport(old);
}

void track_showAllEventsSelected(t_tltrack *tr)
{
    if (!tr)
        return;
    for (t_event *e = tr->tr_event; e; e = e->e_next)
        if (event_selected(e))
            track_showEventSelected(tr, e);
    // Stepped once after the whole pass, so this track's frames share a phase; 7 wraps to 0.
    g_track_pen_index = static_cast<short>((g_track_pen_index + 1) & 7);
}

void track_layoutEvent(t_tltrack *tr, t_event *e)
{
    // A fixed-width event keeps its duration while the zoom stays (it changes only with the zoom
    // or a resize): here it only moves to its start.
    if (e->e_constantWidth) {
        // The width has to be read before left changes. A rectangle from 100 to 140 whose start
        // now falls at 80 becomes 80 to 120.
        int width = e->e_rect->right - e->e_rect->left;
        e->e_rect->left = track_MSToPos(tr, e->e_start);
        e->e_rect->right = clamp16(e->e_rect->left + width);
    } else {
        track_makeEventRect(tr, e, 0);
    }
}

void track_drawAllData(t_tltrack *tr)
{
    if (!window_shown(tr))
        return;
    {
        PenGuard guard;
        back_white();
        gfx::Rect eb = grect(tr->tr_editBox);
        gfx::EraseRect(&eb);
    }
    t_rect clip{};
    track_clipBegin(tr, &clip);
    for (t_event *e = tr->tr_event; e; e = e->e_next) {
        // Layout runs even for events outside the time range, so the overlap tests in
        // track_invalidateRect find current rectangles for them too.
        track_layoutEvent(tr, e);
        if (in_time_mask(e)) {
            track_drawEvent(tr, e, &clip, tr->tr_preview);
            // The frame opens its own clip inside this one; the nesting count keeps its end from
            // restoring the outer clip too early.
            if (event_selected(e) && frames_shown(tr))
                track_showEventSelected(tr, e);
        }
    }
    track_clipEnd(tr);
}

// Redraws just the events linked through e_upd, without erasing the background. They keep their
// present width and move to their start, so whoever resizes an event must set its right edge
// before spooling it.
void track_redrawEvents(t_tltrack *tr)
{
    if (!window_shown(tr))
        return;
    track_calcTimeMask(tr);
    t_rect clip{};
    track_clipBegin(tr, &clip);
    for (t_event *e = tr->tr_updateList; e; e = e->e_upd) {
        int width = e->e_rect->right - e->e_rect->left;
        e->e_rect->left = track_MSToPos(tr, e->e_start);
        e->e_rect->right = clamp16(e->e_rect->left + width);
        if (in_time_mask(e)) {
            track_drawEvent(tr, e, &clip, tr->tr_preview);
            if (event_selected(e) && frames_shown(tr))
                track_showEventSelected(tr, e);
        }
    }
    track_clipEnd(tr);
    track_noespool(tr);
}

void track_invalidateRect(t_tltrack *tr, t_event *e)
{
    if (!tr || !e)
        return;
    // Both rectangles are relative to the track's top, so no offset is needed. An overlapping
    // event may have lost pixels when this one was erased, so it is queued for redrawing.
    gfx::Rect r = grect(*e->e_rect);
    if (event_selected(e))
        gfx::InsetRect(&r, -1, -1);
    for (t_event *o = tr->tr_event; o; o = o->e_next) {
        if (o == e)
            continue;
        gfx::Rect other = grect(*o->e_rect), meet;
        if (gfx::SectRect(&r, &other, &meet))
            track_spoolEventLast(tr, o);
    }
}

void track_eraseEvent(t_tltrack *tr, t_event *e)
{
    if (!window_shown(tr) || !e || !tr->tr_visible)
        return;
    t_timeline *tl = tr->tr_parent;
    // The range runs from the display start over the visible page plus one tl_msPerMaj. An event
    // outside it returns early, and then its neighbours are not queued either.
    long from = tl->tl_displayTime, to = tl->tl_displayTime + tl->tl_pageScroll + tl->tl_msPerMaj;
    if (e->e_start + e->e_duration < from || e->e_start > to)
        return;
    void *old = track_setport(tr);
    track_clipBegin(tr, nullptr);
    {
        PenGuard guard;
        back_white();
        gfx::Rect r = window_rect(tr, e);
        if (event_selected(e))
            gfx::InsetRect(&r, -1, -1);
        gfx::EraseRect(&r);
    }
    track_clipEnd(tr);
    if (old)
        wind_restoreport(old);
    track_invalidateRect(tr, e);
}

// Converts the clip's left and right edges to times. A clip that starts in the header uses the
// display start instead, and the right edge stops 15 pixels short of the window: in a 400 pixel
// window a clip ending at 500 is read at 385.
void track_calcTimeMask(t_tltrack *tr)
{
    t_timeline *tl = tr->tr_parent;
    gfx::RgnHandle clip = gfx::NewRgn();
    gfx::GetClip(clip);
    gfx::Rect b;
    gfx::GetRegionBounds(clip, &b);
    gfx::DisposeRgn(clip);
    g_track_update_start = b.left > tl->tl_divider ? timeline_posToMS(tl, b.left) : tl->tl_displayTime;
    int right = std::min<int>(b.right, win_width(tl) - 15);
    g_track_update_end = timeline_posToMS(tl, right);
}

void track_update(t_tltrack *tr)
{
    if (!tr)
        return;
    t_timeline *tl = tr->tr_parent;
    long f = static_cast<unsigned short>(tr->tr_updflags);
    bool erased = false;
    if (window_shown(tr) && tr->tr_visible && tr->tr_vOffset < win_height(tl) - 15) {
        gfx::Rect band = mkrect(0, tr->tr_vOffset, win_width(tl), tr->tr_vOffset + tr->tr_height);
        gfx::GrafPtr port = gfx::GetQDPort();
        gfx::RgnHandle vis = gfx::NewRgn(), clip = gfx::NewRgn();
        // Stays true when there is no port to ask, so drawing then goes ahead.
        bool meets = true;
        if (port) {
            gfx::GetPortVisibleRegion(port, vis);
            gfx::GetClip(clip);
            meets = gfx::RectInRgn(&band, vis) && gfx::RectInRgn(&band, clip);
        }
        gfx::DisposeRgn(vis);
        gfx::DisposeRgn(clip);
        if (meets) {
            track_namerecord(tr);
            track_calcTimeMask(tr);
            // The erase goes first because it covers the whole header. Anything drawn before it
            // would be lost.
            if (f & 0x010) {
                track_eraseAction(tr);
                erased = true;
            }
            if (f & 0x001)
                track_drawNumber(tr);
            if (f & 0x800)
                track_drawBottomDivider(tr);
            if (f & 0x004)
                track_drawActionIcon(tr);
            if (f & 0x002)
                track_drawName(tr);
            if (f & 0x100)
                track_drawMute(tr);
            if (f & 0x200)
                track_drawPreview(tr);
            if (f & 0x400)
                track_drawSolo(tr);
            // A full redraw already covers the events on the update list, so 0x040 counts only
            // when 0x020 is absent.
            if (f & 0x020)
                track_drawAllData(tr);
            else if (f & 0x040)
                track_redrawEvents(tr);
            // The inversion comes last, over the finished header. Without an erase or the 0x008
            // bit the band is still inverted, and doing it again would turn the highlight off.
            if (tr->tr_mode == 1 && (erased || (f & 0x008)))
                track_hilite(tr);
        }
    }
    // Pending work is dropped even when nothing was drawn, so a track that was hidden or off
    // screen has to be spooled again once it shows.
    track_noespool(tr);
    tr->tr_updflags = 0;
}

} // namespace qib::tl
