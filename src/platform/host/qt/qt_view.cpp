/*
 * Passes Qt's events to the QtHost and paints a window's world on the screen. ContentView takes
 * mouse, wheel, key and paint events; WindowView takes the close, resize, move, activation and
 * show events and lays out the two parts. The handlers run their host calls inside guarded.
 * Drawing goes the other way: show_changes turns the world's dirty rectangle into an update
 * request, and the paintEvent that follows copies those pixels through world_image. While place
 * sets the geometry, placing_ keeps the resulting events from being reported as the user's.
 */
#include "platform/host/qt/qt_view.h"

#include <QCloseEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "platform/gfx/port.h"
#include "platform/host/keys.h"
#include "platform/host/qt/qt_host.h"

namespace qib::host {
namespace {

uint16_t modifiers_of(Qt::KeyboardModifiers m)
{
    return classic_modifiers(m & Qt::ControlModifier, m & Qt::ShiftModifier, m & Qt::AltModifier,
                             m & Qt::MetaModifier, false);
}

// Rounds down, not toward zero, so positions left of or above the origin stay in step: -0.5 gives
// -1, where a plain cast would give 0.
Point global_of(const QPointF &p)
{
    return make_point(static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y())));
}

// The number of the button that changed: 1 also stands for any button without a case here.
int button_of(Qt::MouseButton b)
{
    switch (b) {
    case Qt::RightButton:
        return 2;
    case Qt::MiddleButton:
        return 3;
    default:
        return 1;
    }
}

// The buttons held down, in Qt's own bits: left 1, right 2, middle 4, so left and middle together
// give 5. This is not the numbering of button_of.
int buttons_of(Qt::MouseButtons b)
{
    return static_cast<int>(b & (Qt::LeftButton | Qt::RightButton | Qt::MiddleButton));
}

} // namespace

// The world's pixels inside `r` (pixel coordinates) as an image: A, R, G, B bytes with the
// alpha byte as padding, or indices into the world's colour table.
QImage world_image(const gfx::GrafPort &port, const QRect &r)
{
    QImage img(r.size(), QImage::Format_RGB32);
    const gfx::PixMap &pm = port.pm;
    // Rows and pixels are read without a bounds check, so `r` must lie inside the world;
    // paintEvent intersects with the world first.
    for (int y = 0; y < r.height(); ++y) {
        auto *out = reinterpret_cast<QRgb *>(img.scanLine(y));
        const uint8_t *in = pm.row(r.top() + y);
        for (int x = 0; x < r.width(); ++x) {
            int px = r.left() + x;
            if (pm.depth == 32) {
                const uint8_t *p = in + px * 4;
                out[x] = qRgb(p[1], p[2], p[3]);
            } else {
                uint8_t i = in[px];
                // An index past the end of the colour table shows as black.
                gfx::RGBColor c = i < pm.ctab.size() ? pm.ctab[i] : gfx::RGBColor{0, 0, 0};
                // Keeps the high byte of each channel: 0x8000 becomes 128.
                out[x] = qRgb(c.red >> 8, c.green >> 8, c.blue >> 8);
            }
        }
    }
    return img;
}

ContentView::ContentView(QtHost &host, NativeWindow *w, QWidget *parent)
    : QWidget(parent), host_(host), window_(w)
{
    // Qt erases nothing before a paint with these two attributes, so paintEvent has to cover every
    // pixel it is asked for.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt sends moves only while a button is down, and kMouseMoved would never go
    // out.
    setMouseTracking(true);
}

bool ContentView::event(QEvent *e)
{
    // Tab is a key for the window, not a focus move.
    if (e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        // Shift+Tab arrives as Key_Backtab, so both are caught.
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
            keyPressEvent(k);
            return true;
        }
    }
    // Accepting the override makes Qt deliver the key as an ordinary key press instead of running
    // a shortcut.
    if (e->type() == QEvent::ShortcutOverride) {
        e->accept(); // every key is the program's: its menus match command keys themselves
        return true;
    }
    return QWidget::event(e);
}

void ContentView::paintEvent(QPaintEvent *e)
{
    guarded("paint", [&] {
        QPainter painter(this);
        gfx::GrafPort *port = host_.window_port(window_);
        if (!port || port->pm.pixels.empty()) {
            painter.fillRect(e->rect(), Qt::white);
            return;
        }
        QRect world(0, 0, port->pm.width, port->pm.height);
        // The part of the exposed area that has pixels. With a world 480 wide in a widget 500
        // wide, columns 0 to 479 are copied and 480 to 499 are filled white below.
        QRect r = e->rect() & world;
        if (!r.isEmpty())
            painter.drawImage(r.topLeft(), world_image(*port, r));
        // Outside the world (a window larger than its world for a moment) stays white.
        QRegion rest = QRegion(e->rect()) - QRegion(world);
        for (const QRect &x : rest)
            painter.fillRect(x, Qt::white);
    });
}

void ContentView::mousePressEvent(QMouseEvent *e)
{
    guarded("mouse", [&] {
        // hold_mouse has the first say: when it returns true, neither the button and modifier
        // state nor the input queue of the host is touched from here.
        if (host_.hold_mouse(kMouseDown, global_of(e->globalPosition()), modifiers_of(e->modifiers()),
                             button_of(e->button())))
            return;
        host_.set_buttons(buttons_of(e->buttons()));
        host_.set_modifiers(modifiers_of(e->modifiers()));
        // While the host is tracking, only the state set above changes and no event is sent.
        if (!host_.tracking())
            host_.input_mouse(kMouseDown, global_of(e->globalPosition()), modifiers_of(e->modifiers()),
                              button_of(e->button()));
    });
}

// Double clicks are the kernel's to decide: Qt's arrives as a plain press.
void ContentView::mouseDoubleClickEvent(QMouseEvent *e) { mousePressEvent(e); }

void ContentView::mouseReleaseEvent(QMouseEvent *e)
{
    guarded("mouse", [&] {
        if (host_.hold_mouse(kMouseUp, global_of(e->globalPosition()), modifiers_of(e->modifiers()),
                             button_of(e->button())))
            return;
        // On a release, buttons() no longer holds the released button while button() still names
        // it, so the state already shows it up.
        host_.set_buttons(buttons_of(e->buttons()));
        host_.set_modifiers(modifiers_of(e->modifiers()));
        if (!host_.tracking())
            host_.input_mouse(kMouseUp, global_of(e->globalPosition()), modifiers_of(e->modifiers()),
                              button_of(e->button()));
    });
}

void ContentView::mouseMoveEvent(QMouseEvent *e)
{
    guarded("mouse", [&] {
        // A move has no button of its own, so 1 is passed; any held button makes it a drag.
        if (host_.hold_mouse(e->buttons() ? kMouseDragged : kMouseMoved, global_of(e->globalPosition()),
                             modifiers_of(e->modifiers()), 1))
            return;
        host_.set_buttons(buttons_of(e->buttons()));
        host_.set_modifiers(modifiers_of(e->modifiers()));
        if (!host_.tracking())
            host_.input_mouse(e->buttons() ? kMouseDragged : kMouseMoved, global_of(e->globalPosition()),
                              modifiers_of(e->modifiers()), 1);
    });
}

void ContentView::wheelEvent(QWheelEvent *e)
{
    guarded("wheel", [&] {
        QPoint d = e->angleDelta();
        Point at = global_of(e->globalPosition());
        uint16_t m = modifiers_of(e->modifiers());
        // Axis 0 is horizontal and 1 vertical; a diagonal scroll sends two events. The deltas stay
        // in Qt's eighths of a degree, 120 for a common wheel notch.
        if (d.x())
            host_.input_wheel(at, 0, d.x(), m);
        if (d.y())
            host_.input_wheel(at, 1, d.y(), m);
        e->accept();
    });
}

// Shared by press and release. The code names the physical key whatever the layout (X11 code 38
// goes out as 30), while the text holds what the layout made of it.
void ContentView::key(QKeyEvent *e, bool press)
{
    guarded("key", [&] {
        host_.set_modifiers(modifiers_of(e->modifiers()));
        // The physical key: X11 key codes are the Linux key numbers plus 8.
        int code = static_cast<int>(e->nativeScanCode()) - 8;
        host_.input_key(code, press, e->isAutoRepeat(), e->text().toStdString(),
                        modifiers_of(e->modifiers()));
        e->accept();
    });
}

void ContentView::keyPressEvent(QKeyEvent *e) { key(e, true); }
void ContentView::keyReleaseEvent(QKeyEvent *e) { key(e, false); }

void ContentView::leaveEvent(QEvent *)
{
    // The position is read from the cursor and the modifiers from the host, as the event is not
    // used.
    guarded("leave", [&] { host_.input_leave(global_of(QCursor::pos()), host_.current_modifiers()); });
}

WindowView::WindowView(QtHost &host, NativeWindow *w, const WindowSpec &spec)
    : QWidget(nullptr, flags_for(spec.wclass)), host_(host), window_(w)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    bar_ = new QMenuBar(this);
    // Keeps the bar inside this widget, where layout_parts places it, instead of in a menu bar of
    // the desktop.
    bar_->setNativeMenuBar(false);
    content_ = new ContentView(host, w, this);
    // Focus given to the window lands on the content, whose handlers take the keys.
    setFocusProxy(content_);
}

Qt::WindowFlags WindowView::flags_for(int wclass)
{
    switch (wclass) {
    case kFloatingClass:
    case kUtilityClass:
    case kToolbarClass:
        return Qt::Tool;
    case kPlainClass:
        return Qt::Window | Qt::FramelessWindowHint;
    // Qt::Dialog only sets the kind of window; it does not make it modal.
    case kAlertClass:
    case kMovableAlertClass:
    case kModalClass:
    case kMovableModalClass:
    case kSheetClass:
        return Qt::Dialog;
    default:
        return Qt::Window;
    }
}

void WindowView::set_class(int wclass)
{
    // Read first, because setWindowFlags hides the widget; a visible window must be shown again
    // afterwards.
    bool was = isVisible();
    setWindowFlags(flags_for(wclass));
    if (was)
        show();
}

void WindowView::layout_parts()
{
    // A height of 0 hides the bar and gives the content the whole widget. With a bar of 20 in a
    // widget 300 high, the content starts at 20 and is 280 high.
    int bar = host_.menu_bar_height();
    bar_->setVisible(bar > 0);
    bar_->setGeometry(0, 0, width(), bar);
    content_->setGeometry(0, bar, width(), std::max(0, height() - bar));
}

void WindowView::place(const Rect &c)
{
    placing_ = true;
    int bar = host_.menu_bar_height();
    // Content at top 100 under a bar of 20 puts the widget at top 80 and makes it 20 higher. The
    // free width and height are named in full because QWidget's members would hide them.
    setGeometry(c.left, c.top - bar, std::max(1, ::qib::host::width(c)),
                std::max(1, ::qib::host::height(c) + bar));
    // Called directly, since Qt sends no resize event when the size stays the same, though the
    // bar's height may have changed.
    layout_parts();
    placing_ = false;
}

void WindowView::show_changes()
{
    gfx::GrafPort *port = host_.window_port(window_);
    if (!port || !port->dirty())
        return;
    // update only queues a repaint, so paintEvent copies the world as it is by then. Qt keeps the
    // region, which lets the dirty rectangle be emptied at once.
    content_->update(
        QRect(port->dirtyL, port->dirtyT, port->dirtyR - port->dirtyL, port->dirtyB - port->dirtyT));
    port->dirtyL = port->dirtyT = port->dirtyR = port->dirtyB = 0;
}

// The close button asks the window's owner; Qt's own close never happens.
void WindowView::closeEvent(QCloseEvent *e)
{
    // Refused before the host is called, so the widget stays open even if that call throws.
    e->ignore();
    guarded("close", [&] { host_.input_close(window_); });
}

void WindowView::resizeEvent(QResizeEvent *)
{
    guarded("resize", [&] {
        // The parts are laid out on every resize; only the report is held back, during place or
        // while hidden. The height reported leaves out the menu bar.
        layout_parts();
        if (!placing_ && isVisible())
            host_.input_resized(window_, width(), height() - host_.menu_bar_height());
    });
}

void WindowView::moveEvent(QMoveEvent *)
{
    guarded("move", [&] {
        if (placing_ || !isVisible())
            return;
        // Reports the content's corner, not the frame's, to match the bounds that place takes.
        QPoint p = content_->mapToGlobal(QPoint(0, 0));
        host_.input_moved(window_, make_point(p.x(), p.y()));
    });
}

void WindowView::changeEvent(QEvent *e)
{
    guarded("activate", [&] {
        // Only becoming active is reported; losing activation is not.
        if (e->type() == QEvent::ActivationChange && isActiveWindow())
            host_.input_activated(window_);
    });
    QWidget::changeEvent(e);
}

// Maximizing and restoring also count as a state change and are reported; a change to minimized is
// not.
bool WindowView::event(QEvent *e)
{
    // Shown again (or back from minimized): the owner draws it anew.
    if (e->type() == QEvent::Show || (e->type() == QEvent::WindowStateChange && !isMinimized()))
        guarded("expose", [&] { host_.input_exposed(window_); });
    return QWidget::event(e);
}

} // namespace qib::host
