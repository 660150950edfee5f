// The small-block pool behind getbytes: blocks up to kPoolMax bytes come from 64 KiB slabs, one
// size class per slab, with no header and no allocator overhead per block. A box costs several
// small blocks (the box, its object, inlets, outlets, cords), so this is most of what a box costs.
//
// Any thread; one lock. Each slab is made known to the live registry as it is cut, which keeps
// the liveness of the slab's blocks in bits of its own. Slabs are never given back to the system: a freed
// block is kept for the next block of its class. Under AddressSanitizer the pool is off (every block comes
// from the system allocator), so that the sanitizer still sees each block's bounds and lifetime.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace qib {

constexpr std::size_t kPoolMax = 512;
// Slabs are this size and aligned to it.
constexpr std::size_t kPoolSlabBytes = 64 * 1024;

// Whether the pool serves blocks at all in this build.
bool pool_enabled();
// A zeroed block of `size` (1..kPoolMax) bytes, or null when memory runs out. Blocks up to 128
// bytes are aligned to 8, larger ones to 16.
void *pool_alloc(std::size_t size);
// The size class of the pool block p (its usable bytes), or 0 when p is not one.
std::size_t pool_block_size(const void *p);
// Gives a pool block back. False (nothing freed) when p is not a pool block in use, or was
// allocated for another size class than `size` (0: any).
bool pool_free(void *p, std::size_t size);
// Storage for a C++ object of `size` bytes: a pool block when the pool serves that size, else
// from the system allocator. Null when memory runs out. pool_delete gives it back with the same size.
void *pool_new(std::size_t size);
void pool_delete(void *p, std::size_t size);
// Short names for pool blocks: the pool cuts its slabs from one reserved window of address space
// where it can, so that a block there is named by 29 bits (its offset in 8-byte steps), which
// leaves the three low bits of a 32-bit word for a tag. 0 when p is not 8-aligned inside the window
// (the pool is off, the window could not be reserved or is spent, or p is not the pool's).
std::uint32_t pool_handle(const void *p);
// The address a handle names (h from pool_handle, not 0).
void *pool_at(std::uint32_t h);
// Gives the system allocator's free pages back to the system (what a large load freed, before a
// window's boxes take memory of their own).
void memory_trim();
// The bytes of the blocks in use (their size classes), for the benchmarks.
std::size_t pool_bytes_in_use();
// The bytes of the slabs cut so far, less the parts of each class's newest slab never handed out:
// what the pool has touched. Beside pool_bytes_in_use, the free blocks kept for reuse.
std::size_t pool_bytes_touched();

// An allocator for node-based containers with one entry an object (a map keyed by box): each
// node is a pool block, without the system allocator's overhead.
template <class T> struct PoolAllocator {
    using value_type = T;
    static_assert(alignof(T) <= 8, "pool blocks are aligned to 8");

    PoolAllocator() = default;
    template <class U> PoolAllocator(const PoolAllocator<U> &) noexcept {}

    T *allocate(std::size_t n)
    {
        if (n > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_array_new_length();
        if (void *p = pool_new(n * sizeof(T)))
            return static_cast<T *>(p);
        throw std::bad_alloc();
    }
    void deallocate(T *p, std::size_t n) noexcept { pool_delete(p, n * sizeof(T)); }

    template <class U> bool operator==(const PoolAllocator<U> &) const noexcept { return true; }
};

} // namespace qib
