// Collectives as a user meets them, through the qib executable: the general player opens a
// collective named on its command line, and a copy of the program placed in a package beside its
// own collective starts as a standalone. The collectives are written by our writer in-process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <qib/qib_collective.h>

#include "files/collective.h"
#include "files/paths.h"
#include "platform/files/posix_fs.h"
#include "qib_test.h"
#include "run_qib.h"

namespace {

using qib::test::ProcResult;

constexpr t_fourcc kText = QIB_FOURCC('T', 'E', 'X', 'T');

int count_lines(const std::string &text, const std::string &line)
{
    int n = 0;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        n += l == line;
    return n;
}

std::string script_collective() { return std::string(QIB_FIXTURES) + "/collectives/collective.qbf"; }

// The standalone's start-up patcher: the script's, and [3] -> [tadd 5] -> [print], ending with a
// delayed "; qib quit".
const char kStart[] = "qib v2;#N vpatcher 20 40 420 340;"
                      "#P message 350 50 100 196617 \\; qib setslop 1000;"
                      "#P newex 50 50 60 196617 loadbang;"
                      "#P newex 50 100 60 196617 print start;"
                      "#P message 150 100 30 196617 4;"
                      "#P newex 150 150 40 196617 sub;"
                      "#P newex 150 200 60 196617 print sub;"
                      "#P message 250 100 30 196617 3;"
                      "#P newex 250 150 60 196617 tadd 5;"
                      "#P newex 250 200 60 196617 print;"
                      "#P newex 350 100 60 196617 delay 500;"
                      "#P message 350 150 60 196617 \\; qib quit;"
                      "#P connect 9 0 10 0;#P connect 9 0 8 0;#P connect 9 0 7 0;#P connect 7 0 6 0;"
                      "#P connect 6 0 5 0;#P connect 9 0 4 0;#P connect 4 0 3 0;#P connect 3 0 2 0;"
                      "#P connect 9 0 1 0;#P connect 1 0 0 0;#P pop;";

class collective_player : public qib::test::KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        char templ[] = "/tmp/qib-coll-player-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
    }
    void TearDown() override { qib::fs::remove_tree(dir_); }

    // The script's entries with a start patcher of our own and more entries after them, written
    // by our writer into the folder.
    void write(const std::string &folder, const std::string &name, const std::string &start,
               const std::vector<std::pair<std::string, std::pair<t_fourcc, std::string>>> &more)
    {
        short script = qib::path_register(std::string(QIB_FIXTURES) + "/collectives");
        t_xpcoll *src = xpcoll_open("collective.qbf", script, qib::kTypeCollective, 0, 0, nullptr);
        ASSERT_NE(src, nullptr);
        t_xpcoll *x = nullptr;
        ASSERT_EQ(xpcoll_beginwrite(name.c_str(), qib::path_register(folder), &x), 0);
        auto add = [&](const std::string &entry, t_fourcc type, const std::string &bytes) {
            t_handle h = sysmem_newhandle(bytes.size());
            if (!bytes.empty())
                std::memcpy(*h, bytes.data(), bytes.size());
            EXPECT_NE(xpcoll_addhandle(x, h, entry.c_str(), type, 0, 0, 0), nullptr);
            sysmem_freehandle(h);
        };
        for (t_xpcentry *e = src->c_entries; e; e = e->e_next) {
            std::string bytes;
            ASSERT_TRUE(qib::xpcoll_entry_bytes(src, e, bytes));
            add(e->e_name->s_name, e->e_type, e == src->c_entries ? start : bytes);
        }
        for (auto &[entry, what] : more)
            add(entry, what.first, what.second);
        ASSERT_EQ(xpcoll_endwrite(x), 0);
        qib::xpcoll_drop(src);
    }
    std::string dir_;
};

TEST_F(collective_player, collective_e2e_the_general_player_plays_a_collective)
{
    ProcResult r = qib::test::run_qib({"--headless", script_collective()});
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.err;
    EXPECT_EQ(count_lines(r.out, "start: bang"), 1) << r.out << r.err;
    EXPECT_EQ(count_lines(r.out, "sub: 5"), 1) << r.out << r.err;
}

TEST_F(collective_player, collective_e2e_a_damaged_collective_is_refused)
{
    std::ifstream in(script_collective(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(dir_ + "/cut.qbf", std::ios::binary) << bytes.substr(0, bytes.size() - 20);
    ProcResult r = qib::test::run_qib({"--headless", dir_ + "/cut.qbf"});
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 1); // nothing to play
    EXPECT_NE(r.out.find("• error: cut.qbf: error -1 making directory"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.err.find("could not be opened"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("start: bang"), std::string::npos);
}

TEST_F(collective_player, collective_standalone_starts_its_own_collective)
{
    const std::string contents = dir_ + "/Synth/Contents";
    std::filesystem::create_directories(contents);
    std::filesystem::copy_file(QIB_BINARY, contents + "/synth");
    // A standalone carries the plug-in library beside its program, as the program looks for it.
    const std::filesystem::path api = std::filesystem::path(QIB_BINARY).parent_path() / "libqibapi.so";
    if (std::filesystem::exists(api))
        std::filesystem::copy_file(api, contents + "/libqibapi.so");
    std::string executable = "not a shared object";
#ifdef QIB_SAMPLE_TADD
    {
        std::ifstream f(QIB_SAMPLE_TADD, std::ios::binary);
        executable.assign((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
#endif
    write(contents, "synth.qbf", kStart,
          {{"tadd.qbo", {QIB_FOURCC('i', 'L', 'a', 'X'), ""}},
           {"tadd/executable", {QIB_FOURCC('B', 'I', 'N', 'A'), executable}}});
    const std::string tmp = dir_ + "/tmp";
    std::filesystem::create_directories(tmp);
    unsetenv("QIB_APP_FOLDER");
    const char *old_tmp = std::getenv("TMPDIR");
    const std::string saved = old_tmp ? old_tmp : "";
    setenv("TMPDIR", tmp.c_str(), 1);
    ProcResult r = qib::test::run_program({contents + "/synth", "--headless"});
    ProcResult general = qib::test::run_qib({"--headless", contents + "/synth.qbf"});
    if (old_tmp)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");

    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.out << r.err;
    EXPECT_EQ(count_lines(r.out, "start: bang"), 1) << r.out << r.err;
    EXPECT_EQ(count_lines(r.out, "sub: 5"), 1) << r.out << r.err;
#ifdef QIB_SAMPLE_TADD
    EXPECT_EQ(count_lines(r.out, "print: 8"), 1) << r.out << r.err;
#endif
    EXPECT_EQ(r.out.find("externals load only"), std::string::npos) << r.out;
    // The bundle was rebuilt under the private temporary folder, which is gone after quit.
    EXPECT_TRUE(std::filesystem::is_empty(tmp)) << r.out << r.err;

    // The general player refuses the code in a collective that is not its own.
    ASSERT_FALSE(general.timed_out) << general.out << general.err;
    EXPECT_EQ(count_lines(general.out, "start: bang"), 1) << general.out << general.err;
    EXPECT_EQ(
        count_lines(general.out, "• error: tadd.qbo: externals load only from the program's own collective"),
        1)
        << general.out << general.err;
}

} // namespace

namespace {

// The application object's collective messages: a patcher opened first switches the directory
// trace on and asks for an encryptor that does not exist; the collective opened next is traced.
TEST_F(collective_player, collective_e2e_the_application_objects_collective_messages)
{
    ProcResult r = qib::test::run_qib(
        {"--headless", std::string(QIB_FIXTURES) + "/collectives/trace.pat", script_collective()});
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    EXPECT_NE(r.out.find("• error: setencrypt: unable to create no.such.encryptor object"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("(collective.qbf) reading directory: starts at offset 584\n"), std::string::npos)
        << r.out;
    for (const char *line : {"--- chunk type dire:", "  filetype: TEXT", "  filename: init*start",
                             "  size: 126", "  filetype: qibb", "-------"})
        EXPECT_GE(count_lines(r.out, line), 1) << line << "\n" << r.out;
    EXPECT_NE(r.out.find("---- end of directory for "), std::string::npos) << r.out;
    EXPECT_EQ(count_lines(r.out, "start: bang"), 1) << r.out;
}

} // namespace
