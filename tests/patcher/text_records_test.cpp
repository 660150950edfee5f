// Text boxes and their records on the headless host, through the program's start-up: a shown
// window lays out only the boxes it draws, a box laid out later (scrolled into view) draws as one
// laid out at once and keeps the line count its file gave it, closing the window drops the
// records, and saving does not depend on which boxes were ever laid out.
#include <algorithm>
#include <string>
#include <vector>

#include "headless_program.h"

#include "app/eventloop.h"
#include "app/startup.h"
#include "patcher/patcher.h"
#include "patcher_support.h"
#include "patcher/screen.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/port.h"
#include "platform/host/headless/headless_host.h"
#include "toolkit/textbox.h"
#include "toolkit/window.h"

namespace qib::test {
namespace {

class text_records : public HeadlessProgram {
protected:
    t_patcher *open(const std::string &name, const std::string &lines, bool show = true)
    {
        t_patcher *p = open_patcher(name, lines, show);
        if (p && show)
            read(p);
        return p;
    }
    static t_patcher *sub_of(t_patcher *p)
    {
        for (t_box *b = p->p_box; b; b = b->b_next)
            if (b->b_firstin && ispatcher(b->b_firstin))
                return reinterpret_cast<t_patcher *>(b->b_firstin);
        return nullptr;
    }
    // A headless window is drawn once someone reads its pixels, and all along from then on.
    void read(t_patcher *p)
    {
        host_->window_port(p->p_wind->w_wptr);
        host_->flush_updates();
    }
    static bool laid_out(t_box *b) { return b->b_un.u_teh && b->b_un.u_teh->hTE; }
    // Which pixels of a window rectangle are black (text and frames), row by row.
    std::vector<bool> ink(t_patcher *p, int left, int top, int right, int bottom)
    {
        gfx::GrafPort *port = host_->window_port(p->p_wind->w_wptr);
        gfx::GrafPtr was = nullptr;
        gfx::GetPort(&was);
        gfx::SetPort(port);
        std::vector<bool> out;
        for (int v = top; v < bottom; ++v)
            for (int h = left; h < right; ++h) {
                gfx::RGBColor c;
                gfx::GetCPixel(static_cast<int16_t>(h), static_cast<int16_t>(v), &c);
                out.push_back(c == gfx::RGBColor{0, 0, 0});
            }
        gfx::SetPort(was);
        return out;
    }
};

const char kInAndOut[] = "#P newex 20 20 60 196617 + 1;\r#P message 20 60 60 196617 hello;\r"
                         "#P comment 20 100 60 196617 a note;\r#P newex 20 2000 60 196617 + 2;\r";

TEST_F(text_records, a_window_lays_out_the_boxes_it_draws_and_drops_them_when_closed)
{
    // A subpatcher shown by its file: closing its window hides it.
    t_patcher *top = open("inout.pat", std::string("#N vpatcher 100 100 500 400;\r") + kInAndOut +
                                           "#P pop 1;\r#P newobj 20 20 40 196617 p sub;\r");
    ASSERT_NE(top, nullptr) << text();
    t_patcher *p = sub_of(top);
    ASSERT_NE(p, nullptr);
    host_->flush_updates();
    ASSERT_TRUE(patcher_window_shown(p));
    read(p);
    std::vector<t_box *> b = boxes(p);
    ASSERT_EQ(b.size(), 4u);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(laid_out(b[static_cast<size_t>(i)])) << i;
    // Far below the window: never drawn, so it has no text box at all.
    EXPECT_EQ(b[3]->b_un.u_teh, nullptr);
    // Showing keeps every frame as the file gave it.
    EXPECT_EQ(b[0]->b_rect.bottom - b[0]->b_rect.top, 17);
    EXPECT_EQ(b[3]->b_rect.top, 2000);

    wind_close(p->p_wind);
    ASSERT_FALSE(patcher_window_shown(p));
    for (t_box *x : b)
        EXPECT_FALSE(laid_out(x));
    patcher_vis(p);
    read(p);
    EXPECT_TRUE(laid_out(b[1]));
    EXPECT_EQ(b[3]->b_un.u_teh, nullptr);
}

TEST_F(text_records, a_box_scrolled_into_view_draws_as_one_shown_there_at_once)
{
    // Text that wraps, in an object box and a message box.
    // The last box stays out of view.
    const std::string late = "#P newex 20 2000 60 196617 pack 1 2 3 4 5 6 7 8;\r"
                             "#P message 120 2000 60 196617 one two three four;\r"
                             "#P newex 20 5000 60 196617 + 3;\r";
    const std::string early = "#P newex 20 40 60 196617 pack 1 2 3 4 5 6 7 8;\r"
                              "#P message 120 40 60 196617 one two three four;\r"
                              "#P newex 20 3040 60 196617 + 3;\r";
    t_patcher *a = open("late.pat", late);
    ASSERT_NE(a, nullptr) << text();
    for (t_box *b : boxes(a))
        EXPECT_EQ(b->b_un.u_teh, nullptr);
    a->p_wind->w_yoffset = static_cast<short>(a->p_wind->w_yoffset + 1960);
    patcher_scroll(a);
    host_->flush_updates();
    t_patcher *e = open("early.pat", early);
    ASSERT_NE(e, nullptr) << text();
    std::vector<t_box *> la = boxes(a), le = boxes(e);
    ASSERT_EQ(la.size(), 3u);
    ASSERT_EQ(le.size(), 3u);
    // Scrolling resizes every box; one it does not bring into view still has no text box.
    EXPECT_EQ(la[2]->b_un.u_teh, nullptr);
    EXPECT_EQ(le[2]->b_un.u_teh, nullptr);
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(laid_out(la[i])) << i;
        EXPECT_EQ(la[i]->b_rect.top, le[i]->b_rect.top) << i;
        EXPECT_EQ(la[i]->b_rect.bottom, le[i]->b_rect.bottom) << i;
        EXPECT_EQ(la[i]->b_un.u_teh->hTE->nLines(), le[i]->b_un.u_teh->hTE->nLines()) << i;
    }
    EXPECT_GT(le[0]->b_un.u_teh->hTE->nLines(), 1);
    std::vector<bool> pa = ink(a, 0, 30, 220, 100), pe = ink(e, 0, 30, 220, 100);
    EXPECT_EQ(pa, pe);
    EXPECT_GT(std::count(pe.begin(), pe.end(), true), 50);
}

TEST_F(text_records, a_record_made_when_drawn_keeps_the_files_line_count)
{
    // The file says two lines for a text that fits in one: the text is laid out in two, in the
    // box's frame, and the count is written back unchanged.
    const std::string lines = "#P window setfont Geneva 9.;\r#P window linecount 2;\r"
                              "#P newex 20 20 80 196617 + 1;\r#P window linecount 1;\r"
                              "#P message 20 60 80 196617 hi;\r";
    t_patcher *hidden = open("hidden.pat", lines, false);
    ASSERT_NE(hidden, nullptr) << text();
    const std::string saved = save_text(hidden);
    EXPECT_NE(saved.find("linecount 2"), std::string::npos) << saved;

    t_patcher *p = open("shown.pat", lines);
    ASSERT_NE(p, nullptr) << text();
    std::vector<t_box *> b = boxes(p);
    ASSERT_EQ(b.size(), 2u);
    ASSERT_TRUE(laid_out(b[0]));
    EXPECT_EQ(b[0]->b_un.u_teh->hTE->nLines(), 2);
    EXPECT_EQ(b[0]->b_rect.right - b[0]->b_rect.left, 80);
    EXPECT_EQ(b[1]->b_un.u_teh->hTE->nLines(), 1);
    EXPECT_EQ(save_text(p), saved);

    // Scrolled, the record follows the frame whether the box was laid out when drawn or only
    // when the scroll reached it.
    t_patcher *q = open("below.pat", "#P window setfont Geneva 9.;\r#P window linecount 2;\r"
                                     "#P newex 20 2010 80 196617 + 1;\r");
    ASSERT_NE(q, nullptr) << text();
    for (t_patcher *x : {p, q}) {
        x->p_wind->w_yoffset = static_cast<short>(x->p_wind->w_yoffset + (x == p ? 10 : 2000));
        patcher_scroll(x);
        host_->flush_updates();
    }
    t_box *moved = boxes(q)[0];
    ASSERT_EQ(moved->b_rect.top, b[0]->b_rect.top);
    ASSERT_TRUE(laid_out(moved));
    EXPECT_EQ(moved->b_rect.bottom, b[0]->b_rect.bottom);
    EXPECT_EQ(moved->b_un.u_teh->hTE->nLines(), b[0]->b_un.u_teh->hTE->nLines());
    EXPECT_EQ(moved->b_un.u_teh->hTE->destRect.right, b[0]->b_un.u_teh->hTE->destRect.right);
}

TEST_F(text_records, drawn_message_boxes_and_comments_show_the_text_they_are_given)
{
    // "set", "append" (and a message's "prepend") on a message box or a comment already drawn,
    // in the front window: the window shows the new text as a box loaded with it shows it; a text
    // that wraps grows the box to its lines, and a short one shrinks it back with nothing left
    // below.
    for (const std::string kind : {"message", "comment"}) {
        SCOPED_TRACE(kind);
        t_patcher *loaded = open(kind + "bye.pat", "#P " + kind + " 20 40 60 196617 bye;\r");
        ASSERT_NE(loaded, nullptr) << text();
        const std::vector<bool> bye = ink(loaded, 10, 30, 100, 120);
        wind_close(loaded->p_wind);

        t_patcher *p = open(kind + "given.pat", "#P " + kind + " 20 40 60 196617 hello;\r");
        ASSERT_NE(p, nullptr) << text();
        t_box *b = boxes(p)[0];
        ASSERT_TRUE(laid_out(b));
        const std::vector<bool> hello = ink(p, 10, 30, 100, 120);
        const short one_line = static_cast<short>(b->b_rect.bottom - b->b_rect.top);
        give(b, "set", {"bye"});
        pass();
        EXPECT_EQ(ink(p, 10, 30, 100, 120), bye);
        EXPECT_NE(bye, hello);

        if (kind == "message") {
            give(b, "set", {"two", "three"});
            give(b, "append", {"four", "five", "six"});
            give(b, "prepend", {"one"});
        } else {
            give(b, "set", {"one", "two", "three"});
            give(b, "append", {"four", "five", "six"});
        }
        pass();
        EXPECT_EQ(box_text(b), "one two three four five six");
        EXPECT_GT(b->b_un.u_teh->hTE->nLines(), 1);
        EXPECT_GT(b->b_rect.bottom - b->b_rect.top, one_line);

        give(b, "set", {"bye"});
        pass();
        EXPECT_EQ(b->b_rect.bottom - b->b_rect.top, one_line);
        EXPECT_EQ(ink(p, 10, 30, 100, 120), bye);
        wind_close(p->p_wind);
    }
}

TEST_F(text_records, drawn_texts_of_every_kind_follow_a_scroll)
{
    // A drawn window scrolled down shows each box's text inside its frame, as a window whose
    // boxes were there from the start shows it.
    auto lines = [](int top) {
        auto at = [top](int y) { return std::to_string(y + top); };
        return "#P message 20 " + at(60) + " 60 196617 hello;\r#P comment 120 " + at(60) +
               " 80 196617 a note;\r#P newex 20 " + at(100) + " 60 196617 + 1;\r";
    };
    t_patcher *scrolled = open("scrolled.pat", lines(0));
    ASSERT_NE(scrolled, nullptr) << text();
    scrolled->p_wind->w_yoffset = static_cast<short>(scrolled->p_wind->w_yoffset + 30);
    patcher_scroll(scrolled);
    host_->flush_updates();
    t_patcher *there = open("there.pat", lines(-30));
    ASSERT_NE(there, nullptr) << text();
    std::vector<bool> a = ink(scrolled, 0, 0, 300, 150), b = ink(there, 0, 0, 300, 150);
    EXPECT_GT(std::count(b.begin(), b.end(), true), 100);
    EXPECT_EQ(a, b);
}

} // namespace
} // namespace qib::test
