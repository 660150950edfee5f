#include "flow/timer.h"

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "kernel/critical.h"
#include "flow/recovery.h"
#include "flow/sched.h"
#include "platform/timer/timesource.h"

namespace qib {

// One tick at the timer's time cur: the scheduler polled there (in overdrive), then the time of
// the next tick.
void tick_at(double cur, double inc);

namespace {

std::atomic<double> s_current{0.0};   // g_timer_current_time
std::atomic<double> s_increment{0.0}; // g_timer_increment
constexpr double kMinIncrement = 1.0;
std::atomic<double> s_base{0.0}; // time source reading at the timer's time 0
std::atomic<bool> s_started{false};
std::atomic<bool> s_todo{false};
std::atomic<char> s_inisr{0};

std::mutex s_thread_mutex;
std::thread s_thread;
std::atomic<bool> s_thread_stop{false};
// The tick's sleep: a wait to the deadline that a stop ends at once, so that stopping the thread
// does not wait out its tick.
pthread_mutex_t s_sleep_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t s_sleep_cond = PTHREAD_COND_INITIALIZER;

void sleep_until(const timespec &deadline)
{
    pthread_mutex_lock(&s_sleep_mutex);
    while (!s_thread_stop.load(std::memory_order_acquire))
        if (pthread_cond_clockwait(&s_sleep_cond, &s_sleep_mutex, CLOCK_MONOTONIC, &deadline) == ETIMEDOUT)
            break;
    pthread_mutex_unlock(&s_sleep_mutex);
}

void wake_to_stop()
{
    pthread_mutex_lock(&s_sleep_mutex);
    s_thread_stop.store(true, std::memory_order_release);
    pthread_cond_signal(&s_sleep_cond);
    pthread_mutex_unlock(&s_sleep_mutex);
}

// The lateness of the last kLatenessSlots ticks (ms), written by the timer thread alone and read
// by anyone without a lock: the count moves on after each sample, so a reader takes the samples
// below the count it read (one being overwritten meanwhile may show either value). The ring is
// cleared, so all its pages are in memory, when the thread starts.
std::array<std::atomic<float>, kLatenessSlots> s_lateness{};
std::atomic<std::uint64_t> s_lateness_count{0};

void lateness_clear()
{
    for (auto &v : s_lateness)
        v.store(0.0f, std::memory_order_relaxed);
    s_lateness_count.store(0, std::memory_order_release);
}

double interval() { return std::max(kMinIncrement, s_increment.load()); }

double real_elapsed() { return time_now_ms() - s_base.load(); }

void thread_main()
{
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    sched_param sp{};
    sp.sched_priority = sched_get_priority_min(SCHED_FIFO) + 10;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp); // refused without the right: fine
    std::int64_t deadline = time_monotonic_ns();
    while (!s_thread_stop.load(std::memory_order_acquire)) {
        std::int64_t now = time_monotonic_ns();
        systimer_lateness_note(static_cast<double>(now - deadline) * 1e-6);
        // The tick's time is its deadline's on the timer's clock, however late it runs, so the
        // scheduler's time follows the monotonic clock and never runs ahead of it.
        const double inc = interval();
        tick_at(real_elapsed() - static_cast<double>(time_monotonic_ns() - deadline) * 1e-6, inc);
        auto step = static_cast<std::int64_t>(inc * 1e6);
        deadline += step;
        now = time_monotonic_ns();
        if (now - deadline > step) // stalled: on to the next tick instead of rushing to catch up
            deadline += (now - deadline + step - 1) / step * step;
        timespec ts{static_cast<time_t>(deadline / 1'000'000'000),
                    static_cast<long>(deadline % 1'000'000'000)};
        sleep_until(ts);
    }
}

} // namespace

double systimer_current()
{
    if (time_is_manual() && s_started.load())
        return real_elapsed();
    return s_current.load(std::memory_order_acquire);
}

double systimer_tick_time() { return s_current.load(std::memory_order_acquire); }

bool inisr_get() { return s_inisr.load(std::memory_order_relaxed) != 0; }

void systimer_tick()
{
    double now = real_elapsed();
    double cur = s_current.load(std::memory_order_relaxed);
    double inc = interval();
    if (now - cur > inc || cur - now > inc)
        cur = now; // too far off: follow real time from here
    tick_at(cur, inc);
}

void tick_at(double cur, double inc)
{
    s_current.store(cur, std::memory_order_release);
    if (preempt_on() && !g_timer_in_isr.load(std::memory_order_acquire))
        systimer_pollaction();
    s_current.store(cur + inc, std::memory_order_release);
}

void systimer_lateness_note(double ms)
{
    const std::uint64_t n = s_lateness_count.load(std::memory_order_relaxed);
    s_lateness[n % kLatenessSlots].store(static_cast<float>(ms), std::memory_order_relaxed);
    s_lateness_count.store(n + 1, std::memory_order_release);
}

TimerLateness systimer_lateness()
{
    const std::uint64_t n = s_lateness_count.load(std::memory_order_acquire);
    std::vector<float> v(static_cast<std::size_t>(std::min<std::uint64_t>(n, kLatenessSlots)));
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = s_lateness[i].load(std::memory_order_relaxed);
    TimerLateness r;
    r.samples = static_cast<long>(v.size());
    if (v.empty())
        return r;
    std::sort(v.begin(), v.end());
    r.median = v[v.size() / 2];
    r.p99 = v[std::min(v.size() - 1, v.size() * 99 / 100)];
    return r;
}

} // namespace qib

using namespace qib;

extern "C" {

void systimer_start(void)
{
    if (s_started.exchange(true))
        return;
    if (s_increment.load() == 0.0)
        s_increment.store(1.0);
    systimer_reset();
    if (time_is_manual())
        return;
    std::lock_guard lock(s_thread_mutex);
    lateness_clear();
    s_thread_stop.store(false);
    s_thread = std::thread(thread_main);
}

void systimer_stop(void)
{
    if (!s_started.exchange(false))
        return;
    std::lock_guard lock(s_thread_mutex);
    if (s_thread.joinable()) {
        wake_to_stop();
        s_thread.join();
    }
}

long systimer_started(void) { return s_started.load() ? 1 : 0; }

void systimer_settime(double t)
{
    s_base.store(time_now_ms() - t);
    s_current.store(t);
}

void systimer_reset(void) { systimer_settime(0.0); }

double systimer_gettime(void) { return real_elapsed(); }

void systimer_setinterval(double iv) { s_increment.store(iv < kMinIncrement ? kMinIncrement : iv); }
double systimer_getinterval(void) { return s_increment.load(); }

void systimer_pollaction(void)
{
    if (critical_tryenter(nullptr) != 0)
        return; // the main thread holds the timer region: only the time advances this tick
    g_timer_in_isr.store(1, std::memory_order_release);
    sysexception_set(0);
    sched_poll();
    critical_exit(nullptr);
    g_timer_in_isr.store(0, std::memory_order_release);
}

void systimer_takeaction(void)
{
    if (g_timer_in_isr.load()) {
        s_todo.store(true);
        return;
    }
    g_timer_in_isr.store(1);
    do {
        s_todo.store(false);
        if (preempt_on() && critical_tryenter(nullptr) == 0) {
            if (critical_tryenter(clock_critical()) == 0) {
                sysexception_set(0);
                sched_takepoll();
                critical_exit(clock_critical());
            }
            critical_exit(nullptr);
        }
    } while (s_todo.load());
    g_timer_in_isr.store(0);
}

long isr_set(long way) { return g_timer_in_isr.exchange(static_cast<char>(way)); }
long inisr_set(long way) { return s_inisr.exchange(static_cast<char>(way)); }

double mactimer_gettime(void) { return systimer_gettime(); }
long substack2(void) { return 0; }

void systhread_timerstacksetup(void)
{
    if (!on_timer_thread())
        timer_thread_set();
}

unsigned long systime_ticks(void) { return static_cast<unsigned long>(time_now_ms() * 0.06); }
unsigned long systime_ms(void) { return systime_ticks() * 1000 / 60; }

// Seconds between 1 January 1904 and 1 January 1970.
static constexpr unsigned long kEpoch1904 = 2082844800UL;

unsigned long systime_seconds(void) { return static_cast<unsigned long>(std::time(nullptr)) + kEpoch1904; }

void systime_secondstodate(unsigned long secs, t_datetime *d)
{
    if (!d)
        return;
    auto t = static_cast<time_t>(static_cast<long long>(secs) - static_cast<long long>(kEpoch1904));
    tm parts{};
    localtime_r(&t, &parts);
    d->year = static_cast<unsigned long>(parts.tm_year + 1900);
    d->month = static_cast<unsigned long>(parts.tm_mon + 1);
    d->day = static_cast<unsigned long>(parts.tm_mday);
    d->hour = static_cast<unsigned long>(parts.tm_hour);
    d->minute = static_cast<unsigned long>(parts.tm_min);
    d->second = static_cast<unsigned long>(parts.tm_sec);
}

void systime_datetime(t_datetime *d)
{
    if (!d)
        return;
    systime_secondstodate(systime_seconds(), d);
    d->millisecond = 0;
}

unsigned long systime_datetoseconds(const t_datetime *d)
{
    if (!d)
        return 0;
    tm parts{};
    parts.tm_year = static_cast<int>(d->year) - 1900;
    parts.tm_mon = static_cast<int>(d->month) - 1;
    parts.tm_mday = static_cast<int>(d->day);
    parts.tm_hour = static_cast<int>(d->hour);
    parts.tm_min = static_cast<int>(d->minute);
    parts.tm_sec = static_cast<int>(d->second);
    parts.tm_isdst = -1;
    time_t t = mktime(&parts);
    return static_cast<unsigned long>(static_cast<long long>(t) + static_cast<long long>(kEpoch1904));
}

} // extern "C"
