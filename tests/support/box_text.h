// What fixtures that make objects from box text share: lexing a box's text, making objects
// through the "#N" registry and freeing them at the end of a test, cords between them, the scheduler
// restarted on the manual clock at time 0.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "qib_test.h"

#include "flow/clock.h"
#include "flow/qelem.h"
#include "flow/sched.h"
#include "flow/timer.h"
#include "kernel/critical.h"
#include "platform/timer/timesource.h"

namespace qib::test {

// The atoms of a box's text (at most 64).
inline std::vector<t_atom> lex_box_text(std::string_view text)
{
    std::vector<t_atom> atoms(64);
    long n = strtoatoms_sized(text.data(), static_cast<long>(text.size()), atoms.data(), 64);
    atoms.resize(static_cast<std::size_t>(std::clamp<long>(n, 0, 64)));
    return atoms;
}

// Objects made for one test, freed (newest first) when it ends.
class MadeObjects {
public:
    // Makes an object from box text, as an object box does; null when nothing was made. A text
    // that begins with a number makes what "int", "float" or "list" makes.
    t_object *make(std::string_view text)
    {
        std::vector<t_atom> a = lex_box_text(text);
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
    void push_back(t_object *x) { made_.push_back(x); }
    t_object *back() const { return made_.back(); }
    void pop_back() { made_.pop_back(); }
    void erase(t_object *x) { std::erase(made_, x); }
    void free_all()
    {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            if (is_live_object(*it))
                freeobject(*it);
        made_.clear();
    }

private:
    std::vector<t_object *> made_;
};

// A cord from an outlet of one object to an inlet of another.
inline void connect_boxes(t_object *from, long outlet, t_object *to, long inlet)
{
    t_outlet *o = outlet_nth(from, outlet);
    ASSERT_NE(o, nullptr);
    void *r = inlet_nth(to, inlet);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(outlet_add(o, r), 0);
}

// The scheduler on the manual clock from time 0, with nothing left set by an earlier test.
inline void restart_on_manual_clock()
{
    manual_clock_enable(0.0);
    preempt_set(false);
    systimer_stop();
    systimer_start();
    queue_flush();
    sched_stop();
    sched_restart();
    sched_settime_value(0.0);
}

} // namespace qib::test
