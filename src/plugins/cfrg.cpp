/*
 * Walks the big-endian member records of a 'cfrg' resource, trusting neither the claimed count nor
 * the sizes inside.
 */
#include "plugins/cfrg.h"

namespace qib {

namespace {

std::uint32_t be32(std::string_view d, std::size_t at)
{
    auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + i])); };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

} // namespace

std::vector<FragmentMember> cfrg_members(std::string_view d, std::uint32_t *count)
{
    std::vector<FragmentMember> out;
    if (count)
        *count = 0;
    if (d.size() < 32)
        return out;
    std::uint32_t n = be32(d, 28);
    if (count)
        *count = n;
    std::size_t at = 32;
    for (std::uint32_t i = 0; i < n; ++i) {
        // The size test comes first because d.size() - 43 would wrap on shorter data.
        if (d.size() < 43 || at > d.size() - 43)
            break;
        std::size_t size = static_cast<std::size_t>(static_cast<unsigned char>(d[at + 40])) << 8 |
                           static_cast<unsigned char>(d[at + 41]);
        std::size_t namelen = static_cast<unsigned char>(d[at + 42]);
        // A five-character name needs a size of at least 48. This also makes at advance by 43 or
        // more, so the walk ends.
        if (size < 43 + namelen || at + 43 + namelen > d.size())
            break;
        out.push_back({std::string(d.substr(at + 43, namelen)), be32(d, at + 24), be32(d, at + 28)});
        at += size;
    }
    return out;
}

} // namespace qib
