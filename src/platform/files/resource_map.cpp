/*
 * Decodes a resource fork held in memory into a flat list and answers searches on it. parse checks
 * offsets and lengths with Reader::ok before reading through them, and copies names and data out
 * of the input. A failure empties the list and leaves its reason in err_. The searches run through
 * the list in file order, so the first match wins, and the pointers they return hold only until
 * the next parse.
 */
#include "platform/files/resource_map.h"

#include <algorithm>

namespace qib::fs {

namespace {

// Big-endian reads at an offset. They check nothing themselves, so ok must have passed for the
// range first. ok subtracts instead of adding, so a huge n cannot wrap: in 10 bytes, at = 8 allows
// n up to 2.
struct Reader {
    std::string_view b;
    bool ok(std::uint64_t at, std::uint64_t n) const { return at <= b.size() && n <= b.size() - at; }
    std::uint32_t u8(std::size_t at) const { return static_cast<unsigned char>(b[at]); }
    std::uint32_t u16(std::size_t at) const { return (u8(at) << 8) | u8(at + 1); }
    std::uint32_t u24(std::size_t at) const { return (u8(at) << 16) | u16(at + 1); }
    std::uint32_t u32(std::size_t at) const { return (u16(at) << 16) | u16(at + 2); }
};

} // namespace

int ResourceMap::parse(std::string_view bytes)
{
    res_.clear();
    err_.clear();
    auto fail = [this](const char *why) {
        res_.clear();
        err_ = why;
        return -1;
    };
    Reader r{bytes};
    if (!r.ok(0, 16))
        return fail("truncated header");
    std::uint64_t data_off = r.u32(0), map_off = r.u32(4), data_len = r.u32(8), map_len = r.u32(12);
    if (!r.ok(data_off, data_len))
        return fail("data area outside the file");
    // The minimum of 30 bytes guarantees that the two offsets read below, at 24 and 26, lie inside
    // the map.
    if (!r.ok(map_off, map_len) || map_len < 30)
        return fail("map outside the file");
    Reader m{bytes.substr(map_off, map_len)};
    std::uint64_t types_off = m.u16(24), names_off = m.u16(26);
    if (!m.ok(types_off, 2))
        return fail("type list outside the map");
    // The stored count is one less than the number of types, so 0 means one type.
    std::size_t ntypes = (m.u16(types_off) + 1) & 0xFFFF;
    if (m.u16(types_off) == 0xFFFF)
        ntypes = 0; // an empty map stores a count of -1
    if (!m.ok(types_off + 2, std::uint64_t(ntypes) * 8))
        return fail("type list truncated");
    Reader d{bytes.substr(data_off, data_len)};
    for (std::size_t t = 0; t < ntypes; ++t) {
        std::size_t te = types_off + 2 + t * 8;
        std::uint32_t type = m.u32(te);
        // Also stored less one, but with no empty case: a listed type has at least one resource.
        std::size_t count = m.u16(te + 4) + 1;
        // Counted from the start of the type list, not from the start of the map.
        std::uint64_t refs = types_off + m.u16(te + 6);
        if (!m.ok(refs, std::uint64_t(count) * 12))
            return fail("reference list outside the map");
        for (std::size_t i = 0; i < count; ++i) {
            std::size_t re = refs + i * 12;
            Resource res;
            res.type = type;
            res.id = static_cast<std::int16_t>(m.u16(re));
            std::uint32_t name_at = m.u16(re + 2);
            res.attrs = static_cast<std::uint8_t>(m.u8(re + 4));
            std::uint64_t at = m.u24(re + 5);
            // 0xFFFF marks a resource without a name. Otherwise a length byte stands at the
            // offset, followed by that many characters.
            if (name_at != 0xFFFF) {
                std::uint64_t np = names_off + name_at;
                if (!m.ok(np, 1) || !m.ok(np + 1, m.u8(np)))
                    return fail("resource name outside the map");
                res.name.assign(bytes.substr(map_off + np + 1, m.u8(np)));
            }
            // Four bytes of length precede the data. With data_off 256, at 16 and a length of 5,
            // the data is bytes 276 to 280 of the input.
            if (!d.ok(at, 4) || !d.ok(at + 4, d.u32(at)))
                return fail("resource data outside the data area");
            res.data.assign(bytes.substr(data_off + at + 4, d.u32(at)));
            res_.push_back(std::move(res));
        }
    }
    return 0;
}

const Resource *ResourceMap::find(std::uint32_t type, std::int16_t id) const
{
    for (auto &r : res_)
        if (r.type == type && r.id == id)
            return &r;
    return nullptr;
}

// Names are compared byte for byte, so upper and lower case differ.
const Resource *ResourceMap::find_named(std::uint32_t type, std::string_view name) const
{
    for (auto &r : res_)
        if (r.type == type && r.name == name)
            return &r;
    return nullptr;
}

// Lists each type once, in the order of its first resource.
std::vector<std::uint32_t> ResourceMap::types() const
{
    std::vector<std::uint32_t> out;
    for (auto &r : res_)
        if (std::find(out.begin(), out.end(), r.type) == out.end())
            out.push_back(r.type);
    return out;
}

} // namespace qib::fs
