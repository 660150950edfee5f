// The widgets of one window: a top-level widget holding the window's menu bar above a content
// widget that shows the window's world unscaled. Qt's input on them goes to the host as the
// classic events; nothing here changes the window model itself.
#pragma once

#include <QWidget>

#include "platform/host/host.h"

class QImage;
class QMenuBar;

namespace qib::gfx {
struct GrafPort;
}

namespace qib::host {

class QtHost;

// The world's pixels inside `r` (pixel coordinates) as an image: A, R, G, B bytes with the alpha
// byte as padding, or indices into the world's colour table.
QImage world_image(const gfx::GrafPort &port, const QRect &r);

class ContentView final : public QWidget {
public:
    ContentView(QtHost &host, NativeWindow *w, QWidget *parent);
    void detach() { window_ = nullptr; }

protected:
    bool event(QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void keyReleaseEvent(QKeyEvent *e) override;
    void leaveEvent(QEvent *e) override;

private:
    void key(QKeyEvent *e, bool press);
    QtHost &host_;
    NativeWindow *window_;
};

class WindowView final : public QWidget {
public:
    WindowView(QtHost &host, NativeWindow *w, const WindowSpec &spec);

    NativeWindow *window() const { return window_; }
    // The window is gone: the widget only waits to be deleted outside Qt's handlers.
    void detach()
    {
        window_ = nullptr;
        content_->detach();
    }
    QMenuBar *menu_bar() const { return bar_; }
    ContentView *content() const { return content_; }
    // Puts the content at the model's global bounds (the menu bar sits above it).
    void place(const Rect &content);
    // Flags of the window class: floating classes are tool windows, plain ones frameless.
    static Qt::WindowFlags flags_for(int wclass);
    void set_class(int wclass);
    // Shows the parts of the world that changed since the last look.
    void show_changes();
    void layout_parts();

protected:
    void closeEvent(QCloseEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void moveEvent(QMoveEvent *e) override;
    void changeEvent(QEvent *e) override;
    bool event(QEvent *e) override;

private:
    QtHost &host_;
    NativeWindow *window_;
    QMenuBar *bar_;
    ContentView *content_;
    bool placing_ = false;
};

// Runs a Qt handler's body: no exception leaves it (a failure is reported on standard error).
template <typename F> void guarded(const char *where, F &&fn) noexcept
{
    try {
        fn();
    } catch (const std::exception &ex) {
        std::fprintf(stderr, "qib: %s: %s\n", where, ex.what());
    } catch (...) {
        std::fprintf(stderr, "qib: %s: unexpected failure\n", where);
    }
}

} // namespace qib::host
