// Toggles, buttons, sliders and number boxes as a user meets them in a shown patcher.
#include "ui_boxes_test.h"

#include <string>
#include <thread>

#include "kernel/method_table.h"
#include "patcher/boxcolor.h"
#include "toolkit/drag.h"
#include "platform/host/keys.h"
#include "platform/text/text.h"

namespace qib::test {
namespace {

using ui_boxes_e2e_toggle = UiBoxes;
using ui_boxes_e2e_button = UiBoxes;
using ui_boxes_e2e_slider = UiBoxes;
using ui_boxes_e2e_number = UiBoxes;

// A cord names its boxes by counting back from the newest, which is 0, so "connect 1 0 0 0" runs
// from the toggle's outlet to the print object. boxes() lists them in file order instead, so the
// toggle is boxes(p)[0].
const char kToggle[] = "#P toggle 20 20 15 0;\r#P newex 20 80 50 196617 print t;\r#P connect 1 0 0 0;\r";

// The toggle covers 20 to 35 both ways, so a click at 27 27 lands in its middle. It starts at 0,
// which makes the first click send 1 and the second 0.
TEST_F(ui_boxes_e2e_toggle, clicks_flip_it_numbers_pass_and_set_is_silent)
{
    t_patcher *p = open(kToggle);
    ASSERT_NE(p, nullptr) << text();
    t_box *t = boxes(p)[0];
    console_clear();
    host_->click(global(p, 27, 27));
    host_->click(global(p, 27, 27));
    EXPECT_EQ(printed("t:"), (std::vector<std::string>{"t: 1", "t: 0"}));
    t_atom five;
    five.a_type = A_LONG;
    five.a_w.w_long = 5;
    console_clear();
    // A number goes through as it is: 5 comes out as 5, not as 1, and the box draws its cross for
    // it.
    typedmess(&t->b_ob, gensym("int"), 1, &five);
    settle();
    EXPECT_EQ(printed("t:"), (std::vector<std::string>{"t: 5"}));
    // The cross: its strokes run corner to corner, inside the frame.
    for (int d : {4, 7, 10})
        EXPECT_LT(pixel(p, 20 + d, 20 + d).red, 0x8000) << d;
    // A point on the other stroke: 11 across and 3 down from the corner add up to 14, the last
    // pixel of a 15-pixel box.
    EXPECT_LT(pixel(p, 31, 23).red, 0x8000);
    // Copied from five, so the atom keeps its A_LONG type and needs just a new value.
    t_atom zero = five;
    zero.a_w.w_long = 0;
    console_clear();
    typedmess(&t->b_ob, gensym("set"), 1, &zero);
    settle();
    EXPECT_TRUE(printed("t:").empty());
    for (int d : {4, 7, 10})
        EXPECT_GT(pixel(p, 20 + d, 20 + d).red, 0x8000) << d;
    EXPECT_EQ(box_lines(p).substr(0, box_lines(p).find('\n')), "#P toggle 20 20 15 0;");
}

// 65536 has no low 16 bits set and gives 0, 70000 less 65536 gives 4464, and -1 stays -1 because
// the result is signed. The floats lose their fraction towards zero, 0.9 to 0 and -1.5 to -1. The
// first bang then finds -1, which counts as on, and gives 0; the second gives 1.
TEST_F(ui_boxes_e2e_toggle, values_keep_their_low_16_bits)
{
    t_patcher *p = open(kToggle);
    ASSERT_NE(p, nullptr) << text();
    t_box *t = boxes(p)[0];
    console_clear();
    for (t_atom_long n : {65536, 70000, -1}) {
        t_atom a;
        a.a_type = A_LONG;
        a.a_w.w_long = n;
        typedmess(&t->b_ob, gensym("int"), 1, &a);
    }
    for (double f : {0.9, -1.5}) {
        t_atom a;
        a.a_type = A_FLOAT;
        a.a_w.w_float = static_cast<float>(f);
        typedmess(&t->b_ob, gensym("float"), 1, &a);
    }
    typedmess(&t->b_ob, gensym("bang"), 0, nullptr);
    typedmess(&t->b_ob, gensym("bang"), 0, nullptr);
    EXPECT_EQ(printed("t:"),
              (std::vector<std::string>{"t: 0", "t: 4464", "t: -1", "t: 0", "t: -1", "t: 0", "t: 1"}));
}

// A value from another thread is stored at once; the box is drawn on the main thread.
TEST_F(ui_boxes_e2e_toggle, a_value_from_another_thread_draws_on_the_main_thread)
{
    t_patcher *p = open(kToggle + std::string("#P slider 60 20 15 128 0 1;\r"));
    ASSERT_NE(p, nullptr) << text();
    t_box *t = boxes(p)[0];
    t_box *s = boxes(p)[2];
    // The toggle has to read as empty before the thread starts; otherwise the dark pixel at the
    // end would prove nothing about the value sent.
    ASSERT_GT(pixel(p, 27, 27).red, 0x8000);
    std::thread other([&] {
        t_atom a;
        a.a_type = A_LONG;
        a.a_w.w_long = 1;
        typedmess(&t->b_ob, gensym("set"), 1, &a);
        a.a_w.w_long = 10;
        typedmess(&s->b_ob, gensym("size"), 1, &a);
    });
    // The join comes before any check, since the thread holds references to t and s on this stack
    // and its sends must be finished when the pixels are read.
    other.join();
    EXPECT_GT(pixel(p, 27, 27).red, 0x8000) << "not drawn off the main thread";
    // A slider is its range plus 7 pixels high: 128 gives 135 here, and the new size of 10 gives
    // 17 once settle() has let the main thread do its work.
    EXPECT_EQ(s->b_rect.bottom - s->b_rect.top, 135);
    settle();
    EXPECT_LT(pixel(p, 27, 27).red, 0x8000);
    EXPECT_EQ(s->b_rect.bottom - s->b_rect.top, 17);
}

// A missing size becomes 15 and a missing position 50 50. One mistyped number costs the whole
// rectangle: "10.5 20 15" falls back to 50 50 15 15 although its last two numbers are good. A
// coordinate past 16 bits wraps, 70000 to 4464.
TEST_F(ui_boxes_e2e_toggle, box_lines_with_missing_or_mistyped_positions_take_the_defaults)
{
    t_patcher *p = open("#P toggle 100 40;\r#P toggle;\r#P button 10.5 20 15;\r#P toggle 70000 20 15 0;\r");
    ASSERT_NE(p, nullptr) << text();
    auto b = boxes(p);
    ASSERT_EQ(b.size(), 4u) << text();
    // Gives a box as "left top width height", the order of the numbers on its line.
    auto rect = [](t_box *x) {
        return std::to_string(x->b_rect.left) + " " + std::to_string(x->b_rect.top) + " " +
               std::to_string(x->b_rect.right - x->b_rect.left) + " " +
               std::to_string(x->b_rect.bottom - x->b_rect.top);
    };
    EXPECT_EQ(rect(b[0]), "100 40 15 15");
    EXPECT_EQ(rect(b[1]), "50 50 15 15");
    EXPECT_EQ(rect(b[2]), "50 50 15 15");
    EXPECT_EQ(b[3]->b_rect.left, 4464);
    // A "user" line naming a built-in box makes that box, not a placeholder.
    t_patcher *q = open("#P user toggle 30 40 20 0;\r", "user.pat");
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(boxes(q).size(), 1u);
    EXPECT_FALSE(boxes(q)[0]->b_bogus);
    EXPECT_EQ(box_lines(q), "#P toggle 30 40 20 0;\n");
}

// Counting back from the newest, the button is 2, the print object 1 and the message box 0. The
// cords therefore run from the button to print and from the message box to the button.
const char kButton[] =
    "#P button 20 20 15 0;\r#P newex 20 80 50 196617 print b;\r#P message 80 20 30 196617 bang;\r"
    "#P connect 2 0 1 0;\r#P connect 0 0 2 0;\r";

// There are two ways to light the button, and they end differently: a press keeps it lit until the
// mouse goes up, while a bang through the inlet lights it for a fixed time. The idle and held
// colours are sampled from the box itself, so the test depends on no particular colour.
TEST_F(ui_boxes_e2e_button, a_click_and_a_message_bang_once_and_flash)
{
    t_patcher *p = open(kButton);
    ASSERT_NE(p, nullptr) << text();
    gfx::RGBColor idle = pixel(p, 28, 28);
    console_clear();
    host_->mouse_down(global(p, 28, 28));
    settle();
    EXPECT_EQ(printed("b:"), (std::vector<std::string>{"b: bang"}));
    gfx::RGBColor held = pixel(p, 28, 28);
    EXPECT_NE(held, idle);
    // 500 ms is well past the 150 ms of a flash, so a button still lit here is lit by the press
    // and not by a timer.
    advance(500);
    EXPECT_EQ(pixel(p, 28, 28), held) << "held until the release";
    host_->mouse_up(global(p, 28, 28));
    settle();
    EXPECT_EQ(pixel(p, 28, 28), idle);
    // The count is still one after the release, so the bang belongs to the press alone.
    EXPECT_EQ(printed("b:").size(), 1u);

    console_clear();
    host_->click(global(p, 90, 26)); // the message box "bang"
    settle();
    EXPECT_EQ(printed("b:"), (std::vector<std::string>{"b: bang"}));
    EXPECT_EQ(pixel(p, 28, 28), held);
    // 100 ms is inside the flash and the further 80 make 180, past its end at 150. The two
    // readings bracket the time without resting on the exact millisecond.
    advance(100);
    EXPECT_EQ(pixel(p, 28, 28), held);
    advance(80);
    EXPECT_EQ(pixel(p, 28, 28), idle) << "the flash ends 150 ms after it is drawn";
}

TEST_F(ui_boxes_e2e_button, ten_bangs_make_one_flash_and_colours_outside_the_table_are_ignored)
{
    t_patcher *p = open(kButton);
    ASSERT_NE(p, nullptr) << text();
    t_box *b = boxes(p)[0];
    gfx::RGBColor idle = pixel(p, 28, 28);
    console_clear();
    for (int i = 0; i < 10; ++i) {
        typedmess(&b->b_ob, gensym("bang"), 0, nullptr);
        advance(10);
    }
    EXPECT_EQ(printed("b:").size(), 10u);
    // The loop has used 100 ms, so this is 160 ms after the first bang but just 70 after the last.
    // The button is idle again because the flash is timed from its start; a timer restarted by
    // each bang would still be running.
    advance(60);
    EXPECT_EQ(pixel(p, 28, 28), idle);
    for (t_atom_long n : {16, -1, 3}) {
        t_atom a;
        a.a_type = A_LONG;
        a.a_w.w_long = n;
        typedmess(&b->b_ob, gensym("color"), 1, &a);
        settle();
    }
    EXPECT_EQ(b->b_color, 3u);
    EXPECT_NE(box_lines(p).find("#P button 20 20 15 3;"), std::string::npos) << box_lines(p);
    // Made through "#N", the colour is the atom after the size.
    t_symbol *name = gensym("ui.button.patcher");
    // The name must stand for the patcher while the box is made, as the first argument is that
    // symbol and not a pointer. It is unbound straight afterwards, so the global symbol does not
    // go on pointing at this test's patcher.
    symbol_setthing(name, &p->p_ob);
    t_atom args[5];
    args[0].a_type = A_SYM;
    args[0].a_w.w_sym = name;
    // The arguments after the name come to 41 42 43 7: left, top, size and colour. That is where
    // the 43 and the 7 checked below come from.
    for (int i = 1; i < 5; ++i) {
        args[i].a_type = A_LONG;
        args[i].a_w.w_long = i == 4 ? 7 : 40 + i;
    }
    auto *made = static_cast<t_box *>(typedmess(g_qib_qnewobj, gensym("vbutton"), 5, args));
    symbol_setthing(name, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->b_color, 7u);
    EXPECT_EQ(made->b_rect.right - made->b_rect.left, 43);
}

// The disc: 10 pixels for a 15-pixel button, width - 6 made even otherwise, one pixel further in
// for an odd width.
TEST_F(ui_boxes_e2e_button, the_disc_follows_the_width)
{
    t_patcher *p = open("#P button 20 20 15 0;\r#P button 60 20 20 0;\r#P button 100 20 21 0;\r");
    ASSERT_NE(p, nullptr) << text();
    // The three buttons have 0 as their last number, so their discs are painted in entry 0 of the
    // colour table.
    BoxRGB c = box_getcolor(0);
    gfx::RGBColor disc{c.red, c.green, c.blue};
    // Walks the pixel row through the button's middle and returns where the disc's colour first
    // appears, counted from the button's left edge, and how many pixels lie from the first match
    // to the last. If no pixel matched it would return "-1 1".
    auto span = [&](int left, int size) {
        int first = -1, last = -1;
        int v = 20 + size / 2;
        for (int h = left; h < left + size; ++h)
            if (pixel(p, h, v) == disc) {
                if (first < 0)
                    first = h - left;
                last = h - left;
            }
        return std::to_string(first) + " " + std::to_string(last - first + 1);
    };
    EXPECT_EQ(span(20, 15), "3 10");
    EXPECT_EQ(span(60, 20), "3 14");
    // 21 less 6 is 15, made even 14. Starting at 4, the disc ends at 18 and leaves three pixels on
    // the right.
    EXPECT_EQ(span(100, 21), "4 14");
}

// After the width come the range, the offset and the multiplier. With 0 and 1 the output is the
// step itself, 0 to 127.
const char kSlider[] =
    "#P slider 20 20 15 128 0 1;\r#P newex 20 200 50 196617 print s;\r#P connect 1 0 0 0;\r";

TEST_F(ui_boxes_e2e_slider, a_drag_from_bottom_to_top_outputs_every_step_once)
{
    t_patcher *p = open(kSlider);
    ASSERT_NE(p, nullptr) << text();
    t_box *s = boxes(p)[0];
    EXPECT_EQ(s->b_rect.bottom - s->b_rect.top, 135);
    console_clear();
    typedmess(&s->b_ob, gensym("bang"), 0, nullptr);
    // The row of step 0. Each pixel higher is one step more, so step 127 lies at 150 - 127 = 23,
    // which is the 20 + 3 read after the drag.
    int bottom = 20 + 128 + 2;
    host_->mouse_down(global(p, 27, bottom));
    host_->mouse_drag(global(p, 27, bottom + 5)); // below the lowest step: nothing
    // The drag runs on to the window's top, far above row 23. The rows past the top step stay at
    // 127 and must add no line to the output.
    for (int v = bottom - 1; v >= 0; --v)
        host_->mouse_drag(global(p, 27, v));
    host_->mouse_up(global(p, 27, 0));
    settle();
    // One line for each step from 0 to 127. The bang and the press on the lowest row come before
    // the drag, and between them they may leave a single "s: 0".
    std::vector<std::string> want;
    for (int i = 0; i < 128; ++i)
        want.push_back("s: " + std::to_string(i));
    EXPECT_EQ(printed("s:"), want);
    // The bar at the top step.
    EXPECT_LT(pixel(p, 27, 20 + 3).red, 0x8000);
    EXPECT_GT(pixel(p, 27, bottom).red, 0x8000);
}

// The output is the step times the multiplier plus the offset: 5 * 2 + 10 = 20. A multiplier of
// 5000 is held at 1024, so 2 gives 2048 - 3 = 2045. With a multiplier of 0 both 7 and 500 give the
// offset, -3. Setting "min" or "mult" sends nothing, hence four lines for four numbers.
TEST_F(ui_boxes_e2e_slider, offset_and_multiplier_scale_the_output_and_the_line_saves_back)
{
    t_patcher *p =
        open("#P slider 20 20 15 128 10 2;\r#P newex 20 200 50 196617 print s;\r#P connect 1 0 0 0;\r");
    ASSERT_NE(p, nullptr) << text();
    t_box *s = boxes(p)[0];
    auto send = [&](const char *sel, t_atom_long n) {
        t_atom a;
        a.a_type = A_LONG;
        a.a_w.w_long = n;
        typedmess(&s->b_ob, gensym(sel), 1, &a);
    };
    console_clear();
    send("int", 5);
    settle();
    EXPECT_LT(pixel(p, 27, 20 + 128 + 2 - 5).red, 0x8000) << "the bar five pixels above the bottom";
    send("min", -3);
    send("mult", 5000);
    send("int", 2);
    send("mult", 0);
    send("int", 7);
    send("int", 500);
    EXPECT_EQ(printed("s:"), (std::vector<std::string>{"s: 20", "s: 2045", "s: -3", "s: -3"}));
    settle();
    EXPECT_LT(pixel(p, 27, 20 + 3).red, 0x8000) << "500 draws at the top";
    EXPECT_EQ(box_lines(p).substr(0, box_lines(p).find('\n')), "#P slider 20 20 15 128 -3 0;");
    // The range is held between 1 and 1024, and with the 7 pixels of frame that makes heights of 8
    // and 1031.
    send("size", 2000);
    EXPECT_EQ(s->b_rect.bottom - s->b_rect.top, 1031);
    send("size", 0);
    EXPECT_EQ(s->b_rect.bottom - s->b_rect.top, 8);
    // A multiplier of 0 is kept and saved when a message sets it, but one read from a file becomes
    // 1.
    t_patcher *q = open("#P slider 20 20 15 128 4 0;\r", "zero.pat");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(box_lines(q), "#P slider 20 20 15 128 4 1;\n");
}

// The three numbers after the font size 9 are the minimum, the maximum and the flags. Flags of 3
// put both limits in force, so the first box holds to 0 to 10; the second has flags 0 and no
// limits. Each box feeds its own print object, n and m.
const char kNumbers[] = "#P number 20 20 35 9 0 10 3 3 0 0 0 255 255 255 0 0 0 0 0 0;\r"
                        "#P newex 20 120 50 196617 print n;\r"
                        "#P number 100 20 35 9 0 0 0 3 0 0 0 255 255 255 0 0 0 0 0 0;\r"
                        "#P newex 100 120 50 196617 print m;\r"
                        "#P connect 3 0 2 0;\r#P connect 1 0 0 0;\r";

// Sends the keys one at a time, as a keyboard would, so the box sees each character before the
// next. "\r" stands for Return.
void type(host::HeadlessHost *h, const std::string &keys)
{
    for (char c : keys)
        h->text(std::string(1, c));
}

TEST_F(ui_boxes_e2e_number, typed_digits_go_out_on_return_within_the_range)
{
    t_patcher *p = open(kNumbers);
    ASSERT_NE(p, nullptr) << text();
    t_box *n = boxes(p)[0];
    console_clear();
    host_->click(global(p, 40, 26));
    EXPECT_EQ(p->p_hilited, n);
    EXPECT_TRUE(printed("n:").empty());
    type(host_, "12");
    EXPECT_TRUE(printed("n:").empty()) << "nothing goes out before Return";
    type(host_, "\r");
    EXPECT_EQ(printed("n:"), (std::vector<std::string>{"n: 10"}));
    // A typed number past 32 bits stops at the range, it does not wrap.
    t_box *m = boxes(p)[2];
    host_->click(global(p, 120, 26));
    console_clear();
    type(host_, "99999999999\r-12\r");
    // A minus sign after a digit is ignored, so this entry goes out as 1.
    type(host_, "1-");
    type(host_, "\r");
    EXPECT_EQ(printed("m:"), (std::vector<std::string>{"m: 2147483647", "m: -12", "m: 1"}));
    (void)m;
}

// One pixel up is one step, and the press itself sends nothing. The second box stops at its
// maximum of 10 after ten of the fifteen pixels. By then the mouse is at row 17, above the box's
// top at 20, so the drag also has to follow outside the box.
TEST_F(ui_boxes_e2e_number, a_drag_up_by_five_pixels_outputs_five_steps)
{
    t_patcher *p = open(kNumbers);
    ASSERT_NE(p, nullptr) << text();
    console_clear();
    host_->mouse_down(global(p, 117, 27));
    for (int i = 1; i <= 5; ++i)
        host_->mouse_drag(global(p, 117, 27 - i));
    host_->mouse_up(global(p, 117, 22));
    settle();
    EXPECT_EQ(printed("m:"), (std::vector<std::string>{"m: 1", "m: 2", "m: 3", "m: 4", "m: 5"}));
    // At the maximum a drag outputs nothing while the value stays pinned.
    console_clear();
    host_->mouse_down(global(p, 37, 27));
    for (int i = 1; i <= 15; ++i)
        host_->mouse_drag(global(p, 37, 27 - i));
    host_->mouse_up(global(p, 37, 12));
    std::vector<std::string> want;
    for (int i = 1; i <= 10; ++i)
        want.push_back("n: " + std::to_string(i));
    EXPECT_EQ(printed("n:"), want);
}

// The limits: the first value is 0 raised to the minimum, "min" above the maximum raises it,
// "flags" keeps the limit bits; the value protocol hands out one atom.
TEST_F(ui_boxes_e2e_number, limits_flags_and_the_value_protocol)
{
    t_patcher *p = open("#P number 20 20 35 9 5 3 3 3 0 0 0 255 255 255 0 0 0 0 0 0;\r"
                        "#P newex 20 200 50 196617 print n;\r"
                        "#P number 20 50 35 9 -5 0 1 3 0 0 0 255 255 255 0 0 0 0 0 0;\r"
                        "#P connect 2 0 1 0;\r#P connect 0 0 1 0;\r");
    ASSERT_NE(p, nullptr) << text();
    t_box *a = boxes(p)[0], *b = boxes(p)[2];
    // Sends a message whose arguments are all integers. An empty list gives a message with no
    // arguments, which is how "max" is told to drop its limit.
    auto send = [](t_box *x, const char *sel, std::vector<t_atom_long> v) {
        std::vector<t_atom> at(v.size());
        for (std::size_t i = 0; i < v.size(); ++i) {
            at[i].a_type = A_LONG;
            at[i].a_w.w_long = v[i];
        }
        typedmess(&x->b_ob, gensym(sel), static_cast<short>(at.size()), at.data());
    };
    console_clear();
    send(a, "bang", {});
    send(b, "bang", {});
    send(a, "min", {10}); // raises the maximum of 3 to 10; the value stays until the next one
    send(a, "bang", {});
    send(a, "int", {50});
    send(a, "flags", {0}); // the limit bits stay
    // Had "flags 0" cleared the limits, -50 would come out as it is; the minimum still raises it
    // to 10.
    send(a, "int", {-50});
    send(a, "max", {}); // no upper limit now
    send(a, "int", {50});
    EXPECT_EQ(printed("n:"), (std::vector<std::string>{"n: 5", "n: 0", "n: 5", "n: 10", "n: 10", "n: 50"}));
    method get = zgetfn(&a->b_ob, gensym("getvalueof"));
    method set = zgetfn(&a->b_ob, gensym("setvalueof"));
    ASSERT_TRUE(get && set);
    // The count and pointer start empty and the method fills in both. The caller owns the atom it
    // gets back and frees it with the size of the one atom counted.
    long ac = 0;
    t_atom *av = nullptr;
    call_method<void *(void *, long *, t_atom **)>(get, a, &ac, &av);
    ASSERT_EQ(ac, 1);
    ASSERT_NE(av, nullptr);
    EXPECT_EQ(av->a_w.w_long, 50);
    freebytes(av, sizeof(t_atom));
    console_clear();
    // A count of 1 with no atoms behind it must be turned down before the pointer is read: the box
    // keeps quiet and the call returns null.
    EXPECT_EQ(call_method<void *(void *, long, t_atom *)>(set, a, 1, nullptr), nullptr);
    EXPECT_TRUE(printed("n:").empty());
}

// A box freed while the mouse drags it takes its drag with it.
TEST_F(ui_boxes_e2e_number, a_box_freed_during_its_drag_ends_the_drag)
{
    for (const char *line : {"#P number 20 20 35 9 0 0 0 3 0 0 0 255 255 255 0 0 0 0 0 0;\r",
                             "#P slider 20 20 15 128 0 1;\r", "#P button 20 20 15 0;\r"}) {
        t_patcher *p = open(line, "freed.pat");
        ASSERT_NE(p, nullptr) << text();
        host_->mouse_down(global(p, 27, 27));
        // The box goes while the mouse button is still down. The move and the release that follow
        // are meant for a box that no longer exists, so freeing it must also have ended the drag.
        freeobject(boxes(p)[0]);
        host_->mouse_drag(global(p, 27, 20));
        host_->mouse_up(global(p, 27, 20));
        settle();
        EXPECT_FALSE(qib_isdragging()) << line;
        freeobject(p);
    }
}

// Typed entry in the other formats and the flonum's two drag steps.
TEST_F(ui_boxes_e2e_number, note_hex_binary_and_flonum_entry)
{
    // The flags choose the format: 256 for notes, 16 for hex and 2048 for binary. All four boxes
    // are wired to the same print object, so their output appears in one list in the order typed.
    t_patcher *p =
        open("#P number 20 20 35 9 0 0 256 3 0 0 0 255 255 255 0 0 0 0 0 0;\r"
             "#P newex 20 200 50 196617 print n;\r"
             "#P number 20 50 35 9 0 0 16 3 0 0 0 255 255 255 0 0 0 0 0 0;\r"
             "#P number 20 80 35 9 0 0 2048 3 0 0 0 255 255 255 0 0 0 0 0 0;\r"
             "#P flonum 20 110 60 9 0 0 0 3 0 0 0 255 255 255 0 0 0 0 0 0;\r"
             "#P connect 4 0 3 0;\r#P connect 2 0 3 0;\r#P connect 1 0 3 0;\r#P connect 0 0 3 0;\r");
    ASSERT_NE(p, nullptr) << text();
    t_box *note = boxes(p)[0];
    t_atom a;
    a.a_type = A_LONG;
    a.a_w.w_long = 60;
    typedmess(&note->b_ob, gensym("set"), 1, &a);
    host_->click(global(p, 40, 26));
    console_clear();
    // Notes go out key by key, with no Return. From 60, "d" picks the D of the same octave, 62;
    // "4" moves it up to octave 4, 74; and the capital "G" means G sharp there, 72 + 8 = 80.
    type(host_, "d4G");
    EXPECT_EQ(printed("n:"), (std::vector<std::string>{"n: 62", "n: 74", "n: 80"}));
    // The A in the octave that starts at 120 would be 129, past the top note 127, so the box takes
    // the one an octave lower, 117.
    a.a_w.w_long = 120;
    typedmess(&note->b_ob, gensym("set"), 1, &a);
    console_clear();
    type(host_, "a");
    EXPECT_EQ(printed("n:"), (std::vector<std::string>{"n: 117"}));
    host_->click(global(p, 40, 56));
    console_clear();
    type(host_, "f\rF\r10\r");
    host_->click(global(p, 40, 86));
    // The 2 is no binary digit and is dropped, leaving 101, which is 5. The character 0x03 ends
    // the entry just as "\r" does.
    type(host_, "2101\x03");
    EXPECT_EQ(printed("n:"), (std::vector<std::string>{"n: 15", "n: 15", "n: 16", "n: 5"}));
    host_->click(global(p, 40, 116));
    console_clear();
    type(host_, ".5\r-1.25\r");
    EXPECT_EQ(printed("n:"), (std::vector<std::string>{"n: 0.500000", "n: -1.250000"}));
    // 3.75 dragged up one pixel: left of its digits in units, right of them in hundredths.
    t_box *fl = boxes(p)[4];
    t_atom f;
    f.a_type = A_FLOAT;
    f.a_w.w_float = 3.75f;
    // The silent "set" puts 3.75 back before each drag. At 22 the step is a whole unit and drops
    // the fraction, giving 4 and not 4.75; at 50 it adds a hundredth, giving 3.76.
    for (int h : {22, 50}) {
        typedmess(&fl->b_ob, gensym("set"), 1, &f);
        console_clear();
        host_->mouse_down(global(p, h, 116));
        host_->mouse_drag(global(p, h, 115));
        host_->mouse_up(global(p, h, 115));
        EXPECT_EQ(printed("n:"), (std::vector<std::string>{h == 22 ? "n: 4.000000" : "n: 3.760000"})) << h;
    }
}

// The text a number box draws, compared with the expected string drawn the same way.
class number_text : public UiBoxes {
protected:
    // The pixels of the box's text area.
    std::vector<gfx::RGBColor> area(t_patcher *p, t_box *b)
    {
        std::vector<gfx::RGBColor> v;
        for (int y = b->b_rect.top + 2; y < b->b_rect.bottom - 2; ++y)
            for (int x = b->b_rect.left + 7; x < b->b_rect.right - 1; ++x)
                v.push_back(pixel(p, x, y));
        return v;
    }
    // Draws s over the box's own text area in the window and reads the same pixels back, so the
    // glyphs come from the same font code as the box's. This destroys what the box drew: take
    // area() of the real drawing first.
    std::vector<gfx::RGBColor> expected(t_patcher *p, t_box *b, const std::string &s)
    {
        gfx::GrafPort *port = host_->window_port(p->p_wind->w_wptr);
        // The current port is global drawing state, so it is saved here and put back before the
        // pixels are read.
        gfx::GrafPtr was = nullptr;
        gfx::GetPort(&was);
        gfx::SetPort(port);
        gfx::Rect r{static_cast<int16_t>(b->b_rect.top + 2), static_cast<int16_t>(b->b_rect.left + 7),
                    static_cast<int16_t>(b->b_rect.bottom - 2), static_cast<int16_t>(b->b_rect.right - 1)};
        gfx::RGBColor bg{0xFFFF, 0xFFFF, 0xFFFF}, fg{0, 0, 0};
        // EraseRect fills with the background colour, so the colours must be set before it. White
        // and black match the 255 255 255 and 0 0 0 on the box lines tested.
        gfx::RGBBackColor(&bg);
        gfx::RGBForeColor(&fg);
        gfx::EraseRect(&r);
        gfx::TextFont(b->b_fontindex);
        gfx::TextSize(static_cast<int16_t>(b->b_fsize));
        gfx::TextFace(0);
        gfx::FontInfo fi;
        gfx::GetFontInfo(&fi);
        // The baseline follows from the font: with an ascent of 9, a descent of 2 and no leading
        // it lies 10 pixels below the box's top. The pen starts 8 pixels in, one past the left
        // edge of the compared area.
        gfx::MoveTo(static_cast<int16_t>(b->b_rect.left + 8),
                    static_cast<int16_t>(b->b_rect.top + fi.ascent + (fi.descent + fi.leading) / 2));
        gfx::DrawText(s.data(), 0, static_cast<int16_t>(s.size()));
        gfx::SetPort(was);
        return area(p, b);
    }
};
using ui_boxes_e2e_number_shows = number_text;

struct Shown {
    const char *line; // the box's "#P" line after the keyword, with its value to follow
    const char *value;
    const char *text;
};

TEST_F(ui_boxes_e2e_number_shows, each_display_format_as_drawn)
{
    // A flonum whose box is too narrow for 1234.5678 but wide enough for 1234.57.
    t_patcher *probe = open("#P toggle 5 5 15 0;\r", "probe.pat");
    // This patcher is opened just for its window, whose port the text is measured in.
    ASSERT_NE(probe, nullptr);
    gfx::GrafPtr was = nullptr;
    gfx::GetPort(&was);
    gfx::SetPort(host_->window_port(probe->p_wind->w_wptr));
    gfx::TextFont(3);
    gfx::TextSize(9);
    int w57 = gfx::TextWidth("1234.57", 0, 7);
    gfx::SetPort(was);
    // The text starts 8 pixels in, so this width leaves two pixels after 1234.57, too few for the
    // two further digits of 1234.5678.
    std::string narrow = std::to_string(9 + w57 + 1);
    // Under 1024 each octal digit counts from 1, so 9, which is 1 and 1 in base eight, shows as
    // 22. 256 and 4096 name the same note an octave apart, C#3 and C#4 for 61. A value above 127
    // has no note name and shows "+". A whole number in a flonum keeps its point, "3.".
    const Shown kCases[] = {
        {"number 20 20 60 9 0 0 16 3 0 0 0 255 255 255 0 0 0 0 0 0", "255", "FF"},
        {"number 20 20 60 9 0 0 2048 3 0 0 0 255 255 255 0 0 0 0 0 0", "5", "101"},
        {"number 20 20 60 9 0 0 1024 3 0 0 0 255 255 255 0 0 0 0 0 0", "9", "22"},
        {"number 20 20 60 9 0 0 256 3 0 0 0 255 255 255 0 0 0 0 0 0", "61", "C#3"},
        {"number 20 20 60 9 0 0 4096 3 0 0 0 255 255 255 0 0 0 0 0 0", "61", "C#4"},
        {"number 20 20 60 9 0 0 256 3 0 0 0 255 255 255 0 0 0 0 0 0", "128", "+"},
        {"flonum 20 20 60 9 0 0 0 3 0 0 0 255 255 255 0 0 0 0 0 0", "3", "3."},
        {"flonum 20 20 60 9 0 0 0 3 0 0 0 255 255 255 0 0 0 0 0 0", "0.25", "0.25"},
    };
    int k = 0;
    // Each case opens a patcher under its own numbered name, so no box is left over from the case
    // before. A failed ASSERT leaves just this lambda, and the remaining cases still run.
    auto check = [&](const std::string &line, const char *value, const std::string &want) {
        t_patcher *p = open("#P " + line + ";\r", "shown" + std::to_string(k++) + ".pat");
        ASSERT_NE(p, nullptr) << text();
        t_box *b = boxes(p)[0];
        t_atom a;
        std::string v = value;
        // A point in the value makes it a float atom; without one it goes as an integer, even to a
        // flonum, as "3" does.
        if (v.find('.') != std::string::npos) {
            a.a_type = A_FLOAT;
            a.a_w.w_float = std::stof(v);
        } else {
            a.a_type = A_LONG;
            a.a_w.w_long = std::stol(v);
        }
        typedmess(&b->b_ob, gensym("set"), 1, &a);
        settle();
        // Copied before expected() runs, because that paints over these very pixels.
        std::vector<gfx::RGBColor> drawn = area(p, b);
        EXPECT_EQ(drawn, expected(p, b, want)) << line << " holding " << value << " should show " << want;
    };
    for (const Shown &c : kCases)
        check(c.line, c.value, c.text);
    check("flonum 20 20 " + narrow + " 9 0 0 0 3 0 0 0 255 255 255 0 0 0 0 0 0", "1234.5678", "1234.57");
}

} // namespace
} // namespace qib::test
