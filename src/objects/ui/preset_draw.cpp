// The preset's grid: its squares drawn from a picture of five cells (empty, stored, current,
// clicked, clicked to store) or, without the picture, from one-bit patterns; and the mouse, which
// recalls a stored square or, with shift, stores into one.
#include "objects/ui/preset.h"

#include <array>
#include <cstdint>

#include "toolkit/drag.h"

namespace qib::ui {

namespace {

constexpr int16_t kPictureColor = 8900;
constexpr long kShiftKey = 0x200;

// The picture's cells in an off-screen world when the program has the picture; null otherwise
// (colour icons are off then).
void *s_cells = nullptr;

// 9 by 9 one-bit cells, two bytes a row, bit 7 of the first byte the leftmost pixel.
using Bits = std::array<uint8_t, 18>;

// Builds the cell in layers, each shape adding to the one before: lines for empty, a block for
// stored, a triangle for current. The highest column set is 7, so the second byte of a row stays
// zero.
Bits pattern(PresetCell cell)
{
    Bits b{};
    auto set = [&](int row, int col) {
        b[static_cast<std::size_t>(row * 2)] |= static_cast<uint8_t>(0x80 >> col);
    };
    for (int r = 0; r <= 6; ++r)
        set(r, 7);
    for (int c = 0; c <= 7; ++c)
        set(7, c);
    if (cell == kCellEmpty)
        return b;
    for (int r = 0; r <= 1; ++r)
        for (int c = 0; c <= 1; ++c)
            set(r, c);
    if (cell != kCellCurrent)
        return b;
    // A triangle that widens downwards: row 2 sets column 5 alone, row 5 sets columns 2 to 5.
    for (int r = 2; r <= 5; ++r)
        for (int c = 7 - r; c <= 5; ++c)
            set(r, c);
    return b;
}

// The square of slot n (from 1): 11 by 11; false when the slot lies outside the grid.
bool slot_rect(const t_preset *x, long n, gfx::Rect &r, long &row, long &col)
{
    long columns = 0, rows = 0;
    preset_rc(x, columns, rows);
    if (n < 1 || columns < 1)
        return false;
    // Slots run left to right, then down. With 4 columns, slot 6 gives row 1, column 1, so its
    // square starts 13 right of and 14 below the box's corner. Squares are 11 wide at a pitch of
    // 10, so neighbours share an edge line.
    row = (n - 1) / columns;
    col = (n - 1) % columns;
    if (row >= rows)
        return false;
    const t_boxrect &b = x->p_box.b_rect;
    r.left = static_cast<int16_t>(b.left + 10 * col + 3);
    r.top = static_cast<int16_t>(b.top + 10 * row + 4);
    r.right = static_cast<int16_t>(r.left + 11);
    r.bottom = static_cast<int16_t>(r.top + 11);
    return true;
}

// Draws a cell into the 9 by 9 rectangle at the square's inside; the port is set.
void draw_cell(const t_preset *x, const gfx::Rect &square, PresetCell cell)
{
    gfx::Rect in{static_cast<int16_t>(square.top + 1), static_cast<int16_t>(square.left + 1),
                 static_cast<int16_t>(square.bottom - 1), static_cast<int16_t>(square.right - 1)};
    if (x->p_incolor && s_cells) {
        gfx::GrafPtr port = nullptr;
        gfx::GetPort(&port);
        // The cells lie side by side in the picture, so the order of PresetCell must match it:
        // cell 2 is copied from columns 18 up to 27.
        t_rect from{0, static_cast<short>(9 * cell), 9, static_cast<short>(9 * cell + 9)};
        t_rect to{in.top, in.left, in.bottom, in.right};
        CopyFromGWorld(s_cells, port, &from, &to);
        return;
    }
    // The patterns know three states. Clicked and storing cells fall back to stored here;
    // draw_pressed shows a press by inverting instead.
    Bits b = pattern(cell == kCellCurrent ? kCellCurrent : cell == kCellEmpty ? kCellEmpty : kCellStored);
    fore(1);
    back(0);
    gfx::CopySmallBits(b.data(), 9, 9, 2, &in, gfx::srcCopy);
}

PresetCell cell_of(t_preset *x, long n)
{
    PresetSlot *s = preset_slot(x, n);
    // Here exists counts when it is 1 or -1, so a slot loaded but not yet resolved shows as
    // stored.
    if (!s || !s->exists)
        return kCellEmpty;
    return n == x->p_current ? kCellCurrent : kCellStored;
}

void draw_squares(t_preset *x)
{
    long columns = 0, rows = 0;
    preset_rc(x, columns, rows);
    // Goes by the grid and not by the number of slots: a small box leaves higher slots undrawn, a
    // large one shows empty squares past the last slot.
    for (long n = 1; n <= columns * rows; ++n) {
        gfx::Rect r;
        long row = 0, col = 0;
        if (slot_rect(x, n, r, row, col))
            draw_cell(x, r, cell_of(x, n));
    }
}

// The slot under a point: -1 outside the grid, 0 for an empty slot unless storing.
long hilite_from(t_preset *x, t_point pt, bool storing)
{
    const t_boxrect &b = x->p_box.b_rect;
    long dv = pt.v - b.top - 3, dh = pt.h - b.left - 3;
    long columns = 0, rows = 0;
    preset_rc(x, columns, rows);
    // Tested before dividing, since -5 / 10 is 0 and would put a point above or left of the grid
    // into the first row or column.
    if (dv < 0 || dh < 0)
        return -1;
    long row = dv / 10, col = dh / 10;
    if (row >= rows || col >= columns)
        return -1;
    // The reverse of slot_rect: a point 25 right and 8 down in a box 4 columns wide gives column
    // 2, row 0, so slot 3.
    long n = row * columns + col + 1;
    if (storing)
        return n;
    PresetSlot *s = preset_slot(x, n);
    // Only a resolved slot can be recalled; one still at -1 has no entries yet and answers 0 like
    // an empty one.
    return s && s->exists == 1 ? n : 0;
}

void draw_pressed(t_preset *x, long n, bool storing)
{
    gfx::Rect square;
    long row = 0, col = 0;
    if (!slot_rect(x, n, square, row, col))
        return;
    draw_in_port(&x->p_box, [&] {
        if (x->p_incolor && s_cells) {
            draw_cell(x, square, storing ? kCellStoring : kCellClicked);
            return;
        }
        const t_boxrect &b = x->p_box.b_rect;
        // Seven by seven pixels, which leaves out the lines that pattern draws in row 7 and column
        // 7.
        gfx::Rect r{static_cast<int16_t>(b.top + 10 * row + 5), static_cast<int16_t>(b.left + 10 * col + 4),
                    static_cast<int16_t>(b.top + 10 * row + 12),
                    static_cast<int16_t>(b.left + 10 * col + 11)};
        gfx::InvertRect(&r);
    });
}

void preset_drag(t_preset *x, t_point, long button)
{
    // Acts on release alone; a p_hilited of 0 means that the press hit no usable slot.
    if (button || !x->p_hilited)
        return;
    long n = x->p_hilited;
    // p_current still names the old slot, so cell_of would answer current for it; the choice turns
    // that into stored.
    if (x->p_current && x->p_current != n)
        preset_drawslot(x, x->p_current, cell_of(x, x->p_current) == kCellEmpty ? kCellEmpty : kCellStored);
    if (x->p_store) {
        long s = x->p_store;
        // Cleared before the store, so that a call arriving meanwhile finds nothing left to store.
        x->p_store = 0;
        preset_dostore(x, s);
    }
    // Must come before the drawing, because cell_of compares the slot with p_current.
    x->p_current = static_cast<short>(n);
    preset_drawslot(x, n, cell_of(x, n));
    x->p_hilited = 0;
}

} // namespace

void preset_makebits()
{
    // The picture is loaded once and shared by the presets; while s_cells is null, each call tries
    // again.
    if (!s_cells)
        GWorldFromPict(&s_cells, kPictureColor);
}

short preset_incolor() { return s_cells && c_usecolor() ? 1 : 0; }

void preset_rc(const t_preset *x, long &columns, long &rows)
{
    const t_boxrect &b = x->p_box.b_rect;
    // Five pixels go to the margins and ten to each column: 47 wide gives 4. A box narrower than
    // the margins gives a negative quotient or zero, and the clamp keeps the count usable.
    columns = (b.right - b.left - 5) / 10;
    rows = (b.bottom - b.top - 5) / 10;
    if (columns < 0)
        columns = 0;
    if (rows < 0)
        rows = 0;
}

void preset_checksize(t_preset *x)
{
    const t_boxrect &b = x->p_box.b_rect;
    long w = b.right - b.left, h = b.bottom - b.top;
    // 17 pixels leave room for at least one column and one row, since (17 - 5) / 10 is 1. The size
    // is read from the box again afterwards because c_box_size may have changed it.
    if (w < 17 || h < 17) {
        w = w < 17 ? 17 : w;
        h = h < 17 ? 17 : h;
        c_box_size(&x->p_box, w, h, 0);
    }
    x->p_width = static_cast<short>(x->p_box.b_rect.right - x->p_box.b_rect.left);
    x->p_height = static_cast<short>(x->p_box.b_rect.bottom - x->p_box.b_rect.top);
}

void preset_drawslot(t_preset *x, long n, PresetCell cell)
{
    gfx::Rect r;
    long row = 0, col = 0;
    // A preset without a patcher has nowhere to draw, and a slot outside the grid is passed over
    // quietly.
    if (!x->p_box.b_patcher || !slot_rect(x, n, r, row, col))
        return;
    draw_in_port(&x->p_box, [&] { draw_cell(x, r, cell); });
}

void preset_drawall(t_preset *x)
{
    if (x->p_box.b_patcher)
        draw_in_port(&x->p_box, [&] { draw_squares(x); });
}

void *preset_update(t_preset *x)
{
    if (x->p_incolor && s_cells) {
        gfx::Rect in = rect_of(x->p_box.b_rect, 1);
        fore(21);
        gfx::PaintRect(&in);
    }
    // The size is settled before the squares, since preset_rc works out the grid from the box's
    // rectangle.
    preset_checksize(x);
    draw_squares(x);
    return nullptr;
}

void *preset_click(t_preset *x, t_point pt, long modifiers)
{
    bool storing = (modifiers & kShiftKey) != 0;
    long n = hilite_from(x, pt, storing);
    if (n < 0)
        return nullptr;
    if (n > 0)
        draw_pressed(x, n, storing);
    // An empty slot clicked without shift leaves 0 here. The drag still starts, but preset_drag
    // then does nothing.
    x->p_hilited = static_cast<short>(n);
    x->p_store = static_cast<short>(storing ? n : 0);
    if (n > 0 && !storing) {
        // Recalling sends messages that may free this preset. The handle tells whether it still
        // exists before x is touched again.
        ObjectHandle self = handle_of(x);
        preset_do(x, n);
        if (!handle_get(self))
            return nullptr;
        // Drops a redraw that may still be queued, as the squares that change are drawn directly
        // here and on release.
        qelem_unset(x->p_qelem);
        if (x->p_current && x->p_current != n)
            preset_drawslot(x, x->p_current,
                            cell_of(x, x->p_current) == kCellEmpty ? kCellEmpty : kCellStored);
        x->p_current = static_cast<short>(n);
        // Set again after the recall so that preset_drag redraws the slot as current on release.
        // p_current is already n by then, so the old slot is not drawn twice.
        x->p_hilited = static_cast<short>(n);
    }
    box_drag(x, reinterpret_cast<method>(preset_drag), pt);
    return nullptr;
}

} // namespace qib::ui
