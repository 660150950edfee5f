// Patcher and text windows as a user meets them, through the program's own start-up on the
// headless host: scroll bars taking the mouse, frames saved on a bigger desktop, documents that
// open in a text window, and printing a patcher.
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "headless_program.h"
#include "run_qib.h"

#include "app/dialogpaths.h"
#include "platform/gfx/port.h"
#include "platform/images/png.h"
#include "toolkit/console_window.h"
#include "toolkit/editor.h"
#include "toolkit/text_engine.h"
#include "toolkit/window.h"

namespace qib::test {
namespace {

// The program started as `qib --headless` starts it, with its headless host at hand, for one
// test of the found2_e2e suite (whose other tests are plain ones: the suite has no fixture).
class Screen : public HeadlessProgram {
public:
    Screen() { SetUp(); }
    ~Screen() override { TearDown(); }
    void TestBody() override {}

protected:
    void TearDown() override
    {
        // Every window but the console closes, so the next test starts from the console alone.
        for (host::NativeWindow *w : host_->window_list())
            if (host_->is_visible(w) && host_->title(w) != "Qib")
                host_->close_window(w);
        HeadlessProgram::TearDown();
    }
    // A point in a window's content, in global coordinates.
    static host::Point at(t_wind *w, int h, int v) { return host::make_point(w->w_x1 + h, w->w_y1 + v); }
    static int width(t_wind *w) { return w->w_x2 - w->w_x1; }
    static int height(t_wind *w) { return w->w_y2 - w->w_y1; }
    int vbar_value(t_wind *w) const { return host_->control_value(w->w_vscroll); }
    // The top row of the thumb's inside as the window shows it: the first row below the up
    // arrow that is white across the bar (every row of the grey track around it has dots).
    static int drawn_thumb_top(const gfx::GrafPort *port, t_wind *w)
    {
        for (int y = 16; y < height(w) - 15 - 16; ++y) {
            bool white = true;
            for (int x = width(w) - 13; x < width(w) - 2 && white; ++x)
                white = (gfx::GetPixelRGB(port, x, y) & 0xFFFFFF) == 0xFFFFFF;
            if (white)
                return y;
        }
        return -1;
    }
};

// A test of the suite whose body runs as a member of Screen.
#define FOUND2_SCREEN_TEST(name)                                                                             \
    struct name##_body : Screen {                                                                            \
        void run();                                                                                          \
    };                                                                                                       \
    TEST(found2_e2e, name)                                                                                   \
    {                                                                                                        \
        name##_body body;                                                                                    \
        body.run();                                                                                          \
    }                                                                                                        \
    void name##_body::run()

// A patcher taller and wider than its window: the arrows step by the grain, the page areas by the
// window less the grain and the bar, the thumb follows a drag, and the boxes move with each.
FOUND2_SCREEN_TEST(patcher_scroll_bars_take_the_mouse)
{
    t_patcher *p = open_patcher("tall.pat", "#P message 30 30 40 196617 top;\r"
                                            "#P message 30 1500 40 196617 bottom;\r"
                                            "#P message 1200 30 40 196617 right;\r");
    ASSERT_NE(p, nullptr);
    t_wind *w = p->p_wind;
    ASSERT_NE(w->w_vscroll, nullptr);
    ASSERT_NE(w->w_hscroll, nullptr);
    t_box *top = boxes(p).front();
    const int W = width(w), H = height(w);
    ASSERT_EQ(vbar_value(w), 0);

    host_->click(at(w, W - 8, H - 14 - 8)); // the down arrow
    EXPECT_EQ(vbar_value(w), 10);
    EXPECT_EQ(w->w_yoffset, 10);
    EXPECT_EQ(top->b_rect.top, 20) << "the boxes move with the bar";
    host_->click(at(w, W - 8, 8)); // the up arrow
    EXPECT_EQ(vbar_value(w), 0);
    EXPECT_EQ(top->b_rect.top, 30);

    host_->click(at(w, W - 8, H - 14 - 20)); // the page area below the thumb
    EXPECT_EQ(vbar_value(w), H - 10 - 15);
    host_->click(at(w, W - 8, 20)); // and above it
    EXPECT_EQ(vbar_value(w), 0);

    // The thumb dragged to the bottom of its track: the bar's last value.
    host_->drag(at(w, W - 8, 16 + 4), at(w, W - 8, H));
    EXPECT_EQ(vbar_value(w), host_->control_max(w->w_vscroll));
    EXPECT_EQ(w->w_yoffset, vbar_value(w));
    EXPECT_EQ(top->b_rect.top, 30 - w->w_yoffset);

    // The horizontal bar the same way.
    host_->click(at(w, W - 15 - 8, H - 8));
    EXPECT_EQ(host_->control_value(w->w_hscroll), 10);
    EXPECT_EQ(top->b_rect.left, 20);
}

// A frame saved on a desktop larger than this one opens on this screen, at its saved size when it
// fits and cut to the screen when it does not.
FOUND2_SCREEN_TEST(patcher_frames_cut_to_the_screen_that_shows_them)
{
    const host::Screen &s = host_->screens().front();
    struct Case {
        const char *frame;
        int width, height; // expected content size; 0: as large as the screen allows
    } cases[] = {
        {"5000 100 5400 400", 400, 300},     // far right of the screen
        {"100 3000 500 3300", 400, 300},     // far below
        {"-4000 -900 -3600 -600", 400, 300}, // left and above
        {"40 60 4040 3060", 0, 0},           // larger than the screen
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.frame);
        write_file("far.pat", std::string("qib v2;\r#N vpatcher ") + c.frame +
                                  ";\r#P message 30 30 40 196617 hi;\r#P pop;\r");
        auto *p = static_cast<t_patcher *>(app_opendocument(dir_ + "/far.pat"));
        ASSERT_NE(p, nullptr);
        patcher_vis(p);
        host_->flush_updates();
        host::Rect r = host_->content_bounds(p->p_wind->w_wptr);
        EXPECT_GE(r.left, s.available.left);
        EXPECT_GE(r.top - 22, s.available.top) << "the title bar is on the screen";
        EXPECT_LE(r.right, s.available.right);
        EXPECT_LE(r.bottom, s.available.bottom);
        if (c.width) {
            EXPECT_EQ(host::width(r), c.width);
            EXPECT_EQ(host::height(r), c.height);
        } else {
            EXPECT_GT(host::width(r), host::width(s.available) - 40);
        }
        host_->close_window(p->p_wind->w_wptr);
    }
}

// A text file opens in a text window and counts as opened; its bar scrolls by lines from the
// arrows and page areas, and its thumb follows the wheel.
FOUND2_SCREEN_TEST(text_window_opens_and_its_bar_follows_the_mouse_and_wheel)
{
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "line " + std::to_string(i) + "\r";
    write_file("notes.txt", text);
    void *r = app_opendocument(dir_ + "/notes.txt");
    ASSERT_NE(r, nullptr) << "a text file that opens is reported as opened";
    ASSERT_TRUE(is_editor(r));
    auto *x = static_cast<t_ed *>(r);
    t_wind *w = x->e_wind;
    ASSERT_NE(w->w_vscroll, nullptr);
    const gfx::GrafPort *port = host_->window_port(w->w_wptr);
    host_->flush_updates();
    const int W = width(w), H = height(w);
    EXPECT_EQ(vbar_value(w), 0);
    const int thumb_at_top = drawn_thumb_top(port, w);
    ASSERT_GT(thumb_at_top, 0) << "the thumb is drawn";

    host_->click(at(w, W - 8, H - 14 - 8)); // the down arrow: one line
    EXPECT_EQ(x->e_txn->top_line, 1);
    EXPECT_EQ(vbar_value(w), 1);
    host_->click(at(w, W - 8, H - 14 - 20)); // a page down: the rows shown less one
    int page = vbar_value(w) - 1;
    EXPECT_GT(page, 5);
    EXPECT_EQ(x->e_txn->top_line, vbar_value(w));

    host_->wheel(at(w, 100, 100), 1, -3); // three notches down
    EXPECT_EQ(x->e_txn->top_line, vbar_value(w)) << "the thumb follows the wheel";
    EXPECT_GT(vbar_value(w), page + 1);
    // The text drawn since then left the bar drawable: the thumb shows where its value says.
    host_->flush_updates();
    EXPECT_GT(drawn_thumb_top(port, w), thumb_at_top) << "the drawn thumb follows the wheel";
    host_->wheel(at(w, 100, 100), 1, 1000); // far up: the top
    EXPECT_EQ(x->e_txn->top_line, 0);
    EXPECT_EQ(vbar_value(w), 0);
    host_->flush_updates();
    EXPECT_EQ(drawn_thumb_top(port, w), thumb_at_top);

    host_->drag(at(w, W - 8, 16 + 4), at(w, W - 8, H)); // the thumb to the end
    EXPECT_EQ(vbar_value(w), host_->control_max(w->w_vscroll));
    EXPECT_EQ(x->e_txn->top_line, vbar_value(w));
}

// Activation moving between the console and a patcher reaches the patcher's [active] each time.
FOUND2_SCREEN_TEST(activation_reaches_the_patchers_active_boxes)
{
    t_patcher *p = open_patcher("act.pat", "#P newex 50 20 60 196617 active;\r"
                                           "#P newex 50 100 60 196617 print act;\r#P connect 1 0 0 0;\r");
    ASSERT_NE(p, nullptr);
    t_wind *con = post_getwind();
    ASSERT_NE(con, nullptr);
    post_show();
    host_->flush_updates();
    console_clear();
    // The console covers the patcher's top left: each is clicked where the other is not.
    t_wind *w = p->p_wind;
    host_->click(at(w, 350, 250));
    EXPECT_EQ(count("act: 1"), 1) << text();
    host_->click(at(con, 20, 100)); // left of the patcher, which is in front
    EXPECT_EQ(count("act: 0"), 1) << text();
    host_->click(at(w, 350, 250));
    EXPECT_EQ(count("act: 1"), 2) << text();
    // The program going to the background and back is no focus change between its windows.
    host_->app_activate(false);
    host_->app_activate(true);
    EXPECT_EQ(count("act: 0"), 1) << text();
}

bool inked(const gfx::GrafPort *page)
{
    for (int y = 0; y < page->pm.height; ++y)
        for (int x = 0; x < page->pm.width; ++x) {
            const uint8_t *p = page->pm.row(y) + x * 4;
            if (p[1] < 128 && p[2] < 128 && p[3] < 128)
                return true;
        }
    return false;
}

// A patcher prints what its window holds on as many pages as that needs: here two pages side by
// side, each with its box drawn, written beside the document as each ends; the job ends there.
FOUND2_SCREEN_TEST(patcher_prints_its_contents_on_the_pages_they_need)
{
    write_file("two.pat", "qib v2;\r#N vpatcher 100 100 500 400;\r#P message 30 30 40 196617 left;\r"
                          "#P message 600 30 40 196617 right;\r#P pop;\r");
    host_->answer_print(true, host::make_rect(0, 0, 720, 540));
    EXPECT_EQ(app_printfile(dir_ + "/two.pat"), 2);
    ASSERT_EQ(host_->page_files().size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/two.pat-page-3.png"));
    std::vector<gfx::GWorldPtr> pages;
    for (const std::string &f : host_->page_files()) {
        pages.push_back(images::read_png(f));
        ASSERT_NE(pages.back(), nullptr) << f;
        EXPECT_TRUE(inked(pages.back())) << f;
    }
    // The second page starts where the first ends: the box at 600 sits at 60 on it.
    bool near = false;
    for (int y = 25; y < 50 && !near; ++y)
        for (int x = 55; x < 70 && !near; ++x)
            near = pages[1]->pm.row(y)[x * 4 + 1] < 128;
    EXPECT_TRUE(near) << "the second page shows the box at 600 at 60";
    for (gfx::GWorldPtr p : pages)
        gfx::DisposeGWorld(p);
}

// A job never runs past 1,000 pages: a patcher that needs more on tiny pages prints 1,000 and
// says the rest is not printed.
FOUND2_SCREEN_TEST(print_job_stops_at_1000_pages)
{
    write_file("wide.pat", "qib v2;\r#N vpatcher 100 100 500 400;\r#P message 30 30 40 196617 a;\r"
                           "#P message 400 400 40 196617 b;\r#P pop;\r");
    host_->answer_print(true, host::make_rect(0, 0, 10, 10));
    EXPECT_EQ(app_printfile(dir_ + "/wide.pat"), 1000);
    EXPECT_EQ(host_->page_files().size(), 1000u);
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/wide.pat-page-1001.png"));
    EXPECT_NE(text().find("print: more than 1000 pages, the rest is not printed"), std::string::npos)
        << text();
}

// The executable prints a patcher headless as PNG pages beside it: as many as the patcher needs.
FOUND2_SCREEN_TEST(headless_print_of_a_patcher_writes_only_its_pages)
{
    write_file("one.pat", "qib v2;\r#N vpatcher 100 100 500 400;\r#P message 30 30 40 196617 hi;\r#P pop;\r");
    ProcResult r = run_qib({"--headless", "--print", dir_ + "/one.pat"});
    ASSERT_FALSE(r.timed_out) << r.err;
    EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/one.pat-page-1.png")) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/one.pat-page-2.png"));
}

} // namespace
} // namespace qib::test
