// Short entry points kept for externals written against the older interface, and the lockout
// flag the kernel sets around its shared-list changes.
#include "kernel/compat.h"

#include <qib/qib_flow.h>
#include <qib/qib_kernel.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "kernel/console.h"
#include "kernel/thread.h"
#include "kernel/trunc_long.h"
#include "kernel/upcalls.h"

namespace qib {

namespace {

// Holds one signed char, so a flag is cut to its low 8 bits: 256 is stored as 0.
std::atomic<signed char> s_lockout{0};
std::atomic<long> s_event_serialno{0};       // counted on the main thread
std::atomic<long> s_event_hipri_serialno{0}; // counted on every other thread

} // namespace

void compat_init() { main_thread_set(); }

} // namespace qib

using qib::g_kernel_up;

extern "C" {

// Returns the previous flag in the same atomic step, so a caller can put it back when done, as
// freeobject does. That lets such sections nest.
long lockout_set(long flag) { return qib::s_lockout.exchange(static_cast<signed char>(flag)); }
long lockout_get(void) { return qib::s_lockout.load(); }

// Sends s with its atoms as a message to g_qib_qnewobj and returns that object's answer.
void *newinstance(t_symbol *s, short argc, t_atom *argv) { return typedmess(g_qib_qnewobj, s, argc, argv); }

// Posts a heading line and then the message, cut to kPostLineMax characters. A null format gives
// an empty message.
void exterror(const char *fmt, ...)
{
    post("%c external object error:", 0xA5);
    char buf[qib::kPostLineMax + 1];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt ? fmt : "", ap);
    va_end(ap);
    // Passed as an argument, not as the format, so a percent sign in the finished text is not
    // interpreted again.
    post("%s", buf);
}

void c_notyet(void) { exterror("function not yet implemented"); }

void clock_xdelay(void *clock, long ms) { clock_delay(static_cast<t_clock *>(clock), ms); }
void clock_xset(void *clock, long ms) { clock_set(static_cast<t_clock *>(clock), ms); }
void clock_xunset(void *clock) { clock_unset(static_cast<t_clock *>(clock)); }

long getexttime(void) { return qib::trunc_long(g_kernel_up.external_time()); }
short clock_getextfmt(void) { return g_kernel_up.external_format(); }

// Chooses the message from the first atom; an empty or null list sends nothing.
void outlet_atoms(void *outlet, short argc, t_atom *argv)
{
    auto *o = static_cast<t_outlet *>(outlet);
    if (!argv || argc <= 0)
        return;
    const t_atom &a = argv[0];
    // A single atom goes out as an int, a float or a bare symbol message. Other types, and a null
    // symbol, send nothing.
    if (argc == 1) {
        if (a.a_type == A_LONG)
            outlet_int(o, a.a_w.w_long);
        else if (a.a_type == A_FLOAT)
            outlet_float(o, a.a_w.w_float);
        else if (a.a_type == A_SYM && a.a_w.w_sym)
            outlet_anything(o, a.a_w.w_sym, 0, nullptr);
        return;
    }
    // A leading number makes the whole array a list: 1 2.5 goes out as a list of two. A leading
    // symbol becomes the selector: set 5 goes out as "set" with one argument.
    if (a.a_type == A_LONG || a.a_type == A_FLOAT)
        outlet_list(o, ps_list, argc, argv);
    else if (a.a_type == A_SYM && a.a_w.w_sym)
        outlet_anything(o, a.a_w.w_sym, static_cast<short>(argc - 1), argv + 1);
}

short defvolume(void) { return g_kernel_up.default_path(); }
void box_size(void *box, short width, short height) { g_kernel_up.box_size(box, width, height, 1); }
void textbox(void *patcher, t_symbol *s, short argc, t_atom *argv)
{
    g_kernel_up.text_box(patcher, s, argc, argv);
}
void wind_noworrymove(short flag) { g_kernel_up.set_noworrymove(flag); }
short qibversion(void) { return static_cast<short>(g_kernel_up.app_version()); }
short tempfile(void) { return g_kernel_up.temp_resfile(); }

// Relaxed order is enough, since the counters only count and publish no other data. All threads
// but the main one share the second counter.
void evnum_incr(void)
{
    if (qib::on_main_thread())
        qib::s_event_serialno.fetch_add(1, std::memory_order_relaxed);
    else
        qib::s_event_hipri_serialno.fetch_add(1, std::memory_order_relaxed);
    symbol_setthing(ps_, nullptr);
}

// Answers from the calling thread's side, so only numbers read on the same side can be compared.
long evnum_get(void)
{
    return qib::on_main_thread() ? qib::s_event_serialno.load(std::memory_order_relaxed)
                                 : qib::s_event_hipri_serialno.load(std::memory_order_relaxed);
}

void *callback_new(void) { return nullptr; }
void SIOUXclrscr(void) {}

} // extern "C"
