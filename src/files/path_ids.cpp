// The further path-id calls: folders from specs, specs of parents, file dates, the alias flag,
// and the name and folder of an open file. Main thread.
#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/collective.h"
#include "files/filehandle.h"
#include "files/paths.h"
#include "platform/files/posix_fs.h"

namespace qib {
namespace {

void copy_out(char *dst, const std::string &s)
{
    if (!dst)
        return;
    std::size_t n = std::min<std::size_t>(s.size(), QIB_MAX_FILENAME_CHARS - 1);
    std::memcpy(dst, s.data(), n);
    dst[n] = 0;
}

// The file record resolved as path_tospec does, with the POSIX path of what it names.
short spec_posix(const t_fspec *spec, t_fspec &out, std::string &posix)
{
    if (!spec)
        return -1;
    if (short err = path_tospec(spec->path, spec->name, &out))
        return err;
    return resolve_file(out.path, out.name, posix, true);
}

bool names_folder(const t_fspec &spec, const std::string &posix, bool packages_are_folders)
{
    struct stat st;
    if (stat(posix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    return packages_are_folders || !spec.name[0] || !fileformat_ispkg(spec.name, spec.path, nullptr, nullptr);
}

// The folder and name of an open descriptor, as the system links it.
short descriptor_info(int fd, char *name, short *path)
{
    if (fd < 0)
        return -1;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[QIB_MAX_PATH_CHARS];
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return fs::code_from_errno(errno);
    target[n] = 0;
    std::string posix(target);
    std::size_t slash = posix.rfind('/');
    if (posix[0] != '/' || slash == std::string::npos)
        return -1; // a pipe or a deleted file names no folder
    short id = path_register(slash == 0 ? "/" : posix.substr(0, slash));
    auto c = classic_name(posix.substr(slash + 1));
    if (!id || !c)
        return -1;
    copy_out(name, *c);
    if (path)
        *path = id;
    return 0;
}

} // namespace
} // namespace qib

using namespace qib;

extern "C" {

short path_new(const t_fspec *folder)
{
    t_fspec spec;
    std::string posix;
    if (spec_posix(folder, spec, posix) || !names_folder(spec, posix, true))
        return 0;
    return path_register(posix);
}

short genpath_dir(const t_fspec *folder)
{
    short id = path_lookup(folder);
    return id ? id : path_new(folder);
}

short genpath_pack(const t_fspec *spec, short packagesarefolders)
{
    t_fspec s;
    std::string posix;
    if (spec_posix(spec, s, posix))
        return 0;
    if (s.name[0] && names_folder(s, posix, packagesarefolders))
        return path_register(posix);
    return s.path;
}

short genpath(const t_fspec *spec) { return genpath_pack(spec, 0); }

void path_namefromspec(const t_fspec *spec, char *name) { copy_out(name, spec ? spec->name : ""); }

short getparref(const t_fspec *spec, t_fspec *parent)
{
    if (!spec || !parent)
        return -1;
    short up = 0;
    char name[QIB_MAX_FILENAME_CHARS];
    if (short err = path_getname(spec->path == 0 ? path_getdefault() : spec->path, name, &up))
        return err;
    if (up == 0)
        return -1; // a volume's root has no parent
    parent->path = up;
    copy_out(parent->name, name);
    return 0;
}

short getpathref(const t_fspec *spec, t_fspec *folder)
{
    if (!folder)
        return -1;
    short id = genpath_pack(spec, 1);
    if (!id)
        return -1;
    folder->path = id;
    folder->name[0] = 0;
    return 0;
}

short path_specnamesfolder(const t_fspec *spec, short packagesarefolders)
{
    t_fspec s;
    std::string posix;
    return spec_posix(spec, s, posix) == 0 && names_folder(s, posix, packagesarefolders);
}

short path_getfiledate(const t_fspec *spec, uint32_t *created, uint32_t *modified)
{
    if (!spec)
        return -1;
    if (short err = path_getfilecreationdate(spec->name, spec->path, created))
        return err;
    return path_getfilemoddate(spec->name, spec->path, modified);
}

// Linux keeps the creation date as the program's own attribute; the modification date is the
// file system's.
short path_setfiledate(const t_fspec *spec, uint32_t created, uint32_t modified)
{
    if (!spec)
        return -1;
    std::string posix;
    if (short err = resolve_file(spec->path, spec->name, posix))
        return err;
    if (access(posix.c_str(), F_OK) != 0)
        return fs::code_from_errno(errno);
    fs::set_crdate(posix, created);
    return path_setfilemoddate(spec->name, spec->path, modified);
}

short path_setcustomiconbit(const char *name, short path, short)
{
    std::string posix;
    if (short err = resolve_file(path, name, posix))
        return err;
    return access(posix.c_str(), F_OK) == 0 ? 0 : fs::code_from_errno(errno);
}

// The alias flag is a symbolic link on Linux: a file is one or is not, and no flag makes it so.
// The call answers whether the file is there.
short path_setfilealias(const char *name, short path, short on)
{
    return path_setcustomiconbit(name, path, on);
}

short path_fileisresource(const char *name, short path)
{
    if (path <= 0)
        return 0;
    t_xpcoll *x = xpcoll_fromvolid(path);
    if (!x || !name)
        return 0;
    // Entries stored as resources are not found by name lookups: walk them.
    t_symbol *lc = gensym(xpcoll_lower(name).c_str());
    for (t_xpcentry *e = x->c_entries; e; e = e->e_next)
        if (e->e_lcname == lc)
            return (e->e_flags & XPCOLL_ENTRY_RESOURCE) ? 1 : 0;
    return 0;
}

short path_infoforopenfile(short ref, char *name, short *path) { return descriptor_info(ref, name, path); }

short path_infoforopensysfile(t_filehandle f, char *name, short *path)
{
    if (!f || f->f_fd < 0)
        return -1; // memory and collective entries name no file on disk
    return descriptor_info(f->f_fd, name, path);
}

void *path_wdlookup(short) { return nullptr; }
void path_checkcompatibility(void) {}
void path_getapp(void) {}

} // extern "C"
