#include "kernel/pool.h"

#include "kernel/live.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include <sys/mman.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qib {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPoolOn = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPoolOn = false;
#else
constexpr bool kPoolOn = true;
#endif
#else
constexpr bool kPoolOn = true;
#endif

// Classes step by 8 bytes from 16 (a free block holds two words) up to 128, and by 16 above: a
// block is aligned to its class's step.
constexpr std::size_t kSmallMax = 128;
constexpr std::size_t kSmallClasses = (kSmallMax - 16) / 8 + 1;
constexpr std::size_t kClasses = kSmallClasses + (kPoolMax - kSmallMax) / 16;
constexpr std::size_t kSlabBytes = kPoolSlabBytes;
constexpr std::size_t kRegionSlabs = 32; // slabs are cut from regions of the system's pages
constexpr std::uintptr_t kFreeMark = 0x66726565626c6b21ull; // a free block's second word
// The reserved window regions are cut from first: 2^29 handles of 8 bytes. Its first slab is never
// used, so no block has handle 0.
constexpr std::size_t kWindowBytes = std::size_t{4} << 30;
std::atomic<char *> s_window{nullptr};

struct FreeBlock {
    FreeBlock *next;
    std::uintptr_t mark;
};
static_assert(sizeof(FreeBlock) <= 16);

struct Pool {
    std::mutex lock;
    FreeBlock *free[kClasses] = {};
    char *fresh[kClasses] = {}; // the unused rest of each class's newest slab
    char *fresh_end[kClasses] = {};
    std::unordered_map<std::uintptr_t, unsigned char> slabs; // slab base -> size class
    std::size_t in_use = 0; // bytes of the blocks handed out and not given back
    char *region = nullptr; // the unused rest of the newest region
    std::size_t region_left = 0;
    bool window_tried = false;
    std::size_t window_used = kSlabBytes; // bytes of the window given to regions, from its start
};

Pool &pool()
{
    static Pool *p = new Pool; // never destroyed: blocks may be freed during exit
    return *p;
}

std::size_t class_of_size(std::size_t size)
{
    if (size <= 16)
        return 0;
    if (size <= kSmallMax)
        return (size + 7) / 8 - 2;
    return kSmallClasses + (size - kSmallMax + 15) / 16 - 1;
}
std::size_t class_bytes(std::size_t c)
{
    if (c < kSmallClasses)
        return (c + 2) * 8;
    return kSmallMax + (c - kSmallClasses + 1) * 16;
}

// Under the lock: a region of the window, or null when it could not be reserved or is spent. The
// window is address space only (no memory is committed for it) until a region is mapped over it.
char *window_region(Pool &pl)
{
    const std::size_t want = kRegionSlabs * kSlabBytes;
    char *w = s_window.load(std::memory_order_relaxed);
    if (!pl.window_tried) {
        pl.window_tried = true;
        void *m = mmap(nullptr, kWindowBytes + kSlabBytes, PROT_NONE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (m != MAP_FAILED) {
            auto start = reinterpret_cast<std::uintptr_t>(m);
            w = reinterpret_cast<char *>((start + kSlabBytes - 1) & ~(kSlabBytes - 1));
            s_window.store(w, std::memory_order_release);
        }
    }
    if (!w || pl.window_used + want > kWindowBytes)
        return nullptr;
    void *r = mmap(w + pl.window_used, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
                   -1, 0);
    if (r == MAP_FAILED)
        return nullptr;
    pl.window_used += want;
    return static_cast<char *>(r);
}

// Under the lock: a fresh slab, aligned to its size, from the newest region or a new one.
void *new_slab(Pool &pl)
{
    if (pl.region_left == 0 && (pl.region = window_region(pl)) != nullptr)
        pl.region_left = kRegionSlabs;
    if (pl.region_left == 0) {
        // Mapped with room to align, then trimmed to an aligned run of whole slabs.
        const std::size_t want = kRegionSlabs * kSlabBytes;
        void *m =
            mmap(nullptr, want + kSlabBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED)
            return nullptr;
        auto start = reinterpret_cast<std::uintptr_t>(m);
        std::uintptr_t aligned = (start + kSlabBytes - 1) & ~(kSlabBytes - 1);
        if (aligned > start)
            munmap(m, aligned - start);
        std::uintptr_t end = start + want + kSlabBytes;
        if (end > aligned + want)
            munmap(reinterpret_cast<void *>(aligned + want), end - (aligned + want));
        pl.region = reinterpret_cast<char *>(aligned);
        pl.region_left = kRegionSlabs;
    }
    void *slab = pl.region;
    pl.region += kSlabBytes;
    --pl.region_left;
    return slab;
}
std::uintptr_t slab_of(const void *p) { return reinterpret_cast<std::uintptr_t>(p) & ~(kSlabBytes - 1); }

// Under the lock: the size class of the slab holding p, or -1.
int slab_class(Pool &pl, const void *p)
{
    auto it = pl.slabs.find(slab_of(p));
    if (it == pl.slabs.end())
        return -1;
    // A pointer into a slab but not at a block's start is no block.
    std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(p) - it->first;
    return offset % class_bytes(it->second) == 0 ? it->second : -1;
}

} // namespace

bool pool_enabled() { return kPoolOn; }

void *pool_alloc(std::size_t size)
{
    if (!kPoolOn || size == 0 || size > kPoolMax)
        return nullptr;
    const std::size_t c = class_of_size(size);
    const std::size_t bytes = class_bytes(c);
    Pool &pl = pool();
    void *block = nullptr;
    {
        std::lock_guard guard(pl.lock);
        if (FreeBlock *f = pl.free[c]) {
            pl.free[c] = f->next;
            block = f;
        } else {
            if (pl.fresh[c] == pl.fresh_end[c]) {
                void *slab = new_slab(pl);
                if (!slab)
                    return nullptr;
                pl.slabs.emplace(reinterpret_cast<std::uintptr_t>(slab), static_cast<unsigned char>(c));
                live_register_slab(slab, bytes, kSlabBytes / bytes);
                pl.fresh[c] = static_cast<char *>(slab);
                pl.fresh_end[c] = pl.fresh[c] + (kSlabBytes / bytes) * bytes;
            }
            block = pl.fresh[c];
            pl.fresh[c] += bytes;
        }
        pl.in_use += bytes;
    }
    std::memset(block, 0, bytes);
    return block;
}

std::size_t pool_block_size(const void *p)
{
    if (!kPoolOn || !p)
        return 0;
    Pool &pl = pool();
    std::lock_guard guard(pl.lock);
    int c = slab_class(pl, p);
    return c < 0 ? 0 : class_bytes(static_cast<std::size_t>(c));
}

bool pool_free(void *p, std::size_t size)
{
    if (!kPoolOn || !p)
        return false;
    Pool &pl = pool();
    std::lock_guard guard(pl.lock);
    int c = slab_class(pl, p);
    if (c < 0 || (size && (size > kPoolMax || class_of_size(size) != static_cast<std::size_t>(c))))
        return false;
    auto *f = static_cast<FreeBlock *>(p);
    if (f->mark == kFreeMark)
        return false; // already free
    f->next = pl.free[c];
    f->mark = kFreeMark;
    pl.free[c] = f;
    pl.in_use -= class_bytes(static_cast<std::size_t>(c));
    return true;
}

void *pool_new(std::size_t size)
{
    if (kPoolOn && size > 0 && size <= kPoolMax)
        return pool_alloc(size);
    return ::operator new(size, std::nothrow);
}

void pool_delete(void *p, std::size_t size)
{
    if (!p || pool_free(p, size))
        return;
    if (!pool_block_size(p)) // a pool block is never handed to the system allocator
        ::operator delete(p);
}

std::uint32_t pool_handle(const void *p)
{
    const char *w = s_window.load(std::memory_order_acquire);
    auto a = reinterpret_cast<std::uintptr_t>(p), base = reinterpret_cast<std::uintptr_t>(w);
    if (!w || a < base + kSlabBytes || a - base >= kWindowBytes || (a & 7))
        return 0;
    return static_cast<std::uint32_t>((a - base) >> 3);
}

void *pool_at(std::uint32_t h)
{
    return s_window.load(std::memory_order_acquire) + (static_cast<std::size_t>(h) << 3);
}

void memory_trim()
{
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
    malloc_trim(0);
#endif
}

std::size_t pool_bytes_in_use()
{
    if (!kPoolOn)
        return 0;
    Pool &pl = pool();
    std::lock_guard guard(pl.lock);
    return pl.in_use;
}

std::size_t pool_bytes_touched()
{
    if (!kPoolOn)
        return 0;
    Pool &pl = pool();
    std::lock_guard guard(pl.lock);
    std::size_t n = pl.slabs.size() * kSlabBytes;
    for (std::size_t c = 0; c < kClasses; ++c)
        n -= static_cast<std::size_t>(pl.fresh_end[c] - pl.fresh[c]);
    return n;
}

} // namespace qib
