// Documents that are not regular files: a FIFO or a device standing where a document or an
// abstraction should be is refused at once, by name, and the player goes on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "run_qib.h"

namespace qib::test {
namespace {

namespace fs = std::filesystem;

class reliability_e2e_special : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "qib-special-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string write(const std::string &name, const std::string &text)
    {
        std::string p = dir_ + "/" + name;
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    std::string dir_;
};

TEST_F(reliability_e2e_special, a_fifo_or_a_device_as_a_document_is_refused_by_name)
{
    ASSERT_EQ(mkfifo((dir_ + "/fifo.pat").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", (dir_ + "/zero.pat").c_str()), 0);
    ASSERT_EQ(symlink("fifo.pat", (dir_ + "/link.pat").c_str()), 0);
    // Beside them, a document whose box names the FIFO as its abstraction, and then plays on. It
    // opens first (the command line's documents stop at the first that fails) and quits a little
    // later, once the document behind it has had its turn.
    const std::string doc = write("doc.pat", "qib v2;\n"
                                             "#N vpatcher 20 40 420 340;\n"
                                             "#P newex 50 50 60 196617 loadbang;\n"
                                             "#P newex 50 80 60 196617 fifo;\n"
                                             "#P newex 50 110 60 196617 print after;\n"
                                             "#P newex 200 110 60 196617 delay 100;\n"
                                             "#P message 50 140 300 196617 \\; qib quit;\n"
                                             "#P connect 4 0 2 0;\n"
                                             "#P connect 4 0 1 0;\n"
                                             "#P connect 1 0 0 0;\n"
                                             "#P pop;\n");
    for (const char *name : {"fifo.pat", "zero.pat", "link.pat"}) {
        ProcResult r = run_qib({"--headless", doc, dir_ + "/" + name}, "", 20000);
        ASSERT_FALSE(r.timed_out) << r.out << r.err;
        EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.out << r.err;
        EXPECT_NE(r.out.find(std::string(name) + ": can't load, not a regular file"), std::string::npos)
            << name << "\n"
            << r.out << r.err;
        // The abstraction is refused the same way as the document is.
        const std::string pipe = "fifo.pat: can't load, not a regular file";
        std::size_t first = r.out.find(pipe);
        ASSERT_NE(first, std::string::npos) << r.out;
        if (std::string(name) == "fifo.pat") {
            EXPECT_NE(r.out.find(pipe, first + 1), std::string::npos) << r.out;
        }
        EXPECT_NE(r.out.find("after: bang"), std::string::npos) << r.out << r.err;
    }
    struct stat st;
    ASSERT_EQ(lstat((dir_ + "/fifo.pat").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

} // namespace
} // namespace qib::test
