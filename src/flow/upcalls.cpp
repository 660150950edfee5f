#include "flow/upcalls.h"

#include <mutex>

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
