// The text-editing record the text widgets are built on: a destination rectangle the text is
// wrapped to, a view rectangle it is shown and clipped in, line starts, a selection with its
// caret, clicks and keys, cut/copy/paste through a private scrap, and drawing into a port.
// Lines are fitted by the text layer's one rule (gfx::text::line_starts). Text is Mac Roman,
// at most 32,767 bytes. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/port.h"
#include "platform/gfx/types.h"

namespace qib::te {

constexpr int32_t kMaxText = 32767;

// The offsets at which a record's lines start, one entry a line. One line is kept inside, with no
// block of its own: most texts a patcher shows (its boxes') are a single line.
class LineStarts {
public:
    LineStarts() = default; // one line, starting at 0
    LineStarts(const LineStarts &other) { assign(other.begin(), other.end()); }
    LineStarts &operator=(const LineStarts &other);
    ~LineStarts() { release(); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const int32_t *begin() const { return data(); }
    const int32_t *end() const { return data() + size_; }
    int32_t operator[](std::size_t i) const { return data()[i]; }
    template <class It> void assign(It from, It to);

private:
    const int32_t *data() const { return cap_ > 1 ? heap_ : &one_; }
    void release();
    int32_t *reserve(std::size_t n); // room for n entries, the old ones dropped

    union {
        int32_t one_ = 0;
        int32_t *heap_;
    };
    uint32_t size_ = 1;
    uint32_t cap_ = 1;
};

template <class It> void LineStarts::assign(It from, It to)
{
    auto n = static_cast<std::size_t>(to - from);
    int32_t *out = reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<int32_t>(from[i]);
    size_ = static_cast<uint32_t>(n);
}

struct Record {
    gfx::Rect destRect{}; // the text wraps to its width; line 0's top is its top
    gfx::Rect viewRect{}; // shown and clipped here
    int16_t lineHeight = 0;
    int16_t fontAscent = 0;
    int16_t selStart = 0, selEnd = 0;
    int16_t anchor = 0; // the fixed end of an extended selection
    bool active = false;
    bool caretOn = false; // with clickAt, caretTicks and clickTicks: caret blinking and double clicks
    std::string text;
    int16_t txFont = 0, txSize = 0, txFace = 0;
    int16_t clickAt = -1;
    uint32_t caretTicks = 0;
    uint32_t clickTicks = 0;
    gfx::GrafPtr inPort = nullptr;
    LineStarts lineStarts;

    // A patcher window holds one record per box it shows, so records come from the small-block
    // pool rather than the heap.
    static void *operator new(std::size_t size);
    static void operator delete(void *p, std::size_t size) noexcept;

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
