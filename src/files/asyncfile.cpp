// Asynchronous file I/O: a ring of 4,096 queued requests performed in submission order by one
// worker thread. Waiting callers and the idle worker sleep on condition variables; a request is
// numbered when it is queued, and a waiting caller is released once the worker has completed
// that number. A slot is free again as soon as the worker has taken its request, so the ring
// holds 4,096 queued requests besides the one being performed.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include <qib/qib_flow.h>

#include "files/asyncfile.h"

namespace {

struct Slot {
    std::atomic<int> state{0}; // 1 queued, 2 taken by the worker, 0 done or never used
    t_asyncfile_params *params = nullptr;
    t_asyncfile *file = nullptr;
    std::uint64_t number = 0;
};

enum Phase { kNotStarted, kRunning, kNoWorker, kExiting, kEnded };

struct Ring {
    std::mutex m;
    std::condition_variable work; // the worker: a request was queued, or quit
    std::condition_variable done; // waiting callers: a request was completed
    std::array<Slot, qib::kAsyncfileSlots> slots;
    int head = 0;  // the oldest queued slot
    int count = 0; // queued slots
    std::uint64_t submitted = 0, completed = 0;
    std::unordered_map<t_asyncfile *, int> pending; // a file's requests not yet completed
    Phase phase = kNotStarted;
    bool quit = false;
    t_systhread thread = nullptr;
};

// Lives as long as the process: a caller still waiting when termination ends, or a worker a
// process never shut down, never meets a destroyed lock.
Ring &ring()
{
    static Ring *r = new Ring;
    return *r;
}

void perform(t_asyncfile_params *p)
{
    t_filehandle fh = p->file ? p->file->fh : nullptr;
    if (!fh) {
        p->result = -1;
        return;
    }
    switch (p->operation) {
    case ASYNCFILE_OP_READ:
    case ASYNCFILE_OP_WRITE: {
        long n = p->requestcount;
        short err = sysfile_setpos(fh, SYSFILE_FROMSTART, p->position);
        if (err)
            n = 0;
        else if (p->operation == ASYNCFILE_OP_READ)
            err = sysfile_readnocache(fh, &n, p->buf);
        else
            err = sysfile_writenocache(fh, &n, p->buf);
        p->requestcount = p->actualcount = static_cast<int32_t>(n);
        p->result = err;
        return;
    }
    case ASYNCFILE_OP_CLOSE:
        // The file layer lets the handle go whether or not its close succeeds.
        p->result = sysfile_close(fh);
        p->file->fh = nullptr;
        return;
    case ASYNCFILE_OP_GETEOF: {
        long long len = 0;
        p->result = sysfile_geteof(fh, &len);
        p->position = len;
        return;
    }
    case ASYNCFILE_OP_SETEOF:
        p->result = sysfile_seteof(fh, p->position);
        return;
    default:
        p->result = -1;
        return;
    }
}

void *threadproc(void *)
{
    Ring &r = ring();
    std::unique_lock lock(r.m);
    for (;;) {
        r.work.wait(lock, [&r] { return r.count > 0 || r.quit; });
        if (r.count == 0)
            break; // quit, and everything queued before it is done
        Slot &s = r.slots[r.head];
        t_asyncfile_params *p = s.params;
        t_asyncfile *file = s.file;
        const std::uint64_t number = s.number;
        const int index = r.head;
        s.state.store(2);
        r.head = (r.head + 1) % qib::kAsyncfileSlots;
        --r.count;
        lock.unlock();
        perform(p);
        if (p->callback)
            p->callback(p); // p belongs to its caller again from here on
        lock.lock();
        r.completed = number;
        if (r.slots[index].number == number)
            r.slots[index].state.store(0);
        if (file) {
            auto it = r.pending.find(file);
            if (it != r.pending.end() && --it->second <= 0)
                r.pending.erase(it);
        }
        r.done.notify_all();
    }
    return nullptr;
}

void terminate_task(void *) { qib::asyncfile_terminate(); }

void init()
{
    Ring &r = ring();
    std::lock_guard lock(r.m);
    if (r.phase != kNotStarted)
        return;
    long err = systhread_create(reinterpret_cast<method>(threadproc), nullptr, 0, 0, 0, &r.thread);
    if (err) {
        r.phase = kNoWorker;
        qib_error("asyncfile thread could not be created: %ld", err);
    } else {
        r.phase = kRunning;
    }
    quittask_install(reinterpret_cast<method>(terminate_task), nullptr);
}

// Waits until no request of f is queued or being performed.
void wait_for_file(t_asyncfile *f)
{
    Ring &r = ring();
    std::unique_lock lock(r.m);
    r.done.wait(lock, [&] { return !r.pending.contains(f); });
}

} // namespace

namespace qib {

long asyncfile_submit(t_asyncfile_params *p)
{
    if (!p)
        return -1;
    Ring &r = ring();
    std::unique_lock lock(r.m);
    if (r.phase != kRunning || r.count >= kAsyncfileSlots)
        return -1;
    Slot &s = r.slots[(r.head + r.count) % kAsyncfileSlots];
    s.params = p;
    s.file = p->file;
    const std::uint64_t number = s.number = ++r.submitted;
    s.state.store(1);
    ++r.count;
    if (p->file)
        ++r.pending[p->file];
    r.work.notify_one();
    if (p->flags & ASYNCFILE_WAIT)
        r.done.wait(lock, [&] { return r.completed >= number; });
    return 0;
}

void asyncfile_terminate()
{
    Ring &r = ring();
    {
        std::lock_guard lock(r.m);
        if (r.phase == kNoWorker)
            r.phase = kEnded;
        if (r.phase != kRunning)
            return;
        r.phase = kExiting;
        r.quit = true;
        r.work.notify_one();
    }
    systhread_join(r.thread, nullptr);
    std::lock_guard lock(r.m);
    r.thread = nullptr;
    r.phase = kEnded;
}

bool asyncfile_exiting()
{
    Ring &r = ring();
    std::lock_guard lock(r.m);
    return r.phase == kExiting || r.phase == kEnded;
}

} // namespace qib

extern "C" {

short asyncfile_create(const char *name, short path, short perm, t_fourcc type, t_asyncfile **f, long flags)
{
    if (!f)
        return -1;
    *f = nullptr;
    static std::once_flag once;
    std::call_once(once, init);
    auto *x = reinterpret_cast<t_asyncfile *>(sysmem_newptrclear(sizeof(t_asyncfile)));
    if (!x)
        return -1;
    x->flags = static_cast<int32_t>(flags);
    x->perm = perm;
    *f = x;
    if (perm == 2 || perm == 3)
        return path_createsysfile(name, path, type, &x->fh);
    return path_opensysfile(name, path, &x->fh, perm);
}

short asyncfile_close(t_asyncfile *f)
{
    if (!f)
        return -1;
    short result = 0;
    if (f->fh) {
        t_asyncfile_params p{};
        p.file = f;
        p.operation = ASYNCFILE_OP_CLOSE;
        p.flags = ASYNCFILE_WAIT;
        if (qib::asyncfile_submit(&p) == 0) {
            result = static_cast<short>(p.result);
        } else {
            // Refused (a full ring, the module ending or no worker): once the worker is done
            // with this file's requests, its handle is closed here.
            wait_for_file(f);
            result = sysfile_close(f->fh);
            f->fh = nullptr;
        }
    }
    wait_for_file(f);
    if (result != 0)
        return result; // the record stays for another close, which frees it
    sysmem_freeptr(f);
    return 0;
}

long asyncfile_read(t_asyncfile_params *p)
{
    if (!p)
        return -1;
    p->operation = ASYNCFILE_OP_READ;
    return qib::asyncfile_submit(p);
}

long asyncfile_write(t_asyncfile_params *p)
{
    if (!p)
        return -1;
    p->operation = ASYNCFILE_OP_WRITE;
    return qib::asyncfile_submit(p);
}

long asyncfile_seteof(t_asyncfile *f, int64_t logeof)
{
    t_asyncfile_params p{};
    p.file = f;
    p.operation = ASYNCFILE_OP_SETEOF;
    p.flags = ASYNCFILE_WAIT;
    p.position = logeof;
    return qib::asyncfile_submit(&p) == 0 ? p.result : -1;
}

long asyncfile_geteof(t_asyncfile *f, int64_t *logeof)
{
    t_asyncfile_params p{};
    p.file = f;
    p.operation = ASYNCFILE_OP_GETEOF;
    p.flags = ASYNCFILE_WAIT;
    const bool queued = qib::asyncfile_submit(&p) == 0;
    if (logeof)
        *logeof = queued ? p.position : 0;
    return queued ? p.result : -1;
}

t_asyncfile_params *asyncfile_params_new(void)
{
    auto *p = reinterpret_cast<t_asyncfile_params *>(getbytes(sizeof(t_asyncfile_params)));
    if (p)
        asyncfile_params_default(p);
    return p;
}

void asyncfile_params_default(t_asyncfile_params *p)
{
    if (p)
        *p = t_asyncfile_params{};
}

void asyncfile_params_free(t_asyncfile_params *p)
{
    if (p)
        freebytes(p, sizeof(t_asyncfile_params));
}

t_asyncfile_cb asyncfile_callback_new(t_asyncfile_cb fn) { return fn; }
void asyncfile_callback_free(t_asyncfile_cb) {}

} // extern "C"
