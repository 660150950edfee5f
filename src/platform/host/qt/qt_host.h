// The Qt host: the headless host's window model (window list, front order, activation, update
// regions, scroll bars, menus, event routing), presented in Qt 6 Widgets windows on X11. Qt's
// input becomes the classic event records, the application loop is Qt's loop woken by one
// precise timer from the program's time source, and alerts, file dialogs and the clipboard are
// Qt's own.
//
// Threads: main thread only, except quit_loop and the key-state calls.
#pragma once

#include <array>
#include <deque>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/headless/headless_host.h"
#include "platform/host/qt/qt_print.h"

class QApplication;
class QPrinter;
class QPainter;
class QEventLoop;
class QSocketNotifier;
class QTimer;

namespace qib::gfx {
struct Picture;
}

namespace qib::host {

class WindowView;
class MenuBars;

class QtHost final : public Host {
public:
    // Opens the display and answers the host, or null with the reason in `why` (no display, or
    // Qt could not start). Forces the xcb platform when none is set.
    static std::unique_ptr<QtHost> create(int &argc, char **argv, std::string *why);
    ~QtHost() override;

    // ---- Host ----
    const std::vector<Screen> &screens() const override { return model_.screens(); }
    Structure structure(int wclass, bool title_bar) const override;
    NativeWindow *new_window(const WindowSpec &spec) override;
    void dispose_window(NativeWindow *w) override;
    bool is_window(const NativeWindow *w) const override { return model_.is_window(w); }
    void show_window(NativeWindow *w) override;
    void hide_window(NativeWindow *w) override;
    bool is_visible(const NativeWindow *w) const override { return model_.is_visible(w); }
    void select_window(NativeWindow *w) override;
    void send_behind(NativeWindow *w, NativeWindow *behind) override;
    void move_window(NativeWindow *w, int h, int v) override;
    void size_window(NativeWindow *w, int width, int height) override;
    void set_zoomed(NativeWindow *w, bool zoomed) override { model_.set_zoomed(w, zoomed); }
    Rect content_bounds(const NativeWindow *w) const override { return model_.content_bounds(w); }
    void set_title(NativeWindow *w, const std::string &title) override;
    std::string title(const NativeWindow *w) const override { return model_.title(w); }
    void set_modified(NativeWindow *w, bool modified) override;
    void *refcon(const NativeWindow *w) const override { return model_.refcon(w); }
    void set_refcon(NativeWindow *w, void *refcon) override { model_.set_refcon(w, refcon); }
    int window_class(const NativeWindow *w) const override { return model_.window_class(w); }
    void set_window_class(NativeWindow *w, int wclass) override;
    bool is_hilited(const NativeWindow *w) const override { return model_.is_hilited(w); }
    void hilite_window(NativeWindow *w, bool on) override { model_.hilite_window(w, on); }
    std::vector<NativeWindow *> window_list() const override { return model_.window_list(); }
    NativeWindow *front_window() const override { return model_.front_window(); }
    NativeWindow *front_document() const override { return model_.front_document(); }
    int find_window(Point global, NativeWindow **found) const override
    {
        return model_.find_window(global, found);
    }
    void set_window_handler(NativeWindow *w, Handler h) override
    {
        model_.set_window_handler(w, std::move(h));
    }

    gfx::GrafPort *window_port(NativeWindow *w) override { return model_.window_port(w); }
    void invalidate(NativeWindow *w, const Rect &local) override { model_.invalidate(w, local); }
    void validate(NativeWindow *w, const Rect &local) override { model_.validate(w, local); }
    Rect update_bounds(const NativeWindow *w) const override { return model_.update_bounds(w); }
    void begin_update(NativeWindow *w) override { model_.begin_update(w); }
    void end_update(NativeWindow *w) override;

    Control *new_scrollbar(NativeWindow *w, const Rect &bounds, int value, int min, int max,
                           int viewsize) override
    {
        return model_.new_scrollbar(w, bounds, value, min, max, viewsize);
    }
    void dispose_control(Control *c) override { model_.dispose_control(c); }
    void set_control_value(Control *c, int value) override { model_.set_control_value(c, value); }
    int control_value(const Control *c) const override { return model_.control_value(c); }
    void set_control_max(Control *c, int max) override { model_.set_control_max(c, max); }
    int control_max(const Control *c) const override { return model_.control_max(c); }
    int control_min(const Control *c) const override { return model_.control_min(c); }
    void set_control_viewsize(Control *c, int view) override { model_.set_control_viewsize(c, view); }
    void set_control_hilite(Control *c, int hilite) override { model_.set_control_hilite(c, hilite); }
    int control_hilite(const Control *c) const override { return model_.control_hilite(c); }
    void show_control(Control *c, bool on) override { model_.show_control(c, on); }
    void set_control_bounds(Control *c, const Rect &bounds) override { model_.set_control_bounds(c, bounds); }
    Rect control_bounds(const Control *c) const override { return model_.control_bounds(c); }
    NativeWindow *control_window(const Control *c) const override { return model_.control_window(c); }
    void draw_controls(NativeWindow *w) override { model_.draw_controls(w); }
    int find_control(NativeWindow *w, Point local, Control **found) const override
    {
        return model_.find_control(w, local, found);
    }
    int track_control(Control *c, Point local, const std::function<void(Control *, int)> &action) override;

    bool track_box(NativeWindow *w, Point global, int part) override;
    Point drag_window(NativeWindow *w, Point global, const Rect &limit) override;
    std::pair<int, int> grow_window(NativeWindow *w, Point global, const Rect &limits) override;
    bool track_mouse(Point &global) override;

    Point mouse_location() const override;
    bool button_down() const override;
    std::array<uint8_t, 16> key_map() const override;
    uint16_t current_modifiers() const override { return modifiers_.load(); }
    uint32_t double_click_ticks() const override;
    uint32_t ticks() const override { return model_.ticks(); }
    void set_cursor(int number) override;
    void warp_mouse(Point global) override { warp_pointer(global); }
    void hide_cursor(bool until_moved) override;
    void show_cursor() override;
    void set_menubar_visible(bool shown) override { set_menu_bars_visible(shown); }
    bool menubar_visible() const override { return menu_bars_visible_; }
    void beep() override;
    void set_control_min(Control *c, int min) override { model_.set_control_min(c, min); }

    void set_app_handler(Handler h) override;
    TimerId install_timer(double first_ms, double interval_ms, std::function<void()> fn) override;
    void remove_timer(TimerId id) override;
    int alert(const AlertSpec &spec) override;
    bool file_dialog(FileDialogSpec &spec) override;
    bool file_dialog_open() const override { return file_dialog_open_; }
    void set_file_dialog_open(bool open) override { file_dialog_open_ = open; }
    void set_wake_fd(int fd, std::function<void()> fn) override;
    void run() override;
    void quit_loop() override;

    Menu *new_menu(int16_t id, const std::string &title) override { return model_.new_menu(id, title); }
    void dispose_menu(Menu *m) override;
    bool is_menu(const Menu *m) const override { return model_.is_menu(m); }
    void insert_menu(Menu *m, int16_t before_id) override;
    void remove_menu(Menu *m) override;
    std::vector<Menu *> menu_bar() const override { return model_.menu_bar(); }
    void set_menu_bar(const std::vector<Menu *> &bar) override;
    Menu *menu_from_id(int16_t id) const override { return model_.menu_from_id(id); }
    void menu_changed(Menu *m) override;
    void draw_menu_bar() override;
    void hilite_menu(int16_t id) override { model_.hilite_menu(id); }
    int popup_menu(Menu *m, Point global, int item) override;

    void clipboard_clear() override;
    void clipboard_put(const std::string &mime, std::string bytes) override;
    bool clipboard_get(const std::string &mime, std::string &bytes) const override;

    // ---- Beyond the interface ----
    // Prints a job to the printer or to PDF; false when it was cancelled or failed (job.error).
    bool print(QtPrintJob &job);
    // The host interface's printing: the dialogs, then one world per page rendered onto the
    // printer's page as it ends.
    bool page_setup_dialog(PrintJob &job) override;
    bool print_dialog(PrintJob &job) override;
    gfx::GrafPort *begin_page(PrintJob &job, int page) override;
    bool end_page(PrintJob &job) override;
    bool end_document(PrintJob &job) override;
    // The page setup dialog; its page layout is kept for the next job. False for Cancel.
    bool page_setup();
    bool run_print_dialog(int &first, int &last);
    // Hides or shows the menu bar of every window.
    void set_menu_bars_visible(bool visible);
    bool menu_bars_visible() const { return menu_bars_visible_; }
    // Moves the pointer to a global point.
    void warp_pointer(Point global);
    // The cursor last asked for (the wait cursor is only recorded).
    int cursor() const { return cursor_; }
    // The Qt widget of a window, for tests; null for none.
    WindowView *view(const NativeWindow *w) const;

    // ---- From the views (Qt input, already translated) ----
    void input_mouse(uint32_t kind, Point global, uint16_t modifiers, int button);
    void input_wheel(Point global, int axis, int delta, uint16_t modifiers);
    void input_key(int linux_code, bool press, bool repeat, const std::string &utf8, uint16_t modifiers);
    void input_leave(Point global, uint16_t modifiers);
    void input_close(NativeWindow *w);
    void input_resized(NativeWindow *w, int width, int height);
    void input_moved(NativeWindow *w, Point content_topleft);
    void input_activated(NativeWindow *w);
    void input_exposed(NativeWindow *w);
    void input_app_active(bool active);
    void set_modifiers(uint16_t m) { modifiers_ = m; }
    void set_buttons(int b) { buttons_ = b; }
    bool tracking() const { return tracking_ > 0; }
    // A press that arrives while another is being tracked (a second click queued behind the
    // first on a busy machine) is held, with every mouse event after it, until the tracking
    // ends; then they are played in order. True when the event was held.
    bool hold_mouse(uint32_t kind, Point global, uint16_t modifiers, int button);
    // A menu item chosen in a menu bar; the pick is made once the menu has closed.
    void menu_picked(int16_t menu, int16_t item);
    // Sends the menu its populate event (before it opens or its keys are matched).
    void populate(Menu *m);
    // Draws pending updates, brings the menu bars and stacking up to date and shows what changed
    // in the worlds (every turn of the loop does it).
    void present();
    // The height of a window's menu bar, in pixels (0 while hidden).
    int menu_bar_height() const;

private:
    explicit QtHost(std::unique_ptr<QApplication> app);

    struct Timer {
        TimerId id;
        double due;
        double interval;
        std::function<void()> fn;
    };

    void pass();          // one turn: the wake descriptor, due timers, updates, presentation
    void arm();           // sets the wake-up timer to the next deadline
    void sync_stacking(); // the Qt stacking order from the model's window list
    void place(NativeWindow *w);
    void rebuild_menus();
    bool wait_for_release(); // pumps events until the button is up; false when quit
    void deliver_text(Event e);

    HeadlessHost model_;
    std::unique_ptr<QApplication> app_;
    std::map<const NativeWindow *, std::unique_ptr<WindowView>> views_;
    // Widgets of disposed windows: deleted at the next turn of the loop that runs outside every
    // input handler, never inside the handler of the widget itself.
    std::vector<std::unique_ptr<WindowView>> graveyard_;
    int input_depth_ = 0;
    struct InputScope {
        explicit InputScope(QtHost &h) : host(h) { ++host.input_depth_; }
        ~InputScope() { --host.input_depth_; }
        QtHost &host;
    };
    std::unique_ptr<QTimer> wake_;
    std::unique_ptr<QSocketNotifier> wake_notifier_;
    int wake_fd_ = -1;
    std::function<void()> wake_fn_;
    std::vector<Timer> timers_;
    TimerId next_timer_ = 1;
    bool in_pass_ = false;
    std::vector<QEventLoop *> loops_;
    std::atomic<int> quit_requests_{0};
    Handler app_handler_;
    bool file_dialog_open_ = false;
    std::atomic<int> buttons_{0};
    std::atomic<uint16_t> modifiers_{0};
    std::array<std::atomic<uint8_t>, 16> keys_{};
    int cursor_ = 0;
    bool cursor_hidden_ = false;
    int tracking_ = 0;
    struct HeldMouse {
        uint32_t kind;
        Point global;
        uint16_t modifiers;
        int button;
    };
    std::deque<HeldMouse> held_;
    bool replaying_ = false;
    void end_tracking();
    void replay_held_mouse();
    bool menus_dirty_ = true;
    bool menu_bars_visible_ = true;
    bool stacking_dirty_ = false;
    bool ever_active_ = false;
    bool keyboard_handed_ = false; // the window with the keyboard was hidden: the next front one takes it
    int wheel_rest_[2] = {0, 0};
    std::map<std::string, std::string> clipboard_; // what this program last put there
    std::map<std::string, std::string> dialog_folders_;
    std::unique_ptr<QPrinter> printer_;
    std::unique_ptr<QPainter> painter_; // the job between print_dialog and end_document
    gfx::GrafPort *page_world_ = nullptr;
    std::vector<PageTextRun> page_text_;   // the text the page being drawn set
    gfx::Picture *page_picture_ = nullptr; // what it drew, to be drawn again at the printer's resolution
    int pages_done_ = 0;
};

} // namespace qib::host
