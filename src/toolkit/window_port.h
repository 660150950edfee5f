// The current drawing port as the window layer sees it, and the drawing calls it makes on a
// window's port (erase, clip, draw the grow icon).
#pragma once

#include "toolkit/window.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/port.h"

namespace qib {

void *port_current();
void port_set(void *port);
// The port of a visible window, or null.
void *wind_port(const t_wind *w);
// Clips drawing in the window's port to `local`.
void port_clip(t_wind *w, const t_rect &local);
void port_erase(t_wind *w, const t_rect &local);
t_rect port_clip_bounds(const t_wind *w);
void port_set_font(t_wind *w, short font, short size);

// Runs fn with port current, then makes the previous port current again; nothing without a port.
template <typename F> void with_port(gfx::GrafPort *port, F fn)
{
    if (!port)
        return;
    gfx::GrafPtr saved = nullptr;
    gfx::GetPort(&saved);
    gfx::SetPort(port);
    fn(port);
    gfx::SetPort(saved);
}

// Calls fn(port) with the window's port current, then puts the previous port back; nothing when
// the window has no port.
template <typename F> void in_port(const t_wind *w, F fn)
{
    with_port(static_cast<gfx::GrafPort *>(wind_port(w)), fn);
}

} // namespace qib
