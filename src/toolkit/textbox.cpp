/*
 * Runs text boxes on top of te:: records. A box has a record in hTE only while it is shown, and
 * the text lives in that record, so hiding a box drops its text. A text set goes through set_text
 * and settle, which break the lines, fit the width to the wanted line count, set the height and
 * call the owner's function. Typing, deleting and pasting go through after_edit, which does the
 * last two only when the line count changed. Text set off the main thread waits in s_pending, and
 * the box's seq number tells whether it is still the newest when apply_pending gets to it.
 */
#include "toolkit/textbox.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include <qib/qib_flow.h>
#include <qib/qib_kernel.h>

#include "kernel/critical.h"
#include "kernel/method_table.h"
#include "kernel/pool.h"
#include "platform/gfx/draw.h"
#include "platform/host/host.h"
#include "platform/text/text.h"
#include "toolkit/upcalls.h"

namespace qib {

// Scales the width textbox_fixwidth finds: 1.0 keeps it, 1.1 turns 137 into 150.
double g_qib_fixwidthratio = 1.0;

namespace {

using te::Record;

// Rectangle sides are stored as int16_t, so widths and bottoms are held to this before the casts.
constexpr int kCoordMax = 32767;
constexpr int kEscapeBuf = 1024;
constexpr int kWidthStart = 400;
constexpr int kWidthMin = 20;

// The latest text set off the main thread for each box, waiting for the main thread. A box that
// is freed (on the main thread) leaves it, so an entry always names a live box.
struct Pending {
    // seq is the box's number at the time of the set; the text is applied only if the box still
    // has that number.
    std::string text;
    short nodraw;
    uint32_t seq;
};
std::mutex s_pending_mutex;
std::map<t_textbox *, Pending> s_pending;

gfx::Rect grect(const t_rect &r) { return gfx::Rect{r.top, r.left, r.bottom, r.right}; }
t_rect trect(const gfx::Rect &r) { return t_rect{r.top, r.left, r.bottom, r.right}; }

bool geneva9(const Record *te) { return te->txFont == gfx::kFontGeneva && te->txSize == 9; }
int cheat_of(short font, short size) { return font == gfx::kFontGeneva && size == 9 ? 2 : 0; }

void set_port_text(short font, short size)
{
    gfx::TextFont(font);
    gfx::TextFace(0);
    gfx::TextSize(size);
}

// The text starts one pixel inside the view on the left, and for Geneva 9 two pixels higher.
// textbox_resize repeats this arithmetic, so the two must change together.
Record *newtextin(const t_rect &r, int cheat)
{
    gfx::Rect dest = grect(r);
    dest.left = static_cast<int16_t>(dest.left + 1);
    dest.top = static_cast<int16_t>(dest.top - cheat);
    return te::TENew(dest, grect(r));
}

Record *make_record(const t_rect &r, short font, short size)
{
    set_port_text(font, size);
    Record *te = newtextin(r, cheat_of(font, size));
    te->txFont = font;
    te->txSize = size;
    te::TECalText(te);
    return te;
}

// An empty text still takes up one line, so a box does not shrink to no height.
long lines_of(const Record *te) { return te->nLines() > 0 ? te->nLines() : 1; }

// Moves only the bottoms, leaving top and width alone. With top 10, three lines of height 12 end
// at 46, or at 45 in Geneva 9.
void reline(t_textbox *t, long lines)
{
    Record *te = t->hTE;
    long n = std::max<long>(lines, 1);
    long bottom = te->viewRect.top + n * te->lineHeight - (geneva9(te) ? 1 : 0);
    bottom = std::min<long>(bottom, kCoordMax);
    te->viewRect.bottom = static_cast<int16_t>(bottom);
    te->destRect.bottom = static_cast<int16_t>(bottom);
}

// The owner gets the address of a local copy of the view, so it can neither move the box through
// it nor keep the pointer after returning.
void notify(t_textbox *t, short nodraw)
{
    if (!t->fun)
        return;
    t_rect r = trect(t->hTE->viewRect);
    call_method<long(void *, t_textbox *, t_rect *, long)>(t->fun, t->arg, t, &r, nodraw);
}

long crcount(const Record *te)
{
    return static_cast<long>(std::count(te->text.begin(), te->text.end(), '\r'));
}

// Gives both rectangles the same width and breaks the lines anew, so lines_of is right straight
// after. The limit is taken from the larger left side, so neither right side passes 32767.
void set_width(Record *te, int w)
{
    w = std::clamp(w, 0, kCoordMax - std::max<int>(te->destRect.left, te->viewRect.left));
    te->destRect.right = static_cast<int16_t>(te->destRect.left + w);
    te->viewRect.right = static_cast<int16_t>(te->viewRect.left + w);
    te::TECalText(te);
}

// Searches for a width that gives the wanted number of lines and answers the number reached. cur
// must be the record's present count, since it decides whether to widen or narrow.
long adjustlines(t_textbox *t, long cur, long want, long crs)
{
    Record *te = t->hTE;
    if (!te || te->text.empty())
        return 0;
    // Each return forces a break, so three returns need at least four lines whatever was asked
    // for. Nor can there be more lines than characters.
    long target = std::max(want, crs + 1);
    target = std::min<long>(target, te->teLength());
    int w = te->destRect.width();
    if (target < cur) {
        int limit = kCoordMax - std::max<int>(te->destRect.left, te->viewRect.left);
        while (lines_of(te) > target && w < limit) {
            w = std::min(w + 5, limit);
            set_width(te, w);
        }
        // Ten more pixels of slack, so the text does not sit right at the width where it would
        // break again.
        set_width(te, std::min(w + 10, limit));
        return lines_of(te);
    }
    if (target > cur) {
        if (w <= 4)
            return cur;
        // Steps of 5 end at the remainder, so the width cannot go below zero: 52 goes down to 2 at
        // the least.
        int floor = w % 5;
        while (lines_of(te) < target && w > floor) {
            w -= 5;
            set_width(te, w);
        }
        return lines_of(te);
    }
    return cur;
}

// Steps 3 to 6 of a text set, once the text is in the record. A set from atoms also relines
// after an adjustment over carriage returns; a set from a buffer only when the count changed.
void settle(t_textbox *t, long were, short nodraw, bool from_atoms)
{
    Record *te = t->hTE;
    te::TECalText(te);
    long are = lines_of(te);
    bool adjusted_crs = false;
    if (!te->text.empty() && t->numlines && are != t->numlines) {
        long crs = crcount(te);
        are = adjustlines(t, are, t->numlines, crs);
        if (are < 1)
            are = 1;
        // The count reached replaces the one asked for, so the next set aims at what this box
        // really shows.
        t->numlines = static_cast<short>(are);
        adjusted_crs = from_atoms && crs > 0;
    }
    if (are != were || adjusted_crs)
        reline(t, are);
    notify(t, nodraw);
}

void set_text(t_textbox *t, const std::string &text, short nodraw, bool from_atoms)
{
    long were = lines_of(t->hTE);
    te::TESetText(text.data(), static_cast<int32_t>(text.size()), t->hTE);
    settle(t, were, nodraw, from_atoms);
}

// Runs on the main thread: the latest text each box was given off it. Entries are taken one at a
// time, so that a box freed by what an earlier set set off is no longer among them.
void apply_pending(void *, t_symbol *, short, t_atom *)
{
    size_t waiting;
    {
        std::lock_guard<std::mutex> lock(s_pending_mutex);
        waiting = s_pending.size();
    }
    // Bounded by the count at the start, so texts added meanwhile cannot keep this loop going;
    // each such set queues a call of its own.
    for (; waiting > 0; --waiting) {
        t_textbox *t;
        Pending p;
        {
            std::lock_guard<std::mutex> lock(s_pending_mutex);
            if (s_pending.empty())
                return;
            auto it = s_pending.begin();
            t = it->first;
            p = std::move(it->second);
            s_pending.erase(it);
        }
        // The lock is released by now, because set_text calls the owner, which may free or set a
        // box and so take the same mutex. A differing number means a later set or a hide came in
        // between: an entry with number 4 is dropped once the box is at 5.
        if (t->hTE && t->seq.load() == p.seq)
            set_text(t, p.text, p.nodraw, true);
    }
}

// were must be read before the edit, as the record keeps no earlier count.
void after_edit(t_textbox *t, long were)
{
    long are = lines_of(t->hTE);
    if (are != were) {
        reline(t, are);
        notify(t, 0);
    }
}

// Unlike settle, this does not fit the width to numlines, and it always sets the height and calls
// the owner. The caret goes to the end of the text.
void replacewith(t_textbox *t, const char *with, long count)
{
    Record *te = t->hTE;
    te::TESetText(with, static_cast<int32_t>(count), te);
    te::TESetSelect(te::kMaxText, te::kMaxText, te);
    te::TECalText(te);
    reline(t, lines_of(te));
    notify(t, 0);
}

// The escape function works on a copy of at most 1023 characters and answers through a symbol,
// which then replaces the whole text. Without a symbol the text stays as it is.
void escapade(t_textbox *t)
{
    if (!t->escfun)
        return;
    char buf[kEscapeBuf];
    size_t n = std::min<size_t>(t->hTE->text.size(), kEscapeBuf - 1);
    std::memcpy(buf, t->hTE->text.data(), n);
    buf[n] = 0;
    t_symbol *result = nullptr;
    call_method<void(char *, t_symbol **)>(t->escfun, buf, &result);
    if (result && result->s_name)
        replacewith(t, result->s_name, static_cast<long>(std::strlen(result->s_name)));
}

// The copy text a patcher clipboard text carries after "window clipboard copytext", when it does.
bool patcher_copytext(const std::string &clip, std::string &out)
{
    if (clip.rfind("qib v2;", 0) != 0)
        return false;
    static const std::string marker = "window clipboard copytext";
    size_t at = clip.find(marker);
    if (at == std::string::npos)
        return false;
    size_t q = clip.find('"', at + marker.size());
    if (q == std::string::npos)
        return false;
    out.clear();
    // A backslash is dropped and the character after it taken as it is, so \" does not end the
    // text: "a\"b" gives a"b.
    for (size_t i = q + 1; i < clip.size() && clip[i] != '"'; ++i) {
        if (clip[i] == '\\' && i + 1 < clip.size())
            ++i;
        out += clip[i];
    }
    if (out.size() > kEscapeBuf - 1)
        out.resize(kEscapeBuf - 1);
    return true;
}

} // namespace

long textbox_linecount(t_textbox *t)
{
    if (!t || !t->hTE)
        return 1;
    return lines_of(t->hTE);
}

void textbox_loadscrap()
{
    std::string text;
    if (g_toolkit_up.scrap_gettext(text))
        te::TESetScrap(std::move(text));
}

} // namespace qib

using namespace qib;

extern "C" {

// A visible box without a rectangle gets no record, so vis being 1 does not promise that hTE is
// set. The object is built in pool memory and must be released through textbox_free, not delete.
t_textbox *textbox_new(void *, const t_rect *r, short font, short size, method fun, void *arg, long flags,
                       short visible, short linecount)
{
    // From the pool: a patcher holds one for each of its boxes.
    void *mem = pool_new(sizeof(t_textbox));
    if (!mem) {
        g_qib_memislow = 1;
        return nullptr;
    }
    auto *t = new (mem) t_textbox{};
    t->flags = flags;
    t->fun = fun;
    t->arg = arg;
    t->vis = visible ? 1 : 0;
    t->numlines = linecount;
    if (visible && r) {
        t->hTE = make_record(*r, font, size);
        reline(t, 1);
    }
    return t;
}

// A box that has a record keeps it, and r, font and size are then ignored. A new record starts out
// empty, so the caller has to set the text again after a hide.
void textbox_vis(t_textbox *t, const t_rect *r, short font, short size)
{
    if (!t)
        return;
    if (!t->hTE && r) {
        t->hTE = make_record(*r, font, size);
        reline(t, 1);
    }
    t->vis = 1;
}

void textbox_invis(t_textbox *t)
{
    if (!t)
        return;
    if (t->hTE)
        te::TEDispose(t->hTE);
    t->hTE = nullptr;
    t->vis = 0;
    // Makes a text still waiting out of date, so it cannot land in a record made by a later
    // textbox_vis.
    t->seq.fetch_add(1);
}

void textbox_free(t_textbox *t)
{
    if (!t)
        return;
    textbox_invis(t);
    {
        // The entry has to go before the memory does, since the map is keyed by the box's address
        // and apply_pending would follow it.
        std::lock_guard<std::mutex> lock(s_pending_mutex);
        s_pending.erase(t);
    }
    t->~t_textbox();
    pool_delete(t, sizeof(t_textbox));
}

void textbox_setescape(t_textbox *t, method fun)
{
    if (t)
        t->escfun = fun;
}

void textbox_textport(t_textbox *t, void *port)
{
    if (t && t->hTE)
        t->hTE->inPort = static_cast<gfx::GrafPtr>(port);
}

void textbox_active(t_textbox *t, short active)
{
    if (!t || !t->hTE)
        return;
    if (active)
        te::TEActivate(t->hTE);
    else
        te::TEDeactivate(t->hTE);
}

// Builds a new record in the old view and moves text, port and active state across. The lines are
// broken again after the swap, because make_record did so while the text was still empty.
void textbox_font(t_textbox *t, short font, short size)
{
    if (!t || !t->hTE)
        return;
    Record *old = t->hTE;
    t_rect view = trect(old->viewRect);
    bool active = old->active;
    gfx::GrafPtr port = old->inPort;
    Record *te = make_record(view, font, size);
    te->inPort = port;
    te->text.swap(old->text);
    te::TEDispose(old);
    t->hTE = te;
    te::TECalText(te);
    reline(t, lines_of(te));
    if (active)
        te::TEActivate(te);
    notify(t, 0);
}

void textbox_resize(t_textbox *t, const t_rect *r)
{
    if (!t || !t->hTE || !r)
        return;
    Record *te = t->hTE;
    gfx::Rect oldview = te->viewRect;
    long were = lines_of(te);
    int cheat = cheat_of(te->txFont, te->txSize);
    te->destRect = grect(*r);
    te->destRect.left = static_cast<int16_t>(te->destRect.left + 1);
    te->destRect.top = static_cast<int16_t>(te->destRect.top - cheat);
    te->viewRect = grect(*r);
    // A box that only moved keeps its line breaks, so the work ends here.
    if (te->viewRect.width() == oldview.width() && te->viewRect.height() == oldview.height())
        return;
    te::TECalText(te);
    long are = lines_of(te);
    if (are != were) {
        reline(t, are);
        notify(t, 0);
        // A box with a wanted line count takes over the new one. If it wanted 2 lines and now
        // breaks into 4, the next set aims at 4 instead of widening it back.
        if (t->numlines)
            t->numlines = static_cast<short>(are);
    }
}

// Answers 1 when the atoms could not be turned into text; the box is then set to an empty text. A
// box without a record answers 0.
short textbox_setatoms(t_textbox *t, t_atombuf *a, short nodraw)
{
    if (!t || !t->hTE)
        return 0;
    bool main = systhread_ismainthread() != 0;
    std::string text;
    short err;
    {
        // The guards cover only the conversion and end with this block, so the owner's function is
        // not called while they are held.
        std::optional<CriticalGuard> region;
        if (preempt_on())
            region.emplace(nullptr);
        LockoutGuard lockout;
        t_handle h = sysmem_newhandle(0);
        long size = 0;
        err = atombuf_totext(a, h, &size);
        if (h && !err && size > 0)
            text.assign(*h, static_cast<size_t>(size));
        if (h)
            sysmem_freehandle(h);
    }
    if (text.size() > static_cast<size_t>(te::kMaxText))
        text.resize(static_cast<size_t>(te::kMaxText));
    uint32_t seq = t->seq.fetch_add(1) + 1;
    if (main) {
        {
            std::lock_guard<std::mutex> lock(s_pending_mutex);
            s_pending.erase(t);
        }
        set_text(t, text, nodraw, true);
    } else {
        std::lock_guard<std::mutex> lock(s_pending_mutex);
        // Replaces a text still waiting for this box, so only the latest one gets applied.
        s_pending[t] = Pending{std::move(text), nodraw, seq};
        defer_low(nullptr, reinterpret_cast<method>(apply_pending), nullptr, 0, nullptr);
    }
    return err ? 1 : 0;
}

void textbox_setbuffer(t_textbox *t, const char *text, long len)
{
    if (!t || !t->hTE)
        return;
    // A text set earlier off the main thread and still waiting is now older than this one and will
    // be skipped.
    t->seq.fetch_add(1);
    std::string s(text ? text : "", text ? static_cast<size_t>(std::clamp<long>(len, 0, te::kMaxText)) : 0);
    set_text(t, s, 0, false);
}

void textbox_settext(t_textbox *t, const char *text)
{
    textbox_setbuffer(t, text, text ? static_cast<long>(std::strlen(text)) : 0);
}

void textbox_toatoms(t_textbox *t, t_atombuf **a)
{
    if (!t || !t->hTE || !a)
        return;
    // atombuf_text is given a pointer it can change, so it works on a copy and the record's text
    // stays out of its reach.
    std::string s = t->hTE->text;
    char *p = s.data();
    atombuf_text(a, &p, static_cast<long>(s.size()));
}

void textbox_gettext(t_textbox *t, char *text, long bufsize)
{
    if (!text || bufsize <= 0)
        return;
    if (!t || !t->hTE) {
        text[0] = 0;
        return;
    }
    size_t n = std::min<size_t>(t->hTE->text.size(), static_cast<size_t>(bufsize - 1));
    std::memcpy(text, t->hTE->text.data(), n);
    text[n] = 0;
}

// An old buffer in *buf is freed first, so it must be null or come from sysmem. The caller owns
// the new one; *buf stays null when memory runs out.
void textbox_tobuffer(t_textbox *t, char **buf)
{
    if (!buf)
        return;
    if (*buf)
        sysmem_freeptr(*buf);
    *buf = nullptr;
    size_t n = t && t->hTE ? t->hTE->text.size() : 0;
    // Rounds the length up to even and adds two, so the cleared block always ends in a zero: 4
    // characters take 6 bytes, 5 take 8.
    size_t size = ((n + 1) & ~static_cast<size_t>(1)) + 2;
    char *p = sysmem_newptrclear(size);
    if (!p)
        return;
    if (n)
        std::memcpy(p, t->hTE->text.data(), n);
    *buf = p;
}

// The handle carries no closing zero, so its length is known only from count. The caller owns it,
// and a handle already in *dst is not freed.
void textbox_copyto(t_textbox *t, char ***dst, long *count)
{
    if (!t || !t->hTE || !dst || !count)
        return;
    const std::string &s = t->hTE->text;
    t_handle h = sysmem_newhandle(s.size());
    if (h && !s.empty())
        std::memcpy(*h, s.data(), s.size());
    *dst = h;
    *count = h ? static_cast<long>(s.size()) : 0;
}

long textbox_textlength(t_textbox *t) { return t && t->hTE ? t->hTE->teLength() : 0; }

short textbox_empty(t_textbox *t) { return textbox_textlength(t) == 0 ? 1 : 0; }

void textbox_post(t_textbox *t)
{
    if (!t || !t->hTE)
        return;
    std::string s = t->hTE->text.substr(0, 255);
    post("%s", s.c_str());
}

void textbox_click(t_textbox *t, t_point pt, short modifiers)
{
    if (!t || !t->hTE)
        return;
    host::Host &h = host::host();
    te::TEClick(gfx::Point{pt.v, pt.h}, (modifiers & 0x200) != 0, t->hTE, h.ticks(), h.double_click_ticks());
}

void textbox_key(t_textbox *t, short k)
{
    if (!t || !t->hTE)
        return;
    long were = lines_of(t->hTE);
    auto ch = static_cast<unsigned char>(k & 0xFF);
    if (ch == 27)
        escapade(t);
    else
        te::TEKey(ch, t->hTE);
    after_edit(t, were);
}

void textbox_insert(t_textbox *t, const char *text)
{
    if (!t || !t->hTE || !text)
        return;
    te::TEInsert(text, static_cast<int32_t>(std::strlen(text)), t->hTE);
}

void textbox_delete(t_textbox *t)
{
    if (!t || !t->hTE)
        return;
    long were = lines_of(t->hTE);
    te::TEDelete(t->hTE);
    after_edit(t, were);
}

// When the clipboard holds a patcher with copy text, that text takes its place on the clipboard
// for the length of the paste, so one path serves both cases.
void textbox_paste(t_textbox *t)
{
    if (!t || !t->hTE)
        return;
    std::string clip, copy;
    bool have = g_toolkit_up.scrap_gettext(clip);
    bool swapped = have && patcher_copytext(clip, copy);
    if (swapped)
        g_toolkit_up.scrap_puttext(copy);
    std::string scrap;
    if (g_toolkit_up.scrap_gettext(scrap)) {
        te::TESetScrap(std::move(scrap));
        long were = lines_of(t->hTE);
        te::TEPaste(t->hTE);
        after_edit(t, were);
    }
    if (swapped)
        g_toolkit_up.scrap_puttext(clip); // the patcher text the clipboard held comes back
}

// With nothing selected the clipboard keeps what it had.
void textbox_toscrap(t_textbox *t)
{
    if (!t || !t->hTE || t->hTE->selStart >= t->hTE->selEnd)
        return;
    g_toolkit_up.scrap_copiedtext();
    te::TECopy(t->hTE);
    g_toolkit_up.scrap_puttext(te::TEScrap());
}

void textbox_selectall(t_textbox *t)
{
    if (!t || !t->hTE)
        return;
    te::TESetSelect(0, te::kMaxText, t->hTE);
    te::TEActivate(t->hTE);
}

void textbox_select(t_textbox *t, short from, short to)
{
    if (!t || !t->hTE)
        return;
    te::TESetSelect(from, to, t->hTE);
    te::TEActivate(t->hTE);
}

short textbox_selectcount(t_textbox *t)
{
    if (!t || !t->hTE)
        return 0;
    return static_cast<short>(std::max(0, t->hTE->selEnd - t->hTE->selStart));
}

short textbox_allselected(t_textbox *t)
{
    if (!t || !t->hTE)
        return 0;
    return t->hTE->selStart == 0 && t->hTE->selEnd >= t->hTE->teLength() ? 1 : 0;
}

// Answers 1 when the whole text is selected. An empty text with a caret would always pass that
// test, so there textDirty decides: 1 only when it is 0.
short textbox_dirty(t_textbox *t, short textDirty)
{
    if (!t || !t->hTE)
        return 0;
    const Record *te = t->hTE;
    if (te->text.empty() && te->selStart == te->selEnd)
        return textDirty ? 0 : 1;
    return te->selStart == 0 && te->selEnd == te->teLength() ? 1 : 0;
}

void textbox_draw(t_textbox *t)
{
    if (!t || !t->hTE)
        return;
    // The record erases its view before drawing, which covers the empty text too.
    te::TEUpdate(nullptr, t->hTE);
}

// Draws just the characters, with no erasing first, and leaves the port set to the box's font.
void textbox_drawraw(t_textbox *t)
{
    if (!t || !t->hTE)
        return;
    const Record *te = t->hTE;
    set_port_text(te->txFont, te->txSize);
    for (int16_t i = 0; i < te->nLines(); ++i) {
        int32_t a = te->lineStarts[static_cast<size_t>(i)];
        int32_t e = i + 1 < te->nLines() ? te->lineStarts[static_cast<size_t>(i) + 1] : te->teLength();
        // A line ends at its break: the return is no glyph.
        while (e > a &&
               (te->text[static_cast<size_t>(e) - 1] == '\r' || te->text[static_cast<size_t>(e) - 1] == '\n'))
            --e;
        gfx::MoveTo(static_cast<int16_t>(te->destRect.left + 1),
                    static_cast<int16_t>(te->destRect.top + te->fontAscent + i * te->lineHeight));
        gfx::DrawText(te->text.data(), static_cast<int16_t>(a), static_cast<int16_t>(e - a));
    }
}

void textbox_idle(t_textbox *t)
{
    if (t && t->hTE)
        te::TEIdle(t->hTE, host::host().ticks());
}

// Finds the narrowest width that needs no more lines than a width of 400 does, first in steps of
// 10, then of 1. If 136 is the first width to add a line, the coarse search stops at 140 and the
// fine one at 137.
void textbox_fixwidth(t_textbox *t, short *result)
{
    if (!t || !t->hTE)
        return;
    Record *te = t->hTE;
    set_width(te, kWidthStart);
    long want = lines_of(te);
    const std::string &s = te->text;
    auto w_of = [&](const std::string &str) {
        return gfx::text::width(te->txFont, te->txSize, te->txFace,
                                reinterpret_cast<const unsigned char *>(str.data()), str.size());
    };
    int width;
    if (s.size() >= 2) {
        int w = kWidthStart;
        bool grew = false;
        while (w - 10 >= kWidthMin) {
            set_width(te, w - 10);
            if (lines_of(te) > want) {
                grew = true;
                break;
            }
            w -= 10;
        }
        if (grew) {
            while (w - 1 >= kWidthMin) {
                set_width(te, w - 1);
                if (lines_of(te) > want)
                    break;
                --w;
            }
        }
        // A text that gains no line even at 20 gets its measured width instead, which may be less
        // than 20. An empty box gets the width of an M, so it can still be seen and clicked.
        width = grew ? w : w_of(s);
    } else if (s.size() == 1) {
        width = w_of(s);
    } else {
        width = w_of("M");
    }
    auto scaled = static_cast<long>(width * g_qib_fixwidthratio);
    scaled = std::clamp<long>(scaled, 0, kCoordMax);
    if (result)
        *result = static_cast<short>(scaled);
    set_width(te, static_cast<int>(scaled));
    reline(t, want);
    notify(t, 0);
}

} // extern "C"
