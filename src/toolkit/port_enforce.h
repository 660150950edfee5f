// The drawing-port check: at fixed points of the event loop and the window event handler the
// current drawing port must be a port that exists. A stale one (a port put back after its window
// went away) is reported on standard output and replaced by the port noted at start-up.
//
// Threads: main thread only.
#pragma once

namespace qib {

extern long g_qdport_enforce_enable; // the check is on (1 at load)

// Notes the current port and device as the ones to put back (start-up), then checks at "startup(1)".
void qdport_enforce_init();
// Checks the current port at `location` (a fixed text naming the place of the check).
void qdport_enforce(const char *location);

// Checks at `first` on the way in and at `last` on the way out of a scope.
class PortEnforce {
public:
    PortEnforce(const char *first, const char *last) : last_(last) { qdport_enforce(first); }
    ~PortEnforce() { qdport_enforce(last_); }
    PortEnforce(const PortEnforce &) = delete;
    PortEnforce &operator=(const PortEnforce &) = delete;

private:
    const char *last_;
};

} // namespace qib
