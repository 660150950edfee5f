/*
 * Keeps the list of the program's native windows and passes their creation, showing, moving and
 * closing on to the host. makewindow stores the window object as the native window's refcon, and
 * the lookups and walks go back from native window to object through it. Showing a window lists it
 * and hiding it takes it off, so a hidden window is not found by syswindow_wind or visited by the
 * walks.
 */
#include "toolkit/syswindow.h"

#include <qib/qib_kernel.h>

#include <algorithm>
#include <vector>

namespace qib {

// Cleared when that window is closed through syswindow_close, so that it does not outlive the
// native window.
host::NativeWindow *g_qib_activewind;

namespace {

std::vector<host::NativeWindow *> s_syswindows; // newest first

} // namespace

// Null and windows already listed are ignored; showing a listed window again does not move it to
// the front of the list.
void syswindow_add(host::NativeWindow *w)
{
    if (w && !syswindow_inlist(w))
        s_syswindows.insert(s_syswindows.begin(), w);
}

bool syswindow_inlist(host::NativeWindow *w)
{
    return w && std::find(s_syswindows.begin(), s_syswindows.end(), w) != s_syswindows.end();
}

void syswindow_show(host::NativeWindow *w)
{
    syswindow_add(w);
    host::host().show_window(w);
}

void syswindow_hide(host::NativeWindow *w)
{
    syswindow_delete(w);
    host::host().hide_window(w);
}

void syswindow_close(host::NativeWindow *w)
{
    if (!w)
        return;
    if (g_qib_activewind == w)
        g_qib_activewind = nullptr;
    // Taken off the list before the host disposes of it, so no lookup can hand out a dead pointer.
    syswindow_delete(w);
    host::host().dispose_window(w);
}

void syswindow_delete(host::NativeWindow *w) { std::erase(s_syswindows, w); }

// The host is asked for the refcon only when the window is in the list; for other windows, null
// included, the answer is null.
t_wind *syswindow_wind(host::NativeWindow *w)
{
    if (!syswindow_inlist(w))
        return nullptr;
    return static_cast<t_wind *>(host::host().refcon(w));
}

// `it` is a position, not a window, so adding or removing windows during the walk shifts what
// comes next. A window added at the front makes the last one come up again. Use syswindow_do when
// the work may open or close windows.
t_wind *syswindow_next(size_t &it)
{
    while (it < s_syswindows.size()) {
        auto *w = static_cast<t_wind *>(host::host().refcon(s_syswindows[it++]));
        if (w)
            return w;
    }
    return nullptr;
}

t_wind *syswindow_first(size_t &it)
{
    it = 0;
    return syswindow_next(it);
}

void syswindow_do(void (*fn)(t_wind *w))
{
    // Works on a copy, since fn may change the list. Windows that an earlier call removed are
    // skipped, and windows added meanwhile are not visited.
    std::vector<host::NativeWindow *> snapshot = s_syswindows;
    for (host::NativeWindow *nw : snapshot)
        if (syswindow_inlist(nw))
            if (auto *w = static_cast<t_wind *>(host::host().refcon(nw)))
                fn(w);
}

bool syswindow_isfloating(host::NativeWindow *nw)
{
    auto *w = static_cast<t_wind *>(host::host().refcon(nw));
    if (!w)
        return false;
    int c = host::host().window_class(nw);
    if (c == host::kFloatingClass || c == host::kUtilityClass || c == host::kToolbarClass)
        return true;
    // Windows of other classes still count as floating when their w_proc is from 1057 to 1087.
    return w->w_proc >= 1057 && w->w_proc <= 1087;
}

bool syswindow_isvisible(host::NativeWindow *w) { return host::host().is_visible(w); }

// Counts the visible windows among all those the host lists, not just those in s_syswindows.
int syswindow_count()
{
    int n = 0;
    for (host::NativeWindow *w : host::host().window_list())
        n += host::host().is_visible(w);
    return n;
}

void syswindow_move(host::NativeWindow *w, short h, short v, bool front)
{
    host::host().move_window(w, h, v);
    if (front)
        host::host().select_window(w);
}

void syswindow_size(host::NativeWindow *w, short width, short height, bool update)
{
    host::host().size_window(w, width, height);
    // Marks the whole new content area as up to date, so the size change by itself causes no
    // redraw there.
    if (!update)
        host::host().validate(w, host::make_rect(0, 0, height, width));
}

void syswindow_modified(host::NativeWindow *, bool) {}

// Sets the title to itself, which makes the title bar draw again.
void RedrawTitle(host::NativeWindow *w)
{
    if (host::host().is_window(w))
        host::host().set_title(w, host::host().title(w));
}

void setwindowtitle(host::NativeWindow *w, const char *text) { host::host().set_title(w, text ? text : ""); }

short makewindow(host::NativeWindow *behind, const t_rect *rect, const char *title, short grow, short goaway,
                 short colour, short kind, short zoom, t_wind *w, host::NativeWindow **out)
{
    host::WindowSpec spec;
    spec.bounds = rect ? *rect : t_rect{};
    spec.title = title ? title : "";
    spec.behind = behind;
    spec.refcon = w;
    spec.close_box = goaway != 0;
    spec.grow_box = grow != 0;
    spec.zoom_box = zoom != 0;
    spec.compositing = w && w->w_compositing;
    bool toolbar = false;
    // A toolbar window is a document window with a toolbar button, so from here on it is treated
    // as that kind.
    if (kind == kWindKindToolbar) {
        kind = kWindKindDocument;
        toolbar = true;
    }
    if (kind == kWindKindFloating) {
        spec.wclass = host::kFloatingClass;
    } else if (kind == kWindKindPlain) {
        spec.title_bar = false;
        spec.grow_box = spec.close_box = spec.zoom_box = false;
    }
    spec.toolbar_button = toolbar;
    host::NativeWindow *nw = host::host().new_window(spec);
    *out = nw;
    // *out is already null here. A 0 is also the answer for a window made without colour, so a
    // caller tells failure by *out, not by the result.
    if (!nw)
        return 0;
    syswindow_show(nw);
    if (kind == kWindKindPlain && host::host().window_class(nw) == host::kDocumentClass)
        host::host().set_window_class(nw, host::kPlainClass);
    if (!colour)
        return 0;
    if (kind > 1056) {
        host::host().hilite_window(nw, true);
        return 1;
    }
    // The first window in the list becomes the active one at once; kinds above 1056 have returned
    // before this and never do.
    if (s_syswindows.size() == 1)
        g_qib_activewind = nw;
    return 1;
}

} // namespace qib
