// Patchers that change themselves through "script": boxes made, named, connected, sent messages,
// replaced and deleted by name; names saved and read back; bad keywords and missing names
// reported; scripts from another thread waiting for the main thread; a box deleted by the
// message it is sending.
#include <algorithm>
#include <thread>

#include "script_support.h"

#include "patcher/patchline.h"

namespace qib::test {
namespace {

class scripting_e2e : public ScriptProgram {
protected:
    // foo (a sender) wired to bar (a recorder named B), both made by script.
    t_patcher *foo_to_bar()
    {
        t_patcher *p = open("s.pat", "");
        if (!p)
            return nullptr;
        script(p, "new foo newex 20 20 40 196617 snd");
        script(p, "new bar newex 20 60 40 196617 rec B");
        script(p, "connect foo 0 bar 0");
        return p;
    }
    static long place(t_patcher *p, t_box *b)
    {
        auto v = boxes(p);
        return static_cast<long>(std::find(v.begin(), v.end(), b) - v.begin());
    }
};

TEST_F(scripting_e2e, made_connected_and_sent_by_name)
{
    t_patcher *p = foo_to_bar();
    ASSERT_TRUE(p);
    script(p, "send foo bang");
    EXPECT_EQ(recorded(), std::vector<std::string>{"B bang"});
    // A cord that is there already is refused without a word.
    script(p, "connect foo 0 bar 0");
    recorded().clear();
    script(p, "send foo bang");
    EXPECT_EQ(recorded(), std::vector<std::string>{"B bang"});
    EXPECT_EQ(text(), "");
}

TEST_F(scripting_e2e, names_are_saved_after_their_box_and_read_back)
{
    t_patcher *p = foo_to_bar();
    ASSERT_TRUE(p);
    const std::string saved = patcher_text(p);
    const std::string foo_line = "#P newex 20 20 40 196617 snd;";
    std::size_t at = saved.find(foo_line);
    ASSERT_NE(at, std::string::npos) << saved;
    std::size_t next = saved.find("#P", at + foo_line.size());
    EXPECT_EQ(saved.compare(next, 18, "#P objectname foo;"), 0) << saved;
    EXPECT_NE(saved.find("#P objectname bar;"), std::string::npos) << saved;

    write_file("again.pat", saved);
    auto *q = static_cast<t_patcher *>(app_opendocument(dir_ + "/again.pat"));
    ASSERT_TRUE(ispatcher(q));
    opened_.push_back(q);
    recorded().clear();
    script(q, "send foo bang");
    EXPECT_EQ(recorded(), std::vector<std::string>{"B bang"});
}

TEST_F(scripting_e2e, replace_keeps_cords_and_place_and_delete_removes)
{
    t_patcher *p = foo_to_bar();
    ASSERT_TRUE(p);
    script(p, "new pv newex 20 140 40 196617 pvar foo");
    const long was = place(p, named(p, "bar"));
    script(p, "replace bar newex 20 60 40 196617 rec C");
    t_box *bar = named(p, "bar");
    ASSERT_TRUE(bar);
    EXPECT_EQ(box_text(bar), "rec C");
    EXPECT_EQ(place(p, bar), was);
    EXPECT_EQ(patcher_boxcount(p), 3);
    script(p, "send foo bang");
    EXPECT_EQ(recorded(), std::vector<std::string>{"C bang"});

    // A class that cannot be made leaves a placeholder that keeps the cords.
    script(p, "replace bar newex 20 60 40 196617 nosuchclass 1");
    ASSERT_TRUE(named(p, "bar"));
    EXPECT_TRUE(isbogus(named(p, "bar")));
    EXPECT_EQ(patcher_cordsat(p, named(p, "bar")).size(), 1u);

    script(p, "delete foo");
    EXPECT_EQ(named(p, "foo"), nullptr);
    EXPECT_EQ(patcher_boxcount(p), 2);
    recorded().clear();
    console_clear();
    script(p, "send pv bang"); // the pvar that stood for foo has nothing left to send to
    EXPECT_TRUE(recorded().empty());
    EXPECT_EQ(text(), "");
}

TEST_F(scripting_e2e, bad_keywords_and_missing_names_are_reported)
{
    t_patcher *p = foo_to_bar();
    ASSERT_TRUE(p);
    struct Case {
        const char *script, *says;
    } cases[] = {
        {"frob x", "patcher: unknown script keyword frob"},
        {"move nosuch 1 1", "script: move: no variable nosuch"},
        {"disconnect foo 3 bar 0", "disconnect: no outlet 3"},
        {"disconnect foo 0 bar 5", "disconnect: no inlet 5"},
        {"connectcolor bar 0 foo 0 3", "connectcolor: unable to find connection"},
        {"nth x snd 2", "script: instance 2 of snd not found"},
    };
    for (const Case &c : cases) {
        console_clear();
        script(p, c.script);
        EXPECT_NE(text().find(c.says), std::string::npos) << c.script << ": " << text();
    }
    // Wrong types or too few words do nothing and say nothing.
    for (const char *quiet : {"move foo x 1", "connect foo 0 bar", "new 3 newex", "frob", "newdefault z 1"}) {
        console_clear();
        script(p, quiet);
        EXPECT_EQ(text(), "") << quiet;
    }
}

TEST_F(scripting_e2e, moves_sizes_and_layers)
{
    t_patcher *p = foo_to_bar();
    ASSERT_TRUE(p);
    t_box *foo = named(p, "foo"), *bar = named(p, "bar");
    script(p, "move foo 100 50");
    EXPECT_EQ(foo->b_rect.left, 100);
    EXPECT_EQ(foo->b_rect.top, 50);
    script(p, "offset foo 5 -10");
    EXPECT_EQ(foo->b_rect.left, 105);
    EXPECT_EQ(foo->b_rect.top, 40);
    script(p, "offsetfrom foo bar 1 5 0");
    EXPECT_EQ(foo->b_rect.left, bar->b_rect.right + 5);
    EXPECT_EQ(foo->b_rect.top, bar->b_rect.bottom);
    script(p, "offsetfrom foo bar 0 5 0");
    EXPECT_EQ(foo->b_rect.left, bar->b_rect.left + 5);
    // A hidden box moves with its cord ends.
    script(p, "hide bar");
    EXPECT_TRUE(bar->b_hidden);
    script(p, "move bar 300 200");
    t_patchline *cord = patcher_cordsat(p, bar)[0];
    EXPECT_GE(cord->l_end.y, 195); // the cord ends at the top of the box it reaches
    script(p, "show bar");
    EXPECT_FALSE(bar->b_hidden);
    script(p, "size foo 80 30");
    EXPECT_EQ(foo->b_rect.right - foo->b_rect.left, 80);
    script(p, "background foo 1");
    EXPECT_TRUE(foo->b_background);
    script(p, "ignoreclick foo");
    EXPECT_TRUE(foo->b_ignoreclick);
    script(p, "respondtoclick foo");
    EXPECT_FALSE(foo->b_ignoreclick);
    script(p, "sendtoback bar");
    EXPECT_EQ(p->p_box, bar);
    script(p, "bringtofront bar");
    EXPECT_EQ(boxes(p).front(), bar);
    script(p, "disconnect foo 0 bar 0");
    EXPECT_EQ(patcher_cordsat(p, bar).size(), 0u);
    recorded().clear();
    script(p, "send foo bang");
    EXPECT_TRUE(recorded().empty());
}

TEST_F(scripting_e2e, naming_by_class_instance_and_second_new)
{
    t_patcher *p = open("n.pat", "#P newex 20 20 40 196617 rec A;\r#P newex 20 60 40 196617 rec B;\r"
                                 "#P newex 20 100 40 196617 rec C;\r");
    ASSERT_TRUE(p);
    script(p, "nth x rec 2");
    ASSERT_TRUE(named(p, "x"));
    EXPECT_EQ(box_text(named(p, "x")), "rec B");
    script(p, "class y rec A");
    ASSERT_TRUE(named(p, "y"));
    EXPECT_EQ(box_text(named(p, "y")), "rec A");
    // A second "new" with a name takes it from the first box.
    script(p, "new z newex 20 140 40 196617 rec D");
    t_box *first = named(p, "z");
    script(p, "new z newex 20 180 40 196617 rec E");
    EXPECT_NE(named(p, "z"), first);
    t_symbol *n = nullptr;
    EXPECT_EQ(patcher_boxname(p, first, &n), 0);
    // A name already held is refused when set directly.
    console_clear();
    patcher_setboxname(p, first, gensym("x"));
    EXPECT_NE(text().find("x: name already in use"), std::string::npos) << text();
    EXPECT_EQ(patcher_boxname(p, first, &n), 0);
    // "hidden" makes a hidden box.
    script(p, "hidden new h newex 20 220 40 196617 rec F");
    ASSERT_TRUE(named(p, "h"));
    EXPECT_TRUE(named(p, "h")->b_hidden);
}

TEST_F(scripting_e2e, name_paths_reach_into_subpatchers_and_out)
{
    t_patcher *p =
        open("np.pat", "#N vpatcher 60 80 300 260;\r#P newex 20 20 40 196617 rec I;\r"
                       "#P objectname inner;\r#P pop;\r#P newobj 20 20 40 196617 p sub;\r"
                       "#P objectname sub;\r#P newex 20 60 40 196617 rec T;\r#P objectname top;\r");
    ASSERT_TRUE(p);
    t_box *sub = named(p, "sub");
    ASSERT_TRUE(sub);
    t_patcher *inside = patcher_subpatcherfrombox(sub);
    ASSERT_TRUE(inside);
    t_patcher *found_in = nullptr;
    t_box *inner = patcher_resolvebox_ex(p, gensym("sub::inner"), nullptr, &found_in);
    ASSERT_TRUE(inner);
    EXPECT_EQ(box_text(inner), "rec I");
    EXPECT_EQ(found_in, inside);
    EXPECT_EQ(patcher_resolvebox(inside, gensym("parent:top"), nullptr), named(p, "top"));
    EXPECT_EQ(patcher_resolvepatcher(p, gensym("sub")), inside);
    EXPECT_EQ(patcher_resolveobj(p, gensym("top"), nullptr), named(p, "top")->b_firstin);
    for (const char *none : {"sub:nosuch", "top:inner", "nosuch:inner", ":sub:inner", "parent:parent:x"})
        EXPECT_EQ(patcher_resolvebox(p, gensym(none), nullptr), nullptr) << none;
    t_symbol **path = patcher_namepath_symarray_new(":a::b");
    ASSERT_TRUE(path);
    EXPECT_EQ(path[0], gensym("global"));
    EXPECT_EQ(path[1], gensym("a"));
    EXPECT_EQ(path[2], gensym("b"));
    EXPECT_EQ(path[3], nullptr);
    patcher_namepath_symarray_free(path);
}

TEST_F(scripting_e2e, scripts_from_another_thread_wait_for_the_queue_in_order)
{
    t_patcher *p = open("t.pat", "");
    ASSERT_TRUE(p);
    std::thread other([p] {
        script(p, "new foo newex 20 20 40 196617 snd");
        script(p, "new bar newex 20 60 40 196617 rec B");
        script(p, "connect foo 0 bar 0");
        script(p, "send foo bang");
    });
    other.join();
    EXPECT_EQ(patcher_boxcount(p), 0);
    run_queue();
    EXPECT_EQ(patcher_boxcount(p), 2);
    EXPECT_EQ(recorded(), std::vector<std::string>{"B bang"});
}

// foo sends a bang to a message box that tells the patcher, through [thispatcher], to delete foo:
// foo's send ends first, and foo goes at the next queue run.
TEST_F(scripting_e2e, a_box_deleted_by_its_own_send_finishes_first)
{
    t_patcher *p = open("d.pat", "");
    ASSERT_TRUE(p);
    script(p, "new foo newex 20 20 40 196617 snd");
    script(p, "new m message 20 60 80 196617 script delete foo");
    script(p, "new tp newex 20 100 60 196617 thispatcher");
    script(p, "new rep message 20 140 80 196617 script replace foo newex 20 20 40 196617 rec R");
    script(p, "connect foo 0 m 0");
    script(p, "connect m 0 tp 0");
    script(p, "send foo bang");
    EXPECT_TRUE(named(p, "foo"));
    run_queue();
    EXPECT_EQ(named(p, "foo"), nullptr);

    // The same for a box replaced by its own send.
    script(p, "new foo newex 20 20 40 196617 snd");
    script(p, "disconnect m 0 tp 0");
    script(p, "connect foo 0 rep 0");
    script(p, "connect rep 0 tp 0");
    script(p, "send foo bang");
    run_queue();
    ASSERT_TRUE(named(p, "foo"));
    EXPECT_EQ(box_text(named(p, "foo")), "rec R");
}

} // namespace
} // namespace qib::test
