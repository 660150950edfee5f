// The thin thread layer over POSIX threads: thread identity and stack limits, creation, joining,
// sleeping, mutexes and condition variables for plug-ins and kernel parts that keep their own
// threads.
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <new>

#include <qib/qib_flow.h>

#include "kernel/method_table.h"
#include "kernel/stack_bounds.h"
#include "kernel/thread.h"

namespace qib {

namespace {

// Room left for the frames between two checks (four levels of sends and the methods they
// call). Sanitizers make frames several times larger.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::uintptr_t kStackMargin = 1024 * 1024;
#else
constexpr std::uintptr_t kStackMargin = 256 * 1024;
#endif
// The thread sanitizer tracks every frame on a shadow stack of its own, which a deep chain
// overflows long before the real stack: there, chains use at most this much of the stack.
#if defined(__SANITIZE_THREAD__)
constexpr std::uintptr_t kStackUsableMax = 1024 * 1024;
#else
// Zero switches off the cap in measure_limit.
constexpr std::uintptr_t kStackUsableMax = 0;
#endif

// pthread_t has no portable "none" value, so a flag says whether the id is valid. The id is stored
// first and the flag with release, so a thread that sees the flag set also sees the id.
std::atomic<pthread_t> s_main_thread{};
std::atomic<bool> s_main_set{false};
std::atomic<pthread_t> s_timer_thread{};
std::atomic<bool> s_timer_set{false};

constinit thread_local std::uintptr_t tl_stack_limit = 0; // 0 until measured
// Starts true to match tl_stack_guard's initial hold value; the two change together in
// stack_guard_hold.
constinit thread_local bool tl_guard_held = true;

std::uintptr_t here() { return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)); }

// Works out the address below which this thread's stack counts as low. Stacks grow downward, so
// the margin is added to the lowest address.
std::uintptr_t measure_limit()
{
    const StackBounds bounds = thread_stack_bounds();
    void *addr = reinterpret_cast<void *>(bounds.low);
    std::size_t size = bounds.size;
    // The 1 returned here is also nonzero, so stack_limit keeps it and does not measure again.
    if (!addr || !size)
        return 1; // unknown bounds: never report low
    std::uintptr_t margin = kStackMargin;
    // Small stacks give up at most a quarter: a 512 KB stack gets a margin of 128 KB, an 8 MB one
    // the full 256 KB.
    if (margin > size / 4)
        margin = size / 4;
    std::uintptr_t limit = reinterpret_cast<std::uintptr_t>(addr) + margin;
    if (kStackUsableMax && size > kStackUsableMax + margin) {
        // The cap counts from the current frame, so it depends on how deep the thread is when
        // first measured. It can only raise the limit.
        std::uintptr_t top_limit = here() - kStackUsableMax;
        if (top_limit > limit)
            limit = top_limit;
    }
    return limit;
}

} // namespace

void main_thread_set()
{
    // The first recorded thread stays the main thread; later calls do nothing.
    if (!s_main_set.load(std::memory_order_acquire)) {
        s_main_thread.store(pthread_self(), std::memory_order_relaxed);
        s_main_set.store(true, std::memory_order_release);
    }
}

// Until a main thread is recorded, every thread counts as main here, whereas is_main_thread_slow
// answers false.
bool on_main_thread()
{
    return !s_main_set.load(std::memory_order_acquire) ||
           pthread_equal(s_main_thread.load(std::memory_order_relaxed), pthread_self());
}

// This thread's remembered answer: 1 for main, -1 for not, 0 while undecided.
constinit thread_local signed char tl_main_known __attribute__((tls_model("initial-exec"))) = 0;

bool is_main_thread_slow()
{
    // Returns without storing an answer, so a thread that asks too early is not marked for good.
    if (!s_main_set.load(std::memory_order_acquire))
        return false;
    tl_main_known = pthread_equal(s_main_thread.load(std::memory_order_relaxed), pthread_self()) ? 1 : -1;
    return tl_main_known > 0;
}

// Unlike main_thread_set, a later call replaces the recorded thread.
void timer_thread_set()
{
    s_timer_thread.store(pthread_self(), std::memory_order_relaxed);
    s_timer_set.store(true, std::memory_order_release);
}

bool on_timer_thread()
{
    return s_timer_set.load(std::memory_order_acquire) &&
           pthread_equal(s_timer_thread.load(std::memory_order_relaxed), pthread_self());
}

// Measured once per thread and then kept, with 0 as the mark for "not yet".
std::uintptr_t stack_limit()
{
    if (!tl_stack_limit)
        tl_stack_limit = measure_limit();
    return tl_stack_limit;
}

// Puts the limit the given number of bytes below the current frame; 0 forgets it, so that the next
// stack_limit call measures again.
void stack_limit_override(std::uintptr_t bytes_from_here)
{
    tl_stack_limit = bytes_from_here ? here() - bytes_from_here : 0;
    // While not held, the guard is a copy of the limit and must be refreshed here or it would keep
    // the old value.
    if (!tl_guard_held)
        tl_stack_guard = stack_limit();
}

// The local-exec model requires this variable to be linked into the main executable, not into a
// shared library.
constinit thread_local std::uintptr_t tl_stack_guard __attribute__((tls_model("local-exec"))) =
    kStackGuardHold;

void stack_guard_hold(bool hold)
{
    tl_guard_held = hold;
    tl_stack_guard = hold ? kStackGuardHold : stack_limit();
}

} // namespace qib

struct _systhread_mutex {
    pthread_mutex_t m;
};
struct _systhread_cond {
    pthread_cond_t c;
};

namespace {

// Carries the entry and its argument to the new thread, which takes ownership once pthread_create
// succeeds.
struct Start {
    method entry;
    void *arg;
};

void *thread_start(void *p)
{
    // Copied and freed before the call because the entry may leave through systhread_exit and
    // never return here.
    Start s = *static_cast<Start *>(p);
    delete static_cast<Start *>(p);
    return qib::call_method<void *(void *)>(s.entry, s.arg);
}

} // namespace

extern "C" {

// The three unnamed numbers are ignored and threads get default attributes. Returns 0, -1 when
// memory runs out, or the pthread error code.
long systhread_create(method entryproc, void *arg, long, long, long, t_systhread *thread)
{
    auto *s = new (std::nothrow) Start{entryproc, arg};
    if (!s)
        return -1;
    pthread_t t;
    int r = pthread_create(&t, nullptr, thread_start, s);
    if (r != 0) {
        // The new thread never started, so the record still belongs to this function.
        delete s;
        return r;
    }
    // The new thread may already be running by now, so its entry cannot count on *thread being
    // filled in.
    if (thread)
        *thread = reinterpret_cast<t_systhread>(t);
    return 0;
}

long systhread_join(t_systhread thread, unsigned int *retval)
{
    void *v = nullptr;
    int r = pthread_join(reinterpret_cast<pthread_t>(thread), &v);
    // Only the low 32 bits of the exit value survive: systhread_exit(-1) arrives as 0xFFFFFFFF.
    if (r == 0 && retval)
        *retval = static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(v));
    return r;
}

void systhread_exit(long status)
{
    pthread_exit(reinterpret_cast<void *>(static_cast<std::intptr_t>(status)));
}
long systhread_terminate(t_systhread) { return 0; }

// Raises the open-file limit as far as allowed and records the calling thread as the main thread.
void systhread_init(void)
{
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
        rl.rlim_cur = rl.rlim_max;
        // The result is ignored: if the call fails, the old limit stays in force.
        setrlimit(RLIMIT_NOFILE, &rl);
    }
    qib::main_thread_set();
    // Called for its side effect, which is to measure and keep the main thread's limit now.
    qib::stack_limit();
}

// Returns the limit with the margin already added, not the stack's lowest address.
void *systhread_getstackbase(void) { return reinterpret_cast<void *>(qib::stack_limit()); }

t_systhread systhread_self(void) { return reinterpret_cast<t_systhread>(pthread_self()); }
long systhread_ismainthread(void) { return qib::on_main_thread() ? 1 : 0; }
long systhread_istimerthread(void) { return qib::on_timer_thread() ? 1 : 0; }

void systhread_sleep(long ms)
{
    if (ms == 0)
        return;
    // Negative values count microseconds: 1500 sleeps 1.5 seconds, -250 sleeps 250 microseconds.
    long long ns = ms > 0 ? static_cast<long long>(ms) * 1000000LL : -static_cast<long long>(ms) * 1000LL;
    timespec ts{static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
    // nanosleep writes the time left back into ts, so a sleep broken by a signal resumes instead
    // of starting over.
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR)
        ;
}

long systhread_mutex_new(t_systhread_mutex *m, long flags)
{
    if (!m)
        return EINVAL;
    auto *x = new (std::nothrow) _systhread_mutex;
    if (!x)
        return ENOMEM;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // Bit 2 (recursive) wins over bit 1 (error-checking) when both are set. *m is written only on
    // success.
    if (flags & 2)
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    else if (flags & 1)
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    int r = pthread_mutex_init(&x->m, &attr);
    pthread_mutexattr_destroy(&attr);
    if (r != 0) {
        delete x;
        return r;
    }
    *m = x;
    return 0;
}

long systhread_mutex_free(t_systhread_mutex m)
{
    if (!m)
        return EINVAL;
    int r = pthread_mutex_destroy(&m->m);
    // Freed even if destroy reports an error, so the handle is gone whatever the result.
    delete m;
    return r;
}

long systhread_mutex_lock(t_systhread_mutex m) { return m ? pthread_mutex_lock(&m->m) : EINVAL; }
long systhread_mutex_unlock(t_systhread_mutex m) { return m ? pthread_mutex_unlock(&m->m) : EINVAL; }
long systhread_mutex_trylock(t_systhread_mutex m) { return m ? pthread_mutex_trylock(&m->m) : EINVAL; }

long systhread_mutex_newlock(t_systhread_mutex *m, long flags)
{
    if (!m)
        return EINVAL;
    // Creates the mutex on first use; for one that already exists, flags has no effect.
    if (!*m) {
        long r = systhread_mutex_new(m, flags);
        if (r)
            return r;
    }
    return systhread_mutex_lock(*m);
}

long systhread_cond_new(t_systhread_cond *c, long)
{
    if (!c)
        return EINVAL;
    auto *x = new (std::nothrow) _systhread_cond;
    if (!x)
        return ENOMEM;
    int r = pthread_cond_init(&x->c, nullptr);
    if (r != 0) {
        delete x;
        return r;
    }
    *c = x;
    return 0;
}

long systhread_cond_free(t_systhread_cond c)
{
    if (!c)
        return EINVAL;
    int r = pthread_cond_destroy(&c->c);
    delete c;
    return r;
}

// The caller must hold m, which is released during the wait and held again on return. Wakeups can
// be spurious, so test the awaited condition in a loop.
long systhread_cond_wait(t_systhread_cond c, t_systhread_mutex m)
{
    return c && m ? pthread_cond_wait(&c->c, &m->m) : EINVAL;
}
// A signal is not stored: if no thread is waiting, it has no effect.
long systhread_cond_signal(t_systhread_cond c) { return c ? pthread_cond_signal(&c->c) : EINVAL; }
long systhread_cond_broadcast(t_systhread_cond c) { return c ? pthread_cond_broadcast(&c->c) : EINVAL; }

} // extern "C"
