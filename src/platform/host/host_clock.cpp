#include "platform/host/host_clock.h"

#include <atomic>

namespace qib::host {
namespace {

// Until the time layer provides the program's one source, the host keeps a manual one.
std::atomic<double> s_manual_ms{0.0};

} // namespace

double clock_now_ms() { return s_manual_ms.load(); }

void clock_set_ms(double ms)
{
    double now = s_manual_ms.load();
    while (ms > now && !s_manual_ms.compare_exchange_weak(now, ms)) {
    }
}

bool clock_is_manual() { return true; }

} // namespace qib::host
