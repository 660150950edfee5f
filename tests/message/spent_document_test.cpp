// Documents read once by their only holder: the pages behind the reader go back to the system,
// and what is read is the same as from memory that is kept.
#include <cstring>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "atoms.h"
#include "recorder.h"
#include "message/binbuf.h"
#include "message/eval.h"
#include "message/read_once.h"

namespace {

using qib::ReadOnce;
using qib::test::from_text;
using qib::test::recorder_free;
using qib::test::recorder_log;
using qib::test::recorder_new;

const std::size_t kPage = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));

// Pages of [p, p + n) held in memory, counting every page the range touches.
std::size_t resident_pages(const void *p, std::size_t n)
{
    const auto first = reinterpret_cast<std::uintptr_t>(p) & ~(kPage - 1);
    const auto last = reinterpret_cast<std::uintptr_t>(p) + n;
    std::vector<unsigned char> in((last - first + kPage - 1) / kPage);
    if (mincore(reinterpret_cast<void *>(first), last - first, in.data()) != 0)
        return SIZE_MAX;
    std::size_t held = 0;
    for (unsigned char c : in)
        held += c & 1;
    return held;
}

// Many messages to two receivers, with commas and a "$1" argument, large enough that reading it
// gives pages back several times.
std::string many_messages(int n)
{
    std::string text;
    for (int i = 0; i < n; ++i) {
        const std::string k = std::to_string(i);
        text += (i % 2 ? "left " : "right ") + k + " 1.5 word $1 " + k + ", bang " + k + ";";
    }
    return text;
}

class spent_document : public qib::test::KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        left_ = recorder_new("left");
        right_ = recorder_new("right");
        recorder_log().clear();
    }
    void TearDown() override
    {
        recorder_free(left_);
        recorder_free(right_);
        recorder_log().clear();
    }
    // What the receivers got from evaluating text, as a kept binbuf or as a spent one.
    std::vector<std::string> evaluated(const std::string &text, bool spent, t_binbuf **left = nullptr)
    {
        recorder_log().clear();
        t_binbuf *b = from_text(text);
        t_atom arg[1];
        arg[0].a_type = A_SYM;
        arg[0].a_w.w_sym = gensym("arg");
        if (spent) {
            qib::PrivateBinbuf in_place(b);
            binbuf_eval(b, 1, arg, nullptr);
        } else {
            binbuf_eval(b, 1, arg, nullptr);
        }
        if (left)
            *left = b;
        else
            freeobject(b);
        return recorder_log();
    }
    qib::test::Recorder *left_ = nullptr, *right_ = nullptr;
};

TEST(read_once, gives_back_whole_pages_behind_the_reader_in_steps)
{
    const std::size_t size = 4 * ReadOnce::kStep;
    void *map = mmap(nullptr, size + 2 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    auto *base = static_cast<unsigned char *>(map);
    std::memset(base, 0xAB, size + 2 * kPage);
    unsigned char *begin = base + 100; // the first page is shared with what lies before
    ReadOnce read(begin, size);

    read.passed(ReadOnce::kStep - 1); // less than a step: nothing goes
    EXPECT_EQ(begin[0], 0xAB);
    EXPECT_EQ(begin[kPage], 0xAB);

    read.passed(ReadOnce::kStep + 10);
    EXPECT_EQ(base[0], 0xAB) << "the page holding the start is kept";
    EXPECT_EQ(begin[kPage - 100], 0) << "the first whole page is given back";
    const std::size_t cut = ((100 + ReadOnce::kStep + 10) & ~(kPage - 1)) - 100; // last whole page's end
    EXPECT_EQ(begin[cut - 1], 0);
    EXPECT_EQ(begin[cut], 0xAB) << "the page the reader stands in is kept";
    EXPECT_EQ(begin[ReadOnce::kStep + 10], 0xAB);

    read.passed(size); // to the end: the page past it, which the memory shares, is kept
    EXPECT_EQ(begin[size - 1], 0xAB);
    EXPECT_EQ(begin[size - kPage - 1], 0);
    EXPECT_EQ(begin[size], 0xAB);
    munmap(map, size + 2 * kPage);

    ReadOnce none; // reads nothing and gives nothing back
    none.passed(SIZE_MAX - 1);
}

TEST_F(spent_document, a_spent_binbuf_sends_what_a_kept_one_sends_and_gives_its_pages_back)
{
    const std::string text = many_messages(40000);
    const std::vector<std::string> kept = evaluated(text, false);
    ASSERT_EQ(kept.size(), 80000u);
    EXPECT_EQ(kept[1], "right: bang 0");
    EXPECT_EQ(kept[79998], "left: list 39999 1.5 word arg 39999");

    t_binbuf *b = from_text(text);
    const std::size_t bytes = static_cast<std::size_t>(b->b_size);
    const char *mem = *b->b_shit;
    const std::size_t before = resident_pages(mem, bytes);
    freeobject(b);
    ASSERT_GT(bytes, 8 * ReadOnce::kStep);

    t_binbuf *spent = nullptr;
    EXPECT_EQ(evaluated(text, true, &spent), kept);
    // Every page but the last step of the types and of the values went back, and the binbuf is
    // empty rather than left with pages that read as zeros.
    EXPECT_LE(resident_pages(*spent->b_shit, bytes), 2 * (ReadOnce::kStep / kPage + 2));
    EXPECT_GT(before, bytes / kPage - 2);
    EXPECT_EQ(binbuf_countatoms(spent), 0);
    t_atom a;
    binbuf_firstatom(spent, &a);
    EXPECT_EQ(a.a_type, A_NOTHING);
    freeobject(spent);
}

TEST_F(spent_document, a_spent_atom_array_sends_what_a_kept_one_sends)
{
    t_binbuf *b = from_text(many_messages(30000));
    std::vector<t_atom> atoms;
    ASSERT_TRUE(qib::binbuf_decode(b, atoms));
    freeobject(b);
    std::vector<t_atom> copy = atoms;
    recorder_log().clear();
    qib::atoms_loadeval(static_cast<long>(copy.size()), copy.data(), 0, nullptr, false);
    const std::vector<std::string> kept = recorder_log();
    ASSERT_EQ(kept.size(), 60000u);
    recorder_log().clear();
    {
        qib::PrivateAtoms in_place(atoms.data());
        qib::atoms_loadeval(static_cast<long>(atoms.size()), atoms.data(), 0, nullptr, false);
    }
    EXPECT_EQ(recorder_log(), kept);
    EXPECT_EQ(atoms[atoms.size() / 2].a_type, A_NOTHING) << "what was given back reads as zeros";
}

} // namespace
