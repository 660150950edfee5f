// The player under load and with nothing to play: signals, quit and the scheduler's recovery,
// on patchers the test writes into a folder of its own.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <utility>
#include <vector>

#include "run_qib.h"

namespace {

using qib::test::ProcResult;
using qib::test::run_qib;

// A text patcher built box by box; cords name boxes in the order they were added.
class Patch {
public:
    int box(const std::string &text, bool message = false)
    {
        boxes_.push_back((message ? "#P message 50 " : "#P newex 50 ") +
                         std::to_string(50 + 20 * boxes_.size()) + " 60 196617 " + text + ";");
        return static_cast<int>(boxes_.size()) - 1;
    }
    void connect(int from, int outlet, int to, int inlet) { cords_.push_back({from, outlet, to, inlet}); }
    // "ready: bang" on standard output when `from` bangs. A console line goes out when the next
    // one starts, so a second line follows it.
    void announce(int from)
    {
        int bb = box("bangbang 2");
        int ready = box("print ready");
        int go = box("print go");
        connect(from, 0, bb, 0);
        connect(bb, 1, ready, 0);
        connect(bb, 0, go, 0);
    }
    std::string text() const
    {
        std::string s = "qib v2;#N vpatcher 20 40 420 340;";
        for (const std::string &b : boxes_)
            s += b;
        // The file numbers boxes from the last one made.
        int last = static_cast<int>(boxes_.size()) - 1;
        for (const auto &c : cords_)
            s += "#P connect " + std::to_string(last - c[0]) + " " + std::to_string(c[1]) + " " +
                 std::to_string(last - c[2]) + " " + std::to_string(c[3]) + ";";
        return s + "#P pop;";
    }

private:
    std::vector<std::string> boxes_;
    std::vector<std::array<int, 4>> cords_;
};

class reliability_e2e_loop : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qib-loop-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string write(const std::string &name, const Patch &p)
    {
        std::string path = dir_ + "/" + name;
        std::ofstream(path) << p.text();
        return path;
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

    std::string dir_;
};

void expect_clean_exit(const ProcResult &r, int status = 0)
{
    ASSERT_FALSE(r.timed_out) << r.err;
    ASSERT_TRUE(WIFEXITED(r.status)) << r.err;
    EXPECT_EQ(WEXITSTATUS(r.status), status) << r.err;
}

// A metro every millisecond into 18 levels of [bangbang 2]: every pass is late. The signal still
// ends the player at once, however far behind the event timer has fallen.
TEST_F(reliability_e2e_loop, sigterm_ends_an_overloaded_player_within_a_second)
{
    double base = startup_seconds();
    Patch p;
    int lb = p.box("loadbang");
    int slop = p.box("\\; qib setslop 1000", true);
    int metro = p.box("metro 1");
    int prev = metro;
    for (int level = 0; level < 18; ++level) {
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
    ProcResult r = run_qib({"--headless", "--trace-startup", write("busy.pat", p)}, "ready: bang\n", 30000);
    expect_clean_exit(r);
    EXPECT_NE(r.out.find("ready: bang\n"), std::string::npos);
    EXPECT_LT(r.seconds - base, 0.1 + 1.0)
        << "started in " << base << " s, ended after " << r.seconds << " s";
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
        ProcResult r =
            run_qib({"--headless", "--trace-startup", write("slow.pat", p)}, "ready: bang\n", 30000);
        expect_clean_exit(r);
        EXPECT_LT(r.seconds - base, 1.0) << "started in " << base << " s, ended after " << r.seconds << " s";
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
        // The delay waits for the next pass, at most a second away.
        EXPECT_LT(r.seconds - base, 0.1 + 1.0 + 1.0) << "ended after " << r.seconds << " s";
    }
}

// With every document on the command line failing to open there is nothing to play: the run
// ends after the errors, with status 1. One document that opens keeps the run going as before.
TEST_F(reliability_e2e_loop, a_run_whose_documents_all_fail_ends_with_status_1)
{
    std::string missing = dir_ + "/missing.pat";
    std::string bad = dir_ + "/bad.pat";
    std::ofstream(bad) << "\x01\x02 not a patcher at all";
    ProcResult r = run_qib({"--headless", missing, bad}, "", 10000);
    expect_clean_exit(r, 1);
    EXPECT_NE(r.err.find(missing), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(bad), std::string::npos) << r.err;

    Patch p;
    int lb = p.box("loadbang");
    int hello = p.box("print hello");
    int quit = p.box("\\; qib quit", true);
    p.connect(lb, 0, quit, 0);
    p.connect(lb, 0, hello, 0);
    ProcResult ok = run_qib({"--headless", missing, write("good.pat", p)}, "", 10000);
    expect_clean_exit(ok, 0);
    EXPECT_NE(ok.out.find("hello: bang\n"), std::string::npos) << ok.out;
}

} // namespace
