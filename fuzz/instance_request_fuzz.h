// One fuzz input for the request a later program sends to the running one. Shared by the
// libFuzzer target (fuzz/instance_request_fuzz.cpp) and the replay test (tests/qt).
//
// Checks: the parser always ends; what it takes is whole (a complete request, nothing after its
// end) and every document it answers is an absolute path of at most 4096 bytes with no control
// bytes, at most the request's limit of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/qt/qt_instance.h"

namespace qib::fuzz {

// Answers an empty string, or what went wrong.
inline std::string instance_request_one(const std::uint8_t *data, std::size_t size)
{
    std::string bytes(reinterpret_cast<const char *>(data), size);
    std::vector<std::string> paths;
    bool complete = false;
    bool ok = host::parse_open_request(bytes, &paths, &complete);
    if (!ok && complete)
        return "a refused request counted as complete";
    if (paths.size() > host::InstanceChannel::kMaxPaths)
        return "more documents than a request takes";
    for (const std::string &p : paths) {
        if (p.empty() || p[0] != '/' || p.size() > 4096)
            return "a document that is not an absolute path of reasonable length";
        for (unsigned char c : p)
            if (c < 0x20 || c == 0x7F)
                return "a control byte in a document's path";
    }
    if (complete && bytes.substr(bytes.size() - 2) != "\n\n")
        return "a complete request that does not end with its empty line";
    return {};
}

} // namespace qib::fuzz
