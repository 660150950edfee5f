// The application loop of the Qt host: Qt's event loop, woken by one precise timer at the next
// deadline of the program's timers. Deadlines and ticks come from the program's time source; the
// Qt timer only wakes the loop.
#include <QApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <poll.h>

#include <algorithm>
#include <cmath>

#include "platform/host/host_clock.h"
#include "platform/host/qt/qt_host.h"
#include "platform/host/qt/qt_view.h"

namespace qib::host {

void QtHost::set_app_handler(Handler h)
{
    app_handler_ = h;
    model_.set_app_handler(std::move(h));
}

TimerId QtHost::install_timer(double first_ms, double interval_ms, std::function<void()> fn)
{
    TimerId id = next_timer_++;
    timers_.push_back(
        {id, clock_now_ms() + std::max(0.0, first_ms), std::max(0.0, interval_ms), std::move(fn)});
    if (!in_pass_)
        arm();
    return id;
}

void QtHost::remove_timer(TimerId id)
{
    std::erase_if(timers_, [&](const Timer &t) { return t.id == id; });
}

void QtHost::set_wake_fd(int fd, std::function<void()> fn)
{
    wake_notifier_.reset();
    wake_fd_ = fd;
    wake_fn_ = fd >= 0 ? std::move(fn) : nullptr;
    if (fd < 0)
        return;
    wake_notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(wake_notifier_.get(), &QSocketNotifier::activated,
                     [this] { guarded("wake", [&] { pass(); }); });
}

void QtHost::arm()
{
    if (!wake_)
        return;
    double now = clock_now_ms();
    double next = now + 50.0; // present what changed even with no timers due
    for (const Timer &t : timers_)
        next = std::min(next, t.due);
    int ms = static_cast<int>(std::ceil(std::max(0.0, next - now)));
    wake_->start(ms);
}

// One turn of the loop: the wake descriptor, then every timer due now in deadline order (a late
// periodic timer runs once and is next due an interval later), then the updates. A timer that
// runs a modal loop nests further turns inside this one.
void QtHost::pass()
{
    bool outer = !in_pass_;
    in_pass_ = true;
    if (input_depth_ == 0)
        graveyard_.clear();
    auto check_wake = [&] {
        if (wake_fd_ < 0 || !wake_fn_)
            return;
        pollfd p{wake_fd_, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR))) {
            std::function<void()> fn = wake_fn_;
            fn();
        }
    };
    check_wake();
    double now = clock_now_ms();
    for (;;) {
        if (quit_requests_.load() && !loops_.empty())
            break;
        Timer *best = nullptr;
        for (Timer &t : timers_)
            if (t.due <= now && (!best || t.due < best->due || (t.due == best->due && t.id < best->id)))
                best = &t;
        if (!best)
            break;
        TimerId id = best->id;
        std::function<void()> fn = best->fn;
        if (best->interval > 0) {
            best->due += best->interval;
            double current = clock_now_ms();
            if (best->due <= current)
                best->due = current + best->interval;
        } else {
            remove_timer(id);
        }
        fn();
        check_wake();
    }
    present();
    if (outer)
        in_pass_ = false;
    if (quit_requests_.load() && !loops_.empty()) {
        quit_requests_.fetch_sub(1);
        loops_.back()->quit();
    }
    arm();
}

void QtHost::run()
{
    QEventLoop loop;
    loops_.push_back(&loop);
    quit_requests_ = 0;
    arm();
    QTimer::singleShot(0, &loop, [this] { guarded("loop", [&] { pass(); }); });
    loop.exec();
    loops_.pop_back();
    arm();
}

// Any thread: the innermost run ends at the loop's next turn.
void QtHost::quit_loop()
{
    quit_requests_.fetch_add(1);
    QMetaObject::invokeMethod(
        app_.get(),
        [this] {
            guarded("quit", [&] {
                if (!in_pass_ && quit_requests_.load() && !loops_.empty()) {
                    quit_requests_.fetch_sub(1);
                    loops_.back()->quit();
                }
            });
        },
        Qt::QueuedConnection);
}

} // namespace qib::host
