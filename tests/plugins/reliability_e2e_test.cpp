// Plug-ins that fail hard: a crash names the external on the way out, after the console lines
// posted before it, and ends the program by its signal; a plug-in's exit keeps its status.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

#include "plugin_scene.h"

namespace {

using qib::test::PluginScene;
using qib::test::ProcResult;

// A crash in a method, and one in a bundle's main while it loads: the line the external posted
// just before reaches standard output, then "qib: fatal signal 11" names the external.
TEST(reliability_e2e, plugin_crash)
{
    struct Case {
        const char *bundle;
        std::vector<std::string> boxes;
        std::vector<qib::test::Cord> cords;
        const char *posted;
    };
    const Case cases[] = {
        {"crasher",
         {"newex loadbang", "newex print before", "newex crasher"},
         {{0, 0, 2, 0}, {0, 0, 1, 0}},
         "crasher: about to crash"},
        {"crashmain",
         {"newex loadbang", "newex print before", "newex crashmain"},
         {{0, 0, 1, 0}},
         "crashmain: main"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bundle);
        PluginScene s;
        s.add_bundle(QIB_TEST_BUNDLES, c.bundle);
        ProcResult r = s.run({s.write_patcher("crash.pat", c.boxes, c.cords)});
        ASSERT_FALSE(r.timed_out) << r.out << r.err;
        ASSERT_TRUE(WIFSIGNALED(r.status)) << r.status << "\n" << r.out << r.err;
        EXPECT_EQ(WTERMSIG(r.status), SIGSEGV);
        EXPECT_NE(r.out.find(std::string(c.posted) + "\n"), std::string::npos) << r.out << r.err;
        const std::size_t at = r.err.find("qib: fatal signal 11");
        ASSERT_NE(at, std::string::npos) << r.err;
        const std::string line = r.err.substr(at, r.err.find('\n', at) - at);
        EXPECT_NE(line.find(c.bundle), std::string::npos) << line;
    }
}

// exit(3) from a method ends the program with status 3: no abort on the way out.
TEST(reliability_e2e, plugin_exit_keeps_its_status)
{
    PluginScene s;
    s.add_bundle(QIB_TEST_BUNDLES, "crasher");
    ProcResult r = s.run({s.write_patcher("exit.pat", {"newex loadbang", "message 3", "newex crasher"},
                                          {{0, 0, 1, 0}, {1, 0, 2, 0}})});
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    ASSERT_TRUE(WIFEXITED(r.status)) << r.status << "\n" << r.out << r.err;
    EXPECT_EQ(WEXITSTATUS(r.status), 3) << r.out << r.err;
    EXPECT_NE(r.out.find("crasher: exit 3\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("fatal signal"), std::string::npos) << r.err;
}

} // namespace
