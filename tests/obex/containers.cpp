// Linked list and hash table behaviour at their edges.
#include <thread>

#include "obex_test.h"

namespace {

using qib::test::ObexTest;
using V = std::vector<t_ptr_int>;

// Most lists here hold small integers cast to pointers, so no callback may dereference a thing.
// linklist_chuck suits them because it drops the list without freeing what it holds.
class linklist_edges : public ObexTest {};
class hashtab_edges : public ObexTest {};

long less(void *a, void *b) { return reinterpret_cast<t_ptr_int>(a) < reinterpret_cast<t_ptr_int>(b); }
long odd(void *a, void *) { return reinterpret_cast<t_ptr_int>(a) & 1; }
long never(void *, void *) { return 0; }

TEST_F(linklist_edges, insertion_answers)
{
    struct Case {
        V before;
        long index;
        t_atom_long answer;
        V after;
    };
    // Index 0 or below inserts at the front and an index past the end appends. The answer is not
    // always the landing place: appending 9 to three things puts it at index 3 yet answers 2,
    // while an empty list answers 0.
    const Case cases[] = {
        {{1, 2, 3}, 0, 0, {9, 1, 2, 3}},
        {{1, 2, 3}, -4, 0, {9, 1, 2, 3}},
        {{1, 2, 3}, 1, 1, {1, 9, 2, 3}},
        {{1, 2, 3}, 3, 2, {1, 2, 3, 9}},
        {{1, 2, 3}, 7, 2, {1, 2, 3, 9}},
        {{}, 0, 0, {9}},
        {{}, 5, 0, {9}},
    };
    for (const Case &c : cases) {
        t_linklist *l = linklist_new();
        for (t_ptr_int v : c.before)
            linklist_append(l, reinterpret_cast<void *>(v));
        EXPECT_EQ(linklist_insertindex(l, reinterpret_cast<void *>(9), c.index), c.answer) << c.index;
        EXPECT_EQ(items(l), c.after) << c.index;
        linklist_chuck(l);
    }
    EXPECT_EQ(linklist_insertindex(nullptr, nullptr, 0), -1);
    EXPECT_EQ(linklist_append(nullptr, nullptr), -1);
}

TEST_F(linklist_edges, reorder)
{
    struct Case {
        const char *what;
        void (*op)(t_linklist *);
        V before, after;
    };
    // A positive rotation moves things from the end to the front, and the step wraps at the size:
    // 4 on three things acts as 1. Appending after a reverse shows that the tail was updated too,
    // since 4 must land behind 1. A swap with a missing index changes nothing.
    const Case cases[] = {
        {"reverse", [](t_linklist *l) { linklist_reverse(l); }, {1, 2, 3}, {3, 2, 1}},
        {"reverse, append",
         [](t_linklist *l) { linklist_reverse(l), linklist_append(l, reinterpret_cast<void *>(4)); },
         {1, 2, 3},
         {3, 2, 1, 4}},
        {"rotate 1", [](t_linklist *l) { linklist_rotate(l, 1); }, {1, 2, 3}, {3, 1, 2}},
        {"rotate -1", [](t_linklist *l) { linklist_rotate(l, -1); }, {1, 2, 3}, {2, 3, 1}},
        {"rotate 4", [](t_linklist *l) { linklist_rotate(l, 4); }, {1, 2, 3}, {3, 1, 2}},
        {"rotate -3000000", [](t_linklist *l) { linklist_rotate(l, -3000001); }, {1, 2, 3}, {2, 3, 1}},
        {"rotate one", [](t_linklist *l) { linklist_rotate(l, 1); }, {1}, {1}},
        {"rotate none", [](t_linklist *l) { linklist_rotate(l, 1); }, {}, {}},
        {"swap", [](t_linklist *l) { linklist_swap(l, 0, 2); }, {1, 2, 3}, {3, 2, 1}},
        {"swap missing", [](t_linklist *l) { linklist_swap(l, 0, 3); }, {1, 2, 3}, {1, 2, 3}},
        {"sort", [](t_linklist *l) { linklist_sort(l, less); }, {3, 1, 2}, {1, 2, 3}},
        {"substitute",
         [](t_linklist *l) {
             linklist_substitute(l, reinterpret_cast<void *>(2), reinterpret_cast<void *>(5));
         },
         {1, 2, 3},
         {1, 5, 3}},
    };
    for (const Case &c : cases) {
        t_linklist *l = linklist_new();
        for (t_ptr_int v : c.before)
            linklist_append(l, reinterpret_cast<void *>(v));
        c.op(l);
        EXPECT_EQ(items(l), c.after) << c.what;
        linklist_chuck(l);
    }
}

// Equal things come out in the opposite order to the one they went in: 0x10 stood before 0x11 and
// ends behind it, with 0x21 last.
TEST_F(linklist_edges, sort_puts_equals_in_reverse)
{
    // Things compared by their upper part only: 0x10 and 0x11 are equal.
    auto upper = [](void *a, void *b) -> long {
        return (reinterpret_cast<t_ptr_int>(a) >> 4) < (reinterpret_cast<t_ptr_int>(b) >> 4);
    };
    t_linklist *l = list_of({0x21, 0x10, 0x11});
    t_llelem *cached = linklist_index2ptr(l, 1);
    linklist_sort(l, upper);
    EXPECT_EQ(items(l), (V{0x11, 0x10, 0x21}));
    EXPECT_EQ(cached->thing, reinterpret_cast<void *>(0x10)); // elements move, they are not remade
    // The new order is random, so only the size can be checked.
    linklist_shuffle(l);
    EXPECT_EQ(linklist_getsize(l), 3);
    linklist_chuck(l);
}

TEST_F(linklist_edges, access_and_search)
{
    t_linklist *l = list_of({1, 2, 3, 4});
    EXPECT_EQ(linklist_getindex(l, -1), nullptr);
    EXPECT_EQ(linklist_getindex(l, 4), nullptr);
    EXPECT_EQ(linklist_objptr2index(l, reinterpret_cast<void *>(3)), 2);
    EXPECT_EQ(linklist_objptr2index(l, nullptr), -1);
    EXPECT_EQ(linklist_ptr2index(l, linklist_index2ptr(l, 3)), 3);
    void *out = reinterpret_cast<void *>(1);
    EXPECT_EQ(linklist_findfirst(l, &out, odd, nullptr), 0);
    EXPECT_EQ(out, reinterpret_cast<void *>(1));
    // findall hands back a separate list of the matching things, which the caller must chuck; l
    // keeps its own four.
    t_linklist *found = nullptr;
    linklist_findall(l, &found, odd, nullptr);
    EXPECT_EQ(items(found), (V{1, 3}));
    linklist_chuck(found);
    // A non-null start value makes the null below prove that findall writes its output even when
    // nothing matches.
    found = reinterpret_cast<t_linklist *>(l);
    linklist_findall(l, &found, never, nullptr);
    EXPECT_EQ(found, nullptr);
    void *array[8];
    // The last argument caps the copy, so 3 of the 4 things are written; a cap of 0 is valid, a
    // null array is not.
    EXPECT_EQ(linklist_makearray(l, array, 3), 3);
    EXPECT_EQ(linklist_makearray(l, array, 0), 0);
    EXPECT_EQ(linklist_makearray(l, nullptr, 3), -1);
    linklist_chuck(l);
}

TEST_F(linklist_edges, cache_follows_removals)
{
    t_linklist *l = list_of({1, 2, 3});
    void *out = nullptr;
    linklist_next(l, reinterpret_cast<void *>(1), &out);
    EXPECT_EQ(out, reinterpret_cast<void *>(2));
    linklist_chuckindex(l, 1); // the cached element
    // Thing 2 is gone, so it has no successor. A stale cache would still lead from it to 3.
    linklist_next(l, reinterpret_cast<void *>(2), &out);
    EXPECT_EQ(out, nullptr);
    linklist_last(l, &out);
    EXPECT_EQ(out, reinterpret_cast<void *>(3));
    linklist_prev(l, reinterpret_cast<void *>(3), &out);
    EXPECT_EQ(out, reinterpret_cast<void *>(1));
    linklist_chuck(l);
}

TEST_F(linklist_edges, walks_survive_removal_from_the_callback)
{
    struct Walk {
        t_linklist *l;
        V seen;
        t_ptr_int remove_next_of; // when this thing is visited, the element after it goes too
    };
    // The order of removals matters: the index is looked up while the thing is still in the list,
    // and the follower goes first so that i stays valid. Visiting 2 therefore removes 3 and then
    // 2, and the walk must carry on at 4.
    auto fn = [](void *thing, void *arg) -> void * {
        auto *w = static_cast<Walk *>(arg);
        auto v = reinterpret_cast<t_ptr_int>(thing);
        w->seen.push_back(v);
        long i = linklist_objptr2index(w->l, thing);
        if (v == w->remove_next_of)
            linklist_chuckindex(w->l, i + 1);
        linklist_chuckindex(w->l, i);
        return nullptr;
    };
    Walk w{list_of({1, 2, 3, 4, 5}), {}, 2};
    linklist_funall(w.l, fn, &w);
    EXPECT_EQ(w.seen, (V{1, 2, 4, 5}));
    EXPECT_EQ(linklist_getsize(w.l), 0);
    linklist_chuck(w.l);
}

TEST_F(linklist_edges, owned_objects_are_freed)
{
    // delete and clear free the objects; chuck keeps them; a free method may use the list.
    t_linklist *l = linklist_new();
    t_linklist *inner1 = linklist_new();
    t_linklist *inner2 = linklist_new();
    linklist_append(l, inner1);
    linklist_append(l, inner2);
    EXPECT_EQ(linklist_deleteindex(l, 0), 0);
    EXPECT_EQ(is_live_object(inner1), 0);
    linklist_clear(l);
    EXPECT_EQ(is_live_object(inner2), 0);
    EXPECT_EQ(linklist_getsize(l), 0);
    t_linklist *kept = linklist_new();
    linklist_append(l, kept);
    linklist_chuck(l);
    EXPECT_EQ(is_live_object(l), 0);
    EXPECT_EQ(is_live_object(kept), 1);
    object_free(kept);
    EXPECT_EQ(text(), "");
}

TEST_F(linklist_edges, readonly_list_read_by_two_threads)
{
    t_linklist *l = list_of({1, 2, 3, 4, 5});
    // Set before the second thread starts and cleared after the join, so both readers run wholly
    // inside the read-only period.
    linklist_readonly(l, 1);
    // The pointer is captured by value and each run has its own sum: 1000 passes over 1 + 2 + 3 +
    // 4 + 5 give 15000.
    auto reader = [l] {
        long sum = 0;
        for (int i = 0; i < 1000; ++i)
            for (long k = 0; k < 5; ++k)
                sum += reinterpret_cast<t_ptr_int>(linklist_getindex(l, k));
        return sum;
    };
    long a = 0;
    // The thread writes a through a reference, so it may be read only after the join.
    std::thread t([&] { a = reader(); });
    long b = reader();
    t.join();
    EXPECT_EQ(a, 15000);
    EXPECT_EQ(b, 15000);
    linklist_readonly(l, 0);
    linklist_chuck(l);
}

TEST_F(hashtab_edges, slot_counts)
{
    // Zero and negative requests fall back to 59 slots. Among the others, an even request gains
    // one, as 10 gives 11, and an odd one is kept.
    const std::pair<long, long> cases[] = {{0, 59}, {-5, 59}, {10, 11}, {1, 1}, {13, 13}, {10000, 10001}};
    for (auto [asked, got] : cases) {
        t_hashtab *h = hashtab_new(asked);
        EXPECT_EQ(hashtab_getslotcount(h), got) << asked;
        object_free(h);
    }
    // A big table really holds all its slots.
    t_hashtab *h = hashtab_new(10000);
    // The first key, k0, stores a null value, so a count of 3000 also shows that null values count
    // as entries.
    for (int i = 0; i < 3000; ++i)
        hashtab_store(h, gensym(std::string("k").append(std::to_string(i)).c_str()),
                      reinterpret_cast<void *>(static_cast<t_ptr_int>(i)));
    EXPECT_EQ(hashtab_getsize(h), 3000);
    object_free(h);
}

// The table frees an object when its entry is overwritten, deleted or cleared, but not on a safe
// store or a chuck. The objects a to d pass through these paths in turn, so the order of calls
// decides who must free what.
TEST_F(hashtab_edges, values_are_owned_unless_chucked)
{
    t_hashtab *h = hashtab_new(0);
    t_linklist *a = linklist_new();
    t_linklist *b = linklist_new();
    t_symbol *k = gensym("k");
    EXPECT_EQ(hashtab_store(h, k, a), 0);
    EXPECT_EQ(hashtab_store(h, k, a), 0); // the same value again stays alive
    EXPECT_EQ(is_live_object(a), 1);
    EXPECT_EQ(hashtab_store(h, k, b), 0); // replaced: freed
    EXPECT_EQ(is_live_object(a), 0);
    EXPECT_EQ(hashtab_getsize(h), 1);
    t_linklist *c = linklist_new();
    // From here b belongs to the test again, until it is stored under another key below and freed
    // by the clear.
    EXPECT_EQ(hashtab_store_safe(h, k, c), 0); // replaced safely: kept
    EXPECT_EQ(is_live_object(b), 1);
    void *v = nullptr;
    EXPECT_EQ(hashtab_lookup(h, k, &v), 0);
    EXPECT_EQ(v, c);
    EXPECT_EQ(hashtab_chuckkey(h, k), 0);
    EXPECT_EQ(is_live_object(c), 1);
    // A failed lookup also resets v, which still held c.
    EXPECT_EQ(hashtab_lookup(h, k, &v), -1);
    EXPECT_EQ(v, nullptr);
    EXPECT_EQ(hashtab_store(h, k, c), 0);
    EXPECT_EQ(hashtab_delete(h, k), 0);
    EXPECT_EQ(is_live_object(c), 0);
    EXPECT_EQ(hashtab_delete(h, k), -1);
    // A plain pointer is never freed.
    int plain = 0;
    EXPECT_EQ(hashtab_store(h, k, &plain), 0);
    EXPECT_EQ(hashtab_delete(h, k), 0);
    hashtab_store(h, gensym("b"), b);
    EXPECT_EQ(hashtab_clear(h), 0);
    EXPECT_EQ(is_live_object(b), 0);
    EXPECT_EQ(hashtab_getsize(h), 0);
    t_linklist *d = linklist_new();
    hashtab_store(h, k, d);
    EXPECT_EQ(hashtab_chuck(h), 0);
    EXPECT_EQ(is_live_object(h), 0);
    EXPECT_EQ(is_live_object(d), 1);
    object_free(d);
    EXPECT_EQ(hashtab_store(nullptr, k, nullptr), -1);
    EXPECT_EQ(hashtab_chuck(nullptr), -1);
    EXPECT_EQ(text(), "");
}

TEST_F(hashtab_edges, keys_and_walks)
{
    // Five entries will go into three slots, so some must share a slot, and the walks have to
    // reach them all.
    t_hashtab *h = hashtab_new(3);
    long count = 4;
    t_symbol *mine[4] = {};
    t_symbol **keys = mine;
    // An empty table answers count 0 and a null keys pointer even though the caller offered room
    // for four.
    EXPECT_EQ(hashtab_getkeys(h, &count, &keys), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(keys, nullptr);
    for (const char *k : {"a", "b", "c", "d", "e"})
        hashtab_store(h, gensym(k), reinterpret_cast<void *>(static_cast<t_ptr_int>(k[0])));
    // Null keys and a count of 0 ask for an allocated array, which the caller releases with
    // freebytes using the returned count.
    count = 0;
    keys = nullptr;
    EXPECT_EQ(hashtab_getkeys(h, &count, &keys), 0);
    ASSERT_EQ(count, 5);
    std::string all;
    for (long i = 0; i < count; ++i)
        all += keys[i]->s_name;
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, "abcde");
    freebytes(keys, static_cast<size_t>(count) * sizeof(t_symbol *));
    // Now count is the room in the caller's own array: two of the five keys are written and the
    // pointer stays the same.
    count = 2;
    keys = mine;
    hashtab_getkeys(h, &count, &keys);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(keys, mine);
    void *v = nullptr;
    auto is_c = [](void *value, void *) -> long { return reinterpret_cast<t_ptr_int>(value) == 'c'; };
    EXPECT_EQ(hashtab_findfirst(h, &v, is_c, nullptr), 0);
    EXPECT_EQ(v, reinterpret_cast<void *>('c'));
    long entries = 0;
    // Unlike findfirst, whose callback gets the value, funall passes the whole entry, so the
    // callback can read the key.
    hashtab_funall(
        h,
        [](void *entry, void *arg) -> void * {
            ++*static_cast<long *>(arg);
            EXPECT_NE(static_cast<t_hashtab_entry *>(entry)->key, nullptr);
            return nullptr;
        },
        &entries);
    EXPECT_EQ(entries, 5);
    hashtab_print(h);
    EXPECT_NE(text().find("total size is 5 entries\nusing 3 out of 3 slots\n"), std::string::npos);
    object_free(h);
}

TEST_F(hashtab_edges, methodall_forwards_to_live_values)
{
    t_hashtab *h = hashtab_new(5);
    t_linklist *a = linklist_new();
    t_linklist *b = linklist_new();
    hashtab_store(h, gensym("a"), a);
    hashtab_store(h, gensym("b"), b);
    hashtab_store(h, gensym("plain"), reinterpret_cast<void *>(0x40));
    // The message goes to both lists with 6 as its argument. The value 0x40 is no live object and
    // must be skipped, not dereferenced.
    hashtab_methodall(h, gensym("append"), 6);
    EXPECT_EQ(items(a), (V{6}));
    EXPECT_EQ(items(b), (V{6}));
    object_free(h);
    EXPECT_EQ(is_live_object(a), 0);
}

} // namespace
