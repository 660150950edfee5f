// What a standalone application needs of the MIDI system: the driver bundles, copied into a
// "mididrivers" folder of the destination, and the MIDI Setup window's patchers. The program
// has no application builder, so the patchers are only looked for and named to it.
#include <filesystem>
#include <system_error>

#include "files/paths.h"
#include "midi/sysmidi.h"

namespace qib::midi {
namespace {

short s_dstpath = 0;

// The driver's bundle (or file) in the folder the drivers came from.
std::filesystem::path driver_file(const std::filesystem::path &folder, t_sysmididriver *d)
{
    if (!d || !d->d_name)
        return {};
    for (const char *suffix : {".qbo", ""}) {
        std::filesystem::path f = folder / (std::string(d->d_name->s_name) + suffix);
        std::error_code ec;
        if (std::filesystem::exists(f, ec))
            return f;
    }
    return {};
}

} // namespace

} // namespace qib::midi

using namespace qib;
using namespace qib::midi;

extern "C" short sysmidi_copysupport(short dstpath)
{
    System *s = sys();
    if (!s) {
        qib_error("sysmidi_copysupport: sysmidi not initialized.");
        return -1;
    }
    short folder = 0;
    if (path_getpath(dstpath, "mididrivers", &folder) != 0 &&
        path_createfolder(dstpath, "mididrivers", &folder) != 0) {
        qib_error("sysmidi_copysupport: unable to copy midi driver.");
        return -1;
    }
    s_dstpath = folder;
    std::optional<std::string> from = path_folder(s->driverpath), to = path_folder(folder);
    short err = 0;
    for (t_sysmididriver *d : s->drivers) {
        std::filesystem::path f = from ? driver_file(*from, d) : std::filesystem::path();
        std::error_code ec;
        if (!f.empty() && to)
            std::filesystem::copy(f, std::filesystem::path(*to) / f.filename(),
                                  std::filesystem::copy_options::recursive |
                                      std::filesystem::copy_options::overwrite_existing,
                                  ec);
        if (f.empty() || !to || ec) {
            qib_error("sysmidi_copysupport: unable to copy midi driver.");
            err = -1;
        }
    }
    // The builder would take each full name with the keyword "patcher"; there is none here.
    for (const char *name : {"MidiSetup Input", "MidiSetup Output", "MidiSetup Buttons"}) {
        char buf[QIB_MAX_FILENAME_CHARS];
        std::snprintf(buf, sizeof buf, "%s", name);
        short path = 0;
        t_fourcc type = 0;
        const t_fourcc types[] = {QIB_FOURCC('q', 'i', 'b', 'b'), QIB_FOURCC('T', 'E', 'X', 'T')};
        if (locatefile_extended(buf, &path, &type, types, 2) != 0)
            qib_error("sysmidi_copysupport: can't find %s", name);
    }
    return err;
}
