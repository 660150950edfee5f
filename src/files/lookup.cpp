// Finding a file by name: as a path name, in the open collectives, along the default path and
// the search path, each also with the suffixes of the wanted types. A folder is first asked for
// the exact name, then for an ASCII case-folded match through an index cached per folder (kept
// while the folder's modification time stands), and the name buffer gets the spelling on disk.
#include "files/lookup.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_map>

#include <dirent.h>
#include <sys/stat.h>

#include "files/collective.h"
#include "files/filetypes.h"
#include "files/paths.h"
#include "files/search_paths.h"
#include "files/upcalls.h"
#include "platform/files/posix_fs.h"

namespace qib {

// While this is set, a miss in the open collectives ends the search in locatefile_extended,
// locatefile, locatefiletype and locatefile_pathlist, so no folder of the paths is looked at. A
// name with separators that resolves as a path name is taken before the flag is tested.
// locatefilelist, locateanyfile and path_extendedsearch don't consult it.
bool g_collective_exclusive = false;

} // namespace qib

using namespace qib;

namespace {

// Zero switches the creator test off, since findfile and searchpathname compare creators only when
// the one asked for is nonzero.
constexpr t_fourcc kNoCreator = 0;

// One folder's listing as it stood at mtime. The map is valid only while the folder still has that
// time, to the nanosecond.
struct FoldedIndex {
    struct timespec mtime {};
    std::unordered_map<std::string, std::string> names; // folded disk name -> disk name
};
// Keyed by the folder's path. An entry is refilled in place when its folder changes.
std::unordered_map<std::string, FoldedIndex> s_folded;

// Only A to Z change, so "Kick.WAV" becomes "kick.wav" while the bytes of accented UTF-8 letters
// stay as they are and must match exactly.
std::string fold(std::string_view s)
{
    std::string out(s);
    for (auto &c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return out;
}

// The name as it is on disk in that folder: exact, else the first case-folded match.
bool spelling_on_disk(const std::string &folder, const std::string &disk, std::string &found)
{
    // The root becomes an empty base, so that adding "/" and the name gives "/name" and not
    // "//name".
    std::string base = folder == "/" ? std::string() : folder;
    struct stat st;
    // lstat looks at the entry itself, so a symbolic link counts as present here even if its
    // target is gone.
    if (lstat((base + "/" + disk).c_str(), &st) == 0) {
        found = disk;
        return true;
    }
    // stat follows links, so a folder reached through a link is timed by the real directory, whose
    // time moves when entries come and go.
    if (stat(folder.c_str(), &st) != 0)
        return false;
    FoldedIndex &ix = s_folded[folder];
    // An empty map means the folder was not read yet or could not be opened, so the reading is
    // tried again even if the time matches.
    if (ix.names.empty() || ix.mtime.tv_sec != st.st_mtim.tv_sec || ix.mtime.tv_nsec != st.st_mtim.tv_nsec) {
        ix.names.clear();
        // This time was taken before the folder is read. A change made during the reading leaves
        // the folder with a later time, and the next lookup reads it again.
        ix.mtime = st.st_mtim;
        if (DIR *d = opendir(folder.c_str())) {
            while (auto *e = readdir(d))
                ix.names.emplace(fold(e->d_name), e->d_name); // the first spelling met wins
            closedir(d);
        }
    }
    auto it = ix.names.find(fold(disk));
    if (it == ix.names.end())
        return false;
    found = it->second;
    return true;
}

// dst must hold QIB_MAX_FILENAME_CHARS bytes. A longer name is cut to one byte less, and the
// result is terminated in either case.
void copy_name(char *dst, const std::string &s)
{
    std::size_t n = std::min<std::size_t>(s.size(), QIB_MAX_FILENAME_CHARS - 1);
    std::memcpy(dst, s.data(), n);
    dst[n] = 0;
}

// One folder: the file must exist there; an alias is refused unless resolving is on.
short findfile(char *name, short folder, short *outpath, t_fourcc *outtype, const t_fourcc *types,
               t_fourcc creator, short n, bool resolve)
{
    auto dir = path_folder(folder);
    auto disk = disk_name(name);
    if (!dir || !disk)
        return -1;
    std::string on_disk;
    if (!spelling_on_disk(*dir, *disk, on_disk))
        return -1;
    auto classic = classic_name(on_disk);
    if (!classic)
        return -1;
    // The work is done in a copy, so that a refusal at a later step leaves the caller's name as it
    // was.
    char buf[QIB_MAX_FILENAME_CHARS];
    copy_name(buf, *classic);
    t_fileinfo info;
    if (path_extendedfileinfo(buf, folder, &info, types, n, 1))
        return -1;
    // The folder reported is the one searched, unless an alias leads to another.
    short where = folder;
    if (info.flags & QIB_FILEINFO_ALIAS) {
        if (!resolve)
            return -1;
        if (path_resolvefile(buf, folder, &where) || !buf[0])
            return -1;
        // The information is read again after resolving, because the tests below must judge the
        // target's type, creator and flags and not the alias's own.
        if (path_extendedfileinfo(buf, where, &info, types, n, 1))
            return -1;
    }
    // This comes after the alias step so that an alias leading to a folder is refused too.
    if (info.flags & QIB_FILEINFO_FOLDER)
        return -1;
    if (creator && info.creator != creator)
        return -1;
    if (!typelist_included(info.type, types, n))
        return -1;
    // The outputs are written only once every test has passed. searchfilelist relies on this:
    // after a miss it hands the same unchanged name to the next folder.
    std::strcpy(name, buf);
    if (outpath)
        *outpath = where;
    if (outtype)
        *outtype = info.type;
    return 0;
}

// The first folder in list order that has a fitting file wins. A file of the right name but the
// wrong type doesn't stop the walk, and a null list is a plain miss.
short searchfilelist(t_pathlink *list, char *name, short *outpath, t_fourcc *outtype, const t_fourcc *types,
                     t_fourcc creator, short n, bool resolve)
{
    for (t_pathlink *l = list; l; l = l->l_next)
        if (findfile(name, l->l_path, outpath, outtype, types, creator, n, resolve) == 0)
            return 0;
    return -1;
}

// Collectives are reached through the g_files_up table; 0 means found, as with the folder
// searches.
short collectives(char *name, short *outpath, t_fourcc *outtype, const t_fourcc *types, short n)
{
    return g_files_up.collective_filesearch(name, outpath, outtype, types, n);
}

// The name with each suffix of the wanted types appended, in type order then map order, looked up
// in the folders of the list (any type), or in the open collectives (the wanted types) when the
// list is null.
short extendedsearch(t_pathlink *list, char *name, short *outpath, t_fourcc *outtype, const t_fourcc *types,
                     short n, bool in_collectives = false)
{
    if (n <= 0 || !types)
        return -1;
    char have[QIB_MAX_FILENAME_CHARS];
    fileformat_typesuffix(name, have, types, n);
    // A name that already ends in a suffix of the wanted types is not given a second one.
    if (have[0])
        return -1;
    std::size_t len = std::strlen(name);
    // Each suffix goes through the whole list before the next is tried. With types A and B, a file
    // with A's suffix in the last folder is therefore preferred to one with B's suffix in the
    // first.
    for (short i = 0; i < n; ++i) {
        t_symbol *suffixes[64];
        long count = 0;
        fileformat_typetosuffix(types[i], suffixes, &count);
        for (long k = 0; k < count; ++k) {
            if (!fileformat_subok(suffixes[k]))
                continue;
            std::size_t sl = std::strlen(suffixes[k]->s_name);
            if (len + sl >= QIB_MAX_FILENAME_CHARS)
                continue; // would not fit a file name
            char buf[QIB_MAX_FILENAME_CHARS];
            std::memcpy(buf, name, len);
            // The count of sl + 1 brings the terminating zero along; the test above has left room
            // for it.
            std::memcpy(buf + len, suffixes[k]->s_name, sl + 1);
            // In folders the suffix alone decides, so no types are passed and the file's own type
            // is not checked. An alias is followed.
            const bool hit = in_collectives ? collectives(buf, outpath, outtype, types, n) == 0
                                            : searchfilelist(list, buf, outpath, outtype, nullptr, kNoCreator,
                                                             0, true) == 0;
            if (hit) {
                // buf is copied back rather than name being extended, because the search may have
                // changed buf to the spelling on disk.
                std::strcpy(name, buf);
                return 0;
            }
        }
    }
    return -1;
}

// A name with separators, resolved as a path name (an alias at its end too).
short searchpathname(char *name, short *outpath, t_fourcc *outtype, const t_fourcc *types, t_fourcc creator,
                     short n)
{
    if (!path_namehasseparators(name, nullptr))
        return -1;
    short p = 0;
    char file[QIB_MAX_FILENAME_CHARS];
    if (path_frompathname(name, &p, file) || !file[0])
        return -1;
    // Resolving may change both the file name and the folder, so p goes in as the starting folder
    // and comes back as the final one.
    if (path_resolvefile(file, p, &p) || !file[0])
        return -1;
    t_fileinfo info;
    if (path_extendedfileinfo(file, p, &info, types, n, 1) || (info.flags & QIB_FILEINFO_FOLDER))
        return -1;
    if ((creator && info.creator != creator) || !typelist_included(info.type, types, n))
        return -1;
    // On success name shrinks to the bare file name and the folder is told through outpath. On a
    // miss name is untouched, so callers can go on searching with it.
    std::strcpy(name, file);
    if (outpath)
        *outpath = p;
    if (outtype)
        *outtype = info.type;
    return 0;
}

} // namespace

extern "C" {

// An empty or null list accepts any type, which is how callers ask for a file whatever its type.
short typelist_included(t_fourcc type, const t_fourcc *types, short n)
{
    if (n <= 0 || !types)
        return 1;
    for (short i = 0; i < n; ++i)
        if (types[i] == type)
            return 1;
    return 0;
}

// The order matters, as extendedsearch tries suffixes in type order: the entries for flag 2 come
// first, then those for 1, then 4. Flags 3 give five entries and flags 7 give seven, so the array
// must have that much room. A null array gives a count of 0.
void typelist_make(t_fourcc *types, long flags, short *count)
{
    short n = 0;
    if (types) {
        if (flags & 2) {
            types[n++] = QIB_FOURCC('i', 'L', 'a', 'F');
            types[n++] = QIB_FOURCC('i', 'L', 'a', 'X');
            types[n++] = QIB_FOURCC('?', '?', '?', '?');
        }
        if (flags & 1) {
            types[n++] = kTypeBinPatcher;
            types[n++] = kTypeText;
        }
        if (flags & 4) {
            types[n++] = QIB_FOURCC('q', 'b', '@', 'c');
            types[n++] = QIB_FOURCC('q', 'i', 'b', 'c');
        }
    }
    if (count)
        *count = n;
}

// Returns 0 with name holding the file name found, or 1 with name put back as it came. The order
// sets precedence: path name, collectives, default path, search path, with the exact name tried
// before suffixes at each of the last three stages.
short locatefile_extended(char *name, short *outpath, t_fourcc *outtype, const t_fourcc *types, short n)
{
    if (!name)
        return 1;
    fileformat_init();
    char saved[QIB_MAX_PATH_CHARS];
    std::size_t len = strnlen(name, QIB_MAX_PATH_CHARS - 1);
    std::memcpy(saved, name, len);
    saved[len] = 0;
    // Needed because name may be cut to its last part below. It returns 1 so that a failing step
    // can return it directly.
    auto restore = [&] {
        std::memcpy(name, saved, len + 1);
        return short(1);
    };
    if (searchpathname(name, outpath, outtype, types, kNoCreator, n) == 0)
        return 0;
    bool absolute = false;
    short must = 0;
    // An absolute path name that did not resolve is reduced to its last part, which is looked for
    // in the collectives under its exact name only, never along the paths.
    if (path_namehasseparators(name, &must) && !path_nameisrelative(name, nullptr)) {
        char last[QIB_MAX_FILENAME_CHARS];
        path_namefrompathname(name, last);
        std::strcpy(name, last);
        absolute = true;
    }
    // The length is tested only now, since a full path name may rightly be longer than a file
    // name, while the steps below use buffers of file name size.
    if (std::strlen(name) >= QIB_MAX_FILENAME_CHARS)
        return restore();
    if (collectives(name, outpath, outtype, types, n) == 0)
        return 0;
    if (absolute)
        return restore();
    if (n && extendedsearch(nullptr, name, outpath, outtype, types, n, true) == 0)
        return 0;
    if (g_collective_exclusive) {
        // The message uses the saved text, as name may have been shortened by now.
        qib_error("%s: no such file in collective", saved);
        return restore();
    }
    if (searchfilelist(g_path_pathlist_default, name, outpath, outtype, types, kNoCreator, n, true) == 0)
        return 0;
    if (n && extendedsearch(g_path_pathlist_default, name, outpath, outtype, types, n) == 0)
        return 0;
    // A miss in the cache is not final: the folders of the search path are still walked below.
    if (t_pathcache *cache = search_path_cache())
        if (pathcache_locatefile(cache, name, outpath, outtype, types, n) == 0)
            return 0;
    if (searchfilelist(g_path_pathlist_search, name, outpath, outtype, types, kNoCreator, n, true) == 0)
        return 0;
    if (n && extendedsearch(g_path_pathlist_search, name, outpath, outtype, types, n) == 0)
        return 0;
    return restore();
}

// The plain search: no path names, no suffixes, and aliases in folders are refused. The caller's
// name is const, so a differing spelling on disk is not reported back.
short locatefile(const char *name, short *outpath, short *binary)
{
    if (!name || std::strlen(name) >= QIB_MAX_FILENAME_CHARS)
        return 1;
    char buf[QIB_MAX_FILENAME_CHARS];
    std::strcpy(buf, name);
    t_fourcc type = 0;
    t_fourcc types[2] = {kTypeBinPatcher, kTypeText};
    // No types are given here, so a collective's file of any type is accepted, while the folders
    // below must yield one of the two patcher types.
    if (collectives(buf, outpath, &type, nullptr, 0) == 0) {
        if (binary)
            *binary = type == kTypeBinPatcher;
        return 0;
    }
    if (g_collective_exclusive) {
        qib_error("%s: can't find in collective", name);
        return 1;
    }
    if (searchfilelist(g_path_pathlist_default, buf, outpath, &type, types, kNoCreator, 2, false) == 0 ||
        searchfilelist(g_path_pathlist_search, buf, outpath, &type, types, kNoCreator, 2, false) == 0) {
        if (binary)
            *binary = type == kTypeBinPatcher;
        return 0;
    }
    return 1;
}

// A type of 0 makes the list empty and so accepts any type; a creator of 0 accepts any creator.
// The creator is compared only for files in folders, as the collective search takes none.
short locatefiletype(const char *name, short *outpath, t_fourcc type, t_fourcc creator)
{
    if (!name || std::strlen(name) >= QIB_MAX_FILENAME_CHARS)
        return 1;
    char buf[QIB_MAX_FILENAME_CHARS];
    std::strcpy(buf, name);
    short n = type ? 1 : 0;
    t_fourcc t;
    if (collectives(buf, outpath, &t, &type, n) == 0)
        return 0;
    if (g_collective_exclusive)
        return 1;
    if (searchfilelist(g_path_pathlist_default, buf, outpath, &t, &type, creator, n, false) == 0 ||
        searchfilelist(g_path_pathlist_search, buf, outpath, &t, &type, creator, n, false) == 0)
        return 0;
    return 1;
}

// Looks along the two paths only, under the exact name: collectives, the cache and suffixes play
// no part. Aliases are followed, and name changes only on success.
short locatefilelist(char *name, short *outpath, t_fourcc *outtype, const t_fourcc *types, short n)
{
    if (!name || std::strlen(name) >= QIB_MAX_FILENAME_CHARS)
        return 1;
    if (searchfilelist(g_path_pathlist_default, name, outpath, outtype, types, kNoCreator, n, true) == 0 ||
        searchfilelist(g_path_pathlist_search, name, outpath, outtype, types, kNoCreator, n, true) == 0)
        return 0;
    return 1;
}

// The caller's list stands in for both the default and the search path, and no suffixes are tried.
// Path names and collectives still come first.
short locatefile_pathlist(t_pathlink *list, char *name, short *outpath, t_fourcc *outtype,
                          const t_fourcc *types, short n)
{
    if (!name)
        return 1;
    if (searchpathname(name, outpath, outtype, types, kNoCreator, n) == 0)
        return 0;
    if (std::strlen(name) >= QIB_MAX_FILENAME_CHARS)
        return 1;
    if (collectives(name, outpath, outtype, types, n) == 0)
        return 0;
    if (g_collective_exclusive) {
        qib_error("%s: no such file in collective", name);
        return 1;
    }
    return searchfilelist(list, name, outpath, outtype, types, kNoCreator, n, true) == 0 ? 0 : 1;
}

// Tries only names with a suffix added, never the name as given, so it suits a caller whose exact
// search has already failed.
short path_extendedsearch(char *name, short *outpath, t_fourcc *outtype, const t_fourcc *types, short n)
{
    if (!name || std::strlen(name) >= QIB_MAX_FILENAME_CHARS)
        return 1;
    if (extendedsearch(nullptr, name, outpath, outtype, types, n, true) == 0 ||
        extendedsearch(g_path_pathlist_default, name, outpath, outtype, types, n) == 0 ||
        extendedsearch(g_path_pathlist_search, name, outpath, outtype, types, n) == 0)
        return 0;
    return 1;
}

short getfiletype(const char *name, short path, t_fourcc *type)
{
    // A path above zero is looked up in a collective and not on disk.
    if (path > 0)
        return xpcoll_gettype(name, path, nullptr, 0, type);
    std::string posix;
    if (resolve_file(path, name, posix, true))
        return -1;
    if (name && std::strlen(name) >= QIB_MAX_FILENAME_CHARS)
        return -1;
    char copy[QIB_MAX_FILENAME_CHARS] = {};
    if (name)
        std::strcpy(copy, name);
    // The file's information reads its stored type on the way.
    t_fileinfo info;
    t_fourcc stored = 0;
    if (file_information(posix, copy, &info, nullptr, 0, 0, &stored))
        return -1;
    t_fourcc t = stored;
    // The type stored with the file takes precedence; only without one is the type worked out from
    // the name, and if that fails too, so does the call.
    if (!t) {
        if (!fileformat_type(name, &t))
            return -1;
    }
    if (type)
        *type = t;
    return 0;
}

// Returns 0 for yes and -1 for no, so the result must not be used as a truth value. binary is
// written only for yes.
short isqibfile(const char *name, short path, short *binary)
{
    t_fourcc t = path_getqibfiletype(name, path);
    if (t == kTypeBinPatcher || t == kTypeText) {
        if (binary)
            *binary = t == kTypeBinPatcher;
        return 0;
    }
    return -1;
}

short isanyfile(const char *name, short path)
{
    t_fileinfo info;
    return path_fileinfo(name, path, &info) == 0 ? 0 : -1;
}

// Both codes must match exactly: unlike in locatefiletype, 0 is not a wildcard here. An error from
// path_fileinfo is passed on as it is.
short iskindoffile(const char *name, short path, t_fourcc type, t_fourcc creator)
{
    t_fileinfo info;
    if (short err = path_fileinfo(name, path, &info))
        return err;
    return info.type == type && info.creator == creator ? 0 : -1;
}

// Tests one given folder, without searching further. It works on a copy, so the caller's name
// keeps its spelling.
short isfileinlist(const char *name, short path, const t_fourcc *types, short n, t_fourcc *outtype)
{
    if (!name || std::strlen(name) >= QIB_MAX_FILENAME_CHARS)
        return -1;
    char buf[QIB_MAX_FILENAME_CHARS];
    std::strcpy(buf, name);
    t_fileinfo info;
    if (short err = path_extendedfileinfo(buf, path, &info, types, n, 1))
        return err;
    if ((info.flags & QIB_FILEINFO_FOLDER) || !typelist_included(info.type, types, n))
        return -1;
    if (outtype)
        *outtype = info.type;
    return 0;
}

// outname must hold QIB_MAX_FILENAME_CHARS bytes; it and outpath are written only on success.
short locateanyfile(const char *name, char *outname, short *outpath)
{
    if (!name)
        return 1;
    char buf[QIB_MAX_FILENAME_CHARS];
    short must = 0;
    if (path_namehasseparators(name, &must)) {
        short p = 0;
        if (path_frompathname(name, &p, buf) == 0 && buf[0] && isanyfile(buf, p) == 0) {
            copy_name(outname, buf);
            if (outpath)
                *outpath = p;
            return 0;
        }
        // A path name that leads to no file is retried by its last part along the paths, even if
        // it was absolute.
        path_namefrompathname(name, buf);
    } else if (std::strlen(name) < QIB_MAX_FILENAME_CHARS) {
        std::strcpy(buf, name);
    } else {
        return 1;
    }
    if (!buf[0])
        return 1;
    short where = 0;
    // searchfilelist gives nonzero on a miss, so the search path is walked only after the default
    // path has missed, and the call fails only when both have.
    if (searchfilelist(g_path_pathlist_default, buf, &where, nullptr, nullptr, kNoCreator, 0, true) &&
        searchfilelist(g_path_pathlist_search, buf, &where, nullptr, nullptr, kNoCreator, 0, true))
        return 1;
    copy_name(outname, buf);
    if (outpath)
        *outpath = where;
    return 0;
}

// Calls fn at most once, for the exact name or else the first suffixed name present, and returns
// its result. 0 also means that nothing was found, so fn needs another value if the caller must
// tell the two apart.
short path_apply(t_pathapplyfn fn, const char *name, short path, const t_fourcc *types, short n)
{
    if (!fn || !name || std::strlen(name) >= QIB_MAX_FILENAME_CHARS)
        return 0;
    if (isanyfile(name, path) == 0)
        return fn(name, path);
    char have[QIB_MAX_FILENAME_CHARS];
    fileformat_typesuffix(name, have, types, n);
    if (have[0] || n <= 0 || !types)
        return 0;
    const std::size_t len = std::strlen(name);
    for (short i = 0; i < n; ++i) {
        t_symbol *suffixes[64];
        long count = 0;
        fileformat_typetosuffix(types[i], suffixes, &count);
        for (long k = 0; k < count; ++k) {
            std::size_t sl = std::strlen(suffixes[k]->s_name);
            if (len + sl >= QIB_MAX_FILENAME_CHARS)
                continue;
            char buf[QIB_MAX_FILENAME_CHARS];
            std::memcpy(buf, name, len);
            std::memcpy(buf + len, suffixes[k]->s_name, sl + 1);
            if (isanyfile(buf, path) == 0)
                return fn(buf, path);
        }
    }
    return 0;
}

} // extern "C"
