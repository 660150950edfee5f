// The symbol table: every name in the system is interned here once and never moves or dies.
//
// Two halves: a static table of names that exist from start-up in a fixed order, found through
// an open-addressed hash, and a dynamic table of chained buckets that grows as names are met.
// Records and name characters are carved from blocks, so most new symbols allocate nothing.
#include <qib/qib_kernel.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/symbols.h"

t_symbol *ps_int, *ps_float, *ps_bang, *ps_list, *ps_set, *ps_in1, *ps_in2, *ps_ft1, *ps_ft2, *ps_assist,
    *ps_anything, *ps_dblclick, *ps_click, *ps_enable, *ps_update, *ps_symbol, *ps_;

t_symbol *g_qib_ports[6];

namespace qib {
namespace {

const char *const kStaticNames[kStaticSymbols] = {
#include "runtime/static_symbols.inc"
};

// Must stay larger than kStaticSymbols, because probing for a name that is not there stops only at
// an empty slot.
constexpr int kStaticSlots = 1973;
// A power of two that matches the 0x7FF mask in lookupsym: 2048 - 1 is 0x7FF. Change both
// together, or the mask will miss buckets or run past the array.
constexpr int kBuckets = 2048;
constexpr int kRecordsPerBlock = 160;
constexpr int kNameBlock = 2000;

struct SymRecord {
    t_symbol sym;
    SymRecord *next;
};

// Allocated once by mess_init and kept, since callers hold t_symbol pointers into statics and the
// record blocks. The vectors may reallocate as they grow, but they hold only pointers to blocks,
// so the records and characters stay where they are.
struct Table {
    t_symbol statics[kStaticSymbols];
    t_symbol *static_slots[kStaticSlots] = {};
    SymRecord *buckets[kBuckets] = {};
    std::vector<SymRecord *> record_blocks;
    int records_left = 0;
    std::vector<char *> name_blocks;
    char *name_cursor = nullptr;
    int name_left = 0;
    long dynamic_count = 0;
};

// Guards the dynamic half, the block cursors and the context settings. The names in the static
// half are fixed during mess_init and only read later, which is why static_symbol needs no lock.
// The mutex is not recursive, so code that holds it must not call gensym.
std::mutex g_symtab_critical;
Table *g_table = nullptr;
std::once_flag g_init_once;

// Context substitution: "---name" becomes the three context digits followed by "name".
char s_context[3] = {'0', '0', '0'};
bool s_context_inuse = false;

// Adds up to eight leading characters, taken as signed and multiplied by 4, and keeps 16 bits.
// "int" gives 4 * (105 + 110 + 116) = 1324. Order does not count, so names with the same letters
// collide, as do names that differ only after the eighth character; the callers' strcmp tells them
// apart.
unsigned rawhash(const char *name)
{
    unsigned sum = 0;
    for (int i = 0; i < 8 && name[i]; ++i)
        sum += 4u * static_cast<unsigned>(static_cast<int>(static_cast<signed char>(name[i])));
    return sum & 0xFFFFu;
}

// Searches the static half first, so a static name is never duplicated in a bucket. On a miss it
// returns null and writes the bucket that newsym should link into; on a hit *bucket is left alone.
// The caller holds the lock.
t_symbol *lookupsym(Table &t, const char *name, unsigned hash, int *bucket)
{
    for (int slot = static_cast<int>(hash % kStaticSlots); t.static_slots[slot];
         slot = (slot + 1) % kStaticSlots) {
        if (std::strcmp(t.static_slots[slot]->s_name, name) == 0)
            return t.static_slots[slot];
    }
    int b = static_cast<int>(hash & 0x7FF);
    for (SymRecord *r = t.buckets[b]; r; r = r->next)
        if (std::strcmp(r->sym.s_name, name) == 0)
            return &r->sym;
    *bucket = b;
    return nullptr;
}

t_symbol *newsym(Table &t, const char *name, std::size_t len, int bucket)
{
    // The record block comes first; if the name block then fails, no record has been taken and the
    // next call can still use this one.
    if (t.records_left == 0) {
        auto *block = new (std::nothrow) SymRecord[kRecordsPerBlock];
        if (!block) {
            bug("no space for new symbol");
            return nullptr;
        }
        t.record_blocks.push_back(block);
        t.records_left = kRecordsPerBlock;
    }
    // The terminator counts too: with 5 bytes left, "hello" needs 6 and starts a new block, and
    // the 5 bytes stay unused. A name with its terminator must fit in kNameBlock.
    if (static_cast<int>(len) + 1 > t.name_left) {
        auto *block = new (std::nothrow) char[kNameBlock];
        if (!block) {
            bug("no space for new string");
            return nullptr;
        }
        t.name_blocks.push_back(block);
        t.name_cursor = block;
        t.name_left = kNameBlock;
    }
    // The characters are copied because the key may be gensym's stack buffer or memory the caller
    // will reuse.
    char *copy = t.name_cursor;
    std::memcpy(copy, name, len);
    copy[len] = 0;
    t.name_cursor += len + 1;
    t.name_left -= static_cast<int>(len) + 1;

    // Counts up from the front of the newest block: 160 left gives index 0, 159 left gives index
    // 1.
    SymRecord *r = &t.record_blocks.back()[kRecordsPerBlock - t.records_left];
    --t.records_left;
    r->sym.s_name = copy;
    r->sym.s_thing = nullptr;
    r->next = t.buckets[bucket];
    t.buckets[bucket] = r;
    ++t.dynamic_count;
    return &r->sym;
}

// Fills the static half in list order, so index i in kStaticNames is index i in statics. It runs
// inside call_once, before the table is used.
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
    // A plain scan instead of gensym, which would enter mess_init again while call_once is still
    // running and deadlock. A name missing from the list gives null.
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
    // This one and the ports below are picked by position, not by name, so adding or moving
    // entries in the static list changes which symbols they are.
    ps_ = &t.statics[kStaticSymbols - 1];
    for (int i = 0; i < 6; ++i)
        g_qib_ports[i] = &t.statics[508 + i];
}

} // namespace

void mess_init()
{
    std::call_once(g_init_once, [] {
        g_table = new Table;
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

// Returns the one symbol for a name, so equal names can be compared by pointer. Null is taken as
// the empty name, and a result of null means a block could not be allocated.
t_symbol *gensym(const char *name)
{
    using namespace qib;
    if (!name)
        name = "";
    mess_init();
    // Held from the context check to the insertion; otherwise two threads could both miss the same
    // new name and create two symbols for it.
    std::lock_guard lock(g_symtab_critical);
    char buf[kMaxSymbolLength + 1];
    std::size_t len;
    const char *key = name;
    // With context 042, "---foo" becomes "042foo" and a bare "---" becomes "042". A fourth dash
    // turns the substitution off, so "----foo" is interned as written.
    if (s_context_inuse && name[0] == '-' && name[1] == '-' && name[2] == '-' && name[3] != '-') {
        buf[0] = s_context[0];
        buf[1] = s_context[1];
        buf[2] = s_context[2];
        len = 3 + strnlen(name + 3, kMaxSymbolLength - 3);
        std::memcpy(buf + 3, name + 3, len - 3);
        buf[len] = 0;
        key = buf;
    } else {
        // Looking one character past the limit tells a name that just fits from one that is too
        // long. Only the long one is cut and copied, so long names that agree up to the limit
        // share a symbol.
        len = strnlen(name, kMaxSymbolLength + 1);
        if (len > static_cast<std::size_t>(kMaxSymbolLength)) {
            len = kMaxSymbolLength;
            std::memcpy(buf, name, len);
            buf[len] = 0;
            key = buf;
        }
    }
    int bucket = 0;
    if (t_symbol *s = lookupsym(*g_table, key, rawhash(key), &bucket))
        return s;
    return newsym(*g_table, key, len, bucket);
}

t_object *symbol_thing(const t_symbol *s)
{
    // The acquire pairs with the release in symbol_setthing: a thread that sees the new pointer
    // also sees what was written to the object before it was bound.
    return std::atomic_ref<t_object *>(const_cast<t_symbol *>(s)->s_thing).load(std::memory_order_acquire);
}

void symbol_setthing(t_symbol *s, t_object *thing)
{
    std::atomic_ref<t_object *>(s->s_thing).store(thing, std::memory_order_release);
}

long symtab_total(void)
{
    using namespace qib;
    mess_init();
    std::lock_guard lock(g_symtab_critical);
    post("%ld static symbols", static_cast<long>(kStaticSlots));
    return kStaticSlots + g_table->dynamic_count;
}

// Keeps the last three decimal digits of the absolute value: -42 gives 042 and 1234 gives 234.
// Symbols already interned keep their names; only later gensym calls see the change.
void utils_setcontext(void *, long n)
{
    std::lock_guard lock(qib::g_symtab_critical);
    unsigned long v = static_cast<unsigned long>(n < 0 ? -n : n);
    qib::s_context[0] = static_cast<char>('0' + v / 100 % 10);
    qib::s_context[1] = static_cast<char>('0' + v / 10 % 10);
    qib::s_context[2] = static_cast<char>('0' + v % 10);
}

// Returns the earlier setting as 0 or 1, so a caller can switch substitution on for a while and
// then restore it.
long utils_usecontext(long flag)
{
    std::lock_guard lock(qib::g_symtab_critical);
    long old = qib::s_context_inuse ? 1 : 0;
    qib::s_context_inuse = flag != 0;
    return old;
}

} // extern "C"
