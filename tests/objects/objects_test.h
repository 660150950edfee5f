// Objects made from box text through the "#N" registry, wired outlet to inlet, driven with
// messages and the manual clock; their output is read from print objects on the console.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "objects/objects.h"
#include "objects/patcher_events.h"
#include "kernel/classes.h"
#include "box_text.h"

namespace qib::test {

class ObjectsTest : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        objects_init();
        restart_on_manual_clock();
    }
    void TearDown() override { made_.free_all(); }

    static std::vector<t_atom> lex(const char *text) { return lex_box_text(text); }

    // Makes an object from box text, as an object box does; null when nothing was made.
    t_object *box(const char *text) { return made_.make(text); }

    static void connect(t_object *from, long outlet, t_object *to, long inlet)
    {
        connect_boxes(from, outlet, to, inlet);
    }

    // Sends a message written as text: numbers go as int, float or list.
    static void send(t_object *to, const char *text, long inlet = 0)
    {
        std::vector<t_atom> a = lex(text);
        void *r = inlet_nth(to, inlet);
        if (a.empty())
            return;
        if (a[0].a_type == A_SYM)
            typedmess(r, a[0].a_w.w_sym, static_cast<short>(a.size() - 1), a.data() + 1);
        else if (a.size() > 1)
            stdlist(r, ps_list, static_cast<short>(a.size()), a.data()); // as an outlet delivers lists
        else
            typedmess(r, a[0].a_type == A_LONG ? ps_int : ps_float, 1, a.data());
    }

    // Advances the manual clock one millisecond at a time to t, polling after each step.
    static void run_until(double t)
    {
        while (time_now_ms() < t) {
            manual_clock_advance(1.0);
            sched_poll();
            sched_dequeue();
        }
    }

    MadeObjects made_;
};

} // namespace qib::test
