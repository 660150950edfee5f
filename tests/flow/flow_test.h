// Shared helpers for the time and message-flow tests: a fixture on the manual clock and a
// recorder class that logs every message it receives.
#pragma once

#include <string>
#include <vector>

#include "qib_test.h"
#include "flow/clock.h"
#include "kernel/critical.h"
#include "flow/upcalls.h"
#include "flow/inletoutlet.h"
#include "flow/qelem.h"
#include "flow/recovery.h"
#include "flow/sched.h"
#include "flow/timer.h"
#include "platform/timer/timesource.h"

namespace qib::test {

// Every message a recorder receives, as "name sel args".
inline std::vector<std::string> &flow_log()
{
    static std::vector<std::string> log;
    return log;
}

struct Recorder {
    t_object ob;
    const char *name;
};

inline std::string fmt_atoms(short argc, const t_atom *argv)
{
    std::string s;
    for (int i = 0; i < argc; ++i) {
        s += ' ';
        if (argv[i].a_type == A_LONG)
            s += std::to_string(argv[i].a_w.w_long);
        else if (argv[i].a_type == A_FLOAT)
            s += std::to_string(argv[i].a_w.w_float);
        else if (argv[i].a_type == A_SYM)
            s += argv[i].a_w.w_sym->s_name;
    }
    return s;
}

inline void *rec_bang(Recorder *x)
{
    flow_log().push_back(std::string(x->name) + " bang");
    return nullptr;
}
inline void *rec_int(Recorder *x, long n)
{
    flow_log().push_back(std::string(x->name) + " int " + std::to_string(n));
    return nullptr;
}
inline void *rec_float(Recorder *x, double f)
{
    flow_log().push_back(std::string(x->name) + " float " + std::to_string(f));
    return nullptr;
}
inline void *rec_anything(Recorder *x, t_symbol *s, long argc, t_atom *argv)
{
    flow_log().push_back(std::string(x->name) + " " + s->s_name + fmt_atoms(static_cast<short>(argc), argv));
    return nullptr;
}
inline void *rec_in1(Recorder *x, long n)
{
    flow_log().push_back(std::string(x->name) + " in1 " + std::to_string(n));
    return nullptr;
}
inline void *rec_ft2(Recorder *x, double f)
{
    flow_log().push_back(std::string(x->name) + " ft2 " + std::to_string(f));
    return nullptr;
}

// Classes built once: "rec" (bang, int, float, list, anything, in1, ft2), "intrec" (int only),
// "floatrec" (float only, in1, ft2).
inline t_messlist *recorder_class(const char *which)
{
    static t_messlist *full = nullptr, *intonly = nullptr, *floatonly = nullptr;
    t_messlist **slot = std::string(which) == "rec"      ? &full
                        : std::string(which) == "intrec" ? &intonly
                                                         : &floatonly;
    if (!*slot) {
        c_setup(nullptr, nullptr, 0, nullptr);
        c_new(gensym(which), nullptr, sizeof(Recorder), 0, 0);
        if (slot == &full) {
            addbang(reinterpret_cast<method>(rec_bang));
            addint(reinterpret_cast<method>(rec_int));
            addfloat(reinterpret_cast<method>(rec_float));
            addlist(reinterpret_cast<method>(rec_anything));
            addanything(reinterpret_cast<method>(rec_anything));
        } else if (slot == &intonly) {
            addint(reinterpret_cast<method>(rec_int));
        } else {
            addfloat(reinterpret_cast<method>(rec_float));
        }
        addinx(reinterpret_cast<method>(rec_in1), 1);
        addftx(reinterpret_cast<method>(rec_ft2), 2);
        c_install(slot);
    }
    return *slot;
}

inline Recorder *recorder(const char *name, const char *cls = "rec")
{
    auto *x = static_cast<Recorder *>(c_newobject(recorder_class(cls)));
    x->name = name;
    return x;
}

// The kernel on the manual clock at time 0, with the scheduler running and the queue empty.
class FlowTest : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        manual_clock_enable(0.0);
        preempt_set(false);
        systimer_stop();
        systimer_start();
        sched_stop(); // drops whatever an earlier test left set
        sched_restart();
        sched_settime_value(0.0);
        queue_flush();
        alerts_clear();
        flow_log().clear();
        long old;
        sched_setpollthrottle(20, &old);
        sched_setqueuethrottle(10, &old);
        double olds;
        sched_setslop(25.0, &olds);
        console_clear();
    }
    void TearDown() override
    {
        sched_stop();
        sched_restart();
        queue_flush();
        preempt_set(false);
    }
    static double now() { return qib_clock_gettime(); }
    // Moves the manual clock in 1 ms steps up to t, polling and running the queue each step, as
    // the event timer does.
    static void run_until(double t)
    {
        while (time_now_ms() < t) {
            manual_clock_advance(1.0);
            sched_poll();
            sched_dequeue();
        }
    }
    static std::vector<std::string> take_log()
    {
        auto v = flow_log();
        flow_log().clear();
        return v;
    }
};

} // namespace qib::test
