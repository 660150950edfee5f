// The console window draws the console's lines; checked on a PNG snapshot read back from disk.
#include "windows_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "files/collective.h"
#include "toolkit/console_window.h"
#include "platform/gfx/port.h"
#include "platform/images/png.h"
#include "platform/text/text.h"
#include "flow/qelem.h"

namespace qib::test {
namespace {

class windows_e2e_console : public WindowsTest {};

bool has_ink(const gfx::GrafPort *p, int x0, int x1, int y0, int y1)
{
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (gfx::GetPixelRGB(p, x, y) == 0x000000)
                return true;
    return false;
}

TEST_F(windows_e2e_console, draws_its_lines_into_a_snapshot)
{
    const std::string texts[] = {"first line", "second", "third and the last"};
    for (const std::string &t : texts)
        post("%s", t.c_str());
    post_show();
    t_wind *w = post_getwind();
    ASSERT_NE(w, nullptr);
    host_->flush_updates();

    char dir[] = "/tmp/qib-console-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/console.png";
    std::string why;
    ASSERT_TRUE(host_->snapshot_png(w->w_wptr, path, &why)) << why;
    gfx::GWorldPtr shot = images::read_png(path, &why);
    ASSERT_NE(shot, nullptr) << why;
    std::remove(path.c_str());
    rmdir(dir);

    EXPECT_EQ(shot->pm.width, 360);
    EXPECT_EQ(gfx::GetPixelRGB(shot, 200, 5), 0xEAEAEAu);  // the banner band
    EXPECT_EQ(gfx::GetPixelRGB(shot, 200, 17), 0x000000u); // the line under it
    gfx::FontInfo fi = gfx::text::metrics(3, 9, 0);
    int line = fi.ascent + fi.descent + fi.leading;
    for (int r = 0; r < 3; ++r) {
        const std::string &t = texts[r];
        int wd = gfx::text::width(3, 9, 0, reinterpret_cast<const unsigned char *>(t.data()), t.size());
        int top = 19 + r * line;
        EXPECT_TRUE(has_ink(shot, 4, 4 + wd, top, top + line)) << "row " << r;
        EXPECT_FALSE(has_ink(shot, 4 + wd + 2, 300, top, top + line)) << "row " << r;
    }
    // Nothing below the last line.
    EXPECT_FALSE(has_ink(shot, 0, 300, 19 + 3 * line, 300));
    gfx::DisposeGWorld(shot);

    // A line posted later arrives through the redraw element.
    post("%s", "fourth");
    host_->flush_updates();
    sched_dequeue();
    host_->flush_updates();
    gfx::GrafPort *port = host_->window_port(w->w_wptr);
    int top = 19 + 3 * line;
    EXPECT_TRUE(has_ink(port, 4, 60, top, top + line));
}

} // namespace
} // namespace qib::test

namespace qib::test {
namespace {

TEST_F(windows_e2e_console, keys_scroll_by_lines_and_closing_keeps_the_lines)
{
    for (int i = 0; i < 100; ++i)
        post("line %d", i);
    post_show();
    t_wind *w = post_getwind();
    host_->flush_updates();
    sched_dequeue();
    host_->flush_updates();
    gfx::FontInfo fi = gfx::text::metrics(3, 9, 0);
    int line = fi.ascent + fi.descent + fi.leading;
    int rows = (360 - 34) / line;
    // The newest line is shown: the view starts where the last page begins.
    short h = 0, v = 0;
    wind_getsval(w, &h, &v);
    EXPECT_EQ(v, 100 - rows);
    // Home, one line down, end; a page up is the visible rows less one.
    auto key = [&](long ch) {
        t_eventrecord r{};
        r.what = QIB_EVT_KEYDOWN;
        r.message = static_cast<uint32_t>(ch);
        EXPECT_EQ(wind_event(w, &r, 0, 0), 0); // the console never takes keys
    };
    key(1);
    EXPECT_EQ(w->w_yoffset, 0);
    key(31);
    EXPECT_EQ(w->w_yoffset, 1);
    key(4);
    EXPECT_EQ(w->w_yoffset, 100 - rows);
    key(11);
    EXPECT_EQ(w->w_yoffset, 100 - rows - (rows - 1));
    host_->flush_updates();
    // The top row now shows the line at the scroll position.
    gfx::GrafPort *port = host_->window_port(w->w_wptr);
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(has_ink(port, 4, 60, 19, 19 + line));

    // Closing only hides the console; its lines stay and showing it again brings them back.
    host::NativeWindow *nw = w->w_wptr;
    host_->close_window(nw);
    EXPECT_FALSE(host_->is_window(nw));
    EXPECT_EQ(console_lines().size(), 100u);
    post_show();
    EXPECT_TRUE(post_getwind()->w_vis);
    t_menuinfo info;
    char undo[256], redo[256];
    wind_getmenuinfo(post_getwind(), &info, undo, redo);
    EXPECT_EQ(info.i_cut, 1);
    EXPECT_EQ(info.i_save, 1);
    wind_invis(post_getwind());
}

} // namespace
} // namespace qib::test

namespace qib::test {
namespace {

// New lines scroll the old ones up by moving pixels; the result equals a full redraw.
TEST_F(windows_e2e_console, arriving_lines_scroll_into_the_same_pixels_as_a_full_redraw)
{
    for (int i = 0; i < 40; ++i)
        post("old %d", i);
    post_show();
    t_wind *w = post_getwind();
    host_->flush_updates();
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i <= round; ++i)
            post("new %d.%d", round, i);
        poststring(" and more");
        sched_dequeue();
        host_->flush_updates();
    }
    gfx::GrafPort *port = host_->window_port(w->w_wptr);
    ASSERT_NE(port, nullptr);
    std::vector<uint8_t> incremental = port->pm.pixels;
    wind_refresh(w);
    host_->flush_updates();
    EXPECT_TRUE(port->pm.pixels == incremental);
    wind_invis(w);
}

} // namespace
} // namespace qib::test

namespace qib::test {
namespace {

// The rightmost inked column of a band of rows, or -1.
int ink_right(const gfx::GrafPort *p, int y0, int y1)
{
    int right = -1;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < p->pm.width; ++x)
            if (gfx::GetPixelRGB(p, x, y) == 0x000000)
                right = std::max(right, x);
    return right;
}

TEST_F(windows_e2e_console, recent_lines_are_drawn_a_page_at_a_time)
{
    std::vector<std::string> texts;
    for (int i = 0; i < 12; ++i) {
        texts.push_back(std::string(static_cast<size_t>(i + 1), 'M'));
        post("%s", texts.back().c_str());
    }
    gfx::TextFont(3);
    gfx::TextSize(9);
    gfx::FontInfo fi = gfx::text::metrics(3, 9, 0);
    int line = fi.ascent + fi.descent + fi.leading;
    // Which line each of the five rows shows, read from how far its ink reaches.
    auto shown = [&](long page, long *written_back) {
        symbol_setthing(gensym("__postoffset__"), reinterpret_cast<t_object *>(static_cast<intptr_t>(page)));
        gfx::GWorldPtr world = nullptr;
        gfx::Rect bounds{0, 0, static_cast<int16_t>(5 * line), 400};
        EXPECT_EQ(gfx::NewGWorld(&world, 32, &bounds), gfx::noErr);
        gfx::GrafPtr saved = nullptr;
        gfx::GetPort(&saved);
        gfx::SetPort(world);
        gfx::TextFont(3);
        gfx::TextSize(9);
        t_rect r = host::make_rect(0, 0, 5 * line, 400);
        post_displayrecent(&r);
        gfx::SetPort(saved);
        std::vector<int> rows;
        for (int row = 0; row < 5; ++row) {
            int right = ink_right(world, row * line, (row + 1) * line);
            int which = -1;
            for (int i = 0; i < 12; ++i) {
                int wd = gfx::text::width(3, 9, 0, reinterpret_cast<const unsigned char *>(texts[i].data()),
                                          texts[i].size());
                if (right >= 4 + wd - 3 && right < 4 + wd)
                    which = i;
            }
            rows.push_back(which);
        }
        *written_back = reinterpret_cast<intptr_t>(symbol_thing(gensym("__postoffset__")));
        gfx::DisposeGWorld(world);
        return rows;
    };
    long back = 0;
    EXPECT_EQ(shown(0, &back), (std::vector<int>{7, 8, 9, 10, 11}));
    EXPECT_EQ(back, 0);
    EXPECT_EQ(shown(1, &back), (std::vector<int>{2, 3, 4, 5, 6}));
    // Beyond the oldest page: the oldest page, and the page number is written back.
    EXPECT_EQ(shown(9, &back), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(back, 2);
    EXPECT_EQ(shown(-4, &back), (std::vector<int>{7, 8, 9, 10, 11}));
}

} // namespace
} // namespace qib::test

namespace qib::test {
namespace {

// A console window nobody reads puts off its layout (the font, the measure of its longest line)
// until its ranges, its scroll values or its pixels are read; then they are what a window drawn
// all along would show.
TEST_F(windows_e2e_console, a_window_nobody_reads_lays_itself_out_when_read)
{
    const std::string longest(80, 'W');
    for (int i = 0; i < 30; ++i)
        post("line %d", i);
    post_show();
    t_wind *w = post_getwind();
    ASSERT_NE(w, nullptr);
    sched_dequeue();
    host_->flush_updates();
    EXPECT_NE(w->w_owed, nullptr) << "an unread window waits with its layout";
    post("%s", longest.c_str());
    for (int i = 30; i < 50; ++i)
        post("line %d", i);
    sched_dequeue();
    host_->flush_updates();

    gfx::FontInfo fi = gfx::text::metrics(3, 9, 0);
    int line = fi.ascent + fi.descent + fi.leading;
    int rows = (360 - 34) / line, n = 51;
    int wide =
        gfx::text::width(3, 9, 0, reinterpret_cast<const unsigned char *>(longest.data()), longest.size());
    short hmax = -1, vmax = -1, h = -1, v = -1;
    wind_getsmax(w, &hmax, &vmax);
    EXPECT_EQ(w->w_owed, nullptr);
    EXPECT_EQ(vmax, n - rows + 1);
    EXPECT_EQ(hmax, std::max(0, wide - (360 - 19)));
    wind_getsval(w, &h, &v);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(v, n - rows) << "the newest line is shown";

    // Its first reader gets the newest page, the same pixels as a whole redraw.
    gfx::GrafPort *port = host_->window_port(w->w_wptr);
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(has_ink(port, 4, 60, 19, 19 + line));
    std::vector<uint8_t> first = port->pm.pixels;
    wind_refresh(w);
    host_->flush_updates();
    EXPECT_TRUE(port->pm.pixels == first);
    // Lines that arrive now are drawn as they come.
    post("%s", "after the reader");
    sched_dequeue();
    host_->flush_updates();
    EXPECT_EQ(w->w_owed, nullptr);
    wind_getsval(w, &h, &v);
    EXPECT_EQ(v, n + 1 - rows);
    wind_invis(w);
}

} // namespace
} // namespace qib::test

namespace qib::test {
namespace {

// A standalone's console is its status window: titled so when it is made.
TEST(console_window_title, status_while_a_standalone_runs)
{
    kernel_init();
    wire_upcalls();
    const bool was = g_xpcoll_standalone;
    g_xpcoll_standalone = true;
    t_wind *w = post_getwind();
    g_xpcoll_standalone = was;
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->w_name, "Status");
}

} // namespace
} // namespace qib::test
