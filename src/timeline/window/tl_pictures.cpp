// The timeline window's pictures, drawn with the drawing layer's own calls so that every host
// shows the same pixels.
#include "timeline/window/tl_pictures.h"

#include "platform/gfx/draw.h"
#include "platform/text/text.h"
#include "timeline/window/tl_colors.h"

namespace qib::tlw {
namespace {

bool colour(int16_t id) { return (id % 2) == 0; }

void text_at(int h, int v, const char *s)
{
    gfx::TextFont(gfx::kFontGeneva);
    gfx::TextSize(9);
    gfx::TextFace(0);
    gfx::MoveTo(static_cast<int16_t>(h), static_cast<int16_t>(v));
    int n = 0;
    while (s[n])
        ++n;
    gfx::DrawText(s, 0, static_cast<int16_t>(n));
}

// A button face: a frame, a light inside in colour, and a small downward triangle at the right
// (the sign of a pop-up menu).
void popup_button(int16_t id, int h, int v, int w, int hgt, const char *label)
{
    gfx::Rect r = mkrect(h, v, h + w, v + hgt);
    if (colour(id)) {
        back_index(21);
        gfx::EraseRect(&r);
    }
    fore_black();
    gfx::FrameRect(&r);
    line(h + 1, v + hgt, h + w, v + hgt);
    line(h + w, v + 1, h + w, v + hgt);
    text_at(h + 4, v + 14, label);
    for (int i = 0; i < 4; ++i)
        line(h + w - 10 + i, v + 9 + i, h + w - 4 - i, v + 9 + i);
}

void transport(int16_t id, int h, int v)
{
    for (int k = 0; k < 7; ++k) {
        int x = h + 1 + 18 * k, y = v + 1;
        gfx::Rect b = mkrect(x, y, x + 16, y + 16);
        if (colour(id)) {
            back_index(20);
            gfx::EraseRect(&b);
        }
        fore_black();
        gfx::FrameRect(&b);
        int cx = x + 8, cy = y + 8;
        switch (k) {
        case 0: // go to start: a bar and a left triangle
            line(x + 4, y + 4, x + 4, y + 11);
            for (int i = 0; i < 4; ++i)
                line(x + 6 + i, cy - i, x + 6 + i, cy + i - 1);
            break;
        case 1: // back a tick: two left triangles
            for (int i = 0; i < 4; ++i) {
                line(x + 3 + i, cy - i, x + 3 + i, cy + i - 1);
                line(x + 8 + i, cy - i, x + 8 + i, cy + i - 1);
            }
            break;
        case 2: { // stop: a square
            gfx::Rect s = mkrect(x + 4, y + 4, x + 12, y + 12);
            gfx::PaintRect(&s);
            break;
        }
        case 3: // loop: a frame with a gap
            line(x + 4, y + 5, x + 11, y + 5);
            line(x + 11, y + 5, x + 11, y + 10);
            line(x + 11, y + 10, x + 4, y + 10);
            line(x + 4, y + 10, x + 4, y + 8);
            break;
        case 4: // play: a right triangle
            for (int i = 0; i < 5; ++i)
                line(x + 5 + i, cy - 4 + i, x + 5 + i, cy + 3 - i);
            break;
        case 5: // ahead a tick: two right triangles
            for (int i = 0; i < 4; ++i) {
                line(x + 6 - i, cy - i, x + 6 - i, cy + i - 1);
                line(x + 11 - i, cy - i, x + 11 - i, cy + i - 1);
            }
            break;
        default: // go to end: a right triangle and a bar
            for (int i = 0; i < 4; ++i)
                line(x + 9 - i, cy - i, x + 9 - i, cy + i - 1);
            line(x + 11, y + 4, x + 11, y + 11);
            break;
        }
        (void)cx;
    }
}

} // namespace

gfx::Point picture_size(int16_t id)
{
    auto sz = [](int w, int h) { return gfx::Point{static_cast<int16_t>(h), static_cast<int16_t>(w)}; };
    switch (id) {
    case 4200:
    case 4201:
        return sz(9, 5);
    case 4202:
    case 4203:
        return sz(43, 22);
    case 4204:
    case 4205:
        return sz(42, 22);
    case 4206:
        return sz(83, 14);
    case 4207:
        return sz(138, 14);
    case 4210:
    case 4211:
        return sz(125, 17);
    case 4212:
    case 4213:
        return sz(9, 8);
    case 4214:
    case 4215:
    case 4216:
    case 4217:
        return sz(12, 12);
    case 4218:
        return sz(16, 16);
    default:
        return sz(0, 0);
    }
}

void picture_draw(int16_t id, int16_t h, int16_t v)
{
    PenGuard guard;
    gfx::PenNormal();
    switch (id) {
    case 4200:
    case 4201:
        // The play-position handle: a triangle pointing down at the time.
        if (colour(id))
            fore_index(33);
        else
            fore_black();
        for (int i = 0; i < 5; ++i)
            line(h + i, v + i, h + 8 - i, v + i);
        break;
    case 4202:
    case 4203:
        popup_button(id, h, v, 42, 21, "Track");
        break;
    case 4204:
    case 4205:
        popup_button(id, h, v, 41, 21, "View");
        break;
    case 4206: {
        fore_black();
        gfx::Rect clock = mkrect(h + 1, v + 1, h + 13, v + 13);
        gfx::FrameRect(&clock);
        line(h + 7, v + 4, h + 7, v + 7);
        line(h + 7, v + 7, h + 10, v + 7);
        gfx::Rect readout = mkrect(h + 16, v, h + 82, v + 13);
        gfx::FrameRect(&readout);
        break;
    }
    case 4207: {
        fore_black();
        text_at(h + 1, v + 10, "at");
        gfx::Rect a = mkrect(h + 19, v, h + 68, v + 13);
        gfx::FrameRect(&a);
        gfx::Rect b = mkrect(h + 68, v, h + 137, v + 13);
        gfx::FrameRect(&b);
        break;
    }
    case 4210:
    case 4211:
        transport(id, h, v);
        break;
    case 4212:
    case 4213: {
        // The zoom handle: a small upward triangle on a bar.
        if (colour(id))
            fore_index(33);
        else
            fore_black();
        for (int i = 0; i < 5; ++i)
            line(h + 4 - i, v + i, h + 4 + i, v + i);
        line(h, v + 6, h + 8, v + 6);
        break;
    }
    case 4214:
    case 4215:
    case 4216:
    case 4217: {
        // A loudspeaker; muted, a cross beside it.
        fore_black();
        gfx::Rect body = mkrect(h + 1, v + 4, h + 4, v + 8);
        gfx::PaintRect(&body);
        for (int i = 0; i < 4; ++i)
            line(h + 4 + i, v + 4 - i, h + 4 + i, v + 7 + i);
        bool muted = id == 4214 || id == 4215;
        if (muted) {
            if (colour(id))
                fore_index(2);
            line(h + 9, v + 4, h + 11, v + 7);
            line(h + 9, v + 7, h + 11, v + 4);
        } else {
            line(h + 9, v + 3, h + 10, v + 5);
            line(h + 10, v + 6, h + 9, v + 8);
        }
        break;
    }
    case 4218: {
        // A flag on a pole.
        fore_black();
        line(h + 3, v + 1, h + 3, v + 14);
        gfx::Rect flag = mkrect(h + 4, v + 2, h + 13, v + 8);
        fore_index(33);
        gfx::PaintRect(&flag);
        break;
    }
    default:
        break;
    }
}

void picture_in(int16_t id, const gfx::Rect &r) { picture_draw(id, r.left, r.top); }

void picture_at(int16_t id, int16_t h, int16_t v)
{
    gfx::Point sz = picture_size(id);
    erase(h - 1, v - 1, h - 1 + sz.h, v - 1 + sz.v);
    picture_draw(id, static_cast<int16_t>(h - 1), static_cast<int16_t>(v - 1));
}

} // namespace qib::tlw
