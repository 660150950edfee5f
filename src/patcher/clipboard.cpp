/*
 * Moves patcher text between the clipboard and binbufs, patchers or plain buffers, with two
 * upcalls doing the actual reading and writing. Nothing is kept between calls: a function that
 * needs the text fetches it again, so two calls in a row may see different contents. Building a
 * binbuf or a patcher first requires a patcher marker in the text, and a bare fragment can be
 * framed as a whole patcher before it is parsed.
 */
#include "patcher/screen.h"
#include "patcher/clipboard.h"

#include <charconv>
#include <cstring>

#include "patcher/fromtext.h"
#include "patcher/upcalls.h"

namespace qib {

namespace {

// The framing line starts at 100 100, so these come out as 700 and 500 in its last two numbers.
constexpr long kDefaultWidth = 600, kDefaultHeight = 400;

bool get_text(std::string &out) { return g_patcher_up.clipboard_text_get(out); }
void put_text(const std::string &text) { g_patcher_up.clipboard_text_put(text); }

bool looks_like_patcher(const std::string &t)
{
    return t.find("qib v2;") != std::string::npos || t.find("#P") != std::string::npos ||
           t.find("#N") != std::string::npos;
}

} // namespace

bool clipboard_hasdatatype(int kind)
{
    std::string t;
    switch (kind) {
    case 0:
        return get_text(t) && looks_like_patcher(t);
    case 1:
        return get_text(t);
    default:
        return false;
    }
}

long clipboard_stringintext(const char *needle, const std::string &text, long start)
{
    // A start equal to the size is allowed and simply finds nothing, unless needle is empty.
    if (!needle || start < 0 || static_cast<std::size_t>(start) > text.size())
        return -1;
    std::size_t at = text.find(needle, static_cast<std::size_t>(start));
    return at == std::string::npos ? -1 : static_cast<long>(at);
}

void clipboard_getcopytext(char *buffer, std::size_t capacity)
{
    if (!buffer || capacity == 0)
        return;
    buffer[0] = 0;
    std::string t;
    if (!get_text(t))
        return;
    static const char kPhrase[] = "window clipboard copytext";
    long at = clipboard_stringintext(kPhrase, t, 0);
    if (at < 0)
        return;
    // The -1 drops the phrase's ending zero and the +1 skips one separator. With the phrase (25
    // characters) at 0, the body starts at 26.
    std::size_t from = static_cast<std::size_t>(at) + sizeof kPhrase - 1 + 1;
    // A phrase at the very end puts from one past the size, which the search would refuse, so it
    // is capped.
    long end = clipboard_stringintext("#E", t, static_cast<long>(from < t.size() ? from : t.size()));
    // At least one character must stand before the marker, or the length below would wrap around.
    // With from 26 and end 32, the body is 32 - 1 - 26 = 5 characters.
    if (end < 0 || static_cast<std::size_t>(end) < from + 1)
        return;
    std::string body = t.substr(from, static_cast<std::size_t>(end) - 1 - from);
    if (!body.empty() && body.front() == '"')
        body.erase(0, 1);
    if (!body.empty() && body.back() == '"')
        body.pop_back();
    std::size_t n = body.size() < capacity - 1 ? body.size() : capacity - 1;
    std::memcpy(buffer, body.data(), n);
    buffer[n] = 0;
}

void clipboard_frombinbuf(t_binbuf *x)
{
    char **h = sysmem_newhandle(0);
    long size = 0;
    if (!h)
        return;
    // If the conversion fails, the clipboard keeps its old text; the handle is freed either way.
    if (!binbuf_totext(x, h, &size))
        put_text(std::string(*h, static_cast<std::size_t>(size)));
    sysmem_freehandle(h);
}

long clipboard_tobinbuf(t_binbuf *x, short *wantpatcher)
{
    std::string t;
    if (!get_text(t) || !looks_like_patcher(t))
        return -1;
    bool header = t.find("qib v2;") != std::string::npos;
    // *wantpatcher is read here as a request and overwritten below as the answer, which stays 0
    // for text that was framed.
    if (wantpatcher && *wantpatcher && !header)
        t = "qib v2;\r#N vpatcher 100 100 " + std::to_string(kDefaultWidth + 100) + " " +
            std::to_string(kDefaultHeight + 100) + ";\r" + t + "#P pop;\r";
    if (wantpatcher)
        *wantpatcher = header ? 1 : 0;
    char *mem = t.data();
    binbuf_text(x, &mem, static_cast<long>(t.size()));
    return 0;
}

t_patcher *clipboard_newfrom()
{
    std::string t;
    if (!get_text(t) || !looks_like_patcher(t))
        return nullptr;
    if (t.find("qib v2;") == std::string::npos)
        t = "qib v2;\r#N vpatcher 100 100 " + std::to_string(kDefaultWidth + 100) + " " +
            std::to_string(kDefaultHeight + 100) + ";\r" + t + "#P pop;\r";
    t_patcher *p = patcher_fromtext(t.data(), t.size());
    // A patcher without a window is still returned, just not shown.
    if (p && p->p_wind)
        patcher_vis(p);
    return p;
}

long clipboard_objectcount()
{
    std::string t;
    if (!get_text(t))
        return 0;
    static const char kCount[] = "window clipboard copycount";
    long at = clipboard_stringintext(kCount, t, 0);
    if (at >= 0) {
        const char *p = t.data() + at + sizeof kCount - 1;
        const char *end = t.data() + t.size();
        // from_chars does not skip blanks itself; with no number after them, n stays 0.
        while (p < end && (*p == ' ' || *p == '\t'))
            ++p;
        long n = 0;
        std::from_chars(p, end, n);
        return n >= 3 ? 2 : n;
    }
    // Without a recorded count, "#P" lines are counted, except those starting with one of these
    // words. The leading space matters because the comparison begins right after "#P".
    static const char *const kNotBoxes[] = {" window setfont", " connect",    " pop",
                                            " fasten",         " objectname", " window linecount"};
    long count = 0;
    for (long pos = clipboard_stringintext("#P", t, 0); pos >= 0 && count < 2;
         pos = clipboard_stringintext("#P", t, pos + 2)) {
        bool box = true;
        for (const char *k : kNotBoxes)
            if (t.compare(static_cast<std::size_t>(pos) + 2, std::strlen(k), k) == 0)
                box = false;
        if (box)
            ++count;
    }
    return count;
}

} // namespace qib
