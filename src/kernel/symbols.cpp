// The symbol table: every name in the system is interned here once and never moves or dies.
//
// Two halves: a static table of names that exist from start-up in a fixed order, found through
// an open-addressed hash, and a dynamic table of chained buckets that grows as names are met.
// Records and name characters are carved from blocks, so most new symbols allocate nothing.
//
// Lookups of existing names take no lock: the static table never changes after start-up, and a
// dynamic record is complete before it is published at the head of its bucket (release/acquire).
// Creating a symbol takes the table mutex and looks again, so two threads asking for the same
// new name get one symbol. Dynamic buckets hash the whole name (names often share long prefixes).
#include <qib/qib_kernel.h>

#include <atomic>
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

const char *const kStaticNames[kStaticSymbols] = {
#include "kernel/static_symbols.inc"
};

constexpr int kStaticSlots = 1973;
constexpr std::size_t kFirstBuckets = 4096; // doubled whenever there are more symbols than buckets
constexpr int kRecordsPerBlock = 160;
constexpr int kNameBlock = 2000;

struct SymRecord {
    t_symbol sym;
    std::atomic<SymRecord *> next;
    unsigned hash;
};

struct Buckets {
    explicit Buckets(std::size_t n) : mask(n - 1), heads(new std::atomic<SymRecord *>[n])
    {
        for (std::size_t i = 0; i < n; ++i)
            heads[i].store(nullptr, std::memory_order_relaxed);
    }
    std::size_t mask;
    std::unique_ptr<std::atomic<SymRecord *>[]> heads;
};

struct Table {
    t_symbol statics[kStaticSymbols];
    t_symbol *static_slots[kStaticSlots] = {};
    std::atomic<Buckets *> buckets{nullptr};
    std::vector<std::unique_ptr<Buckets>> bucket_arrays; // old ones stay: lock-free readers may hold them
    std::vector<SymRecord *> record_blocks;
    int records_left = 0;
    std::vector<char *> name_blocks;
    char *name_cursor = nullptr;
    int name_left = 0;
    std::atomic<long> dynamic_count{0};
};

std::mutex g_symtab_critical;
Table *g_table = nullptr;
std::once_flag g_init_once;

// Context substitution: "---name" becomes the three context digits followed by "name".
char s_context[3] = {'0', '0', '0'}; // guarded by g_symtab_critical
std::atomic<bool> s_context_inuse{false};

unsigned rawhash(const char *name)
{
    unsigned sum = 0;
    for (int i = 0; i < 8 && name[i]; ++i)
        sum += 4u * static_cast<unsigned>(static_cast<int>(static_cast<signed char>(name[i])));
    return sum & 0xFFFFu;
}

unsigned fullhash(const char *name, std::size_t len)
{
    std::size_t h = std::hash<std::string_view>{}(std::string_view(name, len));
    return static_cast<unsigned>(h ^ (h >> 32));
}

// Any thread, no lock.
t_symbol *lookupsym(Table &t, const char *name, std::size_t len, unsigned *hash)
{
    for (int slot = static_cast<int>(rawhash(name) % kStaticSlots); t.static_slots[slot];
         slot = (slot + 1) % kStaticSlots) {
        if (std::strcmp(t.static_slots[slot]->s_name, name) == 0)
            return t.static_slots[slot];
    }
    // A reader that races with a rehash may be led into another chain and miss; gensym then
    // looks again under the table mutex, so a miss here is never final.
    unsigned h = fullhash(name, len);
    Buckets *b = t.buckets.load(std::memory_order_acquire);
    for (SymRecord *r = b->heads[h & b->mask].load(std::memory_order_acquire); r;
         r = r->next.load(std::memory_order_acquire))
        if (std::strcmp(r->sym.s_name, name) == 0)
            return &r->sym;
    *hash = h;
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
    Buckets *b = t.buckets.load(std::memory_order_relaxed);
    auto &head = b->heads[hash & b->mask];
    r->next.store(head.load(std::memory_order_relaxed), std::memory_order_relaxed);
    head.store(r, std::memory_order_release);
    if (static_cast<std::size_t>(t.dynamic_count.fetch_add(1, std::memory_order_relaxed) + 1) > b->mask + 1)
        grow(t);
    return &r->sym;
}

void hashstatics(Table &t)
{
    for (int i = 0; i < kStaticSymbols; ++i) {
        t.statics[i].s_name = const_cast<char *>(kStaticNames[i]);
        t.statics[i].s_thing = nullptr;
        int slot = static_cast<int>(rawhash(kStaticNames[i]) % kStaticSlots);
        while (t.static_slots[slot])
            slot = (slot + 1) % kStaticSlots;
        t.static_slots[slot] = &t.statics[i];
    }
    auto find = [&](const char *n) {
        for (int i = 0; i < kStaticSymbols; ++i)
            if (std::strcmp(kStaticNames[i], n) == 0)
                return &t.statics[i];
        return static_cast<t_symbol *>(nullptr);
    };
    ps_int = find("int");
    ps_float = find("float");
    ps_bang = find("bang");
    ps_list = find("list");
    ps_set = find("set");
    ps_in1 = find("in1");
    ps_in2 = find("in2");
    ps_ft1 = find("ft1");
    ps_ft2 = find("ft2");
    ps_assist = find("assist");
    ps_anything = find("anything");
    ps_dblclick = find("dblclick");
    ps_click = find("click");
    ps_enable = find("enable");
    ps_update = find("update");
    ps_symbol = find("symbol");
    ps_ = &t.statics[kStaticSymbols - 1];
    for (int i = 0; i < 6; ++i)
        g_qib_ports[i] = &t.statics[508 + i];
}

} // namespace

void mess_init()
{
    std::call_once(g_init_once, [] {
        g_table = new Table;
        g_table->bucket_arrays.push_back(std::make_unique<Buckets>(kFirstBuckets));
        g_table->buckets.store(g_table->bucket_arrays.back().get());
        hashstatics(*g_table);
    });
}

t_symbol *static_symbol(int index)
{
    mess_init();
    if (index < 0 || index >= kStaticSymbols)
        return nullptr;
    return &g_table->statics[index];
}

} // namespace qib

extern "C" {

t_symbol *gensym(const char *name)
{
    using namespace qib;
    if (!name)
        name = "";
    mess_init();
    Table &t = *g_table;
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
    unsigned hash = 0;
    if (t_symbol *s = lookupsym(t, key, len, &hash))
        return s;
    if (!lock.owns_lock()) {
        lock.lock();
        if (t_symbol *s = lookupsym(t, key, len, &hash)) // another thread may have made it meanwhile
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
    mess_init();
    std::lock_guard lock(g_symtab_critical);
    post("%ld static symbols", static_cast<long>(kStaticSlots));
    return kStaticSlots + g_table->dynamic_count.load();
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
