// The box header's and cords' calls on a shown document: invalidation and clipping outside
// window updates, inlet boxes moving and going, the hide flag, cord rectangles and draw methods,
// font records and filling a patcher from the next "#N vpatcher" line.
#include <string>

#include "headless_program.h"

#include "kernel/method_table.h"
#include "flow/inletoutlet.h"
#include "patcher/patchline.h"
#include "platform/gfx/port.h"
#include "platform/gfx/region.h"

namespace qib::test {
namespace {

class box_header_calls : public HeadlessProgram {};

// back (50..150 x 50..63), middle overlapping it, front overlapping the middle only, and one
// box apart from all of them.
constexpr char kStack[] = "#P comment 250 250 60 196617 apart;\r"
                          "#P comment 120 68 60 196617 front;\r"
                          "#P comment 90 60 60 196617 middle;\r"
                          "#P comment 50 50 100 196617 back;\r";

TEST_F(box_header_calls, invalidation_queues_what_overlaps_and_what_that_overlaps)
{
    t_patcher *p = open_patcher("stack.pat", kStack);
    ASSERT_NE(p, nullptr);
    std::vector<t_box *> b = boxes(p); // front to back as the file lists them
    t_box *apart = b[0], *front = b[1], *middle = b[2], *back = b[3];
    pass();
    for (t_box *x : b)
        ASSERT_EQ(x->b_spooled, 0);

    // Below only: the boxes behind the back box are none; in front of it the middle box and,
    // in turn, the front box it overlaps.
    box_inval(back, 0, 1);
    EXPECT_EQ(middle->b_spooled, 1);
    EXPECT_EQ(front->b_spooled, 1);
    EXPECT_EQ(apart->b_spooled, 0);
    EXPECT_EQ(back->b_spooled, 0);
    pass();

    // The front box's rectangle, boxes behind it only and without propagation: the middle box.
    t_boxrect r = front->b_rect;
    box_invalrect(front, &r, 0, 0, 1, 0);
    EXPECT_EQ(middle->b_spooled, 1);
    EXPECT_EQ(back->b_spooled, 0);
    pass();
    box_invalabove(middle);
    EXPECT_EQ(front->b_spooled, 1);
    EXPECT_EQ(back->b_spooled, 0);
    pass();
}

// The same stack of object boxes, which hide what lies behind them (comments do not).
constexpr char kOpaqueStack[] = "#P newex 250 250 40 196617 t b;\r"
                                "#P newex 120 68 60 196617 t b;\r"
                                "#P newex 90 60 60 196617 t b;\r"
                                "#P newex 50 50 100 196617 t b;\r";

TEST_F(box_header_calls, clipping_leaves_out_the_boxes_in_front)
{
    t_patcher *p = open_patcher("clip.pat", kOpaqueStack);
    ASSERT_NE(p, nullptr);
    std::vector<t_box *> b = boxes(p);
    t_box *apart = b[0], *front = b[1], *middle = b[2];
    void *port = patcher_setport(p);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(box_clipabove(apart, 0), nullptr); // nothing in front of it
    void *old = box_clipabove(middle, 0);
    ASSERT_NE(old, nullptr);
    gfx::RgnHandle clip = gfx::NewRgn();
    gfx::GetClip(clip);
    EXPECT_FALSE(gfx::PtInRgn(
        gfx::Point{static_cast<short>(front->b_rect.top + 2), static_cast<short>(front->b_rect.left + 2)},
        clip));
    EXPECT_TRUE(gfx::PtInRgn(
        gfx::Point{static_cast<short>(middle->b_rect.top + 2), static_cast<short>(middle->b_rect.left + 2)},
        clip));
    box_unclip(old);
    old = box_clip(apart);
    gfx::GetClip(clip);
    gfx::Rect bounds;
    gfx::GetRegionBounds(clip, &bounds);
    // The box's rectangle, one pixel larger on every side.
    EXPECT_EQ(bounds.left, apart->b_rect.left - 1);
    EXPECT_EQ(bounds.bottom, apart->b_rect.bottom + 1);
    EXPECT_EQ(box_isvisible(apart), 1);
    box_unclip(old);
    gfx::DisposeRgn(clip);
    box_invalnow(middle);
    patcher_restoreport(port);

    EXPECT_EQ(box_isinvis(apart), 0);
    t_point corner{static_cast<short>(apart->b_rect.bottom - 6), static_cast<short>(apart->b_rect.right - 2)};
    EXPECT_EQ(box_ingrow(apart, &apart->b_rect, corner), 0); // locked: no grow handle
    EXPECT_EQ(box_help(apart), 1);
}

TEST_F(box_header_calls, inlet_boxes_keep_the_owner_in_order_as_they_move_and_go)
{
    t_patcher *p = open_patcher("owner.pat", "#N vpatcher 20 20 300 300;\r"
                                             "#P inlet 100 30 15 0;\r"
                                             "#P inlet 50 30 15 0;\r"
                                             "#P pop;\r"
                                             "#P newobj 50 200 60 196617 p sub;\r");
    ASSERT_NE(p, nullptr);
    t_box *owner = boxes(p).front();
    ASSERT_TRUE(owner->b_firstin && ispatcher(owner->b_firstin));
    auto *sub = reinterpret_cast<t_patcher *>(owner->b_firstin);
    std::vector<t_box *> ins = boxes(sub); // the box at 100, then the one at 50
    ASSERT_EQ(ins.size(), 2u);
    EXPECT_EQ(owner->b_firstin->o_inlet, ins[1]->b_un.u_inlet); // leftmost first

    box_move(ins[0], 10, 30, 0);
    EXPECT_EQ(owner->b_firstin->o_inlet, ins[0]->b_un.u_inlet);
    long ni = 0, no = 0;
    box_iocount(owner, &ni, &no);
    EXPECT_EQ(ni, 2);
    freeboxinlet(ins[1]->b_un.u_inlet);
    box_iocount(owner, &ni, &no);
    EXPECT_EQ(ni, 1);
}

TEST_F(box_header_calls, hidden_boxes_and_cords_while_the_flag_is_set)
{
    t_patcher *p = open_patcher("hide.pat", "#P newex 50 50 40 196617 t b;\r");
    ASSERT_NE(p, nullptr);
    g_qib_hidethisobject = 1;
    symbol_setthing(gensym("#P"), &p->p_ob);
    eval_text("#P newex 50 150 40 196617 print;\r#P connect 1 0 0 0;");
    symbol_setthing(gensym("#P"), nullptr);
    g_qib_hidethisobject = 0;
    ASSERT_NE(p->p_line, nullptr) << text();
    EXPECT_EQ(p->p_box->b_hidden, 1);
    EXPECT_EQ(p->p_line->l_hidden, 1);
}

int g_drawn = 0;
void *count_draw(void *, t_patchline *)
{
    ++g_drawn;
    return nullptr;
}

TEST_F(box_header_calls, cord_rectangles_numbers_and_draw_methods)
{
    t_patcher *p = open_patcher("cords.pat", "#P newex 50 50 40 196617 t b b;\r"
                                             "#P newex 150 150 40 196617 pack 0 0;\r"
                                             "#P connect 1 1 0 1;\r");
    ASSERT_NE(p, nullptr);
    t_patchline *l = p->p_line;
    ASSERT_NE(l, nullptr);
    t_rect r = patchline_rect(l);
    EXPECT_EQ(r.left, patchline_x(l, 0));
    EXPECT_EQ(r.bottom, patchline_y(l, l->l_segments));
    t_rect real = patchline_realrect(l);
    EXPECT_LE(real.top, real.bottom);
    t_rect hit{static_cast<short>(real.top), static_cast<short>(real.left - 2),
               static_cast<short>(real.bottom), static_cast<short>(real.right + 2)};
    EXPECT_EQ(patchline_hitsrect(l, &hit), 1);
    t_rect miss{0, 0, 10, 10};
    EXPECT_EQ(patchline_hitsrect(l, &miss), 0);
    EXPECT_EQ(patchline_index1(l), 1);
    EXPECT_EQ(patchline_index2(l), 1);

    // A cord given its numbers back connects again by them.
    void *inlet = l->l_inlet;
    outlet_rm(l->l_outlet, l->l_inlet);
    l->l_outlet = reinterpret_cast<t_outlet *>(static_cast<intptr_t>(1));
    l->l_inlet = reinterpret_cast<void *>(static_cast<intptr_t>(1));
    EXPECT_EQ(patchline_reconnect(l), 1);
    EXPECT_EQ(l->l_inlet, inlet);
    l->l_outlet = reinterpret_cast<t_outlet *>(static_cast<intptr_t>(7));
    EXPECT_EQ(patchline_reconnect(l), 0);
    EXPECT_NE(text().find("connect: outlet 7 of trigger out of range"), std::string::npos) << text();
    l->l_outlet = reinterpret_cast<t_outlet *>(static_cast<intptr_t>(1));
    l->l_inlet = reinterpret_cast<void *>(static_cast<intptr_t>(1));
    EXPECT_EQ(patchline_reconnect(l), 1);

    // Draw methods by outlet type: registered, replaced, found for an outlet of the type.
    t_symbol *type = gensym("kern46_cordtype");
    EXPECT_EQ(patchline_checksym(type), nullptr);
    patchline_addmess(type, reinterpret_cast<method>(count_draw));
    EXPECT_EQ(patchline_checksym(type), reinterpret_cast<method>(count_draw));
    t_symbol *found = nullptr;
    method fn = nullptr;
    EXPECT_EQ(patchline_checkoutlet(l->l_outlet, &found, &fn), 0); // an untyped outlet
    t_symbol *was = l->l_outlet->o_s2;
    l->l_outlet->o_s2 = type;
    EXPECT_EQ(patchline_checkoutlet(l->l_outlet, &found, &fn), 1);
    EXPECT_EQ(found, type);
    // The window's pixels exist once someone reads them; then the update draws the cord.
    gfx::GrafPtr prev_port = nullptr;
    gfx::GetPort(&prev_port);
    gfx::SetPort(host_->window_port(p->p_wind->w_wptr));
    gfx::RGBColor c;
    gfx::GetCPixel(0, 0, &c);
    gfx::SetPort(prev_port);
    patcher_invalidate(p);
    host_->flush_updates();
    pass();
    EXPECT_GE(g_drawn, 1);
    l->l_outlet->o_s2 = was;
    patchline_addmess(type, nullptr);
}

TEST_F(box_header_calls, font_records_and_line_counts)
{
    t_fontinfo *f = fontinfo_new();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->f_name, gensym(""));
    EXPECT_EQ(f->f_number, -1);
    fontinfo_free(f);
    t_symbol *geneva = fontinfo_getname(3);
    EXPECT_EQ(fontinfo_getnumber(geneva), 3);
    EXPECT_EQ(fontinfo_getname(12345), gensym(""));
    EXPECT_EQ(fontinfo_getnumber(gensym("No Such Family")), -1);

    t_patcher *p = open_patcher("fonts.pat", "#P window setfont Geneva 9.;\r#P newex 50 50 40 196617 t b;\r");
    ASSERT_NE(p, nullptr);
    patcher_freesetfont(p);
    EXPECT_EQ(p->p_setfont, nullptr);
    patcher_initsetfont(p);
    ASSERT_NE(p->p_setfont, nullptr);
    EXPECT_EQ(p->p_setfont->number, -1);
    patcher_linecount(p, 3);
    EXPECT_EQ(p->p_linecount, 3);
    patcher_clearlinecount(p);
    EXPECT_EQ(p->p_linecount, 0);
}

TEST_F(box_header_calls, a_prevented_window_is_filled_by_the_next_vpatcher_line)
{
    t_patcher *p = open_patcher("fill.pat", "");
    ASSERT_NE(p, nullptr);
    patcher_preventwindow(p);
    EXPECT_EQ(symbol_thing(gensym("#PO")), &p->p_ob);
    t_object *made = eval_text("#N vpatcher 10 10 200 200;");
    EXPECT_EQ(made, &p->p_ob);
    EXPECT_EQ(symbol_thing(gensym("#PO")), nullptr);
    patcher_preventwindow(p);
    patcher_unpreventwindow(p);
    EXPECT_EQ(symbol_thing(gensym("#PO")), nullptr);
    eval_text("#P pop;");
}

} // namespace
} // namespace qib::test
