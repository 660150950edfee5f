// Embedded patcher boxes as a user meets them: a patcher file shown inside a box of its parent,
// wired in and out, drawn at its offset and clipped to the box, clicked through, saved back, and
// reloaded when its file is saved.
#include "ui_boxes_test.h"

#include <string>

#include "flow/qelem.h"
#include "kernel/method_table.h"
#include "patcher/bpatcher.h"
#include "patcher/save.h"

namespace qib::test {
namespace {

using ui_boxes_e2e_bpatcher = UiBoxes;

// The saved lines, one a line, without the font and line-count lines the text boxes write.
std::string saved_boxes(t_patcher *p, const std::string &lines)
{
    std::string out;
    std::size_t at = 0;
    while (at < lines.size()) {
        std::size_t end = lines.find_first_of("\r\n", at);
        if (end == std::string::npos)
            end = lines.size();
        std::string line = lines.substr(at, end - at);
        if (line.rfind("#P window", 0) != 0)
            out += line + "\n";
        at = end + 1;
    }
    (void)p;
    return out;
}

// [inlet] -> [+ ADD] -> [outlet], newest box last. An argument is written "$1" in a file.
std::string adder(const std::string &add)
{
    return "qib v2;\r#N vpatcher 10 10 300 300;\r#P inlet 20 20 15 0;\r#P newex 20 50 40 196617 + " + add +
           ";\r#P outlet 20 80 15 0;\r#P connect 2 0 1 0;\r#P connect 1 0 0 0;\r#P pop;\r";
}

// A message box "5" -> the embedded patcher -> [print p].
const char kParent[] = "#P message 150 10 20 196617 5;\r"
                       "#P bpatcher 10 10 100 100 -20 -10 sub.pat 0 1;\r"
                       "#P newex 10 150 50 196617 print p;\r"
                       "#P connect 2 0 1 0;\r#P connect 1 0 0 0;\r";

TEST_F(ui_boxes_e2e_bpatcher, arguments_cords_save_and_reload_when_its_file_is_saved)
{
    write_file("sub.pat", adder("$1"));
    t_patcher *p = open(kParent);
    ASSERT_NE(p, nullptr) << text();
    auto b = boxes(p);
    ASSERT_EQ(b.size(), 3u) << text();
    ASSERT_TRUE(isbpatcher(b[1])) << text();
    ASSERT_NE(bpatcher_sub(b[1]), nullptr) << text();
    console_clear();
    give(b[0], "bang", {});
    EXPECT_EQ(printed("p:"), (std::vector<std::string>{"p: 6"}));
    // The line goes back as it came; the file's boxes are not the parent's to write.
    EXPECT_EQ(saved_boxes(p, box_lines(p)), "#P message 150 10 20 196617 5;\n"
                                            "#P bpatcher 10 10 100 100 -20 -10 sub.pat 0 1;\n"
                                            "#P newex 10 150 50 196617 print p;\n"
                                            "#P connect 2 0 1 0;\n"
                                            "#P connect 1 0 0 0;\n");

    // Another patcher written over sub.pat: the box takes the new file, through the same cords.
    write_file("edit.pat", adder("10"));
    auto *edit = static_cast<t_patcher *>(app_opendocument(dir_ + "/edit.pat"));
    ASSERT_NE(edit, nullptr);
    ASSERT_EQ(patcher_saveto(edit, "sub.pat", folder_), 0);
    ASSERT_NE(bpatcher_sub(b[1]), nullptr) << text();
    settle();
    console_clear();
    give(b[0], "bang", {});
    EXPECT_EQ(printed("p:"), (std::vector<std::string>{"p: 15"}));
    EXPECT_NE(
        box_lines(p).find("#P message 150 10 20 196617 5;\n#P bpatcher 10 10 100 100 -20 -10 sub.pat 0 1;\n"),
        std::string::npos);
    // Written back from the box, in the patcher's own coordinates.
    write_file("sub.pat", "");
    method pwrite = zgetfn(&b[1]->b_ob, gensym("pwrite"));
    ASSERT_NE(pwrite, nullptr);
    call_method<void *(void *)>(pwrite, &b[1]->b_ob);
    EXPECT_NE(read_file("sub.pat").find("#P inlet 20 20 15 0;\r"), std::string::npos) << read_file("sub.pat");
    EXPECT_NE(read_file("sub.pat").find("#P newex 20 50 40 196617 + 10;\r"), std::string::npos);
}

// The contents sit at the box's corner plus the offset, drawn only inside the box; a click there
// reaches the box under it, and one outside the embedded boxes reaches nothing.
TEST_F(ui_boxes_e2e_bpatcher, drawn_at_the_offset_clipped_to_the_box_and_clicked_through)
{
    // A toggle at 30 30 (shown at 20 30), one across the right edge (100..120), one outside, and an
    // object box whose text shows.
    write_file("sub.pat",
               "qib v2;\r#N vpatcher 10 10 300 300;\r#P toggle 30 30 20 0;\r#P toggle 110 60 20 0;\r"
               "#P toggle 140 30 20 0;\r#P newex 40 85 60 196617 print inner;\r#P outlet 30 100 15 0;\r"
               "#P connect 4 0 0 0;\r#P pop;\r");
    t_patcher *p = open("#P bpatcher 10 10 100 100 -20 -10 sub.pat 0;\r#P newex 10 150 50 196617 print t;\r"
                        "#P connect 1 0 0 0;\r");
    ASSERT_NE(p, nullptr) << text();
    t_patcher *sub = bpatcher_sub(boxes(p)[0]);
    ASSERT_NE(sub, nullptr) << text();
    auto inner = boxes(sub);
    EXPECT_EQ(inner[0]->b_rect.left, 20);
    EXPECT_EQ(inner[0]->b_rect.top, 30);
    console_clear();
    host_->click(global(p, 30, 40));
    EXPECT_EQ(printed("t:"), (std::vector<std::string>{"t: 1"}));
    t_atom one;
    one.a_type = A_LONG;
    one.a_w.w_long = 1;
    for (t_box *t : {inner[1], inner[2]})
        typedmess(&t->b_ob, gensym("int"), 1, &one);
    settle();
    EXPECT_GT(ink(p, 20, 30, 40, 50), 10) << "the first toggle's cross";
    EXPECT_GT(ink(p, 33, 88, 87, 99), 10) << "an object box's text";
    EXPECT_GT(ink(p, 100, 60, 109, 80), 3) << "the part inside the box";
    EXPECT_EQ(ink(p, 110, 55, 160, 85), 0) << "nothing right of the box";
    // A redraw of the whole window draws the same.
    patcher_update(p);
    host_->flush_updates();
    EXPECT_EQ(ink(p, 110, 25, 160, 85), 0);
    EXPECT_GT(ink(p, 20, 30, 40, 50), 10);
    // A click inside the box but on no embedded box does nothing.
    console_clear();
    host_->click(global(p, 80, 100));
    EXPECT_TRUE(printed("t:").empty());
}

// An embedded box across the box's edge that goes takes away only what lies inside the box.
TEST_F(ui_boxes_e2e_bpatcher, a_box_inside_that_goes_erases_only_within_the_box)
{
    write_file("sub.pat", "qib v2;\r#N vpatcher 10 10 300 300;\r#P toggle 90 20 20 0;\r#P pop;\r");
    t_patcher *p = open("#P toggle 112 32 15 0;\r#P bpatcher 10 10 100 100 0 0 sub.pat 0;\r");
    ASSERT_NE(p, nullptr) << text();
    t_box *outside = boxes(p)[0];
    t_patcher *sub = bpatcher_sub(boxes(p)[1]);
    ASSERT_NE(sub, nullptr) << text();
    t_atom one;
    one.a_type = A_LONG;
    one.a_w.w_long = 1;
    typedmess(&outside->b_ob, gensym("set"), 1, &one);
    typedmess(&boxes(sub)[0]->b_ob, gensym("set"), 1, &one);
    settle();
    const int cross = ink(p, 113, 33, 126, 46);
    ASSERT_GT(cross, 10);
    EXPECT_GT(ink(p, 101, 31, 109, 49), 3);
    freeobject(&boxes(sub)[0]->b_ob);
    settle();
    EXPECT_EQ(ink(p, 113, 33, 126, 46), cross) << "the toggle beside the box keeps its cross";
    EXPECT_EQ(ink(p, 101, 31, 109, 49), 0);
}

// A hidden box shows nothing of its patcher, even when a box inside it changes.
TEST_F(ui_boxes_e2e_bpatcher, a_hidden_box_shows_nothing_of_its_patcher)
{
    write_file("sub.pat", "qib v2;\r#N vpatcher 10 10 300 300;\r#P toggle 20 20 20 0;\r#P pop;\r");
    t_patcher *p = open("#P hidden bpatcher 10 10 100 100 0 0 sub.pat 1;\r");
    ASSERT_NE(p, nullptr) << text();
    t_patcher *sub = bpatcher_sub(boxes(p)[0]);
    ASSERT_NE(sub, nullptr) << text();
    ASSERT_EQ(ink(p, 5, 5, 115, 115), 0); // read, so the window is drawn from now on
    t_atom one;
    one.a_type = A_LONG;
    one.a_w.w_long = 1;
    typedmess(&boxes(sub)[0]->b_ob, gensym("int"), 1, &one);
    settle();
    EXPECT_EQ(ink(p, 5, 5, 115, 115), 0);
}

TEST_F(ui_boxes_e2e_bpatcher, lines_it_refuses_or_keeps_without_a_file)
{
    write_file("sub.pat", adder("$1"));
    struct Case {
        const char *line;
        const char *error; // a console line, or null
        bool box, loaded;
    } cases[] = {
        {"#P bpatcher 10 10 100 100 0;", "patcher: bpatcher: missing arguments", false, false},
        {"#P bpatcher 10 10 100 100 0 0 nothere.pat 0;", "bpatcher: can't find nothere.pat", true, false},
        // 2 and 8 with a name: the file, not embedded lines.
        {"#P bpatcher 10 10 100 100 0 0 sub.pat 10 4;", nullptr, true, true},
        {"#P hidden bpatcher 10 10 100 100 0 0 sub.pat 1 4;", nullptr, true, true},
        // A file that holds itself: the loader refuses it and the box stays empty.
        {"#P bpatcher 10 10 100 100 0 0 refuse.pat 0;", "patcher attempting to load itself", true, false},
    };
    for (const Case &c : cases) {
        console_clear();
        t_patcher *p = open(std::string(c.line) + "\r", "refuse.pat");
        ASSERT_NE(p, nullptr) << c.line;
        auto b = boxes(p);
        ASSERT_EQ(b.size(), c.box ? 1u : 0u) << c.line << "\n" << text();
        if (c.error) {
            EXPECT_NE(text().find(c.error), std::string::npos) << c.line << "\n" << text();
        }
        if (!c.box)
            continue;
        EXPECT_EQ(bpatcher_sub(b[0]) != nullptr, c.loaded) << c.line;
        // Saved back as read (the flag word as the box keeps it), found or not.
        std::string want = c.line;
        if (std::string(c.line).find(" 10 4;") != std::string::npos)
            want.replace(want.find(" 10 4;"), 6, " 0 4;");
        EXPECT_EQ(box_lines(p), want + "\n") << c.line;
        wind_close(p->p_wind);
    }
}

TEST_F(ui_boxes_e2e_bpatcher, embedded_contents_save_in_their_own_coordinates)
{
    const std::string embedded = "#P bpatcher 10 10 100 100 -20 -10 2;\r"
                                 "#N vpatcher 50 80 250 280;\r#P toggle 30 30 20 0;\r#P outlet 30 80 15 0;\r"
                                 "#P connect 1 0 0 0;\r#P pop 1;\r#BP pop 0;\r"
                                 "#P newex 10 150 50 196617 print t;\r#P connect 1 0 0 0;\r";
    t_patcher *p = open(embedded);
    ASSERT_NE(p, nullptr) << text();
    auto b = boxes(p);
    ASSERT_EQ(b.size(), 2u) << text();
    t_patcher *sub = bpatcher_sub(b[0]);
    ASSERT_NE(sub, nullptr) << text();
    EXPECT_EQ(boxes(sub)[0]->b_rect.left, 20) << "shown at the offset";
    EXPECT_FALSE(patcher_window_shown(sub)) << "\"pop 1\" opens no window of its own";
    console_clear();
    host_->click(global(p, 30, 40));
    EXPECT_EQ(printed("t:"), (std::vector<std::string>{"t: 1"}));
    const std::string saved = saved_boxes(p, patcher_text(p));
    EXPECT_NE(saved.find("-20 -10 2;\n#N vpatcher 50 80 250 280;\n#P toggle 30 30 20 0;\n"),
              std::string::npos)
        << saved;
    EXPECT_NE(saved.find("#P pop;\n#BP pop 0;\n#P newex 10 150"), std::string::npos) << saved;
    EXPECT_EQ(boxes(sub)[0]->b_rect.left, 20) << "still shown where it was";
    // The saved lines read back to the same.
    std::string file = patcher_text(p);
    write_file("again.pat", file);
    auto *q = static_cast<t_patcher *>(app_opendocument(dir_ + "/again.pat"));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(patcher_text(q), file);
}

TEST_F(ui_boxes_e2e_bpatcher, arguments_past_ten_warn_and_new_ones_reload_keeping_the_cords)
{
    write_file("sub.pat", adder("$9"));
    t_patcher *p = open("#P message 150 10 20 196617 5;\r#P bpatcher 10 10 100 100 0 0 sub.pat 0 1 2 3 4 5 6 "
                        "7 8 9 10 11 12;\r"
                        "#P newex 10 150 50 196617 print p;\r#P connect 2 0 1 0;\r#P connect 1 0 0 0;\r");
    ASSERT_NE(p, nullptr) << text();
    EXPECT_NE(text().find("warning: bpatcher: 12 arguments, only the first 10 kept"), std::string::npos)
        << text();
    auto b = boxes(p);
    console_clear();
    give(b[0], "bang", {});
    EXPECT_EQ(printed("p:"), (std::vector<std::string>{"p: 14"}));
    EXPECT_NE(box_lines(p).find("sub.pat 0 1 2 3 4 5 6 7 8 9 10;\n"), std::string::npos) << box_lines(p);

    // The same arguments change nothing; new ones reload once the queue runs.
    t_patcher *sub = bpatcher_sub(b[1]);
    t_atom args[10];
    for (int k = 0; k < 10; ++k) {
        args[k].a_type = A_LONG;
        args[k].a_w.w_long = k + 1;
    }
    typedmess(&b[1]->b_ob, gensym("args"), 10, args);
    queue_flush();
    EXPECT_EQ(bpatcher_sub(b[1]), sub);
    args[8].a_w.w_long = 100;
    typedmess(&b[1]->b_ob, gensym("args"), 10, args);
    queue_flush();
    console_clear();
    give(b[0], "bang", {});
    EXPECT_EQ(printed("p:"), (std::vector<std::string>{"p: 105"}));

    // Freed with a reload queued: the reload goes with it, nothing else on the queue runs.
    args[8].a_w.w_long = 7;
    typedmess(&b[1]->b_ob, gensym("args"), 10, args);
    const long queued = queue_length();
    freeobject(&b[1]->b_ob);
    EXPECT_LT(queue_length(), queued);
    queue_flush();
    console_clear();
    give(b[0], "bang", {});
    EXPECT_TRUE(printed("p:").empty());
}

TEST_F(ui_boxes_e2e_bpatcher, nested_boxes_add_their_offsets_and_save_their_own_coordinates)
{
    t_patcher *p = open("#P bpatcher 10 10 100 100 5 5 2;\r#N vpatcher 50 80 250 280;\r"
                        "#P bpatcher 20 20 60 60 3 3 2;\r#N vpatcher 50 80 250 280;\r#P toggle 10 10 15 0;\r"
                        "#P pop;\r#BP pop 0;\r#P pop;\r#BP pop 0;\r");
    ASSERT_NE(p, nullptr) << text();
    t_patcher *outer = bpatcher_sub(boxes(p)[0]);
    ASSERT_NE(outer, nullptr) << text();
    t_box *inner_box = boxes(outer)[0];
    t_patcher *inner = bpatcher_sub(inner_box);
    ASSERT_NE(inner, nullptr) << text();
    EXPECT_EQ(inner_box->b_rect.left, 35);
    t_box *t = boxes(inner)[0];
    EXPECT_EQ(t->b_rect.left, 48);
    EXPECT_EQ(t->b_rect.top, 48);
    // A click there reaches it, and it draws inside both boxes.
    host_->click(global(p, 55, 55));
    settle();
    EXPECT_GT(ink(p, 50, 50, 60, 60), 10) << "the toggle's cross";
    const std::string saved = saved_boxes(p, patcher_text(p));
    EXPECT_NE(saved.find("#P bpatcher 10 10 100 100 5 5 2;\n#N vpatcher 50 80 250 280;\n"
                         "#P bpatcher 20 20 60 60 3 3 2;\n#N vpatcher 50 80 250 280;\n#P toggle 10 10 15 0;\n"
                         "#P pop;\n#BP pop 0;\n#P pop;\n#BP pop 0;\n"),
              std::string::npos)
        << saved;
    EXPECT_EQ(t->b_rect.left, 48) << "shown where it was after the save";
    // Showing the inner patcher brings forward the window that shows it; it gets none of its own.
    patcher_vis(inner);
    EXPECT_FALSE(patcher_window_shown(inner));
    EXPECT_TRUE(patcher_window_shown(p));
}

// Scrolling the window moves the box and what it shows together.
TEST_F(ui_boxes_e2e_bpatcher, the_contents_follow_the_window_scrolling)
{
    write_file("sub.pat", "qib v2;\r#N vpatcher 10 10 300 300;\r#P toggle 30 30 20 0;\r#P pop;\r");
    t_patcher *p = open("#P bpatcher 10 100 100 100 -20 -10 sub.pat 0;\r#P toggle 10 1000 15 0;\r");
    ASSERT_NE(p, nullptr) << text();
    t_box *box = boxes(p)[0];
    t_box *t = boxes(bpatcher_sub(box))[0];
    ASSERT_EQ(t->b_rect.top, 120);
    host_->wheel(global(p, 200, 150), 1, -2); // towards the user
    settle();
    ASSERT_NE(box->b_rect.top, 100) << "the window did not scroll";
    EXPECT_EQ(t->b_rect.top - box->b_rect.top, 20);
    EXPECT_EQ(t->b_rect.left - box->b_rect.left, 10);
    // Saved as the other boxes are (with the origin line), its offset as it was.
    EXPECT_NE(box_lines(p).find("#P bpatcher 10 80 100 100 -20 -10 sub.pat 0;\n#P toggle 10 980 15 0;"),
              std::string::npos)
        << box_lines(p);
}

// Shift-command drags the contents; in a box with no scrolling the same click reaches the box.
TEST_F(ui_boxes_e2e_bpatcher, a_shift_command_drag_moves_the_contents_unless_the_box_may_not_scroll)
{
    write_file("sub.pat",
               "qib v2;\r#N vpatcher 10 10 300 300;\r#P toggle 30 30 20 0;\r#P outlet 30 100 15 0;\r"
               "#P connect 1 0 0 0;\r#P pop;\r");
    t_patcher *p =
        open("#P bpatcher 10 10 100 100 -20 -10 sub.pat 0;\r#P bpatcher 150 10 100 100 -20 -10 sub.pat 4;\r"
             "#P newex 10 150 50 196617 print t;\r#P connect 2 0 0 0;\r#P connect 1 0 0 0;\r");
    ASSERT_NE(p, nullptr) << text();
    auto b = boxes(p);
    const uint16_t shift_cmd = QIB_MOD_SHIFT | QIB_MOD_CMD;
    console_clear();
    host_->drag(global(p, 30, 40), global(p, 40, 45), shift_cmd);
    settle();
    EXPECT_TRUE(printed("t:").empty()) << text();
    EXPECT_EQ(boxes(bpatcher_sub(b[0]))[0]->b_rect.left, 30);
    EXPECT_NE(box_lines(p).find("#P bpatcher 10 10 100 100 -10 -5 sub.pat 0;"), std::string::npos)
        << box_lines(p);
    EXPECT_GT(ink(p, 30, 35, 50, 55), 10);
    host_->drag(global(p, 170, 40), global(p, 180, 45), shift_cmd);
    EXPECT_EQ(printed("t:"), (std::vector<std::string>{"t: 1"}));
    EXPECT_EQ(boxes(bpatcher_sub(b[1]))[0]->b_rect.left, 160);
}

} // namespace
} // namespace qib::test
