// Message nesting, the stack check and recovery from a stack overflow.
//
// Every send counts its depth on its own thread. From depth 24, at every fourth level, it
// compares the stack position with the thread's limit (its lowest address plus a margin). When
// the stack runs low the send sets this thread's abort flag instead of jumping anywhere: while
// the flag is set every send returns 0 without delivering, so the whole chain unwinds through
// its ordinary C and C++ frames. The outermost recovery scope of the thread (the event timer's
// pass, a scheduler poll) then clears the flag and runs the abort handler. A thread without a
// scope clears the flag when its outermost send returns, reporting a check failure.
//
// All state here is per thread; nothing takes a lock.
#pragma once

#include <cstdint>

#include <qib/qib_flow.h>

#include "kernel/thread.h"

namespace qib {

constexpr int kNestingThresh = 24;
constexpr int kStackCheckPeriod = 4;

struct SendState {
    int depth;
    bool abort;
    int scopes;      // recovery scopes open on this thread
    method handler;  // abort handler for the outermost scope
    bool registered; // sysexception_set was called
    short type;      // 1 main thread, 0 timer thread
    short point;
};

extern constinit thread_local SendState tl_send __attribute__((tls_model("initial-exec")));

bool stack_low(); // the slow half of the check
void send_overflow();
void send_outermost_abort_cleared();

// Called first by every send: false means "deliver nothing, return 0".
inline bool send_enter()
{
    SendState &s = tl_send;
    if (s.abort) [[unlikely]]
        return false;
    int d = ++s.depth;
    if (d >= kNestingThresh && (d % kStackCheckPeriod) == 0 && stack_low()) {
        send_overflow();
        --s.depth;
        return false;
    }
    return true;
}

// Called after delivery; answers the send's result.
inline void *send_exit()
{
    SendState &s = tl_send;
    --s.depth; // at least 1 since send_enter: scopes reset it only with no send in progress
    if (!s.abort) [[likely]]
        return reinterpret_cast<void *>(1);
    if (s.depth == 0 && s.scopes == 0)
        send_outermost_abort_cleared();
    return nullptr;
}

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
