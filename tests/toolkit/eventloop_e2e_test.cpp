// The event loop end to end on the headless host: the program's own application handler
// (installed by the fixture through app_setup_handlers) and its event timer, driven by injected
// events and the manual clock.
#include "windows_fixture.h"

#include <algorithm>

#include "app/eventloop.h"
#include "app/menus.h"
#include "app/qibobject.h"
#include "kernel/method_table.h"
#include "platform/gfx/port.h"
#include "toolkit/port_enforce.h"

namespace qib::test {
namespace {

class eventloop_e2e : public WindowsTest {
protected:
    void SetUp() override
    {
        WindowsTest::SetUp();
        g_qib_cursorticks = 100; // its value at load: each test's clock starts again at 0
        g_qib_eventinterval = 2;
        qib_setupeventtimers();
    }
    void TearDown() override
    {
        qib_removeeventtimers();
        g_qib_activelock = 0;
        WindowsTest::TearDown();
    }
    long count(const std::string &line) const { return std::count(log_.begin(), log_.end(), line); }
};

// A menu-bar object standing in for the one that will take the menus over.
struct MenuTarget {
    t_object ob;
    std::vector<std::string> *log;
};
t_messlist *s_target_class = nullptr;

void *target_stop(MenuTarget *x)
{
    x->log->push_back("stop");
    return nullptr;
}

void target_setup(long)
{
    c_new(gensym("menubar_standin"), nullptr, sizeof(MenuTarget), 0, 0);
    add_direct<&target_stop>("stop");
}

TEST_F(eventloop_e2e, the_program_handler_scrolls_by_wheel_and_tells_a_cursor_exit)
{
    Logger *x = open(100, 100, 400, 400, WIND_VIS | WIND_VSCROLL);
    t_wind *w = x->w;
    host_->flush_updates();
    wind_setsmax(w, 0, 1000);
    wind_setsval(w, 0, 0);
    host_->wheel(global(w, 50, 50), 1, -1); // one notch towards the user
    EXPECT_EQ(w->w_yoffset, 10);

    host_->mouse_move(global(w, 20, 30));
    EXPECT_EQ(g_cursor_window, w);
    log_.clear();
    host_->mouse_move(host::make_point(w->w_x2 + 50, w->w_y1 + 30), QIB_MOD_SHIFT);
    EXPECT_EQ(log_, (std::vector<std::string>{"cursorout " + std::to_string(w->w_x2 - w->w_x1 + 50) + " 30 " +
                                              std::to_string(QIB_MOD_SHIFT) + " 1"}));
    EXPECT_EQ(g_cursor_window, nullptr);
}

TEST_F(eventloop_e2e, the_active_window_idles_each_30_ticks_and_no_window_none)
{
    Logger *x = open(100, 100, 400, 300, WIND_VIS);
    host_->advance(2000);
    log_.clear();
    host_->advance(1000);
    EXPECT_EQ(count("widle"), 2) << ::testing::PrintToString(log_);

    // A hidden window is no longer one the idle step finds.
    wind_invis(x->w);
    log_.clear();
    host_->advance(1000);
    EXPECT_EQ(count("widle"), 0);

    // With no active window at all the deadline stays where it was.
    freeobject(x->w);
    x->w = nullptr;
    ASSERT_EQ(g_qib_activewind, nullptr);
    uint32_t deadline = g_qib_cursorticks;
    host_->advance(1000);
    EXPECT_EQ(g_qib_cursorticks, deadline);
}

// A deferred call that runs a modal loop of its own: the passes inside it give idle calls but
// neither count events nor run the queue or the scheduler a second time.
struct Nested {
    host::HeadlessHost *host;
    long serial_before, serial_after;
    std::vector<std::string> *log;
    long idles;
};
Nested s_nested;

void nested_modal(void *, t_symbol *, short, t_atom *)
{
    s_nested.serial_before = g_qib_serialno;
    std::size_t mark = s_nested.log->size();
    s_nested.host->advance(1200);
    s_nested.serial_after = g_qib_serialno;
    s_nested.idles =
        std::count(s_nested.log->begin() + static_cast<long>(mark), s_nested.log->end(), "widle");
}

TEST_F(eventloop_e2e, a_pass_nested_in_a_modal_loop_runs_only_the_idle_step)
{
    Logger *x = open(100, 100, 400, 300, WIND_VIS);
    s_nested = Nested{host_.get(), -1, -1, &log_, 0};
    host_->advance(1700); // past the first idle call
    defer_low(x, to_method(&nested_modal), nullptr, 0, nullptr);
    host_->advance(2);
    ASSERT_NE(s_nested.serial_before, -1); // the deferred call ran
    EXPECT_EQ(s_nested.serial_after, s_nested.serial_before);
    EXPECT_GE(s_nested.idles, 2);
    long serial = g_qib_serialno;
    host_->advance(20);
    EXPECT_EQ(g_qib_serialno, serial + 10); // the loop goes on as before
}

TEST_F(eventloop_e2e, seteventinterval_reinstalls_the_timer_and_refuses_0)
{
    qibobject_init();
    auto send = [](long n) {
        t_atom a{};
        atom_setlong(&a, n);
        typedmess(symbol_thing(gensym("qib")), gensym("seteventinterval"), 1, &a);
    };
    send(0);
    EXPECT_EQ(g_qib_eventinterval, 2);
    send(10);
    long serial = g_qib_serialno;
    host_->advance(1); // the first pass comes after 1 ms
    EXPECT_EQ(g_qib_serialno, serial + 1);
    host_->advance(100);
    EXPECT_EQ(g_qib_serialno, serial + 11);
}

TEST_F(eventloop_e2e, the_idle_step_gives_the_menus_back_to_a_menu_bar_object_that_asks)
{
    open(100, 100, 400, 300, WIND_VIS);
    auto *t = static_cast<MenuTarget *>(obj_new(&s_target_class, reinterpret_cast<method>(target_setup)));
    t->log = &log_;
    g_qib_menutarget = &t->ob;
    g_qib_wantqibmenus = 1;
    // Without the program's bar held by the object there is nothing to give back.
    host_->advance(2000);
    EXPECT_EQ(count("stop"), 0);
    g_qib_menulist = {host_->new_menu(600, "held")};
    log_.clear();
    host_->advance(600);
    EXPECT_EQ(log_, (std::vector<std::string>{"widle", "stop"}));
    g_qib_wantqibmenus = 0;
    log_.clear();
    host_->advance(600);
    EXPECT_EQ(log_, (std::vector<std::string>{"widle"}));
    g_qib_menulist.clear();
    g_qib_menutarget = nullptr;
    freeobject(&t->ob);
}

TEST_F(eventloop_e2e, all_windows_active_clicks_a_back_window_without_bringing_it_forward)
{
    Logger *back = open(50, 60, 350, 260, WIND_VIS);
    Logger *front = open(400, 60, 700, 260, WIND_VIS);
    host_->flush_updates();
    ASSERT_EQ(g_qib_activewind, front->w->w_wptr);
    host_->command(0, kMenuWindow, 1); // Window > All Windows Active
    ASSERT_EQ(g_qib_activelock, 1);

    log_.clear();
    host_->click(global(back->w, 10, 20));
    EXPECT_EQ(log_, (std::vector<std::string>{"click 10 20 0 0"}));
    EXPECT_EQ(host_->window_list().front(), front->w->w_wptr);
    EXPECT_EQ(g_qib_activewind, front->w->w_wptr);

    // A command-click only brings the window forward.
    host_->advance(1000); // not a double click
    log_.clear();
    host_->click(global(back->w, 10, 20), QIB_MOD_CMD);
    EXPECT_TRUE(std::none_of(log_.begin(), log_.end(), [](const std::string &l) {
        return l.rfind("click", 0) == 0;
    })) << ::testing::PrintToString(log_);
    EXPECT_EQ(host_->window_list().front(), back->w->w_wptr);
    EXPECT_EQ(g_qib_activewind, back->w->w_wptr);

    // With the setting off again a click in a back window brings it forward and reaches it.
    host_->command(0, kMenuWindow, 1);
    ASSERT_EQ(g_qib_activelock, 0);
    host_->advance(1000);
    log_.clear();
    host_->click(global(front->w, 30, 40));
    EXPECT_EQ(host_->window_list().front(), front->w->w_wptr);
    EXPECT_EQ(log_.front(), "click 30 40 0 0");
}

// A port that is gone but still current is reported on standard output at the next pass and
// replaced; with the check off it is left alone.
TEST_F(eventloop_e2e, a_stale_current_port_is_reported_and_replaced)
{
    gfx::Rect r{0, 0, 10, 10};
    gfx::GWorldPtr world = nullptr;
    ASSERT_EQ(gfx::NewGWorld(&world, 32, &r), gfx::noErr);
    gfx::SetPort(world);
    void *saved = world;
    gfx::DisposeGWorld(world);
    gfx::SetPort(static_cast<gfx::GrafPtr>(saved)); // as a caller putting back a saved port would

    g_qdport_enforce_enable = 0;
    ::testing::internal::CaptureStdout();
    qdport_enforce("here");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(gfx::GetQDPort(), saved);

    g_qdport_enforce_enable = 1;
    ::testing::internal::CaptureStdout();
    host_->advance(2);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("qdport_enforce qib_eventtimerproc(1): port "), std::string::npos) << out;
    EXPECT_NE(out.find(" valid 0\n"), std::string::npos) << out;
    EXPECT_NE(gfx::GetQDPort(), saved);
    EXPECT_TRUE(gfx::GetQDPort() == nullptr || gfx::IsValidPort(gfx::GetQDPort()));
}

TEST_F(eventloop_e2e, portenforce_posts_the_modifier_keys_the_host_has)
{
    qibobject_init();
    auto send = [] {
        t_atom a{};
        atom_setlong(&a, 1);
        typedmess(symbol_thing(gensym("qib")), gensym("portenforce"), 1, &a);
    };
    host_->mouse_move(host::make_point(900, 700), QIB_MOD_SHIFT | QIB_MOD_CONTROL);
    send();
    host_->mouse_move(host::make_point(900, 700), QIB_MOD_CMD | QIB_MOD_OPTION);
    send();
    EXPECT_EQ(lines(),
              (std::vector<std::string>{"cmd 0 shift 1 option 0 ctrl 1", "cmd 1 shift 0 option 1 ctrl 0"}));
}

} // namespace
} // namespace qib::test
