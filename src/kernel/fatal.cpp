#include "kernel/fatal.h"

#include <fcntl.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernel/console.h"

namespace qib {

namespace {

constexpr int kNameMax = 64;
constexpr int kCodeMax = 256;

struct Code {
    std::uintptr_t lo, hi;
    char name[kNameMax];
};

// Written by the main thread before the code can run, read by the handler: no lock.
Code s_code[kCodeMax];
std::atomic<int> s_code_count{0};
char s_loading[kNameMax];
std::atomic<bool> s_loading_set{false};
std::atomic<bool> s_own_exit{false};
int s_stderr = 2; // standard error as it was at start, whatever a load redirects meanwhile

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
alignas(16) char s_alt_stack[64 * 1024];

void copy_name(char *to, const char *from)
{
    std::size_t n = std::strlen(from);
    if (n >= kNameMax)
        n = kNameMax - 1;
    std::memcpy(to, from, n);
    to[n] = 0;
}

void put(int fd, const char *s)
{
    for (std::size_t n = std::strlen(s); n > 0;) {
        ssize_t w = write(fd, s, n);
        if (w <= 0)
            return;
        s += w;
        n -= static_cast<std::size_t>(w);
    }
}

std::uintptr_t fault_pc(void *context)
{
    auto *uc = static_cast<ucontext_t *>(context);
    if (!uc)
        return 0;
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
    return 0;
#endif
}

const char *external_at(std::uintptr_t pc)
{
    const int n = s_code_count.load(std::memory_order_acquire);
    for (int i = 0; i < n; ++i)
        if (pc >= s_code[i].lo && pc < s_code[i].hi)
            return s_code[i].name;
    return nullptr;
}

void on_fatal(int sig, siginfo_t *, void *context)
{
    // What the console holds that standard output has not had goes first.
    console_write_unwritten_from_signal();
    const char *who = external_at(fault_pc(context));
    if (!who && s_loading_set.load(std::memory_order_acquire))
        who = s_loading;
    char line[160];
    if (who)
        std::snprintf(line, sizeof line, "qib: fatal signal %d in the external %s\n", sig, who);
    else
        std::snprintf(line, sizeof line, "qib: fatal signal %d\n", sig);
    put(s_stderr, line);
    // The handler was reset on entry: the signal ends the program once this handler returns.
    signal(sig, SIG_DFL);
    raise(sig);
}

// exit from anywhere but the program's own end: the status stands, and nothing is torn down
// beneath threads that still run.
void on_exit_called(int status, void *)
{
    if (s_own_exit.load(std::memory_order_acquire))
        return;
    console_write_unwritten_from_signal();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
}

} // namespace

void fatal_handlers_install()
{
    int fd = fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (fd >= 0)
        s_stderr = fd;
    stack_t ss{};
    ss.ss_sp = s_alt_stack;
    ss.ss_size = sizeof s_alt_stack;
    sigaltstack(&ss, nullptr); // a crash from an overflowed stack still gets its line out
    struct sigaction sa {};
    sa.sa_sigaction = on_fatal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals)
        sigaction(sig, &sa, nullptr);
    on_exit(on_exit_called, nullptr);
}

void fatal_own_exit() { s_own_exit.store(true, std::memory_order_release); }

void fatal_loading(const char *name)
{
    if (!name) {
        s_loading_set.store(false, std::memory_order_release);
        return;
    }
    s_loading_set.store(false, std::memory_order_release);
    copy_name(s_loading, name);
    s_loading_set.store(true, std::memory_order_release);
}

void fatal_code_add(const char *name, std::uintptr_t lo, std::uintptr_t hi)
{
    const int n = s_code_count.load(std::memory_order_relaxed);
    if (n >= kCodeMax || !name || lo >= hi)
        return;
    s_code[n].lo = lo;
    s_code[n].hi = hi;
    copy_name(s_code[n].name, name);
    s_code_count.store(n + 1, std::memory_order_release);
}

} // namespace qib
