// The Qt host in this process, on a private X server: alert keys, menu bars from the menu model,
// key translation and the clipboard.
#include <gtest/gtest.h>

#include <QAction>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTimer>

#include <linux/input-event-codes.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "platform/gfx/draw.h"
#include "platform/gfx/port.h"
#include "platform/host/qt/qt_host.h"
#include "platform/host/qt/qt_instance.h"
#include "platform/host/qt/qt_view.h"
#include "x_session.h"

namespace qib::test {
namespace {

using namespace qib::host;

struct Key {
    int linux_code;
    int qt_key;
    Qt::KeyboardModifiers mods;
};

class qt_host : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server_ = new XServer;
        if (!server_->ok())
            return;
        ::setenv("DISPLAY", server_->display().c_str(), 1);
        ::unsetenv("QT_QPA_PLATFORM");
        static int argc = 1;
        static char name[] = "test_qt";
        static char *argv[] = {name, nullptr};
        std::string why;
        host_ = QtHost::create(argc, argv, &why).release();
        if (host_)
            set_host(host_);
    }
    static void TearDownTestSuite()
    {
        set_host(nullptr);
        delete host_;
        host_ = nullptr;
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(server_ && server_->ok()) << (server_ ? server_->why() : "");
        ASSERT_NE(host_, nullptr);
    }

    // Answers the next modal with the keys, one per turn of the loop, as the keyboard would.
    static void type_into_modal(std::deque<Key> keys)
    {
        auto *timer = new QTimer(qApp);
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, [timer, keys]() mutable {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            if (keys.empty()) {
                timer->stop();
                timer->deleteLater();
                return;
            }
            Key k = keys.front();
            keys.pop_front();
            if (keys.empty()) {
                timer->stop();
                timer->deleteLater();
            }
            QKeyEvent press(QEvent::KeyPress, k.qt_key, k.mods, static_cast<quint32>(k.linux_code + 8), 0, 0);
            QCoreApplication::sendEvent(modal, &press);
        });
        timer->start();
    }

    inline static XServer *server_ = nullptr;
    inline static QtHost *host_ = nullptr;
};

AlertSpec save_sheet(bool with_cancel)
{
    AlertSpec s;
    s.kind = AlertKind::caution;
    s.text = "Save changes to text \"x\" before closing?";
    if (with_cancel) {
        s.buttons = {"Save", "Cancel", "Don't Save"};
        s.cancel_button = 2;
        s.keys = {{'s', QIB_MOD_CMD, 1}, {'d', QIB_MOD_CMD, 3}, {'.', QIB_MOD_CMD, 2}, {'c', QIB_MOD_CMD, 2}};
    } else {
        s.buttons = {"Save", "Don't Save"};
        s.keys = {{'s', QIB_MOD_CMD, 1}, {'d', QIB_MOD_CMD, 2}};
    }
    return s;
}

const Key kReturn{KEY_ENTER, Qt::Key_Return, Qt::NoModifier};
const Key kEscape{KEY_ESC, Qt::Key_Escape, Qt::NoModifier};
const Key kCtrlD{KEY_D, Qt::Key_D, Qt::ControlModifier};
const Key kCtrlS{KEY_S, Qt::Key_S, Qt::ControlModifier};
const Key kCtrlC{KEY_C, Qt::Key_C, Qt::ControlModifier};
const Key kCtrlDot{KEY_DOT, Qt::Key_Period, Qt::ControlModifier};
const Key kX{KEY_X, Qt::Key_X, Qt::NoModifier};

// Return takes the default; Ctrl+S, Ctrl+D, Ctrl+C and Ctrl+. their buttons; Escape and Ctrl+.
// choose nothing without a Cancel, so the next key answers.
TEST_F(qt_host, alert_keys_choose_the_documented_buttons)
{
    struct Case {
        bool cancel;
        std::deque<Key> keys;
        int answer;
    } cases[] = {
        {true, {kReturn}, 1},         {true, {kEscape}, 2},          {true, {kCtrlD}, 3},
        {true, {kCtrlS}, 1},          {true, {kCtrlC}, 2},           {true, {kCtrlDot}, 2},
        {true, {kX, kReturn}, 1},     {false, {kEscape, kCtrlD}, 2}, {false, {kCtrlDot, kReturn}, 1},
        {false, {kCtrlC, kCtrlD}, 2},
    };
    for (const Case &c : cases) {
        type_into_modal(c.keys);
        EXPECT_EQ(host_->alert(save_sheet(c.cancel)), c.answer)
            << "cancel " << c.cancel << ", first key " << c.keys.front().qt_key;
    }
}

// A sheet is window-modal on its window.
TEST_F(qt_host, save_sheet_is_modal_on_its_window)
{
    WindowSpec spec;
    spec.bounds = make_rect(100, 100, 300, 400);
    spec.title = "text";
    spec.visible = true;
    NativeWindow *w = host_->new_window(spec);
    ASSERT_NE(w, nullptr);
    AlertSpec s = save_sheet(true);
    s.sheet_of = w;
    bool window_modal = false;
    QTimer t;
    QObject::connect(&t, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        window_modal = modal->windowModality() == Qt::WindowModal && modal->parentWidget() == host_->view(w);
        t.stop();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_D, Qt::ControlModifier, KEY_D + 8, 0, 0);
        QCoreApplication::sendEvent(modal, &press);
    });
    t.start(5);
    EXPECT_EQ(host_->alert(s), 3);
    EXPECT_TRUE(window_modal);
    host_->dispose_window(w);
}

// Every window's menu bar shows the menu model: titles and items from Mac Roman, the ellipsis,
// command keys, disabled items, check marks and separators.
TEST_F(qt_host, menu_bar_is_built_from_the_menu_model)
{
    Menu *file = host_->new_menu(129, "File");
    file->items = {{"New Text", true, false, 0, 'N'},
                   {"Open\xc9", false, false, 0, 'O'},
                   {"-", true, true},
                   {"Caf\x8e", true, false, kCheckMark, 0},
                   {"A & B", true, false, 0, 0}};
    host_->insert_menu(file, 0);
    WindowSpec spec;
    spec.bounds = make_rect(100, 100, 300, 400);
    spec.visible = true;
    NativeWindow *w = host_->new_window(spec);
    host_->menu_changed(file);
    host_->present();
    QMenuBar *bar = host_->view(w)->menu_bar();
    QMenu *qm = nullptr;
    for (QAction *a : bar->actions())
        if (a->text() == "File")
            qm = a->menu();
    ASSERT_NE(qm, nullptr);
    QList<QAction *> items = qm->actions();
    ASSERT_EQ(items.size(), 5);
    EXPECT_EQ(items[0]->text(), "New Text\tCtrl+N");
    EXPECT_TRUE(items[0]->isEnabled());
    EXPECT_EQ(items[1]->text(), QString::fromUtf8("Open\u2026\tCtrl+O"));
    EXPECT_FALSE(items[1]->isEnabled());
    EXPECT_TRUE(items[2]->isSeparator());
    EXPECT_EQ(items[3]->text(), QString::fromUtf8("Caf\u00e9"));
    EXPECT_TRUE(items[3]->isChecked());
    EXPECT_EQ(items[4]->text(), "A && B");
    host_->dispose_window(w);
    host_->dispose_menu(file);
}

// Ctrl+letter is the menu item that carries the key (after the menus are populated), typed text
// arrives converted to Mac Roman, key repeats say so, and key-ups are left alone while a file
// dialog is open.
TEST_F(qt_host, keys_become_menu_picks_and_mac_roman_text)
{
    Menu *file = host_->new_menu(129, "File");
    file->items = {{"New Text", true, false, 0, 'N'}};
    int populated = 0;
    file->handler = [&](Event &) {
        ++populated;
        return kHandled;
    };
    host_->insert_menu(file, 0);
    std::vector<Event> got;
    host_->set_app_handler([&](Event &e) {
        got.push_back(e);
        return kHandled;
    });
    host_->input_key(KEY_N, true, false, "\x0e", QIB_MOD_CMD);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].cls, kClassCommand);
    EXPECT_EQ(got[0].menu_id, 129);
    EXPECT_EQ(got[0].menu_item, 1);
    EXPECT_GE(populated, 1);
    got.clear();
    host_->input_key(KEY_E, true, false, "\xc3\xa9", 0);
    host_->input_key(KEY_E, true, true, "\xc3\xa9", 0);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].cls, kClassText);
    EXPECT_EQ(got[0].text, "\x8e");
    EXPECT_EQ(got[0].key_code, 0x0E);
    EXPECT_EQ(got[0].raw_kind, kRawKeyDown);
    EXPECT_EQ(got[1].raw_kind, kRawKeyRepeat);
    EXPECT_EQ(host_->key_map()[0x0E / 8] & (1 << (0x0E % 8)), 1 << (0x0E % 8));
    got.clear();
    host_->input_key(KEY_E, false, true, "", 0); // X11's auto-repeat release
    EXPECT_TRUE(got.empty());
    host_->set_file_dialog_open(true);
    host_->input_key(KEY_E, false, false, "", 0);
    host_->set_file_dialog_open(false);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(host_->key_map()[0x0E / 8] & (1 << (0x0E % 8)), 0);
    host_->input_key(KEY_E, false, false, "", 0);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, kRawKeyUp);
    host_->set_app_handler(nullptr);
    host_->dispose_menu(file);
}

// Text, pictures and private types go out by their outside types and come back as they went.
TEST_F(qt_host, clipboard_carries_text_png_and_private_types)
{
    host_->clipboard_clear();
    host_->clipboard_put(kMimeText, "caf\xc3\xa9\n");
    host_->clipboard_put("application/x-qib-binbuf", std::string("\0\1\2", 3));
    std::string got;
    ASSERT_TRUE(host_->clipboard_get(kMimeText, got));
    EXPECT_EQ(got, "caf\xc3\xa9\n");
    ASSERT_TRUE(host_->clipboard_get("application/x-qib-binbuf", got));
    EXPECT_EQ(got, std::string("\0\1\2", 3));
    EXPECT_FALSE(host_->clipboard_get("application/x-qib-type-00000000", got));
    host_->clipboard_clear();
    EXPECT_FALSE(host_->clipboard_get(kMimeText, got));
}

// A job to PDF: each page drawn into a world of the page in 72-dpi units until the owner says
// the last page; page ranges start at 1 and end no earlier than they start.
TEST_F(qt_host, print_to_pdf_renders_each_page)
{
    EXPECT_EQ(page_range(0, -3), std::make_pair(1, 1));
    EXPECT_EQ(page_range(3, 2), std::make_pair(3, 3));
    EXPECT_EQ(page_range(2, 5), std::make_pair(2, 5));
    // A name of this process's own: other runs of the suite may print at the same time.
    std::string pdf = ::testing::TempDir() + "qib_print_test_" + std::to_string(getpid()) + ".pdf";
    std::remove(pdf.c_str());
    QtPrintJob job;
    job.pdf = pdf;
    std::vector<long> pages;
    Rect seen{};
    job.draw = [&](const Rect &r, long *page, gfx::GrafPort *port) {
        seen = r;
        pages.push_back(*page);
        gfx::Rect box{10, 10, 60, 200};
        gfx::PaintRect(&box);
        if (*page == 3)
            *page = -1;
        EXPECT_NE(port, nullptr);
    };
    ASSERT_TRUE(host_->print(job)) << job.error;
    EXPECT_EQ(pages, (std::vector<long>{1, 2, 3}));
    EXPECT_EQ(job.printed, 3);
    // A page in points: A4 or Letter less the margins.
    EXPECT_GT(width(seen), 400);
    EXPECT_LT(width(seen), 700);
    EXPECT_GT(height(seen), 600);
    std::ifstream in(pdf, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.rfind("%PDF", 0), 0u);
    std::size_t n = 0;
    for (std::size_t at = bytes.find("/Type /Page"); at != std::string::npos;
         at = bytes.find("/Type /Page", at + 1))
        if (bytes.compare(at, 12, "/Type /Pages") != 0)
            ++n;
    EXPECT_EQ(n, 3u);
    QtPrintJob bad;
    bad.pdf = "/nonexistent-folder/x.pdf";
    bad.draw = job.draw;
    EXPECT_FALSE(host_->print(bad));
    EXPECT_EQ(bad.error, "the PDF file could not be written");
    std::remove(pdf.c_str());
}

bool pump_until(const std::function<bool()> &ok, int timeout_ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!ok()) {
        if (t.elapsed() > timeout_ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The close button asks the window's handler (Qt's own close never happens); a resize by the user
// goes through the owner's size check before the window takes it; a move records the new place.
TEST_F(qt_host, window_manager_events_go_through_the_window_handler)
{
    WindowSpec spec;
    spec.bounds = make_rect(200, 300, 400, 600);
    spec.title = "events";
    spec.visible = true;
    NativeWindow *w = host_->new_window(spec);
    ASSERT_NE(w, nullptr);
    std::vector<uint32_t> kinds;
    host_->set_window_handler(w, [&](Event &e) {
        kinds.push_back(e.kind);
        if (e.kind == kWindowBoundsChanging && width(e.bounds) > 250)
            e.bounds.right = static_cast<short>(e.bounds.left + 250); // at most 250 wide
        return kHandled;
    });
    WindowView *v = host_->view(w);
    ASSERT_TRUE(pump_until([&] { return v->isVisible(); }));
    QCloseEvent close;
    QCoreApplication::sendEvent(v, &close);
    EXPECT_FALSE(close.isAccepted());
    EXPECT_TRUE(v->isVisible());
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), kWindowClose), kinds.end());

    v->resize(400, v->height());
    EXPECT_TRUE(pump_until([&] { return width(host_->content_bounds(w)) == 250 && v->width() == 250; }))
        << width(host_->content_bounds(w)) << " " << v->width();
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), kWindowBoundsChanging), kinds.end());
    EXPECT_EQ(host_->window_port(w)->pm.width, 250);

    kinds.clear();
    v->move(v->x() + 40, v->y() + 30);
    EXPECT_TRUE(pump_until([&] { return host_->content_bounds(w).left == 340; }))
        << host_->content_bounds(w).left;
    EXPECT_EQ(host_->content_bounds(w).top, 230);
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), kWindowBoundsChanged), kinds.end());
    host_->dispose_window(w);
}

// Runs `fn` on the next file dialog once it is up.
void answer_file_dialog(std::function<void(QFileDialog *)> fn)
{
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, fn] {
        auto *d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!d || !d->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        fn(d);
        // A dialog that did not take the answer fails the test instead of waiting forever.
        QTimer::singleShot(3000, d, [d] {
            ADD_FAILURE() << "the file dialog did not take the answer";
            d->reject();
        });
    });
    timer->start(5);
}

// A save dialog starts in the file's folder with its name and format; the answer names the file;
// the dialog-open flag is up while it runs; a later dialog of the same kind starts where the last
// one ended.
TEST_F(qt_host, file_dialogs_fill_the_spec_and_remember_the_folder)
{
    std::string dir = ::testing::TempDir() + "qib_file_dialog_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    FileDialogSpec spec;
    spec.save = true;
    spec.prompt = "Save As";
    spec.folder = dir;
    spec.name = "a.pat";
    spec.formats = {"Text", "Binary"};
    spec.format = 1;
    bool open_seen = false;
    QString filter_seen, name_seen;
    answer_file_dialog([&](QFileDialog *d) {
        open_seen = host_->file_dialog_open();
        filter_seen = d->selectedNameFilter();
        name_seen = d->selectedFiles().value(0);
        d->selectFile(QString::fromUtf8("caf\xc3\xa9.pat"));
        d->selectNameFilter("Text (*)");
        static_cast<QDialog *>(d)->accept(); // the dialog's own accept, as its Save button
    });
    ASSERT_TRUE(host_->file_dialog(spec));
    EXPECT_TRUE(open_seen);
    EXPECT_FALSE(host_->file_dialog_open());
    EXPECT_EQ(filter_seen.toStdString(), "Binary (*)");
    EXPECT_TRUE(name_seen.endsWith("/a.pat")) << name_seen.toStdString();
    EXPECT_EQ(spec.format, 0);
    std::filesystem::path chosen(spec.chosen);
    EXPECT_EQ(std::filesystem::canonical(chosen.parent_path()), std::filesystem::canonical(dir));
    EXPECT_EQ(chosen.filename().string(), "caf\xc3\xa9.pat");

    FileDialogSpec again;
    again.save = true;
    again.prompt = "Save As";
    QString dir_seen;
    answer_file_dialog([&](QFileDialog *d) {
        dir_seen = d->directory().absolutePath();
        d->reject();
    });
    EXPECT_FALSE(host_->file_dialog(again));
    EXPECT_EQ(std::filesystem::canonical(dir_seen.toStdString()), std::filesystem::canonical(dir));
    std::filesystem::remove_all(dir);
}

// A pop-up opens at the point with the given item under it; its choice is answered as
// (menu id × 65536) + item to the caller and never reaches the application as a command.
TEST_F(qt_host, popup_menu_answers_the_caller_only)
{
    Menu *m = host_->new_menu(300, "pop");
    m->items = {{"one"}, {"two"}, {"three"}};
    host_->insert_menu(m, -1);
    int commands = 0;
    host_->set_app_handler([&](Event &e) {
        commands += e.cls == kClassCommand;
        return kHandled;
    });
    auto choose = [](std::deque<int> keys) {
        auto *timer = new QTimer(qApp);
        QObject::connect(timer, &QTimer::timeout, [timer, keys]() mutable {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible() || keys.empty())
                return;
            int k = keys.front();
            keys.pop_front();
            if (keys.empty()) {
                timer->stop();
                timer->deleteLater();
                // A menu that did not take the keys fails the test instead of waiting forever.
                QTimer::singleShot(3000, menu, [menu] {
                    ADD_FAILURE() << "the pop-up did not take the keys";
                    menu->close();
                });
            }
            QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
            QCoreApplication::sendEvent(menu, &press);
        });
        timer->start(5);
    };
    choose({Qt::Key_Return});
    EXPECT_EQ(host_->popup_menu(m, make_point(400, 300), 2), (300 << 16) | 2);
    choose({Qt::Key_Down, Qt::Key_Return});
    EXPECT_EQ(host_->popup_menu(m, make_point(400, 300), 2), (300 << 16) | 3);
    choose({Qt::Key_Escape});
    EXPECT_EQ(host_->popup_menu(m, make_point(400, 300), 1), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(commands, 0);
    host_->set_app_handler(nullptr);
    host_->dispose_menu(m);
}

// The button and the pointer are read live from the X server: a loop that polls them sees the
// user without any event being processed.
TEST_F(qt_host, button_and_pointer_are_read_live)
{
    x_run(*server_, {"xdotool", "mousemove", "321", "234"});
    Point at = host_->mouse_location();
    EXPECT_EQ(at.h, 321);
    EXPECT_EQ(at.v, 234);
    EXPECT_FALSE(host_->button_down());
    x_run(*server_, {"xdotool", "mousedown", "1"});
    EXPECT_TRUE(host_->button_down());
    x_run(*server_, {"xdotool", "mouseup", "1"});
    EXPECT_FALSE(host_->button_down());
    QCoreApplication::processEvents();
}

// An owner that disposes of its window from the close button or a key on it: the widget goes
// after its own handler has returned, and the loop goes on.
TEST_F(qt_host, a_window_disposed_from_its_own_event_is_freed_afterwards)
{
    for (int via_key = 0; via_key < 2; ++via_key) {
        WindowSpec spec;
        spec.bounds = make_rect(100, 100, 200, 300);
        spec.visible = true;
        NativeWindow *w = host_->new_window(spec);
        ASSERT_NE(w, nullptr);
        host_->set_window_handler(w, [&, w](Event &e) {
            if (e.kind == kWindowClose)
                host_->dispose_window(w);
            return kHandled;
        });
        host_->set_app_handler([&, w](Event &e) {
            if (e.cls == kClassText && host_->is_window(w))
                host_->dispose_window(w);
            return kHandled;
        });
        WindowView *v = host_->view(w);
        ASSERT_TRUE(pump_until([&] { return v->isVisible(); }));
        if (via_key) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, KEY_A + 8, 0, 0, "a");
            QCoreApplication::sendEvent(v->content(), &press);
        } else {
            QCloseEvent close;
            QCoreApplication::sendEvent(v, &close);
        }
        EXPECT_FALSE(host_->is_window(w));
        EXPECT_EQ(host_->view(w), nullptr);
        host_->set_app_handler(nullptr);
        // A turn of the loop frees the widget.
        QEventLoop loop;
        QTimer::singleShot(30, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// Two clicks on a scroll arrow that reach the program together (a busy machine): the second
// press comes while the first is still tracked, and is played after it, so both step the bar.
TEST_F(qt_host, a_click_queued_behind_a_tracked_one_is_not_lost)
{
    WindowSpec spec;
    spec.bounds = make_rect(100, 100, 300, 300);
    spec.visible = true;
    NativeWindow *w = host_->new_window(spec);
    ASSERT_NE(w, nullptr);
    Control *bar = host_->new_scrollbar(w, make_rect(-1, 185, 186, 201), 0, 0, 100, 50);
    ASSERT_NE(bar, nullptr);
    int steps = 0, presses = 0;
    host_->set_app_handler([&](Event &e) {
        if (e.cls != kClassMouse || e.kind != kMouseDown || !host_->is_window(w))
            return kNotHandled;
        ++presses;
        Rect b = host_->content_bounds(w);
        Point local = make_point(e.where.h - b.left, e.where.v - b.top);
        Control *hit = nullptr;
        if (host_->find_control(w, local, &hit) && hit == bar)
            host_->track_control(bar, local, [&](Control *, int) { ++steps; });
        return kHandled;
    });
    WindowView *v = host_->view(w);
    ASSERT_TRUE(pump_until([&] { return v->isVisible(); }));
    // The down arrow, in the content view's coordinates; all four events queued before any runs.
    const QPointF at(192, 186 - 8);
    const QPointF global = v->content()->mapToGlobal(at);
    for (int click = 0; click < 2; ++click) {
        QCoreApplication::postEvent(v->content(),
                                    new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton,
                                                    Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(v->content(),
                                    new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton,
                                                    Qt::NoButton, Qt::NoModifier));
    }
    EXPECT_TRUE(pump_until([&] { return presses == 2; })) << presses;
    EXPECT_EQ(steps, 2);
    host_->set_app_handler(nullptr);
    host_->dispose_control(bar);
    host_->dispose_window(w);
    QCoreApplication::processEvents();
}

// The request of a later program: whole and well-formed, or refused.
TEST_F(qt_host, open_requests_are_bounded_and_checked)
{
    struct Case {
        std::string bytes;
        bool ok, complete;
        std::size_t paths;
    } cases[] = {
        {"qib-open\n/a.pat\n/b c.pat\n\n", true, true, 2},
        {"qib-open\n/a.pat\n", true, false, 1},          // still coming
        {"qib-o", true, false, 0},                       // the header still coming
        {"qib-open\nrelative.pat\n\n", false, false, 0}, // not absolute
        {"qib-open\n/a\x01b\n\n", false, false, 0},      // a control byte
        {"qib-open\n/a\n\nmore", false, false, 0},       // bytes after the end
        {"GET / HTTP/1.0\n\n", false, false, 0},
        {"qib-open\n/" + std::string(5000, 'x'), false, false, 0},
        {"qib-open\n\n", true, true, 0},
    };
    for (const Case &c : cases) {
        std::vector<std::string> paths;
        bool complete = false;
        EXPECT_EQ(parse_open_request(c.bytes, &paths, &complete), c.ok) << c.bytes.substr(0, 40);
        EXPECT_EQ(complete, c.complete) << c.bytes.substr(0, 40);
        if (c.ok) {
            EXPECT_EQ(paths.size(), c.paths) << c.bytes.substr(0, 40);
        }
    }
    std::string many = "qib-open\n";
    for (std::size_t i = 0; i <= InstanceChannel::kMaxPaths; ++i)
        many += "/p\n";
    std::vector<std::string> paths;
    bool complete = false;
    EXPECT_FALSE(parse_open_request(many + "\n", &paths, &complete)) << "more documents than a request takes";
}

} // namespace
} // namespace qib::test
