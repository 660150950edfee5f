/*
 * Keeps the listers that tables register and the names already reported as unavailable.
 */
#include "kernel/upcall.h"

#include <mutex>
#include <set>

#include <qib/qib_kernel.h>

namespace qib {

namespace {

std::vector<UpcallLister> &listers()
{
    // Built on first use, since static initializers in other source files may register before this
    // file's own have run.
    static std::vector<UpcallLister> all;
    return all;
}

std::mutex s_unavailable_mutex;
std::set<std::string> s_unavailable_posted;

} // namespace

bool upcall_register(UpcallLister lister)
{
    listers().push_back(lister);
    return true;
}

std::vector<UpcallState> upcall_states()
{
    std::vector<UpcallState> out;
    for (UpcallLister l : listers())
        l(out);
    return out;
}

void upcall_unavailable(const char *name)
{
    {
        std::lock_guard lock(s_unavailable_mutex);
        if (!s_unavailable_posted.insert(name).second)
            return;
    }
    // Posted after the lock is released, so qib_error never runs under it.
    qib_error("%s: not available", name);
}

} // namespace qib
