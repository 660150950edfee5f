// Inspectors as the program runs them: the program's own start-up with an application folder
// that holds the tests' inspector files and, in a subfolder, the patchers the program ships.
// Deferred work runs with the low-priority queue on the manual clock; [print] shows what the
// inspector's boxes send.
#include <filesystem>
#include <string>

#include "box_text.h"
#include "headless_program.h"

#include "kernel/classes.h"
#include "kernel/live.h"
#include "objects/onecopy.h"
#include "patcher/bpatcher.h"
#include "patcher/global_inspector.h"
#include "patcher/inspector.h"
#include "patcher/notify.h"
#include "patcher/objectsetter.h"
#include "toolkit/window.h"

namespace fs = std::filesystem;

namespace qib::test {
namespace {

const fs::path kShipped = fs::path(QIB_FIXTURES) / ".." / ".." / "patchers";

// The application folder: the fixtures at its top, the shipped patchers below them (a file at
// the top is found first).
std::string &app_folder()
{
    static std::string dir;
    return dir;
}

const bool kAppFolderSet = [] {
    StartedProgram::before_start() = [](const std::string &config) {
        fs::path app = fs::path(config) / "app";
        fs::create_directories(app / "patchers");
        for (const auto &e : fs::directory_iterator(fs::path(QIB_FIXTURES) / "inspector"))
            fs::copy_file(e.path(), app / e.path().filename());
        for (const auto &e : fs::directory_iterator(kShipped))
            fs::copy(e.path(), app / "patchers" / e.path().filename(), fs::copy_options::recursive);
        ::setenv("QIB_APP_FOLDER", app.c_str(), 1);
        app_folder() = app.string();
    };
    return true;
}();

class inspector_e2e : public HeadlessProgram {
protected:
    void SetUp() override
    {
        HeadlessProgram::SetUp();
        restart_on_manual_clock();
        console_clear();
    }
    void TearDown() override
    {
        for (t_patcher *p : opened_)
            if (live_contains(p) && ispatcher(p))
                freeobject(&p->p_ob);
        opened_.clear();
        run_queue();
        HeadlessProgram::TearDown();
    }
    t_patcher *open(const std::string &lines)
    {
        t_patcher *p = open_patcher("doc" + std::to_string(opened_.size()) + ".pat", lines);
        if (p)
            opened_.push_back(p);
        return p;
    }
    static void run_queue()
    {
        manual_clock_advance(1.0);
        sched_poll();
        sched_dequeue();
    }
    static void info(t_object *o)
    {
        method m = zgetfn(o, gensym("info"));
        ASSERT_NE(m, nullptr);
        reinterpret_cast<void *(*)(void *)>(m)(o);
    }
    static std::string words(t_box *b)
    {
        auto *t = static_cast<t_atombuf *>(b->b_binbuf);
        std::string s;
        for (long i = 0; t && i < t->a_argc; ++i)
            if (t->a_argv[i].a_type == A_SYM)
                s += (s.empty() ? "" : " ") + std::string(t->a_argv[i].a_w.w_sym->s_name);
        return s;
    }
    std::string title(t_patcher *p) const { return host_->title(p->p_wind->w_wptr); }
    static bool shown(t_patcher *p) { return p && p->p_wind && p->p_wind->w_vis; }

    std::vector<t_patcher *> opened_;
};

TEST_F(inspector_e2e, slider_inspector_shows_state_comes_forward_hears_changes_and_closes)
{
    t_patcher *p = open("#P slider 20 20 15 128 0 1;\r");
    ASSERT_NE(p, nullptr);
    t_box *slider = boxes(p)[0];
    long before = inspector_count();

    info(&slider->b_ob);
    run_queue();
    EXPECT_EQ(lines(), std::vector<std::string>{"i: state 20 20 15 128 0 1 "});
    t_patcher *insp = inspector_searchpatcher(slider);
    ASSERT_NE(insp, nullptr);
    EXPECT_TRUE(shown(insp));
    EXPECT_EQ(title(insp), "slider Inspector");
    EXPECT_EQ(inspector_count(), before + 1);

    // A second "info" brings the same window forward and loads nothing.
    console_clear();
    info(&slider->b_ob);
    run_queue();
    EXPECT_EQ(inspector_searchpatcher(slider), insp);
    EXPECT_EQ(inspector_count(), before + 1);
    EXPECT_EQ(lines(), std::vector<std::string>{});

    // A change of the slider bangs the [thisobject]'s middle outlet.
    t_atom seven;
    seven.a_type = A_LONG;
    seven.a_w.w_long = 7;
    typedmess(&slider->b_ob, gensym("int"), 1, &seven);
    EXPECT_EQ(count("n: bang"), 1);

    // Freed, the slider takes its unchanged inspector with it once the queue runs; nothing is
    // freed under the notice itself, and nothing is posted.
    console_clear();
    freeobject(&slider->b_ob);
    EXPECT_TRUE(live_contains(insp));
    run_queue();
    EXPECT_FALSE(live_contains(insp));
    EXPECT_EQ(inspector_count(), before);
    EXPECT_EQ(notify_dependent(slider), nullptr);
    EXPECT_EQ(lines(), std::vector<std::string>{});
}

TEST_F(inspector_e2e, inspector_with_unsaved_changes_stays_open_without_its_object)
{
    t_patcher *p = open("#P slider 20 20 15 128 0 1;\r");
    ASSERT_NE(p, nullptr);
    t_box *slider = boxes(p)[0];
    info(&slider->b_ob);
    run_queue();
    t_patcher *insp = inspector_searchpatcher(slider);
    ASSERT_NE(insp, nullptr);
    opened_.push_back(insp);
    insp->p_wind->w_dirty = 1;
    freeobject(&slider->b_ob);
    run_queue();
    ASSERT_TRUE(live_contains(insp));
    // Its [thisobject] has no object now: it forwards, answers and posts nothing.
    console_clear();
    t_box *thisobject = boxes(insp)[0];
    for (const char *s : {"bang", "getstate", "classname", "objectname", "restorestate", "imagefilename"})
        typedmess(thisobject->b_firstin, gensym(s), 0, nullptr);
    run_queue();
    EXPECT_EQ(lines(), std::vector<std::string>{});
    insp->p_wind->w_dirty = 0;
}

TEST_F(inspector_e2e, an_object_without_an_inspector_file_says_so)
{
    t_patcher *p = open("#P newex 20 20 40 196617 int;\r");
    ASSERT_NE(p, nullptr);
    t_box *b = boxes(p)[0];
    EXPECT_EQ(inspector_open(b->b_firstin, p, b), nullptr);
    EXPECT_EQ(lines(), std::vector<std::string>{"no inspector for int"});
    // Asked for the floating window (without show), it stays quiet.
    console_clear();
    EXPECT_EQ(inspector_doopen(b->b_firstin, p, b, false), nullptr);
    EXPECT_EQ(lines(), std::vector<std::string>{});
}

// A class read from an external file looks for the inspector named after the file, without the
// external's suffix; a name too long for a file name finds none.
TEST_F(inspector_e2e, the_inspector_file_is_named_after_the_class_file)
{
    t_patcher *p = open("#P newex 20 20 40 196617 int;\r");
    ASSERT_NE(p, nullptr);
    t_object *o = boxes(p)[0]->b_firstin;
    t_class *c = class_of(o);
    t_symbol *was = c->c_filename;
    c->c_filename = gensym("foo.qbo");
    EXPECT_EQ(inspector_genname(o), "foo");
    EXPECT_EQ(inspector_filename("foo"), "foo-insp.pat");
    c->c_filename = gensym(std::string(300, 'x').c_str());
    EXPECT_EQ(inspector_filename(inspector_genname(o)), "");
    EXPECT_EQ(inspector_open(o, p, boxes(p)[0]), nullptr);
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(lines()[0].substr(0, 17), "no inspector for ");
    EXPECT_LE(lines()[0].size(), 17u + 255u);
    c->c_filename = was;
}

TEST_F(inspector_e2e, open_to_a_message_box_opens_the_shipped_inspector_after_the_queue)
{
    t_patcher *p = open("#P message 20 20 60 196617 hello;\r");
    ASSERT_NE(p, nullptr);
    t_box *msg = boxes(p)[0];
    typedmess(&msg->b_ob, gensym("open"), 0, nullptr);
    EXPECT_EQ(inspector_searchpatcher(msg), nullptr);
    run_queue();
    t_patcher *insp = inspector_searchpatcher(msg);
    ASSERT_NE(insp, nullptr);
    EXPECT_TRUE(shown(insp));
    EXPECT_EQ(title(insp), "message Inspector");
    EXPECT_EQ(lines(), std::vector<std::string>{});
    // Its colour row reaches the box through [thisobject].
    t_box *number = nullptr;
    for (t_box *b : boxes(insp))
        if (ob_name(&b->b_ob) == gensym("number"))
            number = b;
    ASSERT_NE(number, nullptr);
    t_atom a;
    a.a_type = A_LONG;
    a.a_w.w_long = 5;
    typedmess(&number->b_ob, gensym("int"), 1, &a);
    EXPECT_EQ(msg->b_color, 5u);
    EXPECT_EQ(lines(), std::vector<std::string>{});
}

TEST_F(inspector_e2e, a_named_box_has_its_name_in_the_title)
{
    t_patcher *p = open("#P message 20 20 60 196617 hello;\r");
    ASSERT_NE(p, nullptr);
    t_box *msg = boxes(p)[0];
    patcher_setboxname(p, msg, gensym("greeting"));
    t_patcher *insp = static_cast<t_patcher *>(inspector_open(msg, p, msg));
    ASSERT_NE(insp, nullptr);
    EXPECT_EQ(title(insp), "message (greeting) Inspector");
}

TEST_F(inspector_e2e, showglobal_opens_the_floating_inspector_and_hideglobal_closes_it)
{
    t_object *app = gensym("qib")->s_thing;
    ASSERT_NE(app, nullptr);
    typedmess(app, gensym("showglobal"), 0, nullptr);
    t_patcher *g = global_container();
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(global_visible());
    ASSERT_NE(global_comment(), nullptr);
    EXPECT_EQ(words(global_comment()), "No Objects Selected");
    // A second show keeps the one window.
    typedmess(app, gensym("showglobal"), 0, nullptr);
    EXPECT_EQ(global_container(), g);
    typedmess(app, gensym("hideglobal"), 0, nullptr);
    EXPECT_EQ(global_container(), nullptr);
    EXPECT_FALSE(global_visible());
    EXPECT_FALSE(live_contains(g));
    EXPECT_EQ(lines(), std::vector<std::string>{});
}

TEST_F(inspector_e2e, the_floating_inspector_titles_what_is_selected)
{
    t_patcher *p = open("#P newex 20 20 40 196617 int;\r#P message 20 60 60 196617 hello;\r"
                        "#P slider 100 20 15 128 0 1;\r");
    ASSERT_NE(p, nullptr);
    global_show();
    global_selected(p, nullptr, nullptr, 2);
    EXPECT_EQ(words(global_comment()), "Multiple Objects Selected");
    t_box *intbox = boxes(p)[0];
    global_selected(p, intbox, intbox->b_firstin, 1);
    EXPECT_EQ(words(global_comment()), "No Inspector for int");
    EXPECT_EQ(lines(), std::vector<std::string>{});
    // A message box keeps to its own inspector window.
    t_box *msg = boxes(p)[1];
    global_selected(p, msg, msg, 1);
    EXPECT_EQ(words(global_comment()), "Use Get Info... to Inspect message");
    EXPECT_EQ(inspector_searchpatcher(msg), nullptr);
    // A slider's inspector shows inside the window's embedded box, without a window of its own,
    // and the window takes its size plus the title; its [thisobject] reaches the slider there.
    t_box *slider = boxes(p)[2];
    global_selected(p, slider, slider, 1);
    EXPECT_EQ(words(global_comment()), "slider Inspector");
    t_patcher *insp = inspector_searchpatcher(slider);
    ASSERT_NE(insp, nullptr);
    EXPECT_EQ(bpatcher_sub(global_bpatcher()), insp);
    EXPECT_EQ(global_container()->p_wind->w_y2 - global_container()->p_wind->w_y1, 100 + 18);
    EXPECT_EQ(inspector_doopen(slider, p, slider, false), nullptr) << "already open";
    run_queue();
    EXPECT_EQ(lines(), std::vector<std::string>{"i: state 100 20 15 128 0 1 "});
    // Another selection replaces the embedded box and frees the inspector in it.
    global_selected(p, nullptr, nullptr, 0);
    EXPECT_FALSE(live_contains(insp));
    EXPECT_EQ(inspector_searchpatcher(slider), nullptr);
    global_selected(p, nullptr, nullptr, 0);
    EXPECT_EQ(words(global_comment()), "No Objects Selected");
    global_hide();
}

TEST_F(inspector_e2e, thisobject_reports_matched_lines_and_the_box_name)
{
    t_patcher *p = open("#P newex 20 20 70 196617 thispatcher;\r");
    ASSERT_NE(p, nullptr);
    t_box *b = boxes(p)[0];
    t_patcher *ed = inspector_load("match-insp.pat", b->b_firstin, p, b);
    ASSERT_NE(ed, nullptr);
    opened_.push_back(ed);
    run_queue();
    // Its saved lines are "#N thispatcher;" (no state words) and "#Q end;", which matches.
    EXPECT_EQ(lines(), std::vector<std::string>{"m: #Q end "});
    t_object *thisobject = boxes(ed)[0]->b_firstin;
    console_clear();
    typedmess(thisobject, gensym("objectname"), 0, nullptr);
    t_atom name;
    name.a_type = A_SYM;
    name.a_w.w_sym = gensym("boss");
    typedmess(thisobject, gensym("objectname"), 1, &name);
    typedmess(thisobject, gensym("objectname"), 0, nullptr);
    name.a_w.w_sym = gensym("<none>");
    typedmess(thisobject, gensym("objectname"), 1, &name);
    typedmess(thisobject, gensym("objectname"), 0, nullptr);
    typedmess(thisobject, gensym("classname"), 0, nullptr);
    EXPECT_EQ(lines(), (std::vector<std::string>{"s: objectname <none> ", "s: objectname boss ",
                                                 "s: objectname <none> ", "s: classname thispatcher "}));
}

TEST_F(inspector_e2e, a_second_onecopy_patcher_of_the_same_title_is_refused)
{
    fs::copy_file(fs::path(QIB_FIXTURES) / "inspector" / "solo.pat", fs::path(dir_) / "solo.pat");
    auto *first = static_cast<t_patcher *>(objects::onecopy_fileload("solo.pat", folder_));
    ASSERT_NE(first, nullptr);
    opened_.push_back(first);
    EXPECT_EQ(objects::onecopy_find("solo"), first);
    auto *second = static_cast<t_patcher *>(objects::onecopy_fileload("solo.pat", folder_));
    EXPECT_EQ(second, first);
    EXPECT_EQ(objects::onecopy_stringload("solo.pat"), first);
    // Once it is closed, the file loads again.
    freeobject(&first->p_ob);
    opened_.clear();
    EXPECT_EQ(objects::onecopy_find("solo.pat"), nullptr);
    auto *again = static_cast<t_patcher *>(objects::onecopy_fileload("solo.pat", folder_));
    ASSERT_NE(again, nullptr);
    opened_.push_back(again);
    EXPECT_EQ(lines(), std::vector<std::string>{});
}

TEST_F(inspector_e2e, one_box_editor_is_open_at_a_time_and_moves_to_the_next_box)
{
    t_patcher *p = open("#P newex 20 20 40 196617 int;\r#P newex 20 60 40 196617 float;\r");
    ASSERT_NE(p, nullptr);
    t_box *a = boxes(p)[0], *b = boxes(p)[1];
    patcher_setboxname(p, b, gensym("second"));
    t_patcher *ed = objectsetter_open(a->b_firstin, p, a, "Name Object");
    ASSERT_NE(ed, nullptr);
    EXPECT_TRUE(shown(ed));
    // The open editor moves to the other box: same window, its [thisobject] now names b.
    EXPECT_EQ(objectsetter_open(b->b_firstin, p, b, "Object Image"), ed);
    t_object *thisobject = nullptr;
    for (t_box *x : boxes(ed))
        if (x->b_firstin && ob_name(x->b_firstin) == gensym("thisobject"))
            thisobject = x->b_firstin;
    ASSERT_NE(thisobject, nullptr);
    t_patcher *probe = open("#P newex 20 20 50 196617 print e;\r");
    ASSERT_NE(probe, nullptr);
    connect_boxes(thisobject, 0, boxes(probe)[0]->b_firstin, 0);
    typedmess(thisobject, gensym("objectname"), 0, nullptr);
    EXPECT_EQ(lines(), std::vector<std::string>{"e: objectname second "});
    freeobject(&ed->p_ob);
    EXPECT_EQ(objectsetter_patcher(), nullptr);
    EXPECT_EQ(objectsetter_open(a->b_firstin, p, a, "No Such Editor"), nullptr);
    EXPECT_EQ(lines().back(), "no No Such Editor for int");
}

TEST_F(inspector_e2e, every_shipped_inspector_and_editor_loads_without_an_error)
{
    // Each inspector is loaded for a box of its class (the editors for the object box), from
    // the shipped folder, and shows that box's state.
    t_patcher *p =
        open("#P message 20 20 60 196617 hello;\r#P comment 20 50 60 196617 note;\r"
             "#P slider 100 20 15 64 0 1;\r#P number 140 20 35 9 0 10 3 3 0 0 0 255 255 255 0 0 0 0 0 0;\r"
             "#P flonum 140 50 50 9 0. 1. 3 3 0 0 255 221 221 221 40 40 40 250 250 0;\r"
             "#P newex 20 90 60 196617 table;\r#P inlet 200 20 15;\r#P outlet 200 60 15;\r"
             "#P bpatcher 20 120 60 40 0 0 0;\r");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(lines(), std::vector<std::string>{});
    short shipped = path_register(app_folder() + "/patchers");
    int inspectors = 0;
    for (const auto &e : fs::directory_iterator(kShipped)) {
        std::string name = e.path().filename().string();
        SCOPED_TRACE(name);
        // The folder holds the program's other windows too; those are tested where they are used.
        bool inspector = name.size() > 9 && name.substr(name.size() - 9) == "-insp.pat";
        if (!inspector && name != "Name Object" && name != "Object Image")
            continue;
        std::string cls = name.size() > 9 && name.substr(name.size() - 9) == "-insp.pat"
                              ? name.substr(0, name.size() - 9)
                              : "table";
        t_box *box = nullptr;
        for (t_box *b : boxes(p)) {
            t_object *o = b->b_firstin ? b->b_firstin : &b->b_ob;
            if (!box && ob_name(o) == gensym(cls.c_str()))
                box = b;
        }
        ASSERT_NE(box, nullptr);
        inspectors += inspector;
        console_clear();
        symbol_setthing(sym_insp(), box->b_firstin ? box->b_firstin : &box->b_ob);
        symbol_setthing(sym_insp_pat(), &p->p_ob);
        symbol_setthing(sym_insp_box(), &box->b_ob);
        notify_newauto(box->b_firstin ? box->b_firstin : &box->b_ob);
        void *r = fileload(name.c_str(), shipped);
        symbol_setthing(sym_insp(), nullptr);
        ASSERT_NE(r, nullptr);
        ASSERT_TRUE(ispatcher(r));
        run_queue();
        EXPECT_EQ(lines(), std::vector<std::string>{});
        freeobject(r);
        run_queue();
    }
    EXPECT_EQ(inspectors, 9);
}

} // namespace
} // namespace qib::test
