// How the number boxes look: the text of the value in each display format, the flonum's text cut
// or rounded to the box's width, the triangle, and the redraws.
#include "objects/ui/number.h"

#include <charconv>
#include <cstring>

#include "platform/text/text.h"
#include "toolkit/drawutils.h"

namespace qib::ui {

// The click handlers set this and the end of a drag or the freeing of the box clears it; update()
// reads it to tell a live highlight from a leftover one.
VNumber *g_vnum_dragged = nullptr;

namespace {

constexpr char kEllipsis[] = "\xC9"; // "…" in Mac Roman

// The triangle's shape: 11 rows of 5 pixels, drawn in the normal or the highlighted colour.
constexpr const char *kTriangleMask[11] = {"10000", "11000", "11100", "11110", "11111", "11110",
                                           "11101", "11010", "10100", "01000", "10000"};
// number_triangle draws nothing until vnumber_initicons sets this, and nothing here sets it back.
bool s_icons = false;

// Before the box has been measured n_fsize is -1, so the size falls back to the one stored in the
// box.
short text_size(const VNumber *x)
{
    return x->n_fsize > 0 ? x->n_fsize : static_cast<short>(x->n_box.b_fsize);
}

// Changes the current port's text state and leaves it changed, so the caller has to save it first
// and restore it afterwards, as number_draw_text does.
void set_text_font(const VNumber *x)
{
    gfx::TextFont(x->n_box.b_fontindex);
    gfx::TextSize(text_size(x));
    gfx::TextFace((x->n_flags & kNumBold) ? 1 : 0);
}

// std::to_chars ignores the locale, so the decimal point is always the '.' that flonum_text
// searches for. The longest 32-bit float has 39 integer digits; with a sign, the point and six
// decimals that is 47 characters, which fits the buffer.
std::string fixed(double v, int precision)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0");
}

} // namespace

// A box 50 pixels wide leaves 41 for text beside the triangle and 44 without it. A very narrow box
// gives a negative width, which the callers have to cope with.
int text_width_avail(const VNumber *x)
{
    int w = x->n_box.b_rect.right - x->n_box.b_rect.left;
    return w - ((x->n_flags & kNumNoTriangle) ? 6 : 9);
}

std::string number_text(const VNumber *x)
{
    t_atom_long n = x->n_val.a_w.w_long;
    char buf[40] = {0};
    short f = x->n_flags;
    // The formats are tested in a fixed order and the first flag found wins: a box with both the
    // binary and the hex flag shows binary.
    if (f & kNumNoteC3) {
        cnote2str(n, buf, 0);
    } else if (f & kNumBankItem) {
        NumToCOctal(n, buf);
    } else if (f & kNumBinary) {
        // Narrowing to 32 bits first keeps a negative value from being sign-extended where
        // unsigned long has 64 bits.
        NumToCBinary(static_cast<unsigned long>(static_cast<uint32_t>(n)), buf);
    } else if (f & kNumNoteC4) {
        cnote2str(n, buf, 1);
    } else {
        // Hex shows the 32-bit pattern, so -1 reads FFFFFFFF. The end given is 32 because to_chars
        // writes no terminator and the next line needs room for one.
        auto r = (f & kNumHex) ? std::to_chars(buf, buf + 32, static_cast<uint32_t>(n), 16)
                               : std::to_chars(buf, buf + 32, n);
        *r.ptr = 0;
        if (f & kNumHex)
            for (char *c = buf; *c; ++c)
                if (*c >= 'a' && *c <= 'f')
                    *c = static_cast<char>(*c - 'a' + 'A');
    }
    buf[sizeof buf - 1] = 0;
    std::string s(buf);
    if (x->n_box.b_pending)
        s += kEllipsis;
    return s;
}

// With the box's font current.
std::string flonum_text(VNumber *x, int avail)
{
    double v = x->n_val.a_w.w_float;
    bool pending = x->n_box.b_pending;
    std::string s = fixed(v, 6);
    // Zeros are dropped only behind a point: 2.500000 becomes "2.5" and 3.000000 becomes "3.".
    // Without the test, the "0" that fixed() returns on failure would be trimmed to nothing.
    if (s.find('.') != std::string::npos)
        while (!s.empty() && s.back() == '0')
            s.pop_back();
    // The whole text is measured once; the loop below then takes off the width of each character
    // it removes instead of measuring again.
    int w = swidth(s.c_str());
    if (pending)
        w += swidth(kEllipsis);
    bool cut_point = false;
    while (w > avail && !s.empty()) {
        char c = s.back();
        s.pop_back();
        char one[2] = {c, 0};
        w -= swidth(one);
        cut_point = cut_point || c == '.';
    }
    if (cut_point) {
        // The integer part does not fit: say so rather than show a smaller number.
        if (!pending && !s.empty())
            s.back() = kEllipsis[0];
    } else if (!pending) {
        // The cut only settles how many decimals fit; formatting again rounds the last one.
        // 2.718282 cut to "2.71" is shown as "2.72".
        std::size_t dot = s.find('.');
        std::size_t decimals = dot == std::string::npos ? 0 : s.size() - dot - 1;
        if (decimals > 0)
            s = fixed(v, static_cast<int>(decimals));
    }
    if (pending)
        s += kEllipsis;
    return s;
}

void number_draw_text(VNumber *x)
{
    t_textstate ts;
    GetTextState(&ts);
    gfx::RGBColor was;
    gfx::GetForeColor(&was);
    const t_boxrect &r = x->n_box.b_rect;
    int avail = text_width_avail(x);
    set_text_font(x);
    // Text starts 8 pixels from the left edge beside the triangle, 4 without it.
    int h = r.left + ((x->n_flags & kNumNoTriangle) ? 3 : 7) + 1;
    gfx::MoveTo(static_cast<int16_t>(h), static_cast<int16_t>(r.top + x->n_down));
    // The highlighted text colour belongs with the n_hbg fill that number_erase paints while the
    // same flag is set.
    fore_rgb((x->n_flags & kNumActive) ? x->n_hfg : x->n_fg);
    if (isflonum(x)) {
        std::string s = flonum_text(x, avail);
        gfx::DrawText(s.data(), 0, static_cast<int16_t>(s.size()));
    } else {
        // Unlike the flonum's text, this has not been fitted yet, so the width goes along with it,
        // raised to 0 if negative.
        std::string s = number_text(x);
        dotdrawstr(s.c_str(), static_cast<short>(avail < 0 ? 0 : avail));
    }
    gfx::TextFace(0);
    gfx::RGBForeColor(&was);
    SetTextState(&ts);
    back(0);
}

// Leaves the foreground colour as it found it. A box with no triangle or a transparent one gets
// nothing.
void number_triangle(VNumber *x)
{
    if ((x->n_flags & (kNumNoTriangle | kNumTransparent)) || !s_icons)
        return;
    const t_boxrect &r = x->n_box.b_rect;
    gfx::RGBColor was;
    gfx::GetForeColor(&was);
    fore(x->n_box.b_hilited ? 4 : 1);
    for (int row = 0; row < 11; ++row)
        for (int col = 0; col < 5; ++col)
            if (kTriangleMask[row][col] == '1') {
                // Each '1' becomes a rectangle of one pixel, as the bottom and right edges are
                // exclusive: row 0, column 0 covers only the pixel at top + 3, left + 1.
                gfx::Rect px{static_cast<int16_t>(r.top + 3 + row), static_cast<int16_t>(r.left + 1 + col),
                             static_cast<int16_t>(r.top + 4 + row), static_cast<int16_t>(r.left + 2 + col)};
                gfx::PaintRect(&px);
            }
    gfx::RGBForeColor(&was);
}

void number_erase(VNumber *x, bool whole)
{
    // The inset of one pixel keeps the box's frame out of the erase.
    gfx::Rect in = rect_of(x->n_box.b_rect, 1);
    bool transparent = x->n_flags & kNumTransparent;
    if (transparent) {
        // What lies behind shows through: the box is drawn again over the patcher's background.
        box_erase(&x->n_box);
        box_draw(&x->n_box);
        return;
    }
    gfx::RGBColor was;
    if (x->n_flags & kNumActive) {
        gfx::GetForeColor(&was);
        fore_rgb(x->n_hbg);
        gfx::PaintRect(&in);
        gfx::RGBForeColor(&was);
        return;
    }
    gfx::GetBackColor(&was);
    back_rgb(x->n_bg);
    // The text area starts at left + 7, past the triangle's columns left + 1 to left + 5, so a
    // text-only redraw need not draw the triangle again.
    if (!whole) {
        const t_boxrect &r = x->n_box.b_rect;
        in = gfx::Rect{static_cast<int16_t>(r.top + 2),
                       static_cast<int16_t>(r.left + ((x->n_flags & kNumNoTriangle) ? 1 : 7)),
                       static_cast<int16_t>(r.bottom - 2), static_cast<int16_t>(r.right - 1)};
    }
    gfx::EraseRect(&in);
    gfx::RGBBackColor(&was);
}

// The qfnguts functions draw in whatever port is current, so they are called from inside
// draw_in_port.
void number_qfn(VNumber *x)
{
    draw_in_port(&x->n_box, [&] {
        if (isflonum(x))
            vflonum_qfnguts(x);
        else
            vnumber_qfnguts(x);
    });
}

} // namespace qib::ui

using namespace qib;
using namespace qib::ui;

namespace {

void update(VNumber *x)
{
    // The background is looked up only when the box's colour index has changed; until then n_bg
    // keeps what it holds.
    if (x->n_oldcolor != static_cast<short>(x->n_box.b_color)) {
        if (x->n_box.b_color < 1) {
            x->n_bg = palette_rgb(21);
            x->n_oldcolor = 0;
        } else {
            x->n_oldcolor = static_cast<short>(x->n_box.b_color);
            BoxRGB c = box_getcolor(x->n_box.b_color);
            x->n_bg = t_rgbcolor{c.red, c.green, c.blue};
        }
    }
    if (!(x->n_flags & kNumTransparent)) {
        gfx::Rect in = rect_of(x->n_box.b_rect, 1);
        gfx::RGBColor was;
        gfx::GetBackColor(&was);
        back_rgb(x->n_bg);
        gfx::EraseRect(&in);
        gfx::RGBBackColor(&was);
    }
    // Only the box being dragged may stay highlighted, and this must come before the text is drawn
    // because the flag picks its colour.
    if (g_vnum_dragged != x)
        x->n_flags = static_cast<short>(x->n_flags & ~kNumActive);
    number_draw_text(x);
    number_triangle(x);
    if ((x->n_flags & kNumNoTriangle) && !(x->n_flags & kNumTransparent)) {
        gfx::Rect all = rect_of(x->n_box.b_rect);
        fore(1);
        gfx::FrameRect(&all);
    }
}

// A full erase wipes out the triangle, so the same flag that asks for it also has the triangle
// drawn again, and is then cleared so that later redraws touch only the text.
void qfnguts(VNumber *x)
{
    number_erase(x, x->n_redraw);
    if (x->n_redraw) {
        number_triangle(x);
        x->n_redraw = 0;
    }
    number_draw_text(x);
}

} // namespace

extern "C" {

void vnumber_initicons(void) { s_icons = true; }
void vnumber_freeicons(void) {}
// Both classes share one body, since number_draw_text asks isflonum which text to make.
void vnumber_update(void *x) { update(static_cast<VNumber *>(x)); }
void vflonum_update(void *x) { update(static_cast<VNumber *>(x)); }
void vnumber_qfnguts(void *x) { qfnguts(static_cast<VNumber *>(x)); }
void vflonum_qfnguts(void *x) { qfnguts(static_cast<VNumber *>(x)); }

} // extern "C"
