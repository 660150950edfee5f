// The player under load and with nothing to play: signals, quit and the scheduler's recovery,
// on patchers the test writes into a folder of its own.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <utility>
#include <vector>

#include "player_folder.h"
#include "run_qib.h"

extern char **environ;

namespace {

using qib::test::Patch;
using qib::test::PlayerFolder;
using qib::test::ProcResult;
using qib::test::run_qib;

// Runs the player until standard output shows `ready`, then sends SIGTERM and answers the
// seconds from the signal to the exit (-1 when it does not end within `limit_s`). Standard
// error goes to /dev/null.
double seconds_from_sigterm(const std::vector<std::string> &args, const std::string &ready, double limit_s,
                            int *status)
{
    int out[2];
    if (pipe(out) != 0)
        return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::vector<std::string> all = args;
    all.insert(all.begin(), QIB_BINARY);
    std::vector<char *> argv;
    for (std::string &a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, QIB_BINARY, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) | O_NONBLOCK);
    if (spawned != 0) {
        close(out[0]);
        return -1;
    }
    using clock = std::chrono::steady_clock;
    auto start = clock::now();
    auto elapsed = [](clock::time_point since) {
        return std::chrono::duration<double>(clock::now() - since).count();
    };
    std::string text;
    char buf[4096];
    while (text.find(ready) == std::string::npos && elapsed(start) < limit_s) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0)
                break;
            text.append(buf, static_cast<std::size_t>(n));
        }
    }
    auto signalled = clock::now();
    kill(pid, SIGTERM);
    double answer = -1;
    for (int n = 0; elapsed(signalled) < limit_s; ++n) {
        // Keep the pipe drained so the player never blocks on its output.
        while (read(out[0], buf, sizeof buf) > 0) {
        }
        if (waitpid(pid, status, WNOHANG) == pid) {
            answer = elapsed(signalled);
            break;
        }
        usleep(2000);
        if (n % 100 == 99)
            kill(pid, SIGTERM); // the thread sanitizer may hold a signal back
    }
    if (answer < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, status, 0);
    }
    close(out[0]);
    return answer;
}

class reliability_e2e_loop : public PlayerFolder {
protected:
    reliability_e2e_loop() : PlayerFolder("qib-loop") {}
    void SetUp() override
    {
        PlayerFolder::SetUp();
        if (HasFatalFailure())
            return;
        // The players here measure the loop and its shut-down, not the MIDI drivers beside the
        // program: they start from an empty application folder, with settings of their own.
        std::filesystem::create_directories(dir_ + "/app");
        std::filesystem::create_directories(dir_ + "/config");
        setenv("QIB_APP_FOLDER", (dir_ + "/app").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("QIB_APP_FOLDER");
        unsetenv("XDG_CONFIG_HOME");
        PlayerFolder::TearDown();
    }

    // How long the player takes to start and quit by itself, for bounds measured from a signal.
    double startup_seconds()
    {
        Patch p;
        int lb = p.box("loadbang");
        int quit = p.box("\\; qib quit", true);
        p.connect(lb, 0, quit, 0);
        ProcResult r = run_qib({"--headless", "--trace-startup", write("quick.pat", p)}, "", 10000);
        EXPECT_FALSE(r.timed_out);
        return r.seconds;
    }
};

void expect_clean_exit(const ProcResult &r, int status = 0)
{
    ASSERT_FALSE(r.timed_out) << r.err;
    ASSERT_TRUE(WIFEXITED(r.status)) << r.err;
    EXPECT_EQ(WEXITSTATUS(r.status), status) << r.err;
}

// A metro every millisecond into 18 levels of [bangbang 2] (a quarter of a million bangs a
// tick): every
// pass is late. The signal still ends the player at once, however far behind the event timer has
// fallen.
TEST_F(reliability_e2e_loop, sigterm_ends_an_overloaded_player_within_a_second)
{
    constexpr int kLevels = 18;
    Patch p;
    int lb = p.box("loadbang");
    int slop = p.box("\\; qib setslop 1000", true);
    int metro = p.box("metro 1");
    int prev = metro;
    for (int level = 0; level < kLevels; ++level) {
        int b = p.box("bangbang 2");
        p.connect(prev, 0, b, 0);
        if (prev != metro)
            p.connect(prev, 1, b, 0);
        prev = b;
    }
    int wait = p.box("delay 100");
    p.announce(wait);
    p.connect(lb, 0, slop, 0);
    p.connect(lb, 0, metro, 0);
    p.connect(lb, 0, wait, 0);
    int status = -1;
    double after = seconds_from_sigterm({"--headless", write("busy.pat", p)}, "ready: bang\n", 20, &status);
    ASSERT_GE(after, 0) << "still running 20 s after SIGTERM";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The sanitizers slow each pass of this chain, and shut-down, several times over.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    EXPECT_LT(after, 3.0);
#else
    EXPECT_LT(after, 1.0);
#endif
}

// The event interval is held to a second: a huge one neither deafens the player to signals nor
// stops its clocks for longer than that.
TEST_F(reliability_e2e_loop, seteventinterval_is_held_to_a_second_and_signals_still_wake_the_loop)
{
    double base = startup_seconds();
    {
        Patch p;
        int lb = p.box("loadbang");
        int bb = p.box("bangbang 2");
        int slow = p.box("\\; qib seteventinterval 100000", true);
        p.connect(lb, 0, bb, 0);
        p.connect(bb, 1, slow, 0); // right to left: the interval first, then the lines
        p.announce(bb);
        int status = -1;
        double after =
            seconds_from_sigterm({"--headless", write("slow.pat", p)}, "ready: bang\n", 20, &status);
        ASSERT_GE(after, 0) << "still running 20 s after SIGTERM";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        // The signal wakes the loop at once: no waiting for the next pass a second away (the
        // sanitizers' slower shut-down still ends before it).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        EXPECT_LT(after, 0.9);
#else
        EXPECT_LT(after, 0.5);
#endif
    }
    {
        Patch p;
        int lb = p.box("loadbang");
        int bb = p.box("bangbang 2");
        int slow = p.box("\\; qib seteventinterval 100000", true);
        int slop = p.box("\\; qib setslop 1000", true);
        int wait = p.box("delay 100");
        int quit = p.box("\\; qib quit", true);
        p.connect(lb, 0, bb, 0);
        p.connect(bb, 1, slow, 0);
        p.connect(bb, 1, slop, 0);
        p.connect(bb, 0, wait, 0);
        p.connect(wait, 0, quit, 0);
        ProcResult r = run_qib({"--headless", "--trace-startup", write("slowquit.pat", p)}, "", 30000);
        expect_clean_exit(r);
        // The delay waits for the next pass, at most a second away, and the quit for the one after:
        // about two seconds, with room for a loaded machine. An interval not held to a second
        // would keep the run going for a hundred.
        EXPECT_LT(r.seconds - base, 0.1 + 1.0 + 1.0 + 1.5) << "ended after " << r.seconds << " s";
    }
}

// With every document on the command line failing to open there is nothing to play: the run
// ends after the errors, with status 1. One document that opens keeps the run going as before.
TEST_F(reliability_e2e_loop, a_run_whose_documents_all_fail_ends_with_status_1)
{
    std::string missing = dir_ + "/missing.pat";
    std::string bad = dir_ + "/bad.pat";
    std::ofstream(bad) << "\x01\x02 not a patcher at all";
    // The walk stops at the first document that fails: the second is not tried.
    ProcResult r = run_qib({"--headless", missing, bad}, "", 10000);
    expect_clean_exit(r, 1);
    EXPECT_NE(r.err.find(missing), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(bad), std::string::npos) << r.err;
    ProcResult r2 = run_qib({"--headless", bad}, "", 10000);
    expect_clean_exit(r2, 1);
    EXPECT_NE(r2.err.find(bad), std::string::npos) << r2.err;

    Patch p;
    int lb = p.box("loadbang");
    int hello = p.box("print hello");
    int quit = p.box("\\; qib quit", true);
    p.connect(lb, 0, quit, 0);
    p.connect(lb, 0, hello, 0);
    ProcResult ok = run_qib({"--headless", write("good.pat", p), missing}, "", 10000);
    expect_clean_exit(ok, 0);
    EXPECT_NE(ok.out.find("hello: bang\n"), std::string::npos) << ok.out;
}

// A feedback loop of two [bangbang 2] boxes, started by a metro, overflows the stack inside a
// clock: the alert reaches standard error once, answered Resume, and the player goes on running
// and ends cleanly at a signal.
TEST_F(reliability_e2e_loop, a_feedback_loop_in_a_clock_gives_the_overflow_alert_and_the_player_goes_on)
{
    Patch p;
    int lb = p.box("loadbang");
    int start = p.box("delay 20");
    int metro = p.box("metro 50");
    int a = p.box("bangbang 2");
    int b = p.box("bangbang 2");
    p.connect(lb, 0, start, 0);
    p.connect(start, 0, metro, 0);
    p.connect(metro, 0, a, 0);
    p.connect(a, 0, b, 0);
    p.connect(b, 0, a, 0);
    const std::string alert = "qib: Stack overflow. Choose Resume to restart the scheduler\n";
    ProcResult r = run_qib({"--headless", "--trace-startup", write("loop.pat", p)}, alert, 20000);
    expect_clean_exit(r);
    std::size_t at = r.err.find(alert);
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(alert, at + 1), std::string::npos) << "the alert came more than once";
    EXPECT_EQ(r.err.find("check failed"), std::string::npos) << r.err;
}

// After the overflow the scheduler runs again: a clock started after the restart fires. The
// metro's tick asks for its own document to be closed (the close waits in the low-priority
// queue behind the alert) and then runs into the loop. The closebang of the closed document
// opens the next one, whose [delay 500] into "; qib quit" then ends the player.
TEST_F(reliability_e2e_loop, a_delay_started_after_the_overflow_alert_fires_and_quits)
{
    Patch main;
    int lb = main.box("loadbang");
    int open = main.box("\\; qib openfile looping loop.pat", true);
    main.connect(lb, 0, open, 0);

    Patch loop;
    int l_lb = loop.box("loadbang");
    int start = loop.box("delay 20");
    int metro = loop.box("metro 50");
    int hub = loop.box("bangbang 2");
    int close = loop.box("\\; qib closefile looping", true);
    int a = loop.box("bangbang 2");
    int b = loop.box("bangbang 2");
    int cb = loop.box("closebang");
    int next = loop.box("\\; qib openfile later later.pat", true);
    loop.connect(l_lb, 0, start, 0);
    loop.connect(start, 0, metro, 0);
    loop.connect(metro, 0, hub, 0);
    loop.connect(hub, 1, close, 0);
    loop.connect(hub, 0, a, 0);
    loop.connect(a, 0, b, 0);
    loop.connect(b, 0, a, 0);
    loop.connect(cb, 0, next, 0);

    Patch later;
    int t_lb = later.box("loadbang");
    int wait = later.box("delay 500");
    int said = later.box("print later");
    int quit = later.box("\\; qib quit", true);
    later.connect(t_lb, 0, wait, 0);
    later.connect(wait, 0, quit, 0);
    later.connect(wait, 0, said, 0);

    write("loop.pat", loop);
    write("later.pat", later);
    ProcResult r = run_qib({"--headless", write("main.pat", main)}, "", 20000);
    expect_clean_exit(r);
    const std::string alert = "qib: Stack overflow. Choose Resume to restart the scheduler\n";
    std::size_t at = r.err.find(alert);
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(alert, at + 1), std::string::npos) << "the alert came more than once";
    EXPECT_NE(r.out.find("later: bang"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.err.find("check failed"), std::string::npos) << r.err;
}

} // namespace
