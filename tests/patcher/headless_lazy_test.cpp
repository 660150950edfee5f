// A patcher window nobody reads is not drawn: its boxes make no text records for it, and what it
// keeps (frames, text, what saving writes) is what a window drawn all along keeps, including for
// message boxes given new text while nobody reads the window.
#include <array>
#include <string>
#include <vector>

#include "qib_atoms.h"
#include "headless_program.h"

#include "app/eventloop.h"
#include "app/startup.h"
#include "patcher/patcher.h"
#include "patcher_support.h"
#include "patcher/screen.h"
#include "platform/host/headless/headless_host.h"
#include "toolkit/textbox.h"

namespace qib::test {
namespace {

class headless_lazy : public HeadlessProgram {
protected:
    t_patcher *open(const std::string &name, const std::string &lines, bool show = true)
    {
        return open_patcher(name, lines, show);
    }
    static size_t laid_out(t_patcher *p)
    {
        size_t n = 0;
        for (t_box *b = p->p_box; b; b = b->b_next)
            n += b->b_un.u_teh && b->b_un.u_teh->hTE;
        return n;
    }
    static std::vector<std::array<short, 4>> frames(t_patcher *p)
    {
        std::vector<std::array<short, 4>> v;
        for (t_box *b : boxes(p))
            v.push_back({b->b_rect.top, b->b_rect.left, b->b_rect.bottom, b->b_rect.right});
        return v;
    }
    std::vector<uint32_t> pixels(t_patcher *p)
    {
        gfx::GrafPort *port = host_->window_port(p->p_wind->w_wptr);
        std::vector<uint32_t> out;
        for (int y = 0; port && y < port->pm.height; ++y)
            for (int x = 0; x < port->pm.width; ++x)
                out.push_back(gfx::GetPixelRGB(port, x, y));
        return out;
    }
};

// Text boxes of every kind, one whose file gives it two lines, one far out of view, and cords.
const char kTexts[] = "#P newex 20 20 60 196617 + 1;\r#P message 20 60 60 196617 hello there;\r"
                      "#P comment 120 20 80 196617 a note that wraps in its box;\r"
                      "#P window linecount 2;\r#P newex 120 80 80 196617 pack 0 0;\r"
                      "#P window linecount 1;\r#P newex 20 100 60 196617 print;\r"
                      "#P connect 0 0 4 0;\r#P connect 1 0 4 0;\r#P newex 20 2000 60 196617 + 2;\r";

TEST_F(headless_lazy, a_window_never_read_lays_out_no_text_and_saves_the_same)
{
    const std::string hidden = save_text(open("hidden.pat", kTexts, false));
    t_patcher *p = open("shown.pat", kTexts);
    ASSERT_NE(p, nullptr) << text();
    ASSERT_TRUE(patcher_window_shown(p));
    EXPECT_EQ(laid_out(p), 0u);
    const std::vector<std::array<short, 4>> unread = frames(p);
    EXPECT_EQ(save_text(p), hidden);
    // Read once, the window lays out what it draws: the boxes take the heights their texts need
    // (the comment's second line, the box the file gives two lines) and nothing else moves.
    EXPECT_FALSE(pixels(p).empty());
    EXPECT_EQ(laid_out(p), 5u);
    std::vector<std::array<short, 4>> read = frames(p);
    ASSERT_EQ(read.size(), unread.size());
    int taller = 0;
    for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i][0], unread[i][0]) << i;
        EXPECT_EQ(read[i][1], unread[i][1]) << i;
        EXPECT_EQ(read[i][3], unread[i][3]) << i;
        taller += read[i][2] > unread[i][2];
    }
    EXPECT_EQ(taller, 2);
    EXPECT_EQ(save_text(p), hidden);
}

TEST_F(headless_lazy, message_boxes_given_text_while_unread_read_as_drawn_all_along)
{
    const std::string lines = "#P message 20 40 60 196617 hello;\r#P message 120 40 60 196617 one;\r"
                              "#P message 20 120 120 196617 a text long enough to wrap in two;\r"
                              "#P message 20 2000 60 196617 below;\r#P newex 120 120 40 196617 + 1;\r"
                              "#P comment 200 40 60 196617 a note;\r";
    std::vector<t_box *> loaded = boxes(open("loaded.pat", lines, false));
    struct Read {
        std::vector<std::array<short, 4>> frames;
        std::string saved;
        std::vector<uint32_t> pixels;
        bool drew = false;
    };
    // The same file, front window each time: read at once and drawn all along, or read at the end.
    auto run = [&](bool read_early) {
        t_patcher *p = open(read_early ? "along.pat" : "late.pat", lines);
        EXPECT_NE(p, nullptr) << text();
        Read r;
        if (!p)
            return r;
        if (read_early)
            pixels(p);
        std::vector<t_box *> b = boxes(p);
        give(b[0], "set", {"bye"});
        pass();
        give(b[1], "set", {"two", "three"});
        give(b[1], "append", {"four", "five", "six", "seven"});
        give(b[2], "append", {"and", "then", "some", "more", "words"});
        pass();
        give(b[2], "set", {"short"});
        give(b[3], "prepend", {"far", "away", "and", "further", "still"});
        give(b[5], "set", {"a", "comment", "given", "more", "words"});
        pass();
        r.drew = host_->draws(p->p_wind->w_wptr);
        // Read: every box shown is laid out, at the height its text needs.
        r.pixels = pixels(p);
        r.frames = frames(p);
        r.saved = save_text(p);
        EXPECT_TRUE(frames(p) == r.frames);
        if (read_early) {
            EXPECT_GT(b[1]->b_rect.bottom, loaded[1]->b_rect.bottom);
        }
        wind_close(p->p_wind);
        return r;
    };
    Read late = run(false), along = run(true);
    EXPECT_FALSE(late.drew);
    EXPECT_TRUE(along.drew);
    EXPECT_TRUE(late.frames == along.frames);
    EXPECT_EQ(late.saved, along.saved);
    ASSERT_FALSE(along.pixels.empty());
    EXPECT_TRUE(late.pixels == along.pixels);
}

} // namespace
} // namespace qib::test
