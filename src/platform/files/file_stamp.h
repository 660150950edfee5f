// What tells one state of a file from another: its modification time in nanoseconds, its size
// and its identity (device and inode). Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qib::fs {

struct FileStamp {
    std::int64_t mtime_ns = 0;
    std::int64_t size = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileStamp &) const = default;
};

// nullopt when the file cannot be read for its status (missing, or no permission).
std::optional<FileStamp> file_stamp(const std::string &path);

} // namespace qib::fs
