// The text box widget in a headless window: natural width, clicks, typing, the selection and
// the clipboard, line counts and heights, buffers, and text set from another thread.
#include <cctype>
#include <cstring>
#include <string>
#include <thread>

#include "windows_fixture.h"

#include "app/eventloop.h"
#include "platform/gfx/draw.h"
#include "platform/text/text.h"
#include "toolkit/textbox.h"

namespace qib::test {
namespace {

struct Changes {
    int calls = 0;
    t_rect last{};
    long nodraw = -1;
};

long on_change(Changes *c, t_textbox *, t_rect *r, long nodraw)
{
    ++c->calls;
    c->last = *r;
    c->nodraw = nodraw;
    return 0;
}

// A window owner that hands its clicks and keys to one text box.
struct TextOwner {
    t_object ob;
    t_textbox *box;
};

t_messlist *s_textowner_class = nullptr;

void *textowner_click(TextOwner *x, t_point p, long, long mods)
{
    textbox_click(x->box, p, static_cast<short>(mods));
    return nullptr;
}

void *textowner_key(TextOwner *x, long ch, long, long)
{
    textbox_key(x->box, static_cast<short>(ch));
    return reinterpret_cast<void *>(1);
}

void textowner_setup(long)
{
    c_new(gensym("textowner"), nullptr, sizeof(TextOwner), 0, 0);
    addmess(reinterpret_cast<method>(textowner_click), "click", ARG_DIRECT, 0);
    addmess(reinterpret_cast<method>(textowner_key), "key", ARG_DIRECT, 0);
}

class textbox_e2e : public WindowsTest {
protected:
    void SetUp() override
    {
        WindowsTest::SetUp();
        x_ = open(100, 100, 500, 400, WIND_VIS);
        host_->flush_updates();
        port_ = host_->window_port(x_->w->w_wptr);
        gfx::SetPort(port_);
    }
    void TearDown() override
    {
        for (t_textbox *t : boxes_)
            textbox_free(t);
        gfx::SetPort(nullptr);
        WindowsTest::TearDown();
    }
    t_textbox *make(short font, short size, short linecount = 0, t_rect r = host::make_rect(20, 20, 40, 220))
    {
        t_textbox *t = textbox_new(nullptr, &r, font, size, reinterpret_cast<method>(on_change), &changes_, 0,
                                   1, linecount);
        boxes_.push_back(t);
        return t;
    }
    static std::string text_of(t_textbox *t)
    {
        char buf[512];
        textbox_gettext(t, buf, sizeof buf);
        return buf;
    }
    // The local point just right of the first n characters of line 0.
    static t_point after(t_textbox *t, int n)
    {
        const te::Record *r = t->hTE;
        int w =
            gfx::text::width(r->txFont, r->txSize, 0, reinterpret_cast<const unsigned char *>(r->text.data()),
                             static_cast<size_t>(n));
        return host::make_point(r->destRect.left + w, r->destRect.top + 2);
    }
    static int height(t_textbox *t) { return t->hTE->viewRect.height(); }

    Logger *x_ = nullptr;
    gfx::GrafPtr port_ = nullptr;
    Changes changes_;
    std::vector<t_textbox *> boxes_;
};

TEST_F(textbox_e2e, fixwidth_is_the_sum_of_the_glyph_advances_times_the_ratio)
{
    t_textbox *t = make(3, 9);
    const char *s = "hello world again";
    textbox_settext(t, s);
    short w = 0;
    ASSERT_EQ(g_qib_fixwidthratio, 1.0);
    textbox_fixwidth(t, &w);
    int sum = gfx::text::width(3, 9, 0, reinterpret_cast<const unsigned char *>(s), 17);
    EXPECT_EQ(w, sum);
    EXPECT_EQ(t->hTE->viewRect.width(), sum);
    EXPECT_EQ(textbox_linecount(t), 1);
    EXPECT_EQ(changes_.last.right - changes_.last.left, sum);

    // An empty box is as wide as an "M"; the ratio scales the width.
    textbox_settext(t, "");
    g_qib_fixwidthratio = 1.5;
    textbox_fixwidth(t, &w);
    g_qib_fixwidthratio = 1.0;
    EXPECT_EQ(w, static_cast<short>(
                     gfx::text::width(3, 9, 0, reinterpret_cast<const unsigned char *>("M"), 1) * 1.5));
}

TEST_F(textbox_e2e, click_type_extend_copy_and_paste_through_the_clipboard)
{
    t_textbox *t = make(4, 10);
    textbox_settext(t, "hello world");
    textbox_active(t, 1);
    textbox_click(t, after(t, 5), 0);
    textbox_key(t, 'a');
    textbox_key(t, 'b');
    EXPECT_EQ(text_of(t), "helloab world");
    EXPECT_EQ(textbox_selectcount(t), 0);

    // A shift-click extends the selection from the caret to the end.
    textbox_click(t, after(t, 13), 0x200);
    EXPECT_EQ(t->hTE->selStart, 7);
    EXPECT_EQ(t->hTE->selEnd, 13);
    EXPECT_EQ(textbox_selectcount(t), 6);

    textbox_toscrap(t);
    std::string clip;
    ASSERT_TRUE(host_->clipboard_get(host::kMimeText, clip));
    EXPECT_EQ(clip, " world");

    // Pasted at the start, the copied text comes back.
    textbox_select(t, 0, 0);
    textbox_paste(t);
    EXPECT_EQ(text_of(t), " worldhelloab world");

    // An empty selection leaves the clipboard as it was.
    textbox_select(t, 3, 3);
    host_->clipboard_put(host::kMimeText, "other");
    textbox_toscrap(t);
    ASSERT_TRUE(host_->clipboard_get(host::kMimeText, clip));
    EXPECT_EQ(clip, "other");

    // The text is drawn inside the view and nowhere else.
    textbox_draw(t);
    auto ink = [&](int l, int tp, int r, int b) {
        int n = 0;
        for (int y = tp; y < b; ++y)
            for (int xx = l; xx < r; ++xx)
                n += gfx::GetPixelRGB(port_, xx - port_->pixOrigin.h, y - port_->pixOrigin.v) != 0xFFFFFF;
        return n;
    };
    const gfx::Rect &v = t->hTE->viewRect;
    EXPECT_GT(ink(v.left, v.top, v.right, v.bottom), 0);
    EXPECT_EQ(ink(v.left, v.bottom, v.right, v.bottom + 20), 0);
}

TEST_F(textbox_e2e, clicks_and_typing_reach_the_box_through_its_window)
{
    auto *owner =
        static_cast<TextOwner *>(obj_new(&s_textowner_class, reinterpret_cast<method>(textowner_setup)));
    t_wind *w = wind_new(owner, 150, 150, 450, 350, WIND_VIS);
    host_->flush_updates();
    gfx::GrafPtr port = host_->window_port(w->w_wptr);
    gfx::SetPort(port);
    owner->box = make(4, 10);
    textbox_settext(owner->box, "hello world");
    textbox_active(owner->box, 1);
    textbox_draw(owner->box);

    t_point at = after(owner->box, 5);
    host_->click(global(w, at.h, at.v));
    host_->text("ab");
    EXPECT_EQ(text_of(owner->box), "helloab world");
    host_->key(14); // backspace
    EXPECT_EQ(text_of(owner->box), "helloa world");
    // The caret stands in the window's pixels right after the typed "a".
    t_point caret = after(owner->box, 6);
    int h = caret.h - 1 - port->pixOrigin.h, v = caret.v + 3 - port->pixOrigin.v;
    uint32_t before = gfx::GetPixelRGB(port, h, v);
    for (int i = 0; i < 2 && gfx::GetPixelRGB(port, h, v) == before; ++i) {
        host_->advance(600); // the caret blinks
        textbox_idle(owner->box);
    }
    EXPECT_NE(gfx::GetPixelRGB(port, h, v), before);
    freeobject(w);
    freeobject(&owner->ob);
}

TEST_F(textbox_e2e, heights_follow_the_line_count)
{
    t_textbox *t = make(4, 10);
    int lh = t->hTE->lineHeight;
    textbox_settext(t, "one\rtwo\rthree");
    EXPECT_EQ(textbox_linecount(t), 3);
    EXPECT_EQ(height(t), 3 * lh);
    // An empty box is relined to one line, not none.
    textbox_settext(t, "");
    EXPECT_EQ(textbox_linecount(t), 1);
    EXPECT_EQ(height(t), lh);

    // A Geneva 9 box one line high is one pixel shorter than its line, its text 2 pixels higher.
    t_textbox *g = make(3, 9, 0, host::make_rect(60, 20, 80, 220));
    EXPECT_EQ(height(g), g->hTE->lineHeight - 1);
    EXPECT_EQ(g->hTE->destRect.top, 58);
    EXPECT_EQ(g->hTE->destRect.left, 21);

    // Text wider than the box wraps after a blank.
    textbox_settext(g, "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm nnnn");
    EXPECT_GT(textbox_linecount(g), 1);
    EXPECT_EQ(height(g), textbox_linecount(g) * g->hTE->lineHeight - 1);
    const te::Record *r = g->hTE;
    for (int16_t i = 1; i < r->nLines(); ++i)
        EXPECT_EQ(r->text[static_cast<size_t>(r->lineStarts[static_cast<size_t>(i)]) - 1], ' ');

    // Back to one line, then more lines again than before: the line starts follow each text.
    long wrapped = textbox_linecount(g);
    textbox_settext(g, "short");
    EXPECT_EQ(textbox_linecount(g), 1);
    EXPECT_EQ(r->lineStarts[0], 0);
    EXPECT_EQ(height(g), g->hTE->lineHeight - 1);
    std::string longer;
    for (int i = 0; i < 3; ++i)
        longer += "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm nnnn ";
    textbox_settext(g, longer.c_str());
    EXPECT_GT(textbox_linecount(g), wrapped);
    for (int16_t i = 1; i < r->nLines(); ++i) {
        EXPECT_GT(r->lineStarts[static_cast<size_t>(i)], r->lineStarts[static_cast<size_t>(i) - 1]);
        EXPECT_EQ(r->text[static_cast<size_t>(r->lineStarts[static_cast<size_t>(i)]) - 1], ' ');
    }
    EXPECT_EQ(te::TELineOf(static_cast<int32_t>(longer.size()) - 1, r), r->nLines() - 1);
}

TEST_F(textbox_e2e, a_key_that_keeps_the_line_count_is_silent_a_set_always_notifies)
{
    t_textbox *t = make(4, 10);
    textbox_settext(t, "abc");
    int after_set = changes_.calls;
    EXPECT_GE(after_set, 1);
    EXPECT_EQ(changes_.nodraw, 0);
    textbox_key(t, 'd');
    EXPECT_EQ(changes_.calls, after_set);
    textbox_key(t, 27); // escape without a callback: nothing
    EXPECT_EQ(text_of(t), "abcd");
    EXPECT_EQ(changes_.calls, after_set);
    // A return adds a line: relined and told.
    textbox_key(t, '\r');
    EXPECT_EQ(changes_.calls, after_set + 1);
    EXPECT_EQ(textbox_linecount(t), 2);
    textbox_settext(t, "abcd\r");
    EXPECT_EQ(changes_.calls, after_set + 2);
}

void shout(char *text, t_symbol **result)
{
    std::string up = text;
    for (char &c : up)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    *result = gensym(up.c_str());
}

TEST_F(textbox_e2e, escape_hands_the_text_to_its_callback_which_may_replace_it)
{
    t_textbox *t = make(4, 10);
    textbox_settext(t, "quiet");
    textbox_setescape(t, reinterpret_cast<method>(shout));
    int before = changes_.calls;
    textbox_key(t, 27);
    EXPECT_EQ(text_of(t), "QUIET");
    EXPECT_EQ(changes_.calls, before + 1);
    EXPECT_EQ(t->hTE->selStart, 5);
    EXPECT_EQ(textbox_dirty(t, 0), 0);
    textbox_selectall(t);
    EXPECT_EQ(textbox_allselected(t), 1);
    EXPECT_EQ(textbox_dirty(t, 1), 1);
    textbox_delete(t);
    EXPECT_EQ(textbox_empty(t), 1);
    EXPECT_EQ(textbox_dirty(t, 0), 1);
    EXPECT_EQ(textbox_dirty(t, 1), 0);
}

TEST_F(textbox_e2e, a_fixed_line_count_widens_to_the_returns_it_holds)
{
    t_textbox *t = make(4, 10, 2);
    textbox_settext(t, "alpha\rbeta\rgamma");
    EXPECT_EQ(textbox_linecount(t), 3);
    EXPECT_EQ(t->numlines, 3);
    EXPECT_EQ(height(t), 3 * t->hTE->lineHeight);

    // A long text at a fixed count of 1 widens until it fits on one line.
    t_textbox *w = make(4, 10, 1, host::make_rect(100, 20, 120, 60));
    textbox_settext(w, "a text far too long for forty pixels");
    EXPECT_EQ(textbox_linecount(w), 1);
    EXPECT_GT(w->hTE->viewRect.width(), 40);
}

TEST_F(textbox_e2e, buffers_are_sized_and_bounded)
{
    t_textbox *t = make(4, 10);
    char *buf = nullptr;
    textbox_settext(t, "abcde");
    textbox_tobuffer(t, &buf);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(sysmem_ptrsize(buf), 8u);
    EXPECT_STREQ(buf, "abcde");
    textbox_settext(t, "abcd");
    textbox_tobuffer(t, &buf); // frees the first block
    EXPECT_EQ(sysmem_ptrsize(buf), 6u);
    EXPECT_STREQ(buf, "abcd");
    sysmem_freeptr(buf);

    char out[4] = {'x', 'x', 'x', 'x'};
    textbox_gettext(t, out, 1);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 'x');
    out[0] = 'x';
    textbox_gettext(t, out, 0);
    textbox_gettext(t, out, -5);
    EXPECT_EQ(out[0], 'x');

    // Text is capped at 32,767 characters.
    std::string big(40000, 'z');
    textbox_setbuffer(t, big.data(), static_cast<long>(big.size()));
    EXPECT_EQ(textbox_textlength(t), 32767);
}

TEST_F(textbox_e2e, setatoms_from_another_thread_answers_at_once_and_loses_to_a_later_set)
{
    t_textbox *t = make(4, 10);
    t_atom a[2];
    atom_setsym(a, gensym("from"));
    atom_setsym(a + 1, gensym("thread"));
    t_atombuf *ab = atombuf_new(2, a);
    short answer = -1;
    std::thread([&] { answer = textbox_setatoms(t, ab, 1); }).join();
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(text_of(t), ""); // not yet: the main thread takes it

    // The main thread's pass takes it, with its nodraw.
    qib_doeventtimerproc();
    EXPECT_EQ(text_of(t), "from thread");
    EXPECT_EQ(changes_.nodraw, 1);

    // A deferred set older than a main-thread set is dropped.
    std::thread([&] { textbox_setatoms(t, ab, 1); }).join();
    textbox_settext(t, "later");
    qib_doeventtimerproc();
    EXPECT_EQ(text_of(t), "later");

    // A box freed by another box's change, with a text of its own still waiting, is passed
    // over: each box's change frees the other, so whichever the pass takes first frees the second.
    struct Pair {
        t_textbox *box[2] = {};
        int changed = 0;
    } pair;
    auto free_other = [](Pair *pr, t_textbox *self, t_rect *, long) -> long {
        ++pr->changed;
        for (t_textbox *&b : pr->box)
            if (b && b != self) {
                textbox_free(b);
                b = nullptr;
            }
        return 0;
    };
    t_rect pr = host::make_rect(60, 20, 80, 220);
    for (t_textbox *&b : pair.box)
        b = textbox_new(nullptr, &pr, 4, 10, reinterpret_cast<method>(+free_other), &pair, 0, 1, 0);
    std::thread([&] {
        for (t_textbox *b : pair.box)
            textbox_setatoms(b, ab, 1);
    }).join();
    qib_doeventtimerproc();
    EXPECT_EQ(pair.changed, 1);
    int left = pair.box[0] ? 0 : 1;
    ASSERT_NE(pair.box[left], nullptr);
    EXPECT_EQ(pair.box[1 - left], nullptr);
    EXPECT_EQ(text_of(pair.box[left]), "from thread");
    textbox_free(pair.box[left]);
    atombuf_free(ab);

    // A box without a record answers 0 and keeps nothing.
    t_textbox *inv =
        textbox_new(nullptr, nullptr, 4, 10, reinterpret_cast<method>(on_change), &changes_, 0, 0, 0);
    boxes_.push_back(inv);
    EXPECT_EQ(textbox_setatoms(inv, nullptr, 0), 0);
    EXPECT_EQ(textbox_empty(inv), 1);
}

} // namespace
} // namespace qib::test
