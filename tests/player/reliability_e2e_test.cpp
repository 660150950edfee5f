// The player under load and bad input it must survive: loads that run out of memory part way
// through free what they made once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "player_folder.h"
#include "run_qib.h"

namespace qib::test {
namespace {

namespace fs = std::filesystem;

// Quits once the document opened after it has loaded.
constexpr const char *kQuit = "qib v2;#N vpatcher 20 40 420 340;#P newex 50 50 60 196617 loadbang;"
                              "#P newex 50 75 60 196617 delay 1;#P newex 50 100 60 196617 print quit;"
                              "#P message 200 150 60 196617 \\; qib quit;"
                              "#P connect 3 0 2 0;#P connect 2 0 1 0;#P connect 2 0 0 0;#P pop;";

class reliability_e2e : public PlayerFolder {
protected:
    reliability_e2e() : PlayerFolder("qib-reliability") {}
};

// Documents of many boxes that run out of memory at a different box under each cap: objects,
// boxes and message boxes made before the failure are freed by the failed load, each once.
TEST_F(reliability_e2e, oom_load_frees_once)
{
#if defined(QIB_TEST_SANITIZED)
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit would leave the program";
#else
    // Opening stops at the first document that fails, so the quitting patcher opens first.
    const std::string quit = write("quit.pat", kQuit);
    std::string objects = "qib v2;#N vpatcher 20 40 420 340;", messages = objects;
    std::string args;
    for (int i = 0; i < 50; ++i)
        args += "1 ";
    for (int i = 0; i < 200000; ++i)
        objects += "#P newex 50 50 60 196617 print x " + args + ";";
    for (int i = 0; i < 60000; ++i)
        messages += "#P message 50 50 60 196617 " + args + args + args + args + ";";
    const std::string docs[] = {write("objects.pat", objects + "#P pop;"),
                                write("messages.pat", messages + "#P pop;")};
    int refused = 0;
    for (int cap_mb = 170; cap_mb < 370; cap_mb += 10) {
        const std::string &doc = docs[(cap_mb / 10) % 2]; // each document under every other cap
        ProcResult r = run_qib_limited({"--headless", quit, doc}, cap_mb * 1024L, "", 60000);
        SCOPED_TRACE(cap_mb);
        ASSERT_FALSE(r.timed_out) << r.out << r.err;
        ASSERT_TRUE(WIFEXITED(r.status)) << r.out << r.err;
        EXPECT_EQ(WEXITSTATUS(r.status), 0);
        const std::string all = r.out + r.err;
        EXPECT_EQ(all.find("check failed"), std::string::npos) << all.substr(0, 4000);
        EXPECT_NE(r.out.find("quit: bang\n"), std::string::npos) << all.substr(0, 4000);
        refused += all.find("can't load, out of memory") != std::string::npos;
    }
    EXPECT_GE(refused, 10); // most caps fail the loads part way through
#endif
}

} // namespace
} // namespace qib::test
