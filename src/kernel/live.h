// The registry of live object headers. "Is this still a live object?" is answered here, never by
// reading a magic number through a pointer that may already be freed.
//
// Any thread, concurrently. live_contains never locks, waits or allocates: it is on the path of
// every typed message, so it costs a hash and a probe or two, or less for the pointer this thread
// found last. live_add and live_remove lock one of several shards, so writers on different threads
// rarely meet.
//
// A pointer to the start of a small-block pool block keeps its liveness in a bit of its slab
// instead (set and cleared without a lock), so that the objects most of a patcher is made of cost
// the tables nothing. Every other pointer, including one inside a pool block but not at its start,
// is kept in the tables.
//
// Ordering: a header written before live_add(x) is visible to a thread that then sees
// live_contains(x) true. Once live_remove(x) has returned, live_contains(x) is false on that
// thread and on every thread that synchronises with it afterwards; a thread racing the removal
// may still see true, as it would a moment earlier (freeing an object another thread is using
// is the caller's race, not the registry's). A removed pointer that the allocator hands out
// again can be added again. Adding a pointer twice keeps one entry; null is never live.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace qib {

void live_add(const void *x);
void live_remove(const void *x);
// The number of distinct live pointers; exact whenever no add or remove is in flight.
long live_count();
// The bytes of the tables in use (their slots) and of the pool slabs' live bits, for the benchmarks.
std::size_t live_table_bytes();

// For the small-block pool: the slab at `base` (aligned to kPoolSlabBytes) holds `blocks` blocks of
// `block_bytes` each from its start. Called once for each slab, before any of its blocks is handed
// out; a slab is never given back, and its blocks keep their size.
void live_register_slab(const void *base, std::size_t block_bytes, std::size_t blocks);

namespace live_detail {

// The last pointer this thread found live, and the count of removals when it looked. Every
// removal moves the count on, so the hit stands only while no removal has happened since.
// Typed dispatch keeps beside it the method table entry a message to that object last took.
struct Hit {
    const void *x;
    std::uint64_t removals;
    void *entry;
};
extern constinit thread_local Hit t_hit;
extern constinit std::atomic<std::uint64_t> g_removals;

bool probe(const void *x);

} // namespace live_detail

inline bool live_contains(const void *x)
{
    const live_detail::Hit &h = live_detail::t_hit;
    if (h.x == x && h.removals == live_detail::g_removals.load(std::memory_order_acquire))
        return true;
    return live_detail::probe(x);
}

} // namespace qib
