#include "files/standalone.h"

#include <cstring>

#include <qib/qib_message.h>

#include "files/collective.h"
#include "files/loader.h"
#include "files/paths.h"
#include "platform/files/resource_map.h"

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace qib {

namespace {

std::string s_single_path;
std::string s_executable_override;

// The running executable's file name and folder, from the system's own link to it.
bool executable(std::string &folder, std::string &name)
{
    std::string path = s_executable_override;
    if (path.empty())
        path = executable_file();
    if (path.empty())
        return false;
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return false;
    folder = path.substr(0, slash);
    name = path.substr(slash + 1);
    return !name.empty();
}

} // namespace

bool single_check()
{
    s_single_path.clear();
    g_xpcoll_standalone = false;
    std::string folder, name;
    if (!executable(folder, name))
        return false;
    // A name with a suffix is cut where that suffix first occurs.
    std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name = name.substr(0, name.find(name.substr(dot)));
    // The executable sits directly in the package's "Contents" folder, its collective beside it.
    if (folder.size() < 9 || folder.compare(folder.size() - 9, 9, "/Contents") != 0)
        return false;
    std::string path = folder + "/" + name + ".qbf";
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    s_single_path = path;
    g_xpcoll_standalone = true;
    return true;
}

const std::string &single_path() { return s_single_path; }

void single_set_executable(std::string path) { s_executable_override = std::move(path); }

} // namespace qib

// ---- Mounting and loading the program's own collective, and the older entry points ----

namespace qib {

namespace {

short s_single_vol = 0; // the mounted standalone collective's volume id

} // namespace

bool single_owns(const _xpcoll *x) { return x && s_single_vol && x->c_vol == s_single_vol; }

bool single_mounted() { return s_single_vol != 0; }

} // namespace qib

using namespace qib;

extern "C" {

void single_open(void)
{
    s_single_vol = 0;
    const std::string &path = single_path();
    if (path.empty())
        return;
    std::size_t slash = path.rfind('/');
    short folder = path_register(path.substr(0, slash ? slash : 1));
    auto name = classic_name(path.substr(slash + 1));
    if (!folder || !name) {
        qib_error("%s: error opening file", path.c_str());
        return;
    }
    if (t_xpcoll *x = xpcoll_open(name->c_str(), folder, kTypeCollective, 0, 0, nullptr))
        s_single_vol = x->c_vol;
}

void single_checkappforfiles(void)
{
    if (!s_single_vol || !qib::single_check())
        return;
    if (t_xpcoll *x = xpcoll_fromvolid(s_single_vol))
        xpcoll_load(x, 0, nullptr);
}

short collective_load(const char *name, short path, short argc, t_atom *argv)
{
    t_xpcoll *x = name ? xpcoll_newresfile(gensym(name), path) : nullptr;
    if (!x) {
        if (name)
            qib_error("%s: error opening file", name);
        return 1;
    }
    if (short err = xpcoll_loaddirectory(x)) {
        qib_error("%s: error %d making directory", name, err);
        xpcoll_drop(x);
        return 1;
    }
    x->c_mounthold = 1;
    xpcoll_reference(x);
    xpcoll_load(x, argc, argv);
    return 0;
}

void *resource_load(short refnum, t_fourcc type, t_symbol *name, short argc, t_atom *argv)
{
    t_xpcoll *x = xpcoll_resfile(refnum);
    if (!x || !x->c_resmap || !name)
        return nullptr;
    const fs::Resource *r =
        x->c_resmap->find_named(type ? type : QIB_FOURCC('q', 'i', 'b', 'b'), name->s_name);
    if (!r)
        return nullptr;
    t_handle h = sysmem_newhandle(r->data.size());
    if (!h)
        return nullptr;
    if (!r->data.empty())
        std::memcpy(*h, r->data.data(), r->data.size());
    t_atom pad[10];
    short n = 0;
    argpad(argc, argv, &n, pad);
    void *p = memload(h, static_cast<long>(r->data.size()), n, pad);
    sysmem_freehandle(h);
    return p;
}

void *collective_new(void) { return nullptr; }

void collective_reference(void) { bug("collective_reference no longer supported"); }

void collective_dereference(void) { bug("collective_deference no longer supported"); }

} // extern "C"
