// Windows, input and mouse tracking of the Qt host.
#include "platform/host/qt/qt_host.h"

#include <QApplication>
#include <QBitmap>
#include <QCursor>
#include <QMenuBar>
#include <QPainter>
#include <QPrinter>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

#include "platform/gfx/port.h"
#include "platform/host/headless/headless_window.h"
#include "platform/host/host_clock.h"
#include "platform/host/keys.h"
#include "platform/host/qt/qt_module.h"
#include "platform/host/qt/qt_view.h"
#include "platform/resources/resources.h"
#include "platform/text/macroman.h"

namespace qib::host {
namespace {

constexpr int kWatchCursor = 4;
constexpr std::size_t kMaxText = 1000;

Rect rect_of(const QRect &r)
{
    return make_rect(r.top(), r.left(), r.top() + r.height(), r.left() + r.width());
}

std::vector<Screen> qt_screens()
{
    std::vector<Screen> out;
    QScreen *primary = QGuiApplication::primaryScreen();
    auto add = [&](QScreen *s) {
        if (s)
            out.push_back({rect_of(s->geometry()), rect_of(s->availableGeometry()), s->depth()});
    };
    add(primary);
    for (QScreen *s : QGuiApplication::screens())
        if (s != primary)
            add(s);
    return out;
}

// A cursor of the program's resources: one-bit image and mask, 16 by 16.
QCursor cursor_of(const resources::CursorResource &c)
{
    QImage image(16, 16, QImage::Format_MonoLSB), mask(16, 16, QImage::Format_MonoLSB);
    image.fill(0);
    mask.fill(0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            bool on = (c.data[y] >> (15 - x)) & 1, m = (c.mask[y] >> (15 - x)) & 1;
            image.setPixel(x, y, on ? 1 : 0);
            mask.setPixel(x, y, (m || on) ? 1 : 0);
        }
    return QCursor(QBitmap::fromImage(image), QBitmap::fromImage(mask), c.hot_h, c.hot_v);
}

} // namespace

std::unique_ptr<QtHost> QtHost::create(int &argc, char **argv, std::string *why)
{
    // Wayland gives no global window positions and no pointer warping; the kernel needs both.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    // Worlds are shown unscaled and global coordinates are screen pixels, unless the user asks
    // Qt for a scale.
    if (!qEnvironmentVariableIsSet("QT_SCALE_FACTOR") &&
        !qEnvironmentVariableIsSet("QT_SCREEN_SCALE_FACTORS") &&
        !qEnvironmentVariableIsSet("QT_ENABLE_HIGHDPI_SCALING"))
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    if (qgetenv("QT_QPA_PLATFORM").startsWith("xcb")) {
        std::string missing = display_missing();
        if (!missing.empty()) {
            if (why)
                *why = missing;
            return nullptr;
        }
        const char *display = std::getenv("DISPLAY");
        int screen = 0;
        xcb_connection_t *c = xcb_connect(display, &screen);
        bool failed = xcb_connection_has_error(c) != 0;
        xcb_disconnect(c);
        if (failed) {
            if (why)
                *why = std::string("cannot open the display \"") + display + "\"";
            return nullptr;
        }
    }
    try {
        QApplication::setApplicationName("qib");
        auto app = std::make_unique<QApplication>(argc, argv);
        return std::unique_ptr<QtHost>(new QtHost(std::move(app)));
    } catch (const std::exception &e) {
        if (why)
            *why = e.what();
        return nullptr;
    }
}

QtHost::QtHost(std::unique_ptr<QApplication> app) : app_(std::move(app))
{
    QApplication::setQuitOnLastWindowClosed(false);
    model_.set_screens(qt_screens());
    wake_ = std::make_unique<QTimer>();
    wake_->setSingleShot(true);
    wake_->setTimerType(Qt::PreciseTimer);
    QObject::connect(wake_.get(), &QTimer::timeout, [this] { guarded("timer", [&] { pass(); }); });
    QObject::connect(app_.get(), &QGuiApplication::applicationStateChanged, [this](Qt::ApplicationState s) {
        guarded("activate", [&] {
            if (s == Qt::ApplicationActive || s == Qt::ApplicationInactive)
                input_app_active(s == Qt::ApplicationActive);
        });
    });
    // A modal without an answer cannot happen here: every question is a real dialog.
    model_.set_unanswered([](const AlertSpec &spec) { return spec.default_button; });
}

QtHost::~QtHost()
{
    graveyard_.clear();
    views_.clear();
    wake_notifier_.reset();
    wake_.reset();
}

Structure QtHost::structure(int wclass, bool title_bar) const
{
    Structure s = model_.structure(wclass, title_bar);
    s.top += menu_bar_height();
    return s;
}

int QtHost::menu_bar_height() const
{
    if (!menu_bars_visible_)
        return 0;
    static int height = [] {
        QMenuBar probe;
        probe.setNativeMenuBar(false);
        probe.addMenu("File");
        return std::max(1, probe.sizeHint().height());
    }();
    return height;
}

WindowView *QtHost::view(const NativeWindow *w) const
{
    auto it = views_.find(w);
    return it == views_.end() ? nullptr : it->second.get();
}

NativeWindow *QtHost::new_window(const WindowSpec &spec)
{
    WindowSpec hidden = spec;
    hidden.visible = false;
    NativeWindow *w = model_.new_window(hidden);
    if (!w)
        return nullptr;
    auto v = std::make_unique<WindowView>(*this, w, spec);
    v->setWindowTitle(QString::fromStdString(macroman_to_utf8(spec.title)) + "[*]");
    views_[w] = std::move(v);
    place(w);
    menus_dirty_ = true;
    if (spec.visible)
        show_window(w);
    return w;
}

void QtHost::dispose_window(NativeWindow *w)
{
    if (!model_.is_window(w))
        return;
    if (auto it = views_.find(w); it != views_.end()) {
        if (it->second->isActiveWindow())
            keyboard_handed_ = true;
        it->second->detach();
        it->second->hide();
        graveyard_.push_back(std::move(it->second));
        views_.erase(it);
    }
    model_.dispose_window(w);
    stacking_dirty_ = true;
}

void QtHost::place(NativeWindow *w)
{
    if (WindowView *v = view(w))
        v->place(model_.content_bounds(w));
}

void QtHost::show_window(NativeWindow *w)
{
    if (!model_.is_window(w))
        return;
    model_.show_window(w);
    if (WindowView *v = view(w)) {
        place(w);
        v->show();
        place(w); // the window manager may have moved it on mapping
    }
    sync_stacking();
}

void QtHost::hide_window(NativeWindow *w)
{
    model_.hide_window(w);
    if (WindowView *v = view(w)) {
        // The window with the keyboard goes: the next front window takes it.
        if (v->isActiveWindow())
            keyboard_handed_ = true;
        v->hide();
    }
    stacking_dirty_ = true;
}

void QtHost::select_window(NativeWindow *w)
{
    model_.select_window(w);
    sync_stacking();
}

void QtHost::send_behind(NativeWindow *w, NativeWindow *behind)
{
    model_.send_behind(w, behind);
    sync_stacking();
}

void QtHost::move_window(NativeWindow *w, int h, int v)
{
    model_.move_window(w, h, v);
    place(w);
}

void QtHost::size_window(NativeWindow *w, int width, int height)
{
    model_.size_window(w, width, height);
    place(w);
}

void QtHost::set_title(NativeWindow *w, const std::string &title)
{
    model_.set_title(w, title);
    if (WindowView *v = view(w))
        v->setWindowTitle(QString::fromStdString(macroman_to_utf8(title)) + "[*]");
    menus_dirty_ = true;
}

void QtHost::set_modified(NativeWindow *w, bool modified)
{
    model_.set_modified(w, modified);
    if (WindowView *v = view(w))
        v->setWindowModified(modified);
}

void QtHost::set_window_class(NativeWindow *w, int wclass)
{
    model_.set_window_class(w, wclass);
    if (WindowView *v = view(w)) {
        v->set_class(wclass);
        place(w);
    }
}

void QtHost::end_update(NativeWindow *w)
{
    model_.end_update(w);
    if (WindowView *v = view(w))
        v->show_changes();
}

// Qt's stacking from the model's list, back to front; the front window gets the keyboard.
void QtHost::sync_stacking()
{
    stacking_dirty_ = false;
    std::vector<NativeWindow *> list = model_.window_list();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (WindowView *v = view(*it); v && v->isVisible())
            v->raise();
    // The keyboard follows the front window while the program has it (or before it ever had it,
    // at start); a program in the background does not take the keyboard from others.
    // A window of ours that had the keyboard and was hidden hands it on to the next front window.
    bool ours = !ever_active_ || keyboard_handed_ || QApplication::activeWindow() != nullptr;
    if (NativeWindow *front = model_.front_window())
        if (WindowView *v = view(front); ours && v && v->isVisible() && !v->isActiveWindow()) {
            v->activateWindow();
            keyboard_handed_ = false;
        }
}

void QtHost::present()
{
    model_.flush_updates();
    if (menus_dirty_)
        rebuild_menus();
    if (stacking_dirty_)
        sync_stacking();
    for (auto &[w, v] : views_)
        if (v->isVisible())
            v->show_changes();
}

// ---- Input ----

void QtHost::input_mouse(uint32_t kind, Point p, uint16_t m, int button)
{
    InputScope scope(*this);
    if (button == 2 || button == 3)
        m |= QIB_MOD_CONTROL;
    switch (kind) {
    case kMouseDown:
        model_.mouse_down(p, m, button, 1);
        break;
    case kMouseUp:
        model_.mouse_up(p, m);
        break;
    case kMouseDragged:
        model_.mouse_drag(p, m);
        break;
    default:
        model_.mouse_move(p, m);
        break;
    }
    present();
}

// Qt's wheel units are eighths of a degree, 120 to a notch; a notch is one classic step.
void QtHost::input_wheel(Point p, int axis, int delta, uint16_t m)
{
    InputScope scope(*this);
    int &rest = wheel_rest_[axis ? 1 : 0];
    rest += delta;
    int notches = rest / 120;
    rest -= notches * 120;
    if (notches)
        model_.wheel(p, axis, notches, m);
    present();
}

void QtHost::deliver_text(Event e)
{
    model_.flush_updates();
    e.when = ticks();
    if (app_handler_) {
        Handler h = app_handler_;
        h(e);
    }
    present();
}

void QtHost::input_key(int code, bool press, bool repeat, const std::string &utf8, uint16_t m)
{
    InputScope scope(*this);
    ClassicKey k = code >= 0 ? classic_key(code, (m & QIB_MOD_SHIFT) != 0) : ClassicKey{};
    auto bit = [&](bool on) {
        if (k.key_code == 0xFF)
            return;
        auto &byte = keys_[k.key_code / 8];
        uint8_t mask = static_cast<uint8_t>(1u << (k.key_code % 8));
        if (on)
            byte.fetch_or(mask);
        else
            byte.fetch_and(static_cast<uint8_t>(~mask));
    };
    if (!press) {
        if (repeat)
            return; // X11's auto-repeat release: the key is still down
        bit(false);
        if (file_dialog_open_)
            return;
        Event e;
        e.cls = kClassKeyboard;
        e.kind = kRawKeyUp;
        e.key_code = k.key_code;
        e.char_code = k.character;
        e.modifiers = m;
        deliver_text(e);
        return;
    }
    bit(true);
    Event e;
    e.cls = kClassText;
    e.kind = kTextInput;
    e.modifiers = m;
    e.key_code = k.key_code;
    e.raw_kind = repeat ? kRawKeyRepeat : kRawKeyDown;
    if (m & QIB_MOD_CMD) {
        // A command key is a menu pick or a key for the window, never Qt's control character.
        if (!k.character)
            return;
        if (!repeat && model_.menu_key(k.character, m)) {
            present();
            return;
        }
        e.text.assign(1, static_cast<char>(k.character));
    } else if (k.character && (k.character < 0x20 || k.character == 0x7F)) {
        e.text.assign(1, static_cast<char>(k.character));
    } else {
        e.text = utf8_to_macroman(utf8);
        std::erase_if(e.text, [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t'; });
        if (e.text.empty() && k.character)
            e.text.assign(1, static_cast<char>(k.character));
    }
    if (e.text.empty())
        return;
    if (e.text.size() > kMaxText)
        e.text.resize(kMaxText);
    e.char_code = static_cast<uint8_t>(e.text[0]);
    deliver_text(e);
}

void QtHost::input_leave(Point p, uint16_t m)
{
    InputScope scope(*this);
    if (tracking_)
        return;
    model_.mouse_move(p, m);
    present();
}

void QtHost::input_close(NativeWindow *w)
{
    InputScope scope(*this);
    if (!model_.is_window(w))
        return;
    model_.close_window(w);
    present();
}

void QtHost::input_resized(NativeWindow *w, int wd, int ht)
{
    InputScope scope(*this);
    if (!model_.is_window(w))
        return;
    Rect b = model_.content_bounds(w);
    if (width(b) == wd && height(b) == ht)
        return;
    // The owner's oksize may change the size asked for; the window then takes the size allowed.
    model_.resize_window(w, wd, ht);
    if (!model_.is_window(w))
        return;
    b = model_.content_bounds(w);
    // The world takes the size allowed (the window handler may not have resized it itself).
    if (gfx::GrafPort *port = model_.window_port(w);
        port && (port->pm.width != width(b) || port->pm.height != height(b)))
        model_.size_window(w, width(b), height(b));
    if (width(b) != wd || height(b) != ht)
        place(w);
    present();
}

void QtHost::input_moved(NativeWindow *w, Point p)
{
    InputScope scope(*this);
    if (!model_.is_window(w))
        return;
    Rect b = model_.content_bounds(w);
    if (b.left == p.h && b.top == p.v)
        return;
    model_.move_window_by_user(w, p.h, p.v);
    present();
}

// The window manager activated a window. A click that activates is the kernel's to decide (it
// brings the window forward itself and says whether the click goes through), so the window
// manager's activation is taken only after the events already queued, and only when the kernel
// has not brought the window forward by then.
void QtHost::input_activated(NativeWindow *w)
{
    QTimer::singleShot(0, app_.get(), [this, w] {
        guarded("activate", [&] {
            if (!model_.is_visible(w) || model_.front_window() == w || buttons_.load())
                return;
            int c = model_.window_class(w);
            if (c == kFloatingClass || c == kUtilityClass || c == kToolbarClass)
                return;
            model_.select_window(w);
            present();
        });
    });
}

void QtHost::input_exposed(NativeWindow *w)
{
    if (!model_.is_visible(w))
        return;
    Rect b = model_.content_bounds(w);
    model_.invalidate(w, make_rect(0, 0, height(b), width(b)));
}

void QtHost::input_app_active(bool active)
{
    InputScope scope(*this);
    if (active)
        ever_active_ = true;
    model_.app_activate(active);
    present();
}

// ---- Tracking ----

bool QtHost::hold_mouse(uint32_t kind, Point global, uint16_t modifiers, int button)
{
    if (!tracking_ || (kind != kMouseDown && held_.empty()))
        return false;
    held_.push_back({kind, global, modifiers, button});
    return true;
}

void QtHost::end_tracking()
{
    if (--tracking_ == 0 && !held_.empty())
        QTimer::singleShot(0, [this] { replay_held_mouse(); });
}

// A held press whose release is held too is played as a click that is over: the button reads up
// while its tracking runs, so the tracking ends at once.
void QtHost::replay_held_mouse()
{
    if (replaying_ || tracking_)
        return;
    replaying_ = true;
    while (!held_.empty() && !tracking_) {
        HeldMouse e = held_.front();
        held_.pop_front();
        if (e.kind == kMouseDown)
            buttons_ =
                std::any_of(held_.begin(), held_.end(), [](const HeldMouse &h) { return h.kind == kMouseUp; })
                    ? 0
                    : 1;
        else if (e.kind == kMouseUp)
            buttons_ = 0;
        modifiers_ = e.modifiers;
        input_mouse(e.kind, e.global, e.modifiers, e.button);
    }
    replaying_ = false;
}

// Pumps Qt's events (the timers keep running) until the button is released.
bool QtHost::wait_for_release()
{
    ++tracking_;
    QTimer tick;
    tick.start(10);
    while (buttons_.load() && quit_requests_.load() == 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    end_tracking();
    return quit_requests_.load() == 0;
}

int QtHost::track_control(Control *c, Point local, const std::function<void(Control *, int)> &action)
{
    if (!c)
        return 0;
    int part = bar_part(*c, local);
    if (!part)
        return 0;
    NativeWindow *w = c->window;
    auto mouse_local = [&] {
        Point g = mouse_location();
        Rect b = model_.content_bounds(w);
        return make_point(g.h - b.left, g.v - b.top);
    };
    ++tracking_;
    QTimer tick;
    tick.start(10);
    auto pump = [&] {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return model_.is_window(w) && quit_requests_.load() == 0;
    };
    int answer = 0;
    if (part == QIB_PART_THUMB) {
        BarLayout l = bar_layout(*c);
        int grab = (l.vertical ? local.v : local.h) - l.thumb_start;
        int thumb = l.thumb_end - l.thumb_start;
        int track_lo = l.start + 16, room = (l.end - 16) - track_lo - thumb;
        answer = part;
        while (buttons_.load()) {
            if (!pump()) {
                answer = 0;
                break;
            }
            Point p = mouse_local();
            if (room <= 0)
                continue;
            long pos = std::clamp((l.vertical ? p.v : p.h) - grab - track_lo, 0, room);
            int value = c->min + static_cast<int>(pos * (static_cast<long>(c->max) - c->min) / room);
            if (value != c->value) {
                model_.set_control_value(c, value);
                action(c, part);
                present();
            }
        }
    } else {
        // Arrows and pages repeat while the button is held over the part that was hit.
        action(c, part);
        present();
        double next = clock_now_ms() + 250;
        Point last = local;
        bool alive = true;
        while (buttons_.load()) {
            if (!pump()) {
                alive = false;
                break;
            }
            last = mouse_local();
            if (bar_part(*c, last) == part && clock_now_ms() >= next) {
                action(c, part);
                present();
                next = clock_now_ms() + 50;
            }
        }
        answer = alive && bar_part(*c, last) == part ? part : 0;
    }
    end_tracking();
    return answer;
}

bool QtHost::track_box(NativeWindow *w, Point, int part)
{
    wait_for_release();
    NativeWindow *hit = nullptr;
    int at = model_.find_window(mouse_location(), &hit);
    return hit == w &&
           (at == part || (part >= QIB_PART_ZOOMIN && at >= QIB_PART_ZOOMIN && at <= QIB_PART_ZOOMOUT));
}

Point QtHost::drag_window(NativeWindow *w, Point global, const Rect &limit)
{
    Rect old = model_.content_bounds(w);
    ++tracking_;
    QTimer tick;
    tick.start(10);
    Point last = global;
    while (buttons_.load() && quit_requests_.load() == 0 && model_.is_window(w)) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        Point p = mouse_location();
        if (contains(limit, p) && !(p == last)) {
            last = p;
            move_window(w, old.left + (p.h - global.h), old.top + (p.v - global.v));
        }
    }
    end_tracking();
    if (!model_.is_window(w))
        return {};
    Rect now = model_.content_bounds(w);
    if (!(now == old)) {
        model_.move_window(w, old.left, old.top);
        model_.move_window_by_user(w, now.left, now.top);
        place(w);
    }
    return make_point(now.left, now.top);
}

std::pair<int, int> QtHost::grow_window(NativeWindow *w, Point global, const Rect &limits)
{
    wait_for_release();
    if (!model_.is_window(w))
        return {0, 0};
    Point last = mouse_location();
    Rect b = model_.content_bounds(w);
    int wd = std::clamp(width(b) + (last.h - global.h), static_cast<int>(limits.left),
                        std::max<int>(limits.left, limits.right));
    int ht = std::clamp(height(b) + (last.v - global.v), static_cast<int>(limits.top),
                        std::max<int>(limits.top, limits.bottom));
    if (wd == width(b) && ht == height(b))
        return {0, 0};
    return {wd, ht};
}

// ---- Input state ----

Point QtHost::mouse_location() const
{
    QPoint p = QCursor::pos();
    return make_point(p.x(), p.y());
}

// Asks the X server, so that a loop that polls the button sees it released even while no events
// are processed; the state of the last event when that cannot be had.
bool QtHost::button_down() const
{
    if (auto *x11 = app_ ? app_->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        if (xcb_connection_t *c = x11->connection()) {
            xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
            if (xcb_query_pointer_reply_t *r =
                    screen ? xcb_query_pointer_reply(c, xcb_query_pointer(c, screen->root), nullptr)
                           : nullptr) {
                bool down = (r->mask & (XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3)) != 0;
                std::free(r);
                return down;
            }
        }
    return buttons_.load() != 0;
}

std::array<uint8_t, 16> QtHost::key_map() const
{
    std::array<uint8_t, 16> out{};
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = keys_[i].load();
    return out;
}

uint32_t QtHost::double_click_ticks() const
{
    return static_cast<uint32_t>(std::max(1, QApplication::doubleClickInterval() * 60 / 1000));
}

void QtHost::set_cursor(int number)
{
    cursor_ = number;
    if (number == kWatchCursor || cursor_hidden_)
        return; // recorded only: the program never waits long enough on this thread to show it
    QCursor cursor(Qt::ArrowCursor);
    if (number > 1)
        if (const resources::CursorResource *c = resources::cursor(static_cast<int16_t>(number)))
            cursor = cursor_of(*c);
    for (auto &[w, v] : views_)
        v->content()->setCursor(cursor);
}

void QtHost::warp_pointer(Point p) { QCursor::setPos(p.h, p.v); }

// Hidden until shown again. Hiding until the mouse moves is what the alerts do for themselves on
// this host, so a request of that kind leaves the pointer as it is.
void QtHost::hide_cursor(bool until_moved)
{
    if (until_moved || cursor_hidden_)
        return;
    cursor_hidden_ = true;
    for (auto &[w, v] : views_)
        v->content()->setCursor(Qt::BlankCursor);
}

void QtHost::show_cursor()
{
    if (!cursor_hidden_)
        return;
    cursor_hidden_ = false;
    set_cursor(cursor_);
}

bool QtHost::track_mouse(Point &global)
{
    ++tracking_;
    QTimer tick;
    tick.start(10);
    const Point start = mouse_location();
    bool held = true;
    for (;;) {
        if (!buttons_.load() || quit_requests_.load() != 0) {
            held = false;
            break;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (!(mouse_location() == start))
            break;
    }
    end_tracking();
    global = mouse_location();
    return held && buttons_.load();
}

void QtHost::set_menu_bars_visible(bool visible)
{
    if (visible == menu_bars_visible_)
        return;
    menu_bars_visible_ = visible;
    for (auto &[w, v] : views_)
        v->place(model_.content_bounds(w));
}

void QtHost::beep() { QApplication::beep(); }

} // namespace qib::host
