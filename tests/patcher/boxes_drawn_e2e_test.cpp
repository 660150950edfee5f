// Boxes as the program draws them and the focus box's menu commands, through the program's own
// start-up on the headless host with the patcher shown: box colours read from the preferences at
// start and drawn on boxes, cords and comments; the Edit menu reaching the focus box; the boxes'
// frames, marks, text and pressed look.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qib_program.h"

#include "app/clipboard.h"
#include "app/menus.h"
#include "app/startup.h"
#include "files/binfile.h"
#include "kernel/method_table.h"
#include "kernel/registry.h"
#include "patcher/commands.h"
#include "patcher/screen.h"
#include "platform/gfx/port.h"
#include "platform/host/headless/headless_host.h"

namespace qib::test {
namespace {

// Written into the preferences folder before the program starts.
const char kBoxColours[] = "qib boxcolor 3 10 20 30 0;\r";

const bool s_prefs_written = [] {
    StartedProgram::before_start() = [](const std::string &config) {
        std::filesystem::create_directories(config + "/qib");
        std::ofstream(config + "/qib/qibboxcolors.txt", std::ios::binary) << kBoxColours;
    };
    return true;
}();

// "#P user focus.text x y w h word": a box that holds a word, takes the focus when clicked and
// answers the clipboard commands with it.
struct TextBox {
    t_box b;
    t_symbol *word;
};

t_messlist *s_text_class = nullptr;
std::vector<std::string> s_heard;

void *text_bcopy(TextBox *x)
{
    s_heard.push_back("bcopy");
    clipboard_puttext(x->word->s_name);
    return nullptr;
}
void *text_bpaste(TextBox *x)
{
    std::string t;
    s_heard.push_back("bpaste");
    if (clipboard_gettext(t))
        x->word = gensym(t.c_str());
    return nullptr;
}
void *text_bfont(TextBox *, long font, long size)
{
    s_heard.push_back("bfont " + std::to_string(font) + " " + std::to_string(size));
    return nullptr;
}
void *text_click(TextBox *, t_point, long) { return nullptr; }
// Its whole word is selected.
void *text_bselected(TextBox *x, long *start, long *end)
{
    *start = 0;
    *end = static_cast<long>(std::strlen(x->word->s_name));
    return nullptr;
}
void *text_bcut(TextBox *x)
{
    s_heard.push_back("bcut");
    return text_bcopy(x);
}
void text_free(TextBox *x) { box_free(&x->b); }

void *text_new(t_symbol *, long argc, t_atom *argv)
{
    if (argc < 6 || argv[0].a_type != A_OBJ)
        return nullptr;
    auto *p = reinterpret_cast<t_patcher *>(argv[0].a_w.w_obj);
    auto n = [&](int i) { return argv[i].a_type == A_LONG ? static_cast<long>(argv[i].a_w.w_long) : 0L; };
    auto *x = static_cast<TextBox *>(newobject(s_text_class));
    box_new(&x->b, p, BOX_FLAG_HILITEABLE, n(1), n(2), n(1) + n(3), n(2) + n(4));
    x->b.b_firstin = &x->b.b_ob;
    x->word = argv[5].a_type == A_SYM ? argv[5].a_w.w_sym : gensym("");
    box_ready(&x->b);
    return x;
}

// The same without "bpaste".
t_messlist *s_readonly_class = nullptr;

void *readonly_new(t_symbol *s, long argc, t_atom *argv)
{
    auto *x = static_cast<TextBox *>(text_new(s, argc, argv));
    if (x)
        x->b.b_ob.o_messlist = s_readonly_class + 1;
    return x;
}

void text_setup(long)
{
    c_new(gensym("focus.text"), reinterpret_cast<method>(text_free), sizeof(TextBox), 0, 0);
    add_direct<&text_bcopy>("bcopy");
    add_direct<&text_bcut>("bcut");
    add_direct<&text_bselected>("bselected");
    add_direct<&text_bpaste>("bpaste");
    add_direct<&text_bfont>("bfont");
    addmess(reinterpret_cast<method>(text_click), "click", ARG_DIRECT, 0);
}

void readonly_setup(long)
{
    c_new(gensym("focus.readonly"), reinterpret_cast<method>(text_free), sizeof(TextBox), 0, 0);
    add_direct<&text_bcopy>("bcopy");
    add_direct<&text_bcut>("bcut");
    add_direct<&text_bselected>("bselected");
    addmess(reinterpret_cast<method>(text_click), "click", ARG_DIRECT, 0);
}

class BoxesShown : public StartedProgram {
protected:
    void SetUp() override
    {
        StartedProgram::SetUp();
        if (!s_text_class) {
            const char gimme[] = {ARG_GIMME, 0};
            c_setup(nullptr, nullptr, 0, nullptr);
            text_setup(0);
            c_install(&s_text_class);
            registry_add("focus.text", reinterpret_cast<method>(text_new), gimme);
            c_setup(nullptr, nullptr, 0, nullptr);
            readonly_setup(0);
            c_install(&s_readonly_class);
            registry_add("focus.readonly", reinterpret_cast<method>(readonly_new), gimme);
        }
        s_heard.clear();
        host_ = host::headless();
        ASSERT_NE(host_, nullptr);
    }
    t_patcher *open(const std::string &name, const std::string &lines)
    {
        write_file(name, "qib v2;\r#N vpatcher 100 100 500 400;\r" + lines + "#P pop;\r");
        auto *p = static_cast<t_patcher *>(app_opendocument(dir_ + "/" + name));
        if (p) {
            patcher_vis(p);
            host_->flush_updates();
        }
        return p;
    }
    // The colour at a point local to the window as 0xRRGGBB.
    uint32_t pixel(t_patcher *p, int h, int v)
    {
        gfx::GrafPort *port = host_->window_port(p->p_wind->w_wptr);
        return gfx::GetPixelRGB(port, h - port->portRect.left, v - port->portRect.top);
    }
    int pixels(t_patcher *p, int l, int t, int r, int b, uint32_t rgb)
    {
        int n = 0;
        for (int v = t; v < b; ++v)
            for (int h = l; h < r; ++h)
                n += pixel(p, h, v) == rgb;
        return n;
    }
    t_point global(t_patcher *p, int h, int v)
    {
        return host::make_point(p->p_wind->w_x1 + h, p->p_wind->w_y1 + v);
    }
    t_menuinfo menu_states(t_patcher *p)
    {
        t_menuinfo m;
        wind_getmenuinfo(p->p_wind, &m, nullptr, nullptr);
        return m;
    }
    // For a look at the window while writing a test: QIB_TEST_SNAPSHOT=file.png.
    void snapshot(t_patcher *p)
    {
        if (const char *to = std::getenv("QIB_TEST_SNAPSHOT"))
            host_->snapshot_png(p->p_wind->w_wptr, to);
    }
    host::HeadlessHost *host_ = nullptr;
};

constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000;

// ---- Box colours ----

using boxcolor_e2e = BoxesShown;

TEST_F(boxcolor_e2e, the_preferences_colour_is_read_at_start_and_boxes_cords_and_comments_draw_in_colour)
{
    t_patcher *p = open("colours.pat", "#P newex 20 100 60 196617 print colour;\r"
                                       "#P newex 20 60 60 196617 receive colour;\r"
                                       "#P message 200 60 140 196617 \\; qib getboxcolor 3 colour;\r"
                                       "#P newex 20 20 120 196617 metro 100;\r"
                                       "#B color 3;\r"
                                       "#P comment 200 120 120 196617 red words here;\r"
                                       "#B frgb 200 0 0;\r"
                                       "#P newex 200 200 60 196617 print a;\r"
                                       "#P newex 200 160 60 196617 loadbang;\r"
                                       "#P connect 3 0 6 0;\r"
                                       "#P lcolor 4;\r"
                                       "#P connect 0 0 1 0;\r"
                                       "#P connect 5 0 6 0;\r");
    ASSERT_NE(p, nullptr) << text();
    snapshot(p);
    // The setting answers from the table start-up read.
    console_clear();
    host_->click(global(p, 260, 66));
    EXPECT_EQ(lines(), std::vector<std::string>{"colour: 10 20 30 "});
    // The object box's inner coloured lines (at top + 1 and bottom - 2), away from its inlet mark.
    const uint32_t entry3 = 0x0A141E;
    EXPECT_EQ(pixel(p, 80, 21), entry3);
    EXPECT_EQ(pixel(p, 80, 35), entry3);
    // Its black inner lines and frame stay black.
    EXPECT_EQ(pixel(p, 80, 22), kBlack);
    EXPECT_EQ(pixel(p, 80, 20), kBlack);
    // A box without colour draws those lines in entry 0.
    EXPECT_EQ(pixel(p, 60, 101), 0xAAAAAA);
    // The cord from [metro] to [print] in entry 3 (lcolor 4), the others black.
    EXPECT_GT(pixels(p, 20, 38, 30, 60, entry3), 10);
    EXPECT_EQ(pixels(p, 20, 38, 30, 60, kBlack), 0);
    EXPECT_GT(pixels(p, 200, 178, 210, 200, kBlack), 10);
    // The comment's text in its own colour, nothing of it black.
    EXPECT_GT(pixels(p, 200, 120, 320, 134, 0xC80000), 20);
    EXPECT_EQ(pixels(p, 200, 120, 320, 134, kBlack), 0);
}

TEST_F(boxcolor_e2e, a_colour_index_outside_the_table_draws_in_the_default_colour)
{
    t_rgbcolor c{1, 2, 3};
    box_getcolor(nullptr, 16, &c);
    EXPECT_EQ(c.red, 0xAAAA);
    box_getcolor(nullptr, -1, &c);
    EXPECT_EQ(c.green, 0xAAAA);
    // Set at run time and read back through the application object.
    t_patcher *p = open("setcolour.pat", "#P newex 20 100 60 196617 print got;\r"
                                         "#P newex 20 60 60 196617 receive got;\r"
                                         "#P message 200 60 160 196617 \\; qib getboxcolor 16 got;\r"
                                         "#P message 200 20 160 196617 \\; qib getboxcolor 0 got;\r"
                                         "#P connect 2 0 3 0;\r");
    ASSERT_NE(p, nullptr) << text();
    console_clear();
    host_->click(global(p, 260, 26));
    host_->click(global(p, 260, 66));
    EXPECT_EQ(lines(), std::vector<std::string>{"got: 170 170 170 "});
}

// ---- The focus box ----

using focus_box_e2e = BoxesShown;

TEST_F(focus_box_e2e, edit_copy_reaches_the_focus_box_and_paste_follows_what_it_answers)
{
    t_patcher *p = open("focus.pat", "#P user focus.readonly 20 60 80 20 fixed;\r"
                                     "#P user focus.text 20 20 80 20 hello;\r");
    ASSERT_NE(p, nullptr) << text();
    // Without a focus box the commands reach nothing.
    host_->pick_menu(kMenuEdit, 5);
    EXPECT_TRUE(s_heard.empty());

    host_->click(global(p, 30, 30));
    ASSERT_NE(hilite_box(), nullptr);
    clipboard_puttext("");
    ASSERT_TRUE(host_->pick_menu(kMenuEdit, 5)); // Copy
    EXPECT_EQ(s_heard, std::vector<std::string>{"bcopy"});
    std::string clip;
    ASSERT_TRUE(clipboard_gettext(clip));
    EXPECT_EQ(clip, "hello");
    // A box that answers "bpaste" makes Paste available while the clipboard holds text.
    EXPECT_TRUE(menu_states(p).i_paste);
    ASSERT_TRUE(host_->pick_menu(kMenuEdit, 6)); // Paste
    EXPECT_EQ(s_heard.back(), "bpaste");
    call_method<void *(void *, long, long)>(zgetfn(&p->p_ob, gensym("font")), &p->p_ob, 12, 4);
    EXPECT_EQ(s_heard.back(), "bfont 4 12");

    // One that does not answer it leaves Paste off.
    host_->click(global(p, 30, 70));
    EXPECT_FALSE(menu_states(p).i_paste);
    s_heard.clear();
    ASSERT_TRUE(host_->pick_menu(kMenuEdit, 5));
    EXPECT_EQ(s_heard, std::vector<std::string>{"bcopy"});
    ASSERT_TRUE(clipboard_gettext(clip));
    EXPECT_EQ(clip, "fixed");
    EXPECT_EQ(menu_states(p).i_font, p->p_deffont);
    EXPECT_EQ(menu_states(p).i_size, p->p_defsize);

    // A click on nothing clears the focus: Paste is off again and nothing hears Copy.
    host_->click(global(p, 300, 250));
    EXPECT_EQ(hilite_box(), nullptr);
    EXPECT_FALSE(menu_states(p).i_paste);
    s_heard.clear();
    host_->pick_menu(kMenuEdit, 5);
    EXPECT_TRUE(s_heard.empty());
}

TEST_F(focus_box_e2e, a_protected_patcher_cannot_be_saved)
{
    t_patcher *plain = open("plain.pat", "#P newex 20 20 60 196617 + 5;\r");
    ASSERT_NE(plain, nullptr) << text();
    EXPECT_TRUE(menu_states(plain).i_save);

    const char *body = "#N vpatcher 10 10 400 400;\r#P newex 10 10 60 196617 + 5;\r#P pop;\r";
    t_binbuf *b = binbuf_new();
    char *mem = const_cast<char *>(body);
    binbuf_text(b, &mem, static_cast<long>(std::strlen(body)));
    g_qib_paranoid = true;
    ASSERT_EQ(binbuf_write(b, "protected.pat", folder_, 1), 0);
    g_qib_paranoid = false;
    freeobject(b);
    auto *prot = static_cast<t_patcher *>(app_opendocument(dir_ + "/protected.pat"));
    ASSERT_NE(prot, nullptr) << text();
    EXPECT_FALSE(menu_states(prot).i_save);
    EXPECT_FALSE(menu_states(prot).i_print);
}

TEST_F(focus_box_e2e, an_inactive_window_keeps_its_focus_box_for_when_it_is_active_again)
{
    t_patcher *p = open("keep.pat", "#P user focus.text 20 20 80 20 kept;\r");
    ASSERT_NE(p, nullptr) << text();
    host_->click(global(p, 30, 30));
    t_box *b = hilite_box();
    ASSERT_NE(b, nullptr);
    method activate = zgetfn(&p->p_ob, gensym("activate"));
    call_method<void *(void *, long)>(activate, &p->p_ob, 0);
    EXPECT_EQ(hilite_box(), nullptr);
    EXPECT_EQ(p->p_savehilitebox, b);
    call_method<void *(void *, long)>(activate, &p->p_ob, 1);
    EXPECT_EQ(hilite_box(), b);
    EXPECT_EQ(p->p_savehilitebox, nullptr);
    // The focus box's keys; a box going away stops being the focus box.
    EXPECT_EQ(hilite_clear(), 1);
    EXPECT_EQ(hilite_clear(), 0);
    hilite_settarget(p, b);
    freeobject(&b->b_ob);
    EXPECT_EQ(hilite_box(), nullptr);
    EXPECT_EQ(hilite_keyevent('a', 0, 0), 0);
}

} // namespace
} // namespace qib::test

namespace qib::test {
namespace {

using found2_e2e = BoxesShown;

TEST_F(found2_e2e, boxes_take_the_height_their_text_needs_and_save_their_own_bytes)
{
    const std::string body = "#P window setfont Geneva 9.;\r#P window linecount 1;\r"
                             "#P message 20 20 120 196617 \\; qib getboxcolor 3 x;\r"
                             "#P window setfont Geneva 12.;\r"
                             "#P newex 20 80 60 196620 receive something long;\r"
                             "#P window setfont Geneva 9.;\r"
                             "#P message 200 20 60 196617 one two three four five;\r"
                             "#P message 200 100 60 196617 hello;\r";
    t_patcher *p = open("tall.pat", body);
    ASSERT_NE(p, nullptr) << text();
    snapshot(p);
    pixel(p, 0, 0); // the window as seen: a headless window nobody reads lays out no text
    // Taller than the files' frames (15 and 17 pixels): every line of text lies inside.
    std::vector<t_box *> b; // the newest (the last line) first
    for (t_box *x = p->p_box; x; x = x->b_next)
        b.push_back(x);
    ASSERT_EQ(b.size(), 4u);
    for (t_box *x : {b[1], b[2], b[3]})
        EXPECT_GT(x->b_rect.bottom - x->b_rect.top, 17) << x->b_rect.left << " " << x->b_rect.top;
    EXPECT_EQ(b[0]->b_rect.bottom - b[0]->b_rect.top, 15); // one line, as the file has it
    // Nothing is drawn in the rows below a box (no text spills out of its frame).
    for (t_box *x : b)
        EXPECT_EQ(pixels(p, x->b_rect.left, x->b_rect.bottom, x->b_rect.right, x->b_rect.bottom + 6, kWhite),
                  (x->b_rect.right - x->b_rect.left) * 6)
            << x->b_rect.left << " " << x->b_rect.top;
    // Shown, the document still saves the bytes it was read from.
    EXPECT_EQ(patcher_text(p), "qib v2;\r#N vpatcher 100 100 500 400;\r" + body + "#P pop;\r");
}

TEST_F(found2_e2e, a_line_break_after_a_semicolon_is_a_break_and_draws_no_glyph)
{
    // examples/hello.pat's quitting box, and a semicolon alone.
    t_patcher *p = open("semi.pat", "#P message 20 20 120 196617 \\; qib quit;\r"
                                    "#P message 200 20 120 196617 \\;;\r");
    ASSERT_NE(p, nullptr) << text();
    snapshot(p);
    pixel(p, 0, 0); // read: laid out
    const uint32_t fill = 0xF2F2F2;
    auto ink = [&](int l, int t, int r, int bt) { return (r - l) * (bt - t) - pixels(p, l, t, r, bt, fill); };
    t_box *alone = p->p_box, *broken = p->p_box->b_next;
    ASSERT_EQ(broken->b_rect.left, 20);
    // Two lines: the semicolon, then the words.
    const int line = 11, first = broken->b_rect.top + 2;
    EXPECT_GE(broken->b_rect.bottom - broken->b_rect.top, 2 * line + 4);
    // The first line holds the semicolon and nothing after it: the same pixels as the semicolon
    // alone, and the box's fill beyond.
    EXPECT_EQ(ink(21, first, 30, first + line), ink(201, first, 210, first + line));
    EXPECT_GT(ink(21, first, 30, first + line), 0);
    EXPECT_EQ(ink(30, first, 130, first + line), 0);
    EXPECT_EQ(ink(210, first, 310, first + line), 0);
    // The second line holds the words.
    EXPECT_GT(ink(24, first + line, 100, broken->b_rect.bottom - 3), 20);
    EXPECT_EQ(broken->b_rect.bottom - broken->b_rect.top, alone->b_rect.bottom - alone->b_rect.top);
}

TEST_F(found2_e2e, a_message_box_set_often_is_erased_and_drawn_in_one_step)
{
    t_patcher *p = open("often.pat", "#P message 20 20 100 196617 first words;\r");
    ASSERT_NE(p, nullptr) << text();
    t_box *b = p->p_box;
    auto words = [&] { return pixels(p, 22, 22, 118, 34, kBlack); };
    ASSERT_GT(words(), 20);
    for (int i = 0; i < 100; ++i) {
        t_atom a[2];
        atom_setsym(a, gensym(i % 2 ? "other" : "changed"));
        atom_setlong(a + 1, i);
        typedmess(&b->b_ob, gensym("set"), 2, a);
        // Until the redraw runs, the window shows the old text, never a blank box.
        EXPECT_GT(words(), 20) << i;
        host_->advance(10);
        EXPECT_GT(words(), 20) << i;
    }
}

TEST_F(found2_e2e, object_boxes_draw_their_inner_lines_and_message_boxes_their_marks_and_margin)
{
    t_patcher *p = open("look.pat", "#P newex 20 20 80 196617 print look;\r"
                                    "#P message 20 80 80 196617 hello;\r");
    ASSERT_NE(p, nullptr) << text();
    snapshot(p);
    // The object box: frame, grey line, black line inside its top and bottom; the inside in the
    // box background.
    const t_boxrect o = p->p_box->b_next->b_rect;
    ASSERT_EQ(o.top, 20);
    const int h = 60;
    EXPECT_EQ(pixel(p, h, o.top), kBlack);
    EXPECT_EQ(pixel(p, h, o.top + 1), 0xAAAAAAu);
    EXPECT_EQ(pixel(p, h, o.top + 2), kBlack);
    EXPECT_EQ(pixel(p, h, o.bottom - 3), kBlack);
    EXPECT_EQ(pixel(p, h, o.bottom - 2), 0xAAAAAAu);
    EXPECT_EQ(pixel(p, h, o.bottom - 1), kBlack);
    EXPECT_EQ(pixel(p, o.right - 3, o.top + 4), 0xF2F2F2u);
    // The message box: its inlet mark at the top left, its outlet mark at the bottom left.
    const t_boxrect m = p->p_box->b_rect;
    for (int x = m.left + 1; x < m.left + 9; ++x) {
        EXPECT_EQ(pixel(p, x, m.top + 1), kBlack) << x;
        EXPECT_EQ(pixel(p, x, m.bottom - 2), kBlack) << x;
    }
    EXPECT_EQ(pixel(p, m.left + 20, m.top + 1), 0xF2F2F2u);
    // Its text keeps clear of the frame: no ink in the three columns inside the left edge.
    EXPECT_EQ(pixels(p, m.left + 1, m.top + 2, m.left + 4, m.bottom - 2, kBlack), 0);
    EXPECT_GT(pixels(p, m.left + 4, m.top + 2, m.right - 1, m.bottom - 2, kBlack), 20);
}

TEST_F(found2_e2e, a_held_message_box_looks_pressed_until_released)
{
    t_patcher *p = open("held.pat", "#P newex 20 100 60 196617 print held;\r"
                                    "#P message 20 20 80 196617 press me;\r"
                                    "#P connect 0 0 1 0;\r");
    ASSERT_NE(p, nullptr) << text();
    const t_boxrect m = p->p_box->b_rect;
    const uint32_t dark = 0x222222; // the pressed look's top and left edges
    ASSERT_EQ(pixels(p, m.left, m.top, m.right, m.bottom, dark), 0);
    console_clear();
    host_->mouse_down(global(p, 50, 26));
    host_->flush_updates();
    // Sent on mouse-down, pressed while held.
    EXPECT_EQ(lines(), std::vector<std::string>{"held: press me "});
    EXPECT_GT(pixels(p, m.left, m.top, m.right, m.bottom, dark), 30);
    host_->advance(50);
    EXPECT_GT(pixels(p, m.left, m.top, m.right, m.bottom, dark), 30);
    host_->mouse_up(global(p, 50, 26));
    host_->flush_updates();
    EXPECT_EQ(pixels(p, m.left, m.top, m.right, m.bottom, dark), 0);
    EXPECT_GT(pixels(p, m.left + 4, m.top + 2, m.right - 1, m.bottom - 2, kBlack), 20);
    EXPECT_EQ(lines(), std::vector<std::string>{"held: press me "});
}

// ---- The patcher's commands ----

using patcher_commands_e2e = BoxesShown;

TEST_F(patcher_commands_e2e, sending_to_the_back_and_front_keeps_the_order_of_the_boxes_moved)
{
    t_patcher *p = open("order.pat", "#P newex 20 20 60 196617 + 3;\r#P newex 20 60 60 196617 + 2;\r"
                                     "#P newex 20 100 60 196617 + 1;\r#P newex 20 140 60 196617 + 0;\r");
    ASSERT_NE(p, nullptr) << text();
    auto order = [&] {
        std::string o;
        for (t_box *b = p->p_box; b; b = b->b_next)
            o += static_cast<t_atombuf *>(b->b_binbuf)->a_argv[1].a_w.w_long + '0';
        return o;
    };
    ASSERT_EQ(order(), "0123"); // from the back
    for (t_box *b = p->p_box; b; b = b->b_next)
        b->b_selected = order().find(static_cast<char>(
                            static_cast<t_atombuf *>(b->b_binbuf)->a_argv[1].a_w.w_long + '0')) >= 2;
    typedmess(&p->p_ob, gensym("sendtoback"), 0, nullptr);
    EXPECT_EQ(order(), "2301");
    typedmess(&p->p_ob, gensym("bringtofront"), 0, nullptr);
    EXPECT_EQ(order(), "0123");
    // A box taken into the background goes behind every foreground box.
    for (t_box *b = p->p_box; b; b = b->b_next)
        b->b_selected = b == p->p_box->b_next->b_next->b_next;
    typedmess(&p->p_ob, gensym("includebg"), 0, nullptr);
    EXPECT_EQ(order(), "3012");
    EXPECT_TRUE(p->p_box->b_background);
    typedmess(&p->p_ob, gensym("excludebg"), 0, nullptr);
    EXPECT_FALSE(p->p_box->b_background);
    // In front of the background boxes, behind the rest.
    p->p_box->b_background = 1;
    patcher_bringboxinfrontofbackground(p, p->p_box->b_next->b_next->b_next);
    EXPECT_EQ(order(), "3201");
    p->p_box->b_background = 0;
    typedmess(&p->p_ob, gensym("ignoreclick"), 0, nullptr);
    EXPECT_TRUE(p->p_box->b_ignoreclick);
    typedmess(&p->p_ob, gensym("respondtoclick"), 0, nullptr);
    EXPECT_FALSE(p->p_box->b_ignoreclick);
}

TEST_F(patcher_commands_e2e, hidden_layers_are_not_drawn)
{
    t_patcher *p = open("layers.pat", "#P newex 20 20 60 196617 + 1;\r");
    ASSERT_NE(p, nullptr) << text();
    EXPECT_EQ(pixel(p, 40, 20), kBlack);
    typedmess(&p->p_ob, gensym("showfg"), 0, nullptr);
    host_->flush_updates();
    EXPECT_EQ(pixel(p, 40, 20), kWhite);
    typedmess(&p->p_ob, gensym("showfg"), 0, nullptr);
    host_->flush_updates();
    EXPECT_EQ(pixel(p, 40, 20), kBlack);
    for (const char *toggle : {"showbg", "showconnections", "showpalette", "showimages", "lockbg"})
        typedmess(&p->p_ob, gensym(toggle), 0, nullptr);
    EXPECT_TRUE(p->p_bghidden && p->p_hideconnections && p->p_hidepalette && p->p_hideimages &&
                p->p_bglocked);
}

TEST_F(patcher_commands_e2e, an_abstraction_offers_to_open_its_own_file_and_copies_carry_box_text)
{
    write_file("inner.pat", "qib v2;\r#N vpatcher 10 10 200 200;\r#P newex 20 20 60 196617 + 1;\r#P pop;\r");
    t_patcher *p = open("outer.pat", "#P newex 20 20 60 196617 inner;\r");
    ASSERT_NE(p, nullptr) << text();
    t_box *b = p->p_box;
    ASSERT_TRUE(b->b_firstin && ispatcher(b->b_firstin)) << text();
    auto *inner = reinterpret_cast<t_patcher *>(b->b_firstin);
    method cm = zgetfn(&inner->p_ob, gensym("contextmenu"));
    ASSERT_NE(cm, nullptr);
    long item = 0;
    char item_text[256] = {};
    call_method<void *(void *, long *, char *)>(cm, &inner->p_ob, &item, item_text);
    EXPECT_EQ(item, 1);
    EXPECT_EQ(std::string(item_text), "Open Original \xD2inner.pat\xD3");
    // The document itself offers nothing.
    item = 0;
    item_text[0] = 0;
    call_method<void *(void *, long *, char *)>(cm, &p->p_ob, &item, item_text);
    EXPECT_EQ(item, 0);
    EXPECT_EQ(item_text[0], 0);

    t_binbuf *w = binbuf_new();
    patcher_copyboxtext(p, b, w);
    p->p_nselect = 1;
    patcher_savecopycount(p, w);
    char **h = sysmem_newhandle(0);
    long size = 0;
    binbuf_totext(w, h, &size);
    EXPECT_EQ(std::string(*h, static_cast<size_t>(size)),
              "#P window clipboard copytext inner #E;\r#P window clipboard copycount 1;\r");
    sysmem_freehandle(h);
    freeobject(w);
    p->p_nselect = 0;
}

TEST_F(patcher_commands_e2e, the_palette_bar_table_and_its_getters)
{
    EXPECT_EQ(patcher_getinternalbarsym(0), gensym("newobj"));
    EXPECT_EQ(patcher_getinternalbarsym(8), gensym("inlet"));
    EXPECT_EQ(patcher_getinternalbarsym(11), gensym("bpatcher"));
    EXPECT_EQ(patcher_getinternalbarsym(12), nullptr);
    EXPECT_NE(patcher_getinternalbarfun(9), nullptr);
    EXPECT_EQ(patcher_getinternalbarfun(-1), nullptr);
    t_boxrect r;
    patcher_makebarrect(2, &r);
    EXPECT_EQ(r.left, 25);
    EXPECT_EQ(r.right, 43);
    EXPECT_EQ(r.bottom, 20);
    EXPECT_FALSE(patcher_isuser(gensym("print")));
    EXPECT_FALSE(patcher_loadeduser(gensym("nosuchclass")));
    // The palette's inlet maker makes a 15-pixel inlet box.
    t_patcher *p = open("bar.pat", "");
    ASSERT_NE(p, nullptr);
    auto make = reinterpret_cast<void *(*)(t_patcher *, long, long)>(patcher_getinternalbarfun(8));
    auto *in = static_cast<t_box *>(make(p, 30, 40));
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->b_rect.right - in->b_rect.left, 15);
    EXPECT_TRUE(in->b_inlet);
}

// A box that shows a patcher inside itself lends it a port and clips its drawing.
struct Holder {
    t_box b;
    gfx::GWorldPtr world;
    int clips;
};
t_messlist *s_holder_class = nullptr;
void *holder_setport(Holder *x) { return x->world; }
void *holder_boxclip(Holder *x)
{
    ++x->clips;
    return nullptr;
}
void holder_setup(long)
{
    c_new(gensym("test.holder"), nullptr, sizeof(Holder), 0, 0);
    add_direct<&holder_setport>("setport");
    add_direct<&holder_boxclip>("boxclip");
}

TEST_F(patcher_commands_e2e, a_patcher_shown_in_a_box_draws_in_the_port_the_box_lends_it)
{
    if (!s_holder_class) {
        c_setup(nullptr, nullptr, 0, nullptr);
        holder_setup(0);
        c_install(&s_holder_class);
    }
    t_patcher *outer = open("holder.pat", "");
    ASSERT_NE(outer, nullptr);
    auto *h = static_cast<Holder *>(newobject(s_holder_class));
    box_new(&h->b, outer, 0, 10, 10, 110, 110);
    const gfx::Rect bounds{0, 0, 100, 100};
    ASSERT_EQ(gfx::NewGWorld(&h->world, 32, &bounds, nullptr, nullptr, 0), 0);
    h->clips = 0;
    t_patcher *inner = rpatcher_new(0, 0, 100, 100, 1, 0);
    ASSERT_NE(inner, nullptr);
    h->b.b_firstin = &inner->p_ob;
    h->b.b_visible = 1;
    inner->p_vnewobj = &h->b;
    // Not shown in a window of its own: the box's port is the patcher's.
    void *was = patcher_setport(inner);
    EXPECT_EQ(gfx::GetQDPort(), h->world);
    if (was)
        gfx::SetPort(static_cast<gfx::GrafPtr>(was));
    patcher_clip(inner);
    EXPECT_EQ(h->clips, 1);
    // Its queue draws there, clipped by the box.
    t_atom a[5];
    for (int i = 0; i < 4; ++i)
        atom_setlong(a + i, i < 2 ? 20 : (i == 2 ? 60 : 196617));
    atom_setsym(a + 4, gensym("print"));
    auto *b = static_cast<t_box *>(typedmess(&inner->p_ob, gensym("newex"), 5, a));
    ASSERT_NE(b, nullptr);
    box_spool(b);
    host_->advance(10);
    EXPECT_EQ(h->clips, 2);
    EXPECT_EQ(gfx::GetPixelRGB(h->world, 40, 20), kBlack);
    freeobject(&inner->p_ob);
    h->b.b_firstin = nullptr;
    gfx::DisposeGWorld(h->world);
    box_free(&h->b);
    freeobject(&h->b.b_ob);
}

TEST_F(patcher_commands_e2e, boxes_write_their_state_and_message_texts_become_recent)
{
    t_patcher *p = open("states.pat", "#P message 20 20 100 196617 one $1 two;\r"
                                      "#P comment 20 60 100 196617 a note;\r#B frgb 10 20 30;\r"
                                      "#N comlet left in;\r#P inlet 20 100 15 0;\r");
    ASSERT_NE(p, nullptr) << text();
    t_box *in = p->p_box, *com = in->b_next, *msg = com->b_next;
    auto state = [](t_box *b) {
        t_binbuf *w = binbuf_new();
        t_atom a;
        atom_setsym(&a, gensym("before"));
        binbuf_insert(w, nullptr, 1, &a);
        call_method<void *(void *, t_binbuf *)>(zgetfn(&b->b_ob, gensym("pstate")), &b->b_ob, w);
        char **h = sysmem_newhandle(0);
        long size = 0;
        binbuf_totext(w, h, &size);
        std::string out(*h, static_cast<size_t>(size));
        sysmem_freehandle(h);
        freeobject(w);
        return out;
    };
    // The message box's state goes first; the others follow what is there.
    EXPECT_EQ(state(msg), "message one $1 two;\rbefore;\r");
    EXPECT_EQ(state(com), "before;\rcomment 0 10 20 30;\r");
    EXPECT_EQ(state(in), "before;\r#N inlet left in;\r");
    // Opening its inspector waits for the queue; no inspector file is on this search path.
    console_clear();
    typedmess(&msg->b_ob, gensym("open"), 0, nullptr);
    EXPECT_TRUE(lines().empty()) << text();
    host_->advance(10);
    EXPECT_EQ(lines(), std::vector<std::string>{"no inspector for message"});
    EXPECT_TRUE(iscomment(com));
    EXPECT_FALSE(iscomment(msg));
    EXPECT_FALSE(isnewex(msg));
    EXPECT_FALSE(newex_knows(msg, gensym("bang")));

    // Edited text (the "eval" that ends editing) is remembered, newest first, for the pop-up.
    method eval = zgetfn(&msg->b_ob, gensym("eval"));
    call_method<void *(void *, long)>(eval, &msg->b_ob, 1);
    t_atom words[6];
    for (int i = 0; i < 6; ++i)
        atom_setsym(words + i, gensym("wordy"));
    typedmess(&msg->b_ob, gensym("set"), 6, words);
    call_method<void *(void *, long)>(eval, &msg->b_ob, 1);
    t_sysmenu m = ::sysmenu_new(1267, "");
    EXPECT_EQ(vmessage_buildrecentmenu(m), 2);
    char item[256] = {};
    ::sysmenu_gettext(m, 1, item);
    EXPECT_EQ(std::string(item), "wordy wordy wordy wordy word\xC9");
    ::sysmenu_gettext(m, 2, item);
    EXPECT_EQ(std::string(item).rfind("one ", 0), 0u) << item;
    ::sysmenu_dispose(m);
}

} // namespace
} // namespace qib::test
