// The window module: a run without windows never maps Qt (nor the GL libraries before a sketch),
// and a run that cannot load the module says so in one line and plays without windows.
#include <algorithm>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "run_qib.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;
using qib::test::ProcResult;

std::string fixture(const char *name) { return std::string(QIB_FIXTURES) + "/player/" + name; }

struct TempDir {
    fs::path root;
    TempDir()
    {
        char tmpl[] = "/tmp/qib-module-XXXXXX";
        root = mkdtemp(tmpl) ? fs::path(tmpl) : fs::path();
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// Starts qib with the environment changes ("NAME=value", or "NAME=" to unset it) and its start-up
// traced, waits (bounded) until its loop runs, answers what the process had mapped then, and
// stops it. Empty when it never got there; `err` holds what it wrote to standard error.
std::string maps_once_running(std::vector<std::string> args, const std::vector<std::string> &env,
                              std::string *err)
{
    // "NAME=" unsets NAME.
    std::vector<std::string> envs = qib::test::environment(env);
    std::erase_if(envs, [&](const std::string &v) {
        return v.back() == '=' && std::find(env.begin(), env.end(), v) != env.end();
    });
    std::vector<char *> envp, argv;
    for (auto &e : envs)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    args.insert(args.begin(), "--trace-startup");
    args.insert(args.begin(), qib::test::qib_binary());
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipe_err[2];
    if (pipe(pipe_err))
        return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, pipe_err[1], 2);
    posix_spawn_file_actions_addclose(&fa, pipe_err[0]);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(pipe_err[1]);
    if (spawned != 0) {
        close(pipe_err[0]);
        return {};
    }
    std::string maps;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pollfd fd{pipe_err[0], POLLIN, 0};
    const std::string running = "qib: app_run\n";
    while (err->find(running) == std::string::npos && std::chrono::steady_clock::now() < until) {
        if (poll(&fd, 1, 50) <= 0)
            continue;
        char buf[4096];
        ssize_t n = read(pipe_err[0], buf, sizeof buf);
        if (n <= 0)
            break;
        err->append(buf, static_cast<std::size_t>(n));
    }
    if (err->find(running) != std::string::npos) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
        std::ostringstream all_maps;
        all_maps << in.rdbuf();
        maps = all_maps.str();
    }
    kill(pid, SIGKILL);
    close(pipe_err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return maps;
}

// Neither --headless nor a run without a display loads the module or any Qt library; the
// display given to the first shows the flag alone keeps Qt out.
TEST(qt_module, a_run_without_windows_never_maps_qt)
{
    struct Case {
        const char *name;
        std::vector<std::string> args;
        const char *display;
    } cases[] = {
        {"--headless with a display", {"--headless", fixture("stays_open.pat")}, "DISPLAY=:9999"},
        {"no display", {fixture("stays_open.pat")}, "DISPLAY="},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir config;
        std::string err;
        std::string maps = maps_once_running(
            c.args, {c.display, "XDG_CONFIG_HOME=" + config.root.string(), "QT_QPA_PLATFORM="}, &err);
        ASSERT_NE(maps.find(qib::test::qib_binary()), std::string::npos) << "the loop never ran: " << err;
        EXPECT_EQ(maps.find("libQt6"), std::string::npos) << maps;
        EXPECT_EQ(maps.find("qib-qt.so"), std::string::npos) << maps;
        // The GL libraries wait for the first sketch.
        EXPECT_EQ(maps.find("/libGL"), std::string::npos) << maps;
        EXPECT_EQ(maps.find("/libEGL"), std::string::npos) << maps;
    }
}

// A copy of the program without its module beside it, or with a file there that is no library,
// says why in one line (the loader's own words) and plays the document without windows.
TEST(qt_module, a_missing_or_broken_module_is_said_and_the_run_goes_on_headless)
{
    struct Case {
        const char *name;
        const char *module_bytes; // null: no module file
        const char *loader_says;
    } cases[] = {
        {"missing", nullptr, "No such file or directory"},
        {"not a library", "not a shared object\n", "qib-qt.so: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tree;
        fs::create_directories(tree.root / "prefix" / "bin");
        fs::copy_file(qib::test::qib_binary(), tree.root / "prefix" / "bin" / "qib");
        fs::path module = tree.root / "prefix" / "lib" / "qib" / "qib-qt.so";
        if (c.module_bytes) {
            fs::create_directories(module.parent_path());
            std::ofstream(module) << c.module_bytes;
        }
        fs::create_directories(tree.root / "config");
        ProcResult r =
            qib::test::run_program({"/usr/bin/env", "-u", "QT_QPA_PLATFORM", "DISPLAY=:9999",
                                    "XDG_CONFIG_HOME=" + (tree.root / "config").string(),
                                    (tree.root / "prefix" / "bin" / "qib").string(), fixture("list.pat")});
        ASSERT_FALSE(r.timed_out) << r.out << r.err;
        EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.err;
        std::string line = "qib: the window module " + module.string() + " cannot be loaded: ";
        auto at = r.err.find(line);
        ASSERT_NE(at, std::string::npos) << r.err;
        std::string said = r.err.substr(at, r.err.find('\n', at) - at);
        EXPECT_NE(said.find(c.loader_says, line.size()), std::string::npos) << said;
        EXPECT_NE(r.err.find("running without windows"), std::string::npos) << r.err;
        EXPECT_NE(r.out.find("l: 1 2 3"), std::string::npos) << r.out;
    }
}

} // namespace
