// Builders of small sound files for the header tests: chunks in either byte order, AIFF's 80-bit
// rate, and a resource fork in an AppleDouble sidecar.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qib::test {

inline std::string be32s(std::uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
inline std::string be16s(std::uint16_t v) { return {char(v >> 8), char(v)}; }
inline std::string le32s(std::uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
inline std::string le16s(std::uint16_t v) { return {char(v), char(v >> 8)}; }

// A chunk: id, size in the given order, data, and a pad byte after odd data.
inline std::string chunk(const std::string &id, const std::string &data, bool big, bool pad = true)
{
    std::string c = id + (big ? be32s(std::uint32_t(data.size())) : le32s(std::uint32_t(data.size()))) + data;
    if (pad && (data.size() & 1))
        c += '\0';
    return c;
}

inline std::string riff(const std::string &chunks) { return chunk("RIFF", "WAVE" + chunks, false); }
inline std::string form(const std::string &kind, const std::string &chunks)
{
    return chunk("FORM", kind + chunks, true);
}

// A whole-number rate as an 80-bit extended value.
inline std::string ext80(std::uint32_t rate)
{
    if (!rate)
        return std::string(10, '\0');
    int exponent = 16383 + 31;
    std::uint32_t m = rate;
    while (!(m & 0x80000000u)) {
        m <<= 1;
        --exponent;
    }
    return be16s(std::uint16_t(exponent)) + be32s(m) + be32s(0);
}

inline std::string wave_fmt(std::uint16_t tag, std::uint16_t chans, std::uint32_t rate, std::uint16_t bits)
{
    std::uint16_t block = std::uint16_t(chans * (bits / 8));
    return le16s(tag) + le16s(chans) + le32s(rate) + le32s(rate * block) + le16s(block) + le16s(bits);
}

// An extensible fmt chunk with the standard sub-format identifier of `kind` (1 PCM, 3 float, ...).
inline std::string wave_fmt_ext(std::uint16_t kind, std::uint16_t chans, std::uint32_t rate,
                                std::uint16_t bits)
{
    std::string guid =
        le32s(kind) + le16s(0x0000) + le16s(0x0010) + std::string("\x80\x00\x00\xAA\x00\x38\x9B\x71", 8);
    return wave_fmt(0xFFFE, chans, rate, bits) + le16s(22) + le16s(bits) + le32s(3) + guid;
}

inline std::string aiff_comm(std::uint16_t chans, std::uint32_t frames, std::uint16_t bits,
                             std::uint32_t rate)
{
    return be16s(chans) + be32s(frames) + be16s(bits) + ext80(rate);
}

// A resource fork holding STR resources (id, text), and an AppleDouble file carrying it.
inline std::string resource_fork(const std::vector<std::pair<std::int16_t, std::string>> &strs)
{
    std::string data;
    std::vector<std::uint32_t> offsets;
    for (auto &[id, text] : strs) {
        offsets.push_back(std::uint32_t(data.size()));
        std::string body = std::string(1, char(text.size())) + text;
        data += be32s(std::uint32_t(body.size())) + body;
    }
    std::string types = be16s(0) + "STR " + be16s(std::uint16_t(strs.size() - 1)) + be16s(10);
    std::string refs;
    for (std::size_t i = 0; i < strs.size(); ++i)
        refs += be16s(std::uint16_t(strs[i].first)) + be16s(0xFFFF) + be32s(offsets[i] & 0xFFFFFF) + be32s(0);
    std::string typelist = types + refs;
    std::uint32_t data_off = 256, map_off = data_off + std::uint32_t(data.size());
    std::string map = std::string(16, '\0') + be32s(0) + be16s(0) + be16s(0) + be16s(28) +
                      be16s(std::uint16_t(28 + typelist.size())) + typelist;
    std::string header = be32s(data_off) + be32s(map_off) + be32s(std::uint32_t(data.size())) +
                         be32s(std::uint32_t(map.size()));
    std::string fork = header + std::string(data_off - header.size(), '\0') + data + map;
    return fork;
}

inline std::string appledouble(const std::string &fork)
{
    std::string head = be32s(0x00051607) + be32s(0x00020000) + std::string(16, '\0') + be16s(1);
    std::uint32_t off = std::uint32_t(head.size() + 12);
    return head + be32s(2) + be32s(off) + be32s(std::uint32_t(fork.size())) + fork;
}

} // namespace qib::test
