// Message nesting, the stack check and recovery from a stack overflow.
//
// Every send compares its stack position with the thread's stack guard (one load and a compare,
// no write). The guard is the thread's limit (its lowest address plus a margin) while the thread
// has a recovery scope open and nothing was abandoned; otherwise it holds every send on the slow
// road, which does what the rules need there. When the stack runs low the send sets this
// thread's abort flag instead of jumping anywhere: while the flag is set every send returns 0
// without delivering, so the whole chain unwinds through its ordinary C and C++ frames. The
// outermost recovery scope of the thread (the event timer's pass, a scheduler poll) then clears
// the flag and runs the abort handler. A thread without a scope counts the depth of its sends and
// clears the flag when its outermost send returns, reporting a check failure.
//
// All state here is per thread; nothing takes a lock.
#pragma once

#include <cstdint>

#include <qib/qib_flow.h>

#include "kernel/thread.h"

namespace qib {

struct SendState {
    int depth; // sends in progress, counted only while no scope is open
    bool abort;
    int scopes;      // recovery scopes open on this thread
    method handler;  // abort handler for the outermost scope
    bool registered; // sysexception_set was called
    short type;      // 1 main thread, 0 timer thread
    short point;
    bool stopped; // the chain is abandoned for a termination, not an overflow
};

extern constinit thread_local SendState tl_send __attribute__((tls_model("local-exec")));

bool stack_low(); // the frame-address check, out of line
void send_overflow();
void send_outermost_abort_cleared();
bool send_enter_slow();
void *send_exit_slow();
// Moves the guard to what the thread's state asks for: held while aborting or with no scope.
void send_guard_update();
// A termination signal's handler: the main thread's chain in progress is abandoned at its next
// send, and every chain after it, until the program has seen the request (send_stop_seen) and
// shuts down. Only async-signal-safe calls.
void send_stop_request(int sig);
void send_stop_seen();

// Called first by every send: false means "deliver nothing, return 0".
[[gnu::always_inline]] inline bool send_enter()
{
    if (send_position() > tl_stack_guard) [[likely]]
        return true;
    return send_enter_slow();
}

// Called after delivery; answers the send's result.
[[gnu::always_inline]] inline void *send_exit()
{
    if (tl_stack_guard != kStackGuardHold) [[likely]]
        return reinterpret_cast<void *>(1);
    return send_exit_slow();
}

// Held by a send while it delivers: the tail sends its receivers made are over when it returns.
struct TailDepthKeep {
    std::uintptr_t depth = tl_tail_depth;
    TailDepthKeep() = default;
    TailDepthKeep(const TailDepthKeep &) = delete;
    TailDepthKeep &operator=(const TailDepthKeep &) = delete;
    ~TailDepthKeep() { tl_tail_depth = depth; }
};

inline bool send_aborted() { return tl_send.abort; }
inline int send_depth() { return tl_send.depth; }

// The recovery scope: open one around a top-level pass. Only the outermost one of a thread
// runs the abort handler when it closes.
class RecoveryScope {
public:
    RecoveryScope();
    ~RecoveryScope();
    RecoveryScope(const RecoveryScope &) = delete;
    RecoveryScope &operator=(const RecoveryScope &) = delete;
};

} // namespace qib

extern "C" {
QIB_API void sysexception_set(short type);
QIB_API void *sysexception_save(short point, method fun);
QIB_API void sysexception_restore(method fun);
QIB_API long systhread_stackcheck(void);
QIB_API void systhread_init(void);
QIB_API void *systhread_getstackbase(void);
}
