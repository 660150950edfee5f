// The program itself, run headless on small patchers: what it prints and how it ends.
#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>
#include <vector>

#include "run_qib.h"

namespace {

using qib::test::ProcResult;
using qib::test::run_qib;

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

TEST(player_e2e, a_lone_console_line_reaches_standard_output_while_the_program_runs)
{
    // One line and nothing after it: it goes out at the end of the event pass that printed it, so
    // a reader of the output sees it while the program plays on (the signal comes on seeing it).
    ProcResult r = run_qib({"--headless", fixture("one_line.pat")}, "alone: bang\n");
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 0);
    std::size_t first = r.out.find("alone: bang\n");
    ASSERT_NE(first, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("alone: bang", first + 1), std::string::npos) << r.out; // once, not again at exit
}

TEST(player_e2e, startup_steps_run_in_order)
{
    ProcResult r = run_qib({"--headless", "--trace-startup", fixture("list.pat")}); // quits by itself
    ASSERT_FALSE(r.timed_out);
    const std::vector<std::string> expected = {
        "machoglue_init",
        "tempfile_init",
        "systhread_init",
        "mess_init",
        "obex_init",
        "patcher_barinit",
        "m_obj_init",
        "obj2_init",
        "InitDialogUtils",
        "fileformat_init",
        "path_init",
        "xpcoll_init",
        "fontmap_init",
        "sched_init",
        "fileutils_init",
        "startup_load(init)",
        "path_buildcache",
        "patterns_init",
        "cursor_init",
        "sched_midiinit",
        "sched_start",
        "defer_init",
        "menu_init",
        "post_init",
        "prototype_init",
        "bitwrap_init",
        "EventStartHack",
        "post_mayshow",
        "startup_load(init)",
        "path_buildcache",
        "kernel_init",
        "tempfile_manipulate",
        "qib_setupeventtimers",
        "app_setup",
        "app_run",
        "menu_saveoptions",
        "fileutils_saveprefs",
        "recent_save",
        "sched_close",
        "tempfile_close",
        "path_deletetempfiles",
        "quittask_exec",
        "xpcoll_close",
        "bitwrap_quit",
        "machoglue_close",
    };
    std::vector<std::string> got;
    std::size_t pos = 0;
    while ((pos = r.err.find("qib: ", pos)) != std::string::npos) {
        std::size_t nl = r.err.find('\n', pos);
        got.push_back(r.err.substr(pos + 5, nl - pos - 5));
        pos = nl;
    }
    EXPECT_EQ(got, expected) << r.err;
}

TEST(player_e2e, a_headless_startup_posts_its_status_lines_version_first)
{
    // No splash window is made without a screen, and its status lines still come, in order.
    ProcResult r = run_qib({"--headless", "--trace-startup", fixture("list.pat")});
    ASSERT_FALSE(r.timed_out);
    std::size_t version = r.err.find("qib status: Version ");
    std::size_t kernel = r.err.find("qib status: Initializing Kernel\n");
    std::size_t midi = r.err.find("qib status: Initializing MIDI\n");
    ASSERT_NE(version, std::string::npos) << r.err;
    EXPECT_EQ(r.err.rfind("qib status: ", version - 1), std::string::npos) << r.err; // the first
    EXPECT_LT(version, kernel) << r.err;
    EXPECT_LT(kernel, midi) << r.err;
    EXPECT_NE(midi, std::string::npos) << r.err;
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
