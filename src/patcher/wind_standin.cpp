/*
 * Makes, names and frees window records and keeps a list of the live ones, so a record from
 * wind_standin_new stays listed until wind_standin_free takes it out and deletes it.
 */
#include "patcher/wind_standin.h"

#include <cstring>

namespace qib {

namespace {

std::vector<PatcherWindow *> s_windows; // oldest first

short clamp16(long v) { return static_cast<short>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

} // namespace

PatcherWindow *wind_standin_new(t_object *owner, long x1, long y1, long x2, long y2, long flags)
{
    auto *w = new PatcherWindow;
    w->x1 = clamp16(x1);
    w->y1 = clamp16(y1);
    w->x2 = clamp16(x2);
    w->y2 = clamp16(y2);
    w->flags = flags;
    w->assoc = owner;
    std::strcpy(w->name, "Untitled");
    s_windows.push_back(w);
    return w;
}

void wind_standin_free(PatcherWindow *w)
{
    std::erase(s_windows, w);
    delete w;
}

void wind_standin_settitle(PatcherWindow *w, const char *title)
{
    std::strncpy(w->name, title, sizeof w->name - 1);
    // strncpy writes no terminator when the title has 79 characters or more, so the last byte is
    // set by hand.
    w->name[sizeof w->name - 1] = 0;
}

void wind_standin_filename(PatcherWindow *w, const char *name, short vol, short bin)
{
    wind_standin_settitle(w, name ? name : "");
    w->vol = vol;
    w->bin = bin;
    w->titled = true;
}

std::vector<PatcherWindow *> wind_standin_list() { return {s_windows.rbegin(), s_windows.rend()}; }

} // namespace qib
