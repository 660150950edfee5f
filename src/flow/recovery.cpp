#include "flow/recovery.h"

#include <csignal>

#include "flow/fanout.h"
#include "flow/inletoutlet.h"
#include "flow/sched.h"
#include "kernel/method_table.h"

namespace qib {

constinit thread_local SendState tl_send __attribute__((tls_model("local-exec"))) = {};

namespace {

// A termination asked for while a chain may run: the main thread's chain is abandoned at its next
// send, as an overflow abandons it, and no chain runs until the program has seen the request.
volatile std::sig_atomic_t s_stop = 0;

bool stopping() { return s_stop && is_main_thread(); }

} // namespace

bool stack_low()
{
    return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) - tl_tail_depth < stack_limit();
}

void send_guard_update()
{
    stack_guard_hold(tl_send.abort || tl_send.scopes == 0 || stopping());
    // A request that came while the guard was being moved is not lost.
    if (stopping())
        stack_guard_hold(true);
}

void send_stop_request(int sig)
{
    s_stop = 1;
    if (is_main_thread())
        main_stack_guard_hold_from_signal();
    else
        main_thread_signal(sig);
}

void send_stop_seen()
{
    s_stop = 0;
    send_guard_update();
}

// The main thread's chain, abandoned for a termination: no alert follows.
void send_stop()
{
    SendState &s = tl_send;
    if (s.abort)
        return;
    s.abort = true;
    s.stopped = true;
    s.handler = nullptr;
    send_guard_update();
    connections_changed(); // a fan-out loop in progress must see the chain abandoned
}

bool send_enter_slow()
{
    SendState &s = tl_send;
    if (s.abort)
        return false;
    if (stopping()) {
        send_stop();
        if (s.depth == 0 && s.scopes == 0)
            send_outermost_abort_cleared();
        return false;
    }
    if (s.scopes > 0) {
        // The guard is the limit: this send is below it.
        send_overflow();
        return false;
    }
    ++s.depth;
    if (stack_low()) {
        send_overflow();
        // Refused as the outermost send: no send is left to return and clear the flag.
        if (--s.depth == 0 && s.abort)
            send_outermost_abort_cleared();
        return false;
    }
    return true;
}

void *send_exit_slow()
{
    SendState &s = tl_send;
    if (s.scopes == 0 && --s.depth == 0) // at least 1: entered with no scope open, scopes close in order
        dead_connections_release();
    if (!s.abort)
        return reinterpret_cast<void *>(1);
    if (s.depth == 0 && s.scopes == 0)
        send_outermost_abort_cleared();
    return nullptr;
}

void send_overflow()
{
    SendState &s = tl_send;
    if (s.registered && s.scopes > 0) {
        // The thread's recovery point runs the scheduler's abort routine when it closes.
        sysexception_restore(reinterpret_cast<method>(sched_abort));
    } else {
        // No recovery point: still abandon the chain so the stack unwinds.
        s.abort = true;
        s.handler = nullptr;
        send_guard_update();
        connections_changed(); // a fan-out loop in progress must see the chain abandoned
    }
}

void send_outermost_abort_cleared()
{
    const bool stopped = tl_send.stopped;
    tl_send.abort = false;
    tl_send.stopped = false;
    tl_send.handler = nullptr;
    send_guard_update();
    if (!stopped)
        bug("stack overflow on a thread without a recovery point: messages dropped");
}

RecoveryScope::RecoveryScope()
{
    if (tl_send.scopes++ == 0)
        send_guard_update();
}

RecoveryScope::~RecoveryScope()
{
    SendState &s = tl_send;
    if (s.scopes == 1 && s.depth == 0)
        dead_connections_release();
    if (--s.scopes > 0 || !s.abort) {
        if (s.scopes == 0)
            send_guard_update();
        return;
    }
    method h = s.handler;
    s.abort = false;
    s.stopped = false;
    s.handler = nullptr;
    send_guard_update();
    if (h)
        call_method<void(SendState *)>(h, &s);
}

} // namespace qib

using namespace qib;

extern "C" {

void sysexception_set(short type)
{
    SendState &s = tl_send;
    if (s.registered)
        return;
    s.registered = true;
    s.type = type;
    s.point = 0;
}

void *sysexception_save(short point, method fun)
{
    SendState &s = tl_send;
    if (!s.registered)
        return nullptr;
    // The main thread keeps the point the event timer saved.
    if (s.type == 1 && point == 1)
        return nullptr;
    s.point = point;
    return nullptr;
}

void sysexception_restore(method fun)
{
    SendState &s = tl_send;
    if (!s.registered) {
        bug("no matching exception");
        return;
    }
    s.abort = true;
    s.handler = fun;
    send_guard_update();
    connections_changed(); // a fan-out loop in progress must see the chain abandoned
}

long systhread_stackcheck(void) { return stack_low() ? 1 : 0; }

} // extern "C"
