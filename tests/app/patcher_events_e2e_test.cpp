// Event objects in documents the program opens: loadbang held back by Command and Shift, and
// opened's choice of files by type.
#include <algorithm>

#include <qib/qib_files.h>

#include "headless_program.h"

#include "objects/patcher_events.h"

namespace qib::test {
namespace {

class patcher_events_e2e : public HeadlessProgram {};

TEST_F(patcher_events_e2e, command_shift_holds_back_loadbang_unless_disabled)
{
    // Connect lines number the boxes from the last one written: 1 is loadbang and 0 is print.
    const std::string lines_of_patch = "#P newex 10 10 60 196617 loadbang;\r"
                                       "#P newex 10 40 60 196617 print lb;\r"
                                       "#P connect 1 0 0 0;\r";
    struct Case {
        uint16_t mods;
        long no_disable;
        // Console lines expected from opening the patch, one for each bang that reaches print.
        size_t bangs;
    };
    const Case cases[] = {
        {0, 0, 1},
        {QIB_MOD_CMD | QIB_MOD_SHIFT, 0, 0},
        {QIB_MOD_CMD | QIB_MOD_SHIFT, 1, 1},
        {QIB_MOD_SHIFT, 0, 1},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(n);
        // Keys and setting must be in place before open_patcher, because loadbang fires while the
        // document opens.
        host_->mouse_move(host::make_point(5, 5), c.mods);
        noloadbangdisable_set(c.no_disable);
        console_clear();
        t_patcher *p = open_patcher("lb" + std::to_string(n++) + ".pat", lines_of_patch, false);
        ASSERT_NE(p, nullptr) << text();
        EXPECT_EQ(lines().size(), c.bangs) << text();
        // Double-clicking the box sends its bang whatever the keys.
        t_box *lb = boxes(p)[0];
        // Calls the box's own dblclick method directly. The held-back case goes from 0 lines to 1,
        // the others from 1 to 2.
        method m = zgetfn(lb->b_firstin, gensym("dblclick"));
        ASSERT_NE(m, nullptr);
        reinterpret_cast<void *(*)(void *)>(m)(lb->b_firstin);
        EXPECT_EQ(lines().size(), c.bangs + 1) << text();
        freeobject(&p->p_ob);
    }
    // Releases the keys and resets the setting, which the last case left with Shift down.
    host_->mouse_move(host::make_point(5, 5), 0);
    noloadbangdisable_set(0);
}

TEST_F(patcher_events_e2e, opened_takes_the_files_of_its_type)
{
    // Counting from the last box, 5, 4 and 3 are the opened objects (no type, TEXT, ab) and 2, 1
    // and 0 the prints any, text and ab. All three outlets of the typeless one lead to the same
    // print.
    t_patcher *p = open_patcher("op.pat", "#P newex 10 10 60 196617 opened;\r"
                                          "#P newex 10 40 60 196617 opened TEXT;\r"
                                          "#P newex 10 70 60 196617 opened ab;\r"
                                          "#P newex 10 100 60 196617 print any;\r"
                                          "#P newex 10 130 60 196617 print text;\r"
                                          "#P newex 10 160 60 196617 print ab;\r"
                                          "#P connect 5 0 2 0;\r#P connect 5 1 2 0;\r#P connect 5 2 2 0;\r"
                                          "#P connect 4 0 1 0;\r#P connect 3 0 0 0;\r");
    ASSERT_NE(p, nullptr) << text();
    console_clear();
    EXPECT_EQ(opened_load("/a/b.txt", QIB_FOURCC('T', 'E', 'X', 'T')), 1);
    pass();
    // Right to left: path, name, type; only the TEXT and the typeless objects take it.
    std::vector<std::string> got = lines();
    // The TEXT object's line is taken out because its place among the others is not under test.
    // The count of 4 below then proves it came exactly once: three from "any" and one from "text".
    std::erase(got, "text: symbol TEXT ");
    EXPECT_EQ(got,
              (std::vector<std::string>{"any: symbol /a/b.txt ", "any: symbol b.txt ", "any: symbol TEXT "}))
        << text();
    EXPECT_EQ(lines().size(), 4u) << text();
    // A type shorter than four characters is padded with spaces.
    console_clear();
    EXPECT_EQ(opened_load("/a/c", QIB_FOURCC('a', 'b', ' ', ' ')), 1);
    pass();
    // Three lines from the typeless object and one from "ab"; the TEXT object stays silent.
    EXPECT_EQ(lines().size(), 4u) << text();
    got = lines();
    // Two of the three closing spaces are the type's padding; the third is the one print puts
    // after each symbol, as in "symbol TEXT ".
    EXPECT_EQ(std::count(got.begin(), got.end(), "ab: symbol ab   "), 1) << text();
    freeobject(&p->p_ob);
}

} // namespace
} // namespace qib::test
