// The parts of a bundle ("NAME.qbo/Contents/..."): its executable, its information list and its
// resource file, each as a folder's path id and a file name. Main thread.
#include <cstdio>
#include <cstring>
#include <string>

#include "files/paths.h"

using namespace qib;

namespace {

// The bundle's name less its suffix ("X.qbo" gives "X").
std::string stem(const char *bundle)
{
    std::string s = bundle ? bundle : "";
    std::size_t dot = s.rfind('.');
    return dot == std::string::npos || dot == 0 ? s : s.substr(0, dot);
}

// The folder `sub` inside the bundle (its path id) and the file named `file` there.
short bundle_part(const char *bundle, short path, const char *sub, const std::string &file, char *name,
                  short *outpath)
{
    if (!bundle || !*bundle)
        return -1;
    short in = 0;
    if (short err = path_getpath(path, bundle, &in))
        return err;
    for (const char *p = sub; *p;) {
        const char *slash = std::strchr(p, '/');
        std::string part = slash ? std::string(p, slash) : std::string(p);
        short next = 0;
        if (short err = path_getpath(in, part.c_str(), &next))
            return err;
        in = next;
        p = slash ? slash + 1 : p + part.size();
    }
    if (file.size() >= QIB_MAX_FILENAME_CHARS)
        return -1;
    if (name)
        std::snprintf(name, QIB_MAX_FILENAME_CHARS, "%s", file.c_str());
    if (outpath)
        *outpath = in;
    return 0;
}

} // namespace

extern "C" {

short path_getbundleexecutable(const char *bundle, short path, char *name, short *outpath)
{
    return bundle_part(bundle, path, "Contents/MacOS", stem(bundle), name, outpath);
}

short path_getbundleplist(const char *bundle, short path, char *name, short *outpath)
{
    return bundle_part(bundle, path, "Contents", "Info.plist", name, outpath);
}

short path_getbundleresfile(const char *bundle, short path, char *name, short *outpath)
{
    return bundle_part(bundle, path, "Contents/Resources", stem(bundle) + ".rsrc", name, outpath);
}

} // extern "C"
