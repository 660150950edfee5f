#include "patcher/loadbang.h"

#include <vector>

#include "flow/recovery.h"
#include "flow/sched.h"
#include "kernel/live.h"
#include "patcher/lines.h"
#include "toolkit/window.h"

namespace qib {
namespace {

std::vector<void *> s_loadqueue; // in the order queued
bool s_inloadbang = false;

} // namespace
} // namespace qib

using namespace qib;

extern "C" {

void patcher_queueloadbang(void *patcher)
{
    if (patcher)
        s_loadqueue.push_back(patcher);
}

void loadbang_clearqueue(void)
{
    if (g_qib_debug)
        post("loadbang_clearqueue");
    if (!s_inloadbang)
        s_loadqueue.clear();
}

void loadbang_dequeue(void)
{
    if (s_inloadbang)
        return;
    std::vector<void *> queue;
    queue.swap(s_loadqueue);
    if (g_qib_debug)
        post("loadbang_dequeue...");
    if (queue.empty())
        return;
    // Clocks the loadbangs set count from now, not from before the load.
    sched_settime();
    RecoveryScope recovery;
    s_inloadbang = true;
    // A document a loadbang opens (";qib openfile") queues its patchers while this runs: they
    // get their loadbang after the ones before them.
    while (!queue.empty()) {
        for (void *p : queue)
            if (is_live_object(p))
                patcher_loadbang(static_cast<t_patcher *>(p));
        queue.clear();
        queue.swap(s_loadqueue);
    }
    s_inloadbang = false;
}

} // extern "C"
