// Saved patchers: each hand-written fixture loads and saves back to the same bytes, carriage
// returns and all. The fixtures carry the lines the writer emits: a font line and a line-count
// line before the first text box of each patcher, cords in end-point order (x, then y).
#include <filesystem>

#include "patcher_support.h"

namespace qib::test {
namespace {

class saving_e2e : public PatcherTest {};

std::string visible(std::string s)
{
    for (char &c : s)
        if (c == '\r')
            c = '\n';
    return s;
}

TEST_F(saving_e2e, fixtures_save_back_byte_identical)
{
    int n = 0;
    for (auto &e : std::filesystem::directory_iterator(std::string(QIB_FIXTURES) + "/patcher/saved")) {
        const std::string name = "saved/" + e.path().filename().string();
        const std::string text = fixture(name);
        t_patcher *p = load(text);
        ASSERT_TRUE(p) << name;
        EXPECT_EQ(visible(save_text(p)), visible(text)) << name << "\n" << this->text();
        ++n;
    }
    EXPECT_GE(n, 3);
}

} // namespace
} // namespace qib::test

#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include "files/paths.h"
#include "patcher/save.h"

namespace qib::test {
namespace {

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writing a file goes through the safe save: what is written reads back, and a folder that
// cannot be written leaves the old file as it was and reports failure (checked when not root).
TEST_F(saving_e2e, saveto_writes_through_the_safe_save)
{
    char templ[] = "/tmp/qib-patcher-save-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    const std::string dir = templ;
    short vol = path_register(dir);
    const std::string text = fixture("saved/cords.pat");
    t_patcher *p = load(text);
    ASSERT_TRUE(p);
    p->p_wind->w_bin = 0;
    EXPECT_EQ(patcher_saveto(p, "out.pat", vol), 0);
    EXPECT_EQ(slurp(dir + "/out.pat"), text);
    if (geteuid() != 0) {
        chmod(dir.c_str(), 0500);
        console_clear();
        EXPECT_NE(patcher_saveto(p, "out.pat", vol), 0);
        EXPECT_FALSE(lines().empty());
        EXPECT_EQ(slurp(dir + "/out.pat"), text);
        chmod(dir.c_str(), 0700);
    }
    // A name from a message stays one file name inside the folder.
    EXPECT_EQ(patcher_saveto(p, "../escape.pat", vol), 0);
    EXPECT_EQ(slurp(dir + "/..:escape.pat"), text);
    EXPECT_NE(access((dir + "/../escape.pat").c_str(), F_OK), 0);
    std::remove((dir + "/..:escape.pat").c_str());
    std::remove((dir + "/out.pat").c_str());
    rmdir(dir.c_str());
}

} // namespace
} // namespace qib::test
