// A headless window makes its pixels only when someone reads them: until then nothing is drawn
// into it, and a reader who comes late sees what drawing all along would have shown.
#include <string>
#include <vector>

#include "qib_atoms.h"
#include "headless_program.h"

#include "app/startup.h"
#include "flow/qelem.h"
#include "kernel/console.h"
#include "patcher/screen.h"
#include "platform/gfx/port.h"
#include "platform/host/headless/headless_host.h"
#include "toolkit/console_window.h"
#include "toolkit/window.h"

namespace qib::test {
namespace {

class headless_lazy : public HeadlessProgram {
protected:
    t_patcher *open(const std::string &name, const std::string &lines) { return open_patcher(name, lines); }
    static void say(t_patcher *p, const char *selector, std::vector<t_atom> args)
    {
        typedmess(&p->p_ob, gensym(selector), static_cast<short>(args.size()), args.data());
    }
    // Boxes and cords made while the window shows, a scroll down and a resize.
    void change(t_patcher *p)
    {
        say(p, "newex", {lng(40), lng(140), lng(70), lng(196617), sym("pack"), lng(1), lng(2), lng(3)});
        say(p, "message", {lng(160), lng(140), lng(60), lng(196617), sym("one"), sym("two"), sym("three")});
        say(p, "connect", {lng(0), lng(0), lng(1), lng(0)});
        say(p, "connect", {lng(1), lng(0), lng(2), lng(0)});
        host_->flush_updates();
        p->p_wind->w_yoffset = static_cast<short>(p->p_wind->w_yoffset + 30);
        patcher_scroll(p);
        host_->flush_updates();
        say(p, "window", {sym("size"), lng(100), lng(100), lng(460), lng(360)});
        say(p, "window", {sym("exec")});
        say(p, "comment", {lng(30), lng(200), lng(120), lng(196617), sym("added"), sym("late")});
        host_->flush_updates();
    }
    std::vector<uint32_t> pixels(host::NativeWindow *w)
    {
        gfx::GrafPort *port = host_->window_port(w);
        std::vector<uint32_t> out;
        if (!port)
            return out;
        for (int y = 0; y < port->pm.height; ++y)
            for (int x = 0; x < port->pm.width; ++x)
                out.push_back(gfx::GetPixelRGB(port, x, y));
        return out;
    }
    static size_t inked(const std::vector<uint32_t> &px)
    {
        size_t n = 0;
        for (uint32_t c : px)
            n += (c & 0xFFFFFF) == 0;
        return n;
    }
};

const char kBoxes[] = "#P newex 20 20 60 196617 + 1;\r#P message 20 60 60 196617 hello;\r"
                      "#P comment 120 20 80 196617 a note that wraps;\r#P newex 20 100 60 196617 print;\r"
                      "#P connect 0 0 3 0;\r#P connect 1 0 3 0;\r#P newex 20 900 60 196617 + 2;\r";

TEST_F(headless_lazy, a_run_that_reads_no_pixels_makes_no_pixel_map)
{
    t_patcher *p = open("quiet.pat", kBoxes);
    ASSERT_NE(p, nullptr) << text();
    post("a line for the console");
    post_show();
    sched_dequeue();
    host_->flush_updates();
    change(p);
    host::NativeWindow *nw = p->p_wind->w_wptr;
    // The model is kept: shown, sized, scrolled, nothing left to update.
    EXPECT_TRUE(host_->is_visible(nw));
    EXPECT_EQ(host::width(host_->content_bounds(nw)), 360);
    EXPECT_EQ(p->p_wind->w_yoffset, 30);
    EXPECT_TRUE(host::empty(host_->update_bounds(nw)));
    for (host::NativeWindow *w : host_->window_list()) {
        EXPECT_FALSE(host_->draws(w)) << host_->title(w);
        gfx::GrafPort *drawn_into = host_->drawing_port(w);
        ASSERT_NE(drawn_into, nullptr);
        EXPECT_FALSE(gfx::PortHasPixels(drawn_into)) << host_->title(w);
        EXPECT_EQ(drawn_into->portRect.width(), host::width(host_->content_bounds(w)));
    }
    // The first reader gets them, drawn, and the window is drawn all along from then on.
    EXPECT_GT(inked(pixels(nw)), 100u);
    EXPECT_TRUE(host_->draws(nw));
    EXPECT_TRUE(gfx::PortHasPixels(host_->drawing_port(nw)));
    EXPECT_FALSE(host_->draws(post_getwind()->w_wptr));
}

TEST_F(headless_lazy, a_late_snapshot_equals_one_drawn_all_along)
{
    t_patcher *early = open("early.pat", kBoxes);
    ASSERT_NE(early, nullptr) << text();
    std::vector<uint32_t> first = pixels(early->p_wind->w_wptr);
    EXPECT_GT(inked(first), 100u);
    t_patcher *late = open("late.pat", kBoxes);
    ASSERT_NE(late, nullptr) << text();
    EXPECT_FALSE(host_->draws(late->p_wind->w_wptr));
    change(early);
    change(late);
    std::vector<uint32_t> along = pixels(early->p_wind->w_wptr);
    std::vector<uint32_t> at_end = pixels(late->p_wind->w_wptr);
    ASSERT_EQ(along.size(), size_t(360 * 260));
    EXPECT_NE(along, first);
    // Inside the scroll bars: drawing all along leaves cord pixels in the bar strip after a
    // scroll, which a whole drawing does not; the rest is the same.
    auto inside = [](std::vector<uint32_t> px) {
        for (size_t i = 0; i < px.size(); ++i)
            if (i % 360 >= 360 - 15 || i / 360 >= 260 - 15)
                px[i] = 0;
        return px;
    };
    EXPECT_TRUE(inside(along) == inside(at_end));

    // A snapshot of a window never read before writes what it shows.
    t_patcher *shot = open("shot.pat", kBoxes);
    ASSERT_NE(shot, nullptr);
    std::string why;
    ASSERT_TRUE(host_->snapshot_png(shot->p_wind->w_wptr, dir_ + "/shot.png", &why)) << why;
    EXPECT_TRUE(pixels(shot->p_wind->w_wptr) == first);
}

// Lines arriving a few at a time scroll the console's pixels; a console read only at the end
// shows the same, scroll bar included.
TEST_F(headless_lazy, a_console_with_many_lines_read_late_equals_one_drawn_all_along)
{
    auto run = [&](bool read_early) {
        console_clear();
        post_show();
        t_wind *w = post_getwind();
        if (read_early)
            pixels(w->w_wptr);
        host_->flush_updates();
        for (int round = 0; round < 12; ++round) {
            for (int i = 0; i <= round % 4; ++i)
                post("line %d.%d of a console that keeps growing", round, i);
            sched_dequeue();
            host_->flush_updates();
        }
        EXPECT_EQ(host_->draws(w->w_wptr), read_early);
        std::vector<uint32_t> px = pixels(w->w_wptr);
        wind_close(w);
        return px;
    };
    std::vector<uint32_t> late = run(false);
    std::vector<uint32_t> along = run(true);
    ASSERT_FALSE(along.empty());
    EXPECT_GT(inked(along), 500u);
    EXPECT_TRUE(late == along);
}

} // namespace
} // namespace qib::test
