// The menu layer's text rules, submenus and the resource table, and the clipboard's flavours.
#include "menus_fixture.h"

#include <cstring>

#include "app/clipboard.h"
#include "toolkit/menus_system.h"
#include "platform/gfx/draw.h"
#include "platform/resources/resources.h"
#include "message/binbuf.h"

namespace qib::test {
namespace {

class sysmenu : public MenusTest {};

TEST_F(sysmenu, item_texts_are_literal_unless_they_end_in_a_key)
{
    t_menu m = sysmenu_new(500, "Test");
    struct Case {
        const char *in;
        const char *shown;
        uint8_t key;
    } cases[] = {
        {"Open/O", "Open", 'O'}, {"1/2", "1/2", 0}, {"-x", " -x", 0},  {"", " ", 0},
        {"(Grey", "(Grey", 0},   {"-", "-", 0},     {"a;b", "a;b", 0},
    };
    for (const Case &c : cases) {
        sysmenu_appenditem(m, c.in);
        const host::MenuItem &it = m->items.back();
        EXPECT_EQ(it.text, c.shown) << c.in;
        EXPECT_EQ(it.command_key, c.key) << c.in;
        EXPECT_FALSE(it.separator) << c.in;
    }
    // The raw form takes the notation: two items, a disabled separator, a key and a mark.
    short before = sysmenu_itemcount(m);
    sysmenu_appendrawitem(m, "(Dim;-;Key/K;!\x12Ticked");
    ASSERT_EQ(sysmenu_itemcount(m), before + 4);
    EXPECT_FALSE(m->items[size_t(before)].enabled);
    EXPECT_TRUE(m->items[size_t(before) + 1].separator);
    EXPECT_EQ(m->items[size_t(before) + 2].command_key, 'K');
    EXPECT_EQ(m->items[size_t(before) + 3].mark, host::kCheckMark);
    char text[256];
    sysmenu_gettext(m, 1, text);
    EXPECT_STREQ(text, "Open");
    sysmenu_gettext(m, 99, text);
    EXPECT_STREQ(text, "");
    std::string longer(400, 'x');
    sysmenu_settext(m, 1, longer.c_str());
    sysmenu_gettext(m, 1, text);
    EXPECT_EQ(std::strlen(text), 255u);
    sysmenu_dispose(m);
}

TEST_F(sysmenu, submenus_count_their_own_items)
{
    t_menu top = sysmenu_new(501, "Top");
    t_menu sub = sysmenu_new(502, "Sub");
    for (const char *t : {"a", "b", "c"})
        sysmenu_appenditem(top, t);
    for (const char *t : {"1", "2", "3", "4"})
        sysmenu_appenditem(sub, t);
    sysmenu_assignsubmenu(top, 2, sub);
    EXPECT_EQ(sysmenu_itemcount(top), 3);
    EXPECT_EQ(sysmenu_itemsubcount(top), 6);
    t_menu found = nullptr;
    EXPECT_EQ(sysmenu_getsubmenu(top, 2, &found), 1);
    EXPECT_EQ(found, sub);
    short cmd = 0, mark = 0;
    sysmenu_getcmd(top, 2, &cmd);
    sysmenu_getmark(top, 2, &mark);
    EXPECT_EQ(cmd, 27);
    EXPECT_EQ(mark, 502);
    EXPECT_EQ(sysmenu_getsubmenu(top, 1, &found), 0);
    // A menu that holds itself ends the count instead of recursing forever.
    sysmenu_assignsubmenu(sub, 1, sub);
    EXPECT_GT(sysmenu_itemsubcount(top), 0);
    sysmenu_deleteitemsfrom(top, 2);
    EXPECT_EQ(sysmenu_itemcount(top), 1);
    sysmenu_dispose(sub);
    sysmenu_dispose(top);
}

TEST_F(sysmenu, resources_and_popups)
{
    EXPECT_EQ(sysres_check(resources::kTypeMenu, 329), 1);
    EXPECT_EQ(sysres_check(resources::kTypeMenu, 12345), 0);
    EXPECT_EQ(sysres_check1(3, resources::kTypeMenu, 329), 0);
    char s[256];
    sysres_getstring(4009, 1, s);
    EXPECT_STREQ(s, "Save changes to %s \"%s\" before closing?");
    sysres_getstring(4009, 7, s);
    EXPECT_STREQ(s, "");
    EXPECT_TRUE(lines().empty());

    t_menu m = sysmenu_getnew(147);
    ASSERT_NE(m, nullptr);
    sysmenu_insertsubmenu(m);
    host_->answer_popup(1);
    EXPECT_EQ(sysmenu_popup(m, 10, 10, 1), (147L << 16) | 1);
    EXPECT_EQ(sysmenu_popup(m, 10, 10, 1), 0); // nothing chosen
    sysmenu_dispose(m);
    EXPECT_EQ(sysmenu_menufromid(147), nullptr);
}

constexpr uint32_t kText = 0x54455854, kPict = 0x50494354;

TEST_F(sysmenu, clipboard_flavours)
{
    menu_init();
    // Text: Mac Roman inside, UTF-8 with line feeds outside; outside text comes in unchanged.
    const std::string inside = "caf\x8e\rline";
    ThePutScrap(long(inside.size()), kText, inside.data());
    std::string out;
    ASSERT_TRUE(host_->clipboard_get(host::kMimeText, out));
    EXPECT_EQ(out, "caf\xc3\xa9\nline");
    host_->clipboard_clear();
    host_->clipboard_put(host::kMimeText, "na\xc3\xafve\nx");
    t_handle h = sysmem_newhandle(0);
    long offset = 5;
    ASSERT_EQ(TheGetScrap(h, kText, &offset), 7);
    EXPECT_EQ(std::string(*h, 7), "na\x95ve\nx");
    EXPECT_EQ(TheGetScrap(nullptr, kPict, nullptr), 0); // absent reads as 0
    const char junk[] = "\x00\x10\x00\x00\x00\x00\x7f\x7f\x7f\x7f\x00\x11\x02\xff";
    EXPECT_EQ(ThePutScrap(long(sizeof junk), kPict, junk), -1); // a picture that cannot be drawn
    EXPECT_EQ(ThePutScrap(-1, kText, "x"), -1);
    sysmem_freehandle(h);

    // Binbufs go through their private flavour.
    t_binbuf *b = binbuf_new();
    binbuf_vinsert(b, "sl", gensym("hello"), 42L);
    binbuf_toscrap(b);
    t_binbuf *c = binbuf_new();
    ASSERT_EQ(binbuf_fromscrap(c), 0);
    std::vector<t_atom> atoms;
    binbuf_decode(c, atoms);
    ASSERT_GE(atoms.size(), 2u);
    EXPECT_EQ(atoms[0].a_w.w_sym, gensym("hello"));
    EXPECT_EQ(atoms[1].a_w.w_long, 42);
    freeobject(reinterpret_cast<t_object *>(b));
    freeobject(reinterpret_cast<t_object *>(c));

    // A recorded picture goes out as a PNG and comes back as the same picture.
    gfx::GWorldPtr world = nullptr;
    gfx::Rect r{0, 0, 20, 30};
    ASSERT_EQ(gfx::NewGWorld(&world, 32, &r), gfx::noErr);
    gfx::SetGWorld(world, nullptr);
    t_rect tr{0, 0, 20, 30};
    gfx::PicHandle pic = pictbuf_open(&tr);
    ASSERT_NE(pic, nullptr);
    gfx::Rect box{5, 5, 15, 25};
    gfx::PaintRect(&box);
    gfx::ClosePicture();
    pictbuf_toscrap();
    std::string png;
    ASSERT_TRUE(host_->clipboard_get(host::kMimePng, png));
    EXPECT_EQ(png.compare(1, 3, "PNG"), 0);
    EXPECT_EQ(TheGetScrap(nullptr, kPict, nullptr), long(pic->data.size()));
    // A PNG from another program becomes a picture of its pixels.
    host_->clipboard_clear();
    host_->clipboard_put(host::kMimePng, png);
    EXPECT_GT(TheGetScrap(nullptr, kPict, nullptr), 0);
    host_->clipboard_put(host::kMimePng, png.substr(0, 20)); // truncated: nothing, no crash
    host_->clipboard_put("application/x-qib-pict", "");
    EXPECT_EQ(TheGetScrap(nullptr, kPict, nullptr), 0);

    // Copy from the Edit menu drops the held picture; after a resume nothing is put back.
    clearcpybuf();
    EXPECT_EQ(clipboard_held_picture(), nullptr);
    EXPECT_TRUE(clipboard_put_back());
    t_suspend();
    t_resume();
    EXPECT_FALSE(clipboard_put_back());
    pictbuf_open(&tr);
    gfx::ClosePicture();
    t_resume(); // already in the foreground: nothing happens, the picture stays
    EXPECT_NE(clipboard_held_picture(), nullptr);
    host_->clipboard_clear();
    EXPECT_TRUE(clipboard_put_back()); // pictbuf_open cleared the buffer, which sets put-back again
    clearcpybuf();
    gfx::SetGWorld(nullptr, nullptr);
    gfx::DisposeGWorld(world);
}

} // namespace
} // namespace qib::test
