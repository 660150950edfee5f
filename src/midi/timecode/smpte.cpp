/*
 * Converts between time-code fields and a count of bits by adding up, or peeling off, one decimal
 * digit at a time from a table of digit values. MakeSMPTEBits fills that table for one format, and
 * HMSFtoBits and BitsToHMSF reach it through ensure_tables, which rebuilds only when the format
 * differs from the last one built. smpte_digit_bits and smpte_bits_in_day take no format, so they
 * answer for whichever format was used last. The millisecond conversion and the format-number
 * mappings do not touch the table.
 */
#include "midi/timecode/smpte.h"

#include <algorithm>

namespace qib::midi {
namespace {

constexpr int kPositions = 8;
constexpr int kDigits = 9;

constexpr int g_timein_smpte_frames[kSmpteFormats] = {24, 25, 30, 30, 30, 30};

// Bits of one unit at each position; the first six are multiplied by the frame rate.
constexpr long s_time_smpte_phase_bits[kPositions] = {2880000, 288000, 48000, 4800, 800, 80, 800, 80};
// The same at 29.97 drop-frame, already in bits.
constexpr long s_time_drop_smpte_phase_bits[kPositions] = {86313600, 8631360, 1438560, 144000,
                                                           24000,    2400,    800,     80};
// The first minute of ten keeps all its frames; each further one is two frames short.
constexpr long kDropFirstMinute = 144000;
constexpr long kDropMinute = 143840;
constexpr long kDropSkip = 160; // the two frames a dropped minute starts without

// The largest tens digit of hours, minutes, seconds and frames.
constexpr int kMaxTens[4] = {2, 5, 5, 2};

// Packs 0-60 as two decimal nibbles, so 47 becomes 0x47 and its digits come apart with a shift and
// a mask. HMSFtoBits clamps to the same 0-60 before it indexes.
constexpr auto make_bcd()
{
    struct Table {
        unsigned char v[61];
    } t{};
    for (int n = 0; n <= 60; ++n)
        t.v[n] = static_cast<unsigned char>(((n / 10) << 4) | (n % 10));
    return t;
}
constexpr auto s_time_bcd = make_bcd();

long s_time_smpte_bits[kDigits][kPositions];
long s_time_bits_in_day = 0;
int s_time_last_format = -1;

bool valid_format(int format) { return format >= 0 && format < kSmpteFormats; }

bool ensure_tables(int format)
{
    if (!valid_format(format))
        return false;
    return format == s_time_last_format || MakeSMPTEBits(format);
}

// The % operator keeps the sign of the dividend, so a negative remainder is lifted by m: -1
// becomes the last bit of the day.
long floor_mod(long a, long m)
{
    long r = a % m;
    return r < 0 ? r + m : r;
}

} // namespace

int smpte_fps(int format) { return valid_format(format) ? g_timein_smpte_frames[format] : 0; }
bool smpte_is_drop(int format) { return format == 2 || format == 4; }

bool MakeSMPTEBits(int format)
{
    if (!valid_format(format))
        return false;
    bool drop = smpte_is_drop(format);
    long fps = g_timein_smpte_frames[format];
    for (int pos = 0; pos < kPositions; ++pos) {
        long unit =
            drop ? s_time_drop_smpte_phase_bits[pos] : s_time_smpte_phase_bits[pos] * (pos < 6 ? fps : 1);
        for (int d = 1; d <= kDigits; ++d) {
            // Drop-frame minutes are not multiples of one unit: minute 2 starts at 144000 + 143840
            // = 287840 bits, not at 288000.
            if (drop && pos == 3)
                s_time_smpte_bits[d - 1][pos] = kDropFirstMinute + (d - 1) * kDropMinute;
            else
                s_time_smpte_bits[d - 1][pos] = unit * d;
        }
    }
    // Ten-minute blocks all have the same length even in drop-frame, so 144 of them give the exact
    // day: 1438560 * 144 = 207152640 bits.
    s_time_bits_in_day = s_time_smpte_bits[0][2] * 144;
    s_time_last_format = format;
    return true;
}

long smpte_bits_in_day() { return s_time_bits_in_day; }

long smpte_digit_bits(int digit, int position)
{
    if (digit < 1 || digit > kDigits || position < 0 || position >= kPositions || s_time_last_format < 0)
        return 0;
    return s_time_smpte_bits[digit - 1][position];
}

long HMSFtoBits(std::span<const long> fields, int format)
{
    if (fields.size() < 4 || !ensure_tables(format))
        return 0;
    long total = 0;
    int minute_units = 0;
    for (int i = 0; i < 4; ++i) {
        long v = fields[i];
        if (v == -1) {
            total -= s_time_smpte_bits[0][2 * i + 1];
            continue;
        }
        unsigned char bcd = s_time_bcd.v[std::clamp(v, 0L, 60L)];
        // Only the tens digit is cut and the units stay, so 45 hours count as 25 and 60 seconds as
        // 50.
        int tens = std::min<int>(bcd >> 4, kMaxTens[i]);
        int units = bcd & 15;
        if (i == 1)
            minute_units = units;
        if (tens)
            total += s_time_smpte_bits[tens - 1][2 * i];
        if (units)
            total += s_time_smpte_bits[units - 1][2 * i + 1];
    }
    // The label 0:01:00:02 adds up to 144000 + 160; without the skip it is 144000, the frame right
    // after 0:00:59:29.
    if (smpte_is_drop(format) && minute_units != 0)
        total -= kDropSkip;
    if (fields.size() >= 5)
        total += fields[4];
    return total;
}

bool BitsToHMSF(std::span<long> fields, long bits, int format)
{
    std::fill(fields.begin(), fields.end(), 0L);
    if (fields.size() < 4 || !ensure_tables(format))
        return false;
    bool extra = fields.size() >= 5;
    long day = s_time_bits_in_day;
    long rest = floor_mod(bits, day);
    if (!extra)
        rest = (rest + 40) % day; // to the nearest frame
    for (int pos = 0; pos < kPositions; ++pos) {
        int most = pos % 2 == 0 ? kMaxTens[pos / 2] : kDigits;
        int digit = 0;
        // Searching downwards finds the largest digit that fits, which relies on the table values
        // rising with d.
        for (int d = most; d >= 1; --d)
            if (s_time_smpte_bits[d - 1][pos] <= rest) {
                digit = d;
                break;
            }
        if (digit)
            rest -= s_time_smpte_bits[digit - 1][pos];
        fields[pos / 2] += pos % 2 == 0 ? 10L * digit : digit;
        // Moves past the two skipped labels before seconds and frames are read: 144000 bits leave
        // 0 after the minute, become 160 and read as frame 2.
        if (pos == 3 && digit && smpte_is_drop(format))
            rest += kDropSkip;
    }
    if (extra)
        fields[4] = rest;
    return true;
}

long timein_smpte2msec(long bits, int format)
{
    if (!valid_format(format))
        return 0;
    // Multiplying in 64 bits comes first to keep the fraction until the division: 2000 bits at 25
    // frames a second give 1000.
    return static_cast<long>(static_cast<int64_t>(bits) * 1000 / (g_timein_smpte_frames[format] * 80));
}

int MMToOMSFormat(int f)
{
    switch (f) {
    case 0:
    case 3:
    case 7:
        return 1;
    case 2:
    case 6:
        return 0;
    case 4:
    case 8:
        return 4;
    case 5:
    case 9:
        return 5;
    case 10:
    case 11:
        return 2;
    case 12:
    case 13:
        return 3;
    default:
        return -1;
    }
}

// Not an exact inverse of MMToOMSFormat: 10 maps to 2 there, but 2 maps back to 4 or 8, and both
// of those map to 4.
int OMSToMMFormat(int f, int kind)
{
    if (f < 0 || f > 5)
        return 5;
    static constexpr int kBits[6] = {2, 3, 4, 5, 4, 5};
    static constexpr int kQuarterFrames[6] = {6, 7, 8, 9, 8, 9};
    return kind == 2 ? kQuarterFrames[f] : kBits[f];
}

} // namespace qib::midi
