// Injected input, mouse tracking, timers and scripted answers of the headless host.
#include <algorithm>
#include <ctime>
#include <poll.h>

#include "platform/host/headless/headless_host.h"
#include "platform/host/headless/headless_window.h"
#include "platform/host/host_clock.h"
#include "platform/host/keys.h"
#include "platform/images/png.h"

namespace qib::host {
namespace {

// Drives an application with scripted input in place of a user. The input calls build events and
// put them on one queue, and pump hands them one at a time to a window's handler or the
// application's. Code that tracks the mouse takes later mouse events out of that same queue, so a
// press and its release must be queued together before pumping. Timers fire from run() in real
// time or from advance(), which moves the clock itself, and questions are answered from prepared
// lists. Handlers may dispose of windows, so is_window is asked again after calling out.
Event mouse_event(uint32_t kind, Point where, uint16_t modifiers)
{
    Event e;
    e.cls = kClassMouse;
    e.kind = kind;
    e.where = where;
    e.modifiers = modifiers;
    return e;
}

// For a window whose bounds start at left 100, top 50, the global point h 130, v 60 becomes h 30,
// v 10.
Point to_local(const NativeWindow *w, Point global)
{
    return make_point(global.h - w->bounds.left, global.v - w->bounds.top);
}

// Presses and wheel turns are left out, so tracking passes over them and they are dispatched later
// in the normal way.
bool is_mouse_tracking_event(const Event &e)
{
    return e.cls == kClassMouse && (e.kind == kMouseUp || e.kind == kMouseDragged || e.kind == kMouseMoved);
}

} // namespace

int HeadlessHost::send_window_event(NativeWindow *w, Event &e)
{
    if (!is_window(w) || !w->handler)
        return kNotHandled;
    Handler h = w->handler; // the handler may dispose of the window
    return h(e);
}

int HeadlessHost::send_app_event(Event &e)
{
    if (!app_handler_)
        return kNotHandled;
    // Copied so that the handler can be replaced while it is running.
    Handler h = app_handler_;
    return h(e);
}

// Called from inside a handler this only queues the event; the pump already running delivers it
// after that handler returns.
void HeadlessHost::inject(Event e)
{
    queue_.push_back(std::move(e));
    pump();
}

void HeadlessHost::pump()
{
    // Keeps handlers from being entered by a nested pump. The outer loop goes on until events
    // added meanwhile are gone too.
    if (pumping_)
        return;
    pumping_ = true;
    while (!queue_.empty()) {
        Event e = std::move(queue_.front());
        // Removed before dispatch, so a handler that tracks the mouse finds only what came after
        // its own event.
        queue_.pop_front();
        dispatch(e);
    }
    pumping_ = false;
}

// Mouse position, button and modifiers are brought up to date before any handler runs, so a
// handler that asks the host sees the state that belongs to its event.
void HeadlessHost::dispatch(Event &e)
{
    // Stamped on delivery, so time spent in the queue does not show.
    e.when = ticks();
    if (e.cls == kClassMouse) {
        // Only a change of position brings the cursor back; a click on the same spot leaves it
        // hidden.
        if (hidden_until_moved_ && !(e.where == mouse_))
            cursor_hidden_ = hidden_until_moved_ = false;
        mouse_ = e.where;
        // A drag counts as a held button even if no press came before it.
        if (e.kind == kMouseDown || e.kind == kMouseDragged)
            button_ = true;
        else if (e.kind == kMouseUp)
            button_ = false;
    }
    if (e.cls != kClassWindow)
        modifiers_ = e.modifiers;
    if (e.cls == kClassWindow) {
        // The window may have been disposed of while the event was queued; the event is then
        // dropped.
        if (is_window(e.window))
            send_window_event(e.window, e);
        return;
    }
    if (e.cls == kClassMouse && e.kind == kMouseMoved) {
        NativeWindow *under = nullptr;
        if (find_window(e.where, &under) == QIB_PART_CONTENT && under) {
            // A copy, because the application still gets the original move event afterwards.
            Event c = e;
            c.cls = kClassWindow;
            c.kind = kWindowCursorChange;
            c.window = under;
            send_window_event(under, c);
        }
    }
    // The standard handlers behind the application's do nothing here: a not-handled quit
    // command in particular must not end the program.
    send_app_event(e);
}

// Takes the first release, drag or move out of the queue, even from behind other events, which
// keep their order. Such an event never reaches dispatch, so the mouse position and button are
// updated here.
std::optional<Event> HeadlessHost::next_tracking_event()
{
    auto at = std::find_if(queue_.begin(), queue_.end(), is_mouse_tracking_event);
    if (at == queue_.end())
        return std::nullopt;
    Event e = std::move(*at);
    queue_.erase(at);
    mouse_ = e.where;
    // During tracking a plain move counts as the button still being held.
    button_ = e.kind != kMouseUp;
    return e;
}

// keys_ holds one bit for each of 128 codes, eight to a byte: code 55 is bit 7 of byte 6. Codes
// outside 0 to 127 are ignored.
void HeadlessHost::hold_key(int classic_code, bool down)
{
    if (classic_code < 0 || classic_code > 127)
        return;
    auto bit = static_cast<uint8_t>(1u << (classic_code % 8));
    if (down)
        keys_[static_cast<size_t>(classic_code / 8)] |= bit;
    else
        keys_[static_cast<size_t>(classic_code / 8)] &= static_cast<uint8_t>(~bit);
}

// Without a queued release the button counts as released where it last was.
void HeadlessHost::track_until_up(Point &last)
{
    // `last` keeps the value the caller gave it if nothing is queued.
    while (auto e = next_tracking_event()) {
        last = e->where;
        if (e->kind == kMouseUp)
            break;
    }
    button_ = false;
}

// The queued moves while the button is held, then the release; without a queued release the
// button counts as released where the mouse last was.
bool HeadlessHost::track_mouse(Point &global)
{
    std::optional<Event> e = next_tracking_event();
    if (!e) {
        button_ = false;
        global = mouse_;
        return false;
    }
    global = e->where;
    // Takes one event per call: true means the button is still held and the caller should ask
    // again.
    return e->kind != kMouseUp;
}

// Returns 0 if the press hits no part or the window goes away during tracking. A thumb drag
// returns its part wherever the button is released; any other part is returned only if the release
// is on it.
int HeadlessHost::track_control(Control *c, Point local, const std::function<void(Control *, int)> &action)
{
    if (!c)
        return 0;
    int part = bar_part(*c, local);
    if (!part)
        return 0;
    // Fetched now because the action may dispose of the window and the control with it.
    // is_window(w) is asked in the loops before c is used again.
    NativeWindow *w = c->window;
    if (part == QIB_PART_THUMB) {
        BarLayout l = bar_layout(*c);
        // How far into the thumb the press was, so that the thumb does not jump to the mouse on
        // the first move.
        int grab = (l.vertical ? local.v : local.h) - l.thumb_start;
        int thumb = l.thumb_end - l.thumb_start;
        // 16 pixels at each end are not part of the track, and room is how far the thumb can
        // travel. With start 0, end 200 and a thumb of 20, track_lo is 16 and room is 184 - 16 -
        // 20 = 148.
        int track_lo = l.start + 16, room = (l.end - 16) - track_lo - thumb;
        while (auto e = next_tracking_event()) {
            if (!is_window(w))
                return 0;
            Point p = to_local(w, e->where);
            // Without room to travel the value stays as it is, and the division below is never by
            // zero.
            if (room > 0) {
                long pos = std::clamp((l.vertical ? p.v : p.h) - grab - track_lo, 0, room);
                // Scales the position to the value range: for min 0, max 100 and room 148, pos 74
                // gives 50. The product is formed as a long before dividing.
                set_control_value(c, c->min +
                                         static_cast<int>(pos * (static_cast<long>(c->max) - c->min) / room));
                action(c, part);
            }
            if (e->kind == kMouseUp)
                break;
        }
        button_ = false;
        return part;
    }
    // The press itself counts once, before any move is looked at.
    action(c, part);
    Point last = local;
    while (auto e = next_tracking_event()) {
        if (!is_window(w))
            return 0;
        last = to_local(w, e->where);
        if (e->kind == kMouseUp)
            break;
        // Moves off the part do nothing but do not end the tracking; sliding back onto it starts
        // the action again.
        if (bar_part(*c, last) == part)
            action(c, part);
    }
    button_ = false;
    return bar_part(*c, last) == part ? part : 0;
}

// The release must fall in the same part of the same window. The zoom parts count as one box, so a
// press on one and a release on the other is still a hit.
bool HeadlessHost::track_box(NativeWindow *w, Point global, int part)
{
    Point last = global;
    track_until_up(last);
    NativeWindow *hit = nullptr;
    int at = find_window(last, &hit);
    return hit == w &&
           (at == part || (part >= QIB_PART_ZOOMIN && at >= QIB_PART_ZOOMIN && at <= QIB_PART_ZOOMOUT));
}

Point HeadlessHost::drag_window(NativeWindow *w, Point global, const Rect &limit)
{
    Point last = global;
    track_until_up(last);
    if (!is_window(w))
        return {};
    Rect old = w->bounds;
    // A release outside the limit, or on the starting spot, leaves the window where it was and
    // sends no event.
    if (!contains(limit, last) || last == global)
        return make_point(old.left, old.top);
    // The window moves as far as the mouse did: left 100, pressed at h 150 and released at h 180,
    // gives left 130.
    move_window(w, old.left + (last.h - global.h), old.top + (last.v - global.v));
    Event e;
    e.cls = kClassWindow;
    e.kind = kWindowBoundsChanged;
    e.window = w;
    e.previous = old;
    e.bounds = w->bounds;
    // Queued but not pumped here, so a handler that started the drag finishes before the new
    // bounds are reported.
    queue_.push_back(e);
    return make_point(w->bounds.left, w->bounds.top);
}

// Only works out the size; the window itself is not changed. A result of {0, 0} means nothing to
// do.
std::pair<int, int> HeadlessHost::grow_window(NativeWindow *w, Point global, const Rect &limits)
{
    Point last = global;
    track_until_up(last);
    if (!is_window(w) || last == global)
        return {0, 0};
    // limits is not a place on screen: left and right are the least and greatest width, top and
    // bottom the same for height. The max keeps the upper bound from falling below the lower,
    // which std::clamp does not allow.
    int wd = std::clamp(width(w->bounds) + (last.h - global.h), static_cast<int>(limits.left),
                        std::max<int>(limits.left, limits.right));
    int ht = std::clamp(height(w->bounds) + (last.v - global.v), static_cast<int>(limits.top),
                        std::max<int>(limits.top, limits.bottom));
    if (wd == width(w->bounds) && ht == height(w->bounds))
        return {0, 0};
    return {wd, ht};
}

// ---- Injected input ----

void HeadlessHost::mouse_down(Point p, uint16_t modifiers, int button, int clicks)
{
    Event e = mouse_event(kMouseDown, p, modifiers);
    e.button = button;
    e.clicks = clicks;
    // Delivered at once. A handler that tracks finds no release unless one was queued already, and
    // takes the button as let go; click and drag queue the whole gesture.
    inject(e);
}

void HeadlessHost::mouse_up(Point p, uint16_t modifiers) { inject(mouse_event(kMouseUp, p, modifiers)); }
void HeadlessHost::mouse_move(Point p, uint16_t modifiers) { inject(mouse_event(kMouseMoved, p, modifiers)); }
void HeadlessHost::mouse_drag(Point p, uint16_t modifiers)
{
    inject(mouse_event(kMouseDragged, p, modifiers));
}

void HeadlessHost::click(Point p, uint16_t modifiers, int button)
{
    Event down = mouse_event(kMouseDown, p, modifiers);
    down.button = button;
    queue_.push_back(down);
    // Queued before pumping, so that a handler tracking the press finds this release.
    queue_.push_back(mouse_event(kMouseUp, p, modifiers));
    pump();
    flush_updates();
}

void HeadlessHost::drag(Point from, Point to, uint16_t modifiers)
{
    queue_.push_back(mouse_event(kMouseDown, from, modifiers));
    // A single move straight to the end point; no points in between are made up.
    queue_.push_back(mouse_event(kMouseDragged, to, modifiers));
    queue_.push_back(mouse_event(kMouseUp, to, modifiers));
    pump();
    flush_updates();
}

void HeadlessHost::wheel(Point p, int axis, int delta, uint16_t modifiers)
{
    Event e = mouse_event(kMouseWheel, p, modifiers);
    e.wheel_axis = axis;
    e.wheel_delta = delta;
    inject(e);
    flush_updates();
}

void HeadlessHost::text(const std::string &text, uint16_t modifiers, uint8_t key_code)
{
    // A command key that a menu item carries is that item's pick, not text.
    if ((modifiers & QIB_MOD_CMD) && text.size() == 1 && menu_key(static_cast<uint8_t>(text[0]), modifiers))
        return;
    Event e;
    e.cls = kClassText;
    e.kind = kTextInput;
    e.text = text;
    e.modifiers = modifiers;
    e.key_code = key_code;
    // Holds only the first byte, while e.text has the whole string. The cast keeps bytes above 127
    // from turning negative.
    e.char_code = text.empty() ? 0 : static_cast<uint8_t>(text[0]);
    inject(e);
    flush_updates();
}

void HeadlessHost::key(int linux_code, uint16_t modifiers)
{
    ClassicKey k = classic_key(linux_code, (modifiers & QIB_MOD_SHIFT) != 0);
    // The key reads as down while the text is handled; key_up clears the bit again. A code of 0xFF
    // has no bit in the map.
    if (k.key_code != 0xFF)
        keys_[k.key_code / 8] |= static_cast<uint8_t>(1u << (k.key_code % 8));
    // A key without a character sends no text, only the release below.
    if (k.character)
        text(std::string(1, static_cast<char>(k.character)), modifiers, k.key_code);
    key_up(linux_code, modifiers);
}

void HeadlessHost::key_up(int linux_code, uint16_t modifiers)
{
    ClassicKey k = classic_key(linux_code, (modifiers & QIB_MOD_SHIFT) != 0);
    // Cleared before the event goes out, so a handler that reads the keys finds this one up.
    if (k.key_code != 0xFF)
        keys_[k.key_code / 8] &= static_cast<uint8_t>(~(1u << (k.key_code % 8)));
    Event e;
    e.cls = kClassKeyboard;
    e.kind = kRawKeyUp;
    e.key_code = k.key_code;
    e.char_code = k.character;
    e.modifiers = modifiers;
    inject(e);
}

void HeadlessHost::command(uint32_t command_id, int16_t menu, int16_t item)
{
    Event e;
    e.cls = kClassCommand;
    e.kind = kCommandProcess;
    e.command_id = command_id;
    e.menu_id = menu;
    e.menu_item = item;
    inject(e);
    flush_updates();
}

void HeadlessHost::app_activate(bool active)
{
    Event e;
    e.cls = kClassApp;
    e.kind = active ? kAppActivated : kAppDeactivated;
    inject(e);
}

// Only sends the request: the window stays open unless a handler disposes of it.
void HeadlessHost::close_window(NativeWindow *w)
{
    if (!is_window(w))
        return;
    Event e;
    e.cls = kClassWindow;
    e.kind = kWindowClose;
    e.window = w;
    inject(e);
    flush_updates();
}

// Plays a resize in two events: one announces the new bounds and lets the handler alter them, the
// second reports what was settled.
void HeadlessHost::resize_window(NativeWindow *w, int wd, int ht)
{
    // Earlier events are handled first, against the old size, and may dispose of the window.
    pump();
    if (!is_window(w))
        return;
    Rect old = w->bounds;
    Event changing;
    changing.cls = kClassWindow;
    changing.kind = kWindowBoundsChanging;
    changing.window = w;
    changing.previous = old;
    changing.bounds = make_rect(old.top, old.left, old.top + ht, old.left + wd);
    changing.size_changed = true;
    // Sent directly, since the answer is needed now: if the handler changes a requested width of
    // 300 to 400 in changing.bounds, the window becomes 400 wide.
    send_window_event(w, changing);
    if (!is_window(w))
        return;
    w->bounds = changing.bounds;
    w->zoomed = false;
    invalidate(w, make_rect(0, 0, height(w->bounds), width(w->bounds)));
    Event changed = changing;
    changed.kind = kWindowBoundsChanged;
    // Worked out again, as the handler may have put the old size back.
    changed.size_changed = width(old) != width(w->bounds) || height(old) != height(w->bounds);
    inject(changed);
    flush_updates();
}

void HeadlessHost::move_window_by_user(NativeWindow *w, int h, int v)
{
    pump();
    if (!is_window(w))
        return;
    Event e;
    e.cls = kClassWindow;
    e.kind = kWindowBoundsChanged;
    e.window = w;
    // Taken before the move, after which the old place is lost.
    e.previous = w->bounds;
    move_window(w, h, v);
    e.bounds = w->bounds;
    inject(e);
    flush_updates();
}

void HeadlessHost::zoom_window(NativeWindow *w)
{
    // Clicks the box as a user would, so the application's own tracking and zooming code runs.
    if (is_window(w) && w->spec.zoom_box)
        click(part_point(w, QIB_PART_ZOOMOUT));
}

void HeadlessHost::send_draw_content(NativeWindow *w)
{
    Event e;
    e.cls = kClassWindow;
    e.kind = kWindowDrawContent;
    e.window = w;
    send_window_event(w, e);
    // Emptied after the handler, with anything added while it was drawing, and only if the window
    // outlived it.
    if (is_window(w))
        w->update = {};
}

void HeadlessHost::flush_updates()
{
    pump();
    for (NativeWindow *w : window_list()) {
        // Checked for each window in turn, as drawing an earlier one may have disposed of it or
        // hidden it.
        if (!is_window(w) || !w->visible || empty(w->update))
            continue;
        send_draw_content(w);
        // Events queued by the drawing are handled before the next window is looked at.
        pump();
    }
}

// ---- Timers ----

TimerId HeadlessHost::install_timer(double first_ms, double interval_ms, std::function<void()> fn)
{
    // Ids only grow, so a smaller id means installed earlier; timer_due uses this to settle ties.
    TimerId id = next_timer_++;
    // Negative times count as 0, and an interval of 0 makes a timer that fires once.
    timers_.push_back(
        {id, clock_now_ms() + std::max(0.0, first_ms), std::max(0.0, interval_ms), std::move(fn)});
    return id;
}

void HeadlessHost::remove_timer(TimerId id)
{
    std::erase_if(timers_, [&](const Timer &t) { return t.id == id; });
}

// The earliest timer due by `limit`; of equal deadlines the one installed first.
bool HeadlessHost::timer_due(double limit, Timer **next)
{
    // Points into timers_, so the result holds only until a timer is added or removed.
    Timer *best = nullptr;
    for (Timer &t : timers_)
        if (t.due <= limit && (!best || t.due < best->due || (t.due == best->due && t.id < best->id)))
            best = &t;
    *next = best;
    return best != nullptr;
}

void HeadlessHost::advance(double ms)
{
    pump();
    double now = clock_now_ms();
    // Fixed before any timer runs. Negative amounts count as 0.
    double target = now + std::max(0.0, ms);
    if (!clock_is_manual()) {
        // On the real clock an advance fires timers ahead of time, which puts a periodic timer's
        // next deadline up to `ms` ahead of the clock: the next advance, however soon, still
        // finds it due once an interval after now, as that much time is meant to pass.
        for (Timer &tm : timers_)
            if (tm.interval > 0 && tm.due > now + tm.interval)
                tm.due = now + tm.interval;
    }
    Timer *t = nullptr;
    // A periodic timer fires as often as it fits: with interval 30, first due at 30, advance(100)
    // from 0 runs it at 30, 60 and 90, each time with the clock at that value, and leaves it due
    // at 120.
    while (timer_due(target, &t)) {
        clock_set_ms(t->due);
        // Id and function are copied because a one-shot timer is removed before its function runs,
        // and the function may itself add or remove timers.
        TimerId id = t->id;
        std::function<void()> fn = t->fn;
        if (t->interval > 0) {
            // A zero interval would fire forever within one advance.
            t->due += t->interval;
        } else {
            remove_timer(id);
        }
        fn();
        pump();
    }
    clock_set_ms(target);
    flush_updates();
}

void HeadlessHost::set_wake_fd(int fd, std::function<void()> fn)
{
    wake_fd_ = fd;
    // A negative descriptor switches waking off and drops the function.
    wake_fn_ = fd >= 0 ? std::move(fn) : nullptr;
}

// Calls the wake function when the wake descriptor is readable; true when it was.
bool HeadlessHost::check_wake()
{
    if (wake_fd_ < 0 || !wake_fn_)
        return false;
    pollfd p{wake_fd_, POLLIN, 0};
    // A hang-up or an error counts as readable too, so the wake function hears of it. The timeout
    // of 0 means this never waits.
    if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR)))
        return false;
    // Nothing is read from the descriptor here. Unless the function does so, the next check finds
    // it readable again.
    wake_fn_();
    return true;
}

// Sleeps until the deadline of the real time source, or until the wake descriptor is readable.
void HeadlessHost::wait_until(double deadline_ms)
{
    // A deadline already past gives a wait of 0.
    double wait = std::max(0.0, deadline_ms - clock_now_ms());
    auto whole = static_cast<time_t>(wait / 1000.0);
    // 1250.5 ms becomes 1 second and 250,500,000 nanoseconds.
    timespec ts{whole, static_cast<long>((wait - static_cast<double>(whole) * 1000.0) * 1e6)};
    // Both sleeping calls refuse nanoseconds outside this range, which rounding could otherwise
    // produce.
    ts.tv_nsec = std::clamp(ts.tv_nsec, 0L, 999'999'999L);
    if (wake_fd_ >= 0) {
        pollfd p{wake_fd_, POLLIN, 0};
        ::ppoll(&p, 1, &ts, nullptr);
    } else {
        nanosleep(&ts, nullptr);
    }
}

// One timer of the real-time loop. A periodic timer stays on its grid while it keeps up; once
// late it is next due an interval after now, so missed intervals are dropped, not run in a burst.
void HeadlessHost::run_timer(Timer &t)
{
    TimerId id = t.id;
    // Copied, since t may be gone once it is removed below or by the function itself.
    std::function<void()> fn = t.fn;
    if (t.interval > 0) {
        double now = clock_now_ms();
        // With due 100 and interval 20: at 105 the next is 120, on the grid; at 170 the 120 is
        // already past, so it becomes 190.
        t.due += t.interval;
        if (t.due <= now)
            t.due = now + t.interval;
    } else {
        remove_timer(id);
    }
    fn();
    pump();
}

void HeadlessHost::run()
{
    // An earlier quit does not end this run. The flag is tested again after the steps that call
    // handlers.
    quit_ = false;
    while (!quit_) {
        check_wake();
        if (quit_)
            break;
        pump();
        flush_updates();
        if (quit_)
            break;
        Timer *t = nullptr;
        double now = clock_now_ms();
        if (clock_is_manual()) {
            if (!timer_due(now, &t))
                break; // nothing will ever become due
            // Fires what is due at the present time without moving the clock on.
            advance(0);
            continue;
        }
        if (timer_due(now, &t)) {
            run_timer(*t);
            // Back to the top after each timer, so the wake descriptor, events and redrawing get
            // their turn between timers.
            continue;
        }
        // A sleep lasts at most 10 ms, or less if a timer is due sooner.
        double next = now + 10.0;
        for (const Timer &tm : timers_)
            next = std::min(next, tm.due);
        wait_until(next);
    }
}

// ---- Scripted answers ----

int HeadlessHost::alert(const AlertSpec &spec)
{
    pump();
    // Recorded before looking for an answer, so unanswered questions are listed too.
    asked_.push_back(spec);
    // An alert without named buttons still counts as having one, so answer 1 is accepted.
    int nbuttons = std::max<int>(1, static_cast<int>(spec.buttons.size()));
    while (!answers_.empty()) {
        ScriptedAnswer a = std::move(answers_.front());
        answers_.pop_front();
        // The answer is already off the list here, so a question it does not fit still uses it up.
        if (!a.expect.empty() && spec.text.find(a.expect) == std::string::npos)
            return unanswered_(spec);
        // An answer is read as a button number first, counted from 1, then as a label, and only
        // then as a key.
        if (a.button > 0) {
            if (a.button <= nbuttons)
                return a.button;
            return unanswered_(spec);
        }
        if (!a.label.empty()) {
            for (int i = 0; i < static_cast<int>(spec.buttons.size()); ++i)
                if (spec.buttons[i] == a.label)
                    return i + 1;
            return unanswered_(spec);
        }
        constexpr uint16_t kChord = QIB_MOD_CMD | QIB_MOD_OPTION | QIB_MOD_CONTROL;
        // The alert's own keys come before the default and cancel keys, so it can give those
        // another meaning. Only command, option and control are compared; other modifiers make no
        // difference.
        for (const KeyEquivalent &k : spec.keys)
            if (k.character == a.key && (a.modifiers & kChord) == k.modifiers)
                return k.button;
        if ((a.key == 13 || a.key == 3) && !(a.modifiers & kChord))
            return spec.default_button;
        bool cancel_key = (a.key == 27 && !(a.modifiers & kChord)) ||
                          (a.key == '.' && (a.modifiers & kChord) == QIB_MOD_CMD);
        if (cancel_key && spec.cancel_button > 0)
            return spec.cancel_button;
        // Any other key does nothing: the question stays up for the next answer.
    }
    return unanswered_(spec);
}

bool HeadlessHost::file_dialog(FileDialogSpec &spec)
{
    pump();
    file_dialogs_.push_back(spec);
    if (file_answers_.empty()) {
        AlertSpec as;
        as.kind = AlertKind::note;
        as.text = (spec.save ? "save dialog: " : "open dialog: ") + spec.prompt;
        // Reported through the same callback as an alert, with the prompt as its text; the dialog
        // then counts as cancelled.
        unanswered_(as);
        return false;
    }
    auto [path, format] = std::move(file_answers_.front());
    file_answers_.pop_front();
    // An empty path is the scripted way to cancel, and it uses up its answer.
    if (path.empty())
        return false;
    spec.chosen = path;
    // Brought into range: with three formats an answer of 5 becomes 2, and a negative one 0.
    if (!spec.formats.empty())
        spec.format = std::clamp(format, 0, static_cast<int>(spec.formats.size()) - 1);
    return true;
}

bool HeadlessHost::snapshot_png(NativeWindow *w, const std::string &path, std::string *why)
{
    gfx::GrafPort *port = window_port(w);
    if (!port || !gfx::PortHasPixels(port)) {
        if (why)
            *why = "not a window";
        return false;
    }
    return images::write_png(*port, path, why);
}

} // namespace qib::host
