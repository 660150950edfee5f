// The program started in the test process, objects made from box text through its registry and
// wired outlet to inlet, time on the manual clock, and what print boxes post read back with the
// time it appeared.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "program_fixture.h"
#include "box_text.h"
#include "flow/sched.h"

namespace qib::test {

class SeqTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        restart_on_manual_clock();
        console_clear();
        seen_ = 0;
    }
    void TearDown() override
    {
        made_.free_all();
        manual_clock_disable();
        ProgramTest::TearDown();
    }

    static std::vector<t_atom> lex(const char *text) { return lex_box_text(text); }

    // Makes an object from box text; null when nothing was made.
    t_object *box(const std::string &text) { return made_.make(text); }

    static void connect(t_object *from, long outlet, t_object *to, long inlet)
    {
        connect_boxes(from, outlet, to, inlet);
    }

    // Sends message text: a selector with its arguments, or numbers, each as its own "int".
    static void send(t_object *to, const char *text)
    {
        std::vector<t_atom> a = lex(text);
        if (a.empty())
            return;
        if (a[0].a_type == A_SYM) {
            typedmess(to, a[0].a_w.w_sym, static_cast<short>(a.size() - 1), a.data() + 1);
            return;
        }
        for (t_atom &n : a)
            typedmess(to, n.a_type == A_LONG ? ps_int : ps_float, 1, &n);
    }

    static double now() { return time_now_ms(); }

    // Advances the manual clock one millisecond at a time to t, running the scheduler after each
    // step; the console lines that appear are noted with the time they appeared.
    void run_until(double t)
    {
        while (time_now_ms() < t) {
            manual_clock_advance(1.0);
            sched_poll();
            sched_dequeue();
            collect();
        }
    }
    // Runs what is due now.
    void poll()
    {
        sched_poll();
        sched_dequeue();
        collect();
    }
    // Jumps the clock (for a pause while recording, when nothing is due).
    void jump(double ms)
    {
        manual_clock_advance(ms);
        sched_poll();
        sched_dequeue();
        collect();
    }

    // Lines since the last call, with the time they were first seen.
    void collect()
    {
        std::vector<std::string> l = lines();
        for (; seen_ < l.size(); ++seen_)
            timed_.emplace_back(time_now_ms(), l[seen_]);
    }
    std::vector<std::pair<double, std::string>> take()
    {
        collect();
        return std::exchange(timed_, {});
    }
    // The lines since the last take, without times.
    std::vector<std::string> take_lines()
    {
        std::vector<std::string> out;
        for (auto &[t, s] : take())
            out.push_back(s);
        return out;
    }

    MadeObjects made_;
    std::size_t seen_ = 0;
    std::vector<std::pair<double, std::string>> timed_;
};

} // namespace qib::test
