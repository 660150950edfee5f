#include "kernel/live.h"

#include "kernel/pool.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>

#include <sys/mman.h>

// Each shard is an open-addressing set with linear probing over atomic pointer slots. Readers
// load the shard's current table and probe it without locking; writers of one shard take its
// mutex and are the only ones that store into its slots.
//
// A slot is empty (null), a tombstone (a removed entry that probes must walk past) or a live
// pointer. Inside one table a slot only turns empty again when the slot after it is empty, so no
// probe chain ever runs through it: a reader that stops at an empty slot has seen every slot the
// pointer could be in, whatever writers do meanwhile.
//
// When live entries plus tombstones pass three quarters of the table, or live entries fall below a sixteenth
// of it, the writer copies the live entries into another table and publishes that. Tables are never freed,
// since a reader may still hold one it loaded earlier: a retired table is kept as a spare and refilled the
// next time a table of its size is wanted, so under steady churn each shard keeps at most two tables of each
// size. A spare's generation is odd while it is being refilled and moves on by two each time; a reader
// compares the generation before and after its probe and starts again if it moved, so it never
// trusts a mixture of a table's old and new contents.
//
// The slots of a table of a page or more are mapped pages of their own, and a retired table gives its
// pages back to the system (they stay mapped and read as empty), so that growing through every size
// on the way to a large registry does not hold all the smaller tables' memory. A reader that finds nothing
// therefore checks that the table it probed is still the shard's current one, and starts again if
// it is not: the pages are given back only after the next table has been published.
//
// Pool blocks skip the tables: each slab the pool cuts gets a record of its block size and one
// live bit for each of its blocks, found from a pointer through a two-level index over the address
// space by slab (a top array of leaves, a leaf of slab records). Slabs and their records are never
// freed, so the index only ever gains entries and readers need nothing but acquire loads. A bit is
// set by an atomic or with release (the header written before is seen by whoever reads the bit
// set) and cleared by an atomic and before the removal count moves on, as a table slot is.

namespace qib {
namespace {

constexpr unsigned kShardBits = 4;
constexpr std::size_t kShards = std::size_t{1} << kShardBits;
constexpr std::size_t kMinSize = 64;
constexpr std::uintptr_t kTomb = 1;

using Slot = std::atomic<const void *>;
static_assert(sizeof(Slot) == sizeof(void *));

// Tables of a page or more have pages of their own, so that every retired table but the smallest
// few gives its memory back: a registry grown to hundreds of thousands of entries has passed through
// dozens of sizes in each shard.
constexpr std::size_t kMappedBytes = 4096;

// Slots for a table of n, all empty: zeroed pages for a table of a page or more, else from the heap.
Slot *new_slots(std::size_t n)
{
    const std::size_t bytes = n * sizeof(Slot);
    if (bytes >= kMappedBytes) {
        void *m = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED)
            throw std::bad_alloc();
        return static_cast<Slot *>(m); // a null pointer is all zero bytes, as fresh pages are
    }
    Slot *slots = new Slot[n];
    for (std::size_t i = 0; i < n; ++i)
        slots[i].store(nullptr, std::memory_order_relaxed);
    return slots;
}

struct Table {
    explicit Table(std::size_t n) : size(n), slots(new_slots(n)) {}

    bool mapped() const { return size * sizeof(Slot) >= kMappedBytes; }
    std::size_t after(std::size_t i) const { return i + 1 == size ? 0 : i + 1; }
    std::size_t before(std::size_t i) const { return i == 0 ? size - 1 : i - 1; }

    std::atomic<std::uint64_t> generation{0};
    const std::size_t size; // slots
    Slot *const slots;
    Table *next_spare = nullptr; // writers only
};

struct alignas(64) Shard {
    std::atomic<Table *> table{nullptr};
    // Writer state on its own cache line, so locking does not disturb readers of `table`.
    alignas(64) std::mutex writer;
    std::atomic<long> live{0};
    std::size_t used = 0; // live entries and tombstones in `table`
    Table *spares = nullptr;
};

constinit Shard s_shards[kShards];

inline std::uint64_t hash_of(const void *x)
{
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(x)) * 0x9E3779B97F4A7C15ull;
}

inline Shard &shard_of(std::uint64_t h) { return s_shards[h >> (64 - kShardBits)]; }

inline std::size_t home_of(std::uint64_t h, const Table *t)
{
    // The 32 bits below the shard's, scaled to the table's size.
    return static_cast<std::size_t>((((h << kShardBits) >> 32) * t->size) >> 32);
}

inline bool is_tomb(const void *v) { return reinterpret_cast<std::uintptr_t>(v) == kTomb; }

// Null and the tombstone marker are never objects.
inline bool storable(const void *x) { return reinterpret_cast<std::uintptr_t>(x) > kTomb; }

// Table sizes step by about a fifth (four steps to each doubling), so that a table is never much
// larger than it needs to be; a rebuilt table is at most half full. The steps are fixed, so that a
// retired table of the same step can be refilled.
std::size_t table_size(std::size_t want)
{
    static constexpr std::size_t kSixteenths[4] = {16, 19, 23, 27};
    for (unsigned k = 0;; ++k) {
        const std::size_t size = (kMinSize << (k / 4)) * kSixteenths[k % 4] / 16;
        if (size >= want * 2)
            return size;
    }
}

Table *take_spare(Shard &s, std::size_t size)
{
    for (Table **p = &s.spares; *p; p = &(*p)->next_spare)
        if ((*p)->size == size) {
            Table *t = *p;
            *p = t->next_spare;
            t->next_spare = nullptr;
            return t;
        }
    return nullptr;
}

void place(Table *t, const void *x)
{
    std::size_t i = home_of(hash_of(x), t);
    while (t->slots[i].load(std::memory_order_relaxed))
        i = t->after(i);
    t->slots[i].store(x, std::memory_order_release);
}

// Under the shard's mutex: moves the live entries into a table sized for `want` of them with room
// to grow, publishes it and keeps `old` as a spare.
Table *rebuild(Shard &s, Table *old, std::size_t want)
{
    const std::size_t size = table_size(want);
    Table *t = take_spare(s, size);
    std::uint64_t generation = 0;
    const bool reused = t != nullptr;
    if (reused) {
        // Readers still holding this table see the odd generation before any slot changes: each
        // slot store below is a release after it.
        generation = t->generation.load(std::memory_order_relaxed) + 1;
        t->generation.store(generation, std::memory_order_relaxed);
        for (std::size_t i = 0; i < t->size; ++i)
            t->slots[i].store(nullptr, std::memory_order_release);
    } else {
        t = new Table(size);
    }
    std::size_t used = 0;
    if (old)
        for (std::size_t i = 0; i < old->size; ++i) {
            const void *v = old->slots[i].load(std::memory_order_relaxed);
            if (storable(v)) {
                place(t, v);
                ++used;
            }
        }
    if (reused)
        t->generation.store(generation + 1, std::memory_order_release);
    s.table.store(t, std::memory_order_release);
    s.used = used;
    if (old) {
        // Readers still probing the old table see empty slots from here on, and go round again
        // when they find the shard's table has changed.
        if (old->mapped())
            madvise(old->slots, old->size * sizeof(Slot), MADV_DONTNEED);
        old->next_spare = s.spares;
        s.spares = old;
    }
    return t;
}

// The live bits of one pool slab; the words follow the record.
struct SlabBits {
    std::uint32_t block_bytes;
    std::uint32_t reciprocal; // 2^32 / block_bytes, rounded up: offset * reciprocal >> 32 is the block
    std::uint32_t blocks;
    std::uint32_t words_n;

    std::atomic<std::uint64_t> *words() { return reinterpret_cast<std::atomic<std::uint64_t> *>(this + 1); }
};
static_assert(sizeof(SlabBits) % alignof(std::atomic<std::uint64_t>) == 0);

constexpr unsigned kSlabShift = 16;
static_assert(std::size_t{1} << kSlabShift == kPoolSlabBytes);
constexpr unsigned kAddressBits = 48; // the user half of the address space
constexpr unsigned kLeafBits = 16;
constexpr unsigned kTopBits = kAddressBits - kSlabShift - kLeafBits;
constexpr std::size_t kLeafSize = std::size_t{1} << kLeafBits;

using Leaf = std::atomic<SlabBits *>;
// Mostly zero pages never touched: one leaf covers 4 GiB and one page of a leaf 32 MiB of slabs.
constinit std::atomic<Leaf *> s_leaves[std::size_t{1} << kTopBits];
std::mutex s_slab_writer;
std::size_t s_slab_bits_bytes = 0; // under s_slab_writer

// Pool blocks' live count, spread over a few cache lines so that adds on several threads rarely
// share one.
struct alignas(64) Counter {
    std::atomic<long> n{0};
};
constexpr std::size_t kCounters = 16;
constinit Counter s_pool_live[kCounters];

// The bit of x when x is the start of a block of a pool slab, else null.
inline std::atomic<std::uint64_t> *slab_word(const void *x, std::uint64_t &mask)
{
    const auto a = reinterpret_cast<std::uintptr_t>(x);
    if (a >> kAddressBits)
        return nullptr;
    const Leaf *leaf = s_leaves[a >> (kSlabShift + kLeafBits)].load(std::memory_order_acquire);
    if (!leaf)
        return nullptr;
    SlabBits *b = leaf[(a >> kSlabShift) & (kLeafSize - 1)].load(std::memory_order_acquire);
    if (!b)
        return nullptr;
    const auto offset = static_cast<std::uint32_t>(a & (kPoolSlabBytes - 1));
    const auto i = static_cast<std::uint32_t>((std::uint64_t{offset} * b->reciprocal) >> 32);
    if (i * b->block_bytes != offset || i >= b->blocks)
        return nullptr; // inside a block, or past the slab's last one: the tables keep it
    mask = std::uint64_t{1} << (i % 64);
    return &b->words()[i / 64];
}

inline Counter &pool_counter(const void *x)
{
    return s_pool_live[(reinterpret_cast<std::uintptr_t>(x) >> kSlabShift) % kCounters];
}

} // namespace

void live_register_slab(const void *base, std::size_t block_bytes, std::size_t blocks)
{
    const auto a = reinterpret_cast<std::uintptr_t>(base);
    if (a >> kAddressBits || a & (kPoolSlabBytes - 1) || block_bytes < 2 || block_bytes > kPoolSlabBytes ||
        blocks == 0 || blocks * block_bytes > kPoolSlabBytes)
        return; // not a slab the index can hold: its blocks stay in the tables
    const std::size_t words_n = (blocks + 63) / 64;
    const std::size_t bytes = sizeof(SlabBits) + words_n * sizeof(std::uint64_t);
    std::lock_guard lock(s_slab_writer);
    std::atomic<Leaf *> &top = s_leaves[a >> (kSlabShift + kLeafBits)];
    Leaf *leaf = top.load(std::memory_order_relaxed);
    if (!leaf) {
        void *m = mmap(nullptr, kLeafSize * sizeof(Leaf), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                       -1, 0);
        if (m == MAP_FAILED)
            return;                    // out of memory: this slab's blocks stay in the tables
        leaf = static_cast<Leaf *>(m); // zero pages: every entry null
        top.store(leaf, std::memory_order_release);
    }
    Leaf &entry = leaf[(a >> kSlabShift) & (kLeafSize - 1)];
    if (entry.load(std::memory_order_relaxed))
        return;
    auto *b = static_cast<SlabBits *>(::operator new(bytes, std::nothrow));
    if (!b)
        return;
    b->block_bytes = static_cast<std::uint32_t>(block_bytes);
    b->reciprocal = static_cast<std::uint32_t>(((std::uint64_t{1} << 32) + block_bytes - 1) / block_bytes);
    b->blocks = static_cast<std::uint32_t>(blocks);
    b->words_n = static_cast<std::uint32_t>(words_n);
    for (std::size_t w = 0; w < words_n; ++w)
        new (&b->words()[w]) std::atomic<std::uint64_t>(0);
    entry.store(b, std::memory_order_release);
    s_slab_bits_bytes += bytes;
}

namespace live_detail {

constinit thread_local Hit t_hit{nullptr, ~std::uint64_t{0}, nullptr};
constinit std::atomic<std::uint64_t> g_removals{0};

} // namespace live_detail

void live_add(const void *x)
{
    if (!storable(x))
        return;
    std::uint64_t mask = 0;
    if (std::atomic<std::uint64_t> *w = slab_word(x, mask)) {
        // Release: whoever sees the bit set sees the header written before this call.
        if (!(w->fetch_or(mask, std::memory_order_release) & mask))
            pool_counter(x).n.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const std::uint64_t h = hash_of(x);
    Shard &s = shard_of(h);
    std::lock_guard lock(s.writer);
    Table *t = s.table.load(std::memory_order_relaxed);
    const long live = s.live.load(std::memory_order_relaxed);
    if (!t || (s.used + 1) * 4 > t->size * 3)
        t = rebuild(s, t, static_cast<std::size_t>(live) + 1);
    std::size_t i = home_of(h, t);
    std::size_t spot = SIZE_MAX;
    for (;;) {
        const void *v = t->slots[i].load(std::memory_order_relaxed);
        if (v == x)
            return;
        if (!v)
            break;
        if (spot == SIZE_MAX && is_tomb(v))
            spot = i;
        i = t->after(i);
    }
    if (spot == SIZE_MAX) {
        spot = i;
        ++s.used;
    }
    // Release: whoever sees the pointer here sees the header written before this call.
    t->slots[spot].store(x, std::memory_order_release);
    s.live.store(live + 1, std::memory_order_relaxed);
}

void live_remove(const void *x)
{
    if (!storable(x))
        return;
    std::uint64_t mask = 0;
    if (std::atomic<std::uint64_t> *w = slab_word(x, mask)) {
        if (w->fetch_and(~mask, std::memory_order_release) & mask) {
            pool_counter(x).n.fetch_sub(1, std::memory_order_relaxed);
            // After the bit is cleared, as for a table slot.
            live_detail::g_removals.fetch_add(1, std::memory_order_release);
        }
        return;
    }
    const std::uint64_t h = hash_of(x);
    Shard &s = shard_of(h);
    std::lock_guard lock(s.writer);
    Table *t = s.table.load(std::memory_order_relaxed);
    if (!t)
        return;
    std::size_t i = home_of(h, t);
    for (;;) {
        const void *v = t->slots[i].load(std::memory_order_relaxed);
        if (!v)
            return;
        if (v == x)
            break;
        i = t->after(i);
    }
    if (t->slots[t->after(i)].load(std::memory_order_relaxed)) {
        t->slots[i].store(reinterpret_cast<const void *>(kTomb), std::memory_order_release);
    } else {
        // The end of a chain: this slot and the tombstones just before it can be empty again.
        // The table is never more than three quarters used, so the walk back meets an empty slot.
        std::size_t j = i;
        do {
            t->slots[j].store(nullptr, std::memory_order_release);
            --s.used;
            j = t->before(j);
        } while (is_tomb(t->slots[j].load(std::memory_order_relaxed)));
    }
    const long live = s.live.load(std::memory_order_relaxed) - 1;
    s.live.store(live, std::memory_order_relaxed);
    // After the slot is cleared: a thread that sees the new count no longer trusts its last hit.
    live_detail::g_removals.fetch_add(1, std::memory_order_release);
    // A table left sparse by many removals costs readers cache misses: move to a smaller one.
    if (t->size > kMinSize && static_cast<std::size_t>(live) * 16 < t->size)
        rebuild(s, t, static_cast<std::size_t>(live));
}

bool live_detail::probe(const void *x)
{
    if (!storable(x))
        return false;
    // Read before the probe, so that a removal that the probe does not see moves the count past it.
    const std::uint64_t removals = g_removals.load(std::memory_order_acquire);
    std::uint64_t mask = 0;
    if (const std::atomic<std::uint64_t> *w = slab_word(x, mask)) {
        if (!(w->load(std::memory_order_acquire) & mask))
            return false;
        t_hit = Hit{x, removals, nullptr};
        return true;
    }
    const std::uint64_t h = hash_of(x);
    const Shard &s = shard_of(h);
    for (;;) {
        const Table *t = s.table.load(std::memory_order_acquire);
        if (!t)
            return false;
        const std::uint64_t generation = t->generation.load(std::memory_order_acquire);
        bool found = false;
        if (!(generation & 1)) {
            // Acquire on each slot: a found object's header is visible, and the generation check
            // below cannot move ahead of the probe. The bound keeps a probe of a table being
            // refilled finite; the check then sends it round again.
            std::size_t i = home_of(h, t);
            for (std::size_t n = 0; n < t->size; ++n) {
                const void *v = t->slots[i].load(std::memory_order_acquire);
                if (v == x) {
                    found = true;
                    break;
                }
                if (!v)
                    break;
                i = t->after(i);
            }
        }
        if (t->generation.load(std::memory_order_relaxed) != generation || (generation & 1))
            continue;
        if (found) {
            t_hit = Hit{x, removals, nullptr};
            return true;
        }
        if (s.table.load(std::memory_order_acquire) == t)
            return false;
    }
}

long live_count()
{
    long n = 0;
    for (const Shard &s : s_shards)
        n += s.live.load(std::memory_order_relaxed);
    for (const Counter &c : s_pool_live)
        n += c.n.load(std::memory_order_relaxed);
    return n;
}

std::size_t live_table_bytes()
{
    std::size_t n = 0;
    for (const Shard &s : s_shards)
        if (const Table *t = s.table.load(std::memory_order_acquire))
            n += t->size * sizeof(Slot);
    std::lock_guard lock(s_slab_writer);
    return n + s_slab_bits_bytes;
}

} // namespace qib

extern "C" int is_live_object(const void *x) { return qib::live_contains(x) ? 1 : 0; }
