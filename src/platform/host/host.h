// The host: windows, the application event loop and its timers, alerts and sheets, scroll-bar
// controls and screens, behind one interface. The headless host keeps windows as off-screen
// worlds and answers modals from a scripted queue; the Qt host presents the same worlds.
//
// Threads: main thread only, except where a member says otherwise.
#pragma once

#include <qib/qib_window.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qib::gfx {
struct GrafPort;
}

namespace qib::host {

using Point = ::t_point;
using Rect = ::t_rect;

inline int width(const Rect &r) { return r.right - r.left; }
inline int height(const Rect &r) { return r.bottom - r.top; }
inline bool contains(const Rect &r, Point p)
{
    return p.h >= r.left && p.h < r.right && p.v >= r.top && p.v < r.bottom;
}
inline bool empty(const Rect &r) { return r.bottom <= r.top || r.right <= r.left; }
inline Rect make_rect(int top, int left, int bottom, int right)
{
    return Rect{static_cast<short>(top), static_cast<short>(left), static_cast<short>(bottom),
                static_cast<short>(right)};
}
inline Point make_point(int h, int v) { return Point{static_cast<short>(v), static_cast<short>(h)}; }
inline bool operator==(const Rect &a, const Rect &b)
{
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}
inline bool operator==(const Point &a, const Point &b) { return a.v == b.v && a.h == b.h; }

// Answers of event handlers.
constexpr int kHandled = 0;
constexpr int kNotHandled = -9874;

// Window classes, by their classic numbers.
enum WindowClass : int {
    kAlertClass = 1,
    kMovableAlertClass = 2,
    kModalClass = 3,
    kMovableModalClass = 4,
    kFloatingClass = 5,
    kDocumentClass = 6,
    kUtilityClass = 8,
    kSheetClass = 11,
    kToolbarClass = 12,
    kPlainClass = 13,
};

struct NativeWindow;
struct Control;
struct Menu;

struct WindowSpec {
    int wclass = kDocumentClass;
    Rect bounds{};     // content rectangle, global coordinates
    std::string title; // Mac Roman
    bool title_bar = true;
    bool close_box = false;
    bool grow_box = false;
    bool zoom_box = false;
    bool toolbar_button = false;
    bool compositing = false;
    bool visible = false;
    void *refcon = nullptr;
    NativeWindow *behind = nullptr; // made behind this window; null = in front of all
};

// Title bar and frame around the content of a window, fixed so positions are deterministic.
struct Structure {
    int left, top, right, bottom;
};

struct Screen {
    Rect bounds;    // global
    Rect available; // without the menu bar and dock
    int depth = 32;
};

// Event classes and kinds the handlers see.
constexpr uint32_t fourcc(const char (&s)[5])
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}
constexpr uint32_t kClassCommand = fourcc("cmds");
constexpr uint32_t kClassMouse = fourcc("mous");
constexpr uint32_t kClassKeyboard = fourcc("keyb");
constexpr uint32_t kClassText = fourcc("text");
constexpr uint32_t kClassApp = fourcc("appl");
constexpr uint32_t kClassWindow = fourcc("wind");
constexpr uint32_t kClassMenu = fourcc("menu");

enum : uint32_t {
    kCommandProcess = 1,
    kMouseDown = 1,
    kMouseUp = 2,
    kMouseMoved = 5,
    kMouseDragged = 6,
    kMouseWheel = 10,
    kRawKeyDown = 1,
    kRawKeyRepeat = 2,
    kRawKeyUp = 3,
    kTextInput = 2,
    kAppActivated = 1,
    kAppDeactivated = 2,
    kWindowDrawContent = 2,
    kWindowActivated = 5,
    kWindowDeactivated = 6,
    kWindowGetClickActivation = 7,
    kWindowBoundsChanging = 26,
    kWindowBoundsChanged = 27,
    kWindowClickDragRgn = 32,
    kWindowCursorChange = 40,
    kWindowClose = 72,
    kWindowToolbarSwitchMode = 150,
    kMenuPopulate = 9,
};

// The command id of the platform's quit command.
constexpr uint32_t kCommandQuit = fourcc("quit");

struct Event {
    uint32_t cls = 0;
    uint32_t kind = 0;
    uint32_t when = 0; // ticks
    Point where{};     // global
    uint16_t modifiers = 0;
    int button = 1; // 1 primary, 2 secondary, 3 tertiary
    int clicks = 1;
    NativeWindow *window = nullptr;
    std::string text;        // text input, Mac Roman
    uint8_t key_code = 0xFF; // classic key code
    uint8_t char_code = 0;
    uint32_t raw_kind = kRawKeyDown; // the keyboard event inside a text input
    int wheel_axis = 1;              // 0 horizontal, 1 vertical
    int wheel_delta = 0;
    uint32_t command_id = 0;
    int16_t menu_id = 0;
    int16_t menu_item = 0;
    Rect previous{}; // bounds events: old and proposed content bounds (global);
    Rect bounds{};   // a bounds-changing handler may rewrite `bounds`
    bool size_changed = false;
    int click_activation = 0; // written by get-click-activation handlers
    Menu *menu = nullptr;     // menu events: the menu
};

// A handler answers kHandled or kNotHandled.
using Handler = std::function<int(Event &)>;

// A modal question. The answer is the number of the button (1-based).
enum class AlertKind { stop, note, caution };

struct KeyEquivalent {
    uint8_t character;
    uint16_t modifiers; // the modifier bits that must be down (besides shift and caps lock)
    int button;
};

struct AlertSpec {
    AlertKind kind = AlertKind::note;
    std::string title;
    std::string text;                 // Mac Roman
    std::vector<std::string> buttons; // button 1 first
    int default_button = 1;
    int cancel_button = 0;            // 0: none
    NativeWindow *sheet_of = nullptr; // shown as a sheet on this window
    std::vector<KeyEquivalent> keys;  // keys that choose a button
};

// A file dialog. Folders and files are Linux paths (UTF-8).
struct FileDialogSpec {
    bool save = false; // a save dialog (else open)
    std::string prompt;
    std::string folder;               // where it starts
    std::string name;                 // suggested file name (save)
    std::vector<std::string> formats; // choices of the format pop-up; empty: none
    int format = 0;                   // in and out: the chosen format (0-based)
    std::string chosen;               // out: the full path chosen
    bool folder_only = false;         // a choose-folder dialog
    uint32_t key = 0;                 // the dialog key its folder is remembered under
    // The toolkit's own rules, which every host shows. Each may be empty.
    std::function<bool(const std::string &path)> filter;                      // whether to list an entry
    std::function<std::vector<std::string>(const std::string &path)> preview; // preview lines; empty: none
    // The typed name after the user chose the format `format` (the suffix fix-up).
    std::function<std::string(const std::string &name, int format)> format_changed;
};

// A print job. Pages are drawn through the drawing layer into the port the host gives for each.
struct PrintJob {
    std::string title;
    Rect page{0, 0, 720, 540}; // the page rectangle in 72-dpi units (US Letter less margins)
    int first_page = 1, last_page = 9999;
    bool show_dialog = true; // false: print with the settings as they are
};

using TimerId = uint64_t;

// A menu item; items are numbered from 1. Texts are Mac Roman and shown as they are (the
// kernel's menu layer decides how a text is taken).
struct MenuItem {
    std::string text;
    bool enabled = true;
    bool separator = false;
    uint8_t mark = 0;        // mark character, 0 for none (0x12 is the check mark)
    uint8_t command_key = 0; // key equivalent with the command key, 0 for none
    int16_t icon = 0;
    int16_t submenu = 0; // menu id of the item's hierarchical menu, 0 for none
};
constexpr uint8_t kCheckMark = 0x12;

// A menu: kept by the host, changed in place by the kernel's menu layer, which then calls
// menu_changed so that a host that shows menus can refresh them.
struct Menu {
    int16_t id = 0;
    std::string title; // Mac Roman
    bool enabled = true;
    std::vector<MenuItem> items;
    Handler handler; // populate events before the menu opens or its keys are matched
};

// Outside clipboard types.
inline constexpr const char *kMimeText = "text/plain;charset=utf-8";
inline constexpr const char *kMimePng = "image/png";

class Host {
public:
    virtual ~Host() = default;

    // Screens; the first holds the menu bar.
    virtual const std::vector<Screen> &screens() const = 0;
    virtual Structure structure(int wclass, bool title_bar) const = 0;

    // Windows.
    virtual NativeWindow *new_window(const WindowSpec &spec) = 0;
    virtual void dispose_window(NativeWindow *w) = 0;
    virtual bool is_window(const NativeWindow *w) const = 0;
    virtual void show_window(NativeWindow *w) = 0;
    virtual void hide_window(NativeWindow *w) = 0;
    virtual bool is_visible(const NativeWindow *w) const = 0;
    virtual void select_window(NativeWindow *w) = 0;                     // to the front and active
    virtual void send_behind(NativeWindow *w, NativeWindow *behind) = 0; // behind null: to the back
    virtual void move_window(NativeWindow *w, int h, int v) = 0;         // content top-left, global
    virtual void size_window(NativeWindow *w, int width, int height) = 0;
    // Whether the window is in its zoomed (standard) state: its zoom box then answers zoom-in.
    virtual void set_zoomed(NativeWindow *w, bool zoomed) = 0;
    virtual Rect content_bounds(const NativeWindow *w) const = 0; // global
    virtual void set_title(NativeWindow *w, const std::string &title) = 0;
    virtual std::string title(const NativeWindow *w) const = 0;
    virtual void set_modified(NativeWindow *w, bool modified) = 0;
    virtual void *refcon(const NativeWindow *w) const = 0;
    virtual void set_refcon(NativeWindow *w, void *refcon) = 0;
    virtual int window_class(const NativeWindow *w) const = 0;
    virtual void set_window_class(NativeWindow *w, int wclass) = 0;
    virtual bool is_hilited(const NativeWindow *w) const = 0;
    virtual void hilite_window(NativeWindow *w, bool on) = 0;
    virtual std::vector<NativeWindow *> window_list() const = 0;           // front to back, hidden ones too
    virtual NativeWindow *front_window() const = 0;                        // frontmost visible
    virtual NativeWindow *front_document() const = 0;                      // frontmost visible non-floating
    virtual int find_window(Point global, NativeWindow **found) const = 0; // a QIB_PART_ code
    virtual void set_window_handler(NativeWindow *w, Handler h) = 0;

    // Drawing. `window_port` hands the window's port to whoever reads its pixels; the program's
    // own drawing takes `drawing_port`, which may be a port whose pixels nobody has asked for yet
    // (then `draws` is false and drawing into the window may be skipped).
    virtual gfx::GrafPort *window_port(NativeWindow *w) = 0;
    virtual gfx::GrafPort *drawing_port(NativeWindow *w) { return window_port(w); }
    virtual bool draws(const NativeWindow *) const { return true; }
    virtual void invalidate(NativeWindow *w, const Rect &local) = 0;
    virtual void validate(NativeWindow *w, const Rect &local) = 0;
    virtual Rect update_bounds(const NativeWindow *w) const = 0; // of the pending update region (local)
    virtual void begin_update(NativeWindow *w) = 0;
    virtual void end_update(NativeWindow *w) = 0;

    // Scroll-bar controls, drawn by the host at the window's edges. Bounds are local.
    virtual Control *new_scrollbar(NativeWindow *w, const Rect &bounds, int value, int min, int max,
                                   int viewsize) = 0;
    virtual void dispose_control(Control *c) = 0;
    virtual void set_control_value(Control *c, int value) = 0; // held to min..max
    virtual int control_value(const Control *c) const = 0;
    virtual void set_control_max(Control *c, int max) = 0;
    virtual int control_max(const Control *c) const = 0;
    virtual int control_min(const Control *c) const = 0;
    // A control's minimum (at most its maximum). Hosts without it keep the minimum they made.
    virtual void set_control_min(Control *c, int min)
    {
        (void)c;
        (void)min;
    }
    virtual void set_control_viewsize(Control *c, int view) = 0;
    virtual void set_control_hilite(Control *c, int hilite) = 0; // 0 active, 255 inactive
    virtual int control_hilite(const Control *c) const = 0;
    virtual void show_control(Control *c, bool on) = 0;
    virtual void set_control_bounds(Control *c, const Rect &bounds) = 0;
    virtual Rect control_bounds(const Control *c) const = 0;
    virtual NativeWindow *control_window(const Control *c) const = 0;
    virtual void draw_controls(NativeWindow *w) = 0;
    // The part of a control of `w` under a local point, 0 for none.
    virtual int find_control(NativeWindow *w, Point local, Control **found) const = 0;
    // Follows the mouse from a click on `part` of `c`, calling `action` while the mouse is held
    // in an arrow or page part and after every thumb move. Answers the part released in, or 0.
    virtual int track_control(Control *c, Point local, const std::function<void(Control *, int)> &action) = 0;

    // Mouse tracking loops: each follows the mouse until the button is released.
    virtual bool track_box(NativeWindow *w, Point global, int part) = 0; // released inside the box
    virtual Point drag_window(NativeWindow *w, Point global, const Rect &limit) = 0; // new content top-left
    // The new content width and height, or {0, 0} when the size did not change.
    virtual std::pair<int, int> grow_window(NativeWindow *w, Point global, const Rect &limits) = 0;
    // Follows a press in a window's content, as an owner's drawing, selecting or a modal drag
    // does: answers true with the mouse's global place each time it moves while the button is
    // held, and false (with the place of the release) once it is released. A host with no
    // tracking of its own reports the release at once, where the mouse is.
    virtual bool track_mouse(Point &global)
    {
        global = mouse_location();
        return false;
    }

    // Input state.
    virtual Point mouse_location() const = 0;
    virtual bool button_down() const = 0;
    virtual std::array<uint8_t, 16> key_map() const = 0; // classic key code n at byte n/8, bit n%8
    virtual uint16_t current_modifiers() const = 0;
    virtual uint32_t double_click_ticks() const = 0;
    virtual uint32_t ticks() const = 0; // 60 per second, from the one time source
    virtual void set_cursor(int number) = 0;
    // The pointer: moved to a global point; hidden (until the mouse next moves, when asked, as
    // alerts do) and shown again. The menu bar shown or hidden. Hosts without these do nothing.
    virtual void warp_mouse(Point global) { (void)global; }
    virtual void hide_cursor(bool until_moved) { (void)until_moved; }
    virtual void show_cursor() {}
    virtual void set_menubar_visible(bool shown) { (void)shown; }
    virtual bool menubar_visible() const { return true; }
    // The system beep (a search that found nothing). Hosts without a sound do nothing.
    virtual void beep() {}

    // The application event handler; null restores the default, which handles nothing.
    virtual void set_app_handler(Handler h) = 0;

    // Timers on the main event loop, from the one time source. The function runs on the main thread.
    virtual TimerId install_timer(double first_ms, double interval_ms, std::function<void()> fn) = 0;
    virtual void remove_timer(TimerId id) = 0;

    // Modal alerts and sheets; always answer a button number.
    virtual int alert(const AlertSpec &spec) = 0;
    // A modal file dialog; false for Cancel, else spec.chosen (and spec.format) are filled.
    virtual bool file_dialog(FileDialogSpec &spec) = 0;
    // Whether a file dialog is open: raw key-ups are then the dialog's and the application handler
    // leaves them alone. The file dialog step sets it for as long as its dialog is up.
    virtual bool file_dialog_open() const = 0;
    virtual void set_file_dialog_open(bool open) = 0;

    // Printing. The page-setup dialog may change the page rectangle (false: cancelled); the print
    // dialog may change the page range (false: cancelled or no printer). Between them, each page
    // is a port from begin_page, drawn, then end_page; end_document finishes the job (false: its
    // pages could not be delivered, and nothing was printed). A host without printing cancels
    // both dialogs.
    virtual bool page_setup_dialog(PrintJob &job)
    {
        (void)job;
        return false;
    }
    virtual bool print_dialog(PrintJob &job)
    {
        (void)job;
        return false;
    }
    virtual gfx::GrafPort *begin_page(PrintJob &job, int page)
    {
        (void)job;
        (void)page;
        return nullptr;
    }
    virtual bool end_page(PrintJob &job)
    {
        (void)job;
        return false;
    }
    virtual bool end_document(PrintJob &job)
    {
        (void)job;
        return true;
    }

    // Menus. A pick reaches the application handler as a command event carrying the menu id
    // and item; a command key with an enabled item becomes that pick instead of text input.
    virtual Menu *new_menu(int16_t id, const std::string &title) = 0;
    virtual void dispose_menu(Menu *m) = 0; // also leaves the bar
    virtual bool is_menu(const Menu *m) const = 0;
    // Into the bar before the menu `before_id` (0 or absent: at the end); -1: into the list of
    // hierarchical menus, which are found by id but not shown in the bar.
    virtual void insert_menu(Menu *m, int16_t before_id) = 0;
    virtual void remove_menu(Menu *m) = 0;
    virtual std::vector<Menu *> menu_bar() const = 0;
    virtual void set_menu_bar(const std::vector<Menu *> &bar) = 0;
    virtual Menu *menu_from_id(int16_t id) const = 0; // in the bar or the hierarchical list
    virtual void menu_changed(Menu *m) = 0;
    virtual void draw_menu_bar() = 0;
    virtual void hilite_menu(int16_t id) = 0; // 0: none
    // Shows a pop-up menu with `item` under the point; answers (id << 16) | item, 0 for none.
    virtual int popup_menu(Menu *m, Point global, int item) = 0;

    // The system clipboard by outside type (kMimeText, kMimePng, private types).
    virtual void clipboard_clear() = 0;
    virtual void clipboard_put(const std::string &mime, std::string bytes) = 0;
    virtual bool clipboard_get(const std::string &mime, std::string &bytes) const = 0;

    // A descriptor the application loop waits on beside its timers (a signal pipe): whenever it
    // is readable, and before every timer the loop runs, the loop calls `fn`, which must drain
    // it. A negative descriptor removes it.
    virtual void set_wake_fd(int fd, std::function<void()> fn) = 0;

    // The application loop: runs until quit_loop (which any thread may call). Quit and the wake
    // descriptor are looked at before every timer it runs; a periodic timer that is late runs
    // once and is next due an interval later, never once per missed interval.
    virtual void run() = 0;
    virtual void quit_loop() = 0;
};

// The host in use: the headless one until another is installed. Main thread.
Host &host();
void set_host(Host *h);

} // namespace qib::host
