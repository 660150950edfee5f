// Window events: classic event records and the host's window events turned into messages to
// the window's owner; menu states asked of the owner.
#include <qib/qib_kernel.h>

#include <cstring>
#include <string>

#include "toolkit/console_window.h"
#include "toolkit/syswindow.h"
#include "toolkit/printing.h"
#include "toolkit/window.h"

#include "toolkit/cursors.h"
#include "toolkit/window_owner.h"
#include "toolkit/port_enforce.h"
#include "toolkit/upcalls.h"
#include "toolkit/window_port.h"
#include "platform/text/text.h"

namespace qib {

char g_qib_activelock;
// Set when a cursor change lands inside a window's content and cleared by wind_cursorout; null
// while no window is owed a "cursorout".
t_wind *g_cursor_window;
uint32_t g_qib_cursorticks = 100;

namespace {

// Relies on w_x1 and w_y1 being current, so they must be recorded again after each move. With the
// content's corner at h 100, v 50, the global point h 130, v 90 becomes h 30, v 40.
t_point to_local(const t_wind *w, t_point global)
{
    return host::make_point(global.h - w->w_x1, global.v - w->w_y1);
}

// The content area in local coordinates, to be tested against points from to_local: left 100 and
// right 400 give a rectangle from 0 to 300 across.
t_rect port_rect(const t_wind *w) { return host::make_rect(0, 0, w->w_y2 - w->w_y1, w->w_x2 - w->w_x1); }

// Copies the host's content bounds into the window's own fields, which the coordinate conversions
// and hit tests here read instead of asking the host.
void record_global_rect(t_wind *w)
{
    if (!w->w_wptr)
        return;
    t_rect b = host::host().content_bounds(w->w_wptr);
    w->w_x1 = b.left;
    w->w_x2 = b.right;
    w->w_y1 = b.top;
    w->w_y2 = b.bottom;
}

bool dragging() { return g_toolkit_up.dragging(); }

// Clicks are dropped while a drag is under way, and so are points outside the content, such as one
// from a grow part that lies beyond it.
void wind_click(t_wind *w, t_point local, short dbl, short modifiers)
{
    if (dragging())
        return;
    if (host::contains(port_rect(w), local))
        wind_send(w, "click", nullptr, local, static_cast<long>(dbl), static_cast<long>(modifiers));
}

t_rect desktop_bounds()
{
    t_rect r;
    GetGrayRegionScreenBounds(&r);
    return r;
}

void bring_forward(t_wind *w)
{
    if (w->w_wptr)
        host::host().select_window(w->w_wptr);
}

// The grow box: the owner may adjust the size the user asked for before it is applied.
void wind_grow(t_wind *w, t_point global)
{
    t_rect limits = w->w_growbounds;
    // An empty w_growbounds means the owner set no limits: 100 by 100 and the desktop's height and
    // width are used instead.
    if (host::empty(limits)) {
        t_rect d = desktop_bounds();
        limits = host::make_rect(100, 100, host::height(d), host::width(d));
    }
    auto [wd, ht] = host::host().grow_window(w->w_wptr, global, limits);
    // Zero for both sizes means nothing to apply, so the owner is not asked and the window stays
    // as it was.
    if (!wd && !ht)
        return;
    short sw = static_cast<short>(wd), sh = static_cast<short>(ht);
    // The owner gets pointers and may rewrite both values, so everything below must use sw and sh,
    // not wd and ht.
    wind_send(w, "oksize", nullptr, &sw, &sh);
    zapgrowicon(w);
    host::host().size_window(w->w_wptr, sw, sh);
    // The top left corner stays put. With top 60, left 40, sw 300 and sh 200, the new rectangle
    // has bottom 260 and right 340.
    t_rect r = host::make_rect(w->w_y1, w->w_x1, w->w_y1 + sh, w->w_x1 + sw);
    wind_handleresize(w, r);
}

// The largest rectangle on the screen holding most of the window, for the zoomed state.
t_rect ideal_bounds(t_wind *w)
{
    t_rect r = host::make_rect(w->w_y1, w->w_x1, w->w_y2, w->w_x2);
    const auto &screens = host::host().screens();
    const host::Screen *best = &screens.front();
    // Starting at -1 lets the first screen win even with an overlap of 0, so a window off every
    // screen still gets one. On a tie the earlier screen stays. For a window from 900 to 1300
    // across screens meeting at 1000, the overlaps are 100 and 300 wide, so the second wins. The
    // list of screens must not be empty.
    long best_area = -1;
    for (const host::Screen &s : screens) {
        long wd = std::min(r.right, s.bounds.right) - std::max(r.left, s.bounds.left);
        long ht = std::min(r.bottom, s.bounds.bottom) - std::max(r.top, s.bounds.top);
        long area = wd > 0 && ht > 0 ? wd * ht : 0;
        if (area > best_area) {
            best_area = area;
            best = &s;
        }
    }
    host::Structure st =
        host::host().structure(host::host().window_class(w->w_wptr), w->w_proc != kWindKindPlain);
    const t_rect &a = best->available;
    // The result is a content rectangle, so the frame's thickness is taken off each side to keep
    // title bar and borders inside the available area: an available top of 25 with a frame top of
    // 22 puts the content at 47.
    return host::make_rect(a.top + st.top, a.left + st.left, a.bottom - st.bottom, a.right - st.right);
}

void wind_zoombox(t_wind *w, t_point global, short part)
{
    // When tracking answers false, nothing has been erased or moved yet.
    if (!host::host().track_box(w->w_wptr, global, part))
        return;
    t_rect local = port_rect(w);
    port_erase(w, local);
    zapgrowicon(w);
    t_rect target;
    if (part == QIB_PART_ZOOMOUT) {
        // The current bounds must be saved before the window moves, since zooming back in restores
        // exactly this rectangle.
        w->w_oldsize = host::make_rect(w->w_y1, w->w_x1, w->w_y2, w->w_x2);
        target = ideal_bounds(w);
        w->w_idealstate = host::make_point(host::width(target), host::height(target));
    } else {
        // A window that was never zoomed out has an empty w_oldsize; its present bounds are used
        // so that it does not shrink to nothing.
        target =
            host::empty(w->w_oldsize) ? host::make_rect(w->w_y1, w->w_x1, w->w_y2, w->w_x2) : w->w_oldsize;
    }
    host::host().move_window(w->w_wptr, target.left, target.top);
    host::host().size_window(w->w_wptr, host::width(target), host::height(target));
    host::host().set_zoomed(w->w_wptr, part == QIB_PART_ZOOMOUT);
    wind_zoom(w);
}

} // namespace

void wind_sethandler(t_wind *w)
{
    if (!w || !w->w_wptr)
        return;
    // The handler holds a bare pointer and does not keep the window object alive, so
    // wind_eventhandler has to check wind_is_live before it reads any field.
    host::host().set_window_handler(w->w_wptr, [w](host::Event &e) { return wind_eventhandler(e, w); });
}

// Answers kHandled where the host's own handling should not follow, and kNotHandled where the
// window object has merely taken note of the event.
int wind_eventhandler(host::Event &e, t_wind *w)
{
    PortEnforce check("wind_eventhandler(1)", "wind_eventhandler(2)");
    if (!wind_is_live(w))
        return host::kNotHandled;
    switch (e.kind) {
    case host::kWindowDrawContent:
        wind_update(w);
        // The owner has been asked to draw in either case; w_noupdate changes only the answer to
        // the host.
        return w->w_noupdate ? host::kNotHandled : host::kHandled;
    case host::kWindowActivated: {
        // A floating window still gets its activate message below, but g_qib_activewind goes on
        // naming the document window, which is where typed keys are sent.
        if (!syswindow_isfloating(w->w_wptr))
            g_qib_activewind = w->w_wptr;
        void *saved = wind_setport(w);
        wind_handleactivate(w, 1);
        port_set(saved);
        return host::kNotHandled;
    }
    case host::kWindowDeactivated:
        wind_handleactivate(w, 0);
        return host::kNotHandled;
    case host::kWindowGetClickActivation: {
        int activation = w->w_noselect ? 1 : 2;
        bool suspended = false;
        if (!w->w_noselect && g_qib_activelock && !suspended && !(e.modifiers & QIB_MOD_CMD)) {
            host::Control *c = nullptr;
            if (!host::host().find_control(w->w_wptr, to_local(w, e.where), &c))
                activation = 1;
        }
        e.click_activation = activation;
        return host::kHandled;
    }
    case host::kWindowBoundsChanging: {
        // Only size changes are put to the owner; a plain move passes untouched.
        if (!wind_owner(w) || !e.size_changed)
            return host::kNotHandled;
        short wd = static_cast<short>(host::width(e.bounds)), ht = static_cast<short>(host::height(e.bounds));
        // The proposed size is kept to tell whether the owner changed it. If 500 by 300 is
        // proposed and the owner sets 480, the right edge becomes left plus 480 and the event is
        // handled; with no change the host's proposal stands.
        short ow = wd, oh = ht;
        if (w->w_divscrollx && wd > host::width(e.previous)) {
            t_rect strip;
            wind_gethsleftrect(w, &strip);
            host::host().invalidate(w->w_wptr, strip);
        }
        if (!wind_send(w, "oksize", nullptr, &wd, &ht) || (wd == ow && ht == oh))
            return host::kNotHandled;
        e.bounds.right = static_cast<short>(e.bounds.left + wd);
        e.bounds.bottom = static_cast<short>(e.bounds.top + ht);
        return host::kHandled;
    }
    case host::kWindowBoundsChanged: {
        bool resized = host::width(e.bounds) != host::width(e.previous) ||
                       host::height(e.bounds) != host::height(e.previous);
        // The same size means the window was only moved: its global coordinates are refreshed and
        // its cascade slot is given up. A resize goes through wind_handleresize instead.
        if (!resized) {
            record_global_rect(w);
            wind_release_canon(w);
        } else {
            // A window that draws itself still has the window object's bars to move, and its
            // owner hears the new size.
            void *saved = wind_setport(w);
            wind_handleresize(w, e.bounds);
            port_set(saved);
        }
        return host::kNotHandled;
    }
    case host::kWindowClickDragRgn:
        // A non-zero answer from the owner claims the option-click, so the host does not start its
        // drag.
        if ((e.modifiers & QIB_MOD_OPTION) && wind_send(w, "otclick", nullptr, e.where))
            return host::kHandled;
        return host::kNotHandled;
    case host::kWindowCursorChange: {
        t_object *owner = wind_owner(w);
        // The method is looked up by hand because its mere presence decides the answer: an owner
        // with "cursor" makes this kHandled even when the pointer is outside the content.
        method fn = owner ? zgetfn(owner, gensym("cursor")) : nullptr;
        if (!fn)
            return host::kNotHandled;
        t_point local = to_local(w, e.where);
        if (host::contains(port_rect(w), local)) {
            long active = g_qib_activelock || g_qib_activewind == w->w_wptr;
            owner_call(fn, owner, local, static_cast<long>(e.modifiers), active);
            wind_runcursortasks(w, local);
            // From here on window_app_mouse watches this window and reports when the pointer
            // leaves its content.
            g_cursor_window = w;
        }
        return host::kHandled;
    }
    case host::kWindowClose:
        // Closing may free the window, so w must not be used after this call.
        wind_close(w);
        post_showiflast();
        return host::kHandled;
    case host::kWindowToolbarSwitchMode:
        wind_lock(w);
        return host::kHandled;
    default:
        return host::kNotHandled;
    }
}

void wind_cursorout(t_wind *w, t_point pt, short modifiers, short active)
{
    if (wind_is_live(w))
        wind_send(w, "cursorout", nullptr, to_local(w, pt), static_cast<long>(modifiers),
                  static_cast<long>(active));
    // This compares pointers only, so the global is cleared even for a window that is no longer
    // live.
    if (g_cursor_window == w)
        g_cursor_window = nullptr;
}

void wind_setmenu(t_wind *w)
{
    t_menuinfo info;
    char undo[256], redo[256];
    // The buffers are 256 bytes because wind_getmenuinfo writes a terminator at index 255. It
    // clears everything first, so a window whose owner says nothing yields disabled items named
    // "Undo" and "Redo".
    wind_getmenuinfo(w, &info, undo, redo);
    g_toolkit_up.menu_setfile(w ? w->w_close : 0, w ? info.i_save : 0);
    g_toolkit_up.menu_setedit(undo[0] != 0, redo[0] != 0, info.i_cut, info.i_paste);
    g_toolkit_up.menu_setundotext(undo[0] ? undo : "Undo", redo[0] ? redo : "Redo");
}

} // namespace qib

using namespace qib;

extern "C" {

// Runs one classic record against a window: owed layout is settled, the port is set to the window,
// the record is turned into an owner message or a host action, and the port is put back. Only key
// events can answer non-zero.
long wind_event(t_wind *w, t_eventrecord *event, short part, short doubleclick)
{
    if (!w || !event || !wind_is_live(w))
        return 0;
    wind_settle(w);
    void *saved = wind_setport(w);
    long answer = 0;
    uint16_t mods = event->modifiers;
    switch (event->what) {
    case QIB_EVT_MOUSEDOWN:
        switch (part) {
        case QIB_PART_CONTENT: {
            // The click that brings the window forward is not used up; it goes on to the grow test
            // or the owner.
            if (w->w_select && !w->w_noselect && !wind_isfront(w))
                bring_forward(w);
            t_point local = to_local(w, event->where);
            // The silent grow area lies within the content, so it has to be tested before the
            // click is given to the owner.
            if (w->w_silentgrow && wind_insilentgrow(w, local))
                wind_grow(w, event->where);
            else
                wind_click(w, local, doubleclick, static_cast<short>(mods));
            break;
        }
        case QIB_PART_DRAG:
            // The owner has first claim on an option-click in the title bar; if it answers
            // non-zero, no drag starts.
            if ((mods & QIB_MOD_OPTION) &&
                wind_send(w, "otclick", nullptr, event->where, static_cast<long>(mods)))
                break;
            host::host().drag_window(w->w_wptr, event->where, desktop_bounds());
            // Holding the command key moves a window without changing its place in the order.
            if (!wind_isfront(w) && !w->w_noselect && !(mods & QIB_MOD_CMD))
                bring_forward(w);
            // The drag leaves the recorded coordinates stale, and to_local would be off by the
            // distance moved.
            record_global_rect(w);
            wind_release_canon(w);
            break;
        case QIB_PART_GROW:
            // A window with neither kind of grow treats its corner as ordinary content, with the
            // same selecting and clicking as above.
            if (!w->w_grow && !w->w_silentgrow) {
                if (w->w_select && !w->w_noselect && !wind_isfront(w))
                    bring_forward(w);
                wind_click(w, to_local(w, event->where), doubleclick, static_cast<short>(mods));
            } else {
                wind_grow(w, event->where);
            }
            break;
        case QIB_PART_CLOSE:
            if (host::host().track_box(w->w_wptr, event->where, QIB_PART_CLOSE)) {
                // The window may be freed by its close: nothing of it is touched afterwards.
                port_set(saved);
                wind_close(w);
                if (mods & QIB_MOD_OPTION)
                    wind_closeall();
                post_showiflast();
                // The port was already put back before the close, so the shared restore at the end
                // is skipped.
                return 0;
            }
            break;
        case QIB_PART_ZOOMIN:
        case QIB_PART_ZOOMOUT:
            wind_zoombox(w, event->where, part);
            break;
        default:
            bug("window event");
            break;
        }
        break;
    case QIB_EVT_MOUSEUP:
        wind_send(w, "mouseup", nullptr, to_local(w, event->where), static_cast<long>(mods));
        break;
    case QIB_EVT_KEYDOWN:
    case QIB_EVT_AUTOKEY: {
        void *r = nullptr;
        // Unpacks what window_app_key packed: 0x240D gives character 0x0D and key code 0x24. The
        // owner's return value becomes the answer, which tells the caller whether the key was
        // taken.
        wind_send(w, "key", &r, static_cast<long>(event->message & 0xFF), static_cast<long>(mods),
                  static_cast<long>((event->message >> 8) & 0xFF));
        answer = reinterpret_cast<long>(r);
        break;
    }
    case QIB_EVT_UPDATE:
        wind_doupdate(w);
        break;
    case QIB_EVT_ACTIVATE:
        arrowcursor();
        wind_handleactivate(w, mods & QIB_MOD_ACTIVE);
        break;
    default:
        break;
    }
    // An owner may free its window while answering a message, so liveness is checked again before
    // the port is restored.
    if (wind_is_live(w))
        port_set(saved);
    return answer;
}

void wind_update(t_wind *w)
{
    if (!wind_is_live(w) || !w->w_vis)
        return;
    void *saved = wind_setport(w);
    // The controls are drawn with the clip lifted; clipit then puts it back before the owner
    // draws, to keep the owner's drawing off the scroll bars.
    unclipit(w);
    if (w->w_wptr)
        host::host().draw_controls(w->w_wptr);
    clipit(w);
    wind_send(w, "update", nullptr);
    if (wind_is_live(w))
        port_set(saved);
}

void wind_doupdate(t_wind *w)
{
    if (!wind_is_live(w) || !w->w_wptr)
        return;
    void *saved = port_current();
    // The native window is held in a local because the owner's "update" may free w, and end_update
    // still has to match begin_update.
    host::NativeWindow *nw = w->w_wptr;
    host::host().begin_update(nw);
    wind_update(w);
    host::host().end_update(nw);
    port_set(saved);
    // Fonts that failed while drawing (or measuring since the last update) are reported here.
    for (const std::string &e : gfx::text::take_errors())
        qib_error("%s", e.c_str());
}

void wind_idle(t_wind *w)
{
    if (!wind_is_live(w))
        return;
    wind_send(w, "widle", nullptr);
    // The owner may close its window during "widle", so its idle tasks run only if it is still
    // there.
    if (wind_is_live(w))
        wind_runidletasks(w);
}

#define QIB_PORT_MESSAGE(fname, sel)                                                                         \
    void fname(t_wind *w)                                                                                    \
    {                                                                                                        \
        if (!wind_is_live(w))                                                                                \
            return;                                                                                          \
        void *saved = wind_setport(w);                                                                       \
        wind_send(w, sel, nullptr);                                                                          \
        if (saved)                                                                                           \
            port_set(saved);                                                                                 \
    }

// These set the port to the window while the owner answers, since it may draw, then restore the
// earlier port if there was one.
QIB_PORT_MESSAGE(wind_help, "help")
QIB_PORT_MESSAGE(wind_dialog, "dialog")
#undef QIB_PORT_MESSAGE

void wind_lock(t_wind *w)
{
    // Windows with w_local at zero ignore the request, so the toolbar switch event that leads here
    // has no effect on them.
    if (!wind_is_live(w) || !w->w_local)
        return;
    void *saved = wind_setport(w);
    wind_send(w, "lock", nullptr);
    if (saved)
        port_set(saved);
}

void wind_rock(t_wind *w)
{
    // Gated by w_local in the same way as wind_lock.
    if (!wind_is_live(w) || !w->w_local)
        return;
    void *saved = wind_setport(w);
    wind_send(w, "rock", nullptr);
    if (saved)
        port_set(saved);
}

void wind_edit(t_wind *w)
{
    if (wind_is_live(w))
        wind_send(w, "edit", nullptr);
}

void wind_wdrop(t_wind *w, void *a, void *b, void *c)
{
    if (wind_is_live(w))
        wind_send(w, "wdrop", nullptr, a, b, c);
}

void wind_print(t_wind *w)
{
    if (wind_is_live(w))
        wind_doprint(w, 1);
}

void wind_getmenuinfo(t_wind *w, t_menuinfo *info, char *undo, char *redo)
{
    // Results are cleared before any early return, so callers can read them even for a dead window
    // or one with no owner. The three fields set to -1 are the exception, as 0 would not stand out
    // as unset.
    if (info) {
        std::memset(info, 0, sizeof *info);
        info->i_size = info->i_font = info->i_coloritem = -1;
    }
    if (undo)
        undo[0] = 0;
    if (redo)
        redo[0] = 0;
    t_object *owner = wind_is_live(w) ? wind_owner(w) : nullptr;
    // Without an info record the owner is not asked at all, so the undo and redo texts stay empty
    // too.
    if (!owner || !info)
        return;
    // Owners of the newer object model answer "checkmenu" with a menu-info object; without that
    // class the record stays as cleared for them.
    if (zgetfn(owner, gensym("checkmenu")))
        return;
    wind_send(w, "chkmenu", nullptr, info);
    if (undo)
        wind_send(w, "undoitem", nullptr, undo);
    if (redo)
        wind_send(w, "redoitem", nullptr, redo);
    // Ends the text within the buffer even if the owner filled all 256 bytes; callers must supply
    // at least that much.
    if (undo)
        undo[255] = 0;
    if (redo)
        redo[255] = 0;
}

} // extern "C"

extern "C" {

void wind_setundo(const char *text, short on)
{
    // Null and empty text both fall back to the plain name, so the menu item is never blank.
    g_toolkit_up.menu_setundoitem(text && *text ? text : "Undo", on);
}

void common_print(void *owner)
{
    t_wind *w = syswindow_wind(host::host().front_document());
    // Prints only when the front document window belongs to this owner; a null owner is refused,
    // since it would otherwise match a window with no w_assoc.
    if (w && owner && w->w_assoc == owner)
        wind_print(w);
}

} // extern "C"
