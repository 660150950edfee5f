// The text of file-system error codes, and the message that names a file with its error.
#include <qib/qib_kernel.h>
#include <qib/qib_window.h>

#include <cstdio>
#include <string>

#include "toolkit/filedialogs.h"
#include "toolkit/menus_system.h"

using namespace qib;

extern "C" {

const char *file_errorstring(short code)
{
    static char text[320];
    char entry[256] = "";
    if (code < 0)
        ::sysres_getstring(5277, static_cast<short>(-code), entry);
    if (entry[0])
        std::snprintf(text, sizeof text, "%s (%d)", entry, static_cast<int>(code));
    else
        std::snprintf(text, sizeof text, "unknown error (%d)", static_cast<int>(code));
    return text;
}

void fileouch(const char *format, const char *name, short err, short alert)
{
    // The format takes the name, then the error's text, each as %s.
    std::string msg;
    const char *f = format ? format : "%s: %s";
    int used = 0;
    for (const char *p = f; *p; ++p) {
        if (p[0] == '%' && p[1] == 's' && used < 2) {
            msg += used++ == 0 ? (name ? name : "") : file_errorstring(err);
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            msg += '%';
            ++p;
        } else {
            msg += *p;
        }
    }
    if (alert)
        ouchstring("%s", msg.c_str());
    else
        qib_error("%s", msg.c_str());
}

} // extern "C"
