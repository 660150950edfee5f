// The preset box as a user meets it: storing the boxes of its patcher, recalling them by message
// and by click, saving its slots with the patcher and in files of its own.
#include "ui_boxes_test.h"

#include <string>
#include <vector>

#include "kernel/handles.h"
#include "kernel/method_table.h"
#include "objects/ui/preset.h"
#include "patcher/lines.h"

namespace qib::test {
namespace {

using namespace std::string_literals;

// Boxes from the newest: print p 0, print s 1, print t 2, preset 3, slider 4, toggle 5.
const char kPreset[] = "#P toggle 20 20 15 0;\r"
                       "#P slider 60 20 15 128 0 1;\r"
                       "#P preset 100 20 47 27;\r"
                       "#P newex 20 180 50 196617 print t;\r"
                       "#P newex 60 180 50 196617 print s;\r"
                       "#P newex 100 180 50 196617 print p;\r"
                       "#P connect 5 0 2 0;\r"
                       "#P connect 4 0 1 0;\r"
                       "#P connect 3 1 0 0;\r";

void send_long(t_box *b, const char *selector, long n)
{
    t_atom a;
    a.a_type = A_LONG;
    a.a_w.w_long = n;
    typedmess(&b->b_ob, gensym(selector), 1, &a);
}

void send_none(t_box *b, const char *selector) { typedmess(&b->b_ob, gensym(selector), 0, nullptr); }

using Lines = std::vector<std::string>;

Lines saved_lines(const std::string &text, const std::string &prefix)
{
    Lines out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        if (line.rfind(prefix, 0) == 0)
            out.push_back(line);
        at = end + 1;
    }
    return out;
}

class PresetTest : public UiBoxes {
protected:
    // The printed lines of the three prints, in order.
    static Lines values()
    {
        Lines out;
        for (const std::string &l : lines())
            if (l.rfind("p:", 0) == 0 || l.rfind("s:", 0) == 0 || l.rfind("t:", 0) == 0)
                out.push_back(l);
        return out;
    }
};

using ui_boxes_e2e_preset = PresetTest;
using ui_boxes_e2e_preset_grid = PresetTest;
using ui_boxes_e2e_preset_files = PresetTest;

TEST_F(ui_boxes_e2e_preset, stores_recalls_saves_reloads_and_skips_a_freed_box)
{
    t_patcher *p = open(kPreset);
    ASSERT_NE(p, nullptr) << text();
    auto b = boxes(p);
    ASSERT_EQ(b.size(), 6u) << text();
    t_box *toggle = b[0], *slider = b[1], *preset = b[2];
    ASSERT_STREQ(ob_name(preset)->s_name, "preset");
    send_long(toggle, "int", 1);
    send_long(slider, "int", 5);
    send_long(preset, "store", 1);
    settle();
    send_long(toggle, "set", 0);
    send_long(slider, "set", 0);
    console_clear();
    send_long(preset, "int", 1);
    EXPECT_EQ(lines(), (Lines{"p: 1", "s: 5", "t: 1"})) << text();

    std::string saved = patcher_text(p);
    EXPECT_EQ(saved_lines(saved, "#N vpreset"), (Lines{"#N vpreset 1;"})) << saved;
    Lines appends = saved_lines(saved, "#X append");
    ASSERT_EQ(appends.size(), 1u) << saved;
    EXPECT_EQ(appends[0], "#X append 1 2 4 20 60 slider int 5 \\; 5 20 20 toggle int 1 \\;;") << saved;
    EXPECT_EQ(saved_lines(saved, "#P preset"), (Lines{"#P preset 100 20 47 27;"})) << saved;
    EXPECT_LT(saved.find("#X append"), saved.find("#P preset")) << saved;

    // Read back: the loadbang resolves the slot to the boxes of the new patcher.
    write_file("again.pat", saved);
    auto *q = static_cast<t_patcher *>(app_opendocument(dir_ + "/again.pat"));
    ASSERT_NE(q, nullptr) << text();
    patcher_vis(q);
    settle();
    auto c = boxes(q);
    ASSERT_EQ(c.size(), 6u) << text();
    patcher_loadbang(q);
    console_clear();
    send_long(c[2], "int", 1);
    EXPECT_EQ(lines(), (Lines{"p: 1", "s: 5", "t: 1"})) << text();
    console_clear();
    host_->click(global(q, 27, 27));
    EXPECT_EQ(values(), (Lines{"t: 0"}));

    // A freed box's entry is skipped: no message reaches what may live at its address now.
    freeobject(&c[0]->b_ob);
    settle();
    console_clear();
    send_long(c[2], "int", 1);
    EXPECT_EQ(lines(), (Lines{"p: 1", "s: 5"})) << text();
}

// The requests: "store 0" with no current slot takes slot 1; out-of-range slots and empty slots
// do nothing; a box on the right outlet is left out; "clear" empties.
TEST_F(ui_boxes_e2e_preset, store_and_recall_requests_and_the_exclusion_outlet)
{
    std::string lines = kPreset;
    lines += "#P connect 3 2 5 0;\r"; // the toggle on the exclusion outlet
    t_patcher *p = open(lines);
    ASSERT_NE(p, nullptr) << text();
    auto b = boxes(p);
    t_box *toggle = b[0], *slider = b[1], *preset = b[2];
    send_long(toggle, "int", 1);
    send_long(slider, "int", 7);
    send_long(preset, "store", 0);
    send_long(preset, "store", 3000);
    send_long(preset, "store", -1);
    settle();
    send_long(toggle, "set", 0);
    send_long(slider, "set", 0);
    console_clear();
    send_long(preset, "int", 7);
    send_long(preset, "int", 0);
    send_long(preset, "int", 2);
    EXPECT_EQ(values(), Lines{}) << "empty or missing slots recall nothing";
    send_long(preset, "int", 1);
    EXPECT_EQ(values(), (Lines{"p: 1", "s: 7"})) << "the excluded toggle keeps its value";
    std::string saved = patcher_text(p);
    EXPECT_EQ(saved_lines(saved, "#N vpreset"), (Lines{"#N vpreset 1;"})) << "3000 made no slots";
    console_clear();
    send_none(preset, "bang");
    EXPECT_EQ(values(), (Lines{"p: 1", "s: 7"})) << "bang recalls the current slot";
    send_long(preset, "clear", 1);
    settle();
    console_clear();
    send_long(preset, "int", 1);
    EXPECT_EQ(values(), Lines{});
    EXPECT_TRUE(saved_lines(patcher_text(p), "#X append").empty());
}

// The box from a "#P preset" line (hidden kept), a "#P user preset" line and by class name (the
// palette's 47 by 27); a box never narrower or lower than 17 once drawn.
TEST_F(ui_boxes_e2e_preset_grid, made_from_every_kind_of_line)
{
    t_patcher *p = open("#P hidden preset 10 10 60 20;\r#P user preset 10 40 10 10;\r");
    ASSERT_NE(p, nullptr) << text();
    auto b = boxes(p);
    ASSERT_EQ(b.size(), 2u) << text();
    for (t_box *x : b) {
        EXPECT_STREQ(ob_name(x)->s_name, "preset");
        EXPECT_FALSE(x->b_bogus);
        EXPECT_EQ(outlet_count(x), 3);
    }
    t_atom at[3];
    at[0].a_type = at[1].a_type = A_LONG;
    at[0].a_w.w_long = 100;
    at[1].a_w.w_long = 100;
    at[2].a_type = A_SYM;
    at[2].a_w.w_sym = gensym("preset");
    auto *made = static_cast<t_box *>(patcher_newdefault(p, gensym("menuplace"), 3, at));
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(ob_name(made)->s_name, "preset");
    // "info" asks for the preset's inspector.
    console_clear();
    call_method<void *(void *)>(zgetfn(made, gensym("info")), made);
    EXPECT_EQ(text(), "no inspector for preset\n");
    settle();
    std::string saved = patcher_text(p);
    EXPECT_EQ(saved_lines(saved, "#P "), (Lines{"#P hidden preset 10 10 60 20;", "#P preset 10 40 17 17;",
                                                "#P preset 100 100 47 27;", "#P pop;"}))
        << saved;
}

// With a cord from its left outlet the preset asks only the boxes on it, object boxes too.
TEST_F(ui_boxes_e2e_preset, the_left_outlet_asks_the_boxes_wired_to_it)
{
    t_patcher *p = open("#P preset 100 20 47 27;\r"
                        "#P newex 20 100 50 196617 pack 0 0;\r"
                        "#P newex 20 140 50 196617 print k;\r"
                        "#P toggle 20 20 15 0;\r"
                        "#P connect 3 0 2 0;\r"
                        "#P connect 2 0 1 0;\r");
    ASSERT_NE(p, nullptr) << text();
    auto b = boxes(p);
    t_box *preset = b[0], *pack = b[1], *toggle = b[3];
    t_atom l[2];
    l[0].a_type = l[1].a_type = A_LONG;
    l[0].a_w.w_long = 3;
    l[1].a_w.w_long = 4;
    typedmess(pack->b_firstin, gensym("list"), 2, l);
    send_long(toggle, "set", 1);
    send_long(preset, "store", 1);
    settle();
    l[0].a_w.w_long = l[1].a_w.w_long = 9;
    typedmess(pack->b_firstin, gensym("list"), 2, l);
    console_clear();
    send_long(preset, "int", 1);
    EXPECT_EQ(printed("k:"), (Lines{"k: 3 4 "})) << text();
    Lines appends = saved_lines(patcher_text(p), "#X append");
    ASSERT_EQ(appends.size(), 1u);
    EXPECT_EQ(appends[0].rfind("#X append 1 1 2 100 20 pack list 3 4", 0), 0u) << appends[0];
}

// Shift-click stores into an empty square on the release; a plain click on an empty square does
// nothing; a plain click on a stored one recalls it. 47 by 27: four columns, two rows.
TEST_F(ui_boxes_e2e_preset_grid, clicks_store_and_recall_and_draw_the_squares)
{
    t_patcher *p = open(kPreset);
    ASSERT_NE(p, nullptr) << text();
    auto b = boxes(p);
    t_box *slider = b[1];
    // Slot 5: the first square of the second row, at (100 + 3, 20 + 14) to (+11, +11).
    const int h5 = 100 + 3 + 5, v5 = 20 + 14 + 5;
    // Without the program's picture the cells are one-bit patterns of known ink.
    const bool patterns = !ui::preset_incolor();
    const int empty = ink(p, 104, 35, 112, 43);
    if (patterns) {
        EXPECT_EQ(empty, 15) << "an empty square: its right column and bottom row";
    }
    console_clear();
    host_->click(global(p, h5, v5));
    settle();
    EXPECT_EQ(values(), Lines{});
    send_long(slider, "int", 9);
    host_->click(global(p, h5, v5), 0x200);
    settle();
    if (patterns) {
        EXPECT_EQ(ink(p, 104, 35, 112, 43), 15 + 4 + 10) << "current: the corner and the triangle";
    } else {
        EXPECT_NE(ink(p, 104, 35, 112, 43), empty) << "current is not drawn as empty";
    }
    std::string saved = patcher_text(p);
    EXPECT_EQ(saved_lines(saved, "#N vpreset"), (Lines{"#N vpreset 5;"})) << saved;
    EXPECT_EQ(saved_lines(saved, "#X append"),
              (Lines{"#X append 5 2 4 20 60 slider int 9 \\; 5 20 20 toggle int 0 \\;;"}));
    send_long(slider, "set", 0);
    console_clear();
    host_->click(global(p, h5, v5));
    settle();
    EXPECT_EQ(values(), (Lines{"p: 5", "s: 9", "t: 0"}));
    // A click outside the grid, below the rows, does nothing.
    console_clear();
    host_->click(global(p, 140, 45));
    settle();
    EXPECT_EQ(values(), Lines{});
}

// Stored messages longer than a line are split into "#X append" lines of one slot and joined
// again on loading; a preset not embedded saves only its size and name.
TEST_F(ui_boxes_e2e_preset_files, long_slots_split_into_lines_and_unembedded_presets_save_empty)
{
    t_patcher *p =
        open("#N vpreset 2;\r"
             "#X name mine;\r"
             "#X append 2 1 0 20 20 toggle int 1 \\; 0 20 20 toggle set 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 "
             "15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 \\;;\r"
             "#X append 2 1 0 20 20 toggle int 1 \\;;\r"
             "#P preset 100 20 47 27;\r"
             "#P toggle 20 20 15 0;\r"
             "#P newex 20 180 50 196617 print t;\r"
             "#P connect 1 0 0 0;\r");
    ASSERT_NE(p, nullptr) << text();
    auto b = boxes(p);
    ASSERT_EQ(b.size(), 3u) << text();
    patcher_loadbang(p);
    std::string saved = patcher_text(p);
    Lines appends = saved_lines(saved, "#X append 2 1 ");
    EXPECT_EQ(appends.size(), 2u) << saved;
    EXPECT_EQ(saved_lines(saved, "#X name"), (Lines{"#X name mine;"}));
    console_clear();
    send_long(b[0], "int", 2);
    Lines t = values();
    EXPECT_EQ(t, (Lines{"t: 1", "t: 1"})) << text();
    send_long(b[0], "embed", 0);
    saved = patcher_text(p);
    EXPECT_TRUE(saved_lines(saved, "#X append").empty()) << saved;
    EXPECT_EQ(saved_lines(saved, "#X embed"), (Lines{"#X embed 0;"}));
    EXPECT_EQ(saved_lines(saved, "#N vpreset"), (Lines{"#N vpreset 2;"}));
}

// Bad "#X append" slot numbers and file words are refused with a message; a preset file gives
// the preset its own lines only.
TEST_F(ui_boxes_e2e_preset_files, files_round_trip_and_bad_slots_and_names_are_refused)
{
    t_patcher *p = open("#N vpreset 1;\r"
                        "#X append 0 2 0 20 20 toggle int 1 \\;;\r"
                        "#X append 5000 2 0 20 20 toggle int 1 \\;;\r"
                        "#P preset 100 20 47 27;\r"
                        "#P toggle 20 20 15 0;\r"
                        "#P newex 20 180 50 196617 print t;\r"
                        "#P connect 1 0 0 0;\r");
    ASSERT_NE(p, nullptr) << text();
    EXPECT_EQ(count("\u2022 error: preset: append: slot 0 out of range 1 to 2048"), 1) << text();
    EXPECT_EQ(count("\u2022 error: preset: append: slot 5000 out of range 1 to 2048"), 1) << text();
    auto b = boxes(p);
    t_box *preset = b[0], *toggle = b[1];
    path_setdefault(folder_, 0);
    send_long(toggle, "int", 1);
    send_long(preset, "store", 2);
    settle();
    console_clear();
    give(preset, "write", {"../escape.txt"});
    EXPECT_EQ(count("\u2022 error: preset: write: ../escape.txt is not a file name"), 1) << text();
    t_atom words[2];
    words[0].a_type = A_LONG;
    words[0].a_w.w_long = 2049;
    words[1].a_type = A_SYM;
    words[1].a_w.w_sym = gensym("p.txt");
    typedmess(&preset->b_ob, gensym("read"), 2, words);
    EXPECT_EQ(count("\u2022 error: preset: read: slot 2049 out of range 1 to 2048"), 1) << text();
    give(preset, "write", {"p.txt"});
    settle();
    std::string file = read_file("p.txt");
    EXPECT_NE(file.find("#X append 2 2 1 20 20 toggle int 1 \\;"), std::string::npos) << file;

    // A file with lines that are not a preset's: they are left out, never sent.
    write_file("q.txt", file + "#P newex 20 20 50 196617 print hacked;\r;\rmax quit;\r#X append 3 2 1 20 20 "
                               "toggle int 0 \\;;\r");
    send_none(preset, "clearall");
    settle();
    console_clear();
    path_addsearchpath(folder_, 0);
    give(preset, "read", {"q.txt"});
    settle();
    EXPECT_EQ(count("\u2022 error: preset: q.txt: 2 lines that are not preset lines left out"), 1) << text();
    console_clear();
    send_long(preset, "int", 2);
    send_long(preset, "int", 3);
    EXPECT_EQ(values(), (Lines{"t: 1", "t: 0"})) << text();
    console_clear();
    give(preset, "read", {"missing.txt"});
    settle();
    EXPECT_EQ(count("\u2022 error: preset: missing.txt not found"), 1) << text();
}

// Damaged files change nothing: a binary one that does not read is reported, text of any bytes
// gives only the preset lines it holds.
TEST_F(ui_boxes_e2e_preset_files, damaged_files_are_reported_and_change_nothing)
{
    t_patcher *p = open("#P preset 100 20 47 27;\r#P toggle 20 20 15 0;\r");
    ASSERT_NE(p, nullptr) << text();
    t_box *preset = boxes(p)[0];
    path_addsearchpath(folder_, 0);
    write_file("junk", "\x00\x01qibb\xff\xfe#X append 1"s);
    setfiletype("junk", folder_, QIB_FOURCC('m', 'y', 'p', 'r'));
    give(preset, "name", {"mypr"});
    console_clear();
    give(preset, "read", {"junk"});
    settle();
    EXPECT_EQ(count("\u2022 error: junk: preset read failed"), 1) << text();
    give(preset, "name", {""});
    write_file("junk.txt", "#X append 1 2 \"unclosed ;\r#X append\r\x00\x01 {;;\r#X append 99999 2;\r"
                           "#X append 1 2 0 20 20;\r#X name;\r"s);
    console_clear();
    give(preset, "read", {"junk.txt"});
    settle();
    std::string saved = patcher_text(p);
    EXPECT_TRUE(saved_lines(saved, "#X append").empty()) << saved;
    EXPECT_NE(text().find("preset: append"), std::string::npos) << text();
}

// A named preset writes its files in the binary format under its type; one slot is written as
// slot 1 and read into the slot given.
TEST_F(ui_boxes_e2e_preset_files, typed_files_and_single_slots)
{
    t_patcher *p = open("#P preset 100 20 47 27;\r"
                        "#P toggle 20 20 15 0;\r"
                        "#P newex 20 180 50 196617 print t;\r"
                        "#P connect 1 0 0 0;\r");
    ASSERT_NE(p, nullptr) << text();
    auto b = boxes(p);
    t_box *preset = b[0], *toggle = b[1];
    path_setdefault(folder_, 0);
    path_addsearchpath(folder_, 0);
    give(preset, "name", {"mypr"});
    send_long(toggle, "int", 3);
    send_long(preset, "store", 2);
    settle();
    give(preset, "write", {"typed"});
    settle();
    std::string bytes = read_file("typed");
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.find("#X append"), std::string::npos) << "not text";
    t_fourcc type = 0;
    EXPECT_EQ(getfiletype("typed", folder_, &type), 0);
    EXPECT_EQ(type, QIB_FOURCC('m', 'y', 'p', 'r'));
    t_atom words[2];
    words[0].a_type = A_LONG;
    words[0].a_w.w_long = 2;
    words[1].a_type = A_SYM;
    words[1].a_w.w_sym = gensym("one");
    typedmess(&preset->b_ob, gensym("write"), 2, words);
    settle();
    EXPECT_EQ(read_file("one").find("#X append 1 2 "), std::string::npos) << "typed: binary";
    give(preset, "name", {""});
    typedmess(&preset->b_ob, gensym("write"), 2, words);
    settle();
    EXPECT_NE(read_file("one").find("#X append 1 2 1 20 20 toggle int 3 \\;"), std::string::npos)
        << read_file("one");

    // Read back: all slots from the typed file, then the one slot into slot 4.
    send_none(preset, "clearall");
    settle();
    give(preset, "name", {"mypr"});
    give(preset, "read", {"typed"});
    settle();
    give(preset, "name", {""});
    words[0].a_w.w_long = 4;
    typedmess(&preset->b_ob, gensym("read"), 2, words);
    settle();
    console_clear();
    for (long n : {1, 2, 3, 4})
        send_long(preset, "int", n);
    EXPECT_EQ(values(), (Lines{"t: 3", "t: 3"})) << text();
}

} // namespace
} // namespace qib::test
