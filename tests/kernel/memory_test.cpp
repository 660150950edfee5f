#include "qib_test.h"

#include <algorithm>
#include <cstring>

#include "kernel/classes.h"
#include "kernel/live.h"
#include "kernel/memory.h"
#include "kernel/memoryheap.h"
#include "kernel/pool.h"

namespace {

class memory : public qib::test::KernelTest {
protected:
    void TearDown() override
    {
        qib::memory_fail_after(-1);
        g_qib_memislow = 0;
    }
};

TEST_F(memory, blocks)
{
    for (std::size_t size : {1, 8, 9, 24, 16383, 16384, 100000}) {
        char *p = getbytes(size);
        ASSERT_NE(p, nullptr);
        std::memset(p, 0x5A, size);
        freebytes(p, size);
        char *q = getbytes16(size);
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(q) % 16, 0u) << size;
        freebytes16(q, size);
    }
    char *keep = getbytes(32);
    freebytes(keep, 0); // does nothing: the block is still ours
    keep[31] = 1;
    freebytes(keep, 32);
    freebytes(nullptr, 8);
}

// Blocks handed back dirty come out zeroed again, from the pool and from the system alike.
TEST_F(memory, zeroed_blocks_are_zero_after_reuse)
{
    for (std::size_t size : {8, 472, 512, 513, 15992, 200000}) {
        for (int round = 0; round < 2; ++round) {
            char *p = qib::getbytes_zeroed(size);
            ASSERT_NE(p, nullptr) << size;
            EXPECT_EQ(std::count(p, p + size, 0), static_cast<long>(size)) << size;
            std::memset(p, 0xA5, size);
            freebytes(p, size);
        }
    }
}

TEST_F(memory, failure_raises_the_low_memory_flag)
{
    g_qib_memislow = 0;
    qib::memory_fail_after(0);
    EXPECT_EQ(getbytes(64), nullptr);
    EXPECT_EQ(g_qib_memislow, 1);
    EXPECT_EQ(sysmem_newptr(64), nullptr);
    EXPECT_EQ(sysmem_newhandle(64), nullptr);
    qib::memory_fail_after(-1);
    char *p = getbytes(64);
    EXPECT_NE(p, nullptr);
    freebytes(p, 64);
    EXPECT_EQ(g_qib_memislow, 1); // stays raised
}

TEST_F(memory, statistics_keep_their_texts)
{
    utils_resetcount();
    char *a = getbytes(1);   // 8
    char *b = getbytes(9);   // 16
    char *c = getbytes16(1); // 16
    freebytes(a, 1);
    utils_report();
    EXPECT_EQ(lines(), (std::vector<std::string>{"s_util_heap_qib_mem: gb 24, fb 8",
                                                 "s_util_heap_qib_16mem: gb 16, fb 0"}));
    freebytes(b, 9);
    freebytes16(c, 1);
}

TEST_F(memory, pointers_and_handles)
{
    char *p = sysmem_newptrclear(10);
    EXPECT_EQ(sysmem_ptrsize(p), 10u);
    EXPECT_EQ(p[9], 0);
    std::memcpy(p, "0123456789", 10);
    p = sysmem_resizeptrclear(p, 20);
    EXPECT_EQ(std::string(p, 10), "0123456789");
    EXPECT_EQ(p[19], 0);
    sysmem_copyptr(p, p + 2, 5); // overlapping
    EXPECT_EQ(std::string(p, 8), "01012347");
    sysmem_freeptr(p);

    t_handle h = sysmem_newhandle(3);
    std::memcpy(*h, "abc", 3);
    char tail[] = "def";
    EXPECT_EQ(sysmem_ptrandhand(tail, h, 0), -1);
    EXPECT_EQ(sysmem_handlesize(h), 3u);
    EXPECT_EQ(sysmem_ptrandhand(nullptr, h, 2), -1);
    EXPECT_EQ(sysmem_ptrandhand(tail, h, 3), 0);
    EXPECT_EQ(std::string(*h, 6), "abcdef");
    EXPECT_EQ(sysmem_ptrbeforehand(tail, h, 2), 0);
    EXPECT_EQ(std::string(*h, sysmem_handlesize(h)), "deabcdef");
    EXPECT_EQ(growhandle(h, 2), 0);
    EXPECT_EQ(std::string(*h, 2), "de");
    qib::memory_fail_after(0);
    EXPECT_EQ(growhandle(h, 1000), 1);
    EXPECT_NE(sysmem_resizehandle(h, 1000), 0);
    qib::memory_fail_after(-1);
    EXPECT_EQ(std::string(*h, 2), "de"); // a failed resize keeps the data
    EXPECT_EQ(sysmem_lockhandle(h, 1), 0);
    EXPECT_NE(sysmem_lockhandle(h, 0), 0);
    sysmem_hlock(h);
    EXPECT_NE(sysmem_lockhandle(h, 0), 0);
    disposhandle(h);
}

std::vector<void *> s_freed;
void *node_free(void *x)
{
    s_freed.push_back(x);
    return nullptr;
}

TEST_F(memory, freeraw_calls_the_free_function_and_ends_the_life)
{
    t_class c{};
    c.c_size = sizeof(t_tinyobject) + 16;
    c.c_freefun = reinterpret_cast<method>(node_free);
    char *x = getbytes(static_cast<std::size_t>(c.c_size));
    qib::live_add(x);
    s_freed.clear();
    freeraw(x, &c);
    EXPECT_EQ(s_freed, std::vector<void *>{x});
    EXPECT_FALSE(is_live_object(x));
}

} // namespace

namespace {

class memory_heaps : public qib::test::KernelTest {
protected:
    void TearDown() override
    {
        qib::memory_fail_after(-1);
        g_qib_memislow = 0;
        memoryheap_dispose(heap);
    }
    t_memoryheap *heap = nullptr;
};

// A 64 KB heap that can get no spare chunk: the mark 1,024 bytes before the chunk's end raises
// the flag while blocks are still handed out, and the chunk's end refuses the next one.
TEST_F(memory_heaps, low_mark_sets_memislow_before_the_heap_runs_out)
{
    heap = memoryheap_new(65536, 8, 2048, 3);
    ASSERT_NE(heap, nullptr);
    g_qib_memislow = 0;
    qib::memory_fail_after(0); // no spare chunk can be had
    long handed = 0, first_low = -1;
    while (char *b = qib::memoryheap_getbytes(heap, 64)) {
        b[63] = 1;
        ++handed;
        if (first_low < 0 && g_qib_memislow)
            first_low = handed;
    }
    EXPECT_EQ(handed, 65536 / 64);
    EXPECT_EQ(first_low, (65536 - 1024) / 64 + 1); // the first block to end past the mark
    EXPECT_EQ(g_qib_memislow, 1);
}

TEST_F(memory_heaps, free_lists_answer_what_was_freed)
{
    heap = memoryheap_new(65536, 8, 2048, 3);
    ASSERT_NE(heap, nullptr);
    std::vector<char *> blocks;
    for (int i = 0; i < 10; ++i)
        blocks.push_back(qib::memoryheap_getbytes(heap, 20));
    EXPECT_EQ(memoryheap_total(heap), 0);
    for (char *b : blocks) {
        std::memset(b, 0x5A, 20);
        qib::memoryheap_freebytes(heap, b, 20);
    }
    EXPECT_EQ(memoryheap_total(heap), 10 * 24);
    // 20 and 24 share a list: the newest freed block comes back first, cleared.
    char *again = qib::memoryheap_getbytes(heap, 24);
    EXPECT_EQ(again, blocks.back());
    EXPECT_EQ(again[0], 0);
    EXPECT_EQ(memoryheap_total(heap), 9 * 24);
    // 1 and 8 share a list; 9 takes the next.
    char *one = qib::memoryheap_getbytes(heap, 1), *eight = qib::memoryheap_getbytes(heap, 8);
    qib::memoryheap_freebytes(heap, one, 1);
    EXPECT_EQ(qib::memoryheap_getbytes(heap, 8), one);
    qib::memoryheap_freebytes(heap, eight, 8);
    EXPECT_NE(qib::memoryheap_getbytes(heap, 9), eight);
    qib::memoryheap_freebytes(heap, again, 0); // does nothing
    EXPECT_EQ(memoryheap_total(heap), 9 * 24 + 8);
    // Blocks the lists cannot hold go to the system and come back to it.
    char *big = qib::memoryheap_getbytes(heap, 16384);
    ASSERT_NE(big, nullptr);
    big[16383] = 1;
    qib::memoryheap_freebytes(heap, big, 16384);
    EXPECT_EQ(memoryheap_total(heap), 9 * 24 + 8);
}

// With a spare chunk, a spent chunk gives way to it and the flag stays down.
TEST_F(memory_heaps, a_spare_chunk_follows_a_spent_one)
{
    heap = memoryheap_new(4096, 16, 64, 4);
    ASSERT_NE(heap, nullptr);
    memoryheap_poll(heap);
    g_qib_memislow = 0;
    for (int i = 0; i < 3 * 4096 / 64; ++i) {
        char *b = qib::memoryheap_getbytes(heap, 64);
        ASSERT_NE(b, nullptr) << i;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % 16, 0u);
    }
    EXPECT_EQ(g_qib_memislow, 0);
    EXPECT_EQ(memoryheap_new(4096, 12, 64, 4), nullptr); // a grain that is no power of two
    EXPECT_EQ(memoryheap_new(512, 8, 64, 3), nullptr);   // no room above the mark
}

// The program's two heaps exist from start-up; freelist_total counts what lies on their lists
// and the pool's free blocks.
TEST_F(memory_heaps, utils_heaps_and_freelist_total)
{
    ASSERT_NE(qib::util_heap(), nullptr);
    ASSERT_NE(qib::util_heap16(), nullptr);
    utils_poll();
    const long before = freelist_total();
    char *a = qib::memoryheap_getbytes(qib::util_heap(), 40);
    char *b = qib::memoryheap_getbytes(qib::util_heap16(), 40);
    qib::memoryheap_freebytes(qib::util_heap(), a, 40);
    qib::memoryheap_freebytes(qib::util_heap16(), b, 40);
    EXPECT_EQ(freelist_total() - before, 40 + 48);
    if (qib::pool_enabled()) {
        char *c = getbytes(100);
        const long mid = freelist_total();
        freebytes(c, 100);
        EXPECT_EQ(freelist_total() - mid, 104); // its size class
    }
}

} // namespace
