// Small-block heaps: a block is a free-list pop or a pointer bump in the current chunk, a free is
// a push. The caller passes the size back when freeing; no block carries a header. A spare chunk
// is fetched ahead of need (memoryheap_poll, from the event timer through utils_poll), so that
// a thread that carves a block rarely waits for the system allocator.
#include "kernel/memoryheap.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "kernel/console.h"
#include "kernel/critical.h"
#include "kernel/pool.h"
#include "kernel/thread.h"

struct _memoryheap {
    char *m_space;             // next free byte of the current chunk
    char *m_origspace;         // the first chunk as allocated
    char *m_espace;            // end of the current chunk
    char *m_warnspace;         // 1,024 bytes before the end: the low-memory mark
    char *m_next;              // the spare chunk (aligned), or null
    char **m_freelist;         // m_nhunks lists; list i holds free blocks of i x m_grain bytes
    long m_allocsize;          // chunk size
    long m_grain;              // a power of two
    long m_nhunks;             // number of lists
    long m_maxsizemask;        // a rounded size with a bit in common with this is too large
    long m_gbcount, m_fbcount; // counted atomically: blocks too large for the lists take no lock
    long m_loggrain;
    // Every chunk the heap took (as allocated), so that disposing of it gives all of them back.
    std::vector<char *> *m_chunks;
};

namespace qib {
namespace {

constexpr long kWarnBytes = 1024;

std::mutex &heap_mutex() // g_memheap_critical
{
    static auto *m = new std::mutex; // never destroyed: blocks may be freed during exit
    return *m;
}

t_memoryheap *s_heap8 = nullptr;
t_memoryheap *s_heap16 = nullptr;

long rounded(const t_memoryheap *h, std::size_t size)
{
    return static_cast<long>((size + static_cast<std::size_t>(h->m_grain) - 1) &
                             ~(static_cast<std::size_t>(h->m_grain) - 1));
}

bool too_large(const t_memoryheap *h, long r) { return (r & h->m_maxsizemask) != 0; }

// Under the mutex: a chunk with its usable start aligned to the grain, or null.
char *new_chunk(t_memoryheap *h)
{
    char *raw = sysmem_newptr(static_cast<std::size_t>(h->m_allocsize + h->m_grain));
    if (!raw)
        return nullptr;
    h->m_chunks->push_back(raw);
    auto a = reinterpret_cast<std::uintptr_t>(raw);
    auto g = static_cast<std::uintptr_t>(h->m_grain);
    return reinterpret_cast<char *>((a + g - 1) & ~(g - 1));
}

void poll_locked(t_memoryheap *h)
{
    if (!h->m_next)
        h->m_next = new_chunk(h);
}

} // namespace

char *memoryheap_getbytes(t_memoryheap *h, std::size_t size)
{
    if (!h)
        return nullptr;
    if (size >= (std::size_t{1} << 30))
        return nullptr;
    const long r = rounded(h, size ? size : 1);
    std::atomic_ref<long>(h->m_gbcount).fetch_add(r, std::memory_order_relaxed);
    if (too_large(h, r))
        return sysmem_newptr(static_cast<std::size_t>(r));
    LockoutGuard lockout;
    std::lock_guard guard(heap_mutex());
    char *&list = h->m_freelist[r >> h->m_loggrain];
    if (list) {
        char *b = list;
        std::memcpy(&list, b, sizeof(char *));
        std::memset(b, 0, static_cast<std::size_t>(r));
        return b;
    }
    char *e = h->m_space + r;
    if (!h->m_next)
        poll_locked(h);
    if (!h->m_next && e > h->m_warnspace && !g_qib_memislow) {
        if (g_qib_debug)
            post("setting g_qib_memislow");
        g_qib_memislow = 1;
    }
    char *b;
    if (e <= h->m_espace) {
        b = h->m_space;
        h->m_space = e;
    } else {
        if (!h->m_next)
            return nullptr;
        if (g_qib_debug)
            post("ate new alloc %lx",
                 static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(h->m_next)));
        // The rest of the old chunk is abandoned.
        b = h->m_next;
        h->m_next = nullptr;
        h->m_espace = b + h->m_allocsize;
        h->m_warnspace = h->m_espace - kWarnBytes;
        h->m_space = b + r;
        poll_locked(h);
    }
    std::memset(b, 0, static_cast<std::size_t>(r));
    return b;
}

void memoryheap_freebytes(t_memoryheap *h, void *p, std::size_t size)
{
    if (!h || !p || size == 0 || size >= (std::size_t{1} << 30))
        return;
    const long r = rounded(h, size);
    std::atomic_ref<long>(h->m_fbcount).fetch_add(r, std::memory_order_relaxed);
    if (too_large(h, r)) {
        sysmem_freeptr(p);
        return;
    }
    LockoutGuard lockout;
    std::lock_guard guard(heap_mutex());
    char *&list = h->m_freelist[r >> h->m_loggrain];
    std::memcpy(p, &list, sizeof(char *));
    list = static_cast<char *>(p);
}

t_memoryheap *util_heap() { return s_heap8; }
t_memoryheap *util_heap16() { return s_heap16; }

} // namespace qib

extern "C" {

t_memoryheap *memoryheap_new(long chunksize, long grain, long nlists, long loggrain)
{
    // The grain is 2^loggrain and holds a list link; a chunk is larger than the low-memory mark
    // and can hold the largest block the lists serve.
    if (loggrain < 3 || loggrain > 12 || grain != (1L << loggrain) || nlists < 2 || nlists > (1L << 20) ||
        chunksize <= qib::kWarnBytes || chunksize > (1L << 30) || grain * nlists > chunksize)
        return nullptr;
    auto *h = reinterpret_cast<t_memoryheap *>(sysmem_newptrclear(sizeof(t_memoryheap)));
    if (!h)
        return nullptr;
    h->m_freelist =
        reinterpret_cast<char **>(sysmem_newptrclear(sizeof(char *) * static_cast<std::size_t>(nlists)));
    h->m_chunks = new (std::nothrow) std::vector<char *>;
    if (!h->m_freelist || !h->m_chunks) {
        sysmem_freeptr(h->m_freelist);
        delete h->m_chunks;
        sysmem_freeptr(h);
        return nullptr;
    }
    h->m_allocsize = chunksize;
    h->m_grain = grain;
    h->m_nhunks = nlists;
    h->m_loggrain = loggrain;
    h->m_maxsizemask = 1 - grain * nlists;
    {
        std::lock_guard guard(qib::heap_mutex());
        h->m_space = qib::new_chunk(h);
    }
    if (!h->m_space) {
        memoryheap_dispose(h);
        return nullptr;
    }
    h->m_origspace = h->m_chunks->front();
    h->m_espace = h->m_space + chunksize;
    h->m_warnspace = h->m_espace - qib::kWarnBytes;
    return h;
}

// Every chunk goes back, not only the first: a heap that grew would otherwise leak the rest.
void memoryheap_dispose(t_memoryheap *h)
{
    if (!h)
        return;
    if (h->m_chunks) {
        for (char *c : *h->m_chunks)
            sysmem_freeptr(c);
        delete h->m_chunks;
    }
    sysmem_freeptr(h->m_freelist);
    sysmem_freeptr(h);
}

void memoryheap_poll(t_memoryheap *h)
{
    if (!h)
        return;
    std::lock_guard guard(qib::heap_mutex());
    qib::poll_locked(h);
}

long memoryheap_total(t_memoryheap *h)
{
    if (!h)
        return 0;
    std::lock_guard guard(qib::heap_mutex());
    long total = 0;
    for (long i = 1; i < h->m_nhunks; ++i)
        for (char *b = h->m_freelist[i]; b; std::memcpy(&b, b, sizeof(char *)))
            total += i * h->m_grain;
    return total;
}

void utils_init(void)
{
    if (!qib::s_heap8)
        qib::s_heap8 = memoryheap_new(262144, 8, 2048, 3);
    if (!qib::s_heap16)
        qib::s_heap16 = memoryheap_new(32768, 16, 512, 4);
}

void utils_free(void)
{
    memoryheap_dispose(qib::s_heap8);
    memoryheap_dispose(qib::s_heap16);
    qib::s_heap8 = qib::s_heap16 = nullptr;
}

// From the event timer: never from the timer thread, which must not wait for the system allocator.
void utils_poll(void)
{
    if (qib::on_timer_thread())
        return;
    memoryheap_poll(qib::s_heap8);
    memoryheap_poll(qib::s_heap16);
}

long freelist_total(void)
{
    const std::size_t pool_free = qib::pool_bytes_touched() - qib::pool_bytes_in_use();
    return memoryheap_total(qib::s_heap8) + memoryheap_total(qib::s_heap16) + static_cast<long>(pool_free);
}

} // extern "C"
