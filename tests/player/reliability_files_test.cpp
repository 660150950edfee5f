// The safe save as the program uses it: a document changes a box colour and asks for it to be
// kept, so the program saves its colour preferences file while it plays. Special files standing
// there are never replaced, and temporaries a killed save left behind go at the next save.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "run_qib.h"

namespace {

using qib::test::ProcResult;
using qib::test::run_qib;

class reliability_e2e_files : public ::testing::Test {
protected:
    void SetUp() override
    {
        char templ[] = "/tmp/qib-reliability-files-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        root_ = templ;
        ASSERT_EQ(mkdir((root_ + "/config").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((root_ + "/config/qib").c_str(), 0700), 0);
        const char *old = std::getenv("XDG_CONFIG_HOME");
        had_config_ = old != nullptr;
        if (old)
            old_config_ = old;
        setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
        // Box colour 3 is set and saved at load; a moment later the document quits.
        write(root_ + "/colour.pat",
              "qib v2;#N vpatcher 20 40 420 340;#P newex 50 50 60 196617 loadbang;"
              "#P message 50 100 60 196617 \\; qib boxcolor 3 10 20 255 1;"
              "#P newex 200 100 60 196617 delay 10;#P message 200 150 60 196617 \\; qib quit;"
              "#P connect 3 0 2 0;#P connect 3 0 1 0;#P connect 1 0 0 0;#P pop;");
    }

    void TearDown() override
    {
        if (had_config_)
            setenv("XDG_CONFIG_HOME", old_config_.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        std::string cmd = "rm -rf '" + root_ + "'";
        (void)std::system(cmd.c_str());
    }

    static void write(const std::string &path, const std::string &text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }

    static std::string slurp(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    static bool exists(const std::string &path)
    {
        struct stat st;
        return lstat(path.c_str(), &st) == 0;
    }

    std::string prefs() const { return root_ + "/config/qib/qibboxcolors.txt"; }

    ProcResult play()
    {
        ProcResult r = run_qib({"--headless", root_ + "/colour.pat"}, "", 20000);
        EXPECT_FALSE(r.timed_out) << r.out << r.err;
        EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.out << r.err;
        return r;
    }

    std::string root_;
    std::string old_config_;
    bool had_config_ = false;
};

bool is_fifo(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

TEST_F(reliability_e2e_files, a_save_over_a_fifo_or_a_link_to_one_is_refused)
{
    // The FIFO itself.
    ASSERT_EQ(mkfifo(prefs().c_str(), 0600), 0);
    ProcResult r = play();
    EXPECT_TRUE(is_fifo(prefs()));
    EXPECT_NE(r.out.find("qibboxcolors.txt: error -5000 writing file"), std::string::npos) << r.out << r.err;

    // A link to a FIFO elsewhere: the link and the FIFO both stay.
    ASSERT_EQ(unlink(prefs().c_str()), 0);
    std::string fifo = root_ + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink(fifo.c_str(), prefs().c_str()), 0);
    r = play();
    EXPECT_NE(r.out.find("qibboxcolors.txt: error -5000 writing file"), std::string::npos) << r.out << r.err;
    struct stat st;
    ASSERT_EQ(lstat(prefs().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_TRUE(is_fifo(fifo));
    char buf[256] = {};
    ASSERT_GT(readlink(prefs().c_str(), buf, sizeof buf - 1), 0);
    EXPECT_EQ(std::string(buf), fifo);

    // A link to a regular file is still saved through: the file is replaced, the link stays.
    ASSERT_EQ(unlink(prefs().c_str()), 0);
    std::string real = root_ + "/real.txt";
    write(real, "qib boxcolor 3 1 2 3 0;\r"); // an older setting, read at start
    ASSERT_EQ(symlink(real.c_str(), prefs().c_str()), 0);
    r = play();
    EXPECT_EQ(r.out.find("error"), std::string::npos) << r.out << r.err;
    ASSERT_EQ(lstat(prefs().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_NE(slurp(real).find("qib boxcolor 3 10 20 255 0;"), std::string::npos) << slurp(real);
}

TEST_F(reliability_e2e_files, the_next_save_removes_stale_temporaries_of_its_own_target_only)
{
    std::string dir = root_ + "/config/qib/";
    write(prefs(), "qib boxcolor 3 1 2 3 0;\r");
    const std::string stale = dir + ".qibboxcolors.txt.save-Ab3xYz";
    const std::string kept[] = {
        dir + ".qibboxcolors.txt.save-Ab3xY",   // one character short
        dir + ".qibboxcolors.txt.save-Ab3xYz1", // one too many
        dir + ".qibboxcolors.txt.save-Ab.xYz",  // not a character our names use
        dir + ".other.txt.save-Ab3xYz",         // another target's
        dir + "qibboxcolors.txt.save-Ab3xYz",   // not hidden
    };
    write(stale, "half a save");
    for (auto &k : kept)
        write(k, "someone's");
    // A folder of the pattern is no temporary of ours either.
    const std::string folder = dir + ".qibboxcolors.txt.save-Folder";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);

    ProcResult r = play();
    EXPECT_EQ(r.out.find("error"), std::string::npos) << r.out << r.err;
    EXPECT_NE(slurp(prefs()).find("qib boxcolor 3 10 20 255 0;"), std::string::npos);
    EXPECT_FALSE(exists(stale));
    for (auto &k : kept)
        EXPECT_TRUE(exists(k)) << k;
    EXPECT_TRUE(exists(folder));
}

// Text from a document reaches the terminal with its control bytes shown, not obeyed.
TEST_F(reliability_e2e_files, control_bytes_from_a_document_are_shown_as_escapes)
{
    write(root_ + "/bell.pat",
          "qib v2;#N vpatcher 20 40 420 340;#P newex 50 50 60 196617 loadbang;"
          "#P message 50 100 60 196617 \x1b[2Jcleared\x07;#P newex 50 150 60 196617 print p;"
          "#P newex 200 100 60 196617 delay 10;#P message 200 150 60 196617 \\; qib quit;"
          "#P connect 4 0 3 0;#P connect 3 0 2 0;#P connect 4 0 1 0;#P connect 1 0 0 0;#P pop;");
    ProcResult r = run_qib({"--headless", root_ + "/bell.pat"}, "", 20000);
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    EXPECT_NE(r.out.find("p: \\e[2Jcleared\\x07"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.out.find('\x07'), std::string::npos);
}

} // namespace
