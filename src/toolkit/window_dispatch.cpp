/*
 * Routes application-level mouse and key events to window objects. Mouse events find their window
 * by hit-testing the pointer, except moves, which concern g_cursor_window; keys go to
 * g_qib_activewind. Clicks and keys are packed by record() for wind_event, while wheel turns and
 * moves bypass the record. Of the mouse events, only a wheel turn over a native window is answered
 * kHandled.
 */
#include "toolkit/window_dispatch.h"

#include "toolkit/cursors.h"
#include "toolkit/syswindow.h"
#include "toolkit/window.h"

namespace qib {
namespace {

t_eventrecord record(uint16_t what, const host::Event &e, uint32_t message = 0)
{
    t_eventrecord r{};
    r.what = what;
    r.message = message;
    r.when = host::host().ticks();
    r.where = e.where;
    r.modifiers = e.modifiers;
    return r;
}

int mouse_down(host::Event &e)
{
    host::Host &h = host::host();
    host::NativeWindow *nw = nullptr;
    int part = h.find_window(e.where, &nw);
    t_wind *w = syswindow_wind(nw);
    bool cmd = (e.modifiers & QIB_MOD_CMD) != 0;
    // With g_qib_activelock on, a plain click leaves the window order alone here; a command-click
    // may select the window but goes no further, so the owner never sees it. With the lock off,
    // the selecting click also reaches the owner.
    if (!(g_qib_activelock && !cmd) && nw && nw != g_qib_activewind && !syswindow_isfloating(nw)) {
        arrowcursor();
        if (wind_shouldselect(w))
            h.select_window(nw);
        if (g_qib_activelock && cmd)
            return host::kNotHandled;
    }
    if (!w)
        return host::kNotHandled;
    short dbl = wind_checkdoubleclick(e.where);
    t_eventrecord r = record(QIB_EVT_MOUSEDOWN, e);
    // Buttons 2 and 3 reach the owner as a control-click.
    if (e.button == 2 || e.button == 3)
        r.modifiers |= QIB_MOD_CONTROL;
    wind_event(w, &r, static_cast<short>(part), dbl);
    return host::kNotHandled;
}

} // namespace

int window_app_mouse(host::Event &e)
{
    host::Host &h = host::host();
    if (e.cls == host::kClassMouse) {
        switch (e.kind) {
        case host::kMouseDown:
            return mouse_down(e);
        case host::kMouseUp: {
            host::NativeWindow *nw = nullptr;
            int part = h.find_window(e.where, &nw);
            if (t_wind *w = syswindow_wind(nw); w && (part == QIB_PART_CONTENT || part == QIB_PART_GROW)) {
                t_eventrecord r = record(QIB_EVT_MOUSEUP, e);
                wind_event(w, &r, static_cast<short>(part), 0);
            }
            return host::kNotHandled;
        }
        case host::kMouseMoved:
            if (t_wind *w = g_cursor_window) {
                t_rect b = host::make_rect(w->w_y1, w->w_x1, w->w_y2, w->w_x2);
                // The pointer is tested against the recorded content rectangle; wind_cursorout
                // clears g_cursor_window, so leaving is reported once.
                if (!host::contains(b, e.where)) {
                    short active = g_qib_activelock || g_qib_activewind == w->w_wptr;
                    wind_cursorout(w, e.where, static_cast<short>(e.modifiers), active);
                }
            }
            return host::kNotHandled;
        case host::kMouseWheel: {
            host::NativeWindow *nw = nullptr;
            h.find_window(e.where, &nw);
            if (!nw)
                return host::kNotHandled;
            if (t_wind *w = syswindow_wind(nw))
                wind_handledeltascroll(w, static_cast<short>(e.modifiers), e.wheel_axis == 0,
                                       static_cast<short>(-e.wheel_delta));
            return host::kHandled;
        }
        default:
            return host::kNotHandled;
        }
    }
    return host::kNotHandled;
}

bool window_app_key(const host::Event &e, unsigned char character)
{
    // Character in the low byte, key code above it: character 0x0D with key code 0x24 gives
    // 0x240D, which wind_event splits again.
    uint32_t message = character | (static_cast<uint32_t>(e.key_code) << 8);
    t_eventrecord r = record(QIB_EVT_KEYDOWN, e, message);
    t_wind *w = syswindow_wind(g_qib_activewind);
    return w && wind_event(w, &r, 0, 0);
}

} // namespace qib
