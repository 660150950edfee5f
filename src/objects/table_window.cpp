// The table editor window: the graph's layout and zoom, drawing, the tools (select, hand, pencil,
// line) with the palette, scrolling, and the Edit menu (cut, copy, paste, clear, select all).
//
// Every change to the picture goes through an update of the window (invalidating it), so the
// graph is drawn in one place and the same way whatever thread changed the values.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "objects/class_util.h"
#include "objects/table_record.h"
#include "kernel/thread.h"
#include "patcher/upcalls.h"
#include "platform/gfx/draw.h"
#include "platform/host/host.h"
#include "platform/text/text.h"
#include "toolkit/window.h"

namespace qib::objects {
namespace {

// Turns a table's values into a picture and mouse actions back into values. tabwind_chkzoom
// settles the shift and zoom of each axis, tabwind_cliprange derives the value of the top row from
// them, and tabwind_chkscroll then works out the visible size and the offsets. Drawing and
// hit-testing share the conversion helpers built on those fields, so the three must run in that
// order after a zoom change. Edits store values under the record's lock and then invalidate the
// window through tabwind_update_all; the later update message does the painting.
constexpr int kGraphLeft = 32, kGraphTop = 12;
constexpr int kPaletteWidth = 22, kPaletteHeight = 145;
constexpr int kZoomLimit = 3;
constexpr t_atom_long kMaxPastedSize = 1 << 24; // the largest table a paste may make
constexpr size_t kPasteWordMax = 79;

// Pixel width of the whole table. The shift divides first and rounds down, then the zoom
// multiplies: 1000 values at shift 2 take 250 columns, 128 values at zoom 1 take 256. The 64-bit
// type keeps a large size from overflowing when zoomed.
int64_t full_width(const t_tabwind *w, t_atom_long size)
{
    return (static_cast<int64_t>(size) >> w->w_xshift) << w->w_xzoom;
}

// A signed table shows as many values below zero as from zero up, hence twice the height: range
// 128 unzoomed is 128 rows, or 256 when signed.
int64_t full_height(const t_tabwind *w)
{
    int64_t h = (static_cast<int64_t>(w->w_range) >> w->w_yshift) << w->w_yzoom;
    return w->w_signed ? 2 * h : h;
}

int win_width(const t_tabwind *w) { return w->w_wind ? w->w_wind->w_x2 - w->w_wind->w_x1 : 210; }
int win_height(const t_tabwind *w) { return w->w_wind ? w->w_wind->w_y2 - w->w_wind->w_y1 : 167; }

// Room for the graph after the margins, never negative, cut to a whole number of zoomed cells so
// the right edge does not split one. A window 215 wide leaves 133, which becomes 128 at zoom 3.
int64_t avail_width(const t_tabwind *w)
{
    return std::max<int64_t>(win_width(w) - 82, 0) & ~((int64_t{1} << w->w_xzoom) - 1);
}
int64_t avail_height(const t_tabwind *w)
{
    return std::max<int64_t>(win_height(w) - 39, 0) & ~((int64_t{1} << w->w_yzoom) - 1);
}

// Index at a column of the full graph, and the column of an index.
t_atom_long index_at(const t_tabwind *w, int64_t col)
{
    // At shift 2 column 10 is index 40; at zoom 3 columns 8 to 15 are all index 1. col_of goes the
    // other way but drops the remainder, so at shift 2 index 41 maps to column 10 and comes back
    // as 40.
    return static_cast<t_atom_long>((col << w->w_xshift) >> w->w_xzoom);
}
int64_t col_of(const t_tabwind *w, t_atom_long i)
{
    return (static_cast<int64_t>(i) << w->w_xzoom) >> w->w_xshift;
}
t_atom_long value_at(const t_tabwind *w, int64_t row)
{
    // Rows grow downward while values grow upward, so row 0 is w_cliprange. With range 128 and no
    // shift, row 0 is 127 and row 127 is 0; in a signed table row 128 is -1.
    return static_cast<t_atom_long>(w->w_cliprange - ((row << w->w_yshift) >> w->w_yzoom));
}
int64_t row_of(const t_tabwind *w, t_atom_long v)
{
    // Widened before the subtraction, so a stored value far outside the range cannot overflow. A
    // value above w_cliprange gives a negative row, which draw_contents skips.
    return ((static_cast<int64_t>(w->w_cliprange) - v) << w->w_yzoom) >> w->w_yshift;
}

gfx::Rect grect(int left, int top, int right, int bottom)
{
    return gfx::Rect{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
                     static_cast<int16_t>(right)};
}

gfx::Rect graph_rect(const t_tabwind *w)
{
    return grect(kGraphLeft, kGraphTop, kGraphLeft + w->w_xdisp, kGraphTop + w->w_ydisp);
}

void draw_text(int h, int v, const std::string &s, bool centred = false, bool right_aligned = false)
{
    // The drawing calls take a string whose first byte is its length, so at most 255 characters
    // fit and longer text is cut.
    unsigned char p[256];
    size_t n = std::min<size_t>(s.size(), 255);
    p[0] = static_cast<unsigned char>(n);
    std::memcpy(p + 1, s.data(), n);
    int wd = gfx::StringWidth(p);
    if (centred)
        h -= wd / 2;
    else if (right_aligned)
        h -= wd;
    gfx::MoveTo(static_cast<int16_t>(h), static_cast<int16_t>(v));
    gfx::DrawString(p);
}

std::string value_text(const t_tabwind *w, t_atom_long v)
{
    // Note names are used for 0 to 127 when the mode is on; other values fall through to plain
    // numbers. The note comes back with its length in the first byte.
    if (w->w_ylegmode && v < 128 && v >= 0) {
        unsigned char note[64];
        NumToNote(v, note);
        return std::string(reinterpret_cast<char *>(note + 1), note[0]);
    }
    return std::to_string(v);
}

std::string zoom_text(t_atom_long shift, t_atom_long zoom)
{
    char buf[32];
    // Screen pixels to table units: zoom 2 reads "4:1", shift 3 reads "1:8", and neither reads
    // "1:1".
    std::snprintf(buf, sizeof buf, "%ld:%ld", zoom ? (1L << zoom) : 1L, shift ? (1L << shift) : 1L);
    return buf;
}

// The palette, drawn in code: the guide switch, four tools, two zoom rows.
void draw_palette(const t_tabwind *w)
{
    gfx::Rect all = grect(0, 0, kPaletteWidth, kPaletteHeight);
    gfx::EraseRect(&all);
    gfx::FrameRect(&all);
    static const char *const tools[] = {"S", "H", "P", "L"};
    // The tool rows are 20 pixels high and start at 20, so row number and w_selmode agree:
    // palette_click divides the click's height by 20 to get the mode. Changing the spacing here
    // means changing it there.
    for (int k = 0; k < 4; ++k) {
        int top = 20 + 20 * k;
        gfx::MoveTo(0, static_cast<int16_t>(top));
        gfx::LineTo(kPaletteWidth - 1, static_cast<int16_t>(top));
        draw_text(11, top + 14, tools[k], true);
    }
    gfx::MoveTo(0, 100);
    gfx::LineTo(kPaletteWidth - 1, 100);
    gfx::MoveTo(0, 123);
    gfx::LineTo(kPaletteWidth - 1, 123);
    draw_text(11, 110, zoom_text(w->w_xshift, w->w_xzoom), true);
    draw_text(11, 133, zoom_text(w->w_yshift, w->w_yzoom), true);
    draw_text(5, 121, "<");
    draw_text(14, 121, ">");
    draw_text(5, 144, "<");
    draw_text(14, 144, ">");
    gfx::Rect sw = grect(1, 1, 22, 18);
    if (w->w_crossguide)
        gfx::PaintRect(&sw);
    else {
        gfx::EraseRect(&sw);
        gfx::FrameRect(&sw);
    }
    // Inverted after the letters are drawn, so the chosen tool's letter stays readable. Mode 3
    // inverts from 61 up to 80, inside its dividing lines.
    int top = 20 * w->w_selmode;
    gfx::Rect row = grect(1, top + 1, kPaletteWidth - 1, top + 20);
    gfx::InvertRect(&row);
}

int text_width(const std::string &s)
{
    unsigned char p[256];
    size_t n = std::min<size_t>(s.size(), 255);
    p[0] = static_cast<unsigned char>(n);
    std::memcpy(p + 1, s.data(), n);
    return gfx::StringWidth(p);
}

// The index and value under the mouse, with their guides when the pencil or line tool is on.
void draw_legends(const t_tabwind *w, t_atom_long first, t_atom_long last, t_atom_long n)
{
    // The moving index must not run over the first and last index printed on the same line, so
    // their widths set its limits. The right limit is applied before the left, so in a very narrow
    // graph the left one wins.
    const int lo = kGraphLeft + text_width(std::to_string(first)) + 2;
    const int hi = kGraphLeft + w->w_xdisp - text_width(std::to_string(last)) - 2;
    auto place = [&](const std::string &t) {
        int wd = text_width(t);
        int h = w->w_xcenter - wd / 2;
        h = std::min(h, hi - wd);
        return std::max(h, lo);
    };
    std::string index = std::to_string(w->w_xwas);
    draw_text(place(index), w->w_ydisp + 22, index);
    // Above the graph goes the value stored at the index, beside it the value the pointer stands
    // for. The stored one is left out when the index is no longer inside the table, as after a
    // shrink.
    if (w->w_xwas >= 0 && w->w_xwas < n) {
        std::string above = value_text(w, w->w_vwas);
        draw_text(place(above), 10, above);
    }
    int row = w->w_ycenter - kGraphTop;
    // Keeps the pointer's value clear of the two fixed labels: near the top it goes below the
    // upper label, whose baseline is 20, and lower down it follows the pointer but stops 10 pixels
    // above the bottom label.
    int base = row < 25 ? 31 : std::min(w->w_ycenter + 5, w->w_ydisp + 1);
    draw_text(w->w_xdisp + 35, base, value_text(w, w->w_ywas));
    if (w->w_crossguide && (w->w_selmode == 3 || w->w_selmode == 4)) {
        static const gfx::Pattern kGrey{{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}};
        gfx::PenPat(&kGrey);
        // Exclusive-or leaves the points under the guides visible. The pen is as thick as one cell
        // in each direction, and PenNormal afterwards keeps the pattern and mode from leaking into
        // later drawing.
        gfx::PenMode(gfx::patXor);
        gfx::PenSize(static_cast<int16_t>(1 << w->w_xzoom), 1);
        gfx::MoveTo(static_cast<int16_t>(w->w_xcenter), kGraphTop);
        gfx::Line(0, static_cast<int16_t>(w->w_ydisp - 1));
        gfx::PenSize(1, static_cast<int16_t>(1 << w->w_yzoom));
        gfx::MoveTo(kGraphLeft, static_cast<int16_t>(w->w_ycenter));
        gfx::Line(static_cast<int16_t>(w->w_xdisp - 1 - (1 << w->w_xzoom)), 0);
        gfx::PenNormal();
    }
}

void draw_contents(const t_tabwind *w)
{
    gfx::TextFont(3);
    gfx::TextSize(9);
    gfx::TextMode(gfx::srcOr);
    // The values are copied under the lock and drawn from the copy, so a thread storing values
    // does not wait for the drawing, and a resize meanwhile cannot pull the memory away.
    std::vector<t_atom_long> values;
    {
        TabLock lock(w);
        if (w->w_tab)
            values.assign(*w->w_tab, *w->w_tab + w->w_size);
    }
    const t_atom_long n = static_cast<t_atom_long>(values.size());
    const int64_t xstep = int64_t{1} << w->w_xzoom;
    const int pw = static_cast<int>(xstep), ph = 1 << w->w_yzoom;
    // One point for each cell, not for each value. At shift 2 neighbouring columns show values 0,
    // 4, 8 and those between are not drawn; at zoom 3 the loop moves 8 pixels for each index. The
    // limit to n - 1 covers a table that shrank since the layout was computed.
    for (int64_t c = 0; c < w->w_xdisp && n > 0; c += xstep) {
        t_atom_long i = std::min<t_atom_long>(index_at(w, c + w->w_xoff), n - 1);
        int64_t row = row_of(w, values[i]) - w->w_yoff;
        // A value outside the visible rows leaves its column blank instead of being pinned to an
        // edge.
        if (row < 0 || row >= w->w_ydisp)
            continue;
        gfx::Rect pt = grect(kGraphLeft + static_cast<int>(c), kGraphTop + static_cast<int>(row),
                             kGraphLeft + static_cast<int>(c) + pw, kGraphTop + static_cast<int>(row) + ph);
        gfx::Rect g = graph_rect(w), cut;
        if (gfx::SectRect(&pt, &g, &cut))
            gfx::PaintRect(&cut);
    }
    // Drawn one pixel outside the graph so the frame does not cover points in the outermost cells.
    gfx::Rect frame = graph_rect(w);
    gfx::InsetRect(&frame, -1, -1);
    gfx::FrameRect(&frame);
    t_atom_long first = index_at(w, w->w_xoff);
    // The outer limit makes an empty table print 0 rather than -1.
    t_atom_long last =
        std::max<t_atom_long>(std::min<t_atom_long>(index_at(w, w->w_xoff + w->w_xdisp - 1), n - 1), 0);
    draw_text(kGraphLeft, w->w_ydisp + 22, std::to_string(first));
    draw_text(kGraphLeft + w->w_xdisp, w->w_ydisp + 22, std::to_string(last), false, true);
    draw_text(w->w_xdisp + 35, 20, value_text(w, value_at(w, w->w_yoff)));
    draw_text(w->w_xdisp + 35, w->w_ydisp + 11, value_text(w, value_at(w, w->w_yoff + w->w_ydisp - 1)));
    if (w->w_act && w->w_xwas != kNoLegend)
        draw_legends(w, first, last, n);
    // The selection runs from w_selstart up to but not including w_selend. Indices 10 to 20 at
    // zoom 1 with no offset invert columns 20 to 40. Both ends are limited to the view, so a
    // selection scrolled out of sight gives equal ends and inverts nothing. It comes last because
    // it has to invert the finished points.
    if (w->w_act && w->w_selend > w->w_selstart) {
        int64_t a = std::clamp<int64_t>(col_of(w, w->w_selstart) - w->w_xoff, 0, w->w_xdisp);
        int64_t b = std::clamp<int64_t>(col_of(w, w->w_selend) - w->w_xoff, 0, w->w_xdisp);
        if (b > a) {
            gfx::Rect sel = grect(kGraphLeft + static_cast<int>(a), kGraphTop,
                                  kGraphLeft + static_cast<int>(b), kGraphTop + w->w_ydisp);
            gfx::InvertRect(&sel);
        }
    }
}

void tabwind_update(t_tabwind *w)
{
    if (!w->w_wind)
        return;
    gfx::Rect all = grect(0, 0, win_width(w), win_height(w));
    // Text is drawn in an or mode that adds to what is there, so without the erase old labels
    // would show through new ones.
    gfx::EraseRect(&all);
    draw_palette(w);
    draw_contents(w);
}

// Applies the window's scroll values as offsets after the layout changed.
void set_scroll_from_offsets(t_tabwind *w)
{
    // Here the offsets go into the scroll bars, divided by the scale because the bars hold 16-bit
    // values. tabwind_chkscroll reads the bars back and sets the final offsets, so callers run it
    // next.
    if (w->w_wind)
        wind_setsval(w->w_wind, static_cast<short>(w->w_xoff / w->w_xscale),
                     static_cast<short>(w->w_yoff / w->w_yscale));
}

void tabwind_setoffset(t_tabwind *w, t_atom_long index, t_atom_long value)
{
    t_atom_long n = tabwind_size(w);
    // Puts the given index and value in the middle of the view, on each axis where the picture is
    // larger than the room. Just the lower limit is applied here; tabwind_chkscroll applies the
    // upper one.
    if (full_width(w, n) > avail_width(w))
        w->w_xoff = static_cast<t_atom_long>(std::max<int64_t>(col_of(w, index) - avail_width(w) / 2, 0));
    if (full_height(w) > avail_height(w))
        w->w_yoff = static_cast<t_atom_long>(std::max<int64_t>(row_of(w, value) - avail_height(w) / 2, 0));
    set_scroll_from_offsets(w);
}

void tabwind_fatzoom(t_tabwind *w, bool full)
{
    // Fully zoomed on both axes, either kind of call goes back to 1:1, which makes the command
    // cycle. Otherwise a full zoom jumps to 8:1, and a single step first removes shift and then
    // adds zoom, with the vertical axis following the horizontal one.
    if (w->w_xzoom == kZoomLimit && w->w_yzoom == kZoomLimit) {
        w->w_xshift = w->w_yshift = w->w_xzoom = w->w_yzoom = 0;
    } else if (full) {
        w->w_xshift = w->w_yshift = 0;
        w->w_xzoom = w->w_yzoom = kZoomLimit;
    } else if (w->w_xshift > 0) {
        w->w_xshift = w->w_yshift = w->w_xshift - 1;
    } else {
        w->w_xzoom = std::min<t_atom_long>(w->w_xzoom + 1, kZoomLimit);
        w->w_yzoom = w->w_xzoom;
    }
    tabwind_chkzoom(w);
    tabwind_cliprange(w);
}

// The index and value under a local point, each limited to the graph and the table.
void point_to_iv(const t_tabwind *w, t_point p, t_atom_long &i, t_atom_long &v)
{
    // A point outside the graph counts as the nearest edge, so a drag may leave the graph or the
    // window: with 128 columns, a pointer at 500 gives column 127. The inner limits keep the upper
    // bound from falling below 0 for an empty graph or table.
    int64_t col = std::clamp<int64_t>(p.h - kGraphLeft, 0, std::max<int>(w->w_xdisp - 1, 0));
    int64_t row = std::clamp<int64_t>(p.v - kGraphTop, 0, std::max<int>(w->w_ydisp - 1, 0));
    t_atom_long n = tabwind_size(w);
    i = std::clamp<t_atom_long>(index_at(w, col + w->w_xoff), 0, std::max<t_atom_long>(n - 1, 0));
    v = value_at(w, row + w->w_yoff);
}

void tabwind_drag(t_tabwind *w, t_point p, bool dragging)
{
    t_atom_long i, v;
    // Done before the lock is taken: the conversion asks for the table's size, which needs the
    // same lock, and a std::mutex cannot be locked twice by one thread.
    point_to_iv(w, p, i, v);
    {
        TabLock lock(w);
        const t_atom_long n = w->w_size;
        if (n > 0) {
            t_atom_long *vals = *w->w_tab;
            // w_dragx survives from the last edit, and the table may have shrunk since.
            w->w_dragx = std::clamp<t_atom_long>(w->w_dragx, 0, n - 1);
            int64_t dist = static_cast<int64_t>(i) - w->w_dragx;
            // The same or a neighbouring index needs a single store. It also keeps a distance of 0
            // away from the division below.
            if (dist >= -1 && dist <= 1) {
                vals[i] = v;
            } else {
                // 20.12 fixed point, in 64 bits so that no distance or value can overflow.
                int64_t from = vals[w->w_dragx];
                int64_t adist = dist < 0 ? -dist : dist;
                // Draws a line back from the pointer to w_dragx, whose own value is left alone.
                // From index 10 holding 0 to index 14 with value 10, step is 10240 and acc starts
                // at 40960; adding 2048 rounds to nearest, so indices 14, 13, 12, 11 get 10, 8, 5,
                // 3.
                int64_t step = ((static_cast<int64_t>(v) - from) * 4096) / adist;
                int64_t acc = static_cast<int64_t>(v) * 4096;
                int dir = dist < 0 ? 1 : -1;
                for (int64_t k = i; k != w->w_dragx; k += dir) {
                    vals[k] = static_cast<t_atom_long>((acc + 2048) >> 12);
                    acc -= step;
                }
            }
            // The next segment starts where this one ended, which joins fast pencil strokes. The
            // line tool and a shifted pencil click also start from here.
            w->w_dragx = i;
        }
    }
    tabwind_update_all(w);
    if (!dragging)
        tabwind_changed(w);
}

t_point local_of(const t_tabwind *w, t_point global)
{
    // Needs an open window; tabwind_click checks for one before any tracking starts.
    t_point p = global;
    p.h = static_cast<short>(p.h - w->w_wind->w_x1);
    p.v = static_cast<short>(p.v - w->w_wind->w_y1);
    return p;
}

void select_all(t_tabwind *w)
{
    w->w_selstart = 0;
    w->w_selend = tabwind_size(w);
    tabwind_update_all(w);
}

void zoom_step(t_tabwind *w, bool horizontal, bool out)
{
    t_atom_long &shift = horizontal ? w->w_xshift : w->w_yshift;
    t_atom_long &zoom = horizontal ? w->w_xzoom : w->w_yzoom;
    // Folds shift and zoom into one number, positive for shift and negative for zoom, so a step
    // passes smoothly through 1:1: shift 1 is 1, then 0, then -1 for zoom 1. At either limit
    // nothing changes and nothing is redrawn.
    long code = zoom ? -zoom : shift;
    long next = std::clamp<long>(code + (out ? 1 : -1), -3, 6);
    if (next == code)
        return;
    // The index and value at the graph's centre stay at its centre.
    t_atom_long ci, cv;
    t_point centre;
    centre.h = static_cast<short>(kGraphLeft + w->w_xdisp / 2);
    centre.v = static_cast<short>(kGraphTop + w->w_ydisp / 2);
    // Read before shift and zoom change, because the conversion depends on both.
    point_to_iv(w, centre, ci, cv);
    shift = next > 0 ? next : 0;
    zoom = next > 0 ? 0 : -next;
    // The order matters: tabwind_chkzoom may adjust the new zoom, the top row's value depends on
    // the resulting vertical shift, centring needs that value, and tabwind_chkscroll limits the
    // outcome.
    tabwind_chkzoom(w);
    tabwind_cliprange(w);
    tabwind_setoffset(w, ci, cv);
    tabwind_chkscroll(w);
    tabwind_update_all(w);
}

void palette_click(t_tabwind *w, t_point p, bool dbl)
{
    int row = p.v < 100 ? p.v / 20 : 5;
    if (row == 0) {
        w->w_crossguide = !w->w_crossguide;
    } else if (row <= 4) {
        // A double click acts when its tool is already chosen: the select tool selects the whole
        // table, the pencil zooms fully in or, if already there, back to 1:1, around the graph's
        // centre.
        if (dbl && row == w->w_selmode) {
            if (row == 1)
                select_all(w);
            else if (row == 3) {
                t_atom_long ci, cv;
                t_point centre;
                centre.h = static_cast<short>(kGraphLeft + w->w_xdisp / 2);
                centre.v = static_cast<short>(kGraphTop + w->w_ydisp / 2);
                point_to_iv(w, centre, ci, cv);
                tabwind_fatzoom(w, true);
                tabwind_setoffset(w, ci, cv);
                tabwind_chkscroll(w);
            }
        }
        w->w_selmode = static_cast<char>(row);
    } else if ((p.v >= 112 && p.v < 122) || (p.v >= 135 && p.v < 145)) {
        // Steps while the button is held inside the zoom button, no sooner than 450 ms apart.
        const bool horizontal = p.v < 123, out = p.h >= 11;
        const int top = horizontal ? 112 : 135, left = out ? 11 : 0;
        zoom_step(w, horizontal, out);
        uint32_t last = host::host().ticks();
        t_point g;
        while (host::host().track_mouse(g)) {
            t_point lp = local_of(w, g);
            bool in = lp.h >= left && lp.h < left + 11 && lp.v >= top && lp.v < top + 10;
            if (in && host::host().ticks() - last >= 27) {
                zoom_step(w, horizontal, out);
                last = host::host().ticks();
            }
        }
        tabwind_update_all(w);
        return;
    }
    tabwind_update_all(w);
    t_point g;
    // Holds on until the button is released, so the rest of the press stays with the palette.
    while (host::host().track_mouse(g)) {
    }
}

void tabwind_click(t_tabwind *w, t_point p, long dbl, long mods)
{
    if (!w->w_wind)
        return;
    if (wind_defaultscroll(w->w_wind, p, static_cast<short>(w->w_ydisp)))
        return;
    if (p.h < kPaletteWidth && p.v < kPaletteHeight) {
        palette_click(w, p, dbl != 0);
        return;
    }
    gfx::Rect g = graph_rect(w);
    gfx::Point gp{p.v, p.h};
    if (!gfx::PtInRect(gp, &g)) {
        // A click above or below the graph but within its width drops the selection; in the other
        // margins it does nothing.
        if (p.h >= kGraphLeft && p.h < kGraphLeft + w->w_xdisp) {
            w->w_selstart = w->w_selend = 0;
            tabwind_update_all(w);
        }
        return;
    }
    t_atom_long i, v;
    point_to_iv(w, p, i, v);
    t_point gl;
    switch (w->w_selmode) {
    case 1: {
        t_atom_long anchor = i;
        // A shifted click keeps the selection end farther from the pointer. With 10 to 20
        // selected, a click at 12 anchors at 19 and gives 12 to 20; a click at 30 anchors at 10
        // and gives 10 to 31.
        if ((mods & QIB_MOD_SHIFT) && w->w_selend > w->w_selstart)
            anchor = i < (w->w_selstart + w->w_selend) / 2 ? w->w_selend - 1 : w->w_selstart;
        t_atom_long at = i;
        w->w_selstart = w->w_selend = anchor;
        while (host::host().track_mouse(gl)) {
            point_to_iv(w, local_of(w, gl), at, v);
            w->w_selstart = std::min(anchor, at);
            w->w_selend = std::max(anchor, at) + 1;
            tabwind_update_all(w);
        }
        // Runs once more with the release point, so a plain click that never moved still selects
        // one value.
        point_to_iv(w, local_of(w, gl), at, v);
        w->w_selstart = std::min(anchor, at);
        w->w_selend = std::max(anchor, at) + 1;
        tabwind_update_all(w);
        return;
    }
    case 2: {
        t_point start = p;
        t_atom_long x0 = w->w_xoff, y0 = w->w_yoff;
        bool more = true;
        while (more) {
            // The body runs after the release too, so the final position counts. Offsets are
            // worked out from where the drag began, not from the last step, so rounding to whole
            // cells does not add up.
            more = host::host().track_mouse(gl);
            t_point lp = local_of(w, gl);
            int64_t fw = full_width(w, tabwind_size(w)), fh = full_height(w);
            int64_t nx = std::clamp<int64_t>(x0 - (lp.h - start.h), 0, std::max<int64_t>(fw - w->w_xdisp, 0));
            int64_t ny = std::clamp<int64_t>(y0 - (lp.v - start.v), 0, std::max<int64_t>(fh - w->w_ydisp, 0));
            w->w_xoff = static_cast<t_atom_long>(nx & ~((int64_t{1} << w->w_xzoom) - 1));
            w->w_yoff = static_cast<t_atom_long>(ny & ~((int64_t{1} << w->w_yzoom) - 1));
            // The offsets have to pass through the scroll bars, since tabwind_chkscroll takes them
            // from there and would otherwise put the old ones back.
            set_scroll_from_offsets(w);
            tabwind_chkscroll(w);
            tabwind_update_all(w);
        }
        return;
    }
    case 3:
        // With the command key the pencil zooms one step around the clicked index and value, both
        // taken before the zoom changed.
        if (mods & QIB_MOD_CMD) {
            tabwind_fatzoom(w, false);
            tabwind_setoffset(w, i, v);
            tabwind_chkscroll(w);
            tabwind_update_all(w);
            return;
        }
        // A plain pencil click starts its line at the pointer, so the first store touches one
        // value. With shift, w_dragx keeps the end of the last edit and a line is drawn from it.
        if (!(mods & QIB_MOD_SHIFT))
            w->w_dragx = i;
        [[fallthrough]];
    default:
        w->w_selstart = w->w_selend = 0;
        tabwind_dirty(w);
        tabwind_drag(w, p, true);
        while (host::host().track_mouse(gl))
            tabwind_drag(w, local_of(w, gl), true);
        // Just this last call passes false, so a whole stroke reports one change, at the release.
        tabwind_drag(w, local_of(w, gl), false);
        return;
    }
}

void tabwind_act(t_tabwind *w, long on)
{
    w->w_act = on ? 1 : 0;
    // Forgets the last pointer position, so no old legend appears until the mouse moves over the
    // window again.
    w->w_xwas = w->w_ywas = kNoLegend;
    tabwind_update_all(w);
}

void tabwind_scroll(t_tabwind *w)
{
    tabwind_chkscroll(w);
    tabwind_update_all(w);
}

void tabwind_wsize(t_tabwind *w, long, long)
{
    tabwind_chkscroll(w);
    tabwind_update_all(w);
}

void tabwind_cursor(t_tabwind *w, t_point p, long, long active)
{
    gfx::Rect g = graph_rect(w);
    gfx::Point gp{p.v, p.h};
    bool inside = p.h >= kGraphLeft && p.v >= 0 && p.h < win_width(w) - 15 && p.v < win_height(w) - 15;
    if (w->w_act && active && inside && w->w_wind && wind_isfront(w->w_wind)) {
        t_atom_long i, v;
        point_to_iv(w, p, i, v);
        // Moving within one cell changes nothing, so the window is redrawn when the index or value
        // changes and not for each mouse event.
        if (i != w->w_xwas || v != w->w_ywas) {
            w->w_xwas = i;
            w->w_ywas = v;
            w->w_vwas = tabwind_get(w, i);
            // Taken from the index, not the pointer, so the guide snaps to its cell: at zoom 3
            // unscrolled, a pointer at 45 is index 1 and the guide stands at 40.
            w->w_xcenter = static_cast<short>(kGraphLeft + col_of(w, i) - w->w_xoff);
            w->w_ycenter = static_cast<short>(kGraphTop + row_of(w, v) - w->w_yoff);
            tabwind_update_all(w);
        }
    }
    static const int cursors[] = {1, 3, 4, 5, 6}; // arrow, I-beam, hand, pencil, cross
    host::host().set_cursor(gfx::PtInRect(gp, &g) ? cursors[std::clamp<int>(w->w_selmode, 1, 4)] : 1);
}

void tabwind_chkmenu(t_tabwind *w, t_menuinfo *m)
{
    if (!m)
        return;
    bool sel = w->w_selend > w->w_selstart;
    std::string text;
    m->i_cut = sel;
    // Any text enables paste; whether it holds numbers is not looked at here.
    m->i_paste = g_patcher_up.clipboard_text_get(text) && !text.empty();
    m->i_save = 1;
    m->i_range = 1;
    m->i_selectall = w->w_selmode == 1;
}

bool copy_selection(t_tabwind *w)
{
    std::string text;
    {
        TabLock lock(w);
        // The table may have shrunk since the selection was made. Nothing is copied then, and
        // tabwind_cut leaves the values alone too.
        if (w->w_selend <= w->w_selstart || w->w_selstart < 0 || w->w_selend > w->w_size)
            return false;
        char buf[32];
        for (t_atom_long i = w->w_selstart; i < w->w_selend; ++i) {
            // Lines break after table indices ending in 9, not after ten copied values: copying 8
            // to 12 puts the return after the second number.
            std::snprintf(buf, sizeof buf, "%ld%c", static_cast<long>((*w->w_tab)[i]),
                          i % 10 == 9 ? '\r' : ' ');
            text += buf;
        }
    }
    g_patcher_up.clipboard_text_put(text);
    return true;
}

void tabwind_copy(t_tabwind *w) { copy_selection(w); }

void tabwind_clr(t_tabwind *w)
{
    t_atom_long newsize;
    {
        TabLock lock(w);
        t_atom_long a = std::clamp<t_atom_long>(w->w_selstart, 0, w->w_size);
        t_atom_long b = std::clamp<t_atom_long>(w->w_selend, 0, w->w_size);
        if (b <= a)
            return;
        t_atom_long *v = *w->w_tab;
        // Closes the gap: with 8 values and 2 to 5 selected, values 5 to 7 move to 2 to 4 and the
        // new size is 5. Removing them all leaves a single 0, because a table keeps at least one
        // value.
        std::memmove(v + a, v + b, sizeof(t_atom_long) * static_cast<size_t>(w->w_size - b));
        newsize = w->w_size - (b - a);
        if (newsize == 0)
            v[0] = 0;
    }
    w->w_selstart = w->w_selend = 0;
    // Called with the lock released, since the resize needs it for itself.
    tabwind_dosize(w, std::max<t_atom_long>(newsize, 1));
    tabwind_dirty(w);
}

void tabwind_cut(t_tabwind *w)
{
    if (copy_selection(w))
        tabwind_clr(w);
}

void tabwind_paste(t_tabwind *w)
{
    std::string text;
    if (!g_patcher_up.clipboard_text_get(text) || text.empty())
        return;
    std::vector<t_atom_long> vals;
    size_t i = 0;
    const t_atom_long room = kMaxPastedSize;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        size_t start = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        if (i == start)
            break;
        // A word longer than 79 characters is cut, but i already stands past its end, so the rest
        // is not read as another number.
        std::string word = text.substr(start, std::min(i - start, kPasteWordMax));
        if (static_cast<t_atom_long>(vals.size()) >= room) {
            qib_error("table: paste: too many values, the rest is dropped");
            break;
        }
        vals.push_back(w->w_signed ? static_cast<t_atom_long>(atosl(word.c_str()))
                                   : static_cast<t_atom_long>(atoul(word.c_str())));
    }
    t_atom_long start, end;
    {
        TabLock lock(w);
        start = std::clamp<t_atom_long>(w->w_selstart, 0, w->w_size);
        end = std::clamp<t_atom_long>(w->w_selend, 0, w->w_size);
        // Without a selection the pasted values go in at the start of the table.
        if (end <= start)
            start = end = 0;
        // Replacing 3 of 10 values with 4 makes 11. When the limit is passed, the pasted values
        // lose their tail and the table's own values are kept.
        int64_t newsize = static_cast<int64_t>(w->w_size) - (end - start) + static_cast<int64_t>(vals.size());
        if (newsize > kMaxPastedSize) {
            qib_error("table: paste: too many values, the rest is dropped");
            vals.resize(static_cast<size_t>(vals.size() - (newsize - kMaxPastedSize)));
            newsize = kMaxPastedSize;
        }
        // The result is built aside first, so a failed resize returns with the table as it was.
        std::vector<t_atom_long> all(*w->w_tab, *w->w_tab + w->w_size);
        all.erase(all.begin() + start, all.begin() + end);
        all.insert(all.begin() + start, vals.begin(), vals.end());
        if (all.empty())
            all.push_back(0);
        if (sysmem_resizehandle(reinterpret_cast<t_handle>(w->w_tab), sizeof(t_atom_long) * all.size())) {
            ouchstring("%s", "Out of memory");
            return;
        }
        // The handle is followed again because resizing may have moved the block.
        std::memcpy(*w->w_tab, all.data(), sizeof(t_atom_long) * all.size());
        w->w_size = static_cast<t_atom_long>(all.size());
    }
    // The pasted values become the selection, ready to be cut or replaced again.
    w->w_selstart = start;
    w->w_selend = start + static_cast<t_atom_long>(vals.size());
    tabwind_dirty(w);
    tabwind_chkzoom(w);
    tabwind_chkscroll(w);
    tabwind_update_all(w);
}

void tabwind_selall(t_tabwind *w) { select_all(w); }
void tabwind_font(t_tabwind *w)
{
    if (w->w_wind) {
        w->w_wind->w_font = 3;
        w->w_wind->w_fsize = 9;
    }
}

long tabwind_saveto_m(t_tabwind *w, char *name, long vol)
{
    return tabwind_saveto(w, name, static_cast<short>(vol));
}

} // namespace

void tabwind_window_methods()
{
    // The handlers sit in an unnamed namespace, so these registrations are how the window's
    // messages reach them.
    addmess(reinterpret_cast<method>(tabwind_click), "click", ARG_DIRECT, 0);
    add_direct<&tabwind_update>("update");
    add_direct<&tabwind_act>("activate");
    add_direct<&tabwind_scroll>("scroll");
    add_direct<&tabwind_saveto_m>("saveto");
    add_direct<&tabwind_wsize>("wsize");
    add_direct<&tabwind_copy>("copy");
    add_direct<&tabwind_paste>("paste");
    add_direct<&tabwind_clr>("clr");
    add_direct<&tabwind_cut>("cut");
    add_direct<&tabwind_chkmenu>("chkmenu");
    addmess(reinterpret_cast<method>(tabwind_cursor), "cursor", ARG_DIRECT, 0);
    add_direct<&tabwind_font>("font");
    add_direct<&tabwind_selall>("selectall");
}

// Enlarges an axis until the graph is at least 48 columns wide and 32 rows high, or its zoom is at
// the limit; it never shrinks one. Shift is given up before zoom is added: 64 values at shift 2
// are 16 columns, then 32, then 64. The result has bit 1 set for a horizontal change and bit 2 for
// a vertical one.
long tabwind_chkzoom(t_tabwind *w)
{
    long changed = 0;
    const t_atom_long n = tabwind_size(w);
    for (int guard = 0; guard < 64; ++guard) {
        bool fitx = true, fity = true;
        // Rounds up, so a partly filled last column counts: 10 values at shift 2 are 3 columns.
        int64_t fw = ((static_cast<int64_t>(n) + (int64_t{1} << w->w_xshift) - 1) >> w->w_xshift)
                     << w->w_xzoom;
        if (std::min(fw, avail_width(w)) <= 47) {
            if (w->w_xshift > 0) {
                --w->w_xshift;
                changed |= 1;
                fitx = false;
            } else if (w->w_xzoom < kZoomLimit) {
                ++w->w_xzoom;
                changed |= 1;
                fitx = false;
            }
        }
        if (std::min(full_height(w), avail_height(w)) <= 31) {
            if (w->w_yshift > 0) {
                --w->w_yshift;
                changed |= 2;
                fity = false;
            } else if (w->w_yzoom < kZoomLimit) {
                ++w->w_yzoom;
                changed |= 2;
                fity = false;
            }
        }
        if (fitx && fity)
            break;
    }
    return changed;
}

void tabwind_cliprange(t_tabwind *w)
{
    t_atom_long m = static_cast<t_atom_long>(1) << w->w_yshift;
    // The value of the top row, the highest whole step below the range. Range 128 unshifted gives
    // 127; at shift 3 it gives 120, and row 15 is then 0. It must be recomputed whenever the range
    // or w_yshift changes.
    w->w_cliprange = (w->w_range / m) * m - m;
}

void tabwind_chkscroll(t_tabwind *w)
{
    const int64_t fw = full_width(w, tabwind_size(w)), fh = full_height(w);
    w->w_xdisp = static_cast<short>(std::min(avail_width(w), fw));
    w->w_ydisp = static_cast<short>(std::min(avail_height(w), fh));
    auto scale_of = [](int64_t full) {
        short s = 1;
        // Halves the size until it fits a 16-bit scroll bar: 100000 becomes 50000, then 25000, so
        // the scale is 4 and one bar unit stands for 4 pixels.
        while (full > 32767 && s < 16384) {
            full >>= 1;
            s = static_cast<short>(s * 2);
        }
        return s;
    };
    w->w_xscale = scale_of(fw);
    w->w_yscale = scale_of(fh);
    short h = 0, v = 0;
    if (w->w_wind)
        wind_getsval(w->w_wind, &h, &v);
    // The bars are the source of the offsets: their values are rounded to whole cells, limited so
    // the view ends with the picture, and multiplied by the scale. A 1024-pixel picture showing
    // 128 stops at 896. Without a window both are 0.
    int64_t hx = h & ~((1 << w->w_xzoom) - 1), vy = v & ~((1 << w->w_yzoom) - 1);
    hx = std::clamp<int64_t>(hx, 0, std::max<int64_t>((fw - w->w_xdisp) / w->w_xscale, 0));
    vy = std::clamp<int64_t>(vy, 0, std::max<int64_t>((fh - w->w_ydisp) / w->w_yscale, 0));
    w->w_xoff = static_cast<t_atom_long>(hx * w->w_xscale);
    w->w_yoff = static_cast<t_atom_long>(vy * w->w_yscale);
    if (w->w_wind) {
        wind_setsmax(w->w_wind, static_cast<short>(std::max<int64_t>(fw - w->w_xdisp + 1, 0) / w->w_xscale),
                     static_cast<short>(std::max<int64_t>(fh - w->w_ydisp + 1, 0) / w->w_yscale));
        // Writes the limited values back so the bars agree with the offsets after a shrink or
        // zoom.
        wind_setsval(w->w_wind, static_cast<short>(hx), static_cast<short>(vy));
    }
    w->w_scroll.h = static_cast<short>(hx);
    w->w_scroll.v = static_cast<short>(vy);
    w->w_numrange = t_rect{0, static_cast<short>(w->w_xdisp + 40), 11, static_cast<short>(w->w_xdisp + 67)};
    w->w_numsize = t_rect{static_cast<short>(w->w_ydisp + 13), static_cast<short>(w->w_xdisp + 40),
                          static_cast<short>(w->w_ydisp + 24), static_cast<short>(w->w_xdisp + 67)};
}

void tabwind_update_all(t_tabwind *w)
{
    if (!w->w_wind || !w->w_wind->w_vis)
        return;
    // Window calls belong to the main thread, so a change made elsewhere queues the redraw there.
    if (!on_main_thread() || isr()) {
        tabwind_redraw(w);
        return;
    }
    // The whole window is invalidated, not just the graph, because the labels and the palette may
    // change with it.
    t_rect all{0, 0, static_cast<short>(win_height(w)), static_cast<short>(win_width(w))};
    wind_invalrect(w->w_wind, &all, 0);
}

} // namespace qib::objects
