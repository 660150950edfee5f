// Rows of the second round's user trial inside the running program (its own start-up on the
// headless host): the text window's dirty mark and line ends, a save into a missing folder, the
// bytes a patcher with placeholders and escaped commas saves back, and classes that are given
// bad methods.
#include "program_fixture.h"
#include "patcher_text.h"

#include <algorithm>
#include <filesystem>

#include <qib/qib_obex.h>

#include "app/menus.h"
#include "patcher/fromtext.h"
#include "patcher/save.h"
#include "platform/host/headless/headless_host.h"
#include "platform/timer/timesource.h"
#include "toolkit/editor.h"
#include "toolkit/window.h"

namespace qib::test {
namespace {

// The program, started as `qib --headless` starts it, for one test of the found2_e2e suite.
class Program : public ProgramTest {
public:
    Program()
    {
        ProgramTest::SetUp();
        h = host::headless();
        scratch_folder();
        h->set_unanswered([this](const host::AlertSpec &spec) {
            alerts.push_back(spec.text);
            return spec.default_button;
        });
        manual_clock_enable(time_now_ms());
    }
    ~Program() override
    {
        manual_clock_disable();
        h->set_unanswered(nullptr);
        ProgramTest::TearDown();
    }
    void TestBody() override {}
    t_ed *front_editor()
    {
        host::NativeWindow *nw = h->front_document();
        t_wind *w = nw ? syswindow_wind(nw) : nullptr;
        return w && is_editor(w->w_assoc) ? reinterpret_cast<t_ed *>(w->w_assoc) : nullptr;
    }
    // The program's timers, until the window's idle has run.
    void idle(t_wind *w)
    {
        for (int i = 0; i < 100 && !w->w_dirty; ++i)
            h->advance(50);
    }
    using ProgramTest::dir_;
    using ProgramTest::text;
    host::HeadlessHost *h = nullptr;
    std::vector<std::string> alerts;
};

// Typing, a save, more typing of the same action: the window is dirty again, and closing asks.
TEST(found2_e2e, data_a_text_window_typed_into_after_its_save_is_dirty_again)
{
    Program p;
    ASSERT_TRUE(p.h->pick_menu(kMenuFile, 1));
    t_ed *x = p.front_editor();
    ASSERT_TRUE(x);
    t_wind *w = x->e_wind;
    p.h->text("one");
    p.idle(w);
    EXPECT_EQ(w->w_dirty, 1);
    const std::string out = p.dir_ + "/notes.txt";
    p.h->answer_file(out);
    ASSERT_TRUE(p.h->menu_key('s'));
    EXPECT_EQ(w->w_dirty, 0);
    EXPECT_EQ(slurp(out), "one");
    p.h->text(" two"); // the same typing action goes on
    p.idle(w);
    EXPECT_EQ(w->w_dirty, 1);
    char dirty = 0;
    reinterpret_cast<void *(*)(void *, char *)>(zgetfn(&x->e_ob, gensym("isdirty")))(x, &dirty);
    EXPECT_EQ(dirty, 1);
    // Closing asks, and saving there keeps the later typing.
    p.h->answer(host::ScriptedAnswer::press("Save"));
    EXPECT_EQ(wind_close(w), 0);
    EXPECT_EQ(slurp(out), "one two");
}

// A name in a folder that does not exist: the failure on the console and in an alert, the
// window still dirty and untitled, no file anywhere.
TEST(found2_e2e, data_a_save_into_a_missing_folder_is_reported_and_the_window_stays_dirty)
{
    Program p;
    ASSERT_TRUE(p.h->pick_menu(kMenuFile, 1));
    t_ed *x = p.front_editor();
    ASSERT_TRUE(x);
    p.h->text("keep me");
    p.idle(x->e_wind);
    p.h->answer_file(p.dir_ + "/nosuchdir/x.txt");
    ASSERT_TRUE(p.h->menu_key('s'));
    EXPECT_NE(p.text().find("\u2022 error: x.txt: folder not found (-120)"), std::string::npos) << p.text();
    ASSERT_EQ(p.alerts.size(), 1u);
    EXPECT_EQ(p.alerts[0], "x.txt: folder not found (-120)");
    EXPECT_EQ(x->e_wind->w_dirty, 1);
    EXPECT_FALSE(std::filesystem::exists(p.dir_ + "/nosuchdir"));
    freeobject(&x->e_ob);
}

// Line ends: LF read and saved back as LF, CR LF as CR LF, CR (the program's own files) as CR; a
// new document saves LF, so `cat` shows its lines.
TEST(found2_e2e, data_text_documents_keep_their_line_ends)
{
    Program p;
    struct Case {
        const char *name, *bytes, *saved;
    };
    const Case cases[] = {{"lf.txt", "one\ntwo\n", "new one\ntwo\n"},
                          {"crlf.txt", "one\r\ntwo\r\n", "new one\r\ntwo\r\n"},
                          {"cr.txt", "one\rtwo\r", "new one\rtwo\r"}};
    for (const Case &c : cases) {
        const std::string file = p.dir_ + "/" + c.name;
        spill(file, c.bytes);
        p.h->answer_file(file);
        ASSERT_TRUE(p.h->pick_menu(kMenuFile, 2));
        t_ed *x = p.front_editor();
        ASSERT_TRUE(x) << c.name;
        EXPECT_EQ(x->e_txn->text(), "one\rtwo\r") << c.name;
        x->e_txn->set_selection(0, 0);
        p.h->text("new ");
        ASSERT_TRUE(p.h->menu_key('s'));
        EXPECT_EQ(slurp(file), c.saved) << c.name;
        freeobject(&x->e_ob);
    }
    ASSERT_TRUE(p.h->pick_menu(kMenuFile, 1));
    t_ed *x = p.front_editor();
    ASSERT_TRUE(x);
    p.h->text("first\rsecond\r");
    const std::string out = p.dir_ + "/new.txt";
    p.h->answer_file(out);
    ASSERT_TRUE(p.h->menu_key('s'));
    EXPECT_EQ(slurp(out), "first\nsecond\n");
    freeobject(&x->e_ob);
}

// What the loader builds saves back as it was read: placeholders of user-interface keywords
// under their own keyword (hidden kept, an embedded patcher's lines and a preset's "#N vpreset"
// and "#X" lines kept with their boxes), and an object box's escaped commas escaped again.
TEST(found2_e2e, data_placeholders_and_escaped_commas_save_back_byte_for_byte)
{
    Program p;
    const std::string text = "qib v2;\r"
                             "#N vpatcher 20 40 420 340;\r"
                             "#P toggle 20 20 15 0;\r"
                             "#P hidden button 40 20 15 0;\r"
                             "#P slider 60 20 15 128 0 1;\r"
                             "#P vpicture 20 60 80 90;\r"
                             "#P bpatcher 20 150 100 60 0 0 2;\r"
                             "#N vpatcher 10 20 110 80;\r"
                             "#P window setfont Geneva 9.;\r"
                             "#P window linecount 1;\r"
                             "#P newex 10 10 40 196617 print inside;\r"
                             "#P pop;\r"
                             "#BP pop;\r"
                             "#N vpreset 4;\r"
                             "#X name memory;\r"
                             "#X append 1 0 7 20 20 toggle int 1 \\;;\r"
                             "#P preset 120 150 60 20;\r"
                             "#P window setfont Geneva 9.;\r"
                             "#P window linecount 1;\r"
                             "#P newex 20 100 120 196617 expr min($i1 \\, $i2) + pow($i1 \\, 2);\r"
                             "#P message 20 130 30 196617 3 7;\r"
                             "#P connect 0 0 1 0;\r"
                             "#P connect 5 0 6 0;\r"
                             "#P connect 1 0 2 0;\r"
                             "#P pop;\r";
    t_patcher *pat = patcher_fromtext(text.data(), text.size());
    ASSERT_TRUE(pat) << p.text();
    EXPECT_EQ(p.text().find("error"), std::string::npos) << p.text();
    EXPECT_EQ(saved_patcher_text(pat), text);
    freeobject(&pat->p_ob);
}

void *nothing_method(t_object *) { return nullptr; }

// Methods a class cannot take are refused when they are added, naming the class and the
// selector; the class's good methods still work, and sends on a null outlet do nothing.
TEST(found2_e2e, objects_bad_methods_are_refused_when_added_and_null_outlets_send_nothing)
{
    Program p;
    t_class *c = class_new("found2bad", reinterpret_cast<method>(nothing_method), nullptr, sizeof(t_object),
                           nullptr, 0);
    ASSERT_TRUE(c);
    EXPECT_NE(class_addmethod(c, nullptr, "nofn", 0), 0);
    EXPECT_NE(class_addmethod(c, reinterpret_cast<method>(nothing_method), "many", A_LONG, A_LONG, A_LONG,
                              A_LONG, A_LONG, A_LONG, A_LONG, A_LONG, 0),
              0);
    EXPECT_NE(class_addmethod(c, reinterpret_cast<method>(nothing_method), "odd", 42, 0), 0);
    EXPECT_EQ(class_addmethod(c, reinterpret_cast<method>(nothing_method), "good", 0), 0);
    EXPECT_EQ(class_register(gensym("nobox"), c), 0); // classes live as long as the program
    const std::string t = p.text();
    for (const char *line :
         {"\u2022 error: found2bad: method \"nofn\" has no function, not added",
          "\u2022 error: found2bad: method \"many\" has more than 7 argument types, not added",
          "\u2022 error: found2bad: method \"odd\" has an unknown argument type 42, not added"})
        EXPECT_NE(t.find(line), std::string::npos) << line << "\n" << t;

    // The older road: the same refusals while a class is built.
    console_clear();
    c_setup(nullptr, nullptr, 0, nullptr);
    c_new(gensym("found2old"), nullptr, sizeof(t_object), 0, 0);
    addmess(nullptr, "nofn", A_LONG, 0);
    addmess(reinterpret_cast<method>(nothing_method), "many", A_LONG, A_LONG, A_LONG, A_LONG, A_LONG, A_LONG,
            A_LONG, A_LONG, A_LONG, 0);
    addmess(reinterpret_cast<method>(nothing_method), "odd", 77, 0);
    addbang(nullptr);
    t_messlist *old = nullptr;
    c_install(&old);
    const std::string t2 = p.text();
    for (const char *line :
         {"\u2022 error: found2old: method \"nofn\" has no function, not added",
          "\u2022 error: found2old: method \"many\" has more than 8 argument types, not added",
          "\u2022 error: found2old: method \"odd\" has an unknown argument type 77, not added",
          "\u2022 error: found2old: method \"bang\" has no function, not added"})
        EXPECT_NE(t2.find(line), std::string::npos) << line << "\n" << t2;
    t_object *o = static_cast<t_object *>(newobject(old));
    ASSERT_TRUE(o);
    console_clear();
    typedmess(o, gensym("odd"), 0, nullptr);
    EXPECT_EQ(p.text(), "\u2022 error: found2old: doesn't understand \"odd\"\n");
    freeobject(o);

    console_clear();
    t_atom a;
    atom_setlong(&a, 1);
    EXPECT_EQ(outlet_bang(nullptr), nullptr);
    EXPECT_EQ(outlet_int(nullptr, 1), nullptr);
    EXPECT_EQ(outlet_float(nullptr, 1.5), nullptr);
    EXPECT_EQ(outlet_list(nullptr, nullptr, 1, &a), nullptr);
    EXPECT_EQ(outlet_anything(nullptr, gensym("x"), 1, &a), nullptr);
    EXPECT_EQ(p.text(), "");
}

} // namespace
} // namespace qib::test
