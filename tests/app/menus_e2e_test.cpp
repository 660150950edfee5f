// The menu bar end to end: options read at start, the Window menu's list, picks and command
// keys from the host, Edit states for the console, and Copy onto the clipboard.
#include "menus_fixture.h"

#include "app/clipboard.h"
#include "toolkit/console_window.h"
#include "app/options.h"
#include "app/qibobject.h"
#include "flow/sched.h"

namespace qib::test {
namespace {

using Items = std::vector<std::string>;
constexpr uint32_t kScrapText = 0x54455854;

class menus_e2e : public MenusTest {};

TEST_F(menus_e2e, window_menu_picks_and_console_copy)
{
    write_pref("qiboptions.txt", "qib setoption allwindowsactive 1;\n");
    // The options file reaches the program's own application object.
    symbol_setthing(gensym("qib"), nullptr);
    qibobject_init();
    ASSERT_NE(symbol_thing(gensym("qib")), nullptr);
    menu_init();
    EXPECT_EQ(g_qib_activelock, 1);

    Doc *c = open_doc("c.pat");
    Doc *a = open_doc("a.pat");
    Doc *b = open_doc("b.pat");
    (void)c;
    (void)a;
    menu_setwind();
    EXPECT_EQ(items(kMenuWindow), (Items{"[x] All Windows Active", "-", "Qib/M", "-", "a", "b", "c"}));

    ASSERT_TRUE(host_->pick_menu(kMenuWindow, 6)); // "b"
    EXPECT_EQ(host_->front_window(), b->w->w_wptr);

    post("one");
    post("two");
    post_show();
    ASSERT_EQ(host_->front_window(), post_getwind()->w_wptr);
    ASSERT_TRUE(host_->pick_menu(kMenuEdit, 5)); // Copy; the pick populates the Edit menu first
    EXPECT_TRUE(enabled(kMenuEdit, 4));
    EXPECT_TRUE(enabled(kMenuEdit, 5));
    EXPECT_TRUE(enabled(kMenuEdit, 7));
    EXPECT_FALSE(enabled(kMenuEdit, 6));
    std::string text;
    // Inside, the console's text keeps its zero byte.
    const std::string inside("one\rtwo\r", 9);
    ASSERT_EQ(TheGetScrap(nullptr, kScrapText, nullptr), long(inside.size()));
    t_handle h = sysmem_newhandle(0);
    long offset = -1;
    ASSERT_GT(TheGetScrap(h, kScrapText, &offset), 0);
    EXPECT_EQ(std::string(*h, sysmem_handlesize(h)), inside);
    EXPECT_EQ(offset, 0);
    sysmem_freehandle(h);
    // Outside, the text is UTF-8 with line feeds.
    ASSERT_TRUE(host_->clipboard_get(host::kMimeText, text));
    EXPECT_EQ(text, "one\ntwo\n");
}

TEST_F(menus_e2e, window_menu_without_console_item_and_marks)
{
    menu_init();
    g_qib_nostatusitem = 1;
    Doc *one = open_doc("one.pat");
    Doc *notes = open_doc("notes", true);
    Doc *odd = open_doc("a;b/c.pat"); // one literal item, no command key
    wind_dirty(one->w);
    menu_setwind();
    g_qib_nostatusitem = 0;
    EXPECT_EQ(items(kMenuWindow), (Items{"All Windows Active", "-", "a;b/c", "notes (text)", "one"}));
    host::Menu *m = host_->menu_from_id(kMenuWindow);
    EXPECT_EQ(m->items[4].mark, 0xD7); // the dirty window's diamond
    EXPECT_EQ(m->items[3].mark, 0);
    // Item 3 is the first window here, not the console.
    g_qib_nostatusitem = 1;
    menu_dowind(3);
    EXPECT_EQ(host_->front_window(), odd->w->w_wptr);
    menu_dowind(4);
    EXPECT_EQ(host_->front_window(), notes->w->w_wptr);
    menu_dowind(5);
    g_qib_nostatusitem = 0;
    EXPECT_EQ(host_->front_window(), one->w->w_wptr);
}

TEST_F(menus_e2e, window_menu_lists_at_most_100_windows)
{
    menu_init();
    for (int i = 0; i < 101; ++i)
        open_doc(std::string("w").append(std::to_string(1000 + i)).append(".pat"));
    menu_setwind();
    EXPECT_EQ(host_->menu_from_id(kMenuWindow)->items.size(), 4u + 100u);
}

TEST_F(menus_e2e, command_keys_and_edit_actions_reach_the_owner)
{
    menu_init();
    Doc *d = open_doc("x.pat");
    log_.clear();
    // Ctrl-V is Paste: a command key becomes the pick, not text.
    host_->text("v", QIB_MOD_CMD);
    EXPECT_EQ(log_, (std::vector<std::string>{"paste"}));
    // Ctrl-W closes the active window through its owner.
    EXPECT_TRUE(host_->menu_key('w'));
    EXPECT_EQ(log_.back(), "close");
    EXPECT_EQ(d->w, nullptr);
    // A key no item carries stays a key, and so does one whose item is disabled: windows keep
    // Save and Save As off, so Ctrl-S reaches the window's owner.
    EXPECT_FALSE(host_->menu_key('j'));
    open_doc("y.pat");
    EXPECT_FALSE(host_->menu_key('s'));
    EXPECT_FALSE(enabled(kMenuFile, 5));
}

TEST_F(menus_e2e, resume_is_enabled_only_while_the_scheduler_is_stopped)
{
    menu_init();
    menu_setbar(nullptr);
    EXPECT_FALSE(enabled(kMenuEdit, 10));
    EXPECT_FALSE(host_->pick_menu(kMenuEdit, 10));
    sched_stop(); // as after a stop alert
    ASSERT_TRUE(host_->pick_menu(kMenuEdit, 10));
    EXPECT_FALSE(sched_stopped());
    EXPECT_FALSE(enabled(kMenuEdit, 10));
}

TEST_F(menus_e2e, overdrive_toggles_and_ticks_its_item)
{
    menu_init();
    ASSERT_EQ(g_qib_wantpreempt, 0);
    ASSERT_TRUE(host_->pick_menu(kMenuEdit, 9));
    EXPECT_EQ(g_qib_wantpreempt, 1);
    EXPECT_EQ(host_->menu_from_id(kMenuEdit)->items[8].mark, host::kCheckMark);
    menu_switchlockout();
    EXPECT_EQ(g_qib_wantpreempt, 0);
    EXPECT_EQ(host_->menu_from_id(kMenuEdit)->items[8].mark, 0);
}

TEST_F(menus_e2e, the_bar_keeps_quit_in_the_file_menu)
{
    menu_init();
    std::vector<short> ids;
    for (host::Menu *m : host_->menu_bar())
        ids.push_back(m->id);
    EXPECT_EQ(ids, (std::vector<short>{328, 329, 330, 331}));
    EXPECT_EQ(items(kMenuFile).back(), "Quit/Q");
    // Ctrl-Q and the platform's quit command both end in the File menu's Quit.
    g_qib_quit = 0;
    EXPECT_TRUE(host_->menu_key('q'));
    EXPECT_EQ(g_qib_quit, 1);
    g_qib_quit = 0;
    host_->command(host::kCommandQuit);
    EXPECT_EQ(g_qib_quit, 1);
    g_qib_quit = 0;
    EXPECT_EQ(menu_dobar(nullptr, (long(999) << 16) | 1), 0);
}

} // namespace
} // namespace qib::test

namespace qib::test {
namespace {

struct Target {
    t_object ob;
    std::vector<std::string> *log;
};
t_messlist *s_target_class = nullptr;

void *target_select(Target *x, void *, long menu, long item, long *handled)
{
    x->log->push_back("select " + std::to_string(menu) + " " + std::to_string(item));
    *handled = 1;
    return nullptr;
}
void *target_fixwind(Target *x)
{
    x->log->push_back("fixwind");
    return nullptr;
}
void *target_overdrive(Target *x, long on)
{
    x->log->push_back("overdrive " + std::to_string(on));
    return nullptr;
}

void target_setup(long)
{
    c_new(gensym("menutarget"), nullptr, sizeof(Target), 0, 0);
    addmess(reinterpret_cast<method>(target_select), "select", ARG_DIRECT, 0);
    addmess(reinterpret_cast<method>(target_fixwind), "fixwind", ARG_DIRECT, 0);
    addmess(reinterpret_cast<method>(target_overdrive), "overdrive", ARG_DIRECT, 0);
}

TEST_F(menus_e2e, a_menu_target_gets_every_pick_first)
{
    menu_init();
    auto *t = static_cast<Target *>(obj_new(&s_target_class, reinterpret_cast<method>(target_setup)));
    t->log = &log_;
    g_qib_menutarget = &t->ob;
    EXPECT_EQ(menu_dobar(nullptr, (long(kMenuFile) << 16) | 10), 1);
    menu_setwind();
    menu_switchlockout();
    menu_setresume(1); // the target has no "resume": nothing happens
    g_qib_menutarget = nullptr;
    EXPECT_EQ(log_, (std::vector<std::string>{"select 329 10", "fixwind", "overdrive 1"}));
    EXPECT_EQ(g_qib_wantpreempt, 0); // the target keeps the setting
    freeobject(&t->ob);
}

} // namespace
} // namespace qib::test
