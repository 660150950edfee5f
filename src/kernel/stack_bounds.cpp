#include "kernel/stack_bounds.h"

#include <pthread.h>
#include <sys/auxv.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>

extern "C" void *__libc_stack_end; // the initial thread's stack position at start, from the loader

namespace qib {

namespace {

// Above this stack limit the layout no longer keeps other mappings out of the limit's reach,
// so the thread library's reading of the mappings decides.
constexpr std::uintptr_t kTrustedLimit = 64u * 1024 * 1024;

} // namespace

// The initial thread's bounds. The stack mapping ends at the page above the program's file name,
// which exec copies to the very top of it; the thread library takes the stack limit less what
// lies above the loader's recorded stack end, rounded down to a page. Unknown (low 0) off that
// thread or when the limit is too large to trust.
StackBounds initial_thread_stack_bounds()
{
    StackBounds b;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto *execfn = reinterpret_cast<const char *>(getauxval(AT_EXECFN));
    rlimit rl{};
    if (!execfn || !__libc_stack_end || page == 0 || getrlimit(RLIMIT_STACK, &rl) != 0 ||
        rl.rlim_cur == RLIM_INFINITY || rl.rlim_cur > kTrustedLimit)
        return b;
    const std::uintptr_t top =
        (reinterpret_cast<std::uintptr_t>(execfn) + std::strlen(execfn) + 1 + sizeof(void *) + page - 1) &
        ~(page - 1);
    const std::uintptr_t stack_end =
        (reinterpret_cast<std::uintptr_t>(__libc_stack_end) & ~(page - 1)) + page;
    if (stack_end > top || top - stack_end >= rl.rlim_cur)
        return b;
    const std::uintptr_t size = (rl.rlim_cur - (top - stack_end)) & ~(page - 1);
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (here >= stack_end || here < stack_end - size)
        return b; // another thread's stack
    b.low = stack_end - size;
    b.size = size;
    return b;
}

StackBounds thread_stack_bounds_from_library()
{
    StackBounds b;
    pthread_attr_t attr;
    void *addr = nullptr;
    std::size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstack(&attr, &addr, &size);
        pthread_attr_destroy(&attr);
    }
    if (addr && size) {
        b.low = reinterpret_cast<std::uintptr_t>(addr);
        b.size = size;
    }
    return b;
}

StackBounds thread_stack_bounds()
{
    StackBounds b = initial_thread_stack_bounds();
    return b.low ? b : thread_stack_bounds_from_library();
}

} // namespace qib
