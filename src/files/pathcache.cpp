// The path cache: base name (the name less a suffix of its own type) -> the files of that base
// name, in the order added. Kept in std containers; the object-model hash table and linked list
// can take their place without changing the calls.
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <qib/qib_files.h>

#include "files/pathcache.h"

// Remembers which files lie in which folders, so that a name can be found with or without its
// suffix. Adding files one by one or by folder fills the table under base names;
// pathcache_locatefile strips the asked name in the same way, checks the candidates against the
// disk and drops records that no longer hold. The number of files taken from a folder is bounded
// by a limit shared by all caches.
struct _pathcache {
    struct File {
        t_fourcc type;
        std::string name;
        short path;
        bool invalid;
    };
    std::unordered_map<std::string, std::vector<File>> table;
};

namespace {

// Works on a copy because fileformat_stripsuffix edits its buffer in place. A suffix goes only if
// it belongs to one of the types given, so adding and locating must agree on the type to reach the
// same key.
std::string base_of(const char *name, const t_fourcc *types, short n)
{
    char buf[QIB_MAX_FILENAME_CHARS];
    std::size_t len = std::min<std::size_t>(std::strlen(name), sizeof buf - 1);
    std::memcpy(buf, name, len);
    buf[len] = 0;
    fileformat_stripsuffix(buf, types, n);
    return buf;
}

long s_tree_limit = qib::kTreeEntryLimit;

} // namespace

namespace qib {

long tree_entry_limit() { return s_tree_limit; }
// Zero or a negative limit restores the default.
void set_tree_entry_limit(long limit) { s_tree_limit = limit > 0 ? limit : kTreeEntryLimit; }

// Returns false only when files were left out for lack of room; a null cache or a folder that
// can't be opened returns true with err set to -1. room is the caller's count and goes down with
// each file, so several folders can share one allowance.
bool pathcache_addfolder_within(t_pathcache *x, short path, long &room, short &err)
{
    err = 0;
    if (!x) {
        err = -1;
        return true;
    }
    t_folderstate *it = path_openfolder(path);
    if (!it) {
        err = -1;
        return true;
    }
    char name[QIB_MAX_FILENAME_CHARS];
    t_fourcc type;
    bool whole = true;
    while (path_foldernextfile(it, &type, name, 0)) {
        if (type == QIB_FOURCC('f', 'o', 'l', 'd'))
            continue;
        // Checked only when another file turns up, so a folder with exactly room files is still
        // whole: with room 2, a third file gives false.
        if (room <= 0) {
            whole = false;
            break;
        }
        --room;
        if (!err)
            err = pathcache_addfile(x, name, path, type);
    }
    path_closefolder(it);
    return whole;
}

} // namespace qib

extern "C" {

t_pathcache *pathcache_new(void)
{
    auto *x = new (std::nothrow) _pathcache;
    if (x)
        x->table.reserve(101);
    return x;
}

void pathcache_free(t_pathcache *x) { delete x; }

short pathcache_clear(t_pathcache *x)
{
    if (x)
        x->table.clear();
    return -1;
}

short pathcache_addfile(t_pathcache *x, const char *name, short path, t_fourcc type)
{
    // A name too long is refused, not cut; pathcache_locatefile copies stored names into a buffer
    // of this size. The same file added twice makes two records.
    if (!x || !name || std::strlen(name) >= QIB_MAX_FILENAME_CHARS)
        return -1;
    x->table[base_of(name, &type, 1)].push_back({type, name, path, false});
    return 0;
}

short pathcache_addfolder(t_pathcache *x, short path)
{
    // Each call starts with the full limit, so it bounds one folder, not the whole cache.
    long room = s_tree_limit;
    short err = 0;
    if (!qib::pathcache_addfolder_within(x, path, room, err)) {
        char where[QIB_MAX_PATH_CHARS];
        if (path_topathname(path, "", where))
            where[0] = 0;
        qib_warn("%s: more than %ld files; the path cache takes no more of them", where, s_tree_limit);
    }
    return err;
}

void pathcache_removefolder(t_pathcache *x, short path)
{
    if (!x)
        return;
    for (auto it = x->table.begin(); it != x->table.end();) {
        auto &v = it->second;
        std::erase_if(v, [&](const _pathcache::File &f) { return f.path == path; });
        // erase returns the next iterator, so the loop must not advance after it. Names left
        // without files are removed.
        it = v.empty() ? x->table.erase(it) : std::next(it);
    }
}

short pathcache_locatefile(t_pathcache *x, char *name, short *path, t_fourcc *type, const t_fourcc *types,
                           short n)
{
    if (!x || !name || n <= 0 || !types)
        return -1;
    if (std::strlen(name) >= QIB_MAX_FILENAME_CHARS)
        return -1;
    std::string base = base_of(name, types, n);
    // Without a suffix in the asked name, the first file of an accepted type will do; with one,
    // only an exact name matches.
    bool stripped = base.size() != std::strlen(name);
    auto it = x->table.find(base);
    if (it == x->table.end())
        return -1;
    auto &files = it->second;
    const _pathcache::File *cand = nullptr;
    t_fileinfo cand_info{};
    bool clean = false;
    for (auto &f : files) {
        char buf[QIB_MAX_FILENAME_CHARS];
        std::memcpy(buf, f.name.c_str(), f.name.size() + 1);
        t_fileinfo info;
        // The lookup gets a writable copy, and a record is also dropped if the name comes back
        // changed.
        if (path_extendedfileinfo(buf, f.path, &info, nullptr, 0, 1) != 0 ||
            std::strcmp(buf, f.name.c_str()) != 0) {
            f.invalid = true;
            clean = true;
            continue;
        }
        f.type = info.type;
        if (!typelist_included(f.type, types, n))
            continue;
        if (f.name == name) {
            cand = &f;
            cand_info = info;
            break;
        }
        if (!cand && !stripped) {
            cand = &f;
            cand_info = info;
        }
    }
    // Copied before the cleanup, because erasing records moves or destroys the one cand points to.
    _pathcache::File found{};
    if (cand)
        found = *cand;
    if (clean) {
        std::erase_if(files, [](const _pathcache::File &f) { return f.invalid; });
        if (files.empty())
            x->table.erase(it);
    }
    if (!cand)
        return -1;
    std::memcpy(name, found.name.c_str(), found.name.size() + 1);
    if (type)
        *type = found.type;
    // For an alias, name and path are handed to path_resolvefile, whose result is the answer.
    if (cand_info.flags & QIB_FILEINFO_ALIAS)
        return path_resolvefile(name, found.path, path);
    if (path)
        *path = found.path;
    return 0;
}

} // extern "C"
