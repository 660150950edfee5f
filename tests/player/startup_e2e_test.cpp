// The documents of the command line open as an open-documents event opens them: in order, and
// the walk stops at the first that fails, naming it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "run_qib.h"

namespace {

using namespace qib::test;

void write(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A patcher that posts "opened: WORD" when it loads (boxes are counted from the last made).
std::string announcing_patcher(const std::string &word)
{
    return "qib v2;\n#N vpatcher 10 10 200 200;\n#P newex 20 20 60 196617 loadbang;\n"
           "#P message 20 50 100 196617 " +
           word +
           ";\n#P newex 20 80 60 196617 print opened;\n#P connect 2 0 1 0;\n#P connect 1 0 0 0;\n#P pop;\n";
}

TEST(startup_e2e, first_failure)
{
    char templ[] = "/tmp/qib-first-failure-XXXXXX";
    ASSERT_TRUE(mkdtemp(templ));
    const std::string dir = templ;
    write(dir + "/later.pat", announcing_patcher("later"));
    // ok.pat also ends the run, a while after it loaded.
    write(dir + "/ok.pat", "qib v2;\n#N vpatcher 10 10 200 200;\n#P newex 20 20 60 196617 loadbang;\n"
                           "#P message 20 50 100 196617 ok;\n#P newex 20 80 60 196617 print opened;\n"
                           "#P newex 120 50 60 196617 delay 200;\n#P message 120 80 60 196617 \\; qib quit;\n"
                           "#P connect 4 0 3 0;\n#P connect 3 0 2 0;\n#P connect 4 0 1 0;\n"
                           "#P connect 1 0 0 0;\n#P pop;\n");
    ProcResult r = run_qib({"--headless", dir + "/ok.pat", dir + "/missing.pat", dir + "/later.pat"});
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    EXPECT_NE(r.out.find("opened: ok"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("missing.pat: error opening file"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("opened: later"), std::string::npos) << r.out;
    std::filesystem::remove_all(dir);
}

} // namespace

namespace {

// An enciphered (version 5) binary patcher is refused with its reason, never read as plain bytes.
TEST(startup_e2e, an_enciphered_patcher_is_refused)
{
    char templ[] = "/tmp/qib-enciphered-XXXXXX";
    ASSERT_TRUE(mkdtemp(templ));
    const std::string dir = templ;
    using namespace std::string_literals;
    write(dir + "/secret.pat", "\x05\0\0\0\x70qib\0\x71v2\0"s);
    ProcResult r = run_qib({"--headless", dir + "/secret.pat"});
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    EXPECT_NE(r.out.find("secret.pat: can't open, the patcher is enciphered"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("binfile_decipher"), std::string::npos) << r.out;
    std::filesystem::remove_all(dir);
}

} // namespace
