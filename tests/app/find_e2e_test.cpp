// Find and replace inside the running program: a [findwindow] reporting its target, a search
// through every text window, wrapping, replace-all, and the shipped Find window opened from the
// Edit menu of a text window.
#include "program_fixture.h"

#include "app/menus.h"
#include "files/loader.h"
#include <cstring>

#include "flow/qelem.h"
#include "platform/host/headless/headless_host.h"
#include "toolkit/editor.h"
#include "toolkit/find.h"
#include "toolkit/syswindow.h"
#include "toolkit/window.h"
#include "toolkit/window_owner.h"

namespace qib::test {
namespace {

// Runs searches against real text windows and a small patcher around [findwindow]. Tests open
// editors, drive the search by messages to a receive name or through the Edit menu, then read
// selections, beeps and console lines. Whatever they create goes into made_, which is emptied of
// live objects before the program shuts down.
class find_e2e : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        h_ = host::headless();
        ASSERT_TRUE(h_);
        folder_ = scratch_folder();
    }
    void TearDown() override
    {
        // A test may have lost one of its objects already, so each is checked before it is freed;
        // freeing must come before the base TearDown ends the program.
        for (t_object *o : made_)
            if (is_live_object(o))
                freeobject(o);
        sched_dequeue();
        ProgramTest::TearDown();
    }
    t_ed *editor(const char *text)
    {
        t_ed *x = c_ed_new();
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(x);
        ed_settext(x, text, static_cast<long>(std::strlen(text)));
        ed_vis(x);
        made_.push_back(&x->e_ob);
        return x;
    }
    // [r fw] -> [findwindow], each outlet to a [print].
    void *find_patcher()
    {
        // The connect lines count boxes from the last one back: print options is 0, sel 1, title
        // 2, class 3, findwindow 4 and r fw 5. So "connect 4 3 0 0" joins the fourth outlet to
        // print options.
        spill(dir_ + "/fw.pat",
              "qib v2;#N vpatcher 20 40 420 340;#P newex 20 20 60 196617 r fw;"
              "#P newex 20 50 80 196617 findwindow;#P newex 20 90 60 196617 print class;"
              "#P newex 90 90 60 196617 print title;#P newex 160 90 60 196617 print sel;"
              "#P newex 230 90 60 196617 print options;#P connect 5 0 4 0;"
              "#P connect 4 0 3 0;#P connect 4 1 2 0;#P connect 4 2 1 0;#P connect 4 3 0 0;#P pop;");
        void *p = fileload("fw.pat", folder_);
        EXPECT_TRUE(p) << text();
        // The EXPECT above does not stop a failed load, so null is kept out of made_ here.
        if (p)
            made_.push_back(static_cast<t_object *>(p));
        return p;
    }
    // What a message box's "; NAME words" sends.
    static void send(const char *name, const char *sel, std::vector<t_atom> args = {})
    {
        t_object *to = symbol_thing(gensym(name));
        // A failure leaves only this helper; the calling test goes on.
        ASSERT_TRUE(to) << name;
        typedmess(to, gensym(sel), static_cast<short>(args.size()), args.data());
        // Run after every message, so that work the message put off is done before the test looks
        // at the result.
        sched_dequeue();
    }
    static std::vector<t_atom> words(std::initializer_list<const char *> ws)
    {
        // Every word becomes a symbol, even one that looks like a number; options need num()
        // instead.
        std::vector<t_atom> a;
        for (const char *w : ws) {
            t_atom at;
            atom_setsym(&at, gensym(w));
            a.push_back(at);
        }
        return a;
    }
    static t_atom num(long n)
    {
        t_atom a;
        atom_setlong(&a, n);
        return a;
    }
    // The pair is start and end, with the end just past the last selected character.
    static std::pair<int, int> sel(t_ed *x) { return {x->e_txn->sel_start(), x->e_txn->sel_end()}; }
    t_wind *front() const
    {
        host::NativeWindow *nw = h_->front_document();
        return nw ? syswindow_wind(nw) : nullptr;
    }

    host::HeadlessHost *h_ = nullptr;
    short folder_ = 0;
    // Objects to free at teardown, including a Find window that the program itself opened.
    std::vector<t_object *> made_;
};

TEST_F(find_e2e, bang_without_a_target_reports_the_options_and_none)
{
    ASSERT_TRUE(find_patcher());
    // Drops anything printed while loading, so the exact comparison sees only the answer to bang.
    console_clear();
    send("fw", "bang");
    // Outlets fire from right to left, so the options come first and the class last.
    EXPECT_EQ(lines(),
              (std::vector<std::string>{"options: 0 0 0 0 ", "sel: 0", "title: <none> ", "class: <none> "}));
    send("fw", "wrap", {num(1)});
    // Any nonzero number counts as on: 7 is reported as 1, in the fourth place. Wrap is the first
    // place.
    send("fw", "replaceargs", {num(7)});
    console_clear();
    send("fw", "bang");
    ASSERT_FALSE(lines().empty());
    EXPECT_EQ(lines()[0], "options: 1 0 0 1 ");
}

TEST_F(find_e2e, multi_search_moves_to_the_window_that_holds_the_text)
{
    t_ed *second = editor("one\rtwo xyz three");
    t_ed *first = editor("nothing here");
    ASSERT_TRUE(find_patcher());
    // Puts the window without the text in front, so the search has to start there and move on.
    wind_vis(first->e_wind);
    send("fw", "multi", {num(1)});
    int beeps = h_->beeps();
    send("fw", "find", words({"xyz"}));
    EXPECT_EQ(front(), second->e_wind);
    // "one" and its return fill 0 to 3, "two" and the space 4 to 7, so "xyz" runs from 8 to 11.
    EXPECT_EQ(sel(second), std::make_pair(8, 11));
    EXPECT_EQ(h_->beeps(), beeps + 1) << "the first window, searched in vain";
    console_clear();
    send("fw", "bang");
    std::vector<std::string> l = lines();
    ASSERT_EQ(l.size(), 4u) << text();
    EXPECT_EQ(l[0], "options: 0 0 1 0 ");
    EXPECT_EQ(l[1], "sel: 1");
    EXPECT_EQ(l[3], "class: text ");
}

TEST_F(find_e2e, edit_find_opens_the_find_window_which_searches_and_wraps_once)
{
    // Two hits, at 0 to 1 and 2 to 3, are enough to tell going on, stopping and wrapping apart.
    t_ed *x = editor("a.a");
    ASSERT_TRUE(h_->pick_menu(kMenuEdit, kEditFind));
    // A reference to the shared state, so later reads through s show what the second Find command
    // did.
    t_findstate &s = find_state();
    ASSERT_TRUE(s.f_findpatcher) << text();
    EXPECT_EQ(front(), wind_of_owner(s.f_findpatcher));
    EXPECT_EQ(s.f_target, x->e_wind);
    t_object *patcher = s.f_findpatcher;
    made_.push_back(patcher);

    // Asked again from the text window: the same Find window comes forward.
    wind_vis(x->e_wind);
    ASSERT_TRUE(h_->pick_menu(kMenuEdit, kEditFind));
    EXPECT_EQ(s.f_findpatcher, patcher);
    EXPECT_EQ(front(), wind_of_owner(patcher));

    // Through the shipped window's receive name; wrap off: the last hit keeps its selection.
    send("qib-find", "wrap", {num(0)});
    send("qib-find", "find", words({"a"}));
    EXPECT_EQ(sel(x), std::make_pair(0, 1));
    // The Edit menu acts on the front window, so the text window is brought forward before Find
    // Again.
    wind_vis(x->e_wind);
    ASSERT_TRUE(h_->pick_menu(kMenuEdit, kEditFindAgain));
    EXPECT_EQ(sel(x), std::make_pair(2, 3));
    int beeps = h_->beeps();
    ASSERT_TRUE(h_->pick_menu(kMenuEdit, kEditFindAgain));
    EXPECT_EQ(sel(x), std::make_pair(2, 3));
    EXPECT_EQ(h_->beeps(), beeps + 1);

    // Wrap on: from the top once, then a beep. Find Again asked in the Find window searches on
    // in the text window.
    send("qib-find", "wrap", {num(1)});
    // The selection still stands on the last hit, so with wrap on this search comes round to the
    // first.
    findagain(wind_of_owner(patcher));
    EXPECT_EQ(sel(x), std::make_pair(0, 1));
    findagain(x->e_wind);
    EXPECT_EQ(sel(x), std::make_pair(2, 3));
    beeps = h_->beeps();
    // The one wrap was spent getting back to the top, so the end is now final: the selection stays
    // and one beep sounds.
    findagain(x->e_wind);
    EXPECT_EQ(sel(x), std::make_pair(2, 3));
    EXPECT_EQ(h_->beeps(), beeps + 1);
    EXPECT_EQ(text().find("error"), std::string::npos) << text();
}

TEST_F(find_e2e, replace_all_doubles_every_occurrence_once_and_refuses_an_empty_text)
{
    struct Case {
        const char *before, *find, *by, *after;
    };
    // Each case would go wrong if replaced text were searched again: "a" to "aa" would never end.
    // In "abab" the first step leaves "bab", and going on after the new "b" gives "bb".
    const Case cases[] = {
        {"a b a", "a", "aa", "aa b aa"},
        {"aaa", "a", "aa", "aaaaaa"},
        {"xa\rax", "a", "", "x\rx"},
        {"abab", "ab", "b", "bb"},
    };
    ASSERT_TRUE(find_patcher());
    // Wrap is on to show that replace-all still makes a single pass.
    send("fw", "wrap", {num(1)});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before);
        t_ed *x = editor(c.before);
        x->e_txn->set_selection(1, 1); // replace-all starts at the top whatever the selection
        // Makes this editor the target; the editors of earlier cases are still open.
        find(x->e_wind);               // Edit > Find from the text window
        send("fw", "enterfind", words({c.find}));
        // With no words the replacement is empty, so the hits are deleted.
        send("fw", "replaceall", *c.by ? words({c.by}) : std::vector<t_atom>{});
        EXPECT_EQ(x->e_txn->text(), c.after);
        EXPECT_TRUE(x->e_wind->w_dirty);
    }
    t_ed *x = editor("keep");
    find(x->e_wind);
    // Sent without words, this clears the "ab" left by the last case; otherwise the refusal below
    // would not be reached.
    send("fw", "enterfind");
    console_clear();
    send("fw", "replaceall", words({"z"}));
    EXPECT_EQ(x->e_txn->text(), "keep");
    EXPECT_EQ(lines(), (std::vector<std::string>{"\u2022 error: replace all: there is no text to find"}));
}

} // namespace
} // namespace qib::test
