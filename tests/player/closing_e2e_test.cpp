// Closing patchers in the running program: a document closed by name from another patcher, and
// one still open when the program quits, each hear closebang and then freebang, the patchers
// inside them in the walker's order. The fixtures raise the slop so that a loaded machine cannot
// reorder the delayed steps.
#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>
#include <vector>

#include "run_qib.h"

namespace qib::test {
namespace {

std::string fixture(const char *name) { return std::string(QIB_FIXTURES) + "/player/" + name; }

// The lines of the output, without the one a MIDI driver of the build tree may post at start-up
// when this machine has no device for it.
std::vector<std::string> out_lines(const std::string &text)
{
    std::vector<std::string> v;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        if (line.rfind("alsaseq: ", 0) != 0)
            v.push_back(line);
        if (nl == std::string::npos)
            break;
        pos = nl + 1;
    }
    return v;
}

// closing_target.pat: a patcher holding "p inner", which holds "p deepest"; each has a
// closebang and a freebang into its own print.
const std::vector<std::string> kClosed = {
    "top_closebang: bang",    "inner_closebang: bang", "deepest_closebang: bang",
    "deepest_freebang: bang", "inner_freebang: bang",  "top_freebang: bang",
};

TEST(closing_e2e, closefile_from_another_patcher_closes_the_document_then_and_there)
{
    ProcResult r = run_qib({"--headless", fixture("closing_byname.pat")});
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    ASSERT_TRUE(WIFEXITED(r.status)) << r.err;
    EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.err;
    std::vector<std::string> expected = kClosed;
    expected.push_back("after_close: bang");
    EXPECT_EQ(out_lines(r.out), expected) << r.err;
}

TEST(closing_e2e, quitting_closes_a_document_left_open)
{
    ProcResult r = run_qib({"--headless", fixture("closing_atquit.pat")});
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    ASSERT_TRUE(WIFEXITED(r.status)) << r.err;
    EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.err;
    EXPECT_EQ(out_lines(r.out), kClosed) << r.err;
}

} // namespace
} // namespace qib::test
