// Windows, controls and hit testing of the headless host.
#include "platform/host/headless/headless_host.h"

#include <algorithm>

#include "platform/gfx/draw.h"
#include "platform/host/headless/headless_window.h"
#include "platform/host/host_clock.h"

namespace qib::host {
namespace {

// Keeps a front-to-back list of windows that exist only in memory, each with a drawing port, and
// works out activation, hit testing and scroll bars from it. Calls that change the order,
// visibility or class of windows end in update_activation, which compares the front document with
// active_ and queues the activation events. Drawing is put off: invalidate gathers one pending
// rectangle per window, and pixels are made when someone first asks for them. Window methods check
// their handle with is_window first, so a null or disposed window is ignored or gives an empty
// answer. Scroll bars lie in a separate list and share bar_layout between drawing and hit testing.
constexpr int kTitleHeight = 22;
constexpr int kFloatTitleHeight = 16;
// find_window tests the title bar boxes with this inset and size, and part_point aims at their
// middles, so the two methods stay in step through these constants.
constexpr int kBoxInset = 6;
constexpr int kBoxSize = 14;
constexpr int kGrowCorner = 15;
// Length of an arrow box along the bar, for bar_layout and bar_part. draw_control writes the same
// 16 as a literal, so a change here has to be made there too.
constexpr int kArrow = 16;
constexpr int kMinThumb = 16;

Rect unite(const Rect &a, const Rect &b)
{
    // An empty rectangle must not count: Rect{} sits at the origin and would stretch the result to
    // the top left corner.
    if (empty(a))
        return b;
    if (empty(b))
        return a;
    return make_rect(std::min(a.top, b.top), std::min(a.left, b.left), std::max(a.bottom, b.bottom),
                     std::max(a.right, b.right));
}

Rect intersect(const Rect &a, const Rect &b)
{
    Rect r = make_rect(std::max(a.top, b.top), std::max(a.left, b.left), std::min(a.bottom, b.bottom),
                       std::min(a.right, b.right));
    // Each empty result becomes the same Rect{}, so callers can compare rectangles with ==, as
    // validate does.
    return empty(r) ? Rect{} : r;
}

// The content in the window's own coordinates, starting at 0,0; w->bounds is global.
Rect local_of(const NativeWindow *w) { return make_rect(0, 0, height(w->bounds), width(w->bounds)); }

bool is_floating_class(int c) { return c == kFloatingClass || c == kUtilityClass || c == kToolbarClass; }

// Draws inside `port` with it current, then gives the previous port back.
template <typename F> void in_port(gfx::GrafPort *port, F fn)
{
    if (!port)
        return;
    gfx::GrafPtr saved = nullptr;
    gfx::GetPort(&saved);
    gfx::SetPort(port);
    fn();
    gfx::SetPort(saved);
}

gfx::Rect grect(const Rect &r) { return gfx::Rect{r.top, r.left, r.bottom, r.right}; }

} // namespace

// Keeps the window's world the size of its content, with its global position. A window whose
// pixels nobody has read has a port without them.
void HeadlessHost::sync_world(NativeWindow *w)
{
    // A world is at least 1 by 1, even when the window has been sized to nothing.
    gfx::Rect r{0, 0, static_cast<int16_t>(std::max(1, height(w->bounds))),
                static_cast<int16_t>(std::max(1, width(w->bounds)))};
    // After a failed creation the port stays null, and the next sync_world, on a move or resize,
    // tries again.
    if (!w->port) {
        gfx::OSErr err =
            w->pixels ? gfx::NewGWorld(&w->port, 32, &r) : gfx::NewGWorldWithoutPixels(&w->port, &r);
        if (err != gfx::noErr)
            w->port = nullptr;
        else if (!w->pixels)
            w->port->pixelsHook = [this, w](gfx::GrafPort &) { make_pixels(w); };
    } else if (w->port->portRect.width() != r.width() || w->port->portRect.height() != r.height()) {
        // The port's origin may have been shifted, so the new size is added to its present top
        // left corner. With an origin of 10,20 (left, top) and a content of 300 by 200, the
        // rectangle runs to 310,220.
        gfx::Rect local = r;
        local.right = static_cast<int16_t>(w->port->portRect.left + r.width());
        local.bottom = static_cast<int16_t>(w->port->portRect.top + r.height());
        local.left = w->port->portRect.left;
        local.top = w->port->portRect.top;
        gfx::UpdateGWorld(&w->port, 32, &local);
    }
    // Done on each call, since a plain move changes neither width nor height and skips both
    // branches above.
    if (w->port)
        gfx::SetPortGlobalPosition(w->port, gfx::Point{w->bounds.top, w->bounds.left});
}

// The first reader of a window's pixels: they are made, and the whole window is drawn into them
// as drawing all along would have left it.
void HeadlessHost::make_pixels(NativeWindow *w)
{
    if (!is_window(w) || w->pixels || !w->port)
        return;
    // Unhooked before anything is made or drawn, so that nothing below can come back in here
    // through the hook. If making the pixels fails, w->pixels stays false and a later window_port
    // call tries again.
    w->port->pixelsHook = nullptr;
    if (gfx::MakePortPixels(w->port) != gfx::noErr)
        return;
    // Set before the drawing below, because draw_control skips windows without pixels and the
    // scroll bars would be missing.
    w->pixels = true;
    // A hidden window needs no drawing yet, as show_window invalidates all of it. During an update
    // the content is already being drawn, and without a handler nobody could draw it.
    if (!w->visible || w->updating || !w->handler)
        return;
    // The pending update may cover just a part, but the new pixels need the whole content.
    invalidate(w, local_of(w));
    send_draw_content(w);
}

// Splits a bar into arrows, track and thumb along its longer side; a square bar counts as
// horizontal. The thumb's share of the track is view / (range + view). For a vertical bar from 0
// to 132 with min 0, max 100, view 100 and value 50, the track is 16 to 116, the thumb is 100 *
// 100 / 200 = 50 long and starts at 16 + 50 * 50 / 100 = 41, so it ends at 91.
BarLayout bar_layout(const Control &c)
{
    BarLayout l{};
    l.vertical = height(c.bounds) > width(c.bounds);
    int lo = l.vertical ? c.bounds.top : c.bounds.left;
    int hi = l.vertical ? c.bounds.bottom : c.bounds.right;
    l.start = lo;
    l.end = hi;
    int track_lo = lo + kArrow, track_hi = hi - kArrow;
    int track = track_hi - track_lo;
    // Without a range, or with a track no longer than the smallest thumb, the thumb is empty. This
    // also keeps range above zero for the divisions below.
    if (c.max <= c.min || track <= kMinThumb) {
        l.thumb_start = l.thumb_end = track_lo;
        return l;
    }
    long range = static_cast<long>(c.max) - c.min;
    int thumb = kMinThumb;
    if (c.view > 0)
        thumb = std::max<long>(kMinThumb, static_cast<long>(track) * c.view / (range + c.view));
    thumb = std::min(thumb, track);
    // The thumb travels over the track less its own length, so at max its end meets the lower or
    // right arrow box.
    long pos = static_cast<long>(track - thumb) * (c.value - c.min) / range;
    l.thumb_start = track_lo + static_cast<int>(pos);
    l.thumb_end = l.thumb_start + thumb;
    return l;
}

// Names the part under a point, or 0 for a hidden bar, one with hilite 255, or a miss. In a bar
// from 0 to 132 whose thumb is 41 to 91, position 30 is page up, 50 the thumb, 100 page down and
// 120 the down arrow.
int bar_part(const Control &c, Point p)
{
    if (!c.visible || c.hilite == 255 || !contains(c.bounds, p))
        return 0;
    BarLayout l = bar_layout(c);
    int x = l.vertical ? p.v : p.h;
    if (x < l.start + kArrow)
        return QIB_PART_UPARROW;
    if (x >= l.end - kArrow)
        return QIB_PART_DOWNARROW;
    // The arrows have been tested by now, so a bar without a range still reports them, while its
    // track reports nothing.
    if (c.max <= c.min)
        return 0;
    if (x < l.thumb_start)
        return QIB_PART_PAGEUP;
    if (x >= l.thumb_end)
        return QIB_PART_PAGEDOWN;
    return QIB_PART_THUMB;
}

HeadlessHost::HeadlessHost()
{
    // One screen of 1024 by 768. The strip between the top of its bounds and the top of its
    // available area is what find_window takes for the menu bar.
    screens_.push_back({make_rect(0, 0, 768, 1024), make_rect(kTitleHeight, 0, 768, 1024), 32});
    unanswered_ = [](const AlertSpec &spec) {
        std::fprintf(stderr, "qib: no answer for the question \"%s\"; taking button %d\n", spec.text.c_str(),
                     spec.default_button);
        return spec.default_button;
    };
}

HeadlessHost::~HeadlessHost()
{
    clear_pages();
    gfx::GrafPtr current = nullptr;
    gfx::GetPort(&current);
    for (auto &w : windows_) {
        // The current port must not be left pointing at a world that is about to go.
        if (current && current == w->port)
            gfx::SetPort(nullptr);
        gfx::DisposeGWorld(w->port);
    }
}

void HeadlessHost::set_screens(std::vector<Screen> screens)
{
    // An empty list is ignored, because find_window reads screens_.front() and needs at least one
    // screen.
    if (!screens.empty())
        screens_ = std::move(screens);
}

// Frame widths around the content: one pixel at the sides and bottom, and on top the title height,
// or one pixel for a plain or untitled window. find_window and part_point both build on this.
Structure HeadlessHost::structure(int wclass, bool title_bar) const
{
    int top = 1;
    if (title_bar && wclass != kPlainClass)
        top = is_floating_class(wclass) ? kFloatTitleHeight : kTitleHeight;
    return {1, top, 1, 1};
}

NativeWindow *HeadlessHost::new_window(const WindowSpec &spec)
{
    auto w = std::make_unique<NativeWindow>();
    w->spec = spec;
    w->wclass = spec.wclass;
    w->bounds = spec.bounds;
    w->title = spec.title;
    w->refcon = spec.refcon;
    sync_world(w.get());
    NativeWindow *raw = w.get();
    auto at = windows_.begin();
    // Without a window to go behind, the new one goes to the front. One that isn't in the list
    // leaves `at` at the end, so the new window goes to the back.
    if (spec.behind) {
        at = std::find_if(windows_.begin(), windows_.end(), [&](auto &p) { return p.get() == spec.behind; });
        if (at != windows_.end())
            ++at;
    }
    windows_.insert(at, std::move(w));
    // Shown after it is in the list, since show_window ignores windows that is_window doesn't
    // find.
    if (spec.visible)
        show_window(raw);
    return raw;
}

void HeadlessHost::dispose_window(NativeWindow *w)
{
    if (!is_window(w))
        return;
    // Controls and queued events hold plain pointers to the window, so they go before it is freed.
    std::erase_if(controls_, [&](auto &c) { return c->window == w; });
    std::erase_if(queue_, [&](const Event &e) { return e.window == w; });
    // Forgotten here so that update_activation queues no deactivation for a window that is gone;
    // the next front document still gets its activation.
    if (active_ == w)
        active_ = nullptr;
    gfx::GrafPtr current = nullptr;
    gfx::GetPort(&current);
    if (current == w->port)
        gfx::SetPort(nullptr);
    gfx::DisposeGWorld(w->port);
    w->port = nullptr;
    std::erase_if(windows_, [&](auto &p) { return p.get() == w; });
    update_activation();
}

// Compares addresses and never reads through w, so a pointer to a disposed window can be asked
// about.
bool HeadlessHost::is_window(const NativeWindow *w) const
{
    return w && std::any_of(windows_.begin(), windows_.end(), [&](auto &p) { return p.get() == w; });
}

void HeadlessHost::show_window(NativeWindow *w)
{
    if (!is_window(w) || w->visible)
        return;
    w->visible = true;
    // Comes after visible is set, as invalidate ignores hidden windows.
    invalidate(w, local_of(w));
    update_activation();
}

void HeadlessHost::hide_window(NativeWindow *w)
{
    if (!is_window(w) || !w->visible)
        return;
    w->visible = false;
    // Nothing is lost by dropping the pending update: show_window invalidates the whole content
    // again.
    w->update = {};
    update_activation();
}

bool HeadlessHost::is_visible(const NativeWindow *w) const { return is_window(w) && w->visible; }

void HeadlessHost::select_window(NativeWindow *w)
{
    if (!is_window(w))
        return;
    auto at = std::find_if(windows_.begin(), windows_.end(), [&](auto &p) { return p.get() == w; });
    // Moves the window to the front and the ones before it back by one, keeping their order: A B C
    // with C selected becomes C A B.
    std::rotate(windows_.begin(), at, at + 1);
    update_activation();
}

// Puts the window directly behind another: with A B C, sending A behind B gives B A C. A null or
// unknown `behind` means the very back, whereas a null one in new_window means the front.
void HeadlessHost::send_behind(NativeWindow *w, NativeWindow *behind)
{
    if (!is_window(w) || w == behind)
        return;
    auto at = std::find_if(windows_.begin(), windows_.end(), [&](auto &p) { return p.get() == w; });
    // Takes ownership out of the list, so erasing the entry doesn't free the window. The search
    // for `behind` has to follow the erase, which invalidates iterators.
    auto keep = std::move(*at);
    windows_.erase(at);
    auto to = windows_.end();
    if (behind) {
        to = std::find_if(windows_.begin(), windows_.end(), [&](auto &p) { return p.get() == behind; });
        if (to != windows_.end())
            ++to;
    }
    windows_.insert(to, std::move(keep));
    update_activation();
}

void HeadlessHost::move_window(NativeWindow *w, int h, int v)
{
    if (!is_window(w))
        return;
    int wd = width(w->bounds), ht = height(w->bounds);
    w->bounds = make_rect(v, h, v + ht, h + wd);
    // The size is unchanged, so this just gives the port its new global position; nothing needs
    // redrawing.
    sync_world(w);
}

void HeadlessHost::size_window(NativeWindow *w, int wd, int ht)
{
    if (!is_window(w))
        return;
    wd = std::max(wd, 0);
    ht = std::max(ht, 0);
    w->bounds = make_rect(w->bounds.top, w->bounds.left, w->bounds.top + ht, w->bounds.left + wd);
    sync_world(w);
    if (w->visible)
        invalidate(w, local_of(w));
}

void HeadlessHost::set_zoomed(NativeWindow *w, bool zoomed)
{
    if (is_window(w))
        w->zoomed = zoomed;
}

Rect HeadlessHost::content_bounds(const NativeWindow *w) const { return is_window(w) ? w->bounds : Rect{}; }

void HeadlessHost::set_title(NativeWindow *w, const std::string &title)
{
    if (is_window(w))
        w->title = title;
}

std::string HeadlessHost::title(const NativeWindow *w) const
{
    return is_window(w) ? w->title : std::string();
}

void HeadlessHost::set_modified(NativeWindow *w, bool modified)
{
    if (is_window(w))
        w->modified = modified;
}

bool HeadlessHost::modified(const NativeWindow *w) const { return is_window(w) && w->modified; }

void *HeadlessHost::refcon(const NativeWindow *w) const { return is_window(w) ? w->refcon : nullptr; }

void HeadlessHost::set_refcon(NativeWindow *w, void *refcon)
{
    if (is_window(w))
        w->refcon = refcon;
}

int HeadlessHost::window_class(const NativeWindow *w) const { return is_window(w) ? w->wclass : 0; }

void HeadlessHost::set_window_class(NativeWindow *w, int wclass)
{
    if (is_window(w)) {
        w->wclass = wclass;
        // The class decides whether a window counts as a document, so the active one may change: a
        // front document turned floating hands activation to the next visible document.
        update_activation();
    }
}

bool HeadlessHost::is_hilited(const NativeWindow *w) const { return is_window(w) && w->hilited; }

void HeadlessHost::hilite_window(NativeWindow *w, bool on)
{
    if (is_window(w))
        w->hilited = on;
}

std::vector<NativeWindow *> HeadlessHost::window_list() const
{
    std::vector<NativeWindow *> out;
    for (auto &p : windows_)
        out.push_back(p.get());
    return out;
}

NativeWindow *HeadlessHost::front_window() const
{
    for (auto &p : windows_)
        if (p->visible)
            return p.get();
    return nullptr;
}

// The frontmost visible window that isn't floating, wherever floating windows stand in the list.
// update_activation makes this one active.
NativeWindow *HeadlessHost::front_document() const
{
    for (auto &p : windows_)
        if (p->visible && !is_floating_class(p->wclass))
            return p.get();
    return nullptr;
}

// Tests the menu bar first, then floating windows, then the others, front to back in each pass.
// The first visible window whose frame holds the point decides the answer.
int HeadlessHost::find_window(Point p, NativeWindow **found) const
{
    if (found)
        *found = nullptr;
    const Screen &main = screens_.front();
    if (contains(make_rect(main.bounds.top, main.bounds.left, main.available.top, main.bounds.right), p))
        return QIB_PART_MENUBAR;
    // Floating windows lie above documents.
    for (int pass = 0; pass < 2; ++pass) {
        for (auto &wp : windows_) {
            NativeWindow *w = wp.get();
            if (!w->visible || is_floating_class(w->wclass) != (pass == 0))
                continue;
            Structure s = structure(w->wclass, w->spec.title_bar);
            Rect outer = make_rect(w->bounds.top - s.top, w->bounds.left - s.left,
                                   w->bounds.bottom + s.bottom, w->bounds.right + s.right);
            if (!contains(outer, p))
                continue;
            if (found)
                *found = w;
            if (contains(w->bounds, p)) {
                if (w->spec.grow_box && p.h >= w->bounds.right - kGrowCorner &&
                    p.v >= w->bounds.bottom - kGrowCorner)
                    return QIB_PART_GROW;
                return QIB_PART_CONTENT;
            }
            // The rows of the title bar below its top line. With a top of one pixel this range is
            // empty, so an untitled window has no boxes to hit.
            if (p.v < w->bounds.top && p.v >= outer.top + 1) {
                // Distances from the two outer edges. The right edge is exclusive, so xr starts at
                // 1 where x starts at 0, hence the shifted comparisons: close covers x 6 to 19,
                // zoom xr 7 to 20, and the toolbar button xr 27 to 40.
                int x = p.h - outer.left;
                int xr = outer.right - p.h;
                if (w->spec.close_box && x >= kBoxInset && x < kBoxInset + kBoxSize)
                    return QIB_PART_CLOSE;
                if (w->spec.zoom_box && xr > kBoxInset && xr <= kBoxInset + kBoxSize)
                    return w->zoomed ? QIB_PART_ZOOMIN : QIB_PART_ZOOMOUT;
                if (w->spec.toolbar_button && xr > 2 * kBoxInset + kBoxSize &&
                    xr <= 2 * (kBoxInset + kBoxSize))
                    return QIB_PART_TOOLBAR;
            }
            // What is left of the frame, its thin side and bottom edges included, drags the
            // window.
            return QIB_PART_DRAG;
        }
    }
    return QIB_PART_DESK;
}

// The inverse of find_window for a titled window. The close point is 13 pixels in from the outer
// left edge, inside the 6 to 19 tested there, and the zoom point is 13 from the right.
Point HeadlessHost::part_point(const NativeWindow *w, int part) const
{
    if (!is_window(w))
        return {};
    Structure s = structure(w->wclass, w->spec.title_bar);
    int title_v = w->bounds.top - s.top / 2;
    switch (part) {
    case QIB_PART_CLOSE:
        return make_point(w->bounds.left - s.left + kBoxInset + kBoxSize / 2, title_v);
    case QIB_PART_ZOOMIN:
    case QIB_PART_ZOOMOUT:
        return make_point(w->bounds.right + s.right - kBoxInset - kBoxSize / 2, title_v);
    case QIB_PART_GROW:
        return make_point(w->bounds.right - 5, w->bounds.bottom - 5);
    case QIB_PART_DRAG:
        return make_point((w->bounds.left + w->bounds.right) / 2, title_v);
    default:
        return make_point((w->bounds.left + w->bounds.right) / 2, (w->bounds.top + w->bounds.bottom) / 2);
    }
}

void HeadlessHost::set_window_handler(NativeWindow *w, Handler h)
{
    if (is_window(w))
        w->handler = std::move(h);
}

gfx::GrafPort *HeadlessHost::window_port(NativeWindow *w)
{
    if (!is_window(w))
        return nullptr;
    make_pixels(w);
    return w->port;
}

// A window without a handler is only ever drawn straight into (nothing could draw it again on
// request), so it keeps its pixels from the first drawing on.
gfx::GrafPort *HeadlessHost::drawing_port(NativeWindow *w)
{
    if (!is_window(w))
        return nullptr;
    if (!w->handler)
        make_pixels(w);
    return w->port;
}

bool HeadlessHost::draws(const NativeWindow *w) const { return is_window(w) && w->pixels; }

void HeadlessHost::invalidate(NativeWindow *w, const Rect &r)
{
    if (!is_window(w) || !w->visible)
        return;
    // One rectangle holds all that is pending, so it can grow past what was asked: 0,0 to 10,10
    // and 90,90 to 100,100 together make 0,0 to 100,100. A rectangle outside the content changes
    // nothing.
    w->update = unite(w->update, intersect(r, local_of(w)));
}

void HeadlessHost::validate(NativeWindow *w, const Rect &r)
{
    if (!is_window(w))
        return;
    Rect both = intersect(w->update, r);
    // The update is dropped when r covers all of it. A partial cover leaves it whole, as the
    // remainder may not be a rectangle.
    if (both == w->update)
        w->update = {};
}

Rect HeadlessHost::update_bounds(const NativeWindow *w) const { return is_window(w) ? w->update : Rect{}; }

void HeadlessHost::begin_update(NativeWindow *w)
{
    // While this is set, make_pixels doesn't start a drawing of its own. The pending rectangle
    // stays readable through update_bounds until end_update.
    if (is_window(w))
        w->updating = true;
}

void HeadlessHost::end_update(NativeWindow *w)
{
    if (is_window(w)) {
        w->updating = false;
        // Also drops whatever was invalidated since begin_update.
        w->update = {};
    }
}

// Brings highlighting and active_ in line with the window list. The events are queued rather than
// sent, the deactivation before the activation, so no handler runs inside the call that changed
// the list.
void HeadlessHost::update_activation()
{
    NativeWindow *front = front_document();
    // Runs before the early return, since a floating window can appear while the front document
    // stays the same.
    for (auto &p : windows_)
        if (p->visible && is_floating_class(p->wclass))
            p->hilited = true;
    if (front == active_)
        return;
    if (active_ && is_window(active_)) {
        active_->hilited = false;
        Event e;
        e.cls = kClassWindow;
        e.kind = kWindowDeactivated;
        e.window = active_;
        queue_.push_back(e);
    }
    active_ = front;
    if (active_) {
        active_->hilited = true;
        Event e;
        e.cls = kClassWindow;
        e.kind = kWindowActivated;
        e.window = active_;
        queue_.push_back(e);
    }
}

// ---- Controls ----

Control *HeadlessHost::new_scrollbar(NativeWindow *w, const Rect &bounds, int value, int min, int max,
                                     int view)
{
    if (!is_window(w))
        return nullptr;
    auto c = std::make_unique<Control>();
    c->window = w;
    c->bounds = bounds;
    c->min = min;
    // A max below min is raised to it. The setters keep min <= max as well, because std::clamp is
    // undefined with its limits reversed.
    c->max = std::max(min, max);
    c->value = std::clamp(value, c->min, c->max);
    c->view = view;
    controls_.push_back(std::move(c));
    // The list owns the control. The pointer stays good while the list grows, until
    // dispose_control or the disposal of its window.
    return controls_.back().get();
}

void HeadlessHost::dispose_control(Control *c)
{
    std::erase_if(controls_, [&](auto &p) { return p.get() == c; });
}

void HeadlessHost::set_control_value(Control *c, int value)
{
    if (c)
        c->value = std::clamp(value, c->min, c->max);
    if (c)
        draw_control(*c);
}

int HeadlessHost::control_value(const Control *c) const { return c ? c->value : 0; }

void HeadlessHost::set_control_min(Control *c, int min)
{
    if (!c)
        return;
    // A min above max is cut to max, so the order of calls matters: to go from 0..10 to 20..30,
    // set max first, as setting min first would give 10. To move a range down, set min first.
    c->min = std::min(c->max, min);
    c->value = std::clamp(c->value, c->min, c->max);
    draw_control(*c);
}

void HeadlessHost::set_control_max(Control *c, int max)
{
    if (!c)
        return;
    c->max = std::max(c->min, max);
    c->value = std::clamp(c->value, c->min, c->max);
    if (c)
        draw_control(*c);
}

int HeadlessHost::control_max(const Control *c) const { return c ? c->max : 0; }
int HeadlessHost::control_min(const Control *c) const { return c ? c->min : 0; }

void HeadlessHost::set_control_viewsize(Control *c, int view)
{
    if (c)
        c->view = view;
    if (c)
        draw_control(*c);
}

// The value 255 turns the bar off: bar_part then finds nothing in it and draw_control leaves out
// the track pattern and thumb.
void HeadlessHost::set_control_hilite(Control *c, int hilite)
{
    if (c)
        c->hilite = hilite;
    if (c)
        draw_control(*c);
}

int HeadlessHost::control_hilite(const Control *c) const { return c ? c->hilite : 0; }

void HeadlessHost::show_control(Control *c, bool on)
{
    if (c)
        c->visible = on;
    if (c)
        draw_control(*c);
}

void HeadlessHost::set_control_bounds(Control *c, const Rect &bounds)
{
    if (c)
        c->bounds = bounds;
    // Draws the bar at its new place; the old area keeps its pixels until the content is drawn
    // there again.
    if (c)
        draw_control(*c);
}

Rect HeadlessHost::control_bounds(const Control *c) const { return c ? c->bounds : Rect{}; }

NativeWindow *HeadlessHost::control_window(const Control *c) const { return c ? c->window : nullptr; }

// A plain bar: a frame, the two arrow boxes with their triangles, and the thumb when the bar is
// active and has a range.
void HeadlessHost::draw_controls(NativeWindow *w)
{
    if (!is_window(w) || !w->visible)
        return;
    for (auto &cp : controls_)
        if (cp->window == w)
            draw_control(*cp);
}

// Draws one bar in its window's port, within the port's clip (as the window object arranges it).
void HeadlessHost::draw_control(Control &c)
{
    NativeWindow *w = c.window;
    // Without pixels there is nothing to draw into yet.
    if (!c.visible || !is_window(w) || !w->visible || !w->pixels)
        return;
    in_port(w->port, [&] {
        gfx::RGBColor fg, bg;
        // The colours belong to the port, which the window's content shares, so they are put back
        // at the end.
        gfx::GetForeColor(&fg);
        gfx::GetBackColor(&bg);
        gfx::RGBForeColor(&gfx::kBlack);
        gfx::RGBBackColor(&gfx::kWhite);
        gfx::Rect b = grect(c.bounds);
        gfx::PenNormal();
        gfx::EraseRect(&b);
        gfx::FrameRect(&b);
        BarLayout l = bar_layout(c);
        auto box = [&](int from, int to) {
            return l.vertical ? gfx::Rect{int16_t(from), b.left, int16_t(to), b.right}
                              : gfx::Rect{b.top, int16_t(from), b.bottom, int16_t(to)};
        };
        gfx::Rect up = box(l.start, l.start + 16), down = box(l.end - 16, l.end);
        gfx::FrameRect(&up);
        gfx::FrameRect(&down);
        bool active = c.hilite != 255 && c.max > c.min;
        for (int i = 0; i < 4; ++i) {
            // Triangles pointing away from the track, 7 pixels wide at the base.
            int mid_up = l.vertical ? (b.left + b.right) / 2 : (up.top + up.bottom) / 2;
            if (l.vertical) {
                // Line i is 2i + 1 pixels long, so four lines give 1, 3, 5 and 7. The far arrow
                // uses 6 where this one uses 5 because the bottom and right edges are exclusive,
                // which makes the two mirror each other.
                gfx::MoveTo(int16_t(mid_up - i), int16_t(up.top + 5 + i));
                gfx::LineTo(int16_t(mid_up + i), int16_t(up.top + 5 + i));
                gfx::MoveTo(int16_t(mid_up - i), int16_t(down.bottom - 6 - i));
                gfx::LineTo(int16_t(mid_up + i), int16_t(down.bottom - 6 - i));
            } else {
                gfx::MoveTo(int16_t(up.left + 5 + i), int16_t(mid_up - i));
                gfx::LineTo(int16_t(up.left + 5 + i), int16_t(mid_up + i));
                gfx::MoveTo(int16_t(down.right - 6 - i), int16_t(mid_up - i));
                gfx::LineTo(int16_t(down.right - 6 - i), int16_t(mid_up + i));
            }
        }
        if (active) {
            gfx::Rect track = box(l.start + 16, l.end - 16);
            // Narrowed by a pixel on each long side, so the pattern doesn't paint over the bar's
            // frame.
            gfx::InsetRect(&track, l.vertical ? 1 : 0, l.vertical ? 0 : 1);
            gfx::FillRect(&track, &gfx::kLtGrayPat);
            gfx::Rect thumb = box(l.thumb_start, l.thumb_end);
            gfx::EraseRect(&thumb);
            gfx::FrameRect(&thumb);
        }
        gfx::RGBForeColor(&fg);
        gfx::RGBBackColor(&bg);
    });
}

// Takes a point in window coordinates, like the control bounds. Bars are tried in the order they
// were made, and one that answers 0 lets the search go on to the next.
int HeadlessHost::find_control(NativeWindow *w, Point local, Control **found) const
{
    if (found)
        *found = nullptr;
    for (auto &c : controls_) {
        if (c->window != w)
            continue;
        if (int part = bar_part(*c, local)) {
            if (found)
                *found = c.get();
            return part;
        }
    }
    return 0;
}

// Sixtieths of a second from the host clock, with the fraction dropped: 500 ms gives 30, and 99 ms
// gives 5.
uint32_t HeadlessHost::ticks() const { return static_cast<uint32_t>(clock_now_ms() * 60.0 / 1000.0); }

} // namespace qib::host
