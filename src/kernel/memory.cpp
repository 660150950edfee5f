// Memory: small blocks, plain system pointers and handles. Small blocks come from the pool
// (kernel/pool.h), which knows each block's size class from its slab; larger ones, and every
// block under AddressSanitizer, come from the system allocator with a small header holding their
// size. Either way a free with the wrong size, or of something that is no block, is caught
// instead of corrupting the heap. Handles are a master pointer that may move on resize.
#include <qib/qib_kernel.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "kernel/classes.h"
#include "kernel/live.h"
#include "kernel/memory.h"
#include "kernel/pool.h"

volatile long g_qib_memislow = 0;

namespace qib {
namespace {

constexpr std::uint64_t kBlockCookie = 0x71696262u;
struct alignas(16) BlockHeader {
    std::size_t size;
    std::uint64_t cookie;
};

std::atomic<long> s_fail_after{-1}; // allocations left before an injected failure; -1 never

// Bytes asked for and given back, rounded as the classic heaps rounded them (8 and 16).
struct Counts {
    std::atomic<unsigned long> got{0}, freed{0};
};
Counts s_counts8, s_counts16;

std::size_t rounded(std::size_t size, std::size_t grain) { return (size + grain - 1) & ~(grain - 1); }

bool injected_failure()
{
    long n = s_fail_after.load(std::memory_order_relaxed);
    if (n < 0)
        return false;
    if (n == 0)
        return true;
    s_fail_after.fetch_sub(1, std::memory_order_relaxed);
    return false;
}

void *raw_alloc(std::size_t size, bool clear)
{
    if (injected_failure())
        return nullptr;
    void *p = clear ? std::calloc(1, size ? size : 1) : std::malloc(size ? size : 1);
    return p;
}

struct HandleRec {
    char *data; // the master pointer: a t_handle points here
    std::size_t size;
    long locked;
};

} // namespace

void memory_fail_after(long n) { s_fail_after.store(n); }

} // namespace qib

using qib::BlockHeader;

extern "C" {

static char *new_block(std::size_t size)
{
    if (size > 0 && size <= qib::kPoolMax && qib::pool_enabled()) {
        void *b = qib::injected_failure() ? nullptr : qib::pool_alloc(size);
        if (!b)
            g_qib_memislow = 1;
        return static_cast<char *>(b);
    }
    void *p = qib::raw_alloc(sizeof(BlockHeader) + size, true);
    if (!p) {
        g_qib_memislow = 1;
        return nullptr;
    }
    auto *h = static_cast<BlockHeader *>(p);
    h->size = size;
    h->cookie = qib::kBlockCookie;
    return reinterpret_cast<char *>(h + 1);
}

static bool free_block(void *p, std::size_t size)
{
    if (!p || size == 0)
        return false;
    if (std::size_t have = qib::pool_block_size(p)) {
        // The slab knows the block's size class, so a wrong size cannot corrupt the pool.
#ifndef NDEBUG
        if (size > have || size + (have > 128 ? 16 : 8) <= have)
            bug("freebytes: %p: freed with size %zu, allocated with at most %zu", p, size, have);
#else
        (void)have;
#endif
        if (!qib::pool_free(p, 0)) {
            bug("freebytes: %p: not a block", p);
            return false;
        }
        return true;
    }
    auto *h = static_cast<BlockHeader *>(p) - 1;
    if (h->cookie != qib::kBlockCookie) {
        bug("freebytes: %p: not a block", p);
        return false;
    }
#ifndef NDEBUG
    if (h->size != size)
        bug("freebytes: %p: freed with size %zu, allocated with %zu", p, size, h->size);
#endif
    h->cookie = 0;
    std::free(h);
    return true;
}

char *getbytes(std::size_t size)
{
    qib::s_counts8.got.fetch_add(qib::rounded(size, 8), std::memory_order_relaxed);
    return new_block(size);
}

void freebytes(void *p, std::size_t size)
{
    if (free_block(p, size))
        qib::s_counts8.freed.fetch_add(qib::rounded(size, 8), std::memory_order_relaxed);
}

// Sizes rounded to 16 land in size classes whose blocks are aligned to 16.
char *getbytes16(std::size_t size)
{
    qib::s_counts16.got.fetch_add(qib::rounded(size, 16), std::memory_order_relaxed);
    return new_block(qib::pool_enabled() && size > 0 ? qib::rounded(size, 16) : size);
}

void freebytes16(void *p, std::size_t size)
{
    if (free_block(p, qib::pool_enabled() && size > 0 ? qib::rounded(size, 16) : size))
        qib::s_counts16.freed.fetch_add(qib::rounded(size, 16), std::memory_order_relaxed);
}

void freeraw(void *x, t_class *c)
{
    if (!x || !c)
        return;
    if (c->c_freefun)
        qib::call_method<void(void *)>(c->c_freefun, x);
    qib::live_remove(x);
    if (c->c_size > 0)
        freebytes(x, static_cast<std::size_t>(c->c_size));
}

// utils_init, utils_free, utils_poll and freelist_total are the heaps' (kernel/memoryheap.cpp).

void utils_report(void)
{
    post("s_util_heap_qib_mem: gb %ld, fb %ld", static_cast<long>(qib::s_counts8.got.load()),
         static_cast<long>(qib::s_counts8.freed.load()));
    post("s_util_heap_qib_16mem: gb %ld, fb %ld", static_cast<long>(qib::s_counts16.got.load()),
         static_cast<long>(qib::s_counts16.freed.load()));
}

void utils_resetcount(void)
{
    for (auto *c : {&qib::s_counts8, &qib::s_counts16}) {
        c->got.store(0);
        c->freed.store(0);
    }
}

// System pointers carry their size in a header too, so that sysmem_ptrsize is exact.
char *sysmem_newptr(std::size_t size)
{
    auto *h = static_cast<BlockHeader *>(qib::raw_alloc(sizeof(BlockHeader) + size, false));
    if (!h)
        return nullptr;
    h->size = size;
    h->cookie = 0;
    return reinterpret_cast<char *>(h + 1);
}

char *sysmem_newptrclear(std::size_t size)
{
    char *p = sysmem_newptr(size);
    if (p)
        std::memset(p, 0, size);
    return p;
}

std::size_t sysmem_ptrsize(void *p)
{
    if (std::size_t have = qib::pool_block_size(p))
        return have;
    return p ? (static_cast<BlockHeader *>(p) - 1)->size : 0;
}

char *sysmem_resizeptr(void *p, std::size_t size)
{
    if (!p)
        return sysmem_newptr(size);
    if (std::size_t have = qib::pool_block_size(p)) {
        // A small block handed to the system calls: moved to a system pointer.
        char *q = sysmem_newptr(size);
        if (!q)
            return nullptr;
        std::memcpy(q, p, have < size ? have : size);
        qib::pool_free(p, 0);
        return q;
    }
    if (qib::injected_failure())
        return nullptr;
    auto *h = static_cast<BlockHeader *>(
        std::realloc(static_cast<BlockHeader *>(p) - 1, sizeof(BlockHeader) + size));
    if (!h)
        return nullptr;
    h->size = size;
    return reinterpret_cast<char *>(h + 1);
}

char *sysmem_resizeptrclear(void *p, std::size_t size)
{
    std::size_t old = sysmem_ptrsize(p);
    char *q = sysmem_resizeptr(p, size);
    if (q && size > old)
        std::memset(q + old, 0, size - old);
    return q;
}

void sysmem_freeptr(void *p)
{
    if (qib::pool_free(p, 0))
        return;
    if (p)
        std::free(static_cast<BlockHeader *>(p) - 1);
}
void sysmem_copyptr(const void *src, void *dst, std::size_t bytes)
{
    if (src && dst && bytes)
        std::memmove(dst, src, bytes);
}

void BlockMoveData(const void *src, void *dst, long bytes)
{
    if (bytes > 0)
        sysmem_copyptr(src, dst, static_cast<std::size_t>(bytes));
}

t_handle sysmem_newhandle(std::size_t size)
{
    auto *rec = static_cast<qib::HandleRec *>(qib::raw_alloc(sizeof(qib::HandleRec), true));
    if (!rec)
        return nullptr;
    rec->data = static_cast<char *>(qib::raw_alloc(size, false));
    if (!rec->data) {
        std::free(rec);
        return nullptr;
    }
    rec->size = size;
    return &rec->data;
}

t_handle sysmem_newhandleclear(std::size_t size)
{
    t_handle h = sysmem_newhandle(size);
    if (h)
        std::memset(*h, 0, size);
    return h;
}

long sysmem_resizehandle(t_handle h, std::size_t size)
{
    if (!h)
        return -1;
    auto *rec = reinterpret_cast<qib::HandleRec *>(h);
    if (qib::injected_failure())
        return -108;
    char *q = static_cast<char *>(std::realloc(rec->data, size ? size : 1));
    if (!q)
        return -108;
    rec->data = q;
    rec->size = size;
    return 0;
}

std::size_t sysmem_handlesize(t_handle h) { return h ? reinterpret_cast<qib::HandleRec *>(h)->size : 0; }

void sysmem_freehandle(t_handle h)
{
    if (!h)
        return;
    auto *rec = reinterpret_cast<qib::HandleRec *>(h);
    std::free(rec->data);
    std::free(rec);
}

long sysmem_lockhandle(t_handle h, long lock)
{
    if (!h)
        return 0;
    auto *rec = reinterpret_cast<qib::HandleRec *>(h);
    long old = rec->locked;
    rec->locked = lock != 0;
    return old;
}

long sysmem_ptrandhand(void *p, t_handle h, std::size_t size)
{
    if (!p || !h || size == 0)
        return -1;
    std::size_t old = sysmem_handlesize(h);
    if (long err = sysmem_resizehandle(h, old + size))
        return err;
    std::memmove(*h + old, p, size);
    return 0;
}

long sysmem_ptrbeforehand(void *p, t_handle h, std::size_t size)
{
    if (!p || !h || size == 0)
        return -1;
    std::size_t old = sysmem_handlesize(h);
    if (long err = sysmem_resizehandle(h, old + size))
        return err;
    std::memmove(*h + size, *h, old);
    std::memmove(*h, p, size);
    return 0;
}

void sysmem_hlock(t_handle h) { sysmem_lockhandle(h, 1); }
void sysmem_hunlock(t_handle h) { sysmem_lockhandle(h, 0); }
long growhandle(t_handle h, std::size_t size) { return sysmem_resizehandle(h, size) != 0 ? 1 : 0; }
t_handle newhandle(std::size_t size) { return sysmem_newhandle(size); }
void disposhandle(t_handle h) { sysmem_freehandle(h); }

} // extern "C"

// getbytes always answers zeroed memory: the pool clears its blocks, larger ones are calloc'd.
char *qib::getbytes_zeroed(std::size_t size) { return getbytes(size); }
