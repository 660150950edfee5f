// Colours of the timeline window, chosen by palette index (0 the normal background, 1 black,
// 20 the strip background, 22 grey, 32 the time selection, 33 its end markers), and a guard that
// puts back the pen and colours a drawing routine changed. Main thread only.
#pragma once

#include <qib/qib_patcher.h>

#include "platform/gfx/draw.h"
#include "platform/gfx/port.h"
#include "platform/text/text.h"
#include "toolkit/drawutils.h"

namespace qib::tlw {

inline gfx::RGBColor palette_color(long index)
{
    t_rgbcolor c{};
    palette_getcolor(nullptr, index, &c);
    return gfx::RGBColor{c.red, c.green, c.blue};
}
inline void fore_index(long index)
{
    gfx::RGBColor c = palette_color(index);
    gfx::RGBForeColor(&c);
}
inline void back_index(long index)
{
    gfx::RGBColor c = palette_color(index);
    gfx::RGBBackColor(&c);
}
inline void fore_black() { fore_index(1); }
inline void back_white() { back_index(0); }

// Saves the pen and both colours; puts them back when it goes.
class PenGuard {
public:
    PenGuard()
    {
        gfx::GetPenState(&pen_);
        gfx::GetForeColor(&fg_);
        gfx::GetBackColor(&bg_);
    }
    ~PenGuard()
    {
        gfx::SetPenState(&pen_);
        gfx::RGBForeColor(&fg_);
        gfx::RGBBackColor(&bg_);
    }
    PenGuard(const PenGuard &) = delete;
    PenGuard &operator=(const PenGuard &) = delete;

private:
    gfx::PenState pen_{};
    gfx::RGBColor fg_{}, bg_{};
};

inline gfx::Rect mkrect(int left, int top, int right, int bottom)
{
    return gfx::Rect{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
                     static_cast<int16_t>(right)};
}
inline void line(int h1, int v1, int h2, int v2)
{
    gfx::MoveTo(static_cast<int16_t>(h1), static_cast<int16_t>(v1));
    gfx::LineTo(static_cast<int16_t>(h2), static_cast<int16_t>(v2));
}
inline void erase(int left, int top, int right, int bottom)
{
    gfx::Rect r = mkrect(left, top, right, bottom);
    gfx::EraseRect(&r);
}
inline void erase_in(long index, int left, int top, int right, int bottom)
{
    gfx::RGBColor was;
    gfx::GetBackColor(&was);
    back_index(index);
    erase(left, top, right, bottom);
    gfx::RGBBackColor(&was);
}

} // namespace qib::tlw
