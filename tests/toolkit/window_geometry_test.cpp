// Where windows go (cascade slots, fitting to the screen), scroll values and ranges, the wheel,
// page steps, the divided bar, growing from the silent corner, and the window list's order.
#include "windows_fixture.h"
#include "app/menus.h"

#include "platform/gfx/port.h"

namespace qib::test {
namespace {

class windows_geometry : public WindowsTest {};

TEST_F(windows_geometry, cascade_slots_and_fitting_to_the_screen)
{
    const t_rect avail = host_->screens().front().available;
    std::vector<Logger *> made;
    for (int i = 0; i < 6; ++i) {
        made.push_back(open(0, 0, 200, 100, WIND_VIS));
        EXPECT_EQ(made.back()->w->w_x1, avail.left + s_wind_structleft + 10 * i);
        EXPECT_EQ(made.back()->w->w_y1, avail.top + s_wind_structtop + 15 * i);
        EXPECT_EQ(made.back()->w->w_x2 - made.back()->w->w_x1, 200);
    }
    Logger *seventh = open(0, 0, 200, 100, WIND_VIS);
    EXPECT_EQ(seventh->w->w_canon, 0);
    wind_invis(made[2]->w);
    Logger *next = open(0, 0, 200, 100, 0);
    EXPECT_EQ(next->w->w_canon, 2);
    EXPECT_EQ(next->w->w_x1, avail.left + s_wind_structleft + 20);

    // Far off to the right on a one-screen system: 50 pixels inside the right edge, width kept.
    Logger *far = open(5000, 100, 5300, 300, 0);
    EXPECT_EQ(far->w->w_x1, 1024 - 50);
    EXPECT_EQ(far->w->w_x2 - far->w->w_x1, 300);
    EXPECT_EQ(far->w->w_canon, 127);
    // Taller than the screen: cut to fit under the title allowance.
    Logger *tall = open(10, 40, 300, 2000, 0);
    EXPECT_EQ(tall->w->w_y2 - tall->w->w_y1, 768 - 38 - 10);
}

TEST_F(windows_geometry, a_second_screen_keeps_its_windows)
{
    host_->set_screens({{host::make_rect(0, 0, 768, 1024), host::make_rect(22, 0, 768, 1024), 32},
                        {host::make_rect(0, 1024, 600, 1824), host::make_rect(0, 1024, 600, 1824), 32}});
    Logger *x = open(1500, 100, 1700, 300, 0);
    EXPECT_EQ(x->w->w_x1, 1500); // on the second screen, so not pulled back to the first
}

TEST_F(windows_geometry, scroll_values_ranges_wheel_and_pages)
{
    Logger *x = open(100, 100, 400, 400, WIND_VIS | WIND_GROW | WIND_HSCROLL | WIND_VSCROLL);
    t_wind *w = x->w;
    host_->flush_updates();
    wind_setsmax(w, 100, 50);
    wind_setsval(w, 500, -3);
    EXPECT_EQ(w->w_xoffset, 99);
    EXPECT_EQ(w->w_yoffset, 0);
    wind_setsmax(w, 0, 10);
    EXPECT_EQ(host_->control_max(w->w_hscroll), 0);
    EXPECT_EQ(host_->control_max(w->w_vscroll), 9);

    // The wheel: a turn of 2 towards the user scrolls 20 pixels, 100 with the option key.
    wind_setsmax(w, 0, 1000);
    wind_setsval(w, 0, 0);
    host_->wheel(global(w, 50, 50), 1, -2);
    EXPECT_EQ(w->w_yoffset, 20);
    host_->wheel(global(w, 50, 50), 1, -2, QIB_MOD_OPTION);
    EXPECT_EQ(w->w_yoffset, 120);
    // A wheel over the desk does nothing.
    host_->wheel(host::make_point(900, 700), 1, -2);
    EXPECT_EQ(w->w_yoffset, 120);

    // Page down in a 300-pixel-high window: 275 with page size 0, 132 with -1.
    wind_setsval(w, 0, 0);
    t_point below_thumb = global(w, 292, 200);
    x->pagesize = 0;
    host_->click(below_thumb);
    EXPECT_EQ(w->w_yoffset, 275);
    wind_setsval(w, 0, 0);
    x->pagesize = -1;
    host_->click(below_thumb);
    EXPECT_EQ(w->w_yoffset, 132);
    // The up arrow at the top stops at 0: the step is held to the bar.
    wind_setsval(w, 0, 5);
    host_->click(global(w, 292, 5));
    EXPECT_EQ(w->w_yoffset, 0);

    EXPECT_TRUE(wind_inscroll(w, host::make_point(295, 10)));
    EXPECT_FALSE(wind_inscroll(w, host::make_point(100, 100)));
}

TEST_F(windows_geometry, dragging_the_thumb_scrolls_to_where_it_is_let_go)
{
    Logger *x = open(100, 100, 400, 400, WIND_VIS | WIND_GROW | WIND_VSCROLL);
    t_wind *w = x->w;
    host_->flush_updates();
    wind_setsmax(w, 0, 101); // values 0..100
    t_point thumb = global(w, 292, 16 + 3);
    log_.clear();
    host_->drag(thumb, host::make_point(thumb.h, thumb.v + 600));
    EXPECT_EQ(w->w_yoffset, 100);
    EXPECT_EQ(host_->control_value(w->w_vscroll), 100);
    EXPECT_EQ(log_.back(), "scroll 0 100");
    // The bar shows it: the thumb (white inside) sits against the down arrow, the track above
    // it is patterned. The bar's middle column is 292 + 1; its track runs from 16 to the arrow.
    gfx::GrafPort *port = host_->window_port(w->w_wptr);
    int arrow_top = (300 - 14) - 16;
    EXPECT_EQ(gfx::GetPixelRGB(port, 293, arrow_top - 5), 0xFFFFFFu);
    bool patterned = false;
    for (int x = 286; x < 300; ++x)
        patterned |= gfx::GetPixelRGB(port, x, 30) == 0x000000u;
    EXPECT_TRUE(patterned);
}

TEST_F(windows_geometry, divided_bar_positions)
{
    for (auto [width, expect] : {std::pair{500, 265}, {200, 55}, {100, 0}}) {
        Logger *x = open(10, 40, static_cast<short>(10 + width), 240, WIND_HSCROLL | WIND_DIVSCROLL);
        EXPECT_EQ(x->w->w_hsleft, expect) << width;
        EXPECT_EQ(wind_calcdiv(x->w), expect) << width;
    }
}

TEST_F(windows_geometry, silent_corner_grows_and_plain_corner_clicks)
{
    Logger *g = open(100, 100, 400, 300, WIND_VIS | WIND_SILENTGROW);
    host_->flush_updates();
    log_.clear();
    host_->drag(global(g->w, 295, 195), global(g->w, 345, 215));
    ASSERT_FALSE(log_.empty());
    EXPECT_EQ(log_.front(), "wsize 350 220");
    Logger *p = open(500, 100, 800, 300, WIND_VIS);
    host_->flush_updates();
    log_.clear();
    host_->click(global(p->w, 295, 195));
    EXPECT_EQ(log_, (std::vector<std::string>{"click 295 195 0 0"}));
}

TEST_F(windows_geometry, front_order_activation_and_double_clicks)
{
    Logger *a = open(50, 60, 350, 260, WIND_VIS);
    Logger *b = open(400, 60, 700, 260, WIND_VIS);
    host_->flush_updates();
    EXPECT_EQ(host_->window_list().front(), b->w->w_wptr);
    EXPECT_EQ(g_qib_activewind, b->w->w_wptr);
    log_.clear();
    host_->click(global(a->w, 10, 10));
    EXPECT_EQ(host_->window_list().front(), a->w->w_wptr);
    EXPECT_EQ(g_qib_activewind, a->w->w_wptr);
    EXPECT_EQ(log_, (std::vector<std::string>{"click 10 10 0 0", "activate 0", "activate 1"}));
    // A second click at once, within 3 pixels, is a double click; a right click has control down.
    log_.clear();
    host_->click(global(a->w, 12, 11), 0, 2);
    EXPECT_EQ(log_, (std::vector<std::string>{"click 12 11 1 4096"}));
    // A click in a window without select-on-click that is at the front changes no order.
    host_->advance(2000);
    log_.clear();
    host_->click(global(a->w, 12, 11));
    EXPECT_EQ(log_, (std::vector<std::string>{"click 12 11 0 0"}));
    // Dragging the title bar moves the window.
    t_rect before;
    wind_globalrect(a->w, &before);
    host_->drag(global(a->w, 100, -10), global(a->w, 130, 10));
    EXPECT_EQ(a->w->w_x1, before.left + 30);
    EXPECT_EQ(a->w->w_y1, before.top + 20);
}

} // namespace
} // namespace qib::test

namespace qib::test {
namespace {

TEST_F(windows_geometry, zoom_box_and_window_manager_resizes_reach_the_owner)
{
    Logger *x = open(100, 100, 400, 300, WIND_VIS | WIND_GROW | WIND_ZOOM | WIND_VSCROLL);
    t_wind *w = x->w;
    host::NativeWindow *nw = w->w_wptr;
    host_->flush_updates();
    log_.clear();
    host_->zoom_window(nw);
    // Zoomed to the screen's room for windows, less the frame.
    const t_rect avail = host_->screens().front().available;
    int zw = (avail.right - avail.left) - 2, zh = (avail.bottom - avail.top) - s_wind_structtop - 1;
    ASSERT_FALSE(log_.empty());
    EXPECT_EQ(log_.front(), "wsize " + std::to_string(zw) + " " + std::to_string(zh));
    EXPECT_EQ(host::height(host_->control_bounds(w->w_vscroll)), zh - 13);
    log_.clear();
    host_->zoom_window(nw);
    ASSERT_FALSE(log_.empty());
    EXPECT_EQ(log_.front(), "wsize 300 200");
    EXPECT_EQ(w->w_x1, 100);

    // A resize by the window manager: the owner may change the size before it is applied.
    x->halve_width = true;
    log_.clear();
    host_->resize_window(nw, 500, 260);
    EXPECT_EQ(host::width(host_->content_bounds(nw)), 250);
    ASSERT_FALSE(log_.empty());
    EXPECT_EQ(log_.front(), "wsize 250 260");
    // A move by the window manager is recorded without a size message.
    log_.clear();
    host_->move_window_by_user(nw, 40, 80);
    EXPECT_EQ(w->w_x1, 40);
    EXPECT_EQ(w->w_y1, 80);
    EXPECT_TRUE(log_.empty());
}

TEST_F(windows_geometry, menu_states_of_an_owner_without_chkmenu)
{
    menu_init(); // the program's menu bar
    host::Menu *edit = host_->menu_from_id(kMenuEdit);
    ASSERT_TRUE(edit);
    for (host::MenuItem &item : edit->items)
        item.enabled = true;
    edit->items[0].text = edit->items[1].text = "stale";
    Logger *x = open(100, 100, 400, 300, WIND_VIS);
    wind_setmenu(x->w);
    // Undo, Redo, Cut, Copy, Paste and Clear are off, and the undo items read plainly.
    for (int item : {1, 2, 4, 5, 6, 7})
        EXPECT_FALSE(edit->items[size_t(item) - 1].enabled) << item;
    EXPECT_EQ(edit->items[0].text, "Undo");
    EXPECT_EQ(edit->items[1].text, "Redo");
    t_menuinfo info;
    char undo[256], redo[256];
    wind_getmenuinfo(x->w, &info, undo, redo);
    EXPECT_EQ(info.i_size, -1);
    EXPECT_EQ(info.i_font, -1);
    EXPECT_EQ(info.i_coloritem, -1);
    EXPECT_EQ(info.i_cut, 0);
    menu_free();
}

} // namespace
} // namespace qib::test

namespace qib::test {
namespace {

TEST_F(windows_geometry, dragging_a_cascaded_window_frees_its_slot)
{
    Logger *a = open(0, 0, 200, 100, WIND_VIS);
    host_->flush_updates();
    EXPECT_EQ(a->w->w_canon, 0);
    host_->drag(host_->part_point(a->w->w_wptr, QIB_PART_DRAG), host::make_point(500, 400));
    EXPECT_EQ(a->w->w_canon, 127);
    Logger *b = open(0, 0, 200, 100, 0);
    EXPECT_EQ(b->w->w_canon, 0);
}

TEST_F(windows_geometry, windows_made_elsewhere_are_wrapped_but_not_listed_or_closed)
{
    host::WindowSpec spec;
    spec.bounds = host::make_rect(100, 100, 200, 300);
    spec.visible = true;
    host::NativeWindow *dialog = host_->new_window(spec);
    EXPECT_EQ(syswindow_wind(dialog), nullptr);
    Logger *x = logger_new(&log_);
    x->w = wind_newfrom(x, dialog, WIND_VIS);
    ASSERT_NE(x->w, nullptr);
    EXPECT_EQ(x->w->w_local, 0);
    EXPECT_EQ(x->w->w_x2 - x->w->w_x1, 200);
    EXPECT_EQ(syswindow_wind(dialog), x->w);
    freeobject(x->w); // hides the object; the window stays its maker's
    EXPECT_TRUE(host_->is_window(dialog));
    EXPECT_EQ(syswindow_wind(dialog), nullptr);
    EXPECT_EQ(host_->refcon(dialog), nullptr);
    freeobject(x);
    host_->dispose_window(dialog);
}

} // namespace
} // namespace qib::test
