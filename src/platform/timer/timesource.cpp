/*
 * Answers the time in milliseconds from CLOCK_MONOTONIC, counted from an epoch latched on first
 * use, or from an atomic manual value; one atomic flag, read on each call, picks between them.
 */
#include "platform/timer/timesource.h"

#include <atomic>
#include <ctime>

namespace qib {
namespace {

std::atomic<bool> s_manual{false};
std::atomic<double> s_manual_ms{0.0};

std::int64_t real_epoch_ns()
{
    static const std::int64_t epoch = time_monotonic_ns();
    return epoch;
}

} // namespace

std::int64_t time_monotonic_ns()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

double time_now_ms()
{
    if (s_manual.load(std::memory_order_acquire))
        return s_manual_ms.load(std::memory_order_acquire);
    return static_cast<double>(time_monotonic_ns() - real_epoch_ns()) * 1e-6;
}

void manual_clock_enable(double start_ms)
{
    // The value goes in before the flag, so a thread that sees manual mode on also sees start_ms,
    // not a leftover value.
    s_manual_ms.store(start_ms, std::memory_order_release);
    s_manual.store(true, std::memory_order_release);
}

void manual_clock_disable() { s_manual.store(false, std::memory_order_release); }
bool time_is_manual() { return s_manual.load(std::memory_order_acquire); }
void manual_clock_set(double ms) { s_manual_ms.store(ms, std::memory_order_release); }

void manual_clock_advance(double ms)
{
    double cur = s_manual_ms.load(std::memory_order_relaxed);
    // A failed exchange reloads cur, so the step is added to the newest value.
    while (!s_manual_ms.compare_exchange_weak(cur, cur + ms, std::memory_order_acq_rel))
        ;
}

} // namespace qib
