/*
 * Keeps a set of object addresses split over 64 shards, each with its own lock, so lookups share a
 * lock and changes block only one shard. The pointers are compared, never followed.
 */
#include "runtime/live.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <unordered_set>

namespace qib {
namespace {

constexpr std::size_t kShards = 64;

struct Shard {
    std::shared_mutex mutex;
    std::unordered_set<const void *> set;
};

std::array<Shard, kShards> &shards()
{
    static std::array<Shard, kShards> s;
    return s;
}

Shard &shard_of(const void *x)
{
    auto v = reinterpret_cast<std::uintptr_t>(x);
    // Dropping the low four bits spreads addresses 16 bytes apart: 0x1000 falls in shard 1 and
    // 0x1010 in shard 0.
    return shards()[(v >> 4 ^ v >> 12) % kShards];
}

} // namespace

void live_add(const void *x)
{
    if (!x)
        return;
    Shard &s = shard_of(x);
    std::unique_lock lock(s.mutex);
    s.set.insert(x);
}

void live_remove(const void *x)
{
    Shard &s = shard_of(x);
    std::unique_lock lock(s.mutex);
    s.set.erase(x);
}

bool live_contains(const void *x)
{
    if (!x)
        return false;
    Shard &s = shard_of(x);
    std::shared_lock lock(s.mutex);
    return s.set.count(x) != 0;
}

long live_count()
{
    long n = 0;
    for (auto &s : shards()) {
        // Shards are locked one at a time, so the total may mix moments while other threads add or
        // remove.
        std::shared_lock lock(s.mutex);
        n += static_cast<long>(s.set.size());
    }
    return n;
}

} // namespace qib

extern "C" int is_live_object(const void *x) { return qib::live_contains(x) ? 1 : 0; }
