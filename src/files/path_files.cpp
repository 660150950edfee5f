// Files and folders by (path id, name): open, create, save, copy, rename, delete.
// Folder creation and deletion never follow symbolic links and never leave the named folder.
#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/collective.h"
#include "files/filehandle.h"
#include "files/paths.h"
#include "platform/files/posix_fs.h"
#include "platform/text/macroman.h"

using namespace qib;
using qib::fs::code_from_errno;

// Turns a path id and a name into a POSIX path through resolve_file, then works on the disk with
// plain system calls. Results are short codes, 0 for success, and a failed system call's errno
// goes through code_from_errno. Folder copies are built on the single-file copy and carry a set of
// folders already visited. The calls share one piece of state, s_existing: path_setexistingfile
// names a file there, and a later path_createsysfile takes creator and creation date from it.
char qib::g_qib_notypeinfo = 0;

namespace {

// The file whose creator and creation date a newly created file takes over. An empty name means
// none is set; creating a file does not clear it, so it holds until path_setexistingfile changes
// it.
struct Existing {
    std::string name;
    short path = 0;
} s_existing;

// The root already ends in its slash, so it is swapped for an empty string: "/" and "a" give "/a",
// not "//a".
std::string join(const std::string &folder, const std::string &disk)
{
    return (folder == "/" ? std::string() : folder) + "/" + disk;
}

short open_posix(const std::string &posix, int flags, t_filehandle *fh)
{
    int fd = ::open(posix.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0)
        return code_from_errno(errno);
    // A read-only open of a folder succeeds on Linux, so the open descriptor is checked and a
    // folder is answered as not found.
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return fs::kNotFound;
    }
    *fh = filehandle_from_fd(fd);
    if (!*fh) {
        ::close(fd);
        return -1;
    }
    return 0;
}

// Copies the bytes of one file to another through the safe save, keeping type, creator and dates.
short copy_posix(const std::string &from, const std::string &to)
{
    std::string bytes;
    short err = fs::read_file(from, bytes);
    if (err)
        return err;
    fs::SafeSave save;
    if ((err = save.begin(to, fs::get_type(from), fs::get_creator(from))))
        return err;
    if ((err = save.write(bytes.data(), bytes.size())))
        return err;
    if ((err = save.commit()))
        return err;
    if (auto cr = fs::get_crdate(from))
        fs::set_crdate(to, *cr);
    // Times are set after the commit because writing the data gives the new file times of its own.
    // The mode is masked to 0777, so set-user, set-group and sticky bits are not carried over. A
    // failure here is ignored, as the bytes are already saved.
    struct stat st;
    if (stat(from.c_str(), &st) == 0) {
        struct timespec ts[2] = {st.st_atim, st.st_mtim};
        (void)utimensat(AT_FDCWD, to.c_str(), ts, 0);
        (void)chmod(to.c_str(), st.st_mode & 0777);
    }
    return 0;
}

using Seen = std::set<std::pair<dev_t, ino_t>>;

// Copies the contents of one folder into another that must already exist. stat follows links, so a
// linked file is copied as its contents. An error on one entry does not stop the rest: the first
// code is kept and returned at the end.
short copy_tree(const std::string &from, const std::string &to, bool recurse, Seen &seen)
{
    struct stat st;
    if (stat(from.c_str(), &st) != 0)
        return code_from_errno(errno);
    if (!seen.insert({st.st_dev, st.st_ino}).second)
        return 0; // a link back up the tree: copied once
    DIR *d = opendir(from.c_str());
    if (!d)
        return code_from_errno(errno);
    // All names are read and the folder closed before descending, so a deep tree does not hold one
    // open folder per level.
    std::vector<std::string> names;
    while (auto *e = readdir(d))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
            names.emplace_back(e->d_name);
    closedir(d);
    short first = 0;
    for (auto &n : names) {
        std::string src = join(from, n), dst = join(to, n);
        struct stat s;
        // An entry that can't be reached, such as a link to nothing, is passed over and does not
        // count as an error.
        if (stat(src.c_str(), &s) != 0)
            continue;
        short err = 0;
        if (S_ISDIR(s.st_mode)) {
            // Tested before mkdir, so that a folder already visited leaves no empty folder behind
            // in the copy.
            if (!recurse || seen.count({s.st_dev, s.st_ino}))
                continue; // a link back up the tree is not followed
            // A folder already at the destination is merged into, not refused.
            if (mkdir(dst.c_str(), 0777) != 0 && errno != EEXIST)
                err = code_from_errno(errno);
            else
                err = copy_tree(src, dst, recurse, seen);
        } else if (S_ISREG(s.st_mode))
            err = copy_posix(src, dst);
        if (err && !first)
            first = err;
    }
    return first;
}

// Shared by the two folder creation calls. An existing folder is accepted with its contents when
// fresh is false, and removed and made anew when it is true. newpath may be null and is written
// only on success.
short make_folder(short path, const char *name, short *newpath, bool fresh)
{
    std::string posix;
    if (!name || !*name)
        return -1;
    short err = resolve_file(path, name, posix);
    if (err)
        return err;
    if (mkdir(posix.c_str(), 0777) != 0) {
        if (errno != EEXIST)
            return code_from_errno(errno);
        // stat would report a link to a folder as a folder, and the link would pass for an
        // existing one; lstat sees the link itself.
        struct stat st;
        if (lstat(posix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return fs::kExists; // a file or a link of that name is never deleted to make room
        if (fresh) {
            if ((err = fs::remove_tree(posix)))
                return err;
            if (mkdir(posix.c_str(), 0777) != 0)
                return code_from_errno(errno);
        }
    }
    short id = path_register(posix);
    if (!id)
        return -1;
    if (newpath)
        *newpath = id;
    return 0;
}

} // namespace

extern "C" {

short path_opensysfile(const char *name, short path, t_filehandle *fh, short perm)
{
    if (!fh)
        return -1;
    *fh = nullptr;
    // Positive ids belong to collectives; zero and negative ids are looked up on disk.
    if (path > 0)
        return xpcoll_openfile(name, path, fh, perm);
    std::string posix;
    short err = resolve_file(path, name, posix);
    if (err)
        return err;
    return open_posix(posix, fs::open_flags(perm), fh);
}

// A file already there is opened with its contents kept, not truncated, and gets the type only if
// one is given. A new file is given type and creator, and the creation date of the file in
// s_existing if that one is still on disk.
short path_createsysfile(const char *name, short path, t_fourcc type, t_filehandle *fh)
{
    if (!fh)
        return -1;
    *fh = nullptr;
    std::string posix;
    short err = resolve_file(path, name, posix);
    if (err)
        return err;
    struct stat st;
    if (stat(posix.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return fs::kExists;
        err = open_posix(posix, O_RDWR, fh);
        if (!err && type)
            fs::set_type_creator_fd((*fh)->f_fd, type, 0);
        return err;
    }
    // O_EXCL makes the open fail if something took the name after the stat above, or if the name
    // is a link to nothing.
    err = open_posix(posix, O_RDWR | O_CREAT | O_EXCL, fh);
    if (err)
        return err;
    t_fourcc creator = type ? kSignature : 0;
    std::string replaced;
    if (!s_existing.name.empty() && resolve_file(s_existing.path, s_existing.name.c_str(), replaced) == 0 &&
        access(replaced.c_str(), F_OK) == 0) {
        // The creator starts as kSignature for a typed file and 0 otherwise; a nonzero creator on
        // the earlier file replaces it, except for kTypeBinPatcher.
        if (type != kTypeBinPatcher)
            if (t_fourcc c = fs::get_creator(replaced))
                creator = c;
        if (auto cr = fs::get_crdate(replaced))
            fs::set_crdate_fd((*fh)->f_fd, *cr);
    }
    fs::set_type_creator_fd((*fh)->f_fd, g_qib_notypeinfo ? 0 : type, creator);
    return 0;
}

short path_deletefile(const char *name, short path)
{
    std::string posix;
    short err = resolve_file(path, name, posix);
    if (err)
        return err;
    struct stat st;
    // lstat and unlink both act on a link itself, so deleting a link leaves its target alone.
    if (lstat(posix.c_str(), &st) != 0)
        return code_from_errno(errno);
    if (S_ISDIR(st.st_mode))
        return -1;
    return unlink(posix.c_str()) == 0 ? 0 : code_from_errno(errno);
}

// Both names lie in the same folder id. Equal names return 0 without looking at the disk, and an
// existing file called newname is replaced, as rename does.
short path_renamefile(const char *name, short path, const char *newname)
{
    if (!name || !newname)
        return -1;
    if (std::strcmp(name, newname) == 0)
        return 0;
    std::string from, to;
    short err = resolve_file(path, name, from);
    if (!err)
        err = resolve_file(path, newname, to);
    if (!err && access(from.c_str(), F_OK) != 0 && errno == ENOENT)
        err = fs::kNotFound;
    if (!err && rename(from.c_str(), to.c_str()) != 0)
        err = code_from_errno(errno);
    if (err)
        qib_error("%s: error %d renaming file", name, err);
    return err;
}

// Copies the data of one file over another in the same folder id through a safe save. The source
// is opened first, so a missing source fails before any save is begun.
short path_overwritefile(const char *srcname, short path, const char *dstname, t_fourcc type)
{
    if (!srcname || !dstname)
        return -1;
    if (std::strcmp(srcname, dstname) == 0)
        return 0;
    t_filehandle src;
    short err = path_opensysfile(srcname, path, &src, 1);
    if (err) {
        qib_error("%s: error %d renaming file", srcname, err);
        return err;
    }
    t_filehandle dst;
    err = sysfile_savebegin(dstname, path, type, 0, &dst);
    if (err) {
        sysfile_close(src);
        if (err == fs::kAccess)
            qib_error("%s: file is read-only", dstname);
        else
            qib_error("%s: error %d creating file", dstname, err);
        return err;
    }
    err = sysfile_spoolcopy(src, dst, 0);
    sysfile_close(src);
    // A failed copy must abort the save, not commit it, or a partly written file would be put in
    // place.
    if (err) {
        sysfile_saveabort(dst);
        qib_error("%s: error %d writing file", dstname, err);
        return err;
    }
    err = sysfile_savecommit(dst);
    if (err)
        qib_error("%s: error %d writing file", dstname, err);
    return err;
}

short path_copyfile(short srcpath, const char *srcname, short dstpath, const char *dstname)
{
    std::string from, to;
    short err = resolve_file(srcpath, srcname, from);
    if (err)
        return err;
    err = resolve_file(dstpath, dstname && *dstname ? dstname : srcname, to);
    if (err)
        return err;
    // Copying a file onto itself is a success with nothing to do; the resolved paths are compared,
    // so a different spelling of the same path counts too.
    if (from == to)
        return 0;
    return copy_posix(from, to);
}

short path_createfolder(short path, const char *name, short *newpath)
{
    return make_folder(path, name, newpath, false);
}

// Unlike path_createfolder, this empties a folder that already exists: its old contents are
// deleted.
short path_createnewfolder(short path, const char *name, short *newpath)
{
    return make_folder(path, name, newpath, true);
}

short path_copyfolder(short srcpath, short dstpath, const char *name, long recurse, short *newpath)
{
    auto src = path_folder(srcpath), dst = path_folder(dstpath);
    if (!src || !dst || !name || !*name)
        return -1;
    // A copy into itself would never end.
    std::string s = *src == "/" ? "" : *src;
    // The slash test keeps siblings apart: with source "/a/b", the destination "/a/b/c" is refused
    // but "/a/bc" is not. For the root, s is empty, so every absolute destination is refused.
    if (*dst == *src ||
        (dst->size() > s.size() && dst->compare(0, s.size(), s) == 0 && (*dst)[s.size()] == '/'))
        return -1;
    short np = 0;
    short err = path_createfolder(dstpath, name, &np);
    if (err)
        return err;
    auto to = path_folder(np);
    if (!to)
        return -1;
    // Seeding the set also covers a copy onto the source itself: copy_tree finds the source
    // already visited and returns 0 at once.
    Seen seen;
    struct stat st;
    if (stat(to->c_str(), &st) == 0)
        seen.insert({st.st_dev, st.st_ino}); // never copy the new folder into itself
    err = copy_tree(*src, *to, recurse != 0, seen);
    // Filled even when the copy reported an error, since the new folder exists and may hold part
    // of the files.
    if (newpath)
        *newpath = np;
    return err;
}

// An empty name means the folder of the path id itself. With a name, the folder it resolves to is
// removed with everything in it, and only "/" is refused.
short path_deletefolder(short path, const char *name)
{
    std::string posix;
    if (!name || !*name) {
        if (path == 0 || path_isroot(path))
            return -1; // never the default folder by accident, never a whole volume
        auto f = path_folder(path);
        if (!f)
            return -1;
        posix = *f;
    } else {
        short err = resolve_file(path, name, posix);
        if (err)
            return err;
        if (posix == "/")
            return -1;
    }
    return fs::remove_tree(posix);
}

short path_setpermissions(short path, const char *name, long mode)
{
    std::string posix;
    short err = resolve_file(path, name, posix, true);
    if (err)
        return err;
    // The mask 07777 keeps the set-user, set-group and sticky bits along with the nine permission
    // bits. chmod follows a link to its target.
    return chmod(posix.c_str(), static_cast<mode_t>(mode & 07777)) == 0 ? 0 : code_from_errno(errno);
}

// Call this before path_createsysfile. The name is copied, so the caller's string need not outlive
// the call; a null or empty name clears the setting.
short path_setexistingfile(const char *name, short path)
{
    if (!name || !*name) {
        s_existing = {};
        return 0;
    }
    s_existing = {name, path};
    return 0;
}

} // extern "C"
