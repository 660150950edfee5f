// Bounded reads for the sound-file header readers: every read names its position and length, and
// nothing is read past the end of the file. Main thread (the handle is the caller's).
#pragma once

#include <cstddef>
#include <cstdint>

#include <qib/qib_files.h>

namespace qib::snd {

class Reader {
public:
    explicit Reader(t_filehandle fh);
    long long size() const { return eof_; }
    // Reads up to n bytes at pos; answers how many were read (0 past the end or on an error).
    std::size_t read_some(long long pos, void *buf, std::size_t n) const;
    // Reads exactly n bytes at pos, or answers false.
    bool read(long long pos, void *buf, std::size_t n) const { return read_some(pos, buf, n) == n; }

private:
    t_filehandle fh_;
    long long eof_ = 0;
};

inline std::uint32_t be32(const unsigned char *p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
inline std::uint16_t be16(const unsigned char *p) { return std::uint16_t(p[0] << 8 | p[1]); }
inline std::uint32_t le32(const unsigned char *p)
{
    return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}
inline std::uint16_t le16(const unsigned char *p) { return std::uint16_t(p[1] << 8 | p[0]); }

// Doubles held to the 32-bit range before truncation (not-a-number gives 0).
std::int32_t clamp_to_int32(double v);
// A count of bytes held to the 32-bit signed range.
inline std::int32_t clamp_length(long long v)
{
    return v < 0 ? 0 : v > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(v);
}

} // namespace qib::snd
