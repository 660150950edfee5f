// Undo records: gathering, acting and finishing in order, the menu text of each direction, and
// the record turning round after an undo.
#include <cstring>
#include <string>
#include <vector>

#include "qib_test.h"

#include "patcher/undo.h"

namespace qib::test {
namespace {

std::vector<std::string> s_actions;

void command(void *, t_undo *u, long action)
{
    s_actions.push_back(std::string(u->u_redo ? "redo " : "undo ") + std::to_string(action));
}

TEST(undo_records, undo_turns_the_record_round_and_the_menu_text_follows)
{
    int owner = 0;
    t_undo *u = undo_new(&owner);
    ASSERT_NE(u, nullptr);
    char text[256] = "unchanged";
    undo_setitem(u, text, 0);
    EXPECT_STREQ(text, "unchanged"); // nothing to undo
    s_actions.clear();
    undo_set(u, "Paste", command);
    EXPECT_EQ(s_actions, (std::vector<std::string>{"undo 0"}));
    undo_setitem(u, text, 1);
    EXPECT_STREQ(text, "unchanged"); // an undo record asked for redo text
    undo_setitem(u, text, 0);
    EXPECT_STREQ(text, "Undo Paste");
    s_actions.clear();
    undo_undo(u);
    EXPECT_EQ(s_actions, (std::vector<std::string>{"redo 0", "undo 1", "redo 3", "undo 2"}));
    EXPECT_EQ(u->u_redo, 1);
    std::strcpy(text, "unchanged");
    undo_setitem(u, text, 0);
    EXPECT_STREQ(text, "unchanged");
    undo_setitem(u, text, 1);
    EXPECT_STREQ(text, "Redo Paste");
    s_actions.clear();
    undo_clear(u);
    EXPECT_EQ(s_actions, (std::vector<std::string>{"redo 4"}));
    EXPECT_EQ(u->u_command, nullptr);
    undo_free(u);
}

} // namespace
} // namespace qib::test
