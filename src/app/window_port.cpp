/*
 * Keeps one current port and a table of clip rectangles keyed by window address, and asks the host
 * for a window's port; erasing and font setting do nothing here.
 */
#include "app/window_port.h"

#include <unordered_map>

namespace qib {
namespace {

void *s_port = nullptr;
// Clip rectangles per window until ports carry their own clip regions.
std::unordered_map<const t_wind *, t_rect> s_clips;

} // namespace

void *port_current() { return s_port; }
void port_set(void *port) { s_port = port; }

void *wind_port(const t_wind *w)
{
    if (!w || !w->w_vis || !w->w_wptr)
        return nullptr;
    return host::host().window_port(w->w_wptr);
}

void port_clip(t_wind *w, const t_rect &local) { s_clips[w] = local; }

void port_erase(t_wind *, const t_rect &) {}

t_rect port_clip_bounds(const t_wind *w)
{
    // find, unlike [], adds no entry for a window without a clip.
    auto it = s_clips.find(w);
    return it == s_clips.end() ? t_rect{} : it->second;
}

void port_set_font(t_wind *, short, short) {}

} // namespace qib
