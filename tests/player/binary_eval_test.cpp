// Binary patchers played by the program: their words are evaluated as the stream holds them.
// The fixtures are written by tests/fixtures/binary/make_binary.py.
#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <vector>

#include "run_qib.h"

namespace {

using qib::test::ProcResult;
using qib::test::run_qib;

std::string fixture(const char *name) { return std::string(QIB_FIXTURES) + "/binary/" + name; }

std::vector<std::string> output_lines(const std::string &text)
{
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        out.push_back(text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos));
        if (nl == std::string::npos)
            break;
        pos = nl + 1;
    }
    return out;
}

bool has(const std::vector<std::string> &lines, const std::string &line)
{
    for (const std::string &l : lines)
        if (l == line)
            return true;
    return false;
}

// A line sent to an unbound name, from the document and from a message box, names it bare; the
// "#i1" and "#f1" placeholders read as 0, a document's own "#1" stays; the abstraction's message
// box holds the load counter, its two arguments and 0 for the one it was not given.
TEST(binary_eval, words_placeholders_and_unbound_names)
{
    ProcResult r = run_qib({"--headless", fixture("eval.pat")});
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    ASSERT_TRUE(WIFEXITED(r.status)) << r.err;
    EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.err;
    const std::vector<std::string> lines = output_lines(r.out);
    EXPECT_TRUE(has(lines, "\u2022 error: ghost: no such object")) << r.out;
    EXPECT_TRUE(has(lines, "\u2022 error: nobody: no such object")) << r.out;
    EXPECT_TRUE(has(lines, "pound: 0 0.000000 #1 ")) << r.out;
    long counter = -1;
    for (const std::string &l : lines) {
        const std::string head = "abs: ", tail = " 7 foo 0 ";
        if (l.rfind(head, 0) == 0 && l.size() > head.size() + tail.size() &&
            l.compare(l.size() - tail.size(), tail.size(), tail) == 0)
            std::from_chars(l.data() + head.size(), l.data() + l.size() - tail.size(), counter);
    }
    EXPECT_GE(counter, 1000) << r.out;
    EXPECT_EQ(r.out.find("'"), std::string::npos) << r.out;
}

TEST(binary_eval, an_old_binary_header_is_refused_by_name)
{
    ProcResult r = run_qib({"--headless", fixture("eval.pat"), fixture("old.pat")});
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.err;
    EXPECT_TRUE(has(output_lines(r.out), "\u2022 error: old.pat: can't read old format files")) << r.out;
    EXPECT_EQ(r.out.find("not a patcher file"), std::string::npos) << r.out;
}

} // namespace
