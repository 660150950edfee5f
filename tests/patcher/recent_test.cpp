// Recent-text lists and typing shortcuts.
#include "patcher/recent.h"
#include "patcher_support.h"

namespace qib::test {
namespace {

class recent_and_shortcuts : public PatcherTest {};

TEST_F(recent_and_shortcuts, lists_keep_the_most_recent_and_move_repeats_forward)
{
    SymList *list = nullptr;
    // Seventeen names, s0 to s16, go into a list capped at 16, so s0 drops off the old end and s1
    // is left last at index 15.
    for (int k = 0; k < 17; ++k)
        symlist_insert(&list, gensym(std::string("s").append(std::to_string(k)).c_str()), 16);
    long n = 0;
    for (SymList *q = list; q; q = q->s_next)
        ++n;
    EXPECT_EQ(n, 16);
    EXPECT_EQ(symlist_get(list, 0), gensym("s16"));
    EXPECT_EQ(symlist_get(list, 15), gensym("s1"));
    EXPECT_EQ(symlist_get(list, 16), nullptr);
    // s5 sits at index 11 here; inserting it again moves it to the front without adding an entry.
    // The negative index then reads the front.
    symlist_insert(&list, gensym("s5"), 16);
    EXPECT_EQ(symlist_get(list, -3), gensym("s5"));
    n = 0;
    for (SymList *q = list; q; q = q->s_next)
        ++n;
    EXPECT_EQ(n, 16);
    symlist_free(&list);
}

TEST_F(recent_and_shortcuts, a_shortcut_expands_its_number_as_long_or_float)
{
    // The first atom is the number to type, the rest the text it expands to.
    t_atom a[3];
    a[0].a_type = A_LONG;
    a[0].a_w.w_long = 1;
    a[1].a_type = A_SYM;
    a[1].a_w.w_sym = gensym("metro");
    a[2].a_type = A_LONG;
    a[2].a_w.w_long = 100;
    shortcut_addentry(3, a);
    t_symbol *r = nullptr;
    EXPECT_EQ(shortcut_interrogate("1", &r), 1);
    EXPECT_EQ(r, gensym("metro 100"));
    // Cleared so that the next check cannot pass on the earlier result.
    r = nullptr;
    EXPECT_EQ(shortcut_interrogate("1.0", &r), 1);
    EXPECT_EQ(r, gensym("metro 100"));
    EXPECT_EQ(shortcut_interrogate("2", &r), 0);
    EXPECT_EQ(shortcut_interrogate("", &r), 0);
    shortcut_clear();
}

} // namespace
} // namespace qib::test
