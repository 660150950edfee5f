// Escaping text for URLs, and file URLs for local paths. Any thread.
#pragma once

#include <string>

namespace qib {

// Appends `in` to *out with every byte a URL may not hold as "%" and two upper-case hex digits:
// bytes outside 0x20..0x7E, the blank, < > # and { } | \ ^ ~ [ ] % ( ). Answers -1 when either
// pointer is null, else 0.
int qib_urlencode(const char *in, std::string *out);

// Appends "file:///" and the classic path to *url, ':' turned into '/', '/' into "%2F" and the
// other bytes escaped as qib_urlencode does. Answers -1 when either pointer is null, else 0.
int qib_localpath2url(const char *path, std::string *url);

} // namespace qib
