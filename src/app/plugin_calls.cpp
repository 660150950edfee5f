// The C forms of the toolkit's and the application's calls that plug-ins make: system windows,
// the text editor and window resizing.
// A window or editor pointer a plug-in passes is checked against the program's own before use.
// Main thread.
#include <qib/qib_window.h>

#include "platform/host/host.h"
#include "toolkit/editor.h"
#include "toolkit/syswindow.h"
#include "toolkit/window.h"

namespace {

qib::host::NativeWindow *known(void *w)
{
    auto *nw = static_cast<qib::host::NativeWindow *>(w);
    return nw && qib::syswindow_inlist(nw) ? nw : nullptr;
}

qib::t_ed *known_editor(void *x) { return qib::is_editor(x) ? static_cast<qib::t_ed *>(x) : nullptr; }

} // namespace

extern "C" {

short syswindow_inlist(void *w) { return known(w) != nullptr; }
short syswindow_isvisible(void *w) { return known(w) && qib::syswindow_isvisible(known(w)); }
short syswindow_isfloating(void *w) { return known(w) && qib::syswindow_isfloating(known(w)); }

void syswindow_show(void *w)
{
    if (auto *nw = known(w))
        qib::syswindow_show(nw);
}

void syswindow_hide(void *w)
{
    if (auto *nw = known(w))
        qib::syswindow_hide(nw);
}

void syswindow_move(void *w, short h, short v, short front)
{
    if (auto *nw = known(w))
        qib::syswindow_move(nw, h, v, front != 0);
}

void syswindow_size(void *w, short width, short height, short update)
{
    if (auto *nw = known(w))
        qib::syswindow_size(nw, width, height, update != 0);
}

t_wind *syswindow_wind(void *w)
{
    auto *nw = known(w);
    return nw ? qib::syswindow_wind(nw) : nullptr;
}

void syswindow_delete(void *w)
{
    if (auto *nw = known(w))
        qib::syswindow_delete(nw);
}

void *ed_new(t_object *assoc) { return qib::ed_new(assoc); }

void ed_vis(void *x)
{
    if (qib::t_ed *ed = known_editor(x))
        qib::ed_vis(ed);
}

void ed_settext(void *x, const char *text, long len)
{
    if (qib::t_ed *ed = known_editor(x); ed && (text || len == 0) && len >= 0)
        qib::ed_settext(ed, text, len);
}

void wind_handleresize(t_wind *w, const t_rect *r)
{
    if (w && r && qib::wind_is_live(w))
        qib::wind_handleresize(w, *r);
}

} // extern "C"
