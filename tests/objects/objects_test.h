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
#include "qib_test.h"
#include "flow/clock.h"
#include "kernel/critical.h"
#include "flow/qelem.h"
#include "flow/sched.h"
#include "flow/timer.h"
#include "platform/timer/timesource.h"

namespace qib::test {

class ObjectsTest : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        objects_init();
        manual_clock_enable(0.0);
        preempt_set(false);
        systimer_stop();
        systimer_start();
        queue_flush();
        sched_stop(); // drops whatever an earlier test left set
        sched_restart();
        sched_settime_value(0.0);
    }
    void TearDown() override
    {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            if (is_live_object(*it))
                freeobject(*it);
        made_.clear();
    }

    static std::vector<t_atom> lex(const char *text)
    {
        std::vector<t_atom> atoms(64);
        long n = strtoatoms_sized(text, static_cast<long>(std::strlen(text)), atoms.data(), 64);
        atoms.resize(static_cast<std::size_t>(std::min<long>(n, 64)));
        return atoms;
    }

    // Makes an object from box text, as an object box does; null when nothing was made.
    t_object *box(const char *text)
    {
        std::vector<t_atom> a = lex(text);
        if (a.empty())
            return nullptr;
        t_object *x =
            a[0].a_type == A_SYM
                ? make_through_registry(a[0].a_w.w_sym, static_cast<short>(a.size() - 1), a.data() + 1)
                : make_through_registry(a.size() > 1            ? ps_list
                                        : a[0].a_type == A_LONG ? ps_int
                                                                : ps_float,
                                        static_cast<short>(a.size()), a.data());
        if (x)
            made_.push_back(x);
        return x;
    }

    static void connect(t_object *from, long outlet, t_object *to, long inlet)
    {
        t_outlet *o = outlet_nth(from, outlet);
        ASSERT_NE(o, nullptr);
        void *r = inlet_nth(to, inlet);
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(outlet_add(o, r), 0);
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

    std::vector<t_object *> made_;
};

} // namespace qib::test
