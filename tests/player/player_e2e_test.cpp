// The program itself, run headless on small patchers: what it prints and how it ends.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

#if defined(__SANITIZE_THREAD__)
#define QIB_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QIB_TEST_TSAN 1
#endif
#endif

#if defined(QIB_TEST_TSAN)
// Under the thread sanitizer a signal that lands while a thread makes its first blocking call can
// be lost inside the sanitizer's own runtime, so the harness sends SIGTERM again until shut-down
// shows on the trace. Other builds send it once.
constexpr bool kTermAgain = true;
#else
constexpr bool kTermAgain = false;
#endif

struct ProcResult {
    std::string out;
    std::string err;
    int status = -1;
    double seconds = 0;
    bool timed_out = false;
};

// Runs qib with the arguments; when `term_once` is given, sends SIGTERM as soon as the program's
// output shows that text, so the signal comes when the program is where the test wants it.
// Sending it again (see kTermAgain) needs --trace-startup.
ProcResult run_qib(std::vector<std::string> args, const std::string &term_once = "", int timeout_ms = 20000)
{
    ProcResult r;
    int out[2], err[2];
    if (pipe(out) || pipe(err))
        return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addclose(&fa, err[0]);
    args.insert(args.begin(), QIB_BINARY);
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, QIB_BINARY, &fa, nullptr, argv.data(), environ) != 0)
        return r;
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    close(err[1]);
    bool termed = false;
    double termed_ms = 0;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open_fds = 2;
    while (open_fds > 0) {
        double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (!term_once.empty() && !termed &&
            (r.out.find(term_once) != std::string::npos || r.err.find(term_once) != std::string::npos)) {
            kill(pid, SIGTERM);
            termed = true;
            termed_ms = ms;
        } else if (kTermAgain && termed && ms - termed_ms > 1000 &&
                   r.err.find("qib: menu_saveoptions\n") == std::string::npos) {
            kill(pid, SIGTERM);
            termed_ms = ms;
        }
        if (ms > timeout_ms) {
            r.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        if (poll(fds, 2, 20) <= 0)
            continue;
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP)))
                continue;
            char buf[4096];
            ssize_t n = read(fds[k].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[k].fd);
                fds[k].fd = -1;
                --open_fds;
            } else {
                (k == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
            }
        }
    }
    waitpid(pid, &r.status, 0);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (auto &f : fds)
        if (f.fd >= 0)
            close(f.fd);
    return r;
}

std::string fixture(const char *name) { return std::string(QIB_FIXTURES) + "/player/" + name; }

int count_lines(const std::string &text, const std::string &line)
{
    int n = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::string l = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        if (l == line)
            ++n;
        if (nl == std::string::npos)
            break;
        pos = nl + 1;
    }
    return n;
}

// The patcher raises the scheduler's slop first, so that on a busy machine late clocks still run
// at their own times: ticks at 0, 100, ... 900 ms; at 950 ms the metro stops and the patcher quits.
TEST(player_e2e, metro_ticks_ten_times_then_the_patcher_quits)
{
    ProcResult r = run_qib({"--headless", fixture("ticks.pat")});
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    ASSERT_TRUE(WIFEXITED(r.status)) << r.err;
    EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.err;
    EXPECT_EQ(count_lines(r.out, "tick: bang"), 10) << r.out << r.err;
    EXPECT_GE(r.seconds, 0.95); // clocks never run early
    EXPECT_LT(r.seconds, 5.0);
}

TEST(player_e2e, size_and_list_reach_standard_output)
{
    ProcResult s = run_qib({"--headless", fixture("size.pat")});
    ASSERT_FALSE(s.timed_out);
    EXPECT_NE(s.out.find("symbols in memory"), std::string::npos) << s.out << s.err;
    ProcResult l = run_qib({"--headless", fixture("list.pat")});
    ASSERT_FALSE(l.timed_out);
    EXPECT_NE(l.out.find("l: 1 2 3"), std::string::npos) << l.out << l.err;
}

TEST(player_e2e, sigterm_ends_a_running_player_cleanly)
{
    // The signal comes once the patcher plays: of a delay's two bangs from inside the event loop,
    // the first reaches standard output when the second line starts.
    ProcResult r = run_qib({"--headless", "--trace-startup", fixture("playing.pat")}, "playing: bang\n");
    ASSERT_FALSE(r.timed_out) << r.err;
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 0);
    EXPECT_NE(r.err.find("qib: xpcoll_close\n"), std::string::npos) << r.err; // shut down to the end
}

TEST(player_e2e, startup_steps_run_in_order)
{
    ProcResult r = run_qib({"--headless", "--trace-startup", fixture("list.pat")}); // quits by itself
    ASSERT_FALSE(r.timed_out);
    const std::vector<std::string> expected = {"machoglue_init",
                                               "systhread_init",
                                               "mess_init",
                                               "obex_init",
                                               "m_obj_init",
                                               "obj2_init",
                                               "fileformat_init",
                                               "path_init",
                                               "sched_init",
                                               "startup_load(init)",
                                               "path_buildcache",
                                               "sched_start",
                                               "defer_init",
                                               "menu_init",
                                               "post_init",
                                               "startup_load(init)",
                                               "path_buildcache",
                                               "kernel_init",
                                               "qib_setupeventtimers",
                                               "app_setup",
                                               "app_run",
                                               "menu_saveoptions",
                                               "fileutils_saveprefs",
                                               "recent_save",
                                               "sched_close",
                                               "path_deletetempfiles",
                                               "quittask_exec",
                                               "xpcoll_close"};
    std::vector<std::string> got;
    std::size_t pos = 0;
    while ((pos = r.err.find("qib: ", pos)) != std::string::npos) {
        std::size_t nl = r.err.find('\n', pos);
        got.push_back(r.err.substr(pos + 5, nl - pos - 5));
        pos = nl;
    }
    EXPECT_EQ(got, expected) << r.err;
}

TEST(player_e2e, help_version_and_bad_options)
{
    ProcResult h = run_qib({"--help"});
    EXPECT_EQ(WEXITSTATUS(h.status), 0);
    EXPECT_NE(h.out.find("Usage: qib"), std::string::npos);
    ProcResult v = run_qib({"--version"});
    EXPECT_EQ(v.out.rfind("qib ", 0), 0u);
    ProcResult b = run_qib({"--nonsense"});
    EXPECT_EQ(WEXITSTATUS(b.status), 2);
    EXPECT_NE(b.err.find("unknown option --nonsense"), std::string::npos);
}

} // namespace
