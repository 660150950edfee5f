// The registry of live object headers. "Is this still a live object?" is answered here, never by
// reading a magic number through a pointer that may already be freed.
//
// Any thread. Lookups take a shared lock on one of several shards, so the per-message check does
// not serialise the threads that send.
#pragma once

namespace qib {

void live_add(const void *x);
void live_remove(const void *x);
bool live_contains(const void *x);
long live_count();

} // namespace qib
