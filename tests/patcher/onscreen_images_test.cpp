// Box images through the program's start-up on the headless host: the stretched picture until
// the box has kept its size for 250 ms, then one resampling, a missing file, and saving.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "qib_program.h"

#include "app/startup.h"
#include "kernel/method_table.h"
#include "flow/sched.h"
#include "patcher/boximage.h"
#include "platform/timer/timesource.h"
#include "patcher/screen.h"
#include "patcher/vnewobj.h"
#include "platform/gfx/port.h"
#include "platform/host/headless/headless_host.h"

namespace qib::test {
namespace {

// Runs on a manual clock, so that the wait before a resampling is measured in exact milliseconds
// and not by how fast the machine is. The resampling itself still runs on a real thread, which
// tests must join before they look at its result.
class onscreen_images : public StartedProgram {
protected:
    void SetUp() override
    {
        StartedProgram::SetUp();
        host_ = host::headless();
        ASSERT_NE(host_, nullptr);
        std::filesystem::copy_file(std::string(QIB_FIXTURES) + "/patcher/boximage.png",
                                   dir_ + "/boximage.png");
        // Box lines name the picture without a path, so the folder holding the copy has to be on
        // the search path before a patcher is opened.
        path_addsearchpath(folder_, 0);
        manual_clock_enable(0.0);
    }
    void TearDown() override
    {
        // The real clock is back before the base class tears the program down.
        manual_clock_disable();
        StartedProgram::TearDown();
    }
    // The manual clock moved a millisecond at a time: the host's timers, then the scheduler.
    void advance(int ms)
    {
        // Single steps keep the two in turn: a timer due in the middle of a long wait is followed
        // by a scheduler poll at that same millisecond, not at the end of the wait.
        for (int i = 0; i < ms; ++i) {
            host_->advance(1);
            sched_poll();
        }
        // Adds no time; it gives the host one more turn after the last poll.
        host_->advance(0);
    }
    t_patcher *open(const std::string &lines)
    {
        write_file("img.pat", "qib v2;\r#N vpatcher 100 100 500 400;\r" + lines + "#P pop;\r");
        auto *p = static_cast<t_patcher *>(app_opendocument(dir_ + "/img.pat"));
        if (p) {
            patcher_vis(p);
            host_->flush_updates();
        }
        return p;
    }
    // The box without its one-pixel frame: a 32 by 24 box gives 30 by 22 pixels.
    static t_boxrect inside(t_box *b)
    {
        t_boxrect r = b->b_rect;
        return t_boxrect{static_cast<short>(r.top + 1), static_cast<short>(r.left + 1),
                         static_cast<short>(r.bottom - 1), static_cast<short>(r.right - 1)};
    }
    // Valid only for boxes that are a NewObj, since the cast is unchecked; null means the box has
    // no picture.
    static BoxImage *image(t_box *b)
    {
        return static_cast<BoxImage *>(newobj_image(reinterpret_cast<NewObj *>(b)));
    }
    // Writes the rectangle directly, keeping the top left corner, and queues a redraw. Nothing
    // else tells the box that its size has changed.
    void resize(t_box *b, int w, int h)
    {
        b->b_rect.right = static_cast<short>(b->b_rect.left + w);
        b->b_rect.bottom = static_cast<short>(b->b_rect.top + h);
        box_spool(b);
    }
    // The box's pixels as 0xRRGGBB, row by row.
    std::vector<uint32_t> pixels(t_patcher *p, const t_boxrect &r)
    {
        gfx::GrafPort *port = host_->window_port(p->p_wind->w_wptr);
        std::vector<uint32_t> out;
        // The rectangle is in the port's coordinates while pixels are fetched from the corner of
        // its map, hence the subtraction. The mask drops the top byte, as expected() does, so the
        // two lists can be compared.
        for (int v = r.top; v < r.bottom; ++v)
            for (int h = r.left; h < r.right; ++h)
                out.push_back(gfx::GetPixelRGB(port, h - port->portRect.left, v - port->portRect.top) &
                              0xFFFFFF);
        return out;
    }
    // What resampling the picture to w by h with the default filter gives.
    std::vector<uint32_t> expected(int w, int h)
    {
        t_gworld src = nullptr;
        EXPECT_EQ(qtimage_open("boximage.png", folder_, &src, nullptr), 0);
        // The order is top, left, bottom, right, so the height comes before the width.
        gfx::Rect r{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
        gfx::GWorldPtr dst = nullptr;
        EXPECT_EQ(gfx::NewGWorld(&dst, 32, &r), gfx::noErr);
        t_bitwrap sb{}, db{};
        t_rect tr{0, 0, static_cast<short>(h), static_cast<short>(w)};
        bitwrap_wrap_gworld(&sb, src, nullptr);
        bitwrap_wrap_gworld(&db, dst, &tr);
        // The filter and the last argument have to match what the box itself uses, or the pixel
        // comparison fails even when the timing is right.
        EXPECT_EQ(bitwrap_interp(&sb, &db, bitwrap_filter_default(&sb, &db), 2.0), 0);
        std::vector<uint32_t> out;
        for (int v = 0; v < h; ++v)
            for (int x = 0; x < w; ++x)
                out.push_back(gfx::GetPixelRGB(dst, x, v) & 0xFFFFFF);
        // Both worlds belong to this function, the one qtimage_open filled in as well as the one
        // made here.
        gfx::DisposeGWorld(static_cast<gfx::GWorldPtr>(src));
        gfx::DisposeGWorld(dst);
        return out;
    }
    host::HeadlessHost *host_ = nullptr;
};

TEST_F(onscreen_images, one_resampling_starts_250_ms_after_the_last_resize)
{
    // The objectimage line applies to the box line before it and overrides its width of 60 with
    // 16.
    t_patcher *p = open("#P newex 20 20 60 196617 print x;\r#P objectimage boximage.png 16 12 0;\r");
    ASSERT_NE(p, nullptr) << text();
    t_box *b = p->p_box;
    ASSERT_NE(image(b), nullptr);
    EXPECT_EQ(b->b_rect.right - b->b_rect.left, 16);
    // The counter takes no box, so the test compares against its value here and not against zero.
    long started = boximage_threads_started();
    // The resizes fall at 0, 100 and 200 ms. Were the wait counted from the first one, a thread
    // would have started at 250; counted from the last, it is due at 450.
    resize(b, 20, 14);
    advance(100);
    resize(b, 24, 18);
    advance(100);
    resize(b, 32, 24);
    advance(100);
    EXPECT_EQ(boximage_threads_started(), started);
    advance(100);
    // The clock is at 400, only 200 ms after the last resize.
    EXPECT_EQ(boximage_threads_started(), started);
    // The stretched picture meanwhile: not the resampled one, and not blank.
    std::vector<uint32_t> want = expected(32, 24), in;
    // Cuts the frame's row and column off each side of the expected picture, so that it lines up
    // with what inside() reads.
    for (int v = 1; v < 23; ++v)
        for (int h = 1; h < 31; ++h)
            in.push_back(want[static_cast<std::size_t>(v * 32 + h)]);
    std::vector<uint32_t> stretched = pixels(p, inside(b));
    EXPECT_NE(stretched, in);
    EXPECT_NE(std::count(stretched.begin(), stretched.end(), 0xFFFFFFu), static_cast<long>(stretched.size()));
    // Runs from 400 to at most 500 ms and stops at the first step that shows a new thread.
    for (int ms = 0; ms < 100 && boximage_threads_started() == started; ms += 10)
        advance(10);
    EXPECT_EQ(boximage_threads_started(), started + 1);
    // Joining makes sure the resampled picture exists; the time after it lets the box take it up
    // and draw. Those 300 ms are also longer than the wait, so a second resampling would show in
    // the count.
    boximage_join(image(b));
    advance(300);
    EXPECT_EQ(boximage_threads_started(), started + 1);
    // The inlet's mark is drawn over the picture's first row inside the frame.
    std::vector<uint32_t> got = pixels(p, inside(b));
    // A row holds 30 pixels, so this compares everything from the second row on. The first row
    // follows separately from column 9, past the inlet's mark.
    EXPECT_EQ(std::vector<uint32_t>(got.begin() + 30, got.end()),
              std::vector<uint32_t>(in.begin() + 30, in.end()));
    EXPECT_EQ(std::vector<uint32_t>(got.begin() + 9, got.begin() + 30),
              std::vector<uint32_t>(in.begin() + 9, in.begin() + 30));
}

TEST_F(onscreen_images, a_missing_file_is_reported_once)
{
    t_patcher *p = open("#P newex 20 20 60 196617 print x;\r#P objectimage nofile.png 40 30 0;\r");
    ASSERT_NE(p, nullptr) << text();
    // A second drawing, which would report the file again if each drawing looked for it.
    box_spool(p->p_box);
    advance(50);
    int n = 0;
    for (const std::string &l : lines())
        n += l.find("nofile.png: object image file not found") != std::string::npos;
    EXPECT_EQ(n, 1) << text();
    // The size in the file holds even though there is no picture to fill it.
    EXPECT_EQ(p->p_box->b_rect.right - p->p_box->b_rect.left, 40);
}

TEST_F(onscreen_images, saving_writes_the_image_line_after_the_box)
{
    t_patcher *p = open("#P newex 20 20 60 196617 print x;\r#P objectimage boximage.png 16 12 1;\r");
    ASSERT_NE(p, nullptr) << text();
    std::string t = patcher_text(p);
    std::size_t box = t.find("#P newex 20 20 ");
    std::size_t img = t.find("#P objectimage boximage.png 16 12 1;");
    ASSERT_NE(box, std::string::npos) << t;
    ASSERT_NE(img, std::string::npos) << t;
    // The order is needed for reading back, since an image line applies to the box before it.
    EXPECT_LT(box, img) << t;
}

TEST_F(onscreen_images, the_image_calls_name_set_fit_and_clear_the_picture)
{
    t_patcher *p = open("#P newex 20 20 60 196617 print x;\r");
    ASSERT_NE(p, nullptr) << text();
    t_box *b = p->p_box;
    // Kept to check that clearing the name later restores this size exactly.
    const t_boxrect own = b->b_rect;
    t_symbol *name = nullptr;
    EXPECT_EQ(box_imagefilename(b, &name), 0);
    // A name gives the box a framed picture at its own size.
    box_setimagefilename(b, gensym("boximage.png"));
    ASSERT_EQ(box_imagefilename(b, &name), 1);
    EXPECT_EQ(name, gensym("boximage.png"));
    gfx::GrafPort *port = host_->window_port(p->p_wind->w_wptr); // read: the picture is drawn
    ASSERT_NE(port, nullptr);
    gfx::GetPixelRGB(port, 0, 0);
    host_->flush_updates();
    advance(10);
    // Fitting sizes the box to the picture (the flag tells the patcher it did).
    short fitted = 0;
    method fix = zgetfn(&b->b_ob, gensym("bfixwidth"));
    ASSERT_NE(fix, nullptr);
    call_method<void *(void *, short *)>(fix, &b->b_ob, &fitted);
    EXPECT_EQ(fitted, 1);
    auto *im = static_cast<BoxImage *>(newobj_image(reinterpret_cast<NewObj *>(b)));
    ASSERT_NE(im, nullptr);
    t_rect bounds;
    boximage_portbounds(im, &bounds);
    EXPECT_GT(bounds.right - bounds.left, 0);
    EXPECT_EQ(b->b_rect.right - b->b_rect.left, bounds.right - bounds.left);
    EXPECT_EQ(b->b_rect.bottom - b->b_rect.top, bounds.bottom - bounds.top);
    // Lets any wait begun by the new size run out, then joins, so that no resampling is still at
    // work when the picture is removed.
    advance(300);
    boximage_join(im);
    // The empty name: the text again, at the box's own size.
    box_setimagefilename(b, gensym(""));
    EXPECT_EQ(box_imagefilename(b, &name), 0);
    EXPECT_EQ(b->b_rect.right - b->b_rect.left, own.right - own.left);
    EXPECT_EQ(b->b_rect.bottom - b->b_rect.top, own.bottom - own.top);
    EXPECT_EQ(box_getimagesetting(b, gensym("anything")), 0);
    // A box that shows no pictures is told so by the dispatcher's words.
    console_clear();
    t_patcher *q = open("#P message 20 20 60 196617 words;\r");
    ASSERT_NE(q, nullptr);
    // The result is 0, as for a box that could show a picture but has none; only the console line
    // tells the two cases apart.
    EXPECT_EQ(box_imagefilename(q->p_box, &name), 0);
    EXPECT_EQ(count("\u2022 error: message: doesn't understand \"getimage\""), 1) << text();
}

} // namespace
} // namespace qib::test
