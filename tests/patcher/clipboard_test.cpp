// Patcher text through the clipboard.
#include "app/clipboard.h"
#include "patcher/clipboard.h"
#include "platform/host/host.h"
#include "patcher/save.h"
#include "patcher_support.h"

namespace qib::test {
namespace {

// The program's clipboard, as the patcher reaches it.
std::string board()
{
    std::string t;
    clipboard_gettext(t);
    return t;
}
void set_board(const std::string &t) { clipboard_puttext(t); }

// Every test starts with an empty host clipboard, so a result can only come from text the test
// itself put there.
class clipboard_text : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        host::host().clipboard_clear();
    }
    // Builds the string from the length binbuf_totext reports, not from a terminator. The handle
    // is freed here; the binbuf stays the caller's.
    static std::string binbuf_text_of(t_binbuf *b)
    {
        char **h = sysmem_newhandle(0);
        long size = 0;
        binbuf_totext(b, h, &size);
        std::string s(*h, static_cast<std::size_t>(size));
        sysmem_freehandle(h);
        return s;
    }
};

TEST_F(clipboard_text, a_saved_patcher_comes_back_from_the_clipboard)
{
    const std::string text = fixture("saved/cords.pat");
    t_patcher *p = load(text);
    ASSERT_TRUE(p);
    t_binbuf *b = binbuf_new();
    // The version goes in before the patcher, because the clipboard text must equal the whole
    // saved file, header included.
    binbuf_version(b);
    g_patcher_saving = p;
    patcher_save(p, b);
    g_patcher_saving = nullptr;
    clipboard_frombinbuf(b);
    freeobject(b);
    EXPECT_EQ(board(), text);
    EXPECT_TRUE(clipboard_hasdatatype(0));
    t_binbuf *back = binbuf_new();
    // Goes in as 1 and stays 1 when the text has its own header; the headerless text in the next
    // test turns it to 0.
    short want = 1;
    EXPECT_EQ(clipboard_tobinbuf(back, &want), 0);
    EXPECT_EQ(want, 1);
    EXPECT_EQ(binbuf_text_of(back), text);
    freeobject(back);
    t_patcher *q = clipboard_newfrom();
    ASSERT_TRUE(q);
    loaded_.push_back(q);
    EXPECT_EQ(save_text(q), text);
}

TEST_F(clipboard_text, text_without_a_header_is_framed)
{
    set_board("#P newex 10 10 40 196617 rec a;\r");
    t_binbuf *b = binbuf_new();
    short want = 1;
    EXPECT_EQ(clipboard_tobinbuf(b, &want), 0);
    EXPECT_EQ(want, 0);
    EXPECT_EQ(binbuf_text_of(b),
              "qib v2;\r#N vpatcher 100 100 700 500;\r#P newex 10 10 40 196617 rec a;\r#P pop;\r");
    freeobject(b);
    set_board("just words");
    EXPECT_EQ(clipboard_tobinbuf(b, &want), -1);
}

TEST_F(clipboard_text, counts_and_copied_text)
{
    // The count stops at 2, meaning several: a copycount of 5 and three newex lines both give 2.
    // Font, connect and pop lines are not objects, so they give 0.
    struct Case {
        const char *text;
        long count;
    } cases[] = {
        {"#P window clipboard copycount 5;\r", 2},
        {"#P window clipboard copycount 1;\r", 1},
        {"#P newex 1 1 1 1 a;\r#P newex 1 1 1 1 b;\r#P newex 1 1 1 1 c;\r", 2},
        {"#P window setfont Geneva 9.;\r#P connect 0 0 1 0;\r#P pop;\r", 0},
        {"", 0},
    };
    for (const Case &c : cases) {
        set_board(c.text);
        EXPECT_EQ(clipboard_objectcount(), c.count) << c.text;
    }
    char buf[64];
    set_board("#P window clipboard copytext \"hello there\" #E;");
    clipboard_getcopytext(buf, sizeof buf);
    EXPECT_STREQ(buf, "hello there");
    // The size includes the terminator: 4 bytes hold "hel" and the closing null.
    clipboard_getcopytext(buf, 4);
    EXPECT_STREQ(buf, "hel");
    // With no #E to end it there is no copied text, and the "hel" left in the buffer must be
    // overwritten with an empty string.
    set_board("#P window clipboard copytext hello");
    clipboard_getcopytext(buf, sizeof buf);
    EXPECT_STREQ(buf, "");
    // A match may end at the very last byte, and the text is left as it was.
    const std::string t = "abc #E";
    // The text is 6 bytes and the pattern 2, so offset 4 is the last place a match can start.
    EXPECT_EQ(clipboard_stringintext("#E", t, 0), 4);
    EXPECT_EQ(t, "abc #E");
}

} // namespace
} // namespace qib::test
