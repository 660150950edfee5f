/*
 * Converts between the window layer's t_rect and gfx rectangles, and changes a window's port.
 * Clip, erase and font calls go through in_port, so a hidden window is skipped and the caller's
 * port comes back.
 */
#include "toolkit/window_port.h"

#include "platform/gfx/draw.h"
#include "platform/gfx/port.h"

namespace qib {
namespace {

gfx::Rect grect(const t_rect &r) { return gfx::Rect{r.top, r.left, r.bottom, r.right}; }

} // namespace

void *port_current()
{
    gfx::GrafPtr p = nullptr;
    gfx::GetPort(&p);
    return p;
}

void port_set(void *port) { gfx::SetPort(static_cast<gfx::GrafPtr>(port)); }

void *wind_port(const t_wind *w)
{
    if (!w || !w->w_vis || !w->w_wptr)
        return nullptr;
    return host::host().drawing_port(w->w_wptr);
}

void port_clip(t_wind *w, const t_rect &local)
{
    in_port(w, [&](gfx::GrafPort *) {
        gfx::Rect r = grect(local);
        // The clip outlives this call: in_port restores only which port is current.
        gfx::ClipRect(&r);
    });
}

void port_erase(t_wind *w, const t_rect &local)
{
    in_port(w, [&](gfx::GrafPort *) {
        gfx::Rect r = grect(local);
        gfx::EraseRect(&r);
    });
}

t_rect port_clip_bounds(const t_wind *w)
{
    auto *port = static_cast<gfx::GrafPort *>(wind_port(w));
    if (!port)
        return t_rect{};
    // The clip region may reach past the port: 0 to 500 across on a port spanning 0 to 200 gives 0
    // to 200.
    gfx::Rect b = gfx::Region::intersect(port->clipRgn, gfx::Region::rect(port->portRect)).bounds();
    return t_rect{b.top, b.left, b.bottom, b.right};
}

void port_set_font(t_wind *w, short font, short size)
{
    in_port(w, [&](gfx::GrafPort *port) {
        port->txFont = font;
        port->txSize = size;
    });
}

} // namespace qib
