// Text in numbered fonts, drawn into the current port. Glyphs come from FreeType with
// pinned hinting and one-bit rendering, so advances, metrics and pixels are the same
// on every machine; advances are whole pixels per glyph and there is no kerning, so a
// string's width is the sum of its characters' widths. Text is Mac Roman bytes.
// Main thread only (the glyph cache and the font table are unsynchronised).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/port.h"

namespace qib::gfx {

// The font table: 0 the system font, 1 the application font, 2 "New York", 3 "Geneva",
// 4 "Monaco", 20 "Times", 21 "Helvetica", 22 "Courier" (and the installed family names),
// each onto a family of fonts-dejavu-core. Unknown numbers draw in the system font.
enum : int16_t {
    systemFont = 0,
    applFont = 1,
    kFontNewYork = 2,
    kFontGeneva = 3,
    kFontMonaco = 4,
    kFontTimes = 20,
    kFontHelvetica = 21,
    kFontCourier = 22
};

struct FontInfo {
    int16_t ascent = 0, descent = 0, widMax = 0, leading = 0;
};

void TextFont(int16_t font);
void TextSize(int16_t size); // 0: the system font's size
void TextFace(int16_t face); // bold, italic and underline are drawn; other bits are kept but ignored
void TextMode(int16_t mode);
void GetFontInfo(FontInfo *info);

void DrawChar(unsigned char ch);
void DrawString(const unsigned char *pascal); // length-prefixed
void DrawText(const void *text, int16_t first, int16_t count);
int16_t CharWidth(unsigned char ch);
int16_t StringWidth(const unsigned char *pascal);
int16_t TextWidth(const void *text, int16_t first, int16_t count);

// Names are Mac Roman, length-prefixed as the classic calls take them; the C-string forms
// are for our own code. An unknown name answers 0.
void GetFNum(const unsigned char *pascalName, int16_t *num);
int16_t font_number(const std::string &name);
void GetFontName(int16_t num, unsigned char *pascalName); // 256 bytes
std::string font_name(int16_t num);

// Swaps the system font's family (a font number of the table) and size with *font and
// *size; the old values come back. Cached glyphs of font 0 are dropped.
void SwapSystemFont(int16_t *font, int16_t *size);

// Text wrapped in box: the box is erased, lines break at CR and between words (a word
// wider than the box breaks between characters), justified left (0, -2), centred (1)
// or right (-1), and clipped to the box.
enum : int16_t { teFlushDefault = 0, teCenter = 1, teFlushRight = -1, teFlushLeft = -2 };
void TETextBox(const void *text, int32_t length, const Rect *box, int16_t just);

namespace text {
// Metrics of a font outside a port (font 0 size 0 is the system font at its size).
FontInfo metrics(int16_t font, int16_t size, int16_t face);
int width(int16_t font, int16_t size, int16_t face, const unsigned char *s, size_t n);
// Where each line of s[0..n) starts when the text is wrapped to `width` pixels (at least one
// entry; the text's end is not listed). A line holds the longest run whose summed advances are
// at most the width; it breaks after a blank when it can (blanks at the break stay on the line
// and may hang past the edge), always after a CR (or LF), and a word wider than the line breaks
// between characters. A text that ends in a CR has an empty last line.
std::vector<size_t> line_starts(int16_t font, int16_t size, int16_t face, const unsigned char *s, size_t n,
                                int width);
// Pixel bounds of drawing s with its baseline at (0, 0): {top, left, bottom, right}.
Rect ink_bounds(int16_t font, int16_t size, int16_t face, const unsigned char *s, size_t n);
// The failures met since the last call, oldest first, for the caller to report: FreeType that
// could not start, a font file that would not open. Each is met once; text of a font that failed
// measures and draws as nothing. The text layer never posts.
std::vector<std::string> take_errors();
// The size text of a size is drawn at (0: the system font's size).
int point_size(int16_t size);
// The font file a font number, size and face are drawn from, for tests and diagnostics.
std::string font_file(int16_t font, int16_t face);
} // namespace text

} // namespace qib::gfx
