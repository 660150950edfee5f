/*
 * Follows a mouse drag by calling one function with each point, local to the port that was current
 * at the start, and with 1 while the button is down or 0 on release. qib_drag only registers the
 * drag; each qib_handledrag then reads the mouse and goes through qib_dodrag and dragguts, which
 * drops moves that need no call. qib_loopdrag instead keeps control until the release. A single
 * set of static variables holds the drag, so there is one at a time, and drag_hysteresis must come
 * before the qib_drag it is meant for.
 */
#include "toolkit/drag.h"

#include <qib/qib_kernel.h>

#include "flow/sched.h"
#include "kernel/method_table.h"
#include "platform/host/host.h"

// Nonzero makes dragguts report a mouse that has not moved. The value kModal also sends wind_drag
// to the loop. It falls back to 0 when a drag ends.
short g_qib_noworrymove = 0;

namespace qib {
namespace {

constexpr short kModal = 0x1000;

method s_fun = nullptr;
void *s_arg = nullptr;
gfx::GrafPtr s_port = nullptr;
t_point s_start{}, s_last{};
short s_hyst_amount = 0;
t_point s_hyst_origin{};
t_rect s_hyst_square{};
bool s_hyst_active = false;
bool s_running = false; // the drag function is running
method s_loopfun = nullptr;

bool operator==(t_point a, t_point b) { return a.h == b.h && a.v == b.v; }

void call(t_point p, short but)
{
    // s_running keeps a drag function that handles events itself from being entered again.
    if (!s_fun || s_running)
        return;
    s_running = true;
    method fun = s_fun;
    call_method<void(void *, t_point, long)>(fun, s_arg, p, static_cast<long>(but));
    s_running = false;
}

void clear_drag()
{
    s_fun = nullptr;
    s_arg = nullptr;
    s_port = nullptr;
    g_qib_noworrymove = 0;
    s_hyst_active = false;
    s_hyst_amount = 0;
    s_hyst_origin = t_point{};
}

// Runs with the drag's port current; p is local to it.
void dragguts(t_point p, short but)
{
    if (s_hyst_active) {
        if (host::contains(s_hyst_square, p)) {
            if (but)
                return;
            // A release inside the square reports the starting point, so a click with a slight
            // slip moves nothing.
            p = s_start;
        } else {
            // Once the pointer has left the square it stays off, and coming back inside counts as
            // movement.
            s_hyst_active = false;
        }
    }
    // A release passes even at the last point, since the function must learn that the drag is
    // over.
    if (!g_qib_noworrymove && p == s_last && but)
        return;
    sched_settime();
    s_last = p;
    call(p, but);
    if (!but)
        clear_drag();
}

struct PortScope {
    gfx::GrafPtr saved = nullptr;
    explicit PortScope(gfx::GrafPtr port)
    {
        gfx::GetPort(&saved);
        // The port may have gone since the drag began; then the current one stays.
        if (port && gfx::IsValidPort(port))
            gfx::SetPort(port);
    }
    ~PortScope() { gfx::SetPort(saved); }
};

// Converts by the current port, so the drag's port must be set before the call.
t_point to_local(t_point global)
{
    gfx::Point p{global.v, global.h};
    gfx::GlobalToLocal(&p);
    return t_point{p.v, p.h};
}

} // namespace

void drag_set_noworrymove(short flag) { g_qib_noworrymove = flag; }
gfx::GrafPtr drag_port() { return s_fun ? s_port : nullptr; }

} // namespace qib

using namespace qib;

extern "C" {

void wind_drag(method fun, void *arg, t_point pt)
{
    if (g_qib_noworrymove == kModal)
        qib_loopdrag(fun, arg, pt);
    else
        qib_drag(fun, arg, pt);
}

void qib_drag(method fun, void *arg, t_point pt)
{
    bool built = false, around_origin = false;
    // A drag under way with another function gets its release call before it is replaced.
    if (s_fun && s_fun != fun) {
        qib_enddrag();
    } else if (fun && s_hyst_amount) {
        t_point c = pt;
        // A zero in either coordinate counts as no origin, and the square is then built around pt.
        if (s_hyst_origin.h && s_hyst_origin.v) {
            c = s_hyst_origin;
            around_origin = true;
        }
        // The added 1 makes up for the far edges lying outside: centre 100 and amount 3 give edges
        // 97 and 104, so 97 to 103 are inside.
        s_hyst_square = host::make_rect(c.v - s_hyst_amount, c.h - s_hyst_amount, c.v + s_hyst_amount + 1,
                                        c.h + s_hyst_amount + 1);
        s_hyst_active = built = true;
    }
    s_fun = fun;
    s_arg = arg;
    gfx::GetPort(&s_port);
    if (built && around_origin)
        s_start = s_last = s_hyst_origin;
    else
        s_start = s_last = pt;
}

void qib_dodrag(t_point global, short but)
{
    // Tested before dragguts because a release arriving while the function runs would clear the
    // drag without the function being told.
    if (!s_fun || s_running)
        return;
    PortScope scope(s_port);
    dragguts(to_local(global), but);
}

void qib_enddrag(void)
{
    if (s_fun) {
        PortScope scope(s_port);
        // Called from within the drag function itself, this does nothing, as s_running is set; the
        // drag is still cleared below.
        call(s_last, 0);
    }
    s_fun = nullptr;
    s_arg = nullptr;
    s_port = nullptr;
    s_hyst_active = false;
    s_hyst_origin = t_point{};
    g_qib_noworrymove = 0;
}

// Drops the drag without a release call. A null port drops whatever drag there is, any other only
// a drag in that port.
void qib_abortdrag(void *port)
{
    if (!port || port == s_port)
        clear_drag();
}

short qib_isdragging(void) { return s_fun ? 1 : 0; }

void qib_loopdrag(method fun, void *arg, t_point pt)
{
    if (s_fun && s_fun != fun)
        qib_enddrag();
    s_fun = fun;
    s_arg = arg;
    gfx::GetPort(&s_port);
    s_start = s_last = pt;
    host::Host &h = host::host();
    t_point global{};
    // The host's tracking answers the moves that follow the click, then the release.
    while (h.track_mouse(global)) {
        if (s_loopfun)
            call_method<void(long)>(s_loopfun, 0L);
        s_last = to_local(global);
        // Called directly and not through dragguts, so neither the hysteresis square nor the check
        // for an unmoved mouse applies here.
        call(s_last, 1);
        if (!s_fun)
            return; // the function ended the drag itself
    }
    s_last = to_local(global);
    call(s_last, 0);
    clear_drag();
}

void drag_hysteresis(t_point pt, short amount)
{
    // An amount of 0, or a negative one, means no square is built.
    s_hyst_amount = amount < 0 ? 0 : amount;
    s_hyst_origin = pt;
}

void plug_setloopfun(method fun) { s_loopfun = fun; }

method drag_loopfun(void) { return s_loopfun; }

void qib_handledrag(void)
{
    host::Host &h = host::host();
    t_point where = h.mouse_location();
    evnum_incr();
    // The button's state decides the kind of call: found up, it ends the drag.
    qib_dodrag(where, h.button_down() ? 1 : 0);
}

} // extern "C"
