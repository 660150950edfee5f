// The registry of live object headers. "Is this still a live object?" is answered here, never by
// reading a magic number through a pointer that may already be freed.
//
// Any thread, concurrently. live_contains never locks, waits or allocates: it is on the path of
// every typed message, so it costs a hash and a probe or two. live_add and live_remove lock one
// of several shards, so writers on different threads rarely meet.
//
// Ordering: a header written before live_add(x) is visible to a thread that then sees
// live_contains(x) true. Once live_remove(x) has returned, live_contains(x) is false on that
// thread and on every thread that synchronises with it afterwards; a thread racing the removal
// may still see true, as it would a moment earlier (freeing an object another thread is using
// is the caller's race, not the registry's). A removed pointer that the allocator hands out
// again can be added again. Adding a pointer twice keeps one entry; null is never live.
#pragma once

namespace qib {

void live_add(const void *x);
void live_remove(const void *x);
bool live_contains(const void *x);
// The number of distinct live pointers; exact whenever no add or remove is in flight.
long live_count();

} // namespace qib
