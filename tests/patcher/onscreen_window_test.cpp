// The patcher's window settings on the headless host through the program's start-up: "window"
// lines and messages for frame, flags, zoom and errors, the span of the boxes, and "dispose".
#include <string>
#include <vector>

#include "qib_atoms.h"
#include "qib_program.h"

#include "app/startup.h"
#include "patcher/screen.h"
#include "platform/host/headless/headless_host.h"

namespace qib::test {
namespace {

class onscreen_window : public StartedProgram {
protected:
    void SetUp() override
    {
        StartedProgram::SetUp();
        host_ = host::headless();
        ASSERT_NE(host_, nullptr);
    }
    // The outer frame is 100 100 500 400 for every test here. With show false the patcher is
    // opened but patcher_vis is not called.
    t_patcher *open(const std::string &lines, bool show = true)
    {
        write_file("win.pat", "qib v2;\r#N vpatcher 100 100 500 400;\r" + lines + "#P pop;\r");
        auto *p = static_cast<t_patcher *>(app_opendocument(dir_ + "/win.pat"));
        if (p && show) {
            patcher_vis(p);
            host_->flush_updates();
        }
        return p;
    }
    // Sends the same words a "#P window" line holds. The tests follow their settings with "exec",
    // which is what puts them into effect.
    static void window(t_patcher *p, std::vector<t_atom> args)
    {
        typedmess(&p->p_ob, gensym("window"), static_cast<short>(args.size()), args.data());
    }
    // Finds the first box whose receiver is a patcher. The null check comes first because a box
    // may have no receiver. Null means no subpatcher is left, which the dispose test relies on.
    static t_patcher *sub_of(t_patcher *p)
    {
        for (t_box *b = p->p_box; b; b = b->b_next)
            if (b->b_firstin && ispatcher(b->b_firstin))
                return reinterpret_cast<t_patcher *>(b->b_firstin);
        return nullptr;
    }
    // Left, top, right, bottom, the same order as the numbers after "window size".
    static std::vector<short> frame(t_patcher *p)
    {
        return {p->p_wind->w_x1, p->p_wind->w_y1, p->p_wind->w_x2, p->p_wind->w_y2};
    }
    host::HeadlessHost *host_ = nullptr;
};

TEST_F(onscreen_window, a_hidden_patcher_takes_its_frame_without_showing)
{
    // The inner patcher ends at its own "pop" and is taken up by the "p sub" box that follows. Its
    // size line replaces the 10 10 200 200 it began with.
    t_patcher *p =
        open("#N vpatcher 10 10 200 200;\r#P window size 100 100 500 400;\r#P window exec;\r#P pop;\r"
             "#P newobj 20 20 40 196617 p sub;\r");
    ASSERT_NE(p, nullptr) << text();
    t_patcher *sub = sub_of(p);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(frame(sub), (std::vector<short>{100, 100, 500, 400}));
    EXPECT_FALSE(sub->p_wind->w_vis);
    // The frame is kept in the t_wind alone; no host window is made until the patcher is shown.
    EXPECT_EQ(sub->p_wind->w_wptr, nullptr);
}

TEST_F(onscreen_window, new_flags_rebuild_a_shown_window_as_floating_without_a_closebang)
{
    t_patcher *p = open("#P newex 20 60 60 196617 print cb;\r#P newex 20 20 60 196617 closebang;\r"
                        "#P connect 0 0 1 0;\r");
    ASSERT_NE(p, nullptr) << text();
    ASSERT_TRUE(patcher_window_shown(p));
    // Cleared here so that any "cb:" found at the end can only come from the rebuilding.
    console_clear();
    window(p, {sym("flags"), sym("nogrow"), sym("float")});
    window(p, {sym("exec")});
    ASSERT_TRUE(patcher_window_shown(p));
    // The host's window is looked up through w_wptr again after "exec", because rebuilding may
    // have replaced it.
    EXPECT_EQ(host_->window_class(p->p_wind->w_wptr), host::kFloatingClass);
    EXPECT_FALSE(p->p_wind->w_grow);
    EXPECT_EQ(text().find("cb:"), std::string::npos) << text();
}

TEST_F(onscreen_window, zooming_twice_gives_back_the_first_frame)
{
    t_patcher *p = open("");
    ASSERT_NE(p, nullptr) << text();
    std::vector<short> first = frame(p);
    window(p, {sym("zoom")});
    window(p, {sym("exec")});
    // Without this check the test would also pass if zooming did nothing at all.
    EXPECT_NE(frame(p), first);
    window(p, {sym("zoom")});
    window(p, {sym("exec")});
    EXPECT_EQ(frame(p), first);
}

TEST_F(onscreen_window, bad_window_lines_and_frames_from_files_are_held)
{
    // A first argument that is not a keyword is refused with the error.
    t_patcher *p = open("#P window 5;\r");
    ASSERT_NE(p, nullptr) << text();
    EXPECT_NE(text().find("\xE2\x80\xA2 error: patcher: window: bad arguments"), std::string::npos) << text();
    // A frame larger than the desktop is cut to it; an inverted one is refused.
    window(p, {sym("size"), lng(0), lng(0), lng(30000), lng(30000)});
    window(p, {sym("exec")});
    // Starts from the first screen and grows to the furthest right and bottom edges, so a desktop
    // of several screens is measured as one.
    t_rect desk = host_->screens().front().bounds;
    for (const auto &s : host_->screens()) {
        desk.right = std::max(desk.right, s.bounds.right);
        desk.bottom = std::max(desk.bottom, s.bounds.bottom);
    }
    EXPECT_LE(p->p_wind->w_x2 - p->p_wind->w_x1, desk.right - desk.left);
    EXPECT_LE(p->p_wind->w_y2 - p->p_wind->w_y1, desk.bottom - desk.top);
    std::vector<short> was = frame(p);
    // The right edge, 100, lies left of the left edge, 300, so the frame from before has to stay.
    window(p, {sym("size"), lng(300), lng(300), lng(100), lng(100)});
    window(p, {sym("exec")});
    EXPECT_EQ(frame(p), was);
}

TEST_F(onscreen_window, full_screen_takes_the_screen_ignores_settings_and_gives_the_frame_back)
{
    t_patcher *p = open("");
    ASSERT_NE(p, nullptr) << text();
    std::vector<short> first = frame(p);
    t_atom on = lng(1), off = lng(0);
    typedmess(&p->p_ob, gensym("fullscreen"), 1, &on);
    // The change is looked at only after the host has had some time to run.
    host_->advance(20);
    t_rect s = host_->screens().front().bounds;
    EXPECT_EQ(frame(p), (std::vector<short>{s.left, s.top, s.right, s.bottom}));
    EXPECT_FALSE(host_->menubar_visible());
    // Tried while the screen is taken: it must neither move the window now nor replace the frame
    // that is given back afterwards.
    window(p, {sym("size"), lng(10), lng(10), lng(100), lng(100)});
    window(p, {sym("exec")});
    EXPECT_EQ(frame(p), (std::vector<short>{s.left, s.top, s.right, s.bottom}));
    typedmess(&p->p_ob, gensym("fullscreen"), 1, &off);
    host_->advance(20);
    EXPECT_EQ(frame(p), first);
    EXPECT_TRUE(host_->menubar_visible());
    EXPECT_TRUE(patcher_window_shown(p));
}

TEST_F(onscreen_window, the_span_without_boxes_and_with_every_box_hidden)
{
    t_patcher *empty = open("");
    ASSERT_NE(empty, nullptr) << text();
    // With no boxes to measure, all four sides take the same value, an empty span at 26.
    patcher_span(empty);
    EXPECT_EQ(empty->p_span.top, 26);
    EXPECT_EQ(empty->p_span.left, 26);
    EXPECT_EQ(empty->p_span.bottom, 26);
    EXPECT_EQ(empty->p_span.right, 26);
    t_patcher *hidden =
        open("#P hidden newex 20 20 60 196617 print a;\r#P hidden newex 20 80 60 196617 print b;\r");
    ASSERT_NE(hidden, nullptr) << text();
    // Checked first because the span expected below is that of a locked patcher.
    ASSERT_TRUE(hidden->p_lock);
    patcher_span(hidden);
    EXPECT_EQ(hidden->p_span.top, 5);
    // Box a ends at x 80, so a right side of 5 shows that neither hidden box was counted.
    EXPECT_EQ(hidden->p_span.right, 5);
}

TEST_F(onscreen_window, dispose_frees_a_subpatchers_box_once_the_queue_runs)
{
    t_patcher *p = open("#N vpatcher 10 10 200 200;\r#P pop;\r#P newobj 20 20 40 196617 p sub;\r");
    ASSERT_NE(p, nullptr) << text();
    t_patcher *sub = sub_of(p);
    ASSERT_NE(sub, nullptr);
    // The message goes to the very patcher that is to be freed, so the freeing waits for the
    // queue: just after the call the box is still there.
    typedmess(&sub->p_ob, gensym("dispose"), 0, nullptr);
    EXPECT_EQ(sub_of(p), sub);
    host_->advance(50);
    EXPECT_EQ(sub_of(p), nullptr);
    // The parent's box goes together with the subpatcher; no empty box is left in the list.
    EXPECT_EQ(p->p_box, nullptr);
}

} // namespace
} // namespace qib::test
