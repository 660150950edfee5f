// Documents nested past reason, and feedback and clocks started at load time, played through the
// executable: each gives its error or alert and the player goes on to the next document. The
// documents are written by the test into a folder of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "run_qib.h"

namespace qib::test {
namespace {

namespace fs = std::filesystem;

// A document that prints "next: bang" at load and quits a little later. It opens first (the
// command line's documents stop at the first that fails), and its quit comes after the documents
// behind it have loaded: a clean quit shows the player survived them.
constexpr const char *kNext = "qib v2;\n"
                              "#N vpatcher 20 40 420 340;\n"
                              "#P newex 50 50 60 196617 loadbang;\n"
                              "#P newex 50 75 60 196617 delay 100;\n"
                              "#P message 50 100 300 196617 \\; qib quit;\n"
                              "#P newex 50 150 60 196617 print next;\n"
                              "#P connect 3 0 2 0;\n"
                              "#P connect 2 0 1 0;\n"
                              "#P connect 3 0 0 0;\n"
                              "#P pop;\n";

class reliability_e2e_nesting : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "qib-nesting-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        write("next.pat", kNext);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string write(const std::string &name, const std::string &text)
    {
        std::string p = (dir_ / name).string();
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    std::string path(const std::string &name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

std::string holding(const std::string &box)
{
    return "qib v2;\n#N vpatcher 20 40 420 340;\n#P newex 50 50 60 196617 " + box + ";\n#P pop;\n";
}

// Patchers nested `levels` deep; the innermost prints "deepest: bang" at load.
std::string nested_subpatchers(int levels)
{
    std::string t = "qib v2;\n";
    for (int i = 0; i < levels; ++i)
        t += "#N vpatcher;\n";
    t += "#P newex 0 0 9 0 loadbang;\n#P newex 0 0 9 0 print deepest;\n#P connect 1 0 0 0;\n";
    for (int i = 1; i < levels; ++i)
        t += "#P pop;\n#P newobj 0 0 9 0 p;\n";
    return t + "#P pop;\n";
}

void expect_clean_exit(const ProcResult &r)
{
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    ASSERT_TRUE(WIFEXITED(r.status)) << "status " << r.status << "\n" << r.out << r.err;
    EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.out << r.err;
}

TEST_F(reliability_e2e_nesting, a_chain_of_1000_abstractions_is_refused_and_the_next_document_plays)
{
    for (int i = 0; i < 1000; ++i)
        write("chain" + std::to_string(i) + ".pat", holding("chain" + std::to_string(i + 1)));
    write("chain1000.pat", holding("print end"));
    ProcResult r = run_qib({"--headless", path("next.pat"), path("chain0.pat")}, "", 60000);
    expect_clean_exit(r);
    EXPECT_NE(r.out.find(".pat: abstractions nested too deeply"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("next: bang"), std::string::npos) << r.out << r.err;
}

TEST_F(reliability_e2e_nesting, a_short_chain_of_abstractions_loads_whole)
{
    for (int i = 0; i < 20; ++i)
        write("short" + std::to_string(i) + ".pat", holding("short" + std::to_string(i + 1)));
    write("short20.pat", "qib v2;\n#N vpatcher;\n#P newex 0 0 9 0 loadbang;\n#P newex 0 0 9 0 print end;\n"
                         "#P connect 1 0 0 0;\n#P pop;\n");
    ProcResult r = run_qib({"--headless", path("next.pat"), path("short0.pat")}, "", 60000);
    expect_clean_exit(r);
    EXPECT_NE(r.out.find("end: bang"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("nested too deeply"), std::string::npos) << r.out;
}

TEST_F(reliability_e2e_nesting, nested_subpatchers_past_the_limit_are_refused_and_the_next_document_plays)
{
    write("deep.pat", nested_subpatchers(300000));
    ProcResult r = run_qib({"--headless", path("next.pat"), path("deep.pat")}, "", 60000);
    expect_clean_exit(r);
    EXPECT_NE(r.out.find("deep.pat: patchers nested too deeply"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("deepest: bang"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("next: bang"), std::string::npos) << r.out << r.err;
}

// Under the limit every walk (loadbang, closing and freeing at quit) goes the whole way down.
TEST_F(reliability_e2e_nesting, nested_subpatchers_under_the_limit_load_and_play)
{
    write("deep.pat", nested_subpatchers(500));
    ProcResult r = run_qib({"--headless", path("next.pat"), path("deep.pat")}, "", 60000);
    expect_clean_exit(r);
    EXPECT_EQ(r.out.find("nested too deeply"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("deepest: bang"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("next: bang"), std::string::npos) << r.out << r.err;
}

// Subpatchers inside an abstraction count with the patchers around the abstraction.
TEST_F(reliability_e2e_nesting, subpatchers_inside_abstractions_count_with_the_patchers_around_them)
{
    write("inner.pat", nested_subpatchers(300));
    std::string outer = "qib v2;\n";
    for (int i = 0; i < 300; ++i)
        outer += "#N vpatcher;\n";
    outer += "#P newex 0 0 9 0 inner;\n";
    for (int i = 1; i < 300; ++i)
        outer += "#P pop;\n#P newobj 0 0 9 0 p;\n";
    write("outer.pat", outer + "#P pop;\n");
    ProcResult r = run_qib({"--headless", path("next.pat"), path("outer.pat")}, "", 60000);
    expect_clean_exit(r);
    EXPECT_NE(r.out.find("inner.pat: patchers nested too deeply"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("next: bang"), std::string::npos) << r.out << r.err;
}

// Two [bangbang 2] feeding each other from loadbang: the overflow unwinds to the load's
// recovery point and the alert comes, on standard error as the headless host answers it.
TEST_F(reliability_e2e_nesting, a_feedback_loop_from_loadbang_gets_the_stack_overflow_alert)
{
    write("loop.pat", "qib v2;\n"
                      "#N vpatcher 20 40 420 340;\n"
                      "#P newex 50 50 60 196617 loadbang;\n"
                      "#P newex 50 100 60 196617 bangbang 2;\n"
                      "#P newex 50 150 60 196617 bangbang 2;\n"
                      "#P connect 2 0 1 0;\n"
                      "#P connect 1 0 0 0;\n"
                      "#P connect 0 0 1 0;\n"
                      "#P pop;\n");
    ProcResult r = run_qib({"--headless", path("loop.pat")}, "Stack overflow", 20000);
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    EXPECT_NE(r.err.find("Stack overflow. Choose Resume to restart the scheduler"), std::string::npos)
        << r.out << r.err;
    EXPECT_EQ(r.out.find("check failed"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("check failed"), std::string::npos) << r.err;
}

// A [delay 100] set by loadbang after a load of many boxes: a [timer] started by the same
// loadbang measures the delay's own 100 ms, not the load's time as well.
TEST_F(reliability_e2e_nesting, a_delay_from_loadbang_counts_from_the_end_of_the_load)
{
    std::string t = "qib v2;\n#N vpatcher;\n";
    for (int i = 0; i < 40000; ++i)
        t += "#P newex 0 0 9 0 int;\n";
    t += "#P newex 0 0 9 0 loadbang;\n"
         "#P newex 0 0 9 0 delay 100;\n"
         "#P newex 0 0 9 0 timer;\n"
         "#P newex 0 0 9 0 print elapsed;\n"
         "#P message 0 0 9 0 \\; qib quit;\n"
         "#P connect 4 0 3 0;\n"
         "#P connect 4 0 2 0;\n"
         "#P connect 3 0 2 1;\n"
         "#P connect 2 0 1 0;\n"
         "#P connect 3 0 0 0;\n"
         "#P pop;\n";
    write("slow.pat", t);
    ProcResult r = run_qib({"--headless", path("slow.pat")}, "", 60000);
    expect_clean_exit(r);
    const std::size_t at = r.out.find("elapsed: ");
    ASSERT_NE(at, std::string::npos) << r.out << r.err;
    const double elapsed = std::strtod(r.out.c_str() + at + 9, nullptr);
    EXPECT_GE(elapsed, 100.0) << r.out;
    // The slop must stay at its default here: a clock counted from before the load is late by the
    // load's time and then runs at the time of the poll, which the timer sees. Under the
    // sanitizers the first poll after so large a load is itself late by more than the slop, so
    // only the plain builds can tell the two apart.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(elapsed, 150.0) << r.out;
#endif
}

// A document opened from a loadbang ("; qib openfile") gets its own loadbang once the queue that
// opened it has run.
TEST_F(reliability_e2e_nesting, a_document_opened_from_a_loadbang_gets_its_loadbang)
{
    write("opened.pat", kNext);
    const std::string opener =
        write("opener.pat", "qib v2;\n"
                            "#N vpatcher 20 40 420 340;\n"
                            "#P newex 50 50 60 196617 loadbang;\n"
                            "#P message 50 100 300 196617 \\; qib openfile nextdoc opened.pat;\n"
                            "#P connect 1 0 0 0;\n"
                            "#P pop;\n");
    ProcResult r = run_qib({"--headless", opener}, "", 20000);
    expect_clean_exit(r);
    EXPECT_NE(r.out.find("next: bang"), std::string::npos) << r.out << r.err;
}

} // namespace
} // namespace qib::test
