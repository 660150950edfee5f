// The fixture of the Qt end-to-end tests: a private X server, the qib executable on it with a
// configuration folder of the test's own, and the ways a user drives and sees it.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "platform/gfx/port.h"
#include "platform/host/headless/headless_host.h"
#include "platform/host/qt/qt_host.h"
#include "x_session.h"

namespace qib::test {

namespace fs = std::filesystem;

inline std::string fixture(const std::string &name) { return std::string(QIB_FIXTURES) + "/qt/" + name; }

inline std::size_t count(const std::string &text, const std::string &what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The program started in this test's process on the Qt host, on the tests' X server, with the
// test's configuration folder; shut down with the object. ok() says whether the host came up.
class InProcessQt {
public:
    InProcessQt(const XServer &x, const fs::path &dir)
    {
        ::setenv("DISPLAY", x.display().c_str(), 1);
        ::unsetenv("QT_QPA_PLATFORM");
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        ::setenv("QT_SCALE_FACTOR", "1", 1);
        static int argc = 1;
        static char name0[] = "test_qt";
        static char *argv[] = {name0, nullptr};
        qt_ = host::QtHost::create(argc, argv, &why_);
        if (!qt_)
            return;
        host::set_host(qt_.get());
        StartOptions options;
        app_startup(options);
    }
    ~InProcessQt()
    {
        if (!qt_)
            return;
        app_shutdown();
        host::set_host(nullptr);
    }
    InProcessQt(const InProcessQt &) = delete;
    InProcessQt &operator=(const InProcessQt &) = delete;
    bool ok() const { return qt_ != nullptr; }
    const std::string &why() const { return why_; }

private:
    std::unique_ptr<host::QtHost> qt_;
    std::string why_;
};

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

} // namespace qib::test
