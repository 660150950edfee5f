// Text: widths against FreeType's own advances, metrics, ink placement, the font table
// and text boxes.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H

#include <cstring>

#include "gfx_support.h"
#include "platform/text/text.h"
#include "platform/text/macroman.h"

using namespace qib::gfx;
using namespace qib::gfx::test;

namespace {

// FreeType's hinted advance of one glyph, loaded independently of the drawing layer.
int ft_advance(const std::string &file, int px, char32_t cp)
{
    FT_Library lib;
    FT_Init_FreeType(&lib);
    // The version of the TrueType interpreter can change hinted advances, so it is fixed before
    // the face is opened and not left to the library's default.
    FT_UInt v = 40;
    FT_Property_Set(lib, "truetype", "interpreter-version", &v);
    FT_Face face;
    // Stays -1 if the file can't be opened, the font has no such character or the glyph fails to
    // load, which the caller's check for a positive advance catches.
    int adv = -1;
    if (FT_New_Face(lib, file.c_str(), 0, &face) == 0) {
        FT_Set_Pixel_Sizes(face, 0, FT_UInt(px));
        FT_UInt idx = FT_Get_Char_Index(face, cp);
        // Index 0 is the missing-glyph box, so it doesn't count as found. The advance comes in
        // 64ths of a pixel and is rounded to the nearest: 480, or 7.5 pixels, gives (480 + 32) >>
        // 6 = 8.
        if (idx && FT_Load_Glyph(face, idx, FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) == 0)
            adv = int((face->glyph->advance.x + 32) >> 6);
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    return adv;
}

} // namespace

// The class has the same name as the namespace qib::gfx::text, so the tests write that namespace's
// functions out in full.
class text : public WorldTest {
protected:
    void SetUp() override { make(200, 80); }
};

TEST_F(text, widths_are_sums_of_freetype_advances)
{
    struct Case {
        int16_t font, size, face;
        const char *s;
    };
    const Case cases[] = {
        {kFontGeneva, 9, normal, "print hello 1 2 3"},
        {kFontGeneva, 12, bold, "AVAVAV Wo To"},
        {kFontMonaco, 10, normal, "metro 500"},
        {kFontTimes, 14, italic, "lilt"},
        {systemFont, 0, normal, "\xC9\xA5\xD2\xD3\xD4\xD5"}, // ellipsis, bullet, curly quotes
    };
    for (auto &c : cases) {
        TextFont(c.font);
        TextSize(c.size);
        TextFace(c.face);
        int16_t n = int16_t(std::strlen(c.s));
        int sum = 0, ft = 0;
        for (int i = 0; i < n; ++i) {
            // Without the cast, a byte above 0x7F is negative where char is signed: 0xC9 would be
            // -55 instead of 201 and miss its MacRoman character.
            unsigned char ch = static_cast<unsigned char>(c.s[i]);
            sum += CharWidth(ch);
            // Size 0 asks for the default size, which FreeType can't know, so 12 is put in its
            // place.
            int a = ft_advance(qib::gfx::text::font_file(c.font, c.face), c.size ? c.size : 12,
                               qib::macroman_to_unicode(ch));
            ASSERT_GT(a, 0) << "no glyph for " << int(ch);
            ft += a;
        }
        // Equality with the plain sum rules out kerning; pairs such as "AV" would come out
        // narrower with it.
        EXPECT_EQ(TextWidth(c.s, 0, n), sum) << c.s;
        EXPECT_EQ(sum, ft) << c.s;
        // A Pascal string has its length in the first byte. The longest case has 17 characters,
        // well within the 63 that fit here.
        unsigned char pas[64];
        pas[0] = uint8_t(n);
        std::memcpy(pas + 1, c.s, size_t(n));
        EXPECT_EQ(StringWidth(pas), sum);
        // Drawing moves the pen by the width.
        MoveTo(5, 40);
        DrawText(c.s, 0, n);
        Point pen;
        GetPen(&pen);
        EXPECT_EQ(pen.h, 5 + sum);
    }
}

TEST_F(text, metrics_are_pinned_and_line_height_adds_up)
{
    TextFont(kFontGeneva);
    TextSize(12);
    FontInfo fi;
    GetFontInfo(&fi);
    EXPECT_GT(fi.ascent, 0);
    EXPECT_GT(fi.descent, 0);
    EXPECT_GE(fi.leading, 0);
    // Box sizes are saved in documents, so these must not drift between machines.
    EXPECT_EQ(fi.ascent, 12);
    EXPECT_EQ(fi.descent, 3);
    EXPECT_EQ(fi.leading, 0);
    // Three lines of a text box advance by ascent + descent + leading each.
    Rect box{0, 0, 80, 200};
    TETextBox("a\rb\rc", 5, &box, teFlushLeft);
    // With the pinned values this is 15, so the three lines take rows 0 to 14, 15 to 29 and 30 to
    // 44, and everything from row 45 down must be blank.
    int lh = fi.ascent + fi.descent + fi.leading;
    auto row_has_ink = [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < 20; ++x)
                if (px(x, y) != kW)
                    return true;
        return false;
    };
    EXPECT_TRUE(row_has_ink(0, lh));
    EXPECT_TRUE(row_has_ink(lh, 2 * lh));
    EXPECT_TRUE(row_has_ink(2 * lh, 3 * lh));
    EXPECT_FALSE(row_has_ink(3 * lh, 80));
}

TEST_F(text, src_or_ink_stays_inside_the_string_bounds)
{
    // On a mid grey ground both black ink and a wrongly filled white background would count as
    // changes.
    RGBColor grey{0x8000, 0x8000, 0x8000};
    RGBForeColor(&grey);
    Rect fill{0, 0, 80, 200};
    PaintRect(&fill);
    auto before = snapshot();
    ForeColor(blackColor);
    TextFont(kFontGeneva);
    TextSize(12);
    TextMode(srcOr);
    const char *s = "gjpqy [Wm]";
    MoveTo(20, 40);
    DrawText(s, 0, int16_t(std::strlen(s)));
    Rect ink = qib::gfx::text::ink_bounds(kFontGeneva, 12, 0, reinterpret_cast<const unsigned char *>(s),
                                          std::strlen(s));
    // The bounds are relative to the pen's starting point, so they are moved to where the string
    // was drawn.
    OffsetRect(&ink, 20, 40);
    int changed = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 200; ++x) {
            // Rows are found through rowBytes, which may be more than the width times four bytes.
            bool diff = std::memcmp(&before[size_t(y) * world->pm.rowBytes + 4 * x],
                                    &world->pm.pixels[size_t(y) * world->pm.rowBytes + 4 * x], 4) != 0;
            if (diff) {
                ++changed;
                EXPECT_TRUE(x >= ink.left && x < ink.right && y >= ink.top && y < ink.bottom)
                    << x << "," << y;
                EXPECT_EQ(px(x, y), kB);
            }
        }
    EXPECT_GT(changed, 40);
    // Descenders reach below the baseline.
    EXPECT_GT(ink.bottom, 41);
}

TEST_F(text, xor_twice_restores_and_copy_fills_the_cell)
{
    TextFont(kFontMonaco);
    TextSize(10);
    Rect r{10, 10, 30, 100};
    // The pattern puts both black and white under the text, so the double xor has to restore each
    // of them.
    FillRect(&r, &kGrayPat);
    auto before = snapshot();
    TextMode(srcXor);
    MoveTo(12, 25);
    DrawText("xor me", 0, 6);
    EXPECT_NE(snapshot(), before);
    MoveTo(12, 25);
    DrawText("xor me", 0, 6);
    EXPECT_EQ(snapshot(), before);
    TextMode(srcCopy);
    MoveTo(12, 25);
    // A space has no ink, so the white found below can come only from the cell's background.
    DrawText(" ", 0, 1);
    FontInfo fi;
    GetFontInfo(&fi);
    int w = CharWidth(' ');
    for (int y = 25 - fi.ascent; y < 25 + fi.descent; ++y)
        for (int x = 12; x < 12 + w; ++x)
            EXPECT_EQ(px(x, y), kW) << x << "," << y;
}

TEST_F(text, font_table_names_and_system_font_swap)
{
    // The hex escape ends at the M because that is no hex digit. A name starting with A to F would
    // need its length byte split off into a literal of its own.
    const unsigned char monaco[] = "\x06Monaco";
    int16_t n = -1;
    GetFNum(monaco, &n);
    EXPECT_EQ(n, kFontMonaco);
    EXPECT_EQ(font_number("Geneva"), kFontGeneva);
    EXPECT_EQ(font_number("courier"), kFontCourier);
    EXPECT_EQ(font_number("No Such Font"), 0);
    EXPECT_EQ(font_name(kFontMonaco), "Monaco");
    EXPECT_NE(qib::gfx::text::font_file(kFontMonaco, 0).find("DejaVuSansMono.ttf"), std::string::npos);
    EXPECT_NE(qib::gfx::text::font_file(kFontGeneva, bold | italic).find("DejaVuSans-BoldOblique.ttf"),
              std::string::npos);
    EXPECT_NE(qib::gfx::text::font_file(kFontTimes, 0).find("DejaVuSerif.ttf"), std::string::npos);
    // Monospace digits all have one width.
    TextFont(kFontMonaco);
    TextSize(9);
    EXPECT_EQ(CharWidth('1'), CharWidth('8'));

    int16_t font = kFontMonaco, size = 9;
    // The call trades values: the system font becomes Monaco 9, and the variables receive the
    // former pair, Geneva 12.
    SwapSystemFont(&font, &size);
    EXPECT_EQ(font, kFontGeneva);
    EXPECT_EQ(size, 12);
    TextFont(systemFont);
    TextSize(0);
    EXPECT_EQ(TextWidth("iiii", 0, 4), 4 * CharWidth('W')); // now monospace at 9
    FontInfo fi;
    GetFontInfo(&fi);
    EXPECT_EQ(fi.ascent + fi.descent, qib::gfx::text::metrics(kFontMonaco, 9, 0).ascent +
                                          qib::gfx::text::metrics(kFontMonaco, 9, 0).descent);
    // The variables still hold Geneva 12, so the same call undoes the swap. The setting outlives
    // the port, and the width test above counts on size 0 meaning 12. The checks in between are
    // EXPECTs, so a failure there still reaches this line.
    SwapSystemFont(&font, &size);
    EXPECT_EQ(font, kFontMonaco);
    EXPECT_EQ(size, 9);
}

TEST_F(text, text_box_wraps_justifies_and_erases)
{
    TextFont(kFontGeneva);
    TextSize(12);
    Rect all{0, 0, 80, 200};
    PaintRect(&all); // the box must be erased first
    Rect box{0, 0, 80, 60};
    const char *s = "one two three four";
    TETextBox(s, int32_t(std::strlen(s)), &box, teFlushRight);
    // Nothing is left black outside ink inside the box's erased area at its bottom.
    EXPECT_EQ(px(0, 79), kW);
    EXPECT_EQ(px(60, 10), kB); // outside the box untouched
    // Every line fits in 60 pixels and is right-aligned: ink reaches the last columns.
    FontInfo fi;
    GetFontInfo(&fi);
    int lh = fi.ascent + fi.descent + fi.leading;
    int lines = 0;
    for (int l = 0; l * lh < 80; ++l) {
        // These start values mean that no ink was found. A band with maxx still at -1 is an empty
        // line and is not counted.
        int maxx = -1, minx = 1000;
        for (int y = l * lh; y < (l + 1) * lh && y < 80; ++y)
            for (int x = 0; x < 60; ++x)
                if (px(x, y) == kB) {
                    maxx = std::max(maxx, x);
                    minx = std::min(minx, x);
                }
        if (maxx >= 0) {
            ++lines;
            // A few columns of slack allow for the blank space at the right of a glyph.
            EXPECT_GE(maxx, 55) << l;
        }
    }
    EXPECT_GE(lines, 2);
    // A word wider than the box breaks between characters instead of running out.
    EraseRect(&all);
    Rect narrow{0, 0, 80, 20};
    TETextBox("WWWWWWWW", 8, &narrow, teFlushLeft);
    for (int y = 0; y < 80; ++y)
        for (int x = 20; x < 200; ++x)
            ASSERT_EQ(px(x, y), kW);
    // Counts rows, not pixels, since the break leaves the inner loop at the first black one.
    int inked_rows = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 20; ++x)
            if (px(x, y) == kB) {
                ++inked_rows;
                break;
            }
    // The product is divided last, so this is the ascent itself, 12. A single line of capitals
    // can't ink more rows than that, so the word must have gone on to a second line.
    EXPECT_GT(inked_rows, 2 * fi.ascent / 2);
}
