// String helpers for zero-terminated strings and p-strings (one length byte, at most 255
// characters), in the Mac Roman character set. Every helper that writes into a caller's buffer
// either takes the buffer's size or writes at most 255 characters plus a terminator or length
// byte (256 bytes), as its header comment says.
#include <qib/qib_kernel.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/text/macroman.h"
#include "platform/text/text.h"
#include "kernel/strings.h"

namespace qib {
namespace {

constexpr unsigned char kEllipsis = 0xC9;

// Changes ASCII letters only, so accented Mac Roman letters keep their case and compare as
// different in stringcasecmp and lowstrcmp.
unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

// Upper case for the letters Mac Roman has in both cases.
unsigned char upper_macroman(unsigned char c)
{
    if (c >= 'a' && c <= 'z')
        return static_cast<unsigned char>(c - 32);
    if (c < 0x80)
        return c;
    // Bytes from 0x80 up go through Unicode, where the accented small letters sit 0x20 above their
    // capitals (0xF7 is the division sign, not a letter). For example 0x8E (é) becomes U+00E9,
    // then U+00C9, then 0x83 (É).
    char32_t u = macroman_to_unicode(c);
    char32_t up = u;
    if ((u >= 0xE0 && u <= 0xFE && u != 0xF7))
        up = u - 0x20;
    else if (u == 0x153)
        up = 0x152;
    else if (u == 0xFF)
        up = 0x178;
    if (up == u)
        return c;
    // A negative result leaves the character as it was.
    int m = unicode_to_macroman(up);
    return m < 0 ? c : static_cast<unsigned char>(m);
}

int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

} // namespace

std::size_t string_width(const char *s, std::size_t n)
{
    std::size_t w = 0;
    // The drawing layer measures at most 32767 characters a call.
    for (std::size_t done = 0; done < n;) {
        // The part must fit the 16-bit count passed to TextWidth: 40000 characters are measured as
        // 32767 and then 7233.
        auto part = static_cast<std::int16_t>(std::min<std::size_t>(n - done, 32767));
        w += static_cast<std::size_t>(gfx::TextWidth(s + done, 0, part));
        done += static_cast<std::size_t>(part);
    }
    return w;
}

} // namespace qib

using qib::kEllipsis;

extern "C" {

void setmem(void *d, long n, long b)
{
    if (d && n > 0)
        std::memset(d, static_cast<int>(b & 0xFF), static_cast<std::size_t>(n));
}

void ptoccpy(char *d, const unsigned char *p)
{
    // The length is read before the move because d may be the same buffer as p, whose length byte
    // the move then overwrites.
    std::size_t n = p[0];
    std::memmove(d, p + 1, n);
    d[n] = 0;
}

void ctopcpy(unsigned char *d, const char *s)
{
    std::size_t n = strnlen(s, 255);
    // The characters move up before the length byte is stored; with d and s the same buffer,
    // storing it first would destroy the first character.
    std::memmove(d + 1, s, n);
    d[0] = static_cast<unsigned char>(n);
}

// The source comes first here and in pstrapp; pstrcat and pstrinsert take the destination first.
void pstrcpy(const unsigned char *s, unsigned char *d)
{
    std::memmove(d, s, static_cast<std::size_t>(s[0]) + 1);
}

void pstrapp(const unsigned char *s, unsigned char *d) { pstrcat(d, s); }

void pstrcat(unsigned char *d, const unsigned char *s)
{
    std::size_t have = d[0];
    // What does not fit is dropped from the end of s: with 250 characters in d and 10 in s, 5 are
    // added.
    std::size_t add = std::min<std::size_t>(s[0], 255 - have);
    std::memmove(d + 1 + have, s + 1, add);
    d[0] = static_cast<unsigned char>(have + add);
}

// Puts s in front of d. s is kept whole and the end of d gives way: 100 characters put before 200
// keep 155 of them, for 255 in all.
void pstrinsert(unsigned char *d, const unsigned char *s)
{
    std::size_t add = s[0];
    std::size_t keep = std::min<std::size_t>(d[0], 255 - add);
    unsigned char tmp[256];
    // s is saved first because it may overlap d, and shifting d's text would then overwrite it.
    std::memcpy(tmp, s + 1, add);
    std::memmove(d + 1 + add, d + 1, keep);
    std::memcpy(d + 1, tmp, add);
    d[0] = static_cast<unsigned char>(add + keep);
}

// The signs run opposite to strcmp: 1 when a sorts before b, -1 when it sorts after. Bytes are
// compared unsigned, and when one string begins the other, the shorter sorts first.
short pstrcmp(const unsigned char *a, const unsigned char *b)
{
    std::size_t n = std::min(a[0], b[0]);
    for (std::size_t i = 1; i <= n; ++i) {
        if (a[i] < b[i])
            return 1;
        if (a[i] > b[i])
            return -1;
    }
    if (a[0] < b[0])
        return 1;
    if (a[0] > b[0])
        return -1;
    return 0;
}

// Copies the volume part with its colon: "Disk:dir:file" gives "Disk:". An empty path or one that
// starts with a colon names no volume and gives ":", and a name without a colon is taken as a
// volume and gets one added.
void pstrvolcpy(const unsigned char *path, unsigned char *d)
{
    std::size_t n = path[0];
    const unsigned char *colon = static_cast<const unsigned char *>(std::memchr(path + 1, ':', n));
    if (n == 0 || path[1] == ':') {
        d[0] = 1;
        d[1] = ':';
        return;
    }
    if (colon) {
        std::size_t len = static_cast<std::size_t>(colon - path); // through the colon
        std::memmove(d + 1, path + 1, len);
        d[0] = static_cast<unsigned char>(len);
        return;
    }
    // One character is held back so that the added colon still fits within 255.
    std::size_t len = std::min<std::size_t>(n, 254);
    std::memmove(d + 1, path + 1, len);
    d[1 + len] = ':';
    d[0] = static_cast<unsigned char>(len + 1);
}

// The counterpart of pstrvolcpy: keeps everything from the first colon on, so "Disk:dir:file"
// gives ":dir:file". A name without a colon counts as a bare volume and leaves just ":".
void pstrnovolcpy(const unsigned char *path, unsigned char *d)
{
    std::size_t n = path[0];
    const unsigned char *colon = static_cast<const unsigned char *>(std::memchr(path + 1, ':', n));
    if (!colon) {
        d[0] = 1;
        d[1] = ':';
        return;
    }
    // Counts the colon itself: in "ab:cd" n is 5 and the colon's offset is 2, so 3 characters,
    // ":cd", are copied.
    std::size_t len = n - static_cast<std::size_t>(colon - (path + 1));
    std::memmove(d + 1, colon, len);
    d[0] = static_cast<unsigned char>(len);
}

// Cuts a path in place to what follows its last colon; a path ending in a colon becomes empty.
void DePath(unsigned char *p)
{
    std::size_t n = p[0];
    std::size_t start = 0; // characters to drop
    for (std::size_t i = n; i >= 1; --i)
        if (p[i] == ':') {
            start = i;
            break;
        }
    if (start == 0)
        return;
    // Blanks are skipped only after a colon, since a name without one has already returned
    // unchanged: "Disk: file" becomes "file", but " file" keeps its blank.
    while (start < n && p[start + 1] == ' ')
        ++start;
    std::memmove(p + 1, p + 1 + start, n - start);
    p[0] = static_cast<unsigned char>(n - start);
}

void IndStringCopy(t_handle list, short n, char *d)
{
    // Cleared first, so that each early return below leaves an empty string. n counts from 1.
    d[0] = 0;
    if (!list || !*list || n < 1)
        return;
    std::size_t size = sysmem_handlesize(list);
    const auto *b = reinterpret_cast<const unsigned char *>(*list);
    if (size < 2)
        return;
    int count = (b[0] << 8) | b[1]; // stored big-endian, as in resource files
    if (n > count)
        return;
    std::size_t at = 2;
    // Strings have no index, so the walk hops over n - 1 of them, each a length byte plus its
    // characters. If the first holds "ab", at goes from 2 to 5.
    for (int i = 1; i < n; ++i) {
        if (at >= size)
            return;
        at += 1 + static_cast<std::size_t>(b[at]);
    }
    if (at >= size || at + 1 + b[at] > size)
        return; // a string list cut short
    std::memcpy(d, b + at + 1, b[at]);
    d[b[at]] = 0;
}

// A null s gives an allocated empty string, so the result can go to freestring either way. Returns
// null when getbytes does.
char *newstr(const char *s)
{
    if (!s)
        s = "";
    std::size_t n = std::strlen(s) + 1;
    char *c = getbytes(n);
    if (c)
        std::memcpy(c, s, n);
    return c;
}

void freestring(char *s)
{
    // The size is recounted from the text, so it matches what newstr asked for only while the
    // string keeps its length.
    if (s)
        freebytes(s, std::strlen(s) + 1);
}

short stringcasecmp(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        unsigned char ca = qib::lower(static_cast<unsigned char>(*a));
        unsigned char cb = qib::lower(static_cast<unsigned char>(*b));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (!ca)
            return 0;
    }
}

void lowstrcpy(char *d, const char *s)
{
    do
        *d++ = static_cast<char>(qib::lower(static_cast<unsigned char>(*s)));
    while (*s++);
}

short lowstrcmp(const char *a, const char *b)
{
    // Compared as lowered copies of at most 255 characters would be, without making the copies.
    for (int i = 0;; ++i) {
        // From index 255 on both sides read as zero, so strings that agree in their first 255
        // characters compare equal and nothing beyond is read.
        unsigned char ca = i < 255 ? qib::lower(static_cast<unsigned char>(a[i])) : 0;
        unsigned char cb = i < 255 ? qib::lower(static_cast<unsigned char>(b[i])) : 0;
        if (ca != cb)
            return static_cast<short>(qib::sign(static_cast<int>(ca) - static_cast<int>(cb)));
        if (!ca)
            return 0;
    }
}

void lower_string(char *s)
{
    for (; *s; ++s)
        *s = static_cast<char>(qib::lower(static_cast<unsigned char>(*s)));
}

// Also raises accented letters, which lower_string leaves alone, so the two do not undo each other
// for é.
void upper_string(char *s)
{
    for (; *s; ++s)
        *s = static_cast<char>(qib::upper_macroman(static_cast<unsigned char>(*s)));
}

void eattrailingspaces(char *s)
{
    std::size_t n = std::strlen(s);
    while (n > 0 && s[n - 1] == ' ')
        s[--n] = 0;
}

void despace(char *s)
{
    // out never gets ahead of in, so the string can be packed in place.
    char *out = s;
    for (const char *in = s; *in; ++in)
        if (*in != ' ')
            *out++ = *in;
    *out = 0;
}

void debracket(char *s)
{
    std::size_t n = std::strlen(s);
    std::size_t start = 0;
    // Each pass takes one '[' from the front and one character from the end: "[[a]]" becomes "a".
    // Requiring two characters keeps n from dropping below start, which would wrap the unsigned
    // length.
    while (n - start >= 2 && s[start] == '[') {
        ++start;
        --n;
    }
    std::memmove(s, s + start, n - start);
    s[n - start] = 0;
}

// Shortens s in place to fit width pixels, ending it with an ellipsis. A width of zero or less
// leaves s unchanged.
void truncstr(char *s, short width)
{
    auto measure = qib::string_width;
    std::size_t n = std::strlen(s);
    if (width <= 0 || measure(s, n) <= static_cast<std::size_t>(width))
        return;
    const char e = static_cast<char>(kEllipsis);
    // Room is what the ellipsis leaves, or 0 if it is wider than width, in which case the ellipsis
    // stands alone. With width 50, an 8-pixel ellipsis and 6-pixel characters, room is 42 and 6
    // characters stay, since 7 would measure exactly 42.
    std::size_t room = static_cast<std::size_t>(width) -
                       std::min<std::size_t>(measure(&e, 1), static_cast<std::size_t>(width));
    std::size_t k = 0;
    while (k < n && measure(s, k + 1) < room)
        ++k;
    // The whole string measured more than width, so the loop stopped with k below n; the ellipsis
    // and terminator therefore fit in the space s already used.
    s[k] = e;
    s[k + 1] = 0;
}

void firstNChars(char *d, long n, const char *s)
{
    if (n < 0)
        n = 0;
    // Looks one character past n, enough to tell whether s is longer. The ellipsis comes on top of
    // the n characters, so d needs n + 2 bytes: n = 3 turns "hello" into "hel" plus the ellipsis.
    std::size_t len = strnlen(s, static_cast<std::size_t>(n) + 1);
    if (len > static_cast<std::size_t>(n)) {
        std::memmove(d, s, static_cast<std::size_t>(n));
        d[n] = static_cast<char>(kEllipsis);
        d[n + 1] = 0;
    } else {
        std::memmove(d, s, len);
        d[len] = 0;
    }
}

// Here n is the size of d including the terminator, unlike in firstNChars: n = 4 turns "hello"
// into "hel". With n of zero or less not even a terminator is written.
void strncpy_zero(char *d, const char *s, long n)
{
    if (n <= 0)
        return;
    std::size_t len = strnlen(s, static_cast<std::size_t>(n - 1));
    std::memmove(d, s, len);
    d[len] = 0;
}

// Splits text at a tab into first and rest and moves *pos past the line end: "a\tb c\r" from 0
// gives "a" and "b c", with *pos at 6. first and rest need 256 bytes each.
short gettextline(char *text, long length, long *pos, char *first, char *rest)
{
    auto copy = [](char *d, const char *from, std::size_t n) {
        n = std::min<std::size_t>(n, 255);
        std::memcpy(d, from, n);
        d[n] = 0;
    };
    if (!text || !pos || length <= 0 || *pos < 0 || *pos >= length)
        return 0;
    long p = *pos;
    auto at_end = [&](long i) { return i >= length || text[i] == 0; };
    long tab = p;
    while (!at_end(tab) && text[tab] != '\t')
        ++tab;
    if (at_end(tab))
        return 0;
    long r = tab;
    while (!at_end(r) && (text[r] == '\t' || text[r] == ' '))
        ++r;
    long e = r;
    while (!at_end(e) && text[e] != '\r' && text[e] != '\n')
        ++e;
    // Text that runs out before a line end returns 0. The outputs and *pos are written only after
    // this check, so a failed call changes nothing.
    if (at_end(e))
        return 0;
    copy(first, text + p, static_cast<std::size_t>(tab - p));
    copy(rest, text + r, static_cast<std::size_t>(e - r));
    // The caller's text is modified: a line feed becomes a carriage return.
    if (text[e] == '\n')
        text[e] = '\r';
    *pos = e + 1;
    return 1;
}

// Stops at the first non-digit, so a leading blank or sign gives 0; too many digits wrap around as
// unsigned arithmetic does.
unsigned long atoul(const char *s)
{
    unsigned long v = 0;
    for (; *s >= '0' && *s <= '9'; ++s)
        v = v * 10 + static_cast<unsigned long>(*s - '0');
    return v;
}

long atosl(const char *s)
{
    bool neg = *s == '-';
    unsigned long v = atoul(neg ? s + 1 : s);
    // Negating while still unsigned gives the most negative long without signed overflow.
    return neg ? static_cast<long>(0 - v) : static_cast<long>(v);
}

char *OSTypeString(unsigned long code)
{
    // One buffer per thread: the next call on the same thread overwrites the result. The high byte
    // comes first, so 0x54455854 gives "TEXT".
    thread_local char buf[5];
    for (int i = 0; i < 4; ++i)
        buf[i] = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
    buf[4] = 0;
    return buf;
}

long LineCount(const char *, long length) { return length > 0 ? length : 0; }

} // extern "C"
