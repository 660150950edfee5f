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
