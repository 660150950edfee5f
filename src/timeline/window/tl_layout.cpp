// The stacking of tracks in the timeline window and the boxes of each track header; collapsing
// and expanding track heights.
#include "timeline/window/tl_geometry.h"
#include "timeline/window/window.h"

namespace qib::tl {

using namespace tlw;

// Everything here derives from tr_vOffset, tr_height, tl_divider, tl_showMute and the window size,
// so a change to one of these leaves the boxes stale until this runs again.
void recalculateTrackBoxes(t_timeline *tl, t_tltrack *tr)
{
    if (!tl || !tr)
        return;
    int y0 = tr->tr_vOffset, d = tl->tl_divider;
    tr->tr_numberBox = trect(mkrect(2, y0 + 2, 17, y0 + 18));
    tr->tr_actionIconBox = trect(mkrect(19, y0 + 3, 35, y0 + 19));
    // The mute icon takes its room from the name: with the divider at 102 the name ends at 85 and
    // the icon spans 88 to 100, while without it the name runs to 99.
    int name_right = tl->tl_showMute ? d - 17 : d - 3;
    tr->tr_nameBox = trect(mkrect(38, y0 + 4, name_right, y0 + 20));
    tr->tr_textPane = trect(mkrect(38 + 3, y0 + 4 + 1, name_right - 2, y0 + 20 - 3));
    if (tl->tl_showMute)
        tr->tr_padlockBox = trect(mkrect(d - 14, y0 + 5, d - 2, y0 + 17));
    else
        tr->tr_padlockBox = trect(mkrect(0, 0, 0, 0));
    int H = win_height(tl);
    int bottom = y0 + tr->tr_height;
    // Only a track that starts above the scroll-bar row is cut there: with H 300, y0 270 and
    // height 42, the bottom goes from 312 to 285.
    if (y0 < H - 15 && bottom > H - 15)
        bottom = H - 15;
    tr->tr_editBox = trect(mkrect(d + 1, y0 + 1, data_right(tl), bottom));
}

void timeline_stackTracks(t_timeline *tl)
{
    if (!tl)
        return;
    long overflow = timeline_trackOverflow(tl);
    if (!tl->tl_track) {
        tl->tl_trackBottom = 52;
        tl->tl_trackCount = 0;
        timeline_adjustScroll(tl);
        return;
    }
    long n = 0;
    t_tltrack *tr = tl->tl_track;
    if (overflow <= 1) {
        tl->tl_firstTrack = 0;
    } else {
        // Tracks scrolled off the top get a number and are hidden, but keep their old offset and
        // boxes.
        for (; tr && n < tl->tl_firstTrack; tr = tr->tr_next, ++n) {
            tr->tr_number = n;
            tr->tr_visible = 0;
        }
        if (!tr) {
            tl->tl_trackBottom = 52;
            tl->tl_trackCount = n;
            timeline_adjustScroll(tl);
            return;
        }
    }
    int y = 51, H = win_height(tl);
    for (; tr; tr = tr->tr_next, ++n) {
        tr->tr_prevOffset = tr->tr_vOffset;
        tr->tr_vOffset = static_cast<short>(y);
        // A track whose top is at or below the scroll-bar row shows nothing.
        tr->tr_visible = y < H - 15;
        recalculateTrackBoxes(tl, tr);
        y += tr->tr_height;
        tr->tr_number = n;
    }
    // With y starting at 51, this agrees with the 52 set above when no track is stacked.
    tl->tl_trackBottom = static_cast<short>(y + 1);
    tl->tl_trackCount = n;
    timeline_adjustScroll(tl);
}

void timeline_collapse(t_timeline *tl, long selected_only)
{
    if (!tl)
        return;
    for (t_tltrack *tr = tl->tl_track; tr; tr = tr->tr_next) {
        if (selected_only && tr->tr_mode != 1)
            continue;
        tr->tr_expandedHeight = tr->tr_height;
        track_height(tr, 21);
    }
}

void timeline_expand(t_timeline *tl, long selected_only)
{
    if (!tl)
        return;
    for (t_tltrack *tr = tl->tl_track; tr; tr = tr->tr_next) {
        if (selected_only && tr->tr_mode != 1)
            continue;
        // A zero tr_expandedHeight means no height was saved, so 42 is used.
        track_height(tr, tr->tr_expandedHeight ? tr->tr_expandedHeight : 42);
    }
}

} // namespace qib::tl
