/*
 * Alert text goes to the g_alert_show hook when that is set, and otherwise into a mutex-guarded
 * list that can be copied out or cleared. A lockout flag and event counters sit beside it, behind
 * weak functions that a strong definition in the same link replaces.
 */
#include "runtime/flow_seams.h"

#include <atomic>
#include <mutex>

#include "runtime/recovery.h"

namespace qib {

void (*g_alert_show)(const char *text) = nullptr;
bool (*g_cmdperiod_down)() = nullptr;
void (*g_sysabout_post)(const char *text) = nullptr;
MidiSeam g_midi_seam;

namespace {
std::mutex s_alert_mutex;
std::vector<std::string> s_alerts;
} // namespace

void alert_show(const char *text)
{
    if (g_alert_show) {
        g_alert_show(text);
        return;
    }
    std::lock_guard lock(s_alert_mutex);
    s_alerts.emplace_back(text ? text : "");
}

std::vector<std::string> alerts_recorded()
{
    std::lock_guard lock(s_alert_mutex);
    return s_alerts;
}

void alerts_clear()
{
    std::lock_guard lock(s_alert_mutex);
    s_alerts.clear();
}

} // namespace qib

namespace {
std::atomic<char> s_lockout{0};
std::atomic<long> s_evnum_other{0};
long s_evnum_main = 0;
} // namespace

extern "C" {

__attribute__((weak)) long lockout_set(long flag)
{
    // Storing the new flag and fetching the old one is a single atomic step.
    return static_cast<signed char>(s_lockout.exchange(static_cast<char>(flag)));
}

__attribute__((weak)) void evnum_incr(void)
{
    // The main thread has a plain counter that no other thread touches; the others share the
    // atomic one.
    if (qib::on_main_thread())
        ++s_evnum_main;
    else
        s_evnum_other.fetch_add(1, std::memory_order_relaxed);
    symbol_setthing(ps_, nullptr);
}

__attribute__((weak)) long evnum_get(void)
{
    return qib::on_main_thread() ? s_evnum_main : s_evnum_other.load(std::memory_order_relaxed);
}

} // extern "C"
