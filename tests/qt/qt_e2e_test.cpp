// The qib executable on the Qt host, on a private X server: its windows, menus, keys, alerts and
// quitting, driven as a user would (xdotool) and seen as a user would (grabbed pixels).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QListView>
#include <QTimer>

#include "app/startup.h"
#include "files/paths.h"
#include "platform/host/qt/qt_host.h"
#include "toolkit/filedialogs.h"
#include "platform/gfx/port.h"
#include "platform/host/headless/headless_host.h"
#include "x_session.h"

namespace qib::test {
namespace {

namespace fs = std::filesystem;

std::string fixture(const std::string &name) { return std::string(QIB_FIXTURES) + "/qt/" + name; }

std::size_t count(const std::string &text, const std::string &what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

void put_le(std::string &s, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A second of silent 16-bit stereo WAVE at 44.1 kHz.
std::string one_second_wave()
{
    const uint32_t data = 44100 * 2 * 2;
    std::string s = "RIFF";
    put_le(s, 36 + data, 4);
    s += "WAVEfmt ";
    put_le(s, 16, 4);
    put_le(s, 1, 2);
    put_le(s, 2, 2);
    put_le(s, 44100, 4);
    put_le(s, 44100 * 4, 4);
    put_le(s, 4, 2);
    put_le(s, 16, 2);
    s += "data";
    put_le(s, data, 4);
    s.append(data, '\0');
    return s;
}

// The names the file dialog's listing shows for its folder.
QStringList listed(QFileDialog *d)
{
    QStringList out;
    auto *view = d->findChild<QListView *>("listView");
    if (!view || !view->model())
        return out;
    QAbstractItemModel *m = view->model();
    QModelIndex root = view->rootIndex();
    for (int r = 0; r < m->rowCount(root); ++r)
        out << m->index(r, 0, root).data().toString();
    return out;
}

// Once the next file dialog is up, calls `step` on each turn of its loop until it answers true
// (it then accepted or rejected the dialog); after 5 s the dialog is rejected and the test fails.
void drive_file_dialog(std::function<bool(QFileDialog *)> step)
{
    auto *timer = new QTimer(qApp);
    auto *elapsed = new QElapsedTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, elapsed, step] {
        auto *d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!d || !d->isVisible())
            return;
        if (!elapsed->isValid())
            elapsed->start();
        bool done = step(d);
        if (!done && elapsed->elapsed() > 5000) {
            ADD_FAILURE() << "the file dialog never showed what the test waits for: "
                          << listed(d).join(", ").toStdString();
            d->reject();
            done = true;
        }
        if (done) {
            timer->stop();
            timer->deleteLater();
            delete elapsed;
        }
    });
    timer->start(20);
}

class qt_e2e : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x_.ok()) << x_.why();
        char tmpl[] = "/tmp/qib-qt-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        fs::create_directories(dir_ / "config" / "qib");
        fs::create_directories(dir_ / "runtime");
        ::chmod((dir_ / "runtime").c_str(), 0700);
        std::ofstream(dir_ / "config" / "qib" / "qiboptions.txt")
            << "qib setoption qibwindowvisible 1; qib setmirrortoconsole 1;\n";
        // The program on screen and the one drawn headless here start from the same empty
        // application folder, so what start-up posts (MIDI drivers and all) is the same in both.
        fs::create_directories(dir_ / "app");
        ::setenv("QIB_APP_FOLDER", (dir_ / "app").c_str(), 1);
    }
    void TearDown() override
    {
        qib_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    std::map<std::string, std::string> env() const
    {
        return {{"XDG_CONFIG_HOME", (dir_ / "config").string()},
                {"XDG_RUNTIME_DIR", (dir_ / "runtime").string()},
                {"QT_SCALE_FACTOR", "1"},
                {"QT_QPA_PLATFORM", ""}};
    }

    // Runs qib with the arguments; its start-up steps are listed so that tests can wait for the loop.
    void start(std::vector<std::string> args)
    {
        args.insert(args.begin(), "--trace-startup");
        args.insert(args.begin(), QIB_BINARY);
        qib_ = std::make_unique<QibProcess>(x_, args, env());
    }

    // The console window once it shows and the program's loop runs (its menus are up then).
    std::string console()
    {
        std::string id;
        if (qib_ && !poll_until([&] { return qib_->err().find("qib: app_run") != std::string::npos; }))
            return id;
        poll_until([&] {
            auto ids = find_windows(x_, "^Qib");
            if (!ids.empty())
                id = ids.front();
            return !id.empty();
        });
        return id;
    }

    // Puts the pointer inside the window and waits until it has the keyboard (no window manager
    // runs, so the focus follows what the program asked and where the pointer is).
    void focus(const std::string &id, int x = 60, int y = 80)
    {
        x_run(x_, {"xdotool", "mousemove", "--window", id, std::to_string(x), std::to_string(y)});
        poll_until(
            [&] {
                std::string f = x_run(x_, {"xdotool", "getwindowfocus", "-f"});
                return f.find(id) != std::string::npos;
            },
            3000);
    }

    void key(const std::string &combo) { x_run(x_, {"xdotool", "key", "--clearmodifiers", combo}); }

    // The pixels of the X window's content (below its menu bar) that differ from the window of
    // that title which the program makes on the headless host in this process, from the same
    // document, configuration and screen; -1 when there is no such window.
    long differs_from_headless(const std::string &id, const std::string &doc, const std::string &title,
                               int *world_height)
    {
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        host::HeadlessHost *h = host::headless();
        if (!h)
            return -1;
        h->set_screens({{host::make_rect(0, 0, 1024, 1280), host::make_rect(0, 0, 1024, 1280), 24}});
        StartOptions options;
        options.open = {doc};
        app_startup(options);
        struct Down {
            ~Down() { app_shutdown(); }
        } down;
        h->advance(100);
        gfx::GrafPort *world = nullptr;
        for (host::NativeWindow *w : h->window_list())
            if (h->title(w) == title && h->is_visible(w))
                world = h->window_port(w);
        if (!world)
            return -1;
        *world_height = world->pm.height;
        Geometry g = window_geometry(x_, id);
        Geometry content{g.x, g.y + g.height - world->pm.height, world->pm.width, world->pm.height};
        long differ = -1;
        poll_until([&] {
            Image img = grab(x_, content);
            if (img.width != content.width || img.height != content.height)
                return false;
            differ = 0;
            for (int y = 0; y < img.height; ++y)
                for (int x = 0; x < img.width; ++x) {
                    const uint8_t *q = img.at(x, y), *p = world->pm.row(y) + x * 4;
                    differ += q[0] != p[1] || q[1] != p[2] || q[2] != p[3];
                }
            return differ == 0;
        });
        return differ;
    }

    XServer x_;
    fs::path dir_;
    std::unique_ptr<QibProcess> qib_;
};

// The console window comes up with a menu bar and shows what the patcher printed, which its
// mirror also writes to standard output.
TEST_F(qt_e2e, console_shows_and_mirrors_to_stdout)
{
    start({fixture("hello.pat")});
    std::string id = console();
    ASSERT_FALSE(id.empty()) << qib_->err();
    ASSERT_TRUE(poll_until([&] { return qib_->out().find("hi: hello") != std::string::npos; }))
        << qib_->out();
    Geometry g = window_geometry(x_, id);
    ASSERT_GT(g.width, 100);
    ASSERT_GT(g.height, 100);
    // Text on the console's last line: dark pixels in the content below the status line, and in
    // no row below the last line's band.
    Image img;
    int lowest_ink = -1;
    ASSERT_TRUE(poll_until([&] {
        img = grab(x_, g);
        if (img.width != g.width)
            return false;
        // Only once the window is drawn: its text area is mostly white (an unpainted window
        // shows the server's black).
        lowest_ink = -1;
        long white = 0, all = 0;
        for (int y = 41; y < img.height - 20; ++y)
            for (int x = 4; x < img.width - 20; ++x) {
                const uint8_t *p = img.at(x, y);
                ++all;
                if (p[0] > 200 && p[1] > 200 && p[2] > 200)
                    ++white;
                else if (p[0] < 80 && p[1] < 80 && p[2] < 80)
                    lowest_ink = y;
            }
        return all > 0 && white * 10 > all * 9 && lowest_ink > 0;
    })) << "no text in the console";
    EXPECT_LT(lowest_ink, img.height / 2) << "one line of text sits near the top";
    key("ctrl+q");
    EXPECT_EQ(qib_->wait(), 0) << qib_->err();
}

// The grabbed content of the patcher window equals the patcher drawn on the headless host, and a
// click on its message box prints through the console's mirror.
TEST_F(qt_e2e, patcher_window_matches_headless_and_clicks_through)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Under the sanitizers the in-process headless snapshot beside a windowed program has been
    // seen to leave the program running when the test ends; the plain and release builds run it.
    GTEST_SKIP() << "run in the plain and release builds only";
#endif
    start({fixture("hello.pat")});
    ASSERT_FALSE(console().empty()) << qib_->err();
    ASSERT_TRUE(poll_until([&] { return qib_->out().find("hi: hello") != std::string::npos; }))
        << qib_->out();
    // The window's title is the document's name without its suffix.
    bool shown = poll_until([&] { return !find_windows(x_, "^hello$").empty(); }, 10000);
    ASSERT_TRUE(shown) << "the patcher's window never showed";
    std::string id = find_windows(x_, "^hello$").front();
    Geometry g = window_geometry(x_, id);
    int world_height = 0;
    EXPECT_EQ(differs_from_headless(id, fixture("hello.pat"), "hello", &world_height), 0)
        << "pixels that differ from the headless snapshot";
    // The message box "hello" sits at 50, 60 in the patcher.
    focus(id, 56, g.height - world_height + 66);
    std::size_t before = count(qib_->out(), "hi: hello");
    x_run(x_, {"xdotool", "click", "1"});
    EXPECT_TRUE(poll_until([&] { return count(qib_->out(), "hi: hello") > before; })) << qib_->out();
}

// The console window on screen is its world pixel for pixel: the same as the program draws it on
// the headless host.
TEST_F(qt_e2e, console_window_equals_its_headless_snapshot)
{
    start({fixture("hello.pat")});
    std::string id = console();
    ASSERT_FALSE(id.empty()) << qib_->err();
    ASSERT_TRUE(poll_until([&] { return qib_->out().find("hi: hello") != std::string::npos; }))
        << qib_->out();
    int world_height = 0;
    EXPECT_EQ(differs_from_headless(id, fixture("hello.pat"), "Qib", &world_height), 0);
    EXPECT_GT(world_height, 100);
}

// Ctrl+Q with nothing to save quits at once, with status 0.
TEST_F(qt_e2e, ctrl_q_quits_with_status_0)
{
    start({fixture("hello.pat")});
    std::string id = console();
    ASSERT_FALSE(id.empty()) << qib_->err();
    focus(id);
    key("ctrl+q");
    EXPECT_EQ(qib_->wait(), 0) << qib_->err();
}

// A termination signal reaches the Qt loop at once and quits through the one road to quitting.
TEST_F(qt_e2e, sigterm_quits_the_windowed_program)
{
    start({"--trace-startup", fixture("hello.pat")});
    ASSERT_FALSE(console().empty()) << qib_->err();
    // Once the loop runs (the signal handlers are in place by then).
    ASSERT_TRUE(poll_until([&] { return qib_->err().find("qib: app_run") != std::string::npos; }))
        << qib_->err();
    qib_->signal(SIGTERM);
    EXPECT_EQ(qib_->wait(), 0) << qib_->err();
    EXPECT_NE(qib_->err().find("qib: xpcoll_close"), std::string::npos) << qib_->err();
}

// The menu bar is the program's menus: opening the first menu, going right to File and up to its
// last item (Quit) and choosing it quits.
TEST_F(qt_e2e, quit_from_the_file_menu)
{
    start({fixture("hello.pat")});
    std::string id = console();
    ASSERT_FALSE(id.empty()) << qib_->err();
    focus(id, 12, 10);
    x_run(x_, {"xdotool", "click", "1"});
    // A menu is a window of its own while it is open.
    auto menus_open = [&] { return !find_windows(x_, "").empty(); };
    std::size_t windows = find_windows(x_, ".*").size();
    ASSERT_TRUE(poll_until([&] { return find_windows(x_, ".*").size() > windows || menus_open(); }, 5000));
    key("Right");
    key("Up");
    key("Return");
    EXPECT_EQ(qib_->wait(), 0) << qib_->err();
}

// Ctrl+N opens a text window; typed text makes it dirty; Ctrl+Q then asks in a sheet. Escape
// cancels (the program keeps running, the window stays), and Ctrl+D (Don't Save) quits.
TEST_F(qt_e2e, save_sheet_on_quit_cancel_then_dont_save)
{
    start({fixture("hello.pat")});
    std::string id = console();
    ASSERT_FALSE(id.empty()) << qib_->err();
    focus(id);
    std::size_t windows = find_windows(x_, ".*").size();
    key("ctrl+n");
    bool opened = poll_until([&] { return find_windows(x_, ".*").size() > windows; }, 10000);
    ASSERT_TRUE(opened) << "New Text opened no text window";
    std::vector<std::string> now = find_windows(x_, ".*");
    std::string text_window = now.back();
    focus(text_window);
    x_run(x_, {"xdotool", "type", "abc"});
    key("ctrl+q");
    ASSERT_TRUE(poll_until([&] { return find_windows(x_, ".*").size() > now.size(); })) << "no save sheet";
    std::string sheet = find_windows(x_, ".*").back();
    focus(sheet, 20, 20);
    key("Escape");
    ASSERT_TRUE(poll_until([&] { return find_windows(x_, ".*").size() == now.size(); })) << "the sheet stays";
    EXPECT_TRUE(qib_->running());
    key("ctrl+q");
    ASSERT_TRUE(poll_until([&] { return find_windows(x_, ".*").size() > now.size(); }));
    sheet = find_windows(x_, ".*").back();
    focus(sheet, 20, 20);
    key("ctrl+d");
    EXPECT_EQ(qib_->wait(), 0) << qib_->err();
}

// A second `qib FILE` hands its documents to the program running on the display and ends; the
// running program opens them (up to the first that fails, which the second run reports).
TEST_F(qt_e2e, second_run_hands_its_documents_to_the_running_one)
{
    start({fixture("hello.pat")});
    ASSERT_FALSE(console().empty()) << qib_->err();
    ASSERT_TRUE(poll_until([&] { return qib_->out().find("hi: hello") != std::string::npos; }))
        << qib_->out();
    QibProcess second(x_, {QIB_BINARY, fixture("second.pat")}, env());
    EXPECT_EQ(second.wait(), 0) << second.err();
    EXPECT_TRUE(poll_until([&] { return qib_->out().find("b: two") != std::string::npos; })) << qib_->out();
    EXPECT_EQ(second.out(), "");
    QibProcess missing(x_, {QIB_BINARY, fixture("missing.pat"), fixture("second.pat")}, env());
    EXPECT_EQ(missing.wait(), 1);
    EXPECT_NE(missing.err().find("qib: missing.pat: error opening file"), std::string::npos) << missing.err();
    EXPECT_EQ(count(qib_->out(), "b: two"), 1u) << "the document after the failed one is not opened";
    EXPECT_TRUE(qib_->running());
    focus(console());
    key("ctrl+q");
    EXPECT_EQ(qib_->wait(), 0) << qib_->err();
}

// Without a display the program says so plainly and plays headless.
TEST_F(qt_e2e, no_display_says_so_and_runs_headless)
{
    auto e = env();
    e["DISPLAY"] = "";
    qib_ = std::make_unique<QibProcess>(
        x_, std::vector<std::string>{QIB_BINARY, std::string(QIB_FIXTURES) + "/player/list.pat"}, e);
    EXPECT_EQ(qib_->wait(), 0);
    EXPECT_NE(qib_->err().find("qib: no display to open (DISPLAY is not set); running without windows"),
              std::string::npos)
        << qib_->err();
    EXPECT_NE(qib_->out().find("l: 1 2 3"), std::string::npos) << qib_->out();
}

// The file dialogs on the Qt host follow the toolkit's rules, as the headless host's do: an open
// dialog given a type list lists the folders and the files of those types only, a sound file
// under the selection shows its preview lines, and getfolder offers folders only.
TEST_F(qt_e2e, file_dialog_filters)
{
    ::setenv("DISPLAY", x_.display().c_str(), 1);
    ::unsetenv("QT_QPA_PLATFORM");
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    ::setenv("QT_SCALE_FACTOR", "1", 1);
    static int argc = 1;
    static char name0[] = "test_qt";
    static char *argv[] = {name0, nullptr};
    std::string why;
    std::unique_ptr<host::QtHost> qt = host::QtHost::create(argc, argv, &why);
    ASSERT_TRUE(qt) << why;
    host::set_host(qt.get());
    StartOptions options;
    app_startup(options);
    struct Down {
        ~Down()
        {
            app_shutdown();
            host::set_host(nullptr);
        }
    } down;

    const fs::path docs = dir_ / "docs";
    fs::create_directories(docs / "sub");
    std::ofstream(docs / "notes.txt") << "words";
    std::ofstream(docs / "tone.wav", std::ios::binary) << one_second_wave();
    std::ofstream(docs / "picture.png") << "not really";
    const short folder = path_register(docs.string());
    ASSERT_NE(folder, 0);
    char name[256] = "";
    short path = 0;
    t_fourcc type = 0;

    // Text files only: the folder and notes.txt, not the sound or the picture.
    QStringList seen;
    drive_file_dialog([&](QFileDialog *d) {
        seen = listed(d);
        if (!seen.contains("sub") || !seen.contains("notes.txt"))
            return false;
        d->reject();
        return true;
    });
    const t_fourcc text = QIB_FOURCC('T', 'E', 'X', 'T');
    opendialog_pathset(folder);
    EXPECT_EQ(open_dialog(name, &path, &type, &text, 1), 1);
    EXPECT_TRUE(seen.contains("notes.txt")) << seen.join(", ").toStdString();
    EXPECT_FALSE(seen.contains("tone.wav")) << seen.join(", ").toStdString();
    EXPECT_FALSE(seen.contains("picture.png")) << seen.join(", ").toStdString();

    // Any type: the sound file, once selected, shows its lines beside the listing.
    QString preview;
    bool selected = false;
    drive_file_dialog([&](QFileDialog *d) {
        if (!listed(d).contains("tone.wav"))
            return false;
        if (!selected) {
            // As a click on it in the listing.
            auto *view = d->findChild<QListView *>("listView");
            QModelIndex root = view->rootIndex();
            for (int r = 0; r < view->model()->rowCount(root); ++r)
                if (view->model()->index(r, 0, root).data().toString() == "tone.wav")
                    view->setCurrentIndex(view->model()->index(r, 0, root));
            selected = true;
        }
        auto *lines = d->findChild<QLabel *>("qib_preview");
        preview = lines ? lines->text() : QString();
        if (!preview.contains("Rate"))
            return false;
        static_cast<QDialog *>(d)->accept();
        return true;
    });
    opendialog_pathset(folder);
    EXPECT_EQ(open_dialog(name, &path, &type, nullptr, 0), 0);
    EXPECT_STREQ(name, "tone.wav");
    EXPECT_EQ(preview.toStdString(),
              "tone.wav\nType: WAVE\nLength: 1.00 sec\nChannels: 2\nRate: 44100 Hz\nSamples: 16 bit int");

    // A folder chooser: folders only, and the folder chosen comes back as its path id.
    bool folders_only = false;
    drive_file_dialog([&](QFileDialog *d) {
        seen = listed(d);
        if (!seen.contains("sub"))
            return false;
        folders_only = d->fileMode() == QFileDialog::Directory && d->testOption(QFileDialog::ShowDirsOnly);
        d->setDirectory(QString::fromStdString((docs / "sub").string())); // as a double click on it
        static_cast<QDialog *>(d)->accept();
        return true;
    });
    opendialog_pathset(folder);
    short chosen = 0;
    EXPECT_EQ(getfolder(&chosen), 0);
    EXPECT_TRUE(folders_only);
    EXPECT_EQ(seen, QStringList{"sub"}) << seen.join(", ").toStdString();
    EXPECT_EQ(path_folder(chosen).value_or(""), fs::canonical(docs / "sub").string());
}

} // namespace
} // namespace qib::test
