/*
 * Packs the program's version into one number, keeps a short log of start-up status lines and
 * loads the files of a start-up folder. Lines from sysabout_post are formatted, then stored, drawn
 * and optionally traced by status_line. startup_load sorts files by type code: externals go to the
 * loader upcall, patchers to startupfile, and the outcome is posted as a status line.
 */
#include "app/splash.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include <qib/qib_files.h>

#include "files/loader.h"
#include "kernel/method_table.h"
#include "flow/upcalls.h"
#include "files/upcalls.h"

namespace qib {

long g_qib_version = 0x460;
bool g_sysabout_trace = false;

namespace {

const char *const kAppName = "qib";

std::vector<std::string> s_status;

void status_line(const char *text)
{
    // Dropping the oldest line before adding keeps the log at 100 lines or fewer.
    if (s_status.size() >= 100)
        s_status.erase(s_status.begin());
    s_status.emplace_back(text);
    sysabout_draw(text);
    if (g_sysabout_trace)
        std::fprintf(stderr, "qib status: %s\n", text);
}

} // namespace

const std::vector<std::string> &sysabout_lines() { return s_status; }

long get_qibversion(const char *text, bool standalone)
{
    int major = 0, minor = 0, bugfix = 0, beta = 0;
    // Missing trailing parts stay 0, so "4.6" is enough; null or text without a leading number
    // falls back to 1120, which is 0x460.
    if (!text || std::sscanf(text, "%d.%d.%db%d", &major, &minor, &bugfix, &beta) < 1) {
        g_qib_version = 1120;
        return g_qib_version;
    }
    // An out-of-range bug-fix becomes 0 instead of being clamped: "4.6.2" packs to 0x462, "4.6.12"
    // to 0x460.
    if (bugfix >= 10 || bugfix < 0)
        bugfix = 0;
    // A minor number past 15 would run into the major nibble.
    minor = std::clamp(minor, 0, 15);
    // At most 0x3F, so the shifted major stays below the standalone bit 0x4000.
    major = std::clamp(major, 0, 0x3F);
    g_qib_version = (major << 8) | (minor << 4) | bugfix;
    if (standalone)
        g_qib_version |= 0x4000;
    return g_qib_version;
}

void sysabout_post(const char *fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    // Longer messages are cut to 511 characters plus the terminator.
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    status_line(buf);
}

short startup_load(const char *foldername)
{
    short folder = path_sysnameinpath(foldername);
    if (folder == 0)
        return -43; // not on the search path
    t_folderstate *state = path_openfolder(folder);
    if (!state)
        return -43;
    // Names are gathered first and the folder closed, so no file is loaded while the folder is
    // still being read.
    std::vector<std::pair<std::string, t_fourcc>> files;
    char name[QIB_MAX_FILENAME_CHARS];
    t_fourcc type = 0;
    while (path_foldernextfile(state, &type, name, 0))
        files.emplace_back(name, type);
    path_closefolder(state);
    constexpr t_fourcc kBinary = QIB_FOURCC('q', 'i', 'b', 'b'), kText = QIB_FOURCC('T', 'E', 'X', 'T');
    constexpr t_fourcc kExtFat = QIB_FOURCC('i', 'L', 'a', 'F'), kExtX = QIB_FOURCC('i', 'L', 'a', 'X');
    constexpr t_fourcc kAny = QIB_FOURCC('?', '?', '?', '?');
    for (auto &[file, ftype] : files) {
        if (ftype == kExtFat || ftype == kExtX || ftype == kAny) {
            char object[QIB_MAX_FILENAME_CHARS];
            nametab_objectname(file.c_str(), object);
            if (g_files_up.external_load(file.c_str(), folder, gensym(object)) == 0)
                sysabout_post("External: %s", object);
            else
                sysabout_post("Error loading external %s", object);
        } else if (ftype == kBinary || ftype == kText) {
            startupfile(file.c_str(), folder, ftype);
            sysabout_post("Patcher: %s", file.c_str());
        } else {
            sysabout_post("Unknown startup file: %s", file.c_str());
        }
    }
    return 0;
}

void sysinfo_getappname()
{
    // The symbol is bound to a plain C string, not a real object: readers must cast it back and
    // never send it messages.
    symbol_setthing(gensym("__#appname#__"), reinterpret_cast<t_object *>(const_cast<char *>(kAppName)));
}

} // namespace qib

extern "C" void *startupfile(const char *name, short path, t_fourcc type)
{
    t_atom hatch[10];
    crosshatch(hatch);
    void *r = fileload_extended(name, path, type, 10, hatch, nullptr);
    // The result may be null or no live object, so both are checked before "front" is looked up;
    // without that method it is returned as is.
    if (r && is_live_object(r))
        if (method m = zgetfn(r, gensym("front")))
            qib::call_method<void *(void *)>(m, r);
    return r;
}
