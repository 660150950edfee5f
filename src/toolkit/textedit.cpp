/*
 * Edits a run of text in a single font and size, held in a Record, and draws it in the record's
 * port. Typing, pasting and deleting change text and selection, then TECalText rewraps. The offset
 * and point conversions read the line starts it leaves, so a change of text, font or width needs
 * it before they are used. Drawing goes through InPort, which borrows the port and gives it back.
 * Caret and highlight are inverted pixels, so they are inverted off before the selection changes
 * and on again after. The scrap is shared by all records.
 */
#include "toolkit/textedit.h"

#include <algorithm>
#include <new>

#include "kernel/pool.h"
#include "platform/gfx/draw.h"
#include "platform/text/text.h"

namespace qib::te {

namespace {

std::string s_scrap;

constexpr uint32_t kCaretTicks = 30;

const unsigned char *bytes(const Record *te)
{
    return reinterpret_cast<const unsigned char *>(te->text.data());
}

int width_of(const Record *te, int32_t from, int32_t count)
{
    if (count <= 0)
        return 0;
    return gfx::text::width(te->txFont, te->txSize, te->txFace, bytes(te) + from, static_cast<size_t>(count));
}

int32_t line_end(const Record *te, int32_t line)
{
    return line + 1 < te->nLines() ? te->lineStarts[static_cast<size_t>(line) + 1] : te->teLength();
}

// Line height and ascent are derived from the font fields, so whoever changes txFont, txSize or
// txFace must call TECalText, which comes through here.
void set_metrics(Record *te)
{
    gfx::FontInfo fi = gfx::text::metrics(te->txFont, te->txSize, te->txFace);
    te->lineHeight = static_cast<int16_t>(fi.ascent + fi.descent + fi.leading);
    te->fontAscent = fi.ascent;
}

bool is_word(unsigned char c) { return c > ' ' && c != '\r'; }

// Draws with the record's port and text state current; the previous ones come back.
struct InPort {
    gfx::GrafPtr saved = nullptr;
    int16_t font = 0, size = 0, face = 0, mode = 0;
    gfx::Region clip;
    bool ok = false;
    explicit InPort(Record *te)
    {
        // The current port is noted before the test, because the destructor sets it again even
        // when the record's port is gone and ok stays false.
        gfx::GetPort(&saved);
        if (!te->inPort || !gfx::IsValidPort(te->inPort))
            return;
        gfx::SetPort(te->inPort);
        gfx::GrafPort *p = te->inPort;
        font = p->txFont;
        size = p->txSize;
        face = p->txFace;
        mode = p->txMode;
        clip = p->clipRgn;
        p->txFont = te->txFont;
        p->txSize = te->txSize;
        p->txFace = te->txFace;
        p->txMode = gfx::srcOr;
        // The port's own clip is narrowed, not replaced, so drawing stays inside both it and the
        // view rectangle.
        p->clipRgn = gfx::Region::intersect(clip, gfx::Region::rect(te->viewRect));
        ok = true;
    }
    ~InPort()
    {
        if (ok) {
            // The saved state goes back into whatever port is current now, so code inside an
            // InPort's scope must leave the record's port current.
            gfx::GrafPort *p = gfx::GetQDPort();
            p->txFont = font;
            p->txSize = size;
            p->txFace = face;
            p->txMode = mode;
            p->clipRgn = std::move(clip);
        }
        gfx::SetPort(saved);
    }
};

// The selection's highlight or the caret, inverted in place (drawing it twice removes it).
void invert_selection(Record *te)
{
    if (!te->active)
        return;
    if (te->selStart == te->selEnd) {
        if (!te->caretOn)
            return;
        gfx::Point p = TEGetPoint(te->selStart, te);
        // The caret is one pixel wide, just left of the pen position, and one line high. With a
        // baseline at 22, ascent 12 and line height 16 it covers 10 to 26.
        gfx::Rect r{static_cast<int16_t>(p.v - te->fontAscent), static_cast<int16_t>(p.h - 1),
                    static_cast<int16_t>(p.v - te->fontAscent + te->lineHeight), p.h};
        gfx::InvertRect(&r);
        return;
    }
    int32_t a = te->selStart, b = te->selEnd;
    int32_t la = TELineOf(a, te), lb = TELineOf(b, te);
    for (int32_t l = la; l <= lb; ++l) {
        int32_t from = l == la ? a : te->lineStarts[static_cast<size_t>(l)];
        int32_t to = l == lb ? b : line_end(te, l);
        gfx::Point p = TEGetPoint(from, te), q = TEGetPoint(to, te);
        // On a line the selection runs past, `to` is the start of the next line and q lies down
        // there, so the highlight reaches the destination's right edge instead.
        int right = l == lb ? q.h : te->destRect.right;
        int top = te->destRect.top + l * te->lineHeight;
        gfx::Rect r{static_cast<int16_t>(top), p.h, static_cast<int16_t>(top + te->lineHeight),
                    static_cast<int16_t>(right)};
        // A selection that ends exactly at a line's start leaves nothing to invert on that line.
        if (r.right > r.left)
            gfx::InvertRect(&r);
    }
}

void redraw(Record *te) { TEUpdate(nullptr, te); }

void replace_selection(Record *te, const char *s, int32_t n)
{
    int32_t a = te->selStart, b = te->selEnd;
    // The selected text makes room for its replacement: with 32,760 bytes of which 5 are selected,
    // 32,767 - 32,755 leaves room for 12. Longer input is cut. The limit also keeps the offsets
    // within their 16-bit fields.
    int32_t room = kMaxText - (te->teLength() - (b - a));
    n = std::clamp<int32_t>(n, 0, room);
    // Built anew, so the inserted text may even come from the record's own text.
    std::string next;
    next.reserve(te->text.size() - static_cast<size_t>(b - a) + static_cast<size_t>(n));
    next.append(te->text, 0, static_cast<size_t>(a));
    next.append(s, static_cast<size_t>(n));
    next.append(te->text, static_cast<size_t>(b), std::string::npos);
    te->text.swap(next);
    te->selStart = te->selEnd = te->anchor = static_cast<int16_t>(a + n);
    TECalText(te);
}

} // namespace

LineStarts &LineStarts::operator=(const LineStarts &other)
{
    if (this != &other)
        assign(other.begin(), other.end());
    return *this;
}

void LineStarts::release()
{
    // cap_ tells which union member is in use: 1 means one_, more means heap_. A block of one
    // entry must therefore not exist, and reserve allocates only for two or more.
    if (cap_ > 1)
        delete[] heap_;
    cap_ = 1;
    one_ = 0;
}

int32_t *LineStarts::reserve(std::size_t n)
{
    if (n <= cap_)
        return cap_ > 1 ? heap_ : &one_;
    // Allocated before the old block is released, so if new throws the object still holds its
    // former lines. A block that is large enough is kept: after 3 lines, 2 lines reuse it.
    auto *block = new int32_t[n];
    release();
    heap_ = block;
    cap_ = static_cast<uint32_t>(n);
    return heap_;
}

void *Record::operator new(std::size_t size)
{
    if (void *p = pool_new(size))
        return p;
    throw std::bad_alloc();
}

void Record::operator delete(void *p, std::size_t size) noexcept { pool_delete(p, size); }

Record *TENew(const gfx::Rect &dest, const gfx::Rect &view)
{
    auto *te = new Record;
    te->destRect = dest;
    te->viewRect = view;
    gfx::GrafPtr port = gfx::GetQDPort();
    // The port current at creation becomes the record's port for good here. Without one the font
    // fields stay 0 and later drawing is skipped.
    te->inPort = port;
    if (port) {
        te->txFont = port->txFont;
        te->txSize = port->txSize;
        te->txFace = port->txFace;
    }
    set_metrics(te);
    return te;
}

void TEDispose(Record *te) { delete te; }

void TESetText(const void *text, int32_t length, Record *te)
{
    if (!te)
        return;
    // Null text gives an empty record whatever the length. The caret ends up after the last
    // character.
    length = std::clamp<int32_t>(length, 0, kMaxText);
    te->text.assign(text ? static_cast<const char *>(text) : "", text ? static_cast<size_t>(length) : 0);
    te->selStart = te->selEnd = te->anchor = te->teLength();
    TECalText(te);
}

void TECalText(Record *te)
{
    set_metrics(te);
    std::vector<size_t> starts = gfx::text::line_starts(te->txFont, te->txSize, te->txFace, bytes(te),
                                                        te->text.size(), te->destRect.width());
    te->lineStarts.assign(starts.begin(), starts.end());
}

void TESetSelect(int32_t from, int32_t to, Record *te)
{
    if (!te)
        return;
    InPort port(te);
    // Inverted with the old selection and caret state, which takes the old mark off. The second
    // call below uses the new state and puts the new mark on.
    if (port.ok)
        invert_selection(te);
    int32_t n = te->teLength();
    from = std::clamp<int32_t>(from, 0, n);
    to = std::clamp<int32_t>(to, 0, n);
    if (from > to)
        std::swap(from, to);
    te->selStart = static_cast<int16_t>(from);
    te->selEnd = static_cast<int16_t>(to);
    te->anchor = te->selStart;
    te->caretOn = true;
    if (port.ok)
        invert_selection(te);
}

void TEActivate(Record *te)
{
    if (!te || te->active)
        return;
    InPort port(te);
    // Set before inverting, since invert_selection does nothing for an inactive record.
    // TEDeactivate inverts first for the same reason.
    te->active = true;
    te->caretOn = true;
    if (port.ok)
        invert_selection(te);
}

void TEDeactivate(Record *te)
{
    if (!te || !te->active)
        return;
    InPort port(te);
    if (port.ok)
        invert_selection(te);
    te->active = false;
}

void TEIdle(Record *te, uint32_t ticks)
{
    if (!te || !te->active || te->selStart != te->selEnd)
        return;
    // The signed difference survives the tick counter wrapping: from 0xFFFFFFF0 to 0x10 it is 32,
    // which is past the 30 ticks of a blink.
    if (static_cast<int32_t>(ticks - te->caretTicks) < static_cast<int32_t>(kCaretTicks))
        return;
    te->caretTicks = ticks;
    InPort port(te);
    // Of the two inversions around the flip just one draws: the first takes off a caret that was
    // on, the second shows one that was off.
    if (port.ok)
        invert_selection(te);
    te->caretOn = !te->caretOn;
    if (port.ok)
        invert_selection(te);
}

int32_t TELineOf(int32_t offset, const Record *te)
{
    auto it = std::upper_bound(te->lineStarts.begin(), te->lineStarts.end(), offset);
    int32_t line = static_cast<int32_t>(it - te->lineStarts.begin()) - 1;
    return std::clamp<int32_t>(line, 0, te->nLines() - 1);
}

gfx::Point TEGetPoint(int32_t offset, const Record *te)
{
    offset = std::clamp<int32_t>(offset, 0, te->teLength());
    int32_t line = TELineOf(offset, te);
    int32_t start = te->lineStarts[static_cast<size_t>(line)];
    int h = te->destRect.left + width_of(te, start, offset - start);
    int v = te->destRect.top + te->fontAscent + line * te->lineHeight;
    return gfx::Point{static_cast<int16_t>(v), static_cast<int16_t>(h)};
}

int32_t TEGetOffset(gfx::Point pt, const Record *te)
{
    int lh = te->lineHeight > 0 ? te->lineHeight : 1;
    int32_t line = (pt.v - te->destRect.top) / lh;
    if (pt.v < te->destRect.top)
        return 0;
    if (line >= te->nLines())
        return te->teLength();
    int32_t start = te->lineStarts[static_cast<size_t>(line)];
    int32_t end = line_end(te, line);
    // A line's CR is not a place to stand after, except on the last line.
    if (end > start && (te->text[static_cast<size_t>(end - 1)] == '\r') && end - 1 >= start)
        --end;
    int x = te->destRect.left;
    for (int32_t i = start; i < end; ++i) {
        int cw = width_of(te, i, 1);
        // The left half of a character gives the offset before it, the right half the one after. A
        // character 10 wide starting at 5 is split at 10: 9 falls before it, 10 after it.
        if (pt.h < x + cw / 2)
            return i;
        x += cw;
    }
    return end;
}

void TEClick(gfx::Point pt, bool extend, Record *te, uint32_t ticks, uint32_t double_ticks)
{
    if (!te)
        return;
    int32_t at = TEGetOffset(pt, te);
    if (extend) {
        // TESetSelect moves the anchor to the selection's start, so it is kept here and put back.
        // Otherwise extending leftwards would lose the fixed end.
        int16_t anchor = te->anchor;
        int32_t from = std::min<int32_t>(anchor, at), to = std::max<int32_t>(anchor, at);
        TESetSelect(from, to, te);
        te->anchor = anchor;
        return;
    }
    // A double click is judged by text offset, not by pixels, so a slight movement within the same
    // character boundary still counts.
    bool dbl = te->clickAt == at && ticks - te->clickTicks <= double_ticks;
    te->clickAt = static_cast<int16_t>(at);
    te->clickTicks = ticks;
    if (dbl) {
        // The word grows both ways from the click over everything above a space, punctuation
        // included. In "ab cd" offset 1 selects 0 to 2; between two spaces it stays a caret.
        int32_t a = at, b = at;
        const std::string &s = te->text;
        while (a > 0 && is_word(static_cast<unsigned char>(s[static_cast<size_t>(a) - 1])))
            --a;
        while (b < te->teLength() && is_word(static_cast<unsigned char>(s[static_cast<size_t>(b)])))
            ++b;
        TESetSelect(a, b, te);
        return;
    }
    TESetSelect(at, at, te);
}

void TEKey(unsigned char ch, Record *te)
{
    if (!te)
        return;
    int32_t a = te->selStart, b = te->selEnd, n = te->teLength();
    switch (ch) {
    case 28: // left
        // With a selection, Left goes to its start without moving further, and Right likewise to
        // its end. A bare caret moves one character, held to the text.
        TESetSelect(a == b ? std::max(a - 1, 0) : a, a == b ? std::max(a - 1, 0) : a, te);
        return;
    case 29: // right
        TESetSelect(a == b ? std::min(b + 1, n) : b, a == b ? std::min(b + 1, n) : b, te);
        return;
    case 30:   // up
    case 31: { // down
        gfx::Point p = TEGetPoint(a, te);
        // Taking the ascent off turns the baseline into the line's top, then one line height is
        // added or removed, so the target lies in the neighbouring line at the same horizontal
        // place.
        p.v = static_cast<int16_t>(p.v - te->fontAscent + (ch == 30 ? -te->lineHeight : te->lineHeight));
        // Up on the first line goes to offset 0. Down on the last needs no case of its own, as
        // TEGetOffset answers the text length below the last line.
        int32_t at = ch == 30 && TELineOf(a, te) == 0 ? 0 : TEGetOffset(p, te);
        TESetSelect(at, at, te);
        return;
    }
    case 8: // backspace
        // A bare caret is first widened over the character before it, and the replacement with
        // nothing then removes it. At offset 0 nothing is widened or removed.
        if (a == b && a > 0)
            te->selStart = static_cast<int16_t>(a - 1);
        replace_selection(te, "", 0);
        break;
    case 127: // forward delete
        if (a == b && b < n)
            te->selEnd = static_cast<int16_t>(b + 1);
        replace_selection(te, "", 0);
        break;
    default: {
        if (ch < ' ' && ch != '\r' && ch != '\t')
            return;
        char c = static_cast<char>(ch);
        replace_selection(te, &c, 1);
        break;
    }
    }
    te->caretOn = true;
    redraw(te);
}

void TEInsert(const void *text, int32_t length, Record *te)
{
    if (!te || !text || length <= 0)
        return;
    int16_t a = te->selStart, b = te->selEnd;
    int32_t room = kMaxText - te->teLength();
    length = std::min(length, room);
    te->text.insert(static_cast<size_t>(a), static_cast<const char *>(text), static_cast<size_t>(length));
    // The selection moves along with its text: 3 bytes inserted at a selection of 2 to 4 leave it
    // at 5 to 7.
    te->selStart = static_cast<int16_t>(a + length);
    te->selEnd = static_cast<int16_t>(b + length);
    TECalText(te);
    redraw(te);
}

void TEDelete(Record *te)
{
    if (!te || te->selStart == te->selEnd)
        return;
    replace_selection(te, "", 0);
    redraw(te);
}

void TECopy(Record *te)
{
    if (!te)
        return;
    // Copying with a bare caret empties the scrap.
    s_scrap =
        te->text.substr(static_cast<size_t>(te->selStart), static_cast<size_t>(te->selEnd - te->selStart));
}

void TECut(Record *te)
{
    TECopy(te);
    TEDelete(te);
}

void TEPaste(Record *te)
{
    if (!te)
        return;
    replace_selection(te, s_scrap.data(), static_cast<int32_t>(s_scrap.size()));
    redraw(te);
}

const std::string &TEScrap() { return s_scrap; }
void TESetScrap(std::string text)
{
    if (text.size() > static_cast<size_t>(kMaxText))
        text.resize(static_cast<size_t>(kMaxText));
    s_scrap = std::move(text);
}

void TEUpdate(const gfx::Rect *update, Record *te)
{
    if (!te)
        return;
    InPort port(te);
    if (!port.ok)
        return;
    gfx::Rect area = te->viewRect;
    if (update && !gfx::SectRect(&te->viewRect, update, &area))
        return;
    gfx::GrafPort *p = gfx::GetQDPort();
    // Only what the port can show is drawn: a long text's lines below it are skipped.
    gfx::Rect shown;
    if (!gfx::SectRect(&area, &p->portRect, &shown))
        return;
    area = shown;
    // Text and highlight are both held to the erased area. InPort's destructor brings the port's
    // own clip back.
    p->clipRgn = gfx::Region::intersect(p->clipRgn, gfx::Region::rect(area));
    gfx::EraseRect(&area);
    for (int32_t l = 0; l < te->nLines(); ++l) {
        int32_t a = te->lineStarts[static_cast<size_t>(l)], e = line_end(te, l);
        // Line-ending characters count in the line's offsets but are not drawn.
        while (e > a &&
               (te->text[static_cast<size_t>(e - 1)] == '\r' || te->text[static_cast<size_t>(e - 1)] == '\n'))
            --e;
        int top = te->destRect.top + l * te->lineHeight;
        // Lines run downwards, so the first one below the area ends the loop. Those wholly above
        // it are passed over.
        if (top >= area.bottom)
            break;
        if (top + te->lineHeight <= area.top)
            continue;
        gfx::MoveTo(te->destRect.left, static_cast<int16_t>(top + te->fontAscent));
        gfx::DrawText(te->text.data(), static_cast<int16_t>(a), static_cast<int16_t>(e - a));
    }
    // The erase removed any earlier inversion inside the clip, so inverting once restores it
    // there, while pixels outside the clip keep theirs.
    invert_selection(te);
}

} // namespace qib::te
