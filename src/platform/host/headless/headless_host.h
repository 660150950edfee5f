// The headless host: windows are off-screen worlds in a window list, modal questions are
// answered from a scripted queue, and input arrives as injected events (see driver members).
// Deterministic: fixed structure widths, configurable screens, timers run from the time source
// in deadline order.
//
// Threads: main thread only.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/host.h"

namespace qib::host {

// One answer for the next modal question: a button number, a button label, or a key.
struct ScriptedAnswer {
    int button = 0;
    std::string label;
    uint8_t key = 0; // a character typed into the modal
    uint16_t modifiers = 0;
    std::string expect; // when not empty, the question's text must contain it

    static ScriptedAnswer press(std::string label) { return {0, std::move(label), 0, 0, {}}; }
    static ScriptedAnswer number(int button) { return {button, {}, 0, 0, {}}; }
    static ScriptedAnswer type(uint8_t key, uint16_t modifiers) { return {0, {}, key, modifiers, {}}; }
};

class HeadlessHost final : public Host {
public:
    HeadlessHost();
    ~HeadlessHost() override;

    // ---- Host ----
    const std::vector<Screen> &screens() const override { return screens_; }
    Structure structure(int wclass, bool title_bar) const override;
    NativeWindow *new_window(const WindowSpec &spec) override;
    void dispose_window(NativeWindow *w) override;
    bool is_window(const NativeWindow *w) const override;
    void show_window(NativeWindow *w) override;
    void hide_window(NativeWindow *w) override;
    bool is_visible(const NativeWindow *w) const override;
    void select_window(NativeWindow *w) override;
    void send_behind(NativeWindow *w, NativeWindow *behind) override;
    void move_window(NativeWindow *w, int h, int v) override;
    void size_window(NativeWindow *w, int width, int height) override;
    void set_zoomed(NativeWindow *w, bool zoomed) override;
    Rect content_bounds(const NativeWindow *w) const override;
    void set_title(NativeWindow *w, const std::string &title) override;
    std::string title(const NativeWindow *w) const override;
    void set_modified(NativeWindow *w, bool modified) override;
    void *refcon(const NativeWindow *w) const override;
    void set_refcon(NativeWindow *w, void *refcon) override;
    int window_class(const NativeWindow *w) const override;
    void set_window_class(NativeWindow *w, int wclass) override;
    bool is_hilited(const NativeWindow *w) const override;
    void hilite_window(NativeWindow *w, bool on) override;
    std::vector<NativeWindow *> window_list() const override;
    void beep() override { ++beeps_; }
    NativeWindow *front_window() const override;
    NativeWindow *front_document() const override;
    int find_window(Point global, NativeWindow **found) const override;
    void set_window_handler(NativeWindow *w, Handler h) override;

    // Hands the port to a reader of its pixels: a window whose pixels nobody had asked for gets
    // them now, drawn whole, and is drawn all along from then on.
    gfx::GrafPort *window_port(NativeWindow *w) override;
    gfx::GrafPort *drawing_port(NativeWindow *w) override;
    bool draws(const NativeWindow *w) const override;
    void invalidate(NativeWindow *w, const Rect &local) override;
    void validate(NativeWindow *w, const Rect &local) override;
    Rect update_bounds(const NativeWindow *w) const override;
    void begin_update(NativeWindow *w) override;
    void end_update(NativeWindow *w) override;

    Control *new_scrollbar(NativeWindow *w, const Rect &bounds, int value, int min, int max,
                           int viewsize) override;
    void dispose_control(Control *c) override;
    void set_control_value(Control *c, int value) override;
    int control_value(const Control *c) const override;
    void set_control_max(Control *c, int max) override;
    int control_max(const Control *c) const override;
    int control_min(const Control *c) const override;
    void set_control_min(Control *c, int min) override;
    void set_control_viewsize(Control *c, int view) override;
    void set_control_hilite(Control *c, int hilite) override;
    int control_hilite(const Control *c) const override;
    void show_control(Control *c, bool on) override;
    void set_control_bounds(Control *c, const Rect &bounds) override;
    Rect control_bounds(const Control *c) const override;
    NativeWindow *control_window(const Control *c) const override;
    void draw_controls(NativeWindow *w) override;
    int find_control(NativeWindow *w, Point local, Control **found) const override;
    int track_control(Control *c, Point local, const std::function<void(Control *, int)> &action) override;

    bool track_box(NativeWindow *w, Point global, int part) override;
    Point drag_window(NativeWindow *w, Point global, const Rect &limit) override;
    std::pair<int, int> grow_window(NativeWindow *w, Point global, const Rect &limits) override;
    bool track_mouse(Point &global) override;

    Point mouse_location() const override { return mouse_; }
    bool button_down() const override { return button_; }
    std::array<uint8_t, 16> key_map() const override { return keys_; }
    uint16_t current_modifiers() const override { return modifiers_; }
    uint32_t double_click_ticks() const override { return 30; }
    uint32_t ticks() const override;
    void set_cursor(int number) override
    {
        cursor_ = number;
        ++cursor_changes_;
    }
    void warp_mouse(Point global) override { mouse_ = global; }
    void hide_cursor(bool until_moved) override
    {
        cursor_hidden_ = true;
        hidden_until_moved_ = until_moved;
    }
    void show_cursor() override { cursor_hidden_ = hidden_until_moved_ = false; }
    void set_menubar_visible(bool shown) override { menubar_shown_ = shown; }
    bool menubar_visible() const override { return menubar_shown_; }

    void set_app_handler(Handler h) override { app_handler_ = std::move(h); }
    TimerId install_timer(double first_ms, double interval_ms, std::function<void()> fn) override;
    void remove_timer(TimerId id) override;
    int alert(const AlertSpec &spec) override;
    bool file_dialog(FileDialogSpec &spec) override;
    bool file_dialog_open() const override { return file_dialog_open_; }
    void set_file_dialog_open(bool open) override { file_dialog_open_ = open; }
    bool page_setup_dialog(PrintJob &job) override;
    bool print_dialog(PrintJob &job) override;
    gfx::GrafPort *begin_page(PrintJob &job, int page) override;
    bool end_page(PrintJob &job) override;
    bool end_document(PrintJob &job) override;
    void set_wake_fd(int fd, std::function<void()> fn) override;
    void run() override;
    void quit_loop() override { quit_ = true; }

    Menu *new_menu(int16_t id, const std::string &title) override;
    void dispose_menu(Menu *m) override;
    bool is_menu(const Menu *m) const override;
    void insert_menu(Menu *m, int16_t before_id) override;
    void remove_menu(Menu *m) override;
    std::vector<Menu *> menu_bar() const override { return bar_; }
    void set_menu_bar(const std::vector<Menu *> &bar) override;
    Menu *menu_from_id(int16_t id) const override;
    void menu_changed(Menu *) override { ++menu_changes_; }
    void draw_menu_bar() override { ++menu_bar_draws_; }
    void hilite_menu(int16_t id) override { hilited_menu_ = id; }
    int popup_menu(Menu *m, Point global, int item) override;

    void clipboard_clear() override { clipboard_.clear(); }
    void clipboard_put(const std::string &mime, std::string bytes) override
    {
        clipboard_[mime] = std::move(bytes);
    }
    bool clipboard_get(const std::string &mime, std::string &bytes) const override;

    // ---- Configuration ----
    void set_screens(std::vector<Screen> screens);
    // What a modal without a scripted answer does; the default writes its text to standard error
    // and answers the default button. Tests make it fail the test.
    void set_unanswered(std::function<int(const AlertSpec &)> fn) { unanswered_ = std::move(fn); }

    // ---- Test driver: injected input, processed at once in order ----
    void mouse_down(Point global, uint16_t modifiers = 0, int button = 1, int clicks = 1);
    void mouse_up(Point global, uint16_t modifiers = 0);
    void mouse_move(Point global, uint16_t modifiers = 0);
    void mouse_drag(Point global, uint16_t modifiers = 0);
    void click(Point global, uint16_t modifiers = 0, int button = 1);
    void drag(Point from, Point to, uint16_t modifiers = 0);
    void wheel(Point global, int axis, int delta, uint16_t modifiers = 0);
    void text(const std::string &text, uint16_t modifiers = 0, uint8_t key_code = 0xFF);
    // A Linux key pressed and released; its character and key code come from the key table.
    void key(int linux_code, uint16_t modifiers = 0);
    void key_up(int linux_code, uint16_t modifiers = 0);
    void command(uint32_t command_id, int16_t menu = 0, int16_t item = 0);
    void app_activate(bool active);
    // Window events as the window manager would send them.
    void close_window(NativeWindow *w);
    void resize_window(NativeWindow *w, int width, int height);
    void move_window_by_user(NativeWindow *w, int h, int v);
    // A click on the window's zoom box (nothing for a window without one).
    void zoom_window(NativeWindow *w);
    // The global point at the middle of a part of the window's frame (close, zoom, drag, grow).
    Point part_point(const NativeWindow *w, int part) const;
    // Advances the time source by `ms`, firing due timers in deadline order, then draws what
    // became invalid.
    void advance(double ms);
    // Sends draw-content events to every visible window with a pending update.
    void flush_updates();

    // A menu pick as the user makes it: the menu is populated, then an enabled item becomes a
    // command event. Answers false when there is no such menu or item or it is disabled.
    bool pick_menu(int16_t menu_id, int16_t item);
    // A command key: every menu of the bar is populated, then the first enabled item with the
    // key (letters compared without case) is picked. Answers false when none has it.
    bool menu_key(uint8_t character, uint16_t modifiers = QIB_MOD_CMD);
    // The answer of the next pop-up menu: an item number, 0 to choose nothing (the default).
    void answer_popup(int item) { popup_answers_.push_back(item); }
    // The item texts of the last pop-up menu shown.
    const std::vector<std::string> &last_popup_items() const { return last_popup_items_; }
    int16_t hilited_menu() const { return hilited_menu_; }
    int menu_bar_draws() const { return menu_bar_draws_; }
    // Everything on the clipboard, by outside type.
    const std::map<std::string, std::string> &clipboard() const { return clipboard_; }

    void answer(ScriptedAnswer a) { answers_.push_back(std::move(a)); }
    // The next file dialog's answer: a full path, or an empty one for Cancel.
    void answer_file(std::string path, int format = 0) { file_answers_.push_back({std::move(path), format}); }
    const std::vector<FileDialogSpec> &file_dialogs() const { return file_dialogs_; }
    // Printing: the page rectangle both print dialogs answer with (an empty one cancels), whether
    // the print dialog is answered at all, and the pages printed (one world each, kept until the
    // next job begins; null worlds are pages that could not be made). With a page prefix set,
    // each page is written as <prefix><n>.png as it ends instead, and its world freed (null).
    void answer_print(bool ok, Rect page = {0, 0, 720, 540}) { print_answers_.push_back({ok, page}); }
    const std::vector<gfx::GrafPort *> &printed_pages() const { return pages_; }
    const std::vector<PrintJob> &print_jobs() const { return print_jobs_; }
    void set_page_prefix(std::string prefix) { page_prefix_ = std::move(prefix); }
    const std::vector<std::string> &page_files() const { return page_files_; }
    size_t pending_answers() const { return answers_.size(); }
    // Every modal question asked so far, oldest first.
    const std::vector<AlertSpec> &asked() const { return asked_; }
    void clear_asked() { asked_.clear(); }
    int cursor() const { return cursor_; }
    // How many times a cursor was shown, and whether the pointer is hidden.
    int cursor_changes() const { return cursor_changes_; }
    bool cursor_hidden() const { return cursor_hidden_; }
    // How many times the program beeped.
    int beeps() const { return beeps_; }
    // Holds a key of the classic key map down (or lets it go) without sending an event: modifier
    // keys (55 command, 56 shift, 57 caps lock, 58 option, 59 control) and any other.
    void hold_key(int classic_code, bool down);
    bool modified(const NativeWindow *w) const;
    // Writes the window's content world as a PNG; answers false with a reason on failure.
    bool snapshot_png(NativeWindow *w, const std::string &path, std::string *why = nullptr);

private:
    struct Timer {
        TimerId id;
        double due;
        double interval;
        std::function<void()> fn;
    };

    int send_window_event(NativeWindow *w, Event &e);
    // Sends the window its draw-content event; its pending update is done with afterwards.
    void send_draw_content(NativeWindow *w);
    int send_app_event(Event &e);
    void inject(Event e);
    void pump();
    void dispatch(Event &e);
    void set_active(NativeWindow *w);
    void update_activation();
    std::optional<Event> next_tracking_event();
    void track_until_up(Point &last);
    bool timer_due(double limit, Timer **next);
    void draw_control(Control &c);
    void sync_world(NativeWindow *w);
    void make_pixels(NativeWindow *w);

    std::vector<Screen> screens_;
    std::vector<std::unique_ptr<NativeWindow>> windows_; // front first
    std::vector<std::unique_ptr<Control>> controls_;
    std::deque<Event> queue_;
    bool pumping_ = false;
    NativeWindow *active_ = nullptr;
    Handler app_handler_;
    std::vector<Timer> timers_;
    TimerId next_timer_ = 1;
    std::deque<ScriptedAnswer> answers_;
    std::vector<AlertSpec> asked_;
    std::deque<std::pair<std::string, int>> file_answers_;
    std::vector<FileDialogSpec> file_dialogs_;
    std::deque<std::pair<bool, Rect>> print_answers_;
    std::vector<gfx::GrafPort *> pages_;
    std::vector<PrintJob> print_jobs_;
    std::string page_prefix_;
    std::vector<std::string> page_files_;
    bool job_open_ = false;
    bool pages_failed_ = false; // a page of this job could not be written
    void clear_pages();
    std::function<int(const AlertSpec &)> unanswered_;
    Point mouse_{};
    bool button_ = false;
    std::array<uint8_t, 16> keys_{};
    uint16_t modifiers_ = 0;
    int cursor_ = 0;
    int cursor_changes_ = 0;
    int beeps_ = 0;
    bool cursor_hidden_ = false;
    bool hidden_until_moved_ = false;
    bool menubar_shown_ = true;
    bool file_dialog_open_ = false;
    std::atomic<bool> quit_{false}; // quit_loop may come from another thread
    int wake_fd_ = -1;
    std::function<void()> wake_fn_;
    void run_timer(Timer &t);
    bool check_wake();
    void wait_until(double deadline_ms);

    void populate(Menu *m);
    std::vector<std::unique_ptr<Menu>> menus_;
    std::vector<Menu *> bar_, hierarchical_;
    std::deque<int> popup_answers_;
    std::vector<std::string> last_popup_items_;
    int16_t hilited_menu_ = 0;
    int menu_bar_draws_ = 0;
    int menu_changes_ = 0;
    std::map<std::string, std::string> clipboard_;
};

// The headless host when it is the one in use, else null.
HeadlessHost *headless();

} // namespace qib::host
