// Reader of the classic resource-file layout (a data-fork ".rsrc" file, or the resource fork
// entry of an AppleDouble sidecar). Every offset is checked against the bytes before use, so a
// truncated or corrupt file gives an error, never a read outside the buffer. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qib::fs {

struct Resource {
    std::uint32_t type = 0;
    std::int16_t id = 0;
    std::uint8_t attrs = 0;
    std::string name; // Mac Roman, empty when the resource has none
    std::string data;
};

class ResourceMap {
public:
    // 0, or -1 with a reason in error() for a malformed map.
    int parse(std::string_view bytes);
    const std::vector<Resource> &resources() const { return res_; }
    const Resource *find(std::uint32_t type, std::int16_t id) const;
    const Resource *find_named(std::uint32_t type, std::string_view name) const;
    std::vector<std::uint32_t> types() const; // in file order
    const std::string &error() const { return err_; }

private:
    std::vector<Resource> res_;
    std::string err_;
};

} // namespace qib::fs
