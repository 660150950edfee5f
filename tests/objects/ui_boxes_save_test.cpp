// The user-interface boxes saved and read back, pictures given to a picture box by "#K" lines,
// and the update of the open patchers that use a file when it is saved.
#include "ui_boxes_test.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/method_table.h"
#include "patcher/patchbox.h"
#include "platform/gfx/picture.h"

namespace qib::test {
namespace {

using ui_boxes_e2e_save = UiBoxes;
using ui_boxes_e2e_picture = UiBoxes;

// One of each box, as the saver writes them.
const char kEach[] = "#P toggle 20 20 15 0;\r"
                     "#P hidden button 50 20 20 5;\r"
                     "#P slider 80 20 15 64 -3 2;\r"
                     "#P window setfont Geneva 9.;\r"
                     "#P number 20 100 35 9 0 10 3 3 0 0 0 255 255 255 0 0 0 0 0 0;\r"
                     "#P flonum 20 130 50 9 0.5 2.25 3 3 0 0 255 221 221 221 40 40 40 250 250 0;\r"
                     "#P window linecount 1;\r"
                     "#P newex 20 160 50 196617 print n;\r"
                     "#P connect 2 0 0 0;\r";

TEST_F(ui_boxes_e2e_save, one_of_each_box_saves_back_byte_for_byte)
{
    // The wrapper lines around kEach matter here, since the whole file is compared, from the
    // version line to the pop line, and not only the box lines.
    const std::string file = "qib v2;\r#N vpatcher 100 100 500 400;\r" + std::string(kEach) + "#P pop;\r";
    write_file("each.pat", file);
    auto *p = static_cast<t_patcher *>(app_opendocument(dir_ + "/each.pat"));
    ASSERT_NE(p, nullptr) << text();
    // Eight of the lines between the window and pop lines are not all boxes: setfont, linecount
    // and connect make none, which leaves toggle, button, slider, number, flonum and newex.
    ASSERT_EQ(boxes(p).size(), 6u) << text();
    EXPECT_EQ(patcher_saveto(p, "again.pat", folder_), 0);
    EXPECT_EQ(read_file("again.pat"), file);
    // Shown and used, the lines stay the same: the value and the height a window gives are not saved.
    patcher_vis(p);
    settle();
    // The toggle starts at 20, 20 and is 15 wide, so a click at 27, 27 lands inside it and changes
    // its value before the second save.
    host_->click(global(p, 27, 27));
    settle();
    EXPECT_EQ(patcher_saveto(p, "shown.pat", folder_), 0);
    EXPECT_EQ(read_file("shown.pat"), file);
}

TEST_F(ui_boxes_e2e_save, short_number_lines_take_their_defaults_and_font_sizes_are_held)
{
    // Four font sizes in one patcher: left out, too large, negative and in range. The first and
    // third end as 14, 50 is held at 36, and 8 is kept.
    t_patcher *p =
        open("#P number 20 20 40;\r#P flonum 20 50 40 50;\r#P number 20 80 40 -4;\r#P number 20 110 40 8;\r");
    ASSERT_NE(p, nullptr) << text();
    auto b = boxes(p);
    ASSERT_EQ(b.size(), 4u) << text();
    EXPECT_EQ(b[0]->b_fsize, 14);
    EXPECT_EQ(b[0]->b_fontindex, 3);
    EXPECT_EQ(b[1]->b_fsize, 36);
    EXPECT_EQ(count("\u2022 check failed: number box font size 50"), 1) << text();
    EXPECT_EQ(b[2]->b_fsize, 14);
    EXPECT_EQ(b[3]->b_fsize, 8);
    // A flonum without limits writes 0 for both, as ints.
    std::string lines = box_lines(p);
    // The 36 here is the held size, not the 50 that was read, so a saved file reads back without
    // the complaint. The colours that the short line left out are written in full.
    EXPECT_NE(lines.find("#P flonum 20 50 40 36 0 0 0 3 0 0 0 242 242 242 222 222 222 0 0 0;"),
              std::string::npos)
        << lines;
}

// A saved abstraction is taken again by the open patchers that use it.
TEST_F(ui_boxes_e2e_save, saving_a_file_updates_the_open_patchers_that_use_it)
{
    // The folder joins the search path and inner.pat is written before outer.pat opens, because
    // the box named inner is resolved to a file while its patcher is being read.
    path_addsearchpath(folder_, 0);
    write_file("inner.pat",
               "qib v2;\r#N vpatcher 10 10 200 200;\r#P newex 20 20 50 196617 print old;\r#P pop;\r");
    t_patcher *outer = open("#P newex 20 20 50 196617 inner;\r", "outer.pat");
    ASSERT_NE(outer, nullptr) << text();
    t_box *holder = boxes(outer)[0];
    ASSERT_TRUE(ispatcher(holder->b_firstin)) << text();
    // The inner patcher is fetched from the box on each call, since an update may put another
    // patcher there and a pointer kept from before would be stale. In "print old" atom 0 is print
    // and atom 1 is the word compared; a patcher without boxes gives an empty string.
    auto inner_first = [&] {
        auto *q = reinterpret_cast<t_patcher *>(holder->b_firstin);
        return q->p_box ? std::string(atom_string(&static_cast<t_atombuf *>(q->p_box->b_binbuf)->a_argv[1]))
                        : "";
    };
    EXPECT_EQ(inner_first(), "old");
    // A new version of the file, written from another patcher.
    t_patcher *editor = open("#P newex 20 20 50 196617 print new;\r", "editor.pat");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(patcher_saveto(editor, "inner.pat", folder_), 0);
    EXPECT_EQ(inner_first(), "new");
    // Off, the open patchers keep what they have.
    g_qib_autoupdate = 0;
    // The new patcher is opened and saved over inner.pat with the switch off, so the file now says
    // third while the open holder must still say new.
    t_patcher *third = open("#P newex 20 20 50 196617 print third;\r", "third.pat");
    EXPECT_EQ(patcher_saveto(third, "inner.pat", folder_), 0);
    // The switch is a global that later tests in the process share. It is set back before the last
    // check, and the checks made while it is off are EXPECTs, which do not leave the test early.
    g_qib_autoupdate = 1;
    EXPECT_EQ(inner_first(), "new");
}

// A picture recorded by the drawing layer: a red block and a blue frame.
std::vector<uint8_t> recorded_picture()
{
    gfx::GWorldPtr world = nullptr;
    // Rect runs top, left, bottom, right, so the picture is 30 high and 40 wide, and the red block
    // below covers rows 4 to 19 and columns 4 to 24.
    gfx::Rect bounds{0, 0, 30, 40};
    gfx::NewGWorld(&world, 32, &bounds);
    gfx::GrafPtr was = nullptr;
    gfx::GetPort(&was);
    gfx::SetPort(world);
    gfx::PicHandle pic = gfx::OpenPicture(&bounds);
    gfx::RGBColor red{0xFFFF, 0, 0}, blue{0, 0, 0xFFFF};
    gfx::RGBForeColor(&red);
    gfx::Rect a{4, 4, 20, 25};
    gfx::PaintRect(&a);
    gfx::RGBForeColor(&blue);
    gfx::FrameRect(&bounds);
    gfx::ClosePicture();
    // The earlier port comes back before the world is disposed of, so that the current port never
    // points at a freed one.
    gfx::SetPort(was);
    // The bytes are copied out here because KillPicture releases the picture that holds them.
    std::vector<uint8_t> bytes = pic->data;
    gfx::KillPicture(pic);
    gfx::DisposeGWorld(world);
    return bytes;
}

// The "#K" lines of picture bytes: 128 whole words a line, then the last bytes padded with zeros.
std::string k_lines(const std::vector<uint8_t> &b, long words)
{
    // The caller passes words as the byte count divided by 4 and rounded up; the replace line
    // announces that size before any set line fills it.
    std::string out = "#N picture;\r#K replace " + std::to_string(words) + ";\r";
    long whole = static_cast<long>(b.size() / 4);
    std::vector<std::pair<long, long>> runs;
    for (long at = 0; at < whole; at += 128)
        runs.push_back({at, std::min(whole, at + 128)});
    // Left-over bytes get a line of their own, even when the line before has room. Ten bytes make
    // 2 whole words and 3 in all, so the runs are 0 to 2 and 2 to 3.
    if (whole < words)
        runs.push_back({whole, words});
    for (auto [at, end] : runs) {
        out += "#K set " + std::to_string(at);
        for (long i = at; i < end; ++i) {
            uint32_t w = 0;
            for (std::size_t k = 0; k < 4; ++k) {
                std::size_t j = static_cast<std::size_t>(i) * 4 + k;
                // Bytes go in with the highest first, and places past the end count as 0: bytes 57
                // and 64 alone become 0x39400000.
                w = (w << 8) | (j < b.size() ? b[j] : 0u);
            }
            // Words are written as signed numbers, so one with its top bit set comes out negative:
            // 0xFFFF0000 is written as -65536.
            out += " " + std::to_string(static_cast<int32_t>(w));
        }
        out += ";\r";
    }
    return out;
}

TEST_F(ui_boxes_e2e_picture, a_recorded_picture_saves_as_k_lines_and_reloads_to_the_same_pixels)
{
    std::vector<uint8_t> bytes = recorded_picture();
    long words = static_cast<long>((bytes.size() + 3) / 4);
    // The saved rectangle is one pixel larger on each side than the box's own: 19 19 61 51 gives
    // 20 to 60 across and 20 to 50 down, exactly the 40 by 30 of the picture, so it is drawn
    // unscaled.
    std::string lines = k_lines(bytes, words) + "#P vpicture 19 19 61 51;\r";
    t_patcher *p = open(lines);
    ASSERT_NE(p, nullptr) << text();
    ASSERT_EQ(boxes(p).size(), 1u) << text();
    t_box *b = boxes(p)[0];
    EXPECT_EQ(b->b_rect.left, 20);
    EXPECT_EQ(b->b_rect.right, 60);
    // Less the box's corner at 20, 20, the three points are column 10, row 10 in the red block;
    // column 0, row 20 on the frame; and column 25, row 20, just past the block's right and bottom
    // edges.
    EXPECT_EQ(pixel(p, 30, 30), (gfx::RGBColor{0xFFFF, 0, 0}));
    EXPECT_EQ(pixel(p, 20, 40), (gfx::RGBColor{0, 0, 0xFFFF}));
    EXPECT_EQ(pixel(p, 45, 40), (gfx::RGBColor{0xFFFF, 0xFFFF, 0xFFFF}));
    std::string saved = box_lines(p);
    std::string want;
    // box_lines ends its lines with a newline, so the returns are turned into newlines before
    // comparing. The loop relies on each line ending in a return, the last one included.
    for (std::size_t at = 0; at < lines.size();) {
        std::size_t end = lines.find('\r', at);
        want += lines.substr(at, end - at) + "\n";
        at = end + 1;
    }
    EXPECT_EQ(saved, want);
    std::vector<gfx::RGBColor> first;
    // All 1200 pixels of the picture are kept, to be compared with those of the reopened file.
    for (int v = 20; v < 50; ++v)
        for (int h = 20; h < 60; ++h)
            first.push_back(pixel(p, h, v));
    EXPECT_EQ(patcher_saveto(p, "pic.pat", folder_), 0);
    auto *q = static_cast<t_patcher *>(app_opendocument(dir_ + "/pic.pat"));
    ASSERT_NE(q, nullptr);
    patcher_vis(q);
    settle();
    std::vector<gfx::RGBColor> again;
    for (int v = 20; v < 50; ++v)
        for (int h = 20; h < 60; ++h)
            again.push_back(pixel(q, h, v));
    EXPECT_EQ(again, first);
}

// A picture box without data keeps its line, so the cords after it still join the right boxes.
TEST_F(ui_boxes_e2e_picture, a_box_without_data_keeps_its_line_and_the_cords_their_boxes)
{
    // Toggle, picture and newex are three boxes, numbered 0 to 2. If the empty picture were
    // dropped on saving, only two would remain and the 2 in the connect line would have no box.
    const std::string lines =
        "#P toggle 20 20 15 0;\r#P vpicture 19 59 61 91;\r#P window setfont Geneva 9.;\r"
        "#P window linecount 1;\r#P newex 20 120 50 196617 print t;\r#P connect 2 0 0 0;\r";
    t_patcher *p = open(lines);
    ASSERT_NE(p, nullptr) << text();
    std::string want = lines;
    for (char &c : want)
        if (c == '\r')
            c = '\n';
    EXPECT_EQ(box_lines(p), want);
}

TEST_F(ui_boxes_e2e_picture, save_lines_split_words_at_128_and_pad_the_last_bytes)
{
    t_patcher *p = open("#P toggle 5 5 15 0;\r");
    ASSERT_NE(p, nullptr);
    // 600 words, and 10 bytes.
    for (std::size_t size : {std::size_t(2400), std::size_t(10)}) {
        std::vector<uint8_t> bytes(size);
        // The bytes run 1, 8, 15, 22 and so on, wrapping at 256, so a lost or swapped byte changes
        // the words.
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<uint8_t>(i * 7 + 1);
        void *holder = typedmess(g_qib_qnewobj, gensym("picture"), 0, nullptr);
        ASSERT_NE(holder, nullptr);
        qpicture_setpic(holder, bytes.data(), static_cast<long>(size));
        // fpicture_new is given no holder; the box takes its data from the newest object. Nothing
        // else may be made between the holder and the box.
        ASSERT_EQ(g_qib_newest, holder) << "the registry's maker leaves the holder as the newest object";
        auto *box = static_cast<t_box *>(fpicture_new(p, 40, 40, 80, 80));
        ASSERT_NE(box, nullptr);
        t_binbuf *w = binbuf_new();
        method psave = zgetfn(&box->b_ob, gensym("psave"));
        call_method<void *(void *, t_binbuf *)>(psave, box, w);
        char **h = sysmem_newhandle(0);
        long n = 0;
        binbuf_totext(w, h, &n);
        // The text is taken by its length n and copied before the handle is freed.
        std::string t(*h, static_cast<std::size_t>(n));
        sysmem_freehandle(h);
        freeobject(w);
        long words = static_cast<long>((size + 3) / 4);
        EXPECT_NE(t.find("#K replace " + std::to_string(words) + ";"), std::string::npos) << t;
        if (size == 10) {
            // Bytes 1, 8, 15, 22 make 0x01080F16, which is 17305366, and the next four make
            // 488909618. The last two bytes go on the line for word 2.
            EXPECT_NE(t.find("#K set 0 17305366 488909618;"), std::string::npos) << t;
            EXPECT_NE(t.find("#K set 2 960495616;"), std::string::npos) << t;
        } else
            for (long at : {0L, 128L, 256L, 384L, 512L})
                EXPECT_NE(t.find("#K set " + std::to_string(at) + " "), std::string::npos) << at;
        freeobject(box);
    }
}

TEST_F(ui_boxes_e2e_picture, truncated_or_bad_k_data_draws_nothing_and_says_why)
{
    std::vector<uint8_t> bytes = recorded_picture();
    long words = static_cast<long>((bytes.size() + 3) / 4);
    std::string all = k_lines(bytes, words);
    // Cut the data: the box line follows the first few words only.
    std::string cut = "#N picture;\r#K replace " + std::to_string(words) + ";\r#K set 0 1 2 3;\r";
    t_patcher *p = open(cut + "#P vpicture 19 19 61 51;\r");
    ASSERT_NE(p, nullptr) << text();
    // This point is red when the whole picture is drawn, so white shows that no part of it was.
    EXPECT_EQ(pixel(p, 30, 30), (gfx::RGBColor{0xFFFF, 0xFFFF, 0xFFFF}));
    EXPECT_NE(text().find("vpicture: the picture's data ends before its last word"), std::string::npos)
        << text();
    // Whole words, but the picture inside stops short: the reader's reason.
    console_clear();
    // 14 bytes round up to the 4 words announced below, so the check on missing words passes and
    // the failure has to come from reading the picture.
    std::vector<uint8_t> shorter(bytes.begin(), bytes.begin() + 14);
    shorter[0] = bytes[0];
    t_patcher *q = open(k_lines(shorter, 4) + "#P vpicture 19 19 61 51;\r", "short.pat");
    ASSERT_NE(q, nullptr);
    EXPECT_NE(text().find("vpicture: "), std::string::npos) << text();
    // Offsets, counts and sizes from outside: refused.
    console_clear();
    // Only the size of 2 is accepted, which leaves words 0 and 1 to set, so both set lines fall
    // outside. The box's rectangle has its right and bottom before its left and top.
    t_patcher *r =
        open("#N picture;\r#K replace -5;\r#K replace 99999999;\r#K replace 2;\r#K set -1 7;\r#K set 5 7;\r"
             "#P vpicture 10 10 5 5;\r",
             "bad.pat");
    ASSERT_NE(r, nullptr);
    EXPECT_NE(text().find("picture: -5 words is no picture size"), std::string::npos) << text();
    EXPECT_NE(text().find("picture: 99999999 words is no picture size"), std::string::npos) << text();
    EXPECT_NE(text().find("picture: word -1 lies outside the picture's 2"), std::string::npos) << text();
    EXPECT_NE(text().find("vpicture: bad size"), std::string::npos) << text();
    // A bad rectangle costs only the box: the patcher still opens, with nothing in it.
    EXPECT_TRUE(boxes(r).empty());
    (void)all;
}

} // namespace
} // namespace qib::test
