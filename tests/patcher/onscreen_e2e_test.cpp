// The patcher on screen, through the program's own start-up on the headless host: boxes drawn
// back to front from the redraw queue, clicks reaching the frontmost box, the focus box and its
// keys, coalesced redraws, and the message box drawn and clicked.
#include <string>
#include <vector>

#include "headless_program.h"
#include "qib_program.h"

#include "app/startup.h"
#include "kernel/method_table.h"
#include "kernel/registry.h"
#include "patcher/screen.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/port.h"
#include "platform/host/headless/headless_host.h"

namespace qib::test {
namespace {

// "#P user onscreen.rec x y w h colour": a box whose "update" paints its interior in one of two
// colours and which records its updates, clicks and keys.
struct Rec {
    // The box must stay the first member: rec() casts a t_box pointer from the patcher's list
    // straight to Rec, which works only while both start at the same address.
    t_box b;
    long colour;
    int updates;
    std::vector<std::string> *log;
};

// Null until the first SetUp has installed the class; later tests in the same process find it set
// and do not register the class again.
t_messlist *s_rec_class = nullptr;
std::vector<std::string> s_log;

// Channels run to 0xFFFF, so index 0 is full red and index 1 full blue.
const gfx::RGBColor kColours[2] = {{0xFFFF, 0, 0}, {0, 0, 0xFFFF}};

// Counts the call before painting, so a test can compare updates before and after a redraw.
void *rec_update(Rec *x)
{
    ++x->updates;
    gfx::Rect r{x->b.b_rect.top, x->b.b_rect.left, x->b.b_rect.bottom, x->b.b_rect.right};
    // One pixel on each side is left for the frame: a box from x 20 to 100 is painted from 21 to
    // 98, and column 99 keeps the frame's colour.
    gfx::InsetRect(&r, 1, 1);
    gfx::RGBColor was;
    // The foreground colour belongs to the port, not to this box, so it is put back after
    // painting; otherwise whatever is drawn next would take this box's colour.
    gfx::GetForeColor(&was);
    // The mask keeps the index inside the two-entry table whatever number the box line gives.
    gfx::RGBForeColor(&kColours[x->colour & 1]);
    gfx::PaintRect(&r);
    gfx::RGBForeColor(&was);
    return nullptr;
}

// Logs the colour, which tells the boxes apart, and the point as received; the tests expect it in
// window coordinates, not global ones.
void *rec_click(Rec *x, t_point pt, long)
{
    s_log.push_back("click " + std::to_string(x->colour) + " " + std::to_string(pt.h) + " " +
                    std::to_string(pt.v));
    return nullptr;
}

void *rec_key(Rec *x, long ch, long, long code)
{
    s_log.push_back("key " + std::to_string(x->colour) + " " + std::to_string(ch) + " " +
                    std::to_string(code));
    return nullptr;
}

// A Rec owns nothing beyond its box, so freeing the box part is all the cleanup there is.
void rec_free(Rec *x) { box_free(&x->b); }

void *rec_new(t_symbol *, long argc, t_atom *argv)
{
    // Six atoms are needed: the patcher, then x, y, w, h and colour. With fewer, or no object in
    // front, no box is made and null is returned.
    if (argc < 6 || argv[0].a_type != A_OBJ)
        return nullptr;
    auto *p = reinterpret_cast<t_patcher *>(argv[0].a_w.w_obj);
    // An argument that is not an integer reads as 0.
    auto n = [&](int i) { return argv[i].a_type == A_LONG ? static_cast<long>(argv[i].a_w.w_long) : 0L; };
    auto *x = static_cast<Rec *>(newobject(s_rec_class));
    // box_new takes two corners while the line gives a size: "60 60 80 60" becomes left 60, top
    // 60, right 140, bottom 120.
    box_new(&x->b, p, BOX_FLAG_HILITEABLE, n(1), n(2), n(1) + n(3), n(2) + n(4));
    // The box is its own first receiver; no separate object stands behind it.
    x->b.b_firstin = &x->b.b_ob;
    x->colour = n(5);
    x->updates = 0;
    // Comes after colour and updates are set, so that an update from here on finds both filled in.
    box_ready(&x->b);
    return x;
}

void rec_setup(long)
{
    c_new(gensym("onscreen.rec"), reinterpret_cast<method>(rec_free), sizeof(Rec), 0, 0);
    add_direct<&rec_update>("update");
    addmess(reinterpret_cast<method>(rec_click), "click", ARG_DIRECT, 0);
    add_direct<&rec_key>("key");
}

class onscreen_e2e : public StartedProgram {
protected:
    void SetUp() override
    {
        StartedProgram::SetUp();
        if (!s_rec_class) {
            // The order matters: the class is defined by rec_setup between c_setup and c_install,
            // and c_install then stores it in s_rec_class, which rec_new needs.
            c_setup(nullptr, nullptr, 0, nullptr);
            rec_setup(0);
            c_install(&s_rec_class);
            const char gimme[] = {ARG_GIMME, 0};
            // ARG_GIMME hands rec_new the atoms as a count and an array, which is why it checks
            // their number and types itself.
            registry_add("onscreen.rec", reinterpret_cast<method>(rec_new), gimme);
        }
        s_log.clear();
        host_ = host::headless();
        ASSERT_NE(host_, nullptr);
    }
    // Shows the window and flushes its updates before returning, so tests can read pixels at once.
    // Returns null when the document does not open.
    t_patcher *open(const std::string &lines)
    {
        write_file("screen.pat", "qib v2;\r#N vpatcher 100 100 500 400;\r" + lines + "#P pop;\r");
        auto *p = static_cast<t_patcher *>(app_opendocument(dir_ + "/screen.pat"));
        if (p) {
            patcher_vis(p);
            host_->flush_updates();
        }
        return p;
    }
    // The colour at a point local to the window, read from its port.
    gfx::RGBColor pixel(t_patcher *p, int h, int v) { return window_pixel(host_, p, h, v); }
    t_point global(t_patcher *p, int h, int v)
    {
        return host::make_point(p->p_wind->w_x1 + h, p->p_wind->w_y1 + v);
    }
    // An object's o_messlist is matched against the entry after s_rec_class, not s_rec_class
    // itself. This test runs before the cast, so colour is read only from boxes that really are a
    // Rec.
    static Rec *rec(t_patcher *p, long colour)
    {
        for (t_box *b = p->p_box; b; b = b->b_next)
            if (b->b_ob.o_messlist == s_rec_class + 1 && reinterpret_cast<Rec *>(b)->colour == colour)
                return reinterpret_cast<Rec *>(b);
        return nullptr;
    }
    host::HeadlessHost *host_ = nullptr;
};

// The first box line is the frontmost: 1 (blue) covers part of 0 (red).
const char kOverlap[] = "#P user onscreen.rec 60 60 80 60 1;\r#P user onscreen.rec 20 20 80 60 0;\r";

// The boxes share x 60 to 99 and y 60 to 79, so (70, 70) lies in both and (30, 30) only in the
// back one.
TEST_F(onscreen_e2e, overlapping_boxes_are_drawn_back_to_front_and_the_front_one_takes_the_click)
{
    t_patcher *p = open(kOverlap);
    ASSERT_NE(p, nullptr) << text();
    ASSERT_TRUE(p->p_wind->w_vis);
    EXPECT_EQ(pixel(p, 30, 30), kColours[0]);
    EXPECT_EQ(pixel(p, 70, 70), kColours[1]);
    // The back box's frame: its right edge at x 99 shows above the front box, not inside it.
    EXPECT_EQ(pixel(p, 99, 40), (gfx::RGBColor{0, 0, 0}));
    EXPECT_EQ(pixel(p, 99, 70), kColours[1]);
    host_->click(global(p, 70, 70));
    EXPECT_EQ(s_log, (std::vector<std::string>{"click 1 70 70"}));
    s_log.clear();
    host_->click(global(p, 30, 30));
    EXPECT_EQ(s_log, (std::vector<std::string>{"click 0 30 30"}));
}

TEST_F(onscreen_e2e, the_clicked_box_hears_keys_and_the_help_key_reaches_nothing)
{
    t_patcher *p = open(kOverlap);
    ASSERT_NE(p, nullptr) << text();
    host_->click(global(p, 30, 30));
    EXPECT_EQ(p->p_hilited, &rec(p, 0)->b);
    s_log.clear();
    host_->text("a");
    ASSERT_EQ(s_log.size(), 1u);
    // Only the start is compared, leaving the key code at the end open; 97 is the character "a".
    EXPECT_EQ(s_log[0].rfind("key 0 97", 0), 0u) << s_log[0];
    s_log.clear();
    t_wind *w = p->p_wind;
    method key = zgetfn(&p->p_ob, gensym("key"));
    ASSERT_NE(key, nullptr);
    // The patcher's method is called directly: a non-null result with an empty log means the
    // patcher took the key and did not pass it to the focus box.
    EXPECT_NE(call_method<void *(void *, long, long, long)>(key, &p->p_ob, 5, 0, 114), nullptr);
    EXPECT_TRUE(s_log.empty());
    (void)w;
    // An inactive window keeps its focus box for when it is active again.
    method activate = zgetfn(&p->p_ob, gensym("activate"));
    ASSERT_NE(activate, nullptr);
    call_method<void *(void *, long)>(activate, &p->p_ob, 0);
    EXPECT_EQ(p->p_hilited, nullptr);
    call_method<void *(void *, long)>(activate, &p->p_ob, 1);
    EXPECT_EQ(p->p_hilited, &rec(p, 0)->b);
}

TEST_F(onscreen_e2e, a_box_queued_twice_is_drawn_once)
{
    t_patcher *p = open(kOverlap);
    ASSERT_NE(p, nullptr) << text();
    Rec *r = rec(p, 0);
    int before = r->updates;
    // Queues the same box twice before the host runs; p_updset stays set until the redraw has been
    // done.
    box_spool(&r->b);
    box_spool(&r->b);
    EXPECT_TRUE(p->p_updset);
    host_->advance(10);
    EXPECT_EQ(r->updates, before + 1);
    EXPECT_FALSE(p->p_updset);
}

TEST_F(onscreen_e2e, a_message_box_shows_its_text_and_a_click_sends_it)
{
    // Boxes are numbered from the last line back, so the cord runs from box 0, the message, to box
    // 1, the print.
    t_patcher *p = open("#P newex 20 100 60 196617 print shown;\r#P message 20 20 60 196617 hello;\r"
                        "#P connect 0 0 1 0;\r");
    ASSERT_NE(p, nullptr) << text();
    int ink = 0;
    // Starts inside the box's top left corner at (20, 20), so the black frame there is not counted
    // as text.
    for (int v = 21; v < 35; ++v)
        for (int h = 22; h < 50; ++h)
            ink += pixel(p, h, v) == gfx::RGBColor{0, 0, 0};
    EXPECT_GT(ink, 10);
    console_clear();
    host_->click(global(p, 30, 26));
    EXPECT_NE(text().find("shown: hello"), std::string::npos) << text();
}

TEST_F(onscreen_e2e, placeholders_and_inlet_boxes_draw_themselves)
{
    t_patcher *p = open("#P user onscreen.nosuchui 20 20 80 30;\r#P inlet 150 20 15 0;\r");
    ASSERT_NE(p, nullptr) << text();
    // Counts the non-white pixels, right and bottom excluded. Callers pass rectangles inset from
    // the box, so a frame alone cannot satisfy the test: x 20 to 100 is scanned from 22 to 97.
    auto ink = [&](int l, int t, int r, int b) {
        int n = 0;
        for (int v = t; v < b; ++v)
            for (int h = l; h < r; ++h)
                n += pixel(p, h, v) != gfx::RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
        return n;
    };
    EXPECT_GT(ink(22, 22, 98, 48), 10);  // "(onscreen.nosuchui)"
    EXPECT_GT(ink(151, 21, 164, 34), 5); // the triangle
}

} // namespace
} // namespace qib::test
