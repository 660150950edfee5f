// Damaged patcher text loads what it can: each bad line is reported (or passed over in silence
// where that is the rule) and nothing crashes or reads outside what was given.
#include "patcher/patchline.h"
#include "patcher_support.h"

namespace qib::test {
namespace {

// Feeds damaged text to load and checks the console lines, how many boxes and cords survive, and
// that nothing stays bound to "#P". A table of cases drives one loop that clears the console,
// loads the text and compares. A separate test covers pops that have no open patcher to close.
class patcher_malformed : public PatcherTest {};

// In the cord lines a is box 1 and b is box 0. There is no closing pop, so a case can add lines to
// the open patcher or stop there to act as a cut file.
const std::string kTwo = "#N vpatcher 10 10 400 400;\n"
                         "#P newex 10 10 40 196617 rec a;\n"
                         "#P newex 10 100 40 196617 rec b;\n";

struct Case {
    const char *name;
    std::string text;
    // Compared as a whole, so number, order and wording must match; an empty list means the load
    // must stay silent.
    std::vector<std::string> console;
    long boxes; // boxes of the loaded patcher, -1 when nothing loads
    long cords;
};

TEST_F(patcher_malformed, bad_lines_are_reported_or_skipped)
{
    // Errors begin with this, while the "No such object" notes stand without it.
    const std::string E = "\u2022 error: ";
    // With two boxes the valid numbers are 0 and 1, so 2 and 5 are refused. A fraction in connect
    // is cut off: 2.5 becomes inlet 2, which rec lacks. In fasten, 1. counts as box 1, but 1e30 is
    // refused as not a number. Inner patchers that never get a good box line add nothing to the
    // outer count, which stays at 2. A missing user-interface class still gets a box, so the first
    // two, the widget and the newobj box make 4.
    const Case cases[] = {
        {"truncated box line",
         "#N vpatcher 10 10 400 400;\n#P newex 10 10;\n#P pop;\n",
         {E + "TETextBox: bad args"},
         0,
         0},
        {"file cut before the end of its last line", kTwo + "#P connect 1 0 0 0", {}, 2, 1},
        {"file cut inside a line",
         kTwo + "#P connect 1 0",
         {E + "patcher: missing arguments for message \"connect\""},
         2,
         0},
        {"file cut before pop", kTwo, {}, 2, 0},
        {"box number past the boxes",
         kTwo + "#P connect 5 0 0 0;\n#P connect 0 0 2 0;\n#P pop;\n",
         {E + "connection out of range", E + "connection out of range"},
         2,
         0},
        {"inlet past the inlets",
         kTwo + "#P connect 1 0 0 7;\n#P pop;\n",
         {E + "connect: inlet 7 of rec out of range"},
         2,
         0},
        {"outlet past the outlets",
         kTwo + "#P connect 1 4 0 0;\n#P pop;\n",
         {E + "connect: outlet 4 of rec out of range"},
         2,
         0},
        {"negative numbers and a box to itself",
         kTwo + "#P connect -1 0 0 0;\n#P connect 1 -2 0 0;\n#P connect 1 0 0 -1;\n#P connect 0 0 0 0;\n#P "
                "pop;\n",
         {E + "connect -1 0 0 0: connection out of range", E + "connect 1 -2 0 0: connection out of range",
          E + "connect 1 0 0 -1: connection out of range",
          E + "connect 0 0 0 0: a cord from a box to itself"},
         2,
         0},
        {"fasten lines with bad numbers",
         kTwo + "#P fasten foo 0 1 0;\n#P fasten 1e30 0 0 0;\n#P fasten 1 0 -3000000000.5 0 5 5;\n#P fasten "
                "1 0 1 0 5 "
                "5;\n#P hidden fasten -1 0 0 0;\n#P fasten 1 0 0 nan;\n#P pop;\n",
         {E + "fasten foo 0 1 0: not a number", E + "fasten 1e30 0 0 0: not a number",
          E + "fasten 1 0 -3e+09 0: connection out of range",
          E + "fasten 1 0 1 0: a cord from a box to itself", E + "fasten -1 0 0 0: connection out of range",
          E + "fasten 1 0 0 nan: not a number"},
         2,
         0},
        {"connect with a word",
         kTwo + "#P connect foo 0 1 0;\n#P connect 1 0 0 2.5;\n#P pop;\n",
         {E + "patcher: bad arguments for message \"connect\"", E + "connect: inlet 2 of rec out of range"},
         2,
         0},
        {"a whole float is a box number", kTwo + "#P fasten 1. 0 0 0 5 5;\n#P pop;\n", {}, 2, 1},
        {"huge inlet of a placeholder",
         kTwo + "#P newex 10 200 40 196617 nosuch;\n#P connect 1 0 0 100000000;\n#P connect 1 0 0 300;\n#P "
                "connect 0 100000000 1 0;\n#P pop;\n",
         {"nosuch: No such object", E + "nosuch: inlet 100000000 out of range, a placeholder has at most 256",
          E + "nosuch: inlet 300 out of range, a placeholder has at most 256",
          E + "nosuch: outlet 100000000 out of range, a placeholder has at most 256"},
         3,
         0},
        {"fasten without its numbers",
         kTwo + "#P fasten 1 0 0;\n#P pop;\n",
         {E + "patcher_fasten: not enough arguments"},
         2,
         0},
        {"unknown keyword",
         kTwo + "#P frobnicate 1 2;\n#P pop;\n",
         {E + "patcher: doesn't understand \"frobnicate\""},
         2,
         0},
        {"newobj with nothing made before it", kTwo + "#P newobj 10 200 40 196617 p x;\n#P pop;\n", {}, 3, 0},
        {"patcher lines that never end",
         kTwo + "#N vpatcher 1 1 50 50;\n#P newex 1 1 20 196617 rec c;\n#N vpatcher 1 1 50 50;\n",
         {},
         2,
         0},
        {"subpatcher whose box line is bad",
         kTwo + "#N vpatcher 1 1 50 50;\n#P pop;\n#P newobj 10 20;\n#P pop;\n",
         {E + "TETextBox: bad args"},
         2,
         0},
        {"a patcher told to hold itself",
         "#N vpatcher 1 1 50 50;\n#P newobj 10 20 40 196617 p me;\n#P pop;\n",
         {},
         1,
         0},
        {"missing user-interface class",
         kTwo + "#P user widget 10 200 1 2 3;\n#P newobj 1 1 40 196617 p w;\n#P pop;\n",
         {"widget: No such object"},
         4,
         0},
    };
    for (const Case &c : cases) {
        console_clear();
        t_patcher *p = load(c.text);
        EXPECT_EQ(lines(), c.console) << c.name;
        // -1 asks for a null result, and the checks further down need a patcher to look into.
        if (c.boxes < 0) {
            EXPECT_EQ(p, nullptr) << c.name;
            continue;
        }
        ASSERT_TRUE(p) << c.name;
        EXPECT_EQ(patcher_boxcount(p), c.boxes) << c.name;
        long cords = 0;
        for (auto *l = p->p_line; l; l = l->l_next)
            ++cords;
        EXPECT_EQ(cords, c.cords) << c.name;
        // This must hold even for texts that end without a pop.
        EXPECT_EQ(symbol_thing(gensym("#P")), nullptr) << c.name;
    }
}

TEST_F(patcher_malformed, pop_without_a_patcher_loads_nothing)
{
    // No "#N vpatcher" line comes first, so neither pop has anything to close: the console gets
    // two lines and load returns null.
    EXPECT_EQ(load("#P pop;\n#P pop 1;\n"), nullptr);
    EXPECT_EQ(lines().size(), 2u);
    for (const std::string &l : lines())
        EXPECT_NE(l.find("#P"), std::string::npos) << l;
    console_clear();
    // The first pop closes the patcher and the second is one too many. It costs one console line,
    // and the patcher is still returned with both boxes.
    t_patcher *p = load(kTwo + "#P pop;\n#P pop;\n");
    ASSERT_TRUE(p);
    EXPECT_EQ(patcher_boxcount(p), 2);
    EXPECT_EQ(lines().size(), 1u);
}

} // namespace
} // namespace qib::test
