// [pvar] in a patcher of the started program: attaching at loadbang to a box named later in the
// file, following a rename, dropping messages once its box is gone, capping its outlet count,
// the debug lines, and the pointer lists that hold a patcher's pvars.
#include "script_support.h"

namespace qib::test {
namespace {

class pvar_e2e : public ScriptProgram {};

// [pvar foo 2] (file order first) with its outlets wired to [rec L] and [rec R]; foo is a
// [t i i] named in the file after the pvar.
const char *kPvarFirst = "#P newex 20 20 60 196617 pvar foo 2;\r"
                         "#P newex 20 60 40 196617 rec L;\r"
                         "#P newex 80 60 40 196617 rec R;\r"
                         "#P newex 20 100 40 196617 t i i;\r"
                         "#P objectname foo;\r"
                         "#P newex 120 100 40 196617 t i i;\r"
                         "#P objectname other;\r"
                         "#P newex 120 20 60 196617 pvar bar 2;\r"
                         "#P newex 120 140 40 196617 rec BL;\r"
                         "#P connect 6 0 5 0;\r"
                         "#P connect 6 1 4 0;\r"
                         "#P connect 1 0 0 0;\r";

TEST_F(pvar_e2e, a_pvar_made_first_follows_both_outlets_of_its_box)
{
    t_patcher *p = open("pv.pat", kPvarFirst);
    ASSERT_TRUE(p);
    run_queue();
    script(p, "send foo 5");
    EXPECT_EQ(recorded(), (std::vector<std::string>{"R int 5", "L int 5"}));
}

TEST_F(pvar_e2e, renaming_moves_and_deleting_clears)
{
    t_patcher *p = open("pv.pat", kPvarFirst);
    ASSERT_TRUE(p);
    run_queue();
    t_box *foo = named(p, "foo");
    ASSERT_TRUE(foo);
    patcher_setboxname(p, foo, gensym("bar"));
    script(p, "send bar 7");
    // The pvar watching foo let go; the one watching bar took its left outlet to [rec BL].
    EXPECT_EQ(recorded(), std::vector<std::string>{"BL int 7"});
    recorded().clear();
    // Messages to a pvar go to its box by name, looked up each time.
    script(p, "new pv newex 200 20 60 196617 pvar other");
    script(p, "new r2 newex 200 60 60 196617 rec O");
    script(p, "connect pv 0 r2 0");
    script(p, "send pv 3");
    EXPECT_EQ(recorded(), std::vector<std::string>{"O int 3"});

    recorded().clear();
    console_clear();
    script(p, "delete bar");
    script(p, "send bar 1");
    EXPECT_TRUE(recorded().empty());
    console_clear();
    t_box *pvbar = p->p_box;
    for (t_box *b = p->p_box; b; b = b->b_next)
        if (box_text(b) == "pvar bar 2")
            pvbar = b;
    t_atom a;
    atom_setlong(&a, 9);
    typedmess(pvbar->b_firstin, gensym("int"), 1, &a);
    EXPECT_TRUE(recorded().empty());
    EXPECT_EQ(text(), "");
    // Freed, the pvar leaves its patcher's list; the patcher goes on answering.
    script(p, "delete pv");
    script(p, "new pv2 newex 200 20 60 196617 pvar other");
    EXPECT_EQ(text(), "");
}

TEST_F(pvar_e2e, outlet_counts_are_checked)
{
    t_patcher *p = open("n.pat", "");
    ASSERT_TRUE(p);
    long ins = 0, outs = 0;
    struct Case {
        const char *words;
        long outlets;
        bool says;
    } cases[] = {{"pvar", 1, false},
                 {"pvar foo", 1, false},
                 {"pvar 3", 3, false},
                 {"pvar foo -2", 0, true},
                 {"pvar foo 300", 255, true}};
    int n = 0;
    for (const Case &c : cases) {
        console_clear();
        std::string name = "b" + std::to_string(n++);
        script(p, "new " + name + " newex 20 20 60 196617 " + c.words);
        t_box *b = named(p, name.c_str());
        ASSERT_TRUE(b) << c.words;
        box_iocount(b, &ins, &outs);
        EXPECT_EQ(outs, c.outlets) << c.words;
        EXPECT_EQ(text().find("pvar: bad outlet count argument") != std::string::npos, c.says) << c.words;
    }
}

TEST_F(pvar_e2e, debug_lines)
{
    t_patcher *on = open("on.pat", "#P message 20 200 80 196617 \\; qib debug 1;\r#P objectname on;\r"
                                   "#P message 120 200 80 196617 \\; qib debug 0;\r#P objectname off;\r");
    ASSERT_TRUE(on);
    script(on, "send on bang");
    // Opened now, the pvar finds no foo at once and tries again at loadbang.
    t_patcher *p = open("dbg.pat", "#P newex 20 20 60 196617 pvar foo;\r#P newex 20 100 40 196617 t i;\r");
    ASSERT_TRUE(p);
    run_queue();
    script(p, "class foo t i");
    patcher_setboxname(p, named(p, "foo"), gensym("gone"));
    script(p, "class foo t i");
    script(p, "delete foo");
    script(on, "send off bang");
    for (const char *line : {"pvar_loadbang foo", "pvar_connect foo", "disconnect foo", "clearconnect foo"})
        EXPECT_GE(count(line), 1) << line << "\n" << text();
}

long is_thing(void *thing, void *a, void *) { return thing == a; }
long sum(void *thing, void *a, void *)
{
    *static_cast<long *>(a) += reinterpret_cast<intptr_t>(thing);
    return 0;
}

TEST_F(pvar_e2e, pointer_lists)
{
    int one = 1, two = 2, three = 3, other = 4;
    t_sll *list = sll_append(nullptr, &one);
    ASSERT_TRUE(list);
    t_sll *head = list;
    list = sll_append(list, &two);
    list = sll_append(list, &three);
    EXPECT_EQ(list, head);
    list = sll_append(list, &other);
    EXPECT_EQ(list, head);
    long found = 7;
    list = sll_deletething(list, &other, &found);
    EXPECT_EQ(found, 1);
    list = sll_deletething(list, &other, &found);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(list, head);
    EXPECT_EQ(list->s_next->s_next->s_thing, &three);
    EXPECT_EQ(list->s_next->s_next->s_next, nullptr);
    EXPECT_EQ(sll_return(list, is_thing, &two, nullptr), 1);
    EXPECT_EQ(sll_return(list, is_thing, &other, nullptr), 0);
    void *took = nullptr;
    list = sll_delete(list, is_thing, &one, &took);
    EXPECT_EQ(took, &one);
    EXPECT_EQ(list->s_thing, &two);
    list = sll_prepend(list, &one);
    EXPECT_EQ(list->s_thing, &one);
    long total = 0;
    sll_return(list, sum, &total, nullptr);
    EXPECT_NE(total, 0);
    long cleared = 0;
    sll_clear(list, sum, &cleared);
    EXPECT_EQ(cleared, total);
}

} // namespace
} // namespace qib::test
