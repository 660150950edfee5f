// The request a later program sends: "qib-open" on a line of its own, then one absolute path a
// line (UTF-8), then an empty line. Pure: no sockets, no Qt (the fuzz target links it alone).
#include <string>
#include <vector>

#include "platform/host/qt/qt_instance.h"

namespace qib::host {

bool parse_open_request(const std::string &bytes, std::vector<std::string> *paths, bool *complete)
{
    *complete = false;
    paths->clear();
    static const std::string kHeader = "qib-open\n";
    if (bytes.size() > InstanceChannel::kMaxBytes)
        return false;
    if (bytes.size() < kHeader.size())
        return kHeader.compare(0, bytes.size(), bytes) == 0;
    if (bytes.compare(0, kHeader.size(), kHeader) != 0)
        return false;
    std::size_t at = kHeader.size();
    while (at < bytes.size()) {
        std::size_t nl = bytes.find('\n', at);
        if (nl == std::string::npos)
            return bytes.size() - at <= 4096; // a line still coming
        if (nl == at) {
            *complete = nl + 1 == bytes.size(); // nothing may follow the end
            return *complete;
        }
        std::string line = bytes.substr(at, nl - at);
        // Absolute paths only, of reasonable length, with no control bytes.
        if (line.size() > 4096 || line[0] != '/' || paths->size() >= InstanceChannel::kMaxPaths)
            return false;
        for (unsigned char c : line)
            if (c < 0x20 || c == 0x7F)
                return false;
        paths->push_back(std::move(line));
        at = nl + 1;
    }
    return true;
}

} // namespace qib::host
