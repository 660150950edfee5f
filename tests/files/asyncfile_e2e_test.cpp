// The asynchronous file ring in the started program: many threads reading one file, a full
// ring, an unknown operation, a large write read back, the end-of-file calls, and the program's
// quit while requests are queued.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "qib_program.h"

#include "files/asyncfile.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBlock = 4096;
constexpr int kBlocks = 256;

// Polls for a condition another thread makes true; false after the timeout.
template <class F> bool eventually(F done, std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    const auto until = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() > until)
            return false;
        std::this_thread::yield();
    }
    return true;
}

unsigned char pattern(std::size_t at) { return static_cast<unsigned char>((at * 131 + at / 4096) & 0xff); }

// Holds the worker in a callback until released.
struct Gate {
    std::atomic<bool> entered{false}, released{false};
    static void hold(t_asyncfile_params *p)
    {
        auto *g = static_cast<Gate *>(p->arg);
        g->entered = true;
        while (!g->released)
            std::this_thread::yield();
    }
};

class asyncfile_e2e : public qib::test::StartedProgram {
protected:
    void SetUp() override
    {
        StartedProgram::SetUp();
        std::string bytes(kBlock * kBlocks, 0);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(pattern(i));
        write_file("pattern.bin", bytes);
        ASSERT_EQ(asyncfile_create("pattern.bin", folder_, 1, 0, &file_, 0), 0);
        ASSERT_NE(file_, nullptr);
    }
    void TearDown() override
    {
        if (file_) {
            EXPECT_EQ(asyncfile_close(file_), 0);
        }
        StartedProgram::TearDown();
    }
    t_asyncfile *file_ = nullptr;
};

struct Reader {
    int thread = 0;
    std::vector<t_asyncfile_params> params;
    std::vector<std::vector<unsigned char>> bufs;
    std::vector<int> order; // sequence numbers as the callbacks ran (worker thread only)
    std::atomic<int> done{0};
    std::atomic<int> wrong{0};
};

void read_done(t_asyncfile_params *p)
{
    auto *r = static_cast<Reader *>(p->arg);
    const int seq = static_cast<int>(p - r->params.data());
    r->order.push_back(seq);
    bool ok = p->result == 0 && p->actualcount == kBlock && p->requestcount == kBlock;
    for (int i = 0; ok && i < kBlock; ++i)
        ok = static_cast<unsigned char *>(p->buf)[i] == pattern(static_cast<std::size_t>(p->position) + i);
    if (!ok)
        ++r->wrong;
    r->done.fetch_add(1, std::memory_order_release);
}

TEST_F(asyncfile_e2e, eight_threads_read_in_submission_order_with_correct_data)
{
    constexpr int kThreads = 8, kReads = 256;
    std::vector<Reader> readers(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        Reader &r = readers[t];
        r.thread = t;
        r.params.resize(kReads);
        r.bufs.assign(kReads, std::vector<unsigned char>(kBlock));
        threads.emplace_back([&r, this] {
            for (int i = 0; i < kReads; ++i) {
                t_asyncfile_params &p = r.params[i];
                asyncfile_params_default(&p);
                p.file = file_;
                p.buf = r.bufs[i].data();
                p.requestcount = kBlock;
                p.position = static_cast<int64_t>((i * 7 + r.thread * 13) % kBlocks) * kBlock;
                p.callback = read_done;
                p.arg = &r;
                while (asyncfile_read(&p) != 0)
                    std::this_thread::yield(); // a full ring: try again
            }
        });
    }
    for (auto &t : threads)
        t.join();
    for (Reader &r : readers)
        ASSERT_TRUE(eventually([&] { return r.done.load(std::memory_order_acquire) == kReads; }));
    for (Reader &r : readers) {
        EXPECT_EQ(r.wrong, 0) << "thread " << r.thread;
        ASSERT_EQ(r.order.size(), std::size_t(kReads));
        for (int i = 0; i < kReads; ++i)
            EXPECT_EQ(r.order[i], i) << "thread " << r.thread;
    }

    // A waited read has run its callback by the time it returns.
    Reader one;
    one.params.resize(1);
    one.bufs.assign(1, std::vector<unsigned char>(kBlock));
    t_asyncfile_params &p = one.params[0];
    p = {};
    p.file = file_;
    p.flags = ASYNCFILE_WAIT;
    p.buf = one.bufs[0].data();
    p.requestcount = kBlock;
    p.position = 3 * kBlock;
    p.callback = read_done;
    p.arg = &one;
    ASSERT_EQ(asyncfile_read(&p), 0);
    EXPECT_EQ(one.done.load(), 1);
    EXPECT_EQ(one.wrong.load(), 0);
}

TEST_F(asyncfile_e2e, a_full_ring_refuses_the_next_request_and_unknown_operations_fail)
{
    Gate gate;
    t_asyncfile_params hold{};
    hold.file = file_;
    hold.operation = ASYNCFILE_OP_GETEOF;
    hold.callback = Gate::hold;
    hold.arg = &gate;
    ASSERT_EQ(qib::asyncfile_submit(&hold), 0);
    ASSERT_TRUE(eventually([&] { return gate.entered.load(); }));

    static std::atomic<int> ran{0};
    ran = 0;
    std::vector<t_asyncfile_params> queued(qib::kAsyncfileSlots + 1);
    std::vector<unsigned char> buf(16);
    for (auto &p : queued) {
        p = {};
        p.file = file_;
        p.buf = buf.data();
        p.requestcount = 16;
        p.callback = [](t_asyncfile_params *) { ++ran; };
    }
    for (int i = 0; i < qib::kAsyncfileSlots; ++i)
        ASSERT_EQ(asyncfile_read(&queued[i]), 0) << i;
    EXPECT_EQ(asyncfile_read(&queued.back()), -1);

    // Closing while the ring is full: the close is refused, yet it waits for the file's queued
    // reads before the handle goes, and answers the close's result.
    std::atomic<bool> closing{false};
    std::thread release([&] {
        eventually([&] { return closing.load(); });
        std::this_thread::yield();
        gate.released = true;
    });
    closing = true;
    EXPECT_EQ(asyncfile_close(file_), 0);
    EXPECT_EQ(ran.load(), qib::kAsyncfileSlots); // the refused request's callback never runs
    file_ = nullptr;
    release.join();

    // An operation the ring does not know completes with -1, and its callback runs.
    static std::atomic<int> unknown_result{0};
    ASSERT_EQ(asyncfile_create("pattern.bin", folder_, 1, 0, &file_, 0), 0);
    t_asyncfile_params odd{};
    odd.file = file_;
    odd.operation = 99;
    odd.flags = ASYNCFILE_WAIT;
    odd.callback = [](t_asyncfile_params *p) { unknown_result = p->result + 1000; };
    ASSERT_EQ(qib::asyncfile_submit(&odd), 0);
    EXPECT_EQ(odd.result, -1);
    EXPECT_EQ(unknown_result.load(), 999);
    EXPECT_EQ(qib::asyncfile_submit(nullptr), -1);
}

TEST_F(asyncfile_e2e, a_megabyte_written_through_the_ring_reads_back_and_eof_follows)
{
    t_asyncfile *out = nullptr;
    ASSERT_EQ(asyncfile_create("big.bin", folder_, 3, QIB_FOURCC('?', '?', '?', '?'), &out, 0), 0);
    std::vector<unsigned char> data(1 << 20);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = pattern(i * 3);
    t_asyncfile_params *w = asyncfile_params_new();
    ASSERT_NE(w, nullptr);
    w->file = out;
    w->flags = ASYNCFILE_WAIT;
    w->buf = data.data();
    w->requestcount = static_cast<int32_t>(data.size());
    ASSERT_EQ(asyncfile_write(w), 0);
    EXPECT_EQ(w->result, 0);
    EXPECT_EQ(w->actualcount, static_cast<int32_t>(data.size()));
    asyncfile_params_free(w);

    int64_t eof = -1;
    EXPECT_EQ(asyncfile_geteof(out, &eof), 0);
    EXPECT_EQ(eof, static_cast<int64_t>(data.size()));

    std::vector<unsigned char> back(data.size() + 100, 0);
    t_asyncfile_params r{};
    r.file = out;
    r.flags = ASYNCFILE_WAIT;
    r.buf = back.data();
    r.requestcount = static_cast<int32_t>(back.size()); // past the end
    ASSERT_EQ(asyncfile_read(&r), 0);
    EXPECT_EQ(r.result, -39);
    EXPECT_EQ(r.actualcount, static_cast<int32_t>(data.size()));
    EXPECT_EQ(r.requestcount, r.actualcount);
    EXPECT_EQ(std::memcmp(back.data(), data.data(), data.size()), 0);

    EXPECT_EQ(asyncfile_seteof(out, 1000), 0);
    EXPECT_EQ(asyncfile_geteof(out, &eof), 0);
    EXPECT_EQ(eof, 1000);
    EXPECT_EQ(asyncfile_close(out), 0);
    EXPECT_EQ(std::filesystem::file_size(dir_ + "/big.bin"), 1000u);

    // A file that did not open: its record is handed back with no handle and closes at once.
    t_asyncfile *missing = nullptr;
    EXPECT_EQ(asyncfile_create("nothing.bin", folder_, 1, 0, &missing, 0), -43);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->fh, nullptr);
    t_asyncfile_params q{};
    q.file = missing;
    q.flags = ASYNCFILE_WAIT;
    q.requestcount = 4;
    ASSERT_EQ(asyncfile_read(&q), 0);
    EXPECT_EQ(q.result, -1);
    EXPECT_EQ(asyncfile_close(missing), 0);
}

// The program's quit with requests queued: they are performed, a read made once termination
// has begun is refused, the file's close waits behind them, and the quit ends soon after the
// worker is let go. Run in a process of its own, since the program does not start again.
void quit_with_requests_queued(t_asyncfile *file)
{
    Gate gate;
    t_asyncfile_params hold{};
    hold.file = file;
    hold.operation = ASYNCFILE_OP_GETEOF;
    hold.callback = Gate::hold;
    hold.arg = &gate;
    if (qib::asyncfile_submit(&hold) != 0 || !eventually([&] { return gate.entered.load(); }))
        std::_Exit(2);

    static std::atomic<int> ran{0};
    constexpr int kQueued = 1000;
    std::vector<t_asyncfile_params> queued(kQueued);
    std::vector<std::vector<unsigned char>> bufs(kQueued, std::vector<unsigned char>(kBlock));
    int accepted = 0;
    for (int i = 0; i < kQueued; ++i) {
        t_asyncfile_params &p = queued[i];
        p = {};
        p.file = file;
        p.buf = bufs[i].data();
        p.requestcount = kBlock;
        p.position = static_cast<int64_t>(i % kBlocks) * kBlock;
        p.callback = [](t_asyncfile_params *) { ++ran; };
        accepted += asyncfile_read(&p) == 0;
    }
    std::atomic<short> closed{1};
    std::atomic<bool> refused_during_quit{false};
    Clock::time_point released_at = Clock::now();
    std::thread helper([&] { closed = asyncfile_close(file); }); // waits behind the queued reads
    std::thread during([&] {
        if (!eventually([] { return qib::asyncfile_exiting(); }))
            return;
        t_asyncfile_params late{};
        late.requestcount = 1;
        late.buf = bufs[0].data();
        refused_during_quit = asyncfile_read(&late) == -1;
        released_at = Clock::now();
        gate.released = true;
    });
    qib::app_shutdown(); // the program's quit: its quit tasks end the ring
    const auto quit_ended = Clock::now();
    during.join();
    helper.join();
    t_asyncfile_params after{};
    std::fprintf(stderr, "quit: accepted=%d refused=%d ran=%d closed=%d fast=%d after=%ld\n", accepted,
                 int(refused_during_quit.load()), ran.load(), int(closed.load()),
                 int(quit_ended - released_at < std::chrono::seconds(1)), asyncfile_read(&after));
    std::_Exit(0);
}

TEST_F(asyncfile_e2e, quitting_with_requests_queued_performs_them_and_then_refuses)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    t_asyncfile *file = file_;
    file_ = nullptr; // closed by the quit's own process
    EXPECT_EXIT(quit_with_requests_queued(file), ::testing::ExitedWithCode(0),
                "quit: accepted=1000 refused=1 ran=1000 closed=0 fast=1 after=-1");
    EXPECT_EQ(asyncfile_close(file), 0); // this process's ring still runs
}

} // namespace
