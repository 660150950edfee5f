// Documents in folders and files whose names Mac Roman cannot spell (Cyrillic, CJK, emoji, a
// Latin-1 byte that is not UTF-8), opened from the command line of the executable: they open,
// find the abstractions beside them and play.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>

#include "run_qib.h"

namespace qib::test {
namespace {

namespace fs = std::filesystem;

// Prints "inner: bang" from an abstraction found beside the document, then "outer: bang", and
// quits.
constexpr const char *kDocument = "qib v2;\n"
                                  "#N vpatcher 20 40 420 340;\n"
                                  "#P newex 50 50 60 196617 loadbang;\n"
                                  "#P newex 50 80 60 196617 bangbang 2;\n"
                                  "#P newex 50 110 60 196617 inner;\n"
                                  "#P newex 50 140 60 196617 print outer;\n"
                                  "#P message 50 170 300 196617 \\; qib quit;\n"
                                  "#P connect 4 0 3 0;\n"
                                  "#P connect 3 1 2 0;\n"
                                  "#P connect 3 0 1 0;\n"
                                  "#P connect 3 0 0 0;\n"
                                  "#P pop;\n";

// Boxes in a connect line are numbered back from the last one written: here 0 is the print box and
// 1 the inlet, so "connect 1 0 0 0" wires the inlet to the print. In kDocument 4 is the loadbang
// and 0 the quit message. Adding a box at the end shifts every number.
constexpr const char *kInner = "qib v2;\n"
                               "#N vpatcher 20 40 420 340;\n"
                               "#P inlet 50 50 15 0;\n"
                               "#P newex 50 100 60 196617 print inner;\n"
                               "#P connect 1 0 0 0;\n"
                               "#P pop;\n";

class reliability_e2e_names : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's in place, so the template has to be a
        // writable string and is copied to dir_ only once the call has succeeded.
        std::string tmpl = (fs::temp_directory_path() / "qib-names-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override
    {
        // With an error code given, a failed removal is ignored rather than thrown out of
        // TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    static void write(const std::string &path, const std::string &text)
    {
        // The temporary stream closes at the end of the statement, so the text is on disk before a
        // player is started.
        std::ofstream(path, std::ios::binary) << text;
    }

    std::string dir_;
};

TEST_F(reliability_e2e_names, documents_in_folders_mac_roman_cannot_name_open_and_play)
{
    struct Case {
        const char *what;
        // The lozenge folder is written as two literals because a hex escape takes in every hex
        // digit after it: joined, \x8A and D0 would read as one escape.
        std::string folder, file; // bytes on disk
    } cases[] = {
        {"Cyrillic", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80", "doc.pat"},
        {"CJK", "\xE9\x9F\xB3\xE6\xA5\xBD", "\xE6\x9B\xB2.pat"},
        {"emoji", "\xF0\x9F\x8E\xB9 keys", "doc \xF0\x9F\x8E\xB5.pat"},
        {"a Latin-1 byte", "caf\xE9", "r\xE9sum\xE9.pat"},
        {"a real lozenge",
         "a\xE2\x97\x8A"
         "D0\xE2\x97\x8A",
         "doc.pat"},
    };
    for (const Case &c : cases) {
        const std::string folder = dir_ + "/" + c.folder;
        // True only for a folder newly made, so each case needs a folder name of its own.
        ASSERT_TRUE(fs::create_directory(folder)) << c.what;
        write(folder + "/" + c.file, kDocument);
        write(folder + "/inner.pat", kInner);
        ProcResult r = run_qib({"--headless", folder + "/" + c.file}, "", 20000);
        ASSERT_FALSE(r.timed_out) << c.what << "\n" << r.out << r.err;
        EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << c.what << "\n" << r.out << r.err;
        // One search for both lines also checks their order: bangbang fires outlet 1, to the
        // abstraction, before outlet 0, to the outer print.
        EXPECT_NE(r.out.find("inner: bang\nouter: bang\n"), std::string::npos) << c.what << "\n"
                                                                               << r.out << r.err;
        EXPECT_EQ(r.err.find("no such file"), std::string::npos) << c.what << "\n" << r.err;
        EXPECT_EQ(r.err.find("could not be opened"), std::string::npos) << c.what << "\n" << r.err;
    }
}

// A name that is not there is still reported with the name as it was given.
TEST_F(reliability_e2e_names, a_missing_document_in_such_a_folder_is_named_as_given)
{
    // The folder exists and stays empty, so only the file is missing.
    const std::string folder = dir_ + "/\xD0\x9F\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80";
    ASSERT_TRUE(fs::create_directory(folder));
    ProcResult r = run_qib({"--headless", folder + "/gone.pat"}, "", 20000);
    ASSERT_FALSE(r.timed_out) << r.err;
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 1) << r.err;
    // The whole path must come back byte for byte; a respelled or escaped folder name would not
    // match.
    EXPECT_NE(r.err.find(folder + "/gone.pat"), std::string::npos) << r.err;
}

} // namespace
} // namespace qib::test
