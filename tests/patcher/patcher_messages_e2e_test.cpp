// The patcher's own messages as the program meets them: documents opened and shown through the
// program's start-up on the headless host, then sent "write", "writeas", "rawtitle",
// "setobscured", "offset", "border", "flush" and "drawline", and an abstraction's original opened.
#include <algorithm>
#include <filesystem>
#include <string>

#include "headless_program.h"

#include "kernel/method_table.h"
#include "patcher/patchline.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/port.h"

namespace qib::test {
namespace {

class patcher_messages_e2e : public HeadlessProgram {
protected:
    static void send(t_patcher *p, const char *sel, std::initializer_list<long> numbers = {})
    {
        std::vector<t_atom> v;
        for (long n : numbers) {
            t_atom a;
            atom_setlong(&a, n);
            v.push_back(a);
        }
        typedmess(&p->p_ob, gensym(sel), static_cast<short>(v.size()), v.data());
    }
    template <class... A> static void direct(t_patcher *p, const char *sel, A... args)
    {
        method m = zgetfn(&p->p_ob, gensym(sel));
        ASSERT_NE(m, nullptr) << sel;
        call_method<void *(void *, A...)>(m, &p->p_ob, args...);
    }
};

constexpr char kLines[] =
    "#P newex 50 50 40 196617 t b;\r#P newex 50 150 40 196617 print;\r#P connect 1 0 0 0;\r";

TEST_F(patcher_messages_e2e, write_saves_to_its_file_and_writeas_through_the_dialog)
{
    t_patcher *p = open_patcher("doc.pat", kLines);
    ASSERT_NE(p, nullptr);
    std::filesystem::remove(dir_ + "/doc.pat");
    send(p, "write");
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/doc.pat")); // deferred
    pass();
    const std::string saved = read_file("doc.pat");
    EXPECT_EQ(saved.rfind("qib v2;\r#N vpatcher 100 100 500 400;\r", 0), 0u) << saved;
    EXPECT_NE(saved.find("#P newex 50 50 40 196617 t b;\r"), std::string::npos) << saved;
    EXPECT_NE(saved.find("#P connect 1 0 0 0;\r#P pop;\r"), std::string::npos) << saved;

    host_->answer_file(dir_ + "/copy.pat", 1); // the dialog's text format
    send(p, "writeas");
    pass();
    EXPECT_EQ(read_file("copy.pat"), saved);
    EXPECT_STREQ(patcher_name(p), "copy.pat"); // the window now stands for the new file
    EXPECT_EQ(text(), "");

    // A cancelled dialog writes nothing.
    host_->answer_file("");
    send(p, "writeas");
    pass();
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/Untitled"));
}

TEST_F(patcher_messages_e2e, title_obscured_and_the_embedding_messages)
{
    t_patcher *p = open_patcher("title.pat", kLines);
    ASSERT_NE(p, nullptr);
    direct(p, "rawtitle", const_cast<char *>("Mixer"));
    EXPECT_EQ(host_->title(p->p_wind->w_wptr), "Mixer");
    EXPECT_EQ(patcher_fromwind(p->p_wind), p);
    EXPECT_EQ(wind_lockstate(p->p_wind), 1);

    t_box *b = boxes(p).front();
    EXPECT_EQ(box_visible(b), 1);
    direct(p, "setobscured", 1L);
    EXPECT_EQ(box_visible(b), 0);
    EXPECT_EQ(box_nodraw(b), 1);
    direct(p, "setobscured", 0L);
    EXPECT_EQ(box_visible(b), 1);

    // Without an embedding box "offset" and "border" have no one to tell; "flush" shows what
    // is drawn. None of them is refused.
    send(p, "offset", {3, 4});
    send(p, "border", {1});
    send(p, "flush");
    EXPECT_EQ(text(), "");

    char name[256] = "x";
    short vol = -1;
    direct(p, "patcherfile", name, &vol);
    EXPECT_STREQ(name, "title.pat");
    EXPECT_EQ(vol, p->p_wind->w_vol);
    long item = 0;
    char itemtext[256] = "";
    direct(p, "contextmenu", &item, itemtext);
    EXPECT_EQ(item, 0); // a top-level patcher offers no item

    // The lock is set, never cleared.
    patcher_lock(p, 0);
    EXPECT_EQ(p->p_lock, 1);
    send(p, "lock", {0});
    EXPECT_EQ(p->p_lock, 1);
    patcher_lock(p, 1);
    EXPECT_EQ(p->p_lock, 1);
}

TEST_F(patcher_messages_e2e, drawline_draws_a_cord_in_the_signal_pattern)
{
    t_patcher *p = open_patcher("cord.pat", kLines);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->p_line, nullptr);
    t_patchline *l = p->p_line;
    pixel(p, 0, 0); // the window's pixels exist once someone reads them: draw into them
    void *old = patcher_setport(p);
    ASSERT_NE(old, nullptr);
    direct(p, "drawline", l);
    patcher_restoreport(old);
    // Two pixels wide, ink and the pattern's yellow paper along the cord.
    const int x = patchline_x(l, 0);
    int yellow = 0, black = 0;
    for (int y = patchline_y(l, 0); y < patchline_y(l, l->l_segments); ++y)
        for (int dx = 0; dx < 2; ++dx) {
            gfx::RGBColor c = pixel(p, x + dx, y);
            yellow += c == gfx::RGBColor{0xFFFF, 0xE4E4, 0}; // 58535 kept to 8 bits
            black += c == gfx::RGBColor{0, 0, 0};
        }
    EXPECT_GT(yellow, 0);
    EXPECT_GT(black, 0);
}

TEST_F(patcher_messages_e2e, openoriginal_opens_an_abstractions_own_file)
{
    write_file("inner.pat",
               "qib v2;\r#N vpatcher 20 20 300 200;\r#P newex 30 30 40 196617 print;\r#P pop;\r");
    t_patcher *p = open_patcher("outer.pat", "#P newex 50 50 60 196617 inner;\r");
    ASSERT_NE(p, nullptr);
    t_box *b = boxes(p).front();
    ASSERT_TRUE(b->b_firstin && ispatcher(b->b_firstin)) << text();
    auto *abs = reinterpret_cast<t_patcher *>(b->b_firstin);
    EXPECT_TRUE(abs->p_noedit);

    long item = 0;
    char itemtext[256] = "";
    direct(abs, "contextmenu", &item, itemtext);
    EXPECT_EQ(item, 1);
    EXPECT_STREQ(itemtext, "Open Original \xD2inner.pat\xD3");

    std::vector<t_patcher *> before = patcher_window_owners();
    patcher_openoriginal(abs);
    t_patcher *opened = nullptr;
    for (t_patcher *q : patcher_window_owners())
        if (std::find(before.begin(), before.end(), q) == before.end())
            opened = q;
    ASSERT_NE(opened, nullptr) << text();
    EXPECT_FALSE(opened->p_noedit);
    EXPECT_STREQ(patcher_name(opened), "inner.pat");
    EXPECT_TRUE(patcher_window_shown(opened));
    EXPECT_EQ(opened->p_lock, 1); // asked to unlock, stays locked
    // A patcher that is not an abstraction has no original to open.
    patcher_openoriginal(p);
    EXPECT_EQ(patcher_window_owners().size(), before.size() + 1);
}

} // namespace
} // namespace qib::test
