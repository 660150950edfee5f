// SMPTE time code arithmetic for the time-code objects. Time is counted in "bits", 1/80 of a
// frame. Formats 0-5 run at 24, 25, 30, 30, 30 and 30 frames a second; 2 and 4 are drop-frame
// (29.97: frames 0 and 1 are skipped at each minute not divisible by ten).
//
// The digit tables are shared and rebuilt when the format changes: main thread only.
#pragma once

#include <cstdint>
#include <span>

namespace qib::midi {

constexpr int kSmpteFormats = 6;

// Frames a second of a format (0 for a format outside 0-5).
int smpte_fps(int format);
bool smpte_is_drop(int format);

// Fills the digit table for a format: digit values 1-9 at the eight positions hours-tens,
// hours, minutes-tens, minutes, seconds-tens, seconds, frames-tens, frames. False (and nothing
// changed) for a format outside 0-5.
bool MakeSMPTEBits(int format);
// The bits of one day in the format the table was last built for.
long smpte_bits_in_day();
// The value of a digit (1-9) at a position (0-7) in the table as last built; 0 outside.
long smpte_digit_bits(int digit, int position);

// Hours, minutes, seconds, frames and, with five fields, extra bits, to bits. A field of -1
// subtracts one unit of its position; other fields are taken within 0-60 and their tens digit
// within the position's largest (2, 5, 5, 2). Fewer than four fields, or a format outside 0-5,
// give 0.
long HMSFtoBits(std::span<const long> fields, int format);
// Bits to hours, minutes, seconds, frames, wrapped into one day. With four fields the time is
// rounded to the nearest frame; with five the bits left over go into the fifth. False (fields
// set to 0) for fewer than four fields or a format outside 0-5.
bool BitsToHMSF(std::span<long> fields, long bits, int format);

// Milliseconds of a count of bits in a format (0 for a format outside 0-5).
long timein_smpte2msec(long bits, int format);

// The numbering of formats between the objects' own (0-13: rates with bits or quarter frames)
// and the time-code system's (0-5).
int MMToOMSFormat(int f);
int OMSToMMFormat(int f, int kind);

} // namespace qib::midi
