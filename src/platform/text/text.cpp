// FreeType glyphs for the drawing layer. The TrueType interpreter version is pinned and
// glyphs are hinted for one-bit output, which is what makes widths reproducible: the
// hinted advance of each glyph is a whole pixel count and is used as is. FreeType is opened at
// the first text measured or drawn, so a run that shows no text never maps it.
#include "platform/text/text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H

#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/dl/system_lib.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/picture.h"
#include "platform/text/macroman.h"

namespace qib::gfx {

namespace {

// The values are the row numbers of kFiles and of Engine::faces, so the three have to keep the
// same order.
enum Family { kSans = 0, kSerif = 1, kMono = 2 };

struct TableEntry {
    int16_t num;
    const char *name;
    Family family;
};

// Several names share a number. Lookups by number stop at the first entry, so the classic names
// stand before the DejaVu and Windows ones: font_name(21) is "Helvetica", though
// font_number("Arial") is 21 too.
const TableEntry kTable[] = {
    {0, "Chicago", kSans},          {2, "New York", kSerif},   {3, "Geneva", kSans},
    {4, "Monaco", kMono},           {20, "Times", kSerif},     {21, "Helvetica", kSans},
    {22, "Courier", kMono},         {3, "DejaVu Sans", kSans}, {2, "DejaVu Serif", kSerif},
    {4, "DejaVu Sans Mono", kMono}, {21, "Arial", kSans},      {20, "Times New Roman", kSerif},
    {22, "Courier New", kMono},
};

// Kept by SwapSystemFont as a real font number, not systemFont, and the size below as a positive
// one; family_of and pixel_size fall back on them.
int16_t g_sys_font = kFontGeneva; // the family font 0 draws in
int16_t g_sys_size = 12;
constexpr int16_t kApplSize = 12;

Family table_family(int16_t num, bool *found)
{
    for (auto &e : kTable)
        if (e.num == num) {
            *found = true;
            return e.family;
        }
    *found = false;
    return kSans;
}

// Font 0 is resolved through g_sys_font first, so it follows SwapSystemFont; this must come before
// the table lookup, where number 0 has an entry of its own (Chicago).
Family family_of(int16_t num)
{
    if (num == systemFont)
        num = g_sys_font;
    if (num == applFont || num == systemFont)
        num = kFontGeneva;
    bool found = false;
    Family f = table_family(num, &found);
    if (found)
        return f;
    // Unknown numbers draw in the system font's family.
    return table_family(g_sys_font, &found);
}

// Rows follow Family, columns follow style_index: 0 plain, 1 bold, 2 italic, 3 both.
const char *kFiles[3][4] = {
    {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf", "DejaVuSans-BoldOblique.ttf"},
    {"DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf", "DejaVuSerif-Italic.ttf", "DejaVuSerif-BoldItalic.ttf"},
    {"DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf", "DejaVuSansMono-Oblique.ttf",
     "DejaVuSansMono-BoldOblique.ttf"},
};

std::string font_dir()
{
    if (const char *d = std::getenv("QIB_FONT_DIR"); d && *d)
        return d;
    return "/usr/share/fonts/truetype/dejavu";
}

bool file_exists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// fontconfig is opened only where the fonts are not in Debian's folder.
#define QIB_FONTCONFIG_FUNCTIONS(X)                                                                          \
    X(FcInitLoadConfigAndFonts)                                                                              \
    X(FcPatternCreate)                                                                                       \
    X(FcObjectSetBuild)                                                                                      \
    X(FcFontList)                                                                                            \
    X(FcPatternGetString)                                                                                    \
    X(FcFontSetDestroy)                                                                                      \
    X(FcObjectSetDestroy)                                                                                    \
    X(FcPatternDestroy)                                                                                      \
    X(FcConfigDestroy)
QIB_SYSTEM_LIBRARY(FontconfigLib, "libfontconfig.so.1", QIB_FONTCONFIG_FUNCTIONS)

// Where the installed DejaVu files are when they are not in Debian's folder: fontconfig
// is asked for the file of that name, so the glyphs are still DejaVu's own.
std::string locate(const char *file)
{
    std::string fixed = font_dir() + "/" + file;
    // With QIB_FONT_DIR set the path is returned without a look at the disk, so fontconfig cannot
    // put a file from elsewhere in its place; a missing file then shows up as the open error in
    // face_for.
    if (std::getenv("QIB_FONT_DIR") || file_exists(fixed))
        return fixed;
    std::string found = fixed;
    const FontconfigLib *fc = FontconfigLib::get(nullptr);
    if (!fc)
        return found; // the fixed path, whose open then fails and is reported
    if (FcConfig *cfg = fc->FcInitLoadConfigAndFonts()) {
        // A pattern with no properties matches every installed font, and the object set asks for
        // nothing but the file path of each.
        FcPattern *pat = fc->FcPatternCreate();
        FcObjectSet *os = fc->FcObjectSetBuild(FC_FILE, nullptr);
        if (FcFontSet *fs = fc->FcFontList(cfg, pat, os)) {
            for (int i = 0; i < fs->nfont; ++i) {
                FcChar8 *f = nullptr;
                if (fc->FcPatternGetString(fs->fonts[i], FC_FILE, 0, &f) != FcResultMatch || !f)
                    continue;
                // Copied, because the string belongs to the font set, which is destroyed below.
                std::string path(reinterpret_cast<const char *>(f));
                size_t slash = path.rfind('/');
                // Only the last part of the path is compared, and in full, so "DejaVuSans.ttf"
                // does not match "DejaVuSans-Bold.ttf".
                if (path.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos, file) == 0) {
                    found = path;
                    break;
                }
            }
            fc->FcFontSetDestroy(fs);
        }
        fc->FcObjectSetDestroy(os);
        fc->FcPatternDestroy(pat);
        fc->FcConfigDestroy(cfg);
    }
    return found;
}

// FreeType, opened with the engine.
#define QIB_FREETYPE_FUNCTIONS(X)                                                                            \
    X(FT_Init_FreeType)                                                                                      \
    X(FT_Property_Set)                                                                                       \
    X(FT_New_Face)                                                                                           \
    X(FT_Set_Pixel_Sizes)                                                                                    \
    X(FT_Get_Char_Index)                                                                                     \
    X(FT_Load_Glyph)                                                                                         \
    X(FT_Done_Face)                                                                                          \
    X(FT_Done_FreeType)
// The calls below go through the object that FreetypeLib::get returns, so a further FreeType
// function has to be added to the list above before it can be used.
QIB_SYSTEM_LIBRARY(FreetypeLib, "libfreetype.so.6", QIB_FREETYPE_FUNCTIONS)

// Failures met since the caller last took them. Each face fails once and is then skipped, so a
// failure is reported once.
std::mutex s_errors_mutex;
std::vector<std::string> s_errors;

void note_error(std::string text)
{
    std::lock_guard lock(s_errors_mutex);
    s_errors.push_back(std::move(text));
}

// One rendered character. left and top place the bitmap relative to the pen: left to the right of
// it, top upwards from the baseline. pitch is the bytes per row; width and rows stay 0 for a
// character without ink, such as a blank, which still has its advance.
struct Glyph {
    int left = 0, top = 0, width = 0, rows = 0, pitch = 0, advance = 0;
    std::vector<uint8_t> bits; // one-bit rows, bit 7 leftmost
};

// One font file at whatever pixel size was set last. size records that setting (-1 before the
// first), so the FreeType face is resized only on a change, while both caches keep results for
// many sizes side by side.
struct Face {
    FT_Face face = nullptr;
    bool failed = false;
    int size = -1;
    std::map<std::pair<int, char32_t>, Glyph> glyphs; // (pixel size, code point)
    size_t glyph_bytes = 0;
    std::map<int, FontInfo> metrics;
};

// Holds the library and the twelve faces, each opened at its first use. When the start fails,
// failed stays set, face_for answers null from then on, and text measures as zero and draws
// nothing. The faces and their caches have no lock of their own, unlike the error list, so callers
// must not measure or draw from two threads at once.
struct Engine {
    const FreetypeLib *ft = nullptr; // kept open to the end of the process
    FT_Library lib = nullptr;
    bool failed = false;
    Face faces[3][4];
    Engine()
    {
        std::string why;
        if (!(ft = FreetypeLib::get(&why))) {
            failed = true;
            note_error("text: FreeType could not start: " + why);
            return;
        }
        if (ft->FT_Init_FreeType(&lib)) {
            lib = nullptr;
            failed = true;
            note_error("text: FreeType could not start");
            return;
        }
        FT_UInt v = 40; // the interpreter whose results do not depend on build options
        ft->FT_Property_Set(lib, "truetype", "interpreter-version", &v);
    }
    ~Engine()
    {
        // Faces go before the library, since FT_Done_FreeType destroys what is still open and
        // would leave these handles dangling.
        for (auto &row : faces)
            for (auto &f : row)
                if (f.face)
                    ft->FT_Done_Face(f.face);
        if (lib)
            ft->FT_Done_FreeType(lib);
    }
};

Engine &engine()
{
    static Engine e;
    return e;
}

// Other style bits are ignored here; underline is a line drawn by DrawText, not a different file.
int style_index(int16_t face) { return (face & bold ? 1 : 0) | (face & italic ? 2 : 0); }

// Finds the face, opens it if needed and sets its size. The returned face stays at px only until
// the next call for the same file with another size, so glyphs and metrics have to be read from it
// straight away. Null means no text can be drawn in that font.
Face *face_for(int16_t font, int16_t face, int px)
{
    Engine &e = engine();
    if (e.failed)
        return nullptr;
    Face &f = e.faces[family_of(font)][style_index(face)];
    if (f.failed)
        return nullptr;
    if (!f.face) {
        std::string path = locate(kFiles[family_of(font)][style_index(face)]);
        if (e.ft->FT_New_Face(e.lib, path.c_str(), 0, &f.face)) {
            f.face = nullptr;
            // Marks the file as lost for good, which keeps later characters from trying it, and
            // reporting it, again.
            f.failed = true;
            note_error("text: cannot open font file " + path);
            return nullptr;
        }
    }
    if (f.size != px) {
        // A refused size leaves the face usable: f.size is unchanged and failed is not set, so
        // other sizes still work.
        if (e.ft->FT_Set_Pixel_Sizes(f.face, 0, FT_UInt(px)))
            return nullptr;
        f.size = px;
    }
    return &f;
}

// Zero or less stands for the system size, so a port with txSize 0 follows SwapSystemFont. The
// limit of 512 bounds the bitmap one character can ask for.
int pixel_size(int16_t size)
{
    int px = size <= 0 ? g_sys_size : size;
    return std::clamp(px, 1, 512);
}

// Gives the cached glyph, rendering it on the first request. The pointer leads into the cache, and
// a later call may empty that cache, so use it before asking for another character.
const Glyph *glyph(int16_t font, int16_t face, int16_t size, unsigned char ch)
{
    int px = pixel_size(size);
    Face *f = face_for(font, face, px);
    if (!f)
        return nullptr;
    char32_t cp = macroman_to_unicode(ch);
    auto key = std::make_pair(px, cp);
    auto it = f->glyphs.find(key);
    if (it != f->glyphs.end())
        return &it->second;
    // Documents and pictures can ask for many sizes; a bounded cache keeps memory flat.
    if (f->glyphs.size() >= 8192 || f->glyph_bytes > (size_t(8) << 20)) {
        f->glyphs.clear();
        f->glyph_bytes = 0;
    }
    Glyph g;
    const FreetypeLib *ft = engine().ft;
    FT_UInt idx = ft->FT_Get_Char_Index(f->face, FT_ULong(cp));
    // A glyph that fails to load is still stored below, empty and with advance 0, so it is not
    // tried again for each occurrence.
    if (ft->FT_Load_Glyph(f->face, idx, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) == 0) {
        FT_GlyphSlot s = f->face->glyph;
        // FreeType counts in 64ths of a pixel; adding 32 rounds to the nearest: 448 becomes 480 >>
        // 6 = 7 pixels.
        g.advance = int((s->advance.x + 32) >> 6);
        if (s->bitmap.pixel_mode == FT_PIXEL_MODE_MONO && s->bitmap.buffer) {
            g.left = s->bitmap_left;
            g.top = s->bitmap_top;
            g.width = int(s->bitmap.width);
            g.rows = int(s->bitmap.rows);
            g.pitch = std::abs(s->bitmap.pitch);
            // The bitmap is copied because the face has one glyph slot, which the next
            // FT_Load_Glyph overwrites.
            g.bits.resize(size_t(g.pitch) * size_t(g.rows));
            for (int y = 0; y < g.rows; ++y)
                std::memcpy(&g.bits[size_t(y) * size_t(g.pitch)],
                            s->bitmap.buffer + ptrdiff_t(y) * s->bitmap.pitch, size_t(g.pitch));
        }
    }
    // Counts the structure as well as the bits, so blanks, which have no bitmap, also weigh on the
    // size limit above.
    f->glyph_bytes += g.bits.size() + sizeof(Glyph);
    return &f->glyphs.emplace(key, std::move(g)).first->second;
}

struct TextState {
    int16_t font, size, face, mode;
};

// Without a port the answer is font 0 at size 0, which resolves to the system font and size, so
// measuring works before any port is set.
TextState state_of(const GrafPort *p)
{
    if (!p)
        return {systemFont, 0, 0, srcOr};
    return {p->txFont, p->txSize, p->txFace, p->txMode};
}

} // namespace

namespace text {

FontInfo metrics(int16_t font, int16_t size, int16_t face)
{
    int px = pixel_size(size);
    Face *f = face_for(font, face, px);
    if (!f)
        return {};
    auto it = f->metrics.find(px);
    if (it != f->metrics.end())
        return it->second;
    const FT_Size_Metrics &m = f->face->size->metrics;
    FontInfo fi;
    // Ascent, descent and width are rounded up so that no part of a row is cut off. FreeType's
    // descender is negative below the baseline, hence the sign: -180 gives (180 + 63) >> 6 = 3
    // pixels.
    fi.ascent = int16_t((m.ascender + 63) >> 6);
    fi.descent = int16_t((-m.descender + 63) >> 6);
    fi.widMax = int16_t((m.max_advance + 63) >> 6);
    // Rounding ascent and descent up separately can exceed the rounded line height; 12 + 3 against
    // 14 would give -1, so leading stops at 0.
    fi.leading = int16_t(std::max<long>(0, long((m.height + 63) >> 6) - fi.ascent - fi.descent));
    f->metrics[px] = fi;
    return fi;
}

int width(int16_t font, int16_t size, int16_t face, const unsigned char *s, size_t n)
{
    int w = 0;
    for (size_t i = 0; i < n; ++i)
        if (const Glyph *g = glyph(font, face, size, s[i]))
            w += g->advance;
    return w;
}

// Returns the index at which each line starts; the first is 0, even for empty text. With 6-pixel
// characters and maxw 30, "abc defg" fits five characters, goes back to the blank and gives {0,
// 4}. A return or line feed belongs to the line it ends, so text ending in one gets a last, empty
// line starting at n.
std::vector<size_t> line_starts(int16_t font, int16_t size, int16_t face, const unsigned char *s, size_t n,
                                int maxw)
{
    std::vector<size_t> starts{0};
    // Each character's advance once, for texts far longer than the 256 byte values.
    int advance[256];
    bool known[256] = {};
    auto adv = [&](unsigned char c) {
        if (!known[c]) {
            const Glyph *g = glyph(font, face, size, c);
            advance[c] = g ? g->advance : 0;
            known[c] = true;
        }
        return advance[c];
    };
    size_t a = 0;
    while (a < n) {
        size_t fit = a, lastBreak = 0;
        int w = 0;
        bool hard = false;
        while (fit < n) {
            unsigned char c = s[fit];
            if (c == '\r' || c == '\n') {
                ++fit;
                hard = true;
                break;
            }
            int cw = adv(c);
            // The test fit > a lets one character through even when it is wider than the line;
            // without it a narrow box would loop forever.
            if (w + cw > maxw && fit > a) {
                if (c == ' ') {
                    // Blanks at the break hang past the edge.
                    while (fit < n && s[fit] == ' ')
                        ++fit;
                    lastBreak = fit;
                }
                break;
            }
            w += cw;
            ++fit;
            if (c == ' ')
                lastBreak = fit;
        }
        // A soft break goes back to just after the last blank; a word too long for the line has
        // none and is cut where the width ran out.
        size_t stop = fit;
        if (!hard && fit < n && lastBreak > a)
            stop = lastBreak;
        // The rest fits, or only hanging blanks are left, so no further line starts.
        if (stop >= n && !hard)
            break;
        starts.push_back(stop);
        a = stop;
    }
    return starts;
}

// Coordinates are relative to the pen, with y growing downwards, so a glyph's top is -g->top. Only
// inked characters widen the box, though each one moves x on; text of blanks leaves l > r and
// gives an empty rectangle.
Rect ink_bounds(int16_t font, int16_t size, int16_t face, const unsigned char *s, size_t n)
{
    int x = 0, l = INT32_MAX, t = INT32_MAX, r = INT32_MIN, b = INT32_MIN;
    for (size_t i = 0; i < n; ++i) {
        const Glyph *g = glyph(font, face, size, s[i]);
        if (!g)
            continue;
        if (g->width > 0 && g->rows > 0) {
            l = std::min(l, x + g->left);
            r = std::max(r, x + g->left + g->width);
            t = std::min(t, -g->top);
            b = std::max(b, -g->top + g->rows);
        }
        x += g->advance;
    }
    if (face & underline) {
        // The same row that DrawText underlines, at.v + 1 up to at.v + 2, over the whole advance.
        l = std::min(l, 0);
        r = std::max(r, x);
        t = std::min(t, 1);
        b = std::max(b, 2);
    }
    if (l > r)
        return {};
    return Rect{int16_t(t), int16_t(l), int16_t(b), int16_t(r)};
}

// Hands the list over and empties it under one lock, so a failure noted meanwhile is either in
// this batch or the next.
std::vector<std::string> take_errors()
{
    std::lock_guard lock(s_errors_mutex);
    return std::exchange(s_errors, {});
}

int point_size(int16_t size) { return pixel_size(size); }

std::string font_file(int16_t font, int16_t face)
{
    return locate(kFiles[family_of(font)][style_index(face)]);
}

} // namespace text

// This and the three setters below only store the value in the current port, and do nothing
// without one. Fonts and sizes are resolved when text is measured or drawn, so font 0 and size 0
// follow a later change of the system font.
void TextFont(int16_t font)
{
    if (GrafPtr p = GetQDPort())
        p->txFont = font;
}
void TextSize(int16_t size)
{
    if (GrafPtr p = GetQDPort())
        p->txSize = size;
}
void TextFace(int16_t face)
{
    if (GrafPtr p = GetQDPort())
        p->txFace = face;
}
void TextMode(int16_t mode)
{
    if (GrafPtr p = GetQDPort())
        p->txMode = mode;
}
void GetFontInfo(FontInfo *info)
{
    if (!info)
        return;
    TextState s = state_of(GetQDPort());
    *info = text::metrics(s.font, s.size, s.face);
}

// Draws count bytes from first on, with the baseline at the pen, and moves the pen past them. The
// steps are: give the text to the port's hook if it has one, else record it for a picture, then
// plot glyph by glyph inside the clip region.
void DrawText(const void *textp, int16_t first, int16_t count)
{
    GrafPtr p = GetQDPort();
    if (!p || !textp || count <= 0 || first < 0)
        return;
    const unsigned char *s = static_cast<const unsigned char *>(textp) + first;
    TextState st = state_of(p);
    Point at = p->pen.pnLoc;
    // A hook takes the place of both recording and drawing, but the pen still has to move by the
    // measured width, as callers go on from there. The position is held at 32767, the most the
    // field can store.
    if (p->textHook) {
        p->textHook(*p, at, s, size_t(count));
        p->pen.pnLoc.h =
            int16_t(std::min(at.h + text::width(st.font, st.size, st.face, s, size_t(count)), 32767));
        return;
    }
    picture_record_text(*p, at, s, size_t(count));
    FontInfo fi = text::metrics(st.font, st.size, st.face);
    Region clip = raster::clip_of(*p);
    uint32_t fg = raster::rgb_of(p->fg), bg = raster::rgb_of(p->bg), op = raster::rgb_of(p->opColor);
    int ox = p->pixOrigin.h, oy = p->pixOrigin.v;
    int x = at.h;
    // Bit 2 is left out of the comparison, so a mode that differs from srcCopy only by 4 paints
    // its background too.
    bool copy = (st.mode & ~4) == srcCopy;
    // Visits the pixels of box that lie in the clip, band by band; each pair in xs is a start and
    // an end, the end excluded. It reads copy by reference, so setting copy to false around a call
    // makes it skip pixels without ink. Positions are in port coordinates until ox and oy are
    // taken off.
    auto plot = [&](const Rect &box, auto bit_at) {
        Region shape = Region::intersect(Region::rect(box), clip);
        for (auto &band : shape.bands())
            for (int y = band.top; y < band.bottom; ++y)
                for (size_t k = 0; k + 1 < band.xs.size(); k += 2)
                    for (int xx = band.xs[k]; xx < band.xs[k + 1]; ++xx) {
                        bool set = bit_at(xx, y);
                        if (!set && !copy)
                            continue;
                        int px = xx - ox, py = y - oy;
                        uint32_t d = GetPixelRGB(p, px, py);
                        SetPixelRGB(p, px, py, raster::combine_bit(st.mode, set, fg, bg, d, op));
                    }
    };
    for (int i = 0; i < count; ++i) {
        const Glyph *g = glyph(st.font, st.face, st.size, s[i]);
        if (!g)
            continue;
        int gx = x + g->left, gy = at.v - g->top;
        auto bit = [&](int xx, int y) {
            int bx = xx - gx, by = y - gy;
            // A copy-mode cell is larger than the bitmap, so positions outside it are asked for
            // and count as no ink.
            if (bx < 0 || by < 0 || bx >= g->width || by >= g->rows)
                return false;
            // Eight pixels to a byte, the leftmost in the high bit: bx 10 is byte 1, mask 0x80 >>
            // 2 = 0x20.
            return (g->bits[size_t(by) * size_t(g->pitch) + size_t(bx >> 3)] & (0x80 >> (bx & 7))) != 0;
        };
        if (copy) {
            // Copy mode paints the whole character cell, background where no ink.
            Rect cell{int16_t(at.v - fi.ascent), int16_t(x), int16_t(at.v + fi.descent),
                      int16_t(x + g->advance)};
            plot(cell, bit);
        }
        if (g->width > 0 && g->rows > 0) {
            Rect box{int16_t(gy), int16_t(gx), int16_t(gy + g->rows), int16_t(gx + g->width)};
            if (!copy)
                plot(box, bit);
            else {
                // Ink outside the cell (overhangs) is still drawn.
                Rect cell{int16_t(at.v - fi.ascent), int16_t(x), int16_t(at.v + fi.descent),
                          int16_t(x + g->advance)};
                // Only what sticks out of the cell is left to draw, since the cell has been
                // painted; plotting the whole box again would apply the mode twice to the same
                // pixels.
                Region extra = Region::subtract(Region::rect(box), Region::rect(cell));
                if (!extra.empty()) {
                    bool saved = copy;
                    // Outside the cell only ink is wanted; painting background there would wipe
                    // parts of the neighbouring characters.
                    copy = false;
                    for (auto &band : extra.bands()) {
                        for (size_t k = 0; k + 1 < band.xs.size(); k += 2)
                            plot(Rect{int16_t(band.top), int16_t(band.xs[k]), int16_t(band.bottom),
                                      int16_t(band.xs[k + 1])},
                                 bit);
                    }
                    copy = saved;
                }
            }
        }
        x += g->advance;
    }
    // Drawn once over the whole run, from the old pen position to the new one. A glyph standing on
    // the baseline ends at row at.v - 1, so one row stays clear above the line.
    if (st.face & underline) {
        Rect u{int16_t(at.v + 1), at.h, int16_t(at.v + 2), int16_t(x)};
        bool saved = copy;
        copy = false;
        plot(u, [](int, int) { return true; });
        copy = saved;
    }
    p->pen.pnLoc.h = int16_t(x);
}

void DrawChar(unsigned char ch) { DrawText(&ch, 0, 1); }
// A Pascal string carries its length, 0 to 255, in its first byte, with the text after it.
void DrawString(const unsigned char *pascal)
{
    if (pascal)
        DrawText(pascal + 1, 0, pascal[0]);
}
// Measures with the same glyph advances DrawText uses, so the result matches the pen's movement.
// Widths past 32767 are held at that value rather than wrapping to a negative one.
int16_t TextWidth(const void *textp, int16_t first, int16_t count)
{
    if (!textp || count <= 0 || first < 0)
        return 0;
    TextState s = state_of(GetQDPort());
    int w =
        text::width(s.font, s.size, s.face, static_cast<const unsigned char *>(textp) + first, size_t(count));
    return int16_t(std::min(w, 32767));
}
int16_t CharWidth(unsigned char ch) { return TextWidth(&ch, 0, 1); }
int16_t StringWidth(const unsigned char *pascal) { return pascal ? TextWidth(pascal + 1, 0, pascal[0]) : 0; }

// The table is compared without regard to case. An unknown name gives 0, the same answer as
// "Chicago", so a caller cannot tell the two apart by the result.
int16_t font_number(const std::string &name)
{
    for (auto &e : kTable)
        if (name.size() == std::strlen(e.name) &&
            std::equal(name.begin(), name.end(), e.name,
                       [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
            return e.num;
    if (name == "System" || name == "system")
        return systemFont;
    return 0;
}

void GetFNum(const unsigned char *pascalName, int16_t *num)
{
    if (!num)
        return;
    *num = pascalName
               ? font_number(std::string(reinterpret_cast<const char *>(pascalName + 1), pascalName[0]))
               : 0;
}

// Gives the first name listed for a number, so going from name to number and back turns "Courier
// New" into "Courier". Font 0 is called "Chicago" whatever SwapSystemFont has set; an unknown
// number gives an empty name.
std::string font_name(int16_t num)
{
    if (num == systemFont)
        return "Chicago";
    if (num == applFont)
        return "Geneva";
    for (auto &e : kTable)
        if (e.num == num)
            return e.name;
    return "";
}

// The caller's buffer has to hold the length byte and the name, at most 256 bytes; no terminating
// zero is written.
void GetFontName(int16_t num, unsigned char *pascalName)
{
    if (!pascalName)
        return;
    std::string n = font_name(num);
    pascalName[0] = uint8_t(std::min<size_t>(n.size(), 255));
    std::memcpy(pascalName + 1, n.data(), pascalName[0]);
}

// The caller's variables receive the previous values, so a second call with the same variables
// puts them back.
void SwapSystemFont(int16_t *font, int16_t *size)
{
    if (!font || !size)
        return;
    std::swap(g_sys_font, *font);
    std::swap(g_sys_size, *size);
    // Font 0 is resolved through g_sys_font, so storing 0 there would make it refer to itself;
    // Geneva stands in.
    if (g_sys_font == systemFont)
        g_sys_font = kFontGeneva;
    if (g_sys_size <= 0)
        g_sys_size = 12;
    // Font 0 resolves through the swapped family on the next lookup; sized caches are
    // keyed by pixel size, so nothing stale can be reused.
}

// Erases the box, then draws the text wrapped to its width. The clip region and text mode are
// changed for the drawing and put back at the end, so a return added in between would have to
// restore both. Empty text leaves just the erased box.
void TETextBox(const void *textp, int32_t length, const Rect *box, int16_t just)
{
    GrafPtr p = GetQDPort();
    if (!p || !box || !textp || length < 0)
        return;
    const unsigned char *s = static_cast<const unsigned char *>(textp);
    EraseRect(box);
    TextState st = state_of(p);
    FontInfo fi = text::metrics(st.font, st.size, st.face);
    int lh = fi.ascent + fi.descent + fi.leading;
    int maxw = box->width();
    Region saved = p->clipRgn;
    // Narrows the caller's clip rather than replacing it, so a long word or a last line that
    // sticks out of the box is cut at its edge.
    p->clipRgn = Region::intersect(saved, Region::rect(*box));
    int16_t savedMode = p->txMode;
    // The box is already erased, so only the ink is added; a copy mode would paint a background
    // cell over each character.
    p->txMode = srcOr;
    auto wid = [&](size_t a, size_t n) { return text::width(st.font, st.size, st.face, s + a, n); };
    int baseline = box->top + fi.ascent;
    size_t n = size_t(length);
    std::vector<size_t> starts = text::line_starts(st.font, st.size, st.face, s, n, maxw);
    // Stops at the first line whose top is at or below the bottom of the box; a line that is
    // partly inside is drawn and clipped.
    for (size_t k = 0; k < starts.size() && baseline - fi.ascent < box->bottom; ++k) {
        size_t a = starts[k], e = k + 1 < starts.size() ? starts[k + 1] : n;
        size_t len = e - a;
        // Blanks and line ends are dropped before measuring, or they would shift centred and
        // right-aligned lines to the left.
        while (len > 0 && (s[a + len - 1] == ' ' || s[a + len - 1] == '\r' || s[a + len - 1] == '\n'))
            --len;
        int w = wid(a, len);
        int x = box->left;
        if (just == teCenter)
            x = box->left + (maxw - w) / 2;
        else if (just == teFlushRight)
            x = box->right - w;
        MoveTo(int16_t(x), int16_t(baseline));
        DrawText(s, int16_t(a), int16_t(std::min<size_t>(len, 32767)));
        baseline += lh;
    }
    p->txMode = savedMode;
    p->clipRgn = std::move(saved);
}

} // namespace qib::gfx
