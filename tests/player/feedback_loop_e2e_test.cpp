// Feedback loops of boxes that send to each other, in the executable of the build under test
// (the optimised builds turn many of their sends into tail calls): each is stopped as a stack
// overflow with the alert, the player recovers and plays on, and a termination signal ends a
// player even while one message chain runs.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "player_folder.h"
#include "run_qib.h"

namespace {

using qib::test::Patch;
using qib::test::PlayerFolder;
using qib::test::ProcResult;
using qib::test::run_qib;

const std::string kAlert = "qib: Stack overflow. Choose Resume to restart the scheduler\n";

class feedback_loop_e2e : public PlayerFolder {
protected:
    feedback_loop_e2e() : PlayerFolder("qib-feedback") {}
};

// The loop's boxes: `entry` gets the start, the cords close the ring.
using Loop = void (*)(Patch &, int &entry);

void two_ints(Patch &p, int &entry)
{
    int a = p.box("i 1"), b = p.box("i");
    p.connect(a, 0, b, 0);
    p.connect(b, 0, a, 0);
    entry = a;
}

void two_adders(Patch &p, int &entry)
{
    int one = p.box("1", true), a = p.box("+ 1"), b = p.box("+ 1");
    p.connect(one, 0, a, 0);
    p.connect(a, 0, b, 0);
    p.connect(b, 0, a, 0);
    entry = one;
}

void ring_of_three(Patch &p, int &entry)
{
    int a = p.box("i 7"), b = p.box("i"), c = p.box("i");
    p.connect(a, 0, b, 0);
    p.connect(b, 0, c, 0);
    p.connect(c, 0, a, 0);
    entry = a;
}

// A box cannot be corded to itself: the trigger's outlets reach its own inlet through a name.
void trigger_into_itself(Patch &p, int &entry)
{
    int r = p.box("r feedback"), t = p.box("t b b"), s = p.box("s feedback");
    p.connect(r, 0, t, 0);
    p.connect(t, 0, s, 0);
    p.connect(t, 1, s, 0);
    entry = t;
}

// Each loop, started by loadbang and by a clock: the alert once, answered Resume, and the player
// plays on. The loop's start also asks for its document to be closed (the close waits in the
// low-priority queue behind the alert); the closebang opens the next document, whose [delay 300]
// into "; qib quit", started after the alert, ends the player.
TEST_F(feedback_loop_e2e, every_loop_overflows_with_the_alert_and_the_player_plays_on)
{
    struct Case {
        const char *name;
        Loop loop;
    };
    const Case loops[] = {{"int_int", two_ints},
                          {"add_add", two_adders},
                          {"ring_of_three", ring_of_three},
                          {"trigger_into_itself", trigger_into_itself}};
    Patch later;
    int t_lb = later.box("loadbang"), wait = later.box("delay 300"), said = later.box("print later");
    int quit = later.box("\\; qib quit", true);
    later.connect(t_lb, 0, wait, 0);
    later.connect(wait, 0, quit, 0);
    later.connect(wait, 0, said, 0);
    write("later.pat", later);
    for (const Case &c : loops)
        for (bool by_clock : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (by_clock ? " by a clock" : " by loadbang"));
            Patch p;
            int lb = p.box("loadbang");
            int start = lb;
            if (by_clock) {
                start = p.box("delay 20");
                p.connect(lb, 0, start, 0);
            }
            int hub = p.box("bangbang 2");
            int close = p.box("\\; qib closefile looping", true);
            int cb = p.box("closebang");
            int next = p.box("\\; qib openfile later later.pat", true);
            int entry = -1;
            c.loop(p, entry);
            p.connect(start, 0, hub, 0);
            p.connect(hub, 1, close, 0);
            p.connect(hub, 0, entry, 0);
            p.connect(cb, 0, next, 0);
            Patch main;
            int m_lb = main.box("loadbang");
            int open = main.box("\\; qib openfile looping " + std::string(c.name) + ".pat", true);
            main.connect(m_lb, 0, open, 0);
            write(std::string(c.name) + ".pat", p);
            ProcResult r = run_qib({"--headless", write("main.pat", main)}, "", 30000);
            ASSERT_FALSE(r.timed_out) << r.out << r.err;
            ASSERT_TRUE(WIFEXITED(r.status)) << r.status << r.err;
            EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.err;
            std::size_t at = r.err.find(kAlert);
            ASSERT_NE(at, std::string::npos) << r.err;
            EXPECT_EQ(r.err.find(kAlert, at + 1), std::string::npos) << "the alert came more than once";
            EXPECT_NE(r.out.find("later: bang"), std::string::npos) << r.out << r.err;
            EXPECT_EQ(r.err.find("check failed"), std::string::npos) << r.err;
        }
}

// SIGTERM ends the player within a second, with status 0: after a loop's alert, and in the middle
// of one message chain that would run for a minute (six levels of [bangbang 40], 4 billion
// bangs into a counter).
TEST_F(feedback_loop_e2e, a_termination_signal_ends_the_player_within_a_second)
{
    Patch looped;
    {
        int lb = looped.box("loadbang"), wait = looped.box("delay 20"), entry = -1;
        two_ints(looped, entry);
        looped.connect(lb, 0, wait, 0);
        looped.connect(wait, 0, entry, 0);
    }
    Patch chain;
    {
        int lb = chain.box("loadbang"), wait = chain.box("delay 50"), bb = chain.box("bangbang 3");
        int ready = chain.box("print ready"), go = chain.box("print go");
        chain.connect(lb, 0, wait, 0);
        chain.connect(wait, 0, bb, 0);
        chain.connect(bb, 2, ready, 0);
        chain.connect(bb, 1, go, 0); // a line goes out when the next one starts
        int prev = bb;
        for (int level = 0; level < 6; ++level) {
            int b = chain.box("bangbang 40");
            for (int o = 0; o < (level == 0 ? 1 : 40); ++o)
                chain.connect(prev, o, b, 0);
            prev = b;
        }
        int count = chain.box("+ 1");
        for (int o = 0; o < 40; ++o)
            chain.connect(prev, o, count, 0);
    }
    struct Case {
        const char *name;
        const Patch *patch;
        std::string signal_at;
        bool on_err;
    };
    const Case cases[] = {{"looped.pat", &looped, kAlert, true},
                          {"chain.pat", &chain, "ready: bang\n", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // "ready" is written as "go" starts, just before the chain starts: the signal comes
        // while the chain runs.
        ProcResult r = run_qib({"--headless", write(c.name, *c.patch)}, c.signal_at, 30000);
        ASSERT_FALSE(r.timed_out) << r.out << r.err;
        ASSERT_TRUE(WIFEXITED(r.status)) << r.status << r.err;
        EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.err;
        ASSERT_GE(r.term_seconds, 0) << r.out << r.err;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        EXPECT_LT(r.term_seconds, 3.0); // sanitized shut-down is several times slower
#else
        EXPECT_LT(r.term_seconds, 1.0);
#endif
        EXPECT_EQ(r.err.find("check failed"), std::string::npos) << r.err;
        if (!c.on_err) {
            EXPECT_EQ(r.err.find(kAlert), std::string::npos) << "a termination is no overflow";
        }
    }
}

} // namespace
