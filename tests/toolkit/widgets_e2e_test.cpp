// The numeric widget, mouse drags, cursors, keys, the temporary resource file and the drawing
// utilities on the headless host, with events injected through it and the manual clock.
#include <string>
#include <vector>

#include "windows_fixture.h"

#include "app/eventloop.h"
#include "app/qibobject.h"
#include "kernel/method_table.h"
#include "platform/gfx/draw.h"
#include "platform/text/text.h"
#include "toolkit/cursors.h"
#include "toolkit/drag.h"
#include "toolkit/drawutils.h"
#include "toolkit/menus_system.h"
#include "toolkit/numwidget.h"
#include "toolkit/tempres.h"

namespace qib::test {
namespace {

// A window owner holding one numeric widget: a click on it starts the drag.
struct NumOwner {
    t_object ob;
    t_num *num;
    std::vector<long> *reports;
};

t_messlist *s_numowner_class = nullptr;

void numowner_track(void *arg, t_num *, long val) { static_cast<NumOwner *>(arg)->reports->push_back(val); }

void *numowner_click(NumOwner *x, t_point p, long, long)
{
    if (x->num && num_test(x->num, p))
        num_track(x->num, p, numowner_track, x);
    return nullptr;
}

void numowner_setup(long)
{
    c_new(gensym("numowner"), nullptr, sizeof(NumOwner), 0, 0);
    addmess(reinterpret_cast<method>(numowner_click), "click", ARG_DIRECT, 0);
}

struct Steps {
    std::vector<std::string> calls;
};

void drag_fn(Steps *s, t_point p, long but)
{
    s->calls.push_back(std::to_string(p.h) + " " + std::to_string(p.v) + " " + std::to_string(but));
}

class widgets_e2e : public WindowsTest {
protected:
    void SetUp() override
    {
        WindowsTest::SetUp();
        tempfile_init(); // the program's start-up steps 9 and 34
        tempfile_manipulate();
        qib_setupeventtimers();
    }
    void TearDown() override
    {
        qib_abortdrag(nullptr);
        qib_removeeventtimers();
        tempfile_close();
        for (t_num *n : nums_)
            num_free(n);
        if (owner_) {
            if (wind_is_live(owner_w_))
                freeobject(owner_w_);
            freeobject(&owner_->ob);
        }
        gfx::SetPort(nullptr);
        WindowsTest::TearDown();
    }
    // A window whose owner holds a numeric widget 0..10 at 5, centred and framed, at (20, 20).
    t_num *owned_widget()
    {
        owner_ =
            static_cast<NumOwner *>(obj_new(&s_numowner_class, reinterpret_cast<method>(numowner_setup)));
        owner_->reports = &reports_;
        owner_w_ = wind_new(owner_, 100, 100, 400, 300, WIND_VIS);
        host_->flush_updates();
        port_ = host_->window_port(owner_w_->w_wptr);
        gfx::SetPort(port_);
        owner_->num = num_new(20, 20, 40, 60, nullptr, nullptr, NUM_FRAME, 0, 10, 5, 4, 9);
        nums_.push_back(owner_->num);
        return owner_->num;
    }
    uint32_t pixel(int h, int v) const
    {
        return gfx::GetPixelRGB(port_, h - port_->pixOrigin.h, v - port_->pixOrigin.v);
    }
    t_point g(int h, int v) const { return global(owner_w_, h, v); }

    NumOwner *owner_ = nullptr;
    t_wind *owner_w_ = nullptr;
    gfx::GrafPtr port_ = nullptr;
    std::vector<long> reports_;
    std::vector<t_num *> nums_;
};

TEST_F(widgets_e2e, a_numeric_widget_draws_its_value_centred_in_its_frame)
{
    t_num *n = owned_widget();
    num_draw(n);
    for (int v = 20; v < 40; ++v) {
        EXPECT_EQ(pixel(20, v), 0x000000u) << "left edge " << v;
        EXPECT_EQ(pixel(59, v), 0x000000u) << "right edge " << v;
    }
    for (int h = 20; h < 60; ++h) {
        EXPECT_EQ(pixel(h, 20), 0x000000u) << "top edge " << h;
        EXPECT_EQ(pixel(h, 39), 0x000000u) << "bottom edge " << h;
    }
    // The "5" is inked around the middle, nothing near the frame inside.
    int inked = 0, left = 99, right = -1;
    for (int v = 21; v < 39; ++v)
        for (int h = 21; h < 59; ++h)
            if (pixel(h, v) != 0xFFFFFFu) {
                ++inked;
                left = std::min(left, h);
                right = std::max(right, h);
            }
    EXPECT_GT(inked, 0);
    int w = gfx::text::width(4, 9, 0, reinterpret_cast<const unsigned char *>("5"), 1);
    EXPECT_GE(left, 20 + (40 - w) / 2 - 1);
    EXPECT_LE(right, 20 + (40 - w) / 2 + w);
}

TEST_F(widgets_e2e, dragging_a_numeric_widget_reports_through_the_track_callback)
{
    t_num *n = owned_widget();
    host_->mouse_down(g(40, 30));
    ASSERT_TRUE(qib_isdragging());
    EXPECT_TRUE(host_->cursor_hidden());
    EXPECT_EQ(n->n_hilite, 1);
    for (int i = 1; i <= 8; ++i)
        host_->mouse_drag(g(40, 30 - i));
    host_->mouse_up(g(40, 22));
    EXPECT_EQ(reports_, (std::vector<long>{6, 7, 7}));
    EXPECT_FALSE(qib_isdragging());
    EXPECT_EQ(n->n_hilite, 0);
    // After the release the pointer is at the widget's centre and shown.
    EXPECT_TRUE(host::operator==(host_->mouse_location(), g(40, 30)));
    EXPECT_FALSE(host_->cursor_hidden());

    // One 8-pixel move: 7 at once, and 7 again on release.
    reports_.clear();
    num_setvalue(n, 5, 0);
    host_->mouse_down(g(40, 30));
    host_->mouse_drag(g(40, 22));
    host_->mouse_up(g(40, 22));
    EXPECT_EQ(reports_, (std::vector<long>{7, 7}));

    // Downward, a 0..10 widget falls by one a pixel, and never below its minimum.
    reports_.clear();
    host_->mouse_down(g(40, 30));
    for (int i = 1; i <= 9; ++i)
        host_->mouse_drag(g(40, 30 + i));
    host_->mouse_up(g(40, 39));
    EXPECT_EQ(reports_.back(), 0);
    EXPECT_EQ(num_getvalue(n), 0);
}

TEST_F(widgets_e2e, a_drag_waits_for_the_hysteresis_square_and_noworrymove_steps_it_still)
{
    owned_widget();
    Steps s;
    t_point start = host::make_point(10, 10);
    drag_hysteresis(start, 3);
    qib_drag(reinterpret_cast<method>(drag_fn), &s, start);
    host_->mouse_drag(g(12, 12));
    EXPECT_TRUE(s.calls.empty());
    host_->mouse_drag(g(14, 10));
    EXPECT_EQ(s.calls, (std::vector<std::string>{"14 10 1"}));
    host_->mouse_drag(g(12, 12)); // back inside: the square is gone for good
    EXPECT_EQ(s.calls.size(), 2u);

    // Held still, the drag function is called only while noworrymove is set.
    host_->advance(50);
    EXPECT_EQ(s.calls.size(), 2u);
    wind_noworrymove(1);
    host_->advance(50);
    EXPECT_GT(s.calls.size(), 2u);
    EXPECT_EQ(s.calls.back(), "12 12 1");
    host_->mouse_up(g(12, 12));
    EXPECT_EQ(s.calls.back(), "12 12 0");
    EXPECT_FALSE(qib_isdragging());
    EXPECT_EQ(g_qib_noworrymove, 0);

    // Released inside the square before leaving it: one call, at the start, button up.
    s.calls.clear();
    drag_hysteresis(start, 3);
    qib_drag(reinterpret_cast<method>(drag_fn), &s, start);
    host_->mouse_up(g(11, 11));
    EXPECT_EQ(s.calls, (std::vector<std::string>{"10 10 0"}));
}

int s_loop_passes = 0;
void count_pass(long) { ++s_loop_passes; }

TEST_F(widgets_e2e, a_modal_drag_follows_the_host_tracking_until_release)
{
    t_num *n = owned_widget();
    s_loop_passes = 0;
    plug_setloopfun(reinterpret_cast<method>(count_pass));
    wind_noworrymove(0x1000);
    // The click starts the widget's drag as a loop that takes the queued move and release.
    host_->drag(g(40, 30), g(40, 22));
    EXPECT_EQ(reports_, (std::vector<long>{7, 7}));
    EXPECT_EQ(s_loop_passes, 1);
    EXPECT_FALSE(qib_isdragging());
    EXPECT_EQ(g_qib_noworrymove, 0);
    EXPECT_EQ(n->n_hilite, 0);

    // With nothing left to track the button counts as released where the mouse is.
    Steps s;
    wind_noworrymove(0x1000);
    wind_drag(reinterpret_cast<method>(drag_fn), &s, host::make_point(10, 10));
    EXPECT_EQ(s.calls, (std::vector<std::string>{"40 30 0"}));
    plug_setloopfun(nullptr);
}

TEST_F(widgets_e2e, cursors_switch_once_and_nocursor_forces_the_arrow)
{
    arrowcursor();
    int before = host_->cursor_changes();
    editcursor();
    editcursor();
    EXPECT_EQ(host_->cursor_changes(), before + 1);
    EXPECT_EQ(host_->cursor(), 3);
    arrowcursor();
    int at_arrow = host_->cursor_changes();
    nocursor();
    EXPECT_EQ(host_->cursor_changes(), at_arrow + 1);
    arrowcursor();
    EXPECT_EQ(host_->cursor_changes(), at_arrow + 1);
    // The wait cursor is only recorded.
    waitcursor();
    EXPECT_EQ(host_->cursor(), 1);
    EXPECT_EQ(cursor_current(), 2);
    twogrowcursor();
    EXPECT_TRUE(isgrowcursor());
    ASSERT_NE(cursor_image(9), nullptr);
    EXPECT_EQ(cursor_image(9)->id, 1002);
    EXPECT_EQ(cursor_image(8)->id, 1000);
    EXPECT_EQ(cursor_image(10)->id, 1001);
}

TEST_F(widgets_e2e, the_application_object_moves_the_pointer_and_hides_the_menu_bar)
{
    qibobject_init();
    auto send = [](const char *sel, std::vector<long> args) {
        t_atom a[2];
        for (size_t i = 0; i < args.size(); ++i)
            atom_setlong(a + i, args[i]);
        typedmess(symbol_thing(gensym("qib")), gensym(sel), static_cast<short>(args.size()), a);
    };
    send("movecursor", {30, 40});
    EXPECT_TRUE(host::operator==(host_->mouse_location(), host::make_point(30, 40)));
    send("pupdate", {5, 6});
    EXPECT_TRUE(host::operator==(host_->mouse_location(), host::make_point(5, 6)));
    send("hidemenubar", {});
    EXPECT_FALSE(host_->menubar_visible());
    send("showmenubar", {});
    EXPECT_TRUE(host_->menubar_visible());
}

TEST_F(widgets_e2e, an_alert_hides_the_pointer_until_the_mouse_moves)
{
    host_->mouse_move(host::make_point(200, 200));
    host_->answer(host::ScriptedAnswer::number(1));
    ouchstring("something went wrong");
    EXPECT_TRUE(host_->cursor_hidden());
    host_->mouse_move(host::make_point(200, 200)); // not a move
    EXPECT_TRUE(host_->cursor_hidden());
    host_->mouse_move(host::make_point(201, 200));
    EXPECT_FALSE(host_->cursor_hidden());
}

TEST_F(widgets_e2e, keys_come_from_the_host_key_map)
{
    host_->hold_key(55, true); // command
    host_->hold_key(47, true); // period
    EXPECT_EQ(CmdPeriodDown(), 1);
    EXPECT_EQ(CmdKeyDown(), 0x100);
    host_->hold_key(56, true); // shift too
    EXPECT_EQ(CmdPeriodDown(), 0);
    EXPECT_EQ(CurrentOptionKeysDown(), 0x300);
    for (int k : {55, 47, 56})
        host_->hold_key(k, false);
    EXPECT_EQ(AnyKeyDown(), 0);

    unsigned long a = UniqueTickCount(), b = UniqueTickCount();
    EXPECT_EQ(b, a + 1);
}

TEST_F(widgets_e2e, resources_copy_into_the_temporary_file_once)
{
    EXPECT_EQ(tempfile(), tempres_refnum());
    EXPECT_GE(tempfile(), 1);
    EXPECT_EQ(rescopy(resources::kTypePicture, 9999), -1);
    EXPECT_NE(text().find("rescopy: failed to get PICT 9999"), std::string::npos) << text();

    console_clear();
    EXPECT_EQ(rescopy(resources::kTypeCursor, 1000), 0);
    EXPECT_EQ(sysres_check1(tempres_refnum(), resources::kTypeCursor, 1000), 1);
    EXPECT_EQ(rescopy(resources::kTypeCursor, 1000), -1);
    EXPECT_TRUE(lines().empty()) << text();

    // A colour icon 32 pixels square: the records, two masks, the 256 colours and the pixels.
    ICSToCICNRsrc(0, 500, 2);
    std::string icon;
    ASSERT_TRUE(tempres_get(kTypeColorIcon, 500, &icon));
    EXPECT_EQ(icon.size(), 82u + 2 * 4 * 32 + 8 + 256 * 8 + 32 * 32);
    EXPECT_EQ(sysres_check(kTypeColorIcon, 500), 1);

    // Without the file every copy says so.
    tempfile_close();
    EXPECT_EQ(rescopy(resources::kTypeCursor, 400), -1);
    EXPECT_NE(text().find("rescopy: no temp file, not copying CURS 400"), std::string::npos) << text();
    ICSToCICNRsrc(0, 501, 1);
    EXPECT_NE(text().find("no temp file, not making cicn 501"), std::string::npos) << text();
}

TEST_F(widgets_e2e, cut_strings_and_dulled_colours)
{
    owned_widget();
    gfx::TextFont(4);
    gfx::TextSize(9);
    const char *s = "a string far wider than forty pixels";
    gfx::MoveTo(0, 80);
    CheckDrawString(s, 40);
    gfx::Point pen;
    gfx::GetPen(&pen);
    EXPECT_GT(pen.h, 0);
    EXPECT_LE(pen.h, 40);
    // A string that fits is drawn whole.
    gfx::MoveTo(0, 100);
    CheckDrawString("ab", 40);
    gfx::GetPen(&pen);
    EXPECT_EQ(pen.h, gfx::text::width(4, 9, 0, reinterpret_cast<const unsigned char *>("ab"), 2));

    // A long string is drawn in pieces and moves the pen across all of it.
    std::string longer(600, 'x');
    gfx::MoveTo(0, 120);
    drawstr(longer.c_str());
    gfx::GetPen(&pen);
    EXPECT_EQ(pen.h, 600 * gfx::text::width(4, 9, 0, reinterpret_cast<const unsigned char *>("x"), 1));

    t_rgbcolor c{10000, 20000, 5000};
    DullColor(&c);
    EXPECT_EQ(c.red, 40000);
    EXPECT_EQ(c.green, 40000);
    EXPECT_EQ(c.blue, 40000);
    t_rgbcolor d{50000, 0, 0};
    DullColor(&d);
    EXPECT_EQ(d.green, 50000);

    t_rect a = host::make_rect(0, 0, 10, 100), area = host::make_rect(0, 10, 50, 70);
    ConstrainRect(&a, &area, 0);
    EXPECT_EQ(a.left, 10);
    EXPECT_EQ(a.right, 70);
    EXPECT_EQ(PtNearPt(host::make_point(5, 5), host::make_point(5, 5), 0), 0);
}

TEST_F(widgets_e2e, long_controls_scale_onto_the_scroll_bar)
{
    owned_widget();
    host::Control *c =
        host_->new_scrollbar(owner_w_->w_wptr, host::make_rect(0, 0, 15, 200), 0, 0, 32767, 10);
    ASSERT_EQ(LCAttach(c), 0);
    LCSetMax(c, 1000000);
    LCSetValue(c, 500000);
    EXPECT_EQ(host_->control_value(c), 16384);
    EXPECT_EQ(LCGetValue(c), 500000);
    host_->set_control_value(c, 32767);
    LCSynch(c);
    EXPECT_EQ(LCGetValue(c), 1000000);
    // Minimum and value are held together; the control takes a 16-bit minimum.
    LCSetMin(c, -100000);
    EXPECT_EQ(host_->control_min(c), -32768);
    LCSetMin(c, 2000000);
    EXPECT_EQ(LCGetMin(c), 1000000);
    EXPECT_EQ(LCGetValue(c), 1000000);
    LCDetach(c);
    EXPECT_EQ(LCGetValue(c), 0);
    host_->dispose_control(c);
}

} // namespace
} // namespace qib::test
