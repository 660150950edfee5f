// The member list of a code fragment resource ('cfrg'): the member count at offset 28, the first
// member at 32; a member holds its fragment's offset at 24, its length at 28, its own size at 40
// and its name (a length byte and the characters) at 42. The walk is bounds-checked: a member
// cut short or of a size that cannot hold its name ends it. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qib {

struct FragmentMember {
    std::string name;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

// The members in order, as many as the data holds whole; `count` gets the count the data claims.
std::vector<FragmentMember> cfrg_members(std::string_view data, std::uint32_t *count = nullptr);

} // namespace qib
