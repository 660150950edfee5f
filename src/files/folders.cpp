// Folder iteration, file information and the list of temporary files.
// The temporary list is a std::vector until the kernel's linked list lands.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qib/qib_files.h>

#include "files/collective.h"
#include "files/filetypes.h"
#include "files/paths.h"
#include "platform/files/posix_fs.h"

// One listing in progress. The names are gathered when the folder is opened and index is the next
// one to give, so files added later do not appear. For a listed POSIX folder, names and kinds run
// in parallel; a collective leaves folder and kinds empty and has a positive path.
struct _folderstate {
    std::string folder;               // POSIX
    std::vector<std::string> names;   // on disk, sorted
    std::vector<unsigned char> kinds; // each name's d_type from the listing (empty: not known)
    std::size_t index = 0;
    long folder_count = 0;
    short path = 0;
    std::string current; // classic name of the entry last given
};

namespace {

struct TempFile {
    std::string name;
    short path;
};
std::vector<TempFile> s_temps;
// Incremented before use, so the first name gets number 1, and atomic, so two threads asking at
// once get different numbers.
std::atomic<unsigned long> s_temp_serial{0};

std::string join(const std::string &folder, const std::string &disk)
{
    // The root already ends in its slash: "/" and "a" give "/a" rather than "//a", while "/tmp"
    // and "a" give "/tmp/a".
    return (folder == "/" ? std::string() : folder) + "/" + disk;
}

void copy_name(char *dst, const std::string &s)
{
    // Longer names are cut by bytes to leave room for the terminator, so dst must have space for
    // QIB_MAX_FILENAME_CHARS.
    std::size_t n = std::min<std::size_t>(s.size(), QIB_MAX_FILENAME_CHARS - 1);
    std::memcpy(dst, s.data(), n);
    dst[n] = 0;
}

bool skipped(const std::string &n)
{
    // The search may match only at position 0, so "._a" is skipped but "a._b" is listed.
    return n == "." || n == ".." || n == ".DS_Store" || n.rfind("._", 0) == 0;
}

void *quit_delete_temps(void *)
{
    path_deletetempfiles();
    return nullptr;
}

// The private temporary folder goes at quit with everything in it.
void *remove_temp_folder(void *)
{
    qib::fs::remove_private_temp_folder();
    return nullptr;
}

} // namespace

namespace qib {

t_folderstate *xpcoll_openfolder(short vol)
{
    t_xpcoll *c = xpcoll_fromvolid(vol);
    if (!c)
        return nullptr;
    auto *x = new (std::nothrow) _folderstate;
    if (!x)
        return nullptr;
    // The positive path is what later sends folder_next down its collective branch, where names
    // are looked up in the collective and not on disk.
    x->path = vol;
    for (t_xpcentry *e = c->c_entries; e; e = e->e_next)
        if (!(e->e_flags & XPCOLL_ENTRY_RESOURCE))
            x->names.emplace_back(e->e_name->s_name);
    return x;
}

} // namespace qib

using namespace qib;

extern "C" {

t_folderstate *path_openfolder(short path)
{
    if (path > 0)
        return xpcoll_openfolder(path);
    auto folder = path_folder(path);
    // A path without a folder and a folder that can't be opened both answer null, which
    // folder_next takes as an empty listing.
    if (!folder)
        return nullptr;
    DIR *d = opendir(folder->c_str());
    if (!d)
        return nullptr;
    auto *x = new (std::nothrow) _folderstate;
    if (!x) {
        closedir(d);
        return nullptr;
    }
    x->folder = *folder;
    x->path = path;
    std::vector<std::pair<std::string, unsigned char>> listed;
    // Each name is copied at once, because the next readdir may overwrite the entry it returned.
    while (auto *e = readdir(d))
        if (!skipped(e->d_name))
            listed.emplace_back(e->d_name, e->d_type);
    closedir(d);
    // Pairs compare by name first, so each kind travels with its name. The order is by bytes: "B"
    // comes before "a".
    std::sort(listed.begin(), listed.end());
    x->names.reserve(listed.size());
    x->kinds.reserve(listed.size());
    for (auto &[n, k] : listed) {
        x->names.push_back(std::move(n));
        x->kinds.push_back(k);
    }
    return x;
}

short path_foldernextfile(t_folderstate *x, t_fourcc *filetype, char *name, short flags)
{
    return qib::folder_next(x, filetype, name, flags, true);
}

} // extern "C"

// Gives the next entry and answers 1, or 0 at the end or for a null state. Either output may be
// null. The index moves on before an entry is examined, so one that is passed over is not tried
// again. Without file_types, anything not given as a folder gets type 0 and its file is not
// examined for a type.
short qib::folder_next(t_folderstate *x, t_fourcc *filetype, char *name, short flags, bool file_types)
{
    if (!x)
        return 0;
    if (x->path > 0) { // a collective: its visible entries in directory order
        while (x->index < x->names.size()) {
            const std::string &entry = x->names[x->index++];
            t_fileinfo info;
            // A nonzero answer means the collective has no information to give for this entry, so
            // the loop moves to the next one.
            if (xpcoll_fileinfo(entry.c_str(), x->path, &info))
                continue;
            x->current = entry;
            if (filetype)
                *filetype = info.type;
            if (name)
                copy_name(name, entry);
            return 1;
        }
        return 0;
    }
    while (x->index < x->names.size()) {
        // A plain file or a folder the listing named as one (never a link) needs no stat to
        // say which it is.
        unsigned char kind =
            x->index < x->kinds.size() ? x->kinds[x->index] : static_cast<unsigned char>(DT_UNKNOWN);
        const std::string &disk = x->names[x->index++];
        auto classic = classic_name(disk);
        if (!classic) {
            qib_warn("%s: skipped a file name too long for its escaped form",
                     classic_text(x->folder).c_str());
            continue;
        }
        std::string posix = join(x->folder, disk);
        struct stat st {};
        // Only the file type bits are filled in, which is all the tests below read. Links and
        // unknown kinds go to stat, which follows a link; lstat then keeps a dangling link in the
        // listing. If both fail, as when the file was deleted after the listing, the entry is
        // passed over.
        if (kind == DT_REG)
            st.st_mode = S_IFREG;
        else if (kind == DT_DIR)
            st.st_mode = S_IFDIR;
        else if (stat(posix.c_str(), &st) != 0 && lstat(posix.c_str(), &st) != 0)
            continue;
        t_fourcc type;
        // Bit 0 of flags makes a package count as a folder. Without it, a package directory is
        // typed like a file and leaves folder_count alone.
        if (S_ISDIR(st.st_mode) && ((flags & 1) || !is_package(*classic))) {
            type = kTypeFolder;
            ++x->folder_count;
        } else if (!file_types) {
            type = 0;
        } else {
            // A type stored with a plain file wins, and the rules are asked only when there is
            // none. A package skips the stored type and goes straight to the rules.
            type = S_ISDIR(st.st_mode) ? 0 : fs::get_type(posix);
            if (!type)
                type = filetype_rules(posix, *classic, S_ISDIR(st.st_mode), nullptr, 0, false);
        }
        // Kept in full for path_foldergetspec, even when the caller passed no name buffer.
        x->current = *classic;
        if (filetype)
            *filetype = type;
        if (name)
            copy_name(name, *classic);
        return 1;
    }
    return 0;
}

extern "C" {

short path_foldergetspec(t_folderstate *x, t_fspec *spec, short resolve)
{
    if (!x || !spec)
        return -1;
    // Describes the entry given last; before the first call for an entry the name is empty.
    spec->path = x->path;
    copy_name(spec->name, x->current);
    if (resolve) {
        short p;
        char n[QIB_MAX_FILENAME_CHARS];
        // A failed translation is not an error here: the spec keeps the unresolved path and name,
        // and the answer is still 0.
        if (path_translate(spec, &p, n, 1) == 0) {
            spec->path = p;
            copy_name(spec->name, n);
        }
    }
    return 0;
}

void path_closefolder(t_folderstate *x) { delete x; }

short path_extendedfileinfo(char *name, short path, t_fileinfo *info, const t_fourcc *typelist,
                            short numtypes, short sniff)
{
    if (!info)
        return -1;
    *info = {};
    if (path > 0)
        return xpcoll_fileinfo(name, path, info);
    std::string posix;
    short err = resolve_file(path, name, posix, true);
    if (err)
        return err;
    return file_information(posix, name, info, typelist, numtypes, sniff, nullptr);
}

} // extern "C"

namespace qib {

// Fills info for a resolved POSIX path. The name is both input and output: when it is not empty
// and holds no separator, it is overwritten with the classic spelling, so its buffer must hold
// QIB_MAX_FILENAME_CHARS. If stored is given, it receives the type found with the file, apart from
// whatever the rules choose.
short file_information(const std::string &posix, char *name, t_fileinfo *info, const t_fourcc *typelist,
                       short numtypes, short sniff, t_fourcc *stored)
{
    *info = {};
    struct stat lst, st;
    // lstat sees the link itself and decides the alias flag; the stat below describes its target,
    // which supplies the date and the folder test.
    if (lstat(posix.c_str(), &lst) != 0)
        return fs::code_from_errno(errno);
    bool alias = S_ISLNK(lst.st_mode);
    if (stat(posix.c_str(), &st) != 0)
        st = lst; // a dangling link is still an alias file
    // The caller's name is the fallback. The last part of the path replaces it when that converts,
    // so "/a/b" gives "b".
    std::string classic = name && *name ? std::string(name) : std::string();
    if (auto slash = posix.rfind('/'); slash != std::string::npos)
        if (auto c = classic_name(posix.substr(slash + 1)))
            classic = *c;
    info->date = static_cast<uint32_t>(st.st_mtime);
    if (S_ISDIR(st.st_mode)) {
        // A package (an external's bundle) is one file, not a folder.
        bool package = is_package(classic);
        info->flags = (package ? 0 : QIB_FILEINFO_FOLDER) | (alias ? QIB_FILEINFO_ALIAS : 0);
        info->type = package ? filetype_rules(posix, classic, true, typelist, numtypes, sniff) : kTypeFolder;
        if (!info->type)
            info->type = kTypeFolder;
        if (stored)
            *stored = fs::get_type(posix);
    } else {
        info->flags = alias ? QIB_FILEINFO_ALIAS : 0;
        std::uint32_t type = 0, creator = 0;
        fs::get_type_creator(posix, type, creator);
        if (stored)
            *stored = type; // what the file itself says, before the rules' guess
        info->type = type;
        info->creator = creator;
        // The rules fill in a missing type only; the creator stays as it was read.
        if (!info->type)
            info->type = filetype_rules(posix, classic, false, typelist, numtypes, sniff);
    }
    // The caller learns the spelling on disk, so a later open by name works.
    if (name && *name && std::strpbrk(name, ":/\\") == nullptr && !classic.empty())
        copy_name(name, classic);
    return 0;
}

} // namespace qib

extern "C" {

short path_fileinfo(const char *name, short path, t_fileinfo *info)
{
    // The query may rewrite the name it is given, so it works on a copy and the caller's const
    // string stays untouched. A null name becomes an empty one.
    char buf[QIB_MAX_FILENAME_CHARS] = {};
    if (name) {
        if (std::strlen(name) >= QIB_MAX_FILENAME_CHARS)
            return -1;
        std::strcpy(buf, name);
    }
    return path_extendedfileinfo(buf, path, info, nullptr, 0, 0);
}

short path_setfileinfo(const char *name, short path, const t_fileinfo *info)
{
    if (!info)
        return -1;
    std::string posix;
    short err = resolve_file(path, name, posix);
    if (err)
        return err;
    // Checked before anything is written, so a missing file answers with the error from errno. Of
    // info, only the type and creator are applied; the date and flags are ignored.
    if (access(posix.c_str(), F_OK) != 0)
        return fs::code_from_errno(errno);
    fs::set_type(posix, info->type);
    fs::set_creator(posix, info->creator);
    return 0;
}

t_fourcc path_getqibfiletype(const char *name, short path)
{
    const t_fourcc types[2] = {kTypeBinPatcher, kTypeText};
    char buf[QIB_MAX_FILENAME_CHARS] = {};
    if (!name || std::strlen(name) >= QIB_MAX_FILENAME_CHARS)
        return 0;
    std::strcpy(buf, name);
    t_fileinfo info;
    if (path_extendedfileinfo(buf, path, &info, types, 2, 1))
        return 0;
    // The type list does not limit the answer: a type stored with the file may be something else,
    // and that gives 0.
    return info.type == kTypeBinPatcher || info.type == kTypeText ? info.type : 0;
}

short path_getfilecreationdate(const char *name, short path, uint32_t *date)
{
    std::string posix;
    short err = resolve_file(path, name, posix, true);
    if (err)
        return err;
    auto d = fs::get_crdate(posix);
    if (!d)
        return fs::kNotFound;
    if (date)
        *date = static_cast<uint32_t>(*d);
    return 0;
}

short path_getfilemoddate(const char *name, short path, uint32_t *date)
{
    std::string posix;
    short err = resolve_file(path, name, posix, true);
    if (err)
        return err;
    struct stat st;
    // stat follows links, so the date is that of the target.
    if (stat(posix.c_str(), &st) != 0)
        return fs::code_from_errno(errno);
    if (date)
        *date = static_cast<uint32_t>(st.st_mtime);
    return 0;
}

short path_setfilemoddate(const char *name, short path, uint32_t date)
{
    std::string posix;
    short err = resolve_file(path, name, posix);
    if (err)
        return err;
    struct timespec ts[2];
    ts[0].tv_sec = 0;
    // UTIME_OMIT leaves the access time as it is; only the second element, the modification time,
    // is changed.
    ts[0].tv_nsec = UTIME_OMIT;
    ts[1].tv_sec = static_cast<time_t>(date);
    ts[1].tv_nsec = 0;
    return utimensat(AT_FDCWD, posix.c_str(), ts, 0) == 0 ? 0 : fs::code_from_errno(errno);
}

short path_getmoddate(short path, uint32_t *date) { return path_getfilemoddate("", path, date); }

// Chooses an unused name but creates no file and does not add it to the list; path_appendtempfile
// does that. The outputs are written only on success.
short path_tempfilename(const char *suffix, short *path, char *name)
{
    const std::string &folder = fs::private_temp_folder();
    if (folder.empty())
        return -1;
    static std::once_flag s_remove_at_quit;
    // However many names are asked for, the folder's removal is installed once.
    std::call_once(s_remove_at_quit,
                   [] { quittask_install(reinterpret_cast<method>(remove_temp_folder), nullptr); });
    short p = path_register(folder);
    if (!p)
        return -1;
    std::string suf = suffix ? suffix : "";
    for (int tries = 0; tries < 1000; ++tries) {
        // With suffix ".wav" and the serial at 6, this gives "qibtmp7.wav". The suffix brings its
        // own dot.
        std::string n = "qibtmp" + std::to_string(++s_temp_serial) + suf;
        auto d = disk_name(n);
        // A name that is too long ends the search at once, since later serials would not make it
        // shorter.
        if (!d || n.size() >= QIB_MAX_FILENAME_CHARS)
            return -1;
        if (access(join(folder, *d).c_str(), F_OK) == 0)
            continue;
        if (path)
            *path = p;
        if (name)
            copy_name(name, n);
        return 0;
    }
    return -1;
}

void path_appendtempfile(short path, const char *name)
{
    static bool installed = false;
    // The quit task goes in with the first call, even if that call's name is empty and adds
    // nothing.
    if (!installed) {
        installed = true;
        quittask_install(reinterpret_cast<method>(quit_delete_temps), nullptr);
    }
    if (name && *name)
        s_temps.push_back({name, path});
}

void path_deletetempfiles(void)
{
    // Results are ignored, so a file that is already gone does not stop the rest. Clearing the
    // list afterwards leaves the quit task nothing to repeat.
    for (auto &t : s_temps)
        path_deletefile(t.name.c_str(), t.path);
    s_temps.clear();
}

short path_copytotempfile(short srcpath, const char *srcname, short *path, char *name)
{
    if (!srcname)
        return -1;
    // The copy keeps the last suffix, so its type can still be told by name: "a.b.wav" gives
    // ".wav", and a name without a dot gives none.
    const char *dot = std::strrchr(srcname, '.');
    short p;
    char n[QIB_MAX_FILENAME_CHARS];
    if (path_tempfilename(dot ? dot : "", &p, n))
        return -1;
    if (path_copyfile(srcpath, srcname, p, n))
        return -1;
    // Listed only after the copy succeeded, so a failed copy adds no entry.
    path_appendtempfile(p, n);
    if (path)
        *path = p;
    if (name)
        copy_name(name, n);
    return 0;
}

} // extern "C"
