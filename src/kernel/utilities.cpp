// Note names, number formatting, bit arrays, the index sort, and the debugger message call.
#include <qib/qib_kernel.h>

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "kernel/console.h"
#include "kernel/strings.h"

namespace qib {
namespace {

const char *const kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// The note name as a zero-terminated string of at most 7 characters.
std::size_t note_name(long n, char *out)
{
    long octave = n / 12;
    long degree = n % 12;
    if (degree < 0)
        degree = -degree;
    std::size_t k = std::strlen(kNoteNames[degree]);
    std::memcpy(out, kNoteNames[degree], k);
    auto r = std::to_chars(out + k, out + 24, octave - 2); // 60 is C3; octaves 1 and 0 read -1, -2
    *r.ptr = 0;
    return static_cast<std::size_t>(r.ptr - out);
}

// Quicksort of the half-open range [lo, hi) that sees the data only through index callbacks. The
// entry at lo is the pivot and stays there while the rest is partitioned. Keys 3 1 2: i runs to 3,
// j stops at 2, and swapping 0 and 2 gives 2 1 3; the range 0 to 2 is then sorted the same way.
// Equal entries may change their order.
void usort_range(long lo, long hi, long (*compare)(long, long), void (*swap)(long, long))
{
    while (hi - lo > 1) {
        long i = lo + 1;
        long j = hi;
        for (;;) {
            // Both scans are bounded by the range, so even an inconsistent compare function cannot
            // drive an index outside it.
            while (i < hi && compare(i, lo) < 0)
                ++i;
            do
                --j;
            while (j > lo && compare(j, lo) > 0);
            if (i < j) {
                swap(i, j);
                ++i;
            } else {
                break;
            }
        }
        // Every other entry compared greater, so the pivot is already in its place.
        if (j == lo) {
            ++lo;
            continue;
        }
        swap(lo, j);
        // Recursing into the smaller part and looping on the larger keeps the recursion depth
        // within about log2 of the count.
        if (j - lo < hi - (j + 1)) {
            usort_range(lo, j, compare, swap);
            lo = j + 1;
        } else {
            usort_range(j + 1, hi, compare, swap);
            hi = j;
        }
    }
}

// The string sorts hand their arrays to the plain compare and swap functions through these.
thread_local unsigned char *t_slots;
thread_local t_handle *t_handles;
thread_local int32_t *t_others;

void swap_others(long i, long j)
{
    // The companion array is optional; when given, its entries move with their strings.
    if (t_others)
        std::swap(t_others[i], t_others[j]);
}
long compare_slots(long i, long j) { return pstrcmp(t_slots + 256 * i, t_slots + 256 * j); }
void swap_slots(long i, long j)
{
    unsigned char tmp[256];
    std::memcpy(tmp, t_slots + 256 * i, 256);
    std::memcpy(t_slots + 256 * i, t_slots + 256 * j, 256);
    std::memcpy(t_slots + 256 * j, tmp, 256);
    swap_others(i, j);
}
long compare_handles(long i, long j)
{
    // A null handle or an empty one compares equal to anything, which keeps null away from
    // pstrcmp.
    t_handle a = t_handles[i], b = t_handles[j];
    if (!a || !b || !*a || !*b)
        return 0;
    return pstrcmp(reinterpret_cast<unsigned char *>(*a), reinterpret_cast<unsigned char *>(*b));
}
void swap_handles(long i, long j)
{
    std::swap(t_handles[i], t_handles[j]);
    swap_others(i, j);
}

std::mutex s_debug_mutex;

void debug_message(const char *fmt, va_list ap)
{
    char buf[200];
    // Text beyond 199 characters is cut. Formatting needs no lock; the lock keeps whole lines
    // apart.
    std::vsnprintf(buf, sizeof buf, fmt ? fmt : "", ap);
    std::lock_guard lock(s_debug_mutex);
    std::fprintf(stderr, "qib: %s\n", terminal_text(buf).c_str());
    std::fflush(stderr);
}

} // namespace
} // namespace qib

extern "C" {

void NumToNote(long n, unsigned char *d)
{
    char buf[24];
    // note_name adds a terminating zero, so it writes to a local buffer; the result carries its
    // length in the first byte instead.
    std::size_t k = qib::note_name(n, buf);
    std::memcpy(d + 1, buf, k);
    d[0] = static_cast<unsigned char>(k);
}

void cnote2str(long n, char *d, short shift)
{
    if (n < 0) {
        std::strcpy(d, "-");
        return;
    }
    if (n >= 128) {
        std::strcpy(d, "+");
        return;
    }
    // shift raises the name by one octave: 60 gives C4 instead of C3. The range check came before
    // it, so 127 still works and gives G9.
    qib::note_name(shift ? n + 12 : n, d);
}

void NumToCOctal(long n, char *d)
{
    // Both digits count from 1: 0 gives "11", and 10 gives "23" (10 / 8 + 1, then 10 % 8 + 1).
    char *p = std::to_chars(d, d + 24, n / 8 + 1).ptr;
    p = std::to_chars(p, p + 24, n % 8 + 1).ptr;
    *p = 0;
}

void NumToCBinary(unsigned long n, char *d)
{
    auto v = static_cast<uint32_t>(n);
    // Skips leading zeros but stops at bit 0, so 0 gives "0" and 5 gives "101". The buffer needs
    // up to 33 bytes.
    int top = 31;
    while (top > 0 && !((v >> top) & 1u))
        --top;
    char *p = d;
    for (int b = top; b >= 0; --b)
        *p++ = ((v >> b) & 1u) ? '1' : '0';
    *p = 0;
}

void BClearAll(uint32_t *bits, long n)
{
    // Whole words are cleared: n = 33 clears 64 bits, so the array must extend to the end of its
    // last word.
    if (n > 0)
        std::memset(bits, 0, static_cast<std::size_t>((n + 31) / 32) * sizeof(uint32_t));
}

void BSetAll(uint32_t *bits, long n)
{
    if (n > 0)
        std::memset(bits, 0xFF, static_cast<std::size_t>((n + 31) / 32) * sizeof(uint32_t));
}

void BSet1(uint32_t *bits, long i)
{
    // Bit 37 is bit 5 of word 1. The upper end is not checked, as the array's size is unknown
    // here.
    if (i >= 0)
        bits[i / 32] |= 1u << (i % 32);
}

void BClear1(uint32_t *bits, long i)
{
    if (i >= 0)
        bits[i / 32] &= ~(1u << (i % 32));
}

short BGet1(const uint32_t *bits, long i) { return i >= 0 && ((bits[i / 32] >> (i % 32)) & 1u) ? 1 : 0; }

// Fields outside the 32 bits of a word answer 0 and change nothing.
long getbits(long x, short p, short n)
{
    // p is the field's highest bit and n its width: p = 7, n = 4 covers bits 7 to 4, so 0xAB gives
    // 0xA.
    int shift = p + 1 - n;
    if (n <= 0 || shift < 0 || p > 31)
        return 0;
    // Shifting a 32-bit value by 32 is undefined, so the full width has its own mask.
    uint32_t mask = n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1;
    return static_cast<long>((static_cast<uint32_t>(x) >> shift) & mask);
}

long setbits(long x, short p, short n, long y)
{
    int shift = p + 1 - n;
    if (n <= 0 || shift < 0 || p > 31)
        return x;
    uint32_t field = n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1;
    uint32_t mask = field << shift;
    // Only the low 16 bits of y count, and their sign fills wider fields: 0x8000 becomes
    // 0xFFFF8000.
    auto yy = static_cast<uint32_t>(static_cast<int32_t>(static_cast<short>(y)));
    uint32_t r = (static_cast<uint32_t>(x) & ~mask) | ((yy << shift) & mask);
    return static_cast<long>(static_cast<int32_t>(r));
}

void _usort(long n, long (*compare)(long, long), void (*swap)(long, long))
{
    if (n > 1 && compare && swap)
        qib::usort_range(0, n, compare, swap);
}

void SortStringPointers(unsigned char *strings, int32_t *others, long n)
{
    // Both pointers are set on each call, because swap_others would otherwise move entries of an
    // earlier sort's array.
    qib::t_slots = strings;
    qib::t_others = others;
    _usort(n, qib::compare_slots, qib::swap_slots);
}

void SortStringHandles(t_handle *handles, int32_t *others, long n)
{
    qib::t_handles = handles;
    qib::t_others = others;
    _usort(n, qib::compare_handles, qib::swap_handles);
}

void debug_printf(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    qib::debug_message(fmt, ap);
    va_end(ap);
}

void hate(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    qib::debug_message(fmt, ap);
    va_end(ap);
}

} // extern "C"
