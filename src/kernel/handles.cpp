/*
 * Keeps one serial per address in a mutex-guarded map; a handle resolves only while the live
 * registry holds its address and the map still pairs it with the same serial.
 */
#include "kernel/handles.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

#include "kernel/live.h"

namespace qib {

namespace {

std::mutex s_lock;
std::unordered_map<const void *, std::uint64_t> s_serials;
std::uint64_t s_next = 0;
// Whether any object has a handle: freeing takes the lock only then.
std::atomic<long> s_count{0};

} // namespace

ObjectHandle handle_of(const void *x)
{
    if (!x || !live_contains(x))
        return {};
    std::lock_guard<std::mutex> hold(s_lock);
    // Later handles to an object share its first serial. Serials start at 1, leaving 0 to the
    // empty handle.
    auto [at, made] = s_serials.try_emplace(x, s_next + 1);
    if (made) {
        ++s_next;
        s_count.store(static_cast<long>(s_serials.size()), std::memory_order_release);
    }
    return {x, at->second};
}

void *handle_get(const ObjectHandle &h)
{
    if (!h.x || !live_contains(h.x))
        return nullptr;
    std::lock_guard<std::mutex> hold(s_lock);
    auto at = s_serials.find(h.x);
    // If an address had serial 5, was forgotten and then got 6, a handle carrying 5 yields null
    // here.
    return at != s_serials.end() && at->second == h.serial ? const_cast<void *>(h.x) : nullptr;
}

void handle_forget(const void *x)
{
    if (s_count.load(std::memory_order_acquire) == 0)
        return;
    std::lock_guard<std::mutex> hold(s_lock);
    if (s_serials.erase(x))
        s_count.store(static_cast<long>(s_serials.size()), std::memory_order_release);
}

long handle_count() { return s_count.load(std::memory_order_acquire); }

} // namespace qib
