// The symbol table: every name in the system is interned here once and never moves or dies.
//
// One table of chained buckets holds every name. The static names, which exist from start-up in
// a fixed order so that code can name them by index, are records in the same buckets as the
// names met later; each name is hashed once, and a record keeps its hash and length so that a
// lookup compares characters only when both match. Records and name characters are carved from
// blocks, so most new symbols allocate nothing.
//
// Lookups of existing names take no lock: a record is complete before it is published at the
// head of its bucket (release/acquire), and the static records are published before the table
// is. Creating a symbol takes the table mutex and, if any symbol was made since its lookup
// began, looks again, so two threads asking for the same new name get one symbol. The hash
// covers the whole name (names often share long prefixes).
#include <qib/qib_kernel.h>

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/symbols.h"

t_symbol *ps_int, *ps_float, *ps_bang, *ps_list, *ps_set, *ps_in1, *ps_in2, *ps_ft1, *ps_ft2, *ps_assist,
    *ps_anything, *ps_dblclick, *ps_click, *ps_enable, *ps_update, *ps_symbol, *ps_;

t_symbol *g_qib_ports[6];

namespace qib {
namespace {

constexpr const char *kStaticNames[kStaticSymbols] = {
#include "kernel/static_symbols.inc"
};

constexpr long kStaticSlots = 1973;         // the size symtab_total reports for the static part
constexpr std::size_t kFirstBuckets = 4096; // doubled whenever there are more new names than buckets
static_assert(std::has_single_bit(kFirstBuckets) && kStaticSymbols < 32767);
constexpr int kRecordsPerBlock = 160;
constexpr int kNameBlock = 2000;

// The name hash, the same at compile time (for the static names) and at run time.
constexpr std::uint64_t load_bytes(const char *p, int n)
{
    if (!std::is_constant_evaluated() && std::endian::native == std::endian::little) {
        if (n == 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            return w;
        }
        std::uint32_t w;
        std::memcpy(&w, p, 4);
        return w;
    }
    std::uint64_t w = 0;
    for (int i = 0; i < n; ++i)
        w |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    return w;
}

constexpr unsigned name_hash(const char *p, std::size_t len)
{
    constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
    std::uint64_t h = (len + 1) * 0xFF51AFD7ED558CCDull;
    std::size_t n = len;
    for (; n >= 8; n -= 8, p += 8) {
        h = (h ^ load_bytes(p, 8)) * kMul;
        h ^= h >> 32;
    }
    std::uint64_t tail = 0;
    if (n >= 4)
        tail = load_bytes(p, 4) | load_bytes(p + n - 4, 4) << 32;
    else if (n > 0)
        tail = static_cast<unsigned char>(p[0]) |
               static_cast<std::uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8 |
               static_cast<std::uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16;
    h ^= tail;
    h ^= h >> 30;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBull;
    h ^= h >> 31;
    return static_cast<unsigned>(h);
}

// Each static name's hash and length, and its place in the first bucket array's chains: the
// static name linked after it (-1 for none) and whether it heads its bucket. Linking them at
// start-up then only writes.
struct StaticKey {
    unsigned hash;
    unsigned short len;
    short next;
    bool head;
};

constexpr std::array<StaticKey, kStaticSymbols> kStaticKeys = [] {
    std::array<StaticKey, kStaticSymbols> keys{};
    std::array<short, kFirstBuckets> last{};
    last.fill(-1);
    for (int i = 0; i < kStaticSymbols; ++i) {
        std::size_t len = std::string_view(kStaticNames[i]).size();
        unsigned h = name_hash(kStaticNames[i], len);
        short &in_bucket = last[h & (kFirstBuckets - 1)];
        keys[i] = {h, static_cast<unsigned short>(len), in_bucket, true};
        if (in_bucket >= 0)
            keys[static_cast<std::size_t>(in_bucket)].head = false;
        in_bucket = static_cast<short>(i);
    }
    return keys;
}();

constexpr int static_index(std::string_view name)
{
    for (int i = 0; i < kStaticSymbols; ++i)
        if (name == kStaticNames[i])
            return i;
    return -1;
}

// The common names the kernel keeps in globals, all of them static names.
constexpr std::string_view kCommonNames[] = {"int",   "float",  "bang",   "list",   "set",      "in1",
                                             "in2",   "ft1",    "ft2",    "assist", "anything", "dblclick",
                                             "click", "enable", "update", "symbol"};
constexpr auto kCommonIndex = [] {
    std::array<int, std::size(kCommonNames)> at{};
    for (std::size_t i = 0; i < at.size(); ++i)
        at[i] = static_index(kCommonNames[i]);
    return at;
}();
static_assert([] {
    for (int i : kCommonIndex)
        if (i < 0)
            return false;
    return true;
}());
static_assert(std::string_view(kStaticNames[kStaticSymbols - 1]).empty());
t_symbol **const kCommonGlobals[] = {
    &ps_int, &ps_float,  &ps_bang,     &ps_list,     &ps_set,   &ps_in1,    &ps_in2,    &ps_ft1,
    &ps_ft2, &ps_assist, &ps_anything, &ps_dblclick, &ps_click, &ps_enable, &ps_update, &ps_symbol};
static_assert(std::size(kCommonGlobals) == std::size(kCommonNames));

// A t_symbol is the first member, so a symbol's address is its record's.
struct SymRecord {
    t_symbol sym{};
    std::atomic<SymRecord *> next{nullptr};
    unsigned hash = 0;
    unsigned len = 0;
};

struct Buckets {
    Buckets(std::atomic<SymRecord *> *first, std::size_t n) : mask(n - 1), heads(first) {}
    explicit Buckets(std::size_t n) : mask(n - 1), owned(new std::atomic<SymRecord *>[n]), heads(owned.get())
    {
        for (std::size_t i = 0; i < n; ++i)
            heads[i].store(nullptr, std::memory_order_relaxed);
    }
    std::size_t mask;
    std::unique_ptr<std::atomic<SymRecord *>[]> owned; // empty for the first array
    std::atomic<SymRecord *> *heads;
};

// The static records and the first bucket array start zeroed in the program's own storage.
constinit SymRecord g_statics[kStaticSymbols];
constinit std::atomic<SymRecord *> g_first_heads[kFirstBuckets];

struct Table {
    std::atomic<Buckets *> buckets{nullptr};
    std::vector<std::unique_ptr<Buckets>> bucket_arrays; // old ones stay: lock-free readers may hold them
    std::vector<SymRecord *> record_blocks;
    int records_left = 0;
    std::vector<char *> name_blocks;
    char *name_cursor = nullptr;
    int name_left = 0;
    // Stored (release) only once a new record is linked and any growth is done, so a lookup that
    // began after reading a count sees every record counted by it.
    std::atomic<long> dynamic_count{0};
};

std::mutex g_symtab_critical;
std::atomic<Table *> g_table{nullptr}; // published complete, static records linked
std::once_flag g_init_once;

// Context substitution: "---name" becomes the three context digits followed by "name".
char s_context[3] = {'0', '0', '0'}; // guarded by g_symtab_critical
std::atomic<bool> s_context_inuse{false};

Table &table()
{
    Table *t = g_table.load(std::memory_order_acquire);
    if (!t) [[unlikely]] {
        mess_init();
        t = g_table.load(std::memory_order_acquire);
    }
    return *t;
}

// Any thread, no lock.
t_symbol *lookupsym(Table &t, const char *name, std::size_t len, unsigned hash)
{
    // A reader that races with a rehash may be led into another chain and miss; a rehash comes
    // only with a new symbol, after which gensym looks again under the table mutex, so a miss
    // here is never final.
    Buckets *b = t.buckets.load(std::memory_order_acquire);
    for (SymRecord *r = b->heads[hash & b->mask].load(std::memory_order_acquire); r;
         r = r->next.load(std::memory_order_acquire))
        if (r->hash == hash && r->len == len && std::memcmp(r->sym.s_name, name, len) == 0)
            return &r->sym;
    return nullptr;
}

// Under the table mutex.
void grow(Table &t)
{
    Buckets *old = t.buckets.load(std::memory_order_relaxed);
    auto fresh = std::make_unique<Buckets>((old->mask + 1) * 2);
    for (std::size_t i = 0; i <= old->mask; ++i) {
        SymRecord *r = old->heads[i].load(std::memory_order_relaxed);
        while (r) {
            SymRecord *next = r->next.load(std::memory_order_relaxed);
            auto &head = fresh->heads[r->hash & fresh->mask];
            r->next.store(head.load(std::memory_order_relaxed), std::memory_order_release);
            head.store(r, std::memory_order_release);
            r = next;
        }
    }
    t.buckets.store(fresh.get(), std::memory_order_release);
    t.bucket_arrays.push_back(std::move(fresh));
}

t_symbol *newsym(Table &t, const char *name, std::size_t len, unsigned hash)
{
    if (t.records_left == 0) {
        auto *block = new (std::nothrow) SymRecord[kRecordsPerBlock];
        if (!block) {
            hate("no space for new symbol");
            return nullptr;
        }
        t.record_blocks.push_back(block);
        t.records_left = kRecordsPerBlock;
    }
    if (static_cast<int>(len) + 1 > t.name_left) {
        auto *block = new (std::nothrow) char[kNameBlock];
        if (!block) {
            hate("no space for new string");
            return nullptr;
        }
        t.name_blocks.push_back(block);
        t.name_cursor = block;
        t.name_left = kNameBlock;
    }
    char *copy = t.name_cursor;
    std::memcpy(copy, name, len);
    copy[len] = 0;
    t.name_cursor += len + 1;
    t.name_left -= static_cast<int>(len) + 1;

    SymRecord *r = &t.record_blocks.back()[kRecordsPerBlock - t.records_left];
    --t.records_left;
    r->sym.s_name = copy;
    r->sym.s_thing = nullptr;
    r->hash = hash;
    r->len = static_cast<unsigned>(len);
    Buckets *b = t.buckets.load(std::memory_order_relaxed);
    auto &head = b->heads[hash & b->mask];
    r->next.store(head.load(std::memory_order_relaxed), std::memory_order_relaxed);
    head.store(r, std::memory_order_release);
    long count = t.dynamic_count.load(std::memory_order_relaxed) + 1;
    if (static_cast<std::size_t>(count) > b->mask + 1)
        grow(t);
    t.dynamic_count.store(count, std::memory_order_release);
    return &r->sym;
}

Table *make_table()
{
    auto *t = new Table;
    t->bucket_arrays.push_back(std::make_unique<Buckets>(g_first_heads, kFirstBuckets));
    Buckets *b = t->bucket_arrays.back().get();
    t->buckets.store(b, std::memory_order_relaxed);
    for (int i = 0; i < kStaticSymbols; ++i) {
        const StaticKey &k = kStaticKeys[i];
        SymRecord &r = g_statics[i];
        r.sym.s_name = const_cast<char *>(kStaticNames[i]);
        r.hash = k.hash;
        r.len = k.len;
        r.next.store(k.next < 0 ? nullptr : &g_statics[k.next], std::memory_order_relaxed);
        if (k.head)
            b->heads[k.hash & b->mask].store(&r, std::memory_order_relaxed);
    }
    for (std::size_t i = 0; i < std::size(kCommonGlobals); ++i)
        *kCommonGlobals[i] = &g_statics[kCommonIndex[i]].sym;
    ps_ = &g_statics[kStaticSymbols - 1].sym;
    for (int i = 0; i < 6; ++i)
        g_qib_ports[i] = &g_statics[508 + i].sym;
    return t;
}

} // namespace

void mess_init()
{
    if (g_table.load(std::memory_order_acquire))
        return;
    std::call_once(g_init_once, [] { g_table.store(make_table(), std::memory_order_release); });
}

t_symbol *static_symbol(int index)
{
    mess_init();
    if (index < 0 || index >= kStaticSymbols)
        return nullptr;
    return &g_statics[index].sym;
}

} // namespace qib

extern "C" {

t_symbol *gensym(const char *name)
{
    using namespace qib;
    if (!name)
        name = "";
    Table &t = table();
    char buf[kMaxSymbolLength + 1];
    std::size_t len;
    const char *key = name;
    bool substitute = name[0] == '-' && name[1] == '-' && name[2] == '-' && name[3] != '-' &&
                      s_context_inuse.load(std::memory_order_acquire);
    std::unique_lock lock(g_symtab_critical, std::defer_lock);
    if (substitute) {
        lock.lock(); // the context digits
        buf[0] = s_context[0];
        buf[1] = s_context[1];
        buf[2] = s_context[2];
        len = 3 + strnlen(name + 3, kMaxSymbolLength - 3);
        std::memcpy(buf + 3, name + 3, len - 3);
        buf[len] = 0;
        key = buf;
    } else {
        len = strnlen(name, kMaxSymbolLength + 1);
        if (len > static_cast<std::size_t>(kMaxSymbolLength)) {
            len = kMaxSymbolLength;
            std::memcpy(buf, name, len);
            buf[len] = 0;
            key = buf;
        }
    }
    unsigned hash = name_hash(key, len);
    long seen = t.dynamic_count.load(std::memory_order_acquire);
    if (t_symbol *s = lookupsym(t, key, len, hash))
        return s;
    if (!lock.owns_lock()) {
        lock.lock();
        // Another thread may have made the name, or grown the buckets under the lookup, meanwhile;
        // if no symbol was made since the count was read, the lookup saw the whole table.
        if (t.dynamic_count.load(std::memory_order_relaxed) != seen)
            if (t_symbol *s = lookupsym(t, key, len, hash))
                return s;
    }
    return newsym(t, key, len, hash);
}

t_object *symbol_thing(const t_symbol *s)
{
    return std::atomic_ref<t_object *>(const_cast<t_symbol *>(s)->s_thing).load(std::memory_order_acquire);
}

void symbol_setthing(t_symbol *s, t_object *thing)
{
    std::atomic_ref<t_object *>(s->s_thing).store(thing, std::memory_order_release);
}

// Symbols are handed out as permanent pointers held everywhere (classes, bindings, atoms in
// plug-ins), so releasing the table would leave them all dangling: it stays until the process ends.
void mess_free(void) {}

long symtab_total(void)
{
    using namespace qib;
    Table &t = table();
    std::lock_guard lock(g_symtab_critical);
    post("%ld static symbols", kStaticSlots);
    return kStaticSlots + t.dynamic_count.load();
}

void utils_setcontext(void *, long n)
{
    std::lock_guard lock(qib::g_symtab_critical);
    unsigned long v = static_cast<unsigned long>(n < 0 ? -n : n);
    qib::s_context[0] = static_cast<char>('0' + v / 100 % 10);
    qib::s_context[1] = static_cast<char>('0' + v / 10 % 10);
    qib::s_context[2] = static_cast<char>('0' + v % 10);
}

long utils_usecontext(long flag)
{
    std::lock_guard lock(qib::g_symtab_critical);
    return qib::s_context_inuse.exchange(flag != 0) ? 1 : 0;
}

} // extern "C"
