// The menu-bar object as a patcher uses it: its script lines build the menus, "int 1" puts its
// bar in place of the program's, picks come out of its outlets, and the program's bar comes back.
#include "ui_boxes_test.h"

#include <string>
#include <vector>

#include "app/menus.h"
#include "objects/ui/menubar.h"
#include "kernel/method_table.h"
#include "toolkit/editor.h"

namespace qib::test {
namespace {

class ui_boxes_e2e_menubar : public UiBoxes {
protected:
    void TearDown() override
    {
        // A test that failed half way must not leave its bar to the next one.
        if (g_qib_menutarget)
            menubar_backToQib();
        UiBoxes::TearDown();
    }
    static std::vector<std::string> titles()
    {
        std::vector<std::string> v;
        for (host::Menu *m : host::host().menu_bar())
            v.push_back(m->title);
        return v;
    }
    static host::Menu *titled(const std::string &t)
    {
        for (host::Menu *m : host::host().menu_bar())
            if (m->title == t)
                return m;
        return nullptr;
    }
    static std::vector<std::string> items(host::Menu *m)
    {
        std::vector<std::string> v;
        if (m)
            for (const host::MenuItem &it : m->items)
                v.push_back(it.separator ? "-" : it.text);
        return v;
    }
    static int item_number(host::Menu *m, const std::string &text)
    {
        for (size_t i = 0; m && i < m->items.size(); ++i)
            if (!m->items[i].separator && m->items[i].text == text)
                return static_cast<int>(i + 1);
        return 0;
    }
    void send_int(t_box *b, long n)
    {
        t_atom a;
        a.a_type = A_LONG;
        a.a_w.w_long = n;
        typedmess(b->b_firstin, gensym("int"), 1, &a);
        pass();
    }
    bool pick(const std::string &menu, const std::string &item)
    {
        host::Menu *m = titled(menu);
        int n = item_number(m, item);
        if (!m || !n)
            return false;
        return host_->pick_menu(m->id, static_cast<int16_t>(n));
    }
};

// The script of the acceptance patcher, its [print m] on the fifth outlet (menu 5, "Tools").
const char kScript[] = "#N menubar 5 0;\r#X about About Test;\r#X menutitle 5 Tools;\r#X item 5 7 Do It;\r"
                       "#X end;\r#P newobj 20 20 60 196617 menubar 5 0;\r";
const std::vector<std::string> kProgramBar = {"\x14", "File", "Edit", "Window"};

TEST_F(ui_boxes_e2e_menubar, its_bar_replaces_the_programs_and_picks_come_out_of_its_outlets)
{
    t_patcher *p = open(std::string(kScript) + "#P newex 20 80 50 196617 print m;\r#P connect 1 4 0 0;\r");
    ASSERT_NE(p, nullptr) << text();
    ASSERT_EQ(titles(), kProgramBar);
    t_box *mb = boxes(p)[0];
    ASSERT_STREQ(ob_name(mb->b_firstin)->s_name, "menubar");
    EXPECT_EQ(text().find("error"), std::string::npos) << text();

    send_int(mb, 1);
    EXPECT_EQ(titles(), (std::vector<std::string>{"\x14", "File", "Edit", "Tools", "Window"}));
    EXPECT_EQ(g_qib_menutarget, mb->b_firstin);
    EXPECT_EQ(items(titled("\x14"))[0], "About Test");
    EXPECT_EQ(items(titled("Tools")), std::vector<std::string>{"Do It"});
    EXPECT_EQ(items(titled("Edit")), (std::vector<std::string>{"Undo", "Redo", "-", "Cut", "Copy", "Paste",
                                                               "Clear", "Overdrive", "Resume"}));
    console_clear();
    ASSERT_TRUE(pick("Tools", "Do It"));
    EXPECT_EQ(printed("m:"), std::vector<std::string>{"m: 1"});

    // Saved, the script goes before the box line, exactly as it was read.
    const std::string saved = box_lines(p);
    const size_t script = saved.find("#N menubar");
    ASSERT_NE(script, std::string::npos) << saved;
    EXPECT_EQ(saved.substr(script, saved.find("#P newex") - script),
              "#N menubar 5 0;\n#X about About Test;\n#X menutitle 5 Tools;\n#X item 5 7 Do It;\n#X end;\n"
              "#P newobj 20 20 60 196617 menubar 5 0;\n");

    send_int(mb, 0);
    EXPECT_EQ(titles(), kProgramBar);
    EXPECT_EQ(g_qib_menutarget, nullptr);
    // The program's own picks work again: its File menu is back.
    EXPECT_NE(item_number(titled("File"), "Quit"), 0);
}

TEST_F(ui_boxes_e2e_menubar, the_file_and_edit_items_send_or_run_the_standard_commands)
{
    t_patcher *p = open("#N menubar 4 4;\r#X about Hi;\r#X open 3;\r#X saveas 5;\r#X closeitem;\r"
                        "#X file 9 Mine;\r#X file 0 Zero;\r#X edit 12 Tidy;\r#X end;\r"
                        "#P newobj 20 20 60 196617 menubar 4 4;\r"
                        "#P newex 20 80 50 196617 print f;\r#P newex 80 80 50 196617 print e;\r"
                        "#P newex 140 80 50 196617 print a;\r"
                        "#P connect 3 1 2 0;\r#P connect 3 2 1 0;\r#P connect 3 0 0 0;\r");
    ASSERT_NE(p, nullptr) << text();
    t_box *mb = boxes(p)[0];
    send_int(mb, 1);
    host::Menu *file = titled("File");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(items(file), (std::vector<std::string>{"Open", "Close", "-", "Save", "Save As\xc9", "-", "Mine",
                                                     "Zero", "-", "Qib Menus", "-", "Quit"}));
    console_clear();
    for (const char *item : {"Open", "Save", "Save As\xc9", "Mine", "Zero"})
        EXPECT_TRUE(pick("File", item)) << item;
    EXPECT_TRUE(pick("Edit", "Tidy"));
    EXPECT_TRUE(pick("\x14", "Hi"));
    EXPECT_EQ(printed("f:"), (std::vector<std::string>{"f: 3", "f: 4", "f: 5", "f: 9", "f: 0"}));
    EXPECT_EQ(printed("e:"), std::vector<std::string>{"e: 12"});
    EXPECT_EQ(printed("a:"), std::vector<std::string>{"a: 1"});

    // Clear goes to the front window's owner and sends nothing.
    console_clear();
    EXPECT_TRUE(pick("Edit", "Clear"));
    EXPECT_TRUE(printed("e:").empty());

    // The item recorded with 0 works but is not saved.
    const std::string saved = box_lines(p);
    const size_t script = saved.find("#N menubar");
    ASSERT_NE(script, std::string::npos) << saved;
    EXPECT_EQ(saved.substr(script, saved.find("#P newobj") - script),
              "#N menubar 4 4;\n#X about Hi;\n#X open 3;\n#X saveas 5;\n#X closeitem;\n#X file 9 Mine;\n"
              "#X edit 12 Tidy;\n#X end;\n");

    // "Qib Menus" asks for the program's bar, which comes back at the next idle step.
    EXPECT_TRUE(pick("File", "Qib Menus"));
    EXPECT_EQ(g_qib_wantqibmenus, 1);
    advance(2000); // the idle step runs at most every 30 ticks, the first after 100
    pass();
    EXPECT_EQ(titles(), kProgramBar);
    EXPECT_EQ(g_qib_wantqibmenus, 0);
    EXPECT_EQ(g_qib_menutarget, nullptr);
}

struct ScriptCase {
    const char *lines; // between "#N menubar 6 0;" and the box line
    const char *says;  // a console line the script must post
};

TEST_F(ui_boxes_e2e_menubar, script_lines_out_of_place_or_wrong_are_refused)
{
    const ScriptCase cases[] = {
        {"#X item 5 7 Do It;\r#X about A;\r#X end;\r", "menubar: item message can't occur now"},
        {"#X menutitle 5 T;\r#X about A;\r#X end;\r", "menubar: menutitle message can't occur now"},
        {"#X about;\r#X end;\r", "menubar: about: bad or missing arguments"},
        {"#X about A;\r#X file x y;\r#X end;\r", "menubar: file: bad or missing arguments"},
        {"#X about A;\r#X item 9 1 X;\r#X end;\r", "menubar: item: 9 illegal as item number"},
        {"#X about A;\r#X item 5 1 X;\r#X end;\r", "menubar: item: menu 5 not initialized"},
        {"#X about A;\r#X menutitle 5 T;\r#X menutitle 5 U;\r#X end;\r", "already taken"},
        {"#X about A;\r#X menutitle 5 T;\r#X item 5 0 X;\r#X end;\r",
         "menubar: item: an item recorded with 0 is not saved"},
    };
    for (const ScriptCase &c : cases) {
        SCOPED_TRACE(c.lines);
        console_clear();
        t_patcher *p =
            open(std::string("#N menubar 6 0;\r") + c.lines + "#P newobj 20 20 60 196617 menubar 6 0;\r");
        ASSERT_NE(p, nullptr);
        EXPECT_NE(text().find(c.says), std::string::npos) << text();
        freeobject(&p->p_ob);
    }
}

TEST_F(ui_boxes_e2e_menubar, counts_instances_items_and_a_second_bar_taking_over)
{
    // The menu count is held to 4..20, one outlet each.
    for (auto [asked, made] : {std::pair{2L, 4L}, std::pair{30L, 20L}}) {
        t_atom a[2];
        a[0].a_type = a[1].a_type = A_LONG;
        a[0].a_w.w_long = asked;
        a[1].a_w.w_long = 0;
        t_object *x = make_through_registry(gensym("menubar"), 2, a);
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(outlet_count(x), made);
        freeobject(x);
    }
    // At most 100 alive; a freed one's number is taken again.
    std::vector<t_object *> made;
    for (int i = 0; i < 100; ++i)
        made.push_back(make_through_registry(gensym("menubar"), 0, nullptr));
    console_clear();
    EXPECT_EQ(make_through_registry(gensym("menubar"), 0, nullptr), nullptr);
    EXPECT_NE(text().find("menubar: too many menu bars"), std::string::npos);
    freeobject(made.back());
    made.back() = make_through_registry(gensym("menubar"), 0, nullptr);
    EXPECT_NE(made.back(), nullptr);
    for (t_object *x : made)
        if (x)
            freeobject(x);

    // A menu takes items 1 to 255.
    std::string lines = "#X about A;\r#X menutitle 5 Big;\r";
    for (int i = 1; i <= 256; ++i)
        lines += "#X item 5 1 i" + std::to_string(i) + ";\r";
    console_clear();
    t_patcher *p = open("#N menubar 5 0;\r" + lines + "#X end;\r#P newobj 20 20 60 196617 menubar 5 0;\r" +
                        "#N menubar 5 0;\r#X about B;\r#X menutitle 5 Two;\r#X end;\r"
                        "#P newobj 100 20 60 196617 menubar 5 0;\r");
    ASSERT_NE(p, nullptr);
    EXPECT_NE(text().find("menubar: item: no room for more than 255 items in a menu"), std::string::npos);
    t_box *big = boxes(p)[0], *two = boxes(p)[1];
    send_int(big, 1);
    EXPECT_EQ(titled("Big")->items.size(), 255u);
    // "append" adds items after the script, to an own menu only.
    console_clear();
    t_atom words[3];
    words[0].a_type = words[1].a_type = A_LONG;
    words[1].a_w.w_long = 1;
    words[2].a_type = A_SYM;
    words[2].a_w.w_sym = gensym("Late");
    words[0].a_w.w_long = 3;
    typedmess(two->b_firstin, gensym("append"), 3, words);
    EXPECT_NE(text().find("menubar: append: 3 illegal as item number"), std::string::npos) << text();
    words[0].a_w.w_long = 5;
    typedmess(two->b_firstin, gensym("append"), 3, words);
    // The second bar takes over from the first, and freeing it gives the program's bar back.
    send_int(two, 1);
    EXPECT_EQ(g_qib_menutarget, two->b_firstin);
    EXPECT_EQ(titled("Big"), nullptr);
    EXPECT_EQ(items(titled("Two")), std::vector<std::string>{"Late"});
    send_int(big, 0); // no longer active: nothing happens
    EXPECT_NE(titled("Two"), nullptr);
    freeobject(&p->p_ob);
    EXPECT_EQ(g_qib_menutarget, nullptr);
    EXPECT_EQ(titles(), kProgramBar);
}

TEST_F(ui_boxes_e2e_menubar, a_script_without_about_builds_nothing)
{
    t_patcher *p = open("#N menubar 5 0;\r#X end;\r#P newobj 20 20 60 196617 menubar 5 0;\r");
    ASSERT_NE(p, nullptr) << text();
    send_int(boxes(p)[0], 1);
    EXPECT_EQ(titles(), kProgramBar);
    EXPECT_EQ(g_qib_menutarget, nullptr);
    EXPECT_EQ(symbol_thing(gensym("#X")), nullptr);
    EXPECT_NE(box_lines(p).find("#N menubar 5 0;\n#X end;\n#P newobj"), std::string::npos) << box_lines(p);
}

// The script editor shows the script; kept at closing, the edited text builds the menus anew.
TEST_F(ui_boxes_e2e_menubar, the_edited_script_builds_the_menus_anew)
{
    t_patcher *p = open(kScript);
    ASSERT_NE(p, nullptr) << text();
    auto *x = reinterpret_cast<ui::MenuBar *>(boxes(p)[0]->b_firstin);
    call_method<void *(void *)>(zgetfn(&x->m_ob, gensym("dblclick")), x);
    ASSERT_NE(x->m_edit, nullptr);
    t_ed *ed = x->m_edit;
    const std::string shown = ed->e_txn->text();
    EXPECT_NE(shown.find("#X menutitle 5 Tools;"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("#N"), std::string::npos) << shown;
    const char edited[] = "#X about New;\r#X menutitle 5 Gear;\r#X item 5 1 Spin;\r#X end;\r";
    ed_settext(ed, edited, static_cast<long>(sizeof edited - 1));
    host_->answer(host::ScriptedAnswer::press("Save"));
    char question[256] = "";
    short answer = 0;
    call_method<void *(void *, char *, short *)>(zgetfn(&x->m_ob, gensym("okclose")), x, question, &answer);
    EXPECT_EQ(answer, 3);
    ASSERT_FALSE(host_->asked().empty());
    EXPECT_EQ(host_->asked().back().text, "Store changes to menubar before closing?");
    freeobject(&ed->e_ob); // the editor hands its text back as it goes
    EXPECT_EQ(x->m_edit, nullptr);
    send_int(boxes(p)[0], 1);
    EXPECT_EQ(titles(), (std::vector<std::string>{"\x14", "File", "Edit", "Gear", "Window"}));
    EXPECT_EQ(items(titled("Gear")), std::vector<std::string>{"Spin"});
    EXPECT_NE(box_lines(p).find("#X about New;"), std::string::npos);
}

} // namespace
} // namespace qib::test
