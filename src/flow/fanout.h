// The fan-out road: an object that sends out of each of its outlets in turn (bangbang, trigger)
// calls its receivers from a table of (method, receiver) pairs, one per connection in firing
// order, instead of walking each outlet's list. The table is made on the first send and made
// again after the connection epoch moved: any connection made or removed, reordered or pointed
// elsewhere, an inlet sent elsewhere, a chain abandoned on stack overflow. After each call the
// loop compares the epoch; when it moved, the rest is the plain outlet walk from where the loop
// stands, exactly as if the table had not been used. A sender freed by one of its receivers is
// not touched again.
//
// Only the main thread uses tables (and makes them); every other thread walks the outlets.
#pragma once

#include <atomic>

#include <qib/qib_flow.h>

namespace qib {

// Moves on whenever something a table could hold changes.
extern constinit std::atomic<unsigned> g_connection_epoch;
// The same moves made on this thread: what a walk in progress on a thread compares after each
// call. Connections change on one thread at a time, never beside a walk on another (the timer
// region keeps the timer thread's passes apart from the main thread's changes), so a change that
// a walk must see is made on the walk's own thread, inside one of its calls.
extern constinit thread_local unsigned tl_walk_epoch __attribute__((tls_model("local-exec")));
inline void connections_changed()
{
    g_connection_epoch.fetch_add(1, std::memory_order_relaxed);
    ++tl_walk_epoch;
}

struct FanTable;

// A fan-out object keeps one of these; fan_site_free from its free function.
struct FanSite {
    FanTable *table = nullptr;
};

// Sends a bang out of outs[0], outs[1], ... outs[n - 1], in that order, as if each were
// outlet_bang.
void fan_bang(FanSite *site, t_outlet *const *outs, int n);

// What fan_numbers sends out of each outlet.
enum FanKind : unsigned char { kFanBang, kFanInt, kFanFloat };
// The same for outlets of several kinds: a bang, n or f out of outs[k] by kinds[k], as
// outlet_bang, outlet_int or outlet_float would. kinds must not change while the site has a table.
void fan_numbers(FanSite *site, t_outlet *const *outs, const FanKind *kinds, int n, t_atom_long l, double f);
// The sender is being freed: its table goes (once no loop of this thread is in it).
void fan_site_free(FanSite *site);

// A loop in progress over a sender's outlets, on the thread's list of them.
struct FanFrame {
    FanSite *site;
    FanTable *table; // the table the loop reads, or null
    FanFrame *prev;
    bool gone; // the sender was freed
};

// The newest loop in progress on this thread.
extern constinit thread_local FanFrame *tl_fan_top __attribute__((tls_model("local-exec")));

// For a sender's own loop over its outlets: gone() answers true once one of its receivers freed
// it (fan_site_free), so the loop reads nothing of it after that.
class FanWatch {
public:
    explicit FanWatch(FanSite *site) : frame_{site, nullptr, tl_fan_top, false} { tl_fan_top = &frame_; }
    ~FanWatch() { tl_fan_top = frame_.prev; }
    FanWatch(const FanWatch &) = delete;
    FanWatch &operator=(const FanWatch &) = delete;
    bool gone() const { return frame_.gone; }

private:
    FanFrame frame_;
};

} // namespace qib
