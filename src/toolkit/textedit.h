// The text-editing record the text widgets are built on: a destination rectangle the text is
// wrapped to, a view rectangle it is shown and clipped in, line starts, a selection with its
// caret, clicks and keys, cut/copy/paste through a private scrap, and drawing into a port.
// Lines are fitted by the text layer's one rule (gfx::text::line_starts). Text is Mac Roman,
// at most 32,767 bytes. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/port.h"
#include "platform/gfx/types.h"

namespace qib::te {

constexpr int32_t kMaxText = 32767;

struct Record {
    gfx::Rect destRect{}; // the text wraps to its width; line 0's top is its top
    gfx::Rect viewRect{}; // shown and clipped here
    int16_t lineHeight = 0;
    int16_t fontAscent = 0;
    int16_t selStart = 0, selEnd = 0;
    bool active = false;
    std::string text;
    int16_t txFont = 0, txSize = 0, txFace = 0;
    gfx::GrafPtr inPort = nullptr;
    std::vector<int32_t> lineStarts{0}; // one entry a line
    // Caret blinking and double clicks.
    bool caretOn = false;
    uint32_t caretTicks = 0;
    uint32_t clickTicks = 0;
    int16_t clickAt = -1;
    int16_t anchor = 0; // the fixed end of an extended selection

    int16_t nLines() const { return static_cast<int16_t>(lineStarts.size()); }
    int16_t teLength() const { return static_cast<int16_t>(text.size()); }
};

// A record in the current port's font and size (face plain as the port has it).
Record *TENew(const gfx::Rect &dest, const gfx::Rect &view);
void TEDispose(Record *te);
void TESetText(const void *text, int32_t length, Record *te); // cut at kMaxText; no redraw
void TECalText(Record *te);                                   // recomputes the line starts
void TESetSelect(int32_t from, int32_t to, Record *te);       // held to the text
void TEActivate(Record *te);
void TEDeactivate(Record *te);
void TEIdle(Record *te, uint32_t ticks); // blinks the caret
// A click at a local point; `extend` extends the selection from its fixed end. A second click
// on the same place within the double-click time selects the word.
void TEClick(gfx::Point pt, bool extend, Record *te, uint32_t ticks, uint32_t double_ticks);
// A typed character: printable characters and CR replace the selection, backspace (8) and
// forward delete (127) remove it or the character beside the caret, the arrows (28-31) move
// the caret. Recomputes lines; draws when the record is in a port.
void TEKey(unsigned char ch, Record *te);
void TEInsert(const void *text, int32_t length, Record *te); // at the selection, selection kept before it
void TEDelete(Record *te);                                   // the selection
// The private scrap (what TECut and TECopy fill and TEPaste inserts).
void TECut(Record *te);
void TECopy(Record *te);
void TEPaste(Record *te);
const std::string &TEScrap();
void TESetScrap(std::string text);
// Draws the part of the view rectangle inside `update` (the view rectangle for null).
void TEUpdate(const gfx::Rect *update, Record *te);
// Character offset of a local point (nearest boundary) and the local pen position of an offset.
int32_t TEGetOffset(gfx::Point pt, const Record *te);
gfx::Point TEGetPoint(int32_t offset, const Record *te);
// The line holding an offset.
int32_t TELineOf(int32_t offset, const Record *te);

} // namespace qib::te
