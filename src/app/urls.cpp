/*
 * Appends escaped text to a caller's string one byte at a time; both entry points share one test
 * of which bytes need escaping and one writer of the %XX form.
 */
#include "app/urls.h"

#include <cstring>

namespace qib {
namespace {

bool encodable(unsigned char c)
{
    return c <= 0x20 || c > 0x7E || std::strchr("<>#{}|\\^~[]%()", c) != nullptr;
}

void escape(unsigned char c, std::string &out)
{
    static const char hex[] = "0123456789ABCDEF";
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 0xF];
}

} // namespace

int qib_urlencode(const char *in, std::string *out)
{
    if (!in || !out)
        return -1;
    for (const char *p = in; *p; ++p) {
        auto c = static_cast<unsigned char>(*p);
        // The percent sign is itself escaped, so text that was already escaped is escaped again:
        // "%20" becomes "%2520".
        if (encodable(c))
            escape(c, *out);
        else
            *out += *p;
    }
    return 0;
}

int qib_localpath2url(const char *path, std::string *url)
{
    if (!path || !url)
        return -1;
    *url += "file:///";
    for (const char *p = path; *p; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (c == ':')
            *url += '/';
        else if (c == '/' || encodable(c))
            escape(c, *url);
        else
            *url += *p;
    }
    return 0;
}

} // namespace qib
