// The five folder lists, building a folder tree into a list, the path preference strings and
// "qibsearchpaths.txt". Lists are singly linked t_pathlink chains, as plug-ins see them through
// the "__pathlist_*__" bindings.
#include "files/search_paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "files/pathcache.h"
#include "files/paths.h"
#include "files/standalone.h"
#include "platform/files/posix_fs.h"

// Builds chains of folder ids and keeps the preference strings that name their top folders.
// path_build appends a top folder and has walk_tree hand each subfolder it finds to append, which
// refuses duplicates and feeds the search cache. The strings live apart from the chains:
// path_loadprefpaths replays saved messages through the path_set... functions, which add folders
// and record text, and path_saveprefpaths writes the recorded text back. Changes to the default
// chain are paired with set_default_path, so the two must be kept in step. Path ids are negative
// and 0 means none.
t_pathlink *g_path_pathlist_search = nullptr, *g_path_pathlist_default = nullptr,
           *g_path_pathlist_startup = nullptr, *g_path_pathlist_action = nullptr,
           *g_path_pathlist_help = nullptr;

namespace {

// Also bounds how far path_setprefstring can grow s_search_strings from an index read out of the
// preference file.
constexpr long kMaxSearchIndex = 1024; // "setsearchpath" indexes above this are refused

// Empty until the first string is set, then at least 16 long; unused slots hold the empty symbol,
// not null, so readers may use s_name directly.
std::vector<t_symbol *> s_search_strings; // index 1.. at [i-1]
t_symbol *s_help_string = nullptr, *s_action_string = nullptr, *s_startup_string = nullptr;
std::string s_prefs_override;
bool s_cache_enabled = false;
// Null unless path_buildcache ran while the cache was enabled, so users of it test for null first.
t_pathcache *s_cache = nullptr;

// Top folders whose tree went past the entry limit, warned about once each.
std::set<short> s_warned_trees;
// The files the search path's cache may still take, per top folder.
std::map<short, long> s_cache_room;

// The insert both tests and records the folder, so repeated overruns of one tree stay quiet until
// path_reset_lists clears the set.
void warn_tree_limit(short top)
{
    if (!s_warned_trees.insert(top).second)
        return;
    char where[QIB_MAX_PATH_CHARS];
    // A nonzero result means no name was written; the empty string keeps the warning printable.
    if (path_topathname(top, "", where))
        where[0] = 0;
    qib_warn("%s: more than %ld files and folders; the rest of the folder is not searched", where,
             qib::tree_entry_limit());
}

// The search path's cache takes the folder's files while its tree has room.
void cache_folder(short path, short ancestor)
{
    if (!s_cache)
        return;
    // The first folder of a tree creates its allowance, and later folders with the same ancestor
    // share it. A fresh entry passes the next test even with a limit of 0, so the overrun is still
    // noticed and warned about.
    auto [room, fresh] = s_cache_room.try_emplace(ancestor, qib::tree_entry_limit());
    if (room->second <= 0 && !fresh)
        return;
    short err = 0;
    if (!qib::pathcache_addfolder_within(s_cache, path, room->second, err)) {
        // Zero closes the tree: its later folders return above without touching the cache.
        room->second = 0;
        warn_tree_limit(ancestor);
    }
}

// Returns true only when a link was really added. walk hands this answer to walk_tree, so a folder
// already listed, or one that could not be allocated, is not descended into.
bool append(t_pathlink **list, short path, short ancestor, short parent)
{
    t_pathlink **at = list;
    // The scan does two jobs: it finds duplicates and leaves "at" on the null pointer at the tail,
    // so an empty list needs no case of its own and folders keep the order they were added in.
    for (; *at; at = &(*at)->l_next)
        if ((*at)->l_path == path)
            return false;
    auto *l = new (std::nothrow) t_pathlink{path, ancestor, 0, nullptr, parent};
    if (!l)
        return false;
    *at = l;
    // Compared by the address of the list head, so the other lists and any list a caller owns stay
    // out of the cache.
    if (list == &g_path_pathlist_search)
        cache_folder(path, ancestor);
    return true;
}

// Keeps the dot: "a.b.qbo" gives ".qbo", and a name without a dot gives an empty string.
std::string last_dot(const std::string &name)
{
    auto d = name.rfind('.');
    return d == std::string::npos ? std::string() : name.substr(d);
}

// The slash test stops a mere name prefix from matching: with top "/a/b", "/a/b/c" is inside but
// "/a/bc" is not.
bool inside(const std::string &dir, const std::string &top)
{
    return dir == top ||
           (dir.size() > top.size() && dir.compare(0, top.size(), top) == 0 && dir[top.size()] == '/');
}

// Depth first in catalogue order, without recursion. A folder already in the list is not walked
// again, and folder identities met in this walk are remembered, so a cycle of links ends. A link
// is followed only to a folder inside the tree, so a link to "/" (or out of /proc/self) does not
// take the walk over the file system, and the walk stops with a warning past the entry limit.
template <typename Visit> void walk_tree(short top, std::set<std::pair<dev_t, ino_t>> &seen, Visit visit)
{
    auto top_dir = qib::path_folder(top);
    if (!top_dir)
        return;
    // Counts files as well as folders, over the whole walk rather than per folder. With a limit of
    // 1000 the 1001st entry stops it.
    long entries = 0;
    std::vector<short> pending{top};
    while (!pending.empty()) {
        short folder = pending.back();
        pending.pop_back();
        t_folderstate *it = path_openfolder(folder);
        if (!it)
            continue;
        char name[QIB_MAX_FILENAME_CHARS];
        t_fourcc type;
        std::vector<short> subs;
        auto base = qib::path_folder(folder);
        bool full = false;
        while (qib::folder_next(it, &type, name, 1, false)) {
            if (++entries > qib::tree_entry_limit()) {
                full = true;
                // Leaves only the inner loop, so the folder is closed before the walk returns.
                break;
            }
            if (type != qib::kTypeFolder)
                continue;
            std::string n = name;
            std::string suf = last_dot(n);
            if (suf == ".qbo" || suf == ".hibundle")
                continue; // exact case: "X.QBO" is searched
            auto disk = qib::disk_name(n);
            if (!disk || !base)
                continue;
            // A base of "/" is dropped first, or the joined path would begin with two slashes.
            std::string posix = (*base == "/" ? "" : *base) + "/" + *disk;
            // One look at the entry itself names a folder and registers it.
            struct statx sx;
            // Looks at the entry without following it, so a link shows up as a link and can be
            // checked against the tree first.
            if (statx(AT_FDCWD, posix.c_str(), AT_SYMLINK_NOFOLLOW, qib::kFolderIdentity, &sx) != 0)
                continue;
            // The folder's canonical path: its parent's (canonical already) with its name, or
            // where its link leads.
            std::string resolved = posix;
            bool link = S_ISLNK(sx.stx_mode);
            if (link) {
                char target[PATH_MAX];
                if (!realpath(posix.c_str(), target) || !inside(target, *top_dir))
                    continue;
                resolved = std::strcmp(target, "/") == 0 ? std::string() : std::string(target);
                // Looks again, this time through the link. The folder test and the identity below
                // must be those of the target; the link's own inode would let the same folder be
                // visited twice.
                if (statx(AT_FDCWD, posix.c_str(), 0, qib::kFolderIdentity, &sx) != 0)
                    continue;
            }
            // Device and inode together make the identity, since inode numbers repeat across file
            // systems. A folder reachable both directly and by a link is taken at whichever entry
            // is met first.
            if (!S_ISDIR(sx.stx_mode) ||
                !seen.insert({makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_ino}).second)
                continue;
            short id = qib::path_register_known(posix, &resolved, sx);
            // The visitor decides the descent: when it returns false, this folder's subtree is
            // skipped and the walk goes on.
            if (id && visit(id, folder))
                subs.push_back(id);
        }
        path_closefolder(it);
        if (full) {
            warn_tree_limit(top);
            return;
        }
        // Pushed in reverse so that the first subfolder is popped first. Visits happen while a
        // folder is being listed, so siblings precede their children: a top holding A and B, with
        // A1 in A, is visited as A, B, A1.
        pending.insert(pending.end(), subs.rbegin(), subs.rend());
    }
}

void walk(t_pathlink **list, short top, std::set<std::pair<dev_t, ino_t>> &seen)
{
    // Links made here share the top folder as ancestor, while parent is the folder each was found
    // in; the removal functions rely on that difference.
    walk_tree(top, seen, [&](short id, short parent) { return append(list, id, top, parent); });
}

// Gives the address of the head pointer, as append and unlink_where may change the head and
// recognise the search list by that address. The default list has no kind here; unknown kinds give
// null.
t_pathlink **list_of(long kind)
{
    switch (kind) {
    case PATH_KIND_STARTUP:
        return &g_path_pathlist_startup;
    case PATH_KIND_SEARCH:
        return &g_path_pathlist_search;
    case PATH_KIND_ACTION:
        return &g_path_pathlist_action;
    case PATH_KIND_HELP:
        return &g_path_pathlist_help;
    default:
        return nullptr;
    }
}

// Binds the address of the variable, not its value, so a reader sees the current head after the
// list changes. The thing is not a real object and must be cast back before use.
void bind(const char *name, void *where) { symbol_setthing(gensym(name), static_cast<t_object *>(where)); }

// Message text for one string: quoted when it holds what would split or end a message.
std::string quoted(const char *s)
{
    // An empty string is not plain: it must be written as a quoted empty word, or the message
    // would come back one word short and be skipped on loading.
    bool plain = *s != 0;
    for (const char *p = s; *p; ++p)
        if (*p == ' ' || *p == ';' || *p == ',' || *p == '"' || *p == '\\' || *p == '$' || *p == '\t' ||
            *p == '\r' || *p == '\n')
            plain = false;
    if (plain)
        return s;
    std::string out = "\"";
    for (const char *p = s; *p; ++p) {
        // Within quotes only these two need a backslash: My "Lib" is written as "My \"Lib\"", and
        // messages() undoes it.
        if (*p == '"' || *p == '\\')
            out += '\\';
        out += *p;
    }
    return out + "\"";
}

// Splits message text into messages of words; quotes and backslashes as the writer makes them.
std::vector<std::vector<std::string>> messages(const std::string &text)
{
    // Starts with one empty message so that out.back() exists before the first word is read.
    std::vector<std::vector<std::string>> out(1);
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (c == ';') {
            // Opens a new message only after a filled one, so ";;" adds nothing. With the final
            // pop_back, each returned message has a first word, which path_loadprefpaths reads
            // unchecked.
            if (!out.back().empty())
                out.emplace_back();
            ++i;
            continue;
        }
        std::string w;
        if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\' && i + 1 < text.size())
                    ++i;
                w += text[i];
            }
            // Steps over the closing quote. If the text ended without one, this goes one past the
            // end, which the outer loop's test accepts as finished.
            ++i;
        } else {
            while (i < text.size() && !std::strchr(" \t\r\n;", text[i])) {
                if (text[i] == '\\' && i + 1 < text.size())
                    ++i;
                w += text[i++];
            }
        }
        out.back().push_back(w);
    }
    if (out.back().empty())
        out.pop_back();
    return out;
}

void add_named_recursive(long kind, t_symbol *name)
{
    if (!name || !name->s_name[0])
        return;
    short p = 0;
    char file[QIB_MAX_FILENAME_CHARS];
    // Only a name that resolves with no file part left over counts as a folder.
    if (path_frompathname(name->s_name, &p, file) || file[0])
        return; // not a folder: ignored, the string is still remembered
    path_build(list_of(kind), p, 1);
}

// Deletes the links for which gone(link) holds; the search list's cache forgets their folders.
template <typename Gone> void unlink_where(t_pathlink **list, Gone gone)
{
    // "at" points at the pointer leading to the current link, so removing the head works like
    // removing any other. After a removal it stays put, because it already leads to the next link.
    for (t_pathlink **at = list; *at;) {
        if (gone(*at)) {
            t_pathlink *dead = *at;
            *at = dead->l_next;
            // Must come before the delete, which ends the life of l_path.
            if (list == &g_path_pathlist_search && s_cache)
                pathcache_removefolder(s_cache, dead->l_path);
            delete dead;
        } else
            at = &(*at)->l_next;
    }
}

} // namespace

namespace qib {

std::string prefs_folder()
{
    if (!s_prefs_override.empty())
        return s_prefs_override;
    const char *x = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is passed over, and HOME is tried next; with neither usable the
    // result is "/tmp/.config/qib".
    if (x && *x == '/')
        return std::string(x) + "/qib";
    const char *home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.config/qib";
}

// An empty string switches back to the environment variables.
void set_prefs_folder(std::string posix) { s_prefs_override = std::move(posix); }

short path_loadprefpaths()
{
    std::string text;
    // A failed read, including a missing file, returns before any list or string is changed.
    short err = fs::read_file(prefs_folder() + "/qibsearchpaths.txt", text);
    if (err)
        return err;
    for (auto &m : messages(text)) {
        // Lines are messages to "qib", as in the other preference files; older files left the
        // word out.
        if (m[0] == "qib")
            m.erase(m.begin());
        if (m.empty())
            continue;
        // Messages with an unknown first word or too few words are skipped. Text that is not a
        // number becomes index 0 through atol, which path_setsearchpath refuses.
        if (m[0] == "sethelppath" && m.size() >= 2)
            path_sethelppath(gensym(m[1].c_str()));
        else if (m[0] == "setactionpath" && m.size() >= 2)
            path_setactionpath(gensym(m[1].c_str()));
        else if (m[0] == "setsearchpath" && m.size() >= 3)
            path_setsearchpath(std::atol(m[1].c_str()), gensym(m[2].c_str()));
    }
    return 0;
}

void path_test(const char *pathname)
{
    short vol = 0;
    char filename[QIB_MAX_FILENAME_CHARS] = {0};
    short err = path_frompathname(pathname ? pathname : "", &vol, filename);
    post("result is %d", err);
    post("filename is %s and vol is %d", filename, vol);
}

void path_sendapppath(t_symbol *receiver)
{
    t_object *to = receiver ? symbol_thing(receiver) : nullptr;
    if (!to || !is_live_object(to))
        return;
    char name[QIB_MAX_PATH_CHARS];
    if (path_topathname(path_getapppath(), "", name))
        return;
    // The path itself is the message's selector, sent with no arguments.
    typedmess(to, gensym(name), 0, nullptr);
}

void path_reset_lists()
{
    for (auto **l : {&g_path_pathlist_search, &g_path_pathlist_default, &g_path_pathlist_startup,
                     &g_path_pathlist_action, &g_path_pathlist_help})
        path_freelist(l);
    s_search_strings.clear();
    s_help_string = s_action_string = s_startup_string = nullptr;
    // path_freelist does not tell the cache that folders went away, so the cache must be dropped
    // along with the search list.
    path_freecache();
    s_cache_enabled = false;
    s_warned_trees.clear();
    set_default_path(0);
}

t_pathcache *search_path_cache() { return s_cache; }

void path_search_app_folders()
{
    short app = path_getapppath();
    if (app && !path_isroot(app))
        path_build(&g_path_pathlist_search, app, 1);
    // The application folder goes in first, so its folders come earlier in the list and win name
    // lookups that take the first match.
    if (short maker = path_getsupportpath(); maker && maker != app)
        path_build(&g_path_pathlist_search, maker, 1);
}

} // namespace qib

using namespace qib;

extern "C" {

short g_qib_pref_resfile = -1; // no preference file holds resources on Linux

void path_init(void)
{
    fileformat_init();
    path_setexistingfile("", 0);
    short app = path_getapppath();
    set_app_path(app);
    // Has to run before the application folder joins the search list: path_setdefault ignores a
    // folder that is already there, which would leave the default unset.
    path_setdefault(app, 0);
    if (const std::string &single = single_path(); !single.empty()) {
        // Standalone: no maker folder, the application folder without its subfolders, then the
        // package's "Contents" folder with them.
        set_maker_path(app);
        if (app && !path_isroot(app))
            path_build(&g_path_pathlist_search, app, 0);
        // Cuts the last component to get the containing folder: "/a/Contents/f" gives
        // "/a/Contents".
        if (short contents = path_register(single.substr(0, single.rfind('/'))))
            path_build(&g_path_pathlist_search, contents, 1);
    } else if (app && !path_isroot(app)) {
        // The maker folder, when it exists beside the program.
        short maker = 0;
        if (path_getpath(app, "Sarnith", &maker) == 0) {
            set_maker_path(maker);
            // Added ahead of the application folder, so the maker folder's entries are met first
            // when the list is searched.
            path_build(&g_path_pathlist_search, maker, 1);
        } else
            set_maker_path(app);
        path_build(&g_path_pathlist_search, app, 1);
    }
    bind("__pathlist_search__", &g_path_pathlist_search);
    bind("__pathlist_startup__", &g_path_pathlist_startup);
    bind("__pathlist_action__", &g_path_pathlist_action);
    bind("__pathlist_help__", &g_path_pathlist_help);
    bind("__pathlist_default__", &g_path_pathlist_default);
    bind("__pref_resfile__", &g_qib_pref_resfile);
}

void path_build(t_pathlink **list, short path, short recursive)
{
    if (!list || path == 0)
        return;
    // Only the recursive form is refused; the root alone may still be listed.
    if (recursive && path_isroot(path)) {
        qib_error("cannot build search path from root directory");
        return;
    }
    // A top folder already listed ends the call here, so asking for recursion later does not add
    // the subfolders of a folder first added without them.
    if (!append(list, path, path, 0) || !recursive)
        return;
    std::set<std::pair<dev_t, ino_t>> seen;
    if (auto f = path_folder(path)) {
        struct stat st;
        // Records the top folder's own identity before the walk, so a link inside the tree that
        // leads back to it is not added as a subfolder.
        if (stat(f->c_str(), &st) == 0)
            seen.insert({st.st_dev, st.st_ino});
    }
    walk(list, path, seen);
}

void path_addsearchpath(short path, short parent)
{
    // Takes the first search folder as ancestor, or the folder itself when the list is empty. The
    // new link thus shares that tree's cache allowance and goes away when path_removefromlist is
    // given that ancestor.
    short top = g_path_pathlist_search ? g_path_pathlist_search->l_path : path;
    append(&g_path_pathlist_search, path, top, parent);
}

void path_addnamed(long kind, const char *pathname, short recursive, short permanent)
{
    t_pathlink **list = list_of(kind);
    short p = 0;
    char file[QIB_MAX_FILENAME_CHARS];
    if (!list || path_frompathname(pathname, &p, file) || file[0])
        return;
    path_build(list, p, recursive);
    if (permanent)
        for (t_pathlink *l = *list; l; l = l->l_next)
            if (l->l_ancestor == p)
                l->l_permanent = 1;
}

void path_setsearchpath(long index, t_symbol *name)
{
    if (index < 1 || index > kMaxSearchIndex) {
        qib_error("setsearchpath: index %ld out of range", index);
        return;
    }
    // Adds folders without unlinking those of the string formerly at this index. The string is
    // recorded even when it names no folder, so it survives a save.
    add_named_recursive(PATH_KIND_SEARCH, name);
    path_setprefstring(PATH_KIND_SEARCH, index, name);
}

void path_sethelppath(t_symbol *name)
{
    add_named_recursive(PATH_KIND_HELP, name);
    path_setprefstring(PATH_KIND_HELP, 0, name);
}

void path_setactionpath(t_symbol *name)
{
    add_named_recursive(PATH_KIND_ACTION, name);
    path_setprefstring(PATH_KIND_ACTION, 0, name);
}

void path_setprefstring(long kind, long index, t_symbol *s)
{
    if (!s)
        s = gensym("");
    char buf[QIB_MAX_PATH_CHARS];
    // Stores the converted form when conversion succeeds and keeps the given text otherwise.
    if (path_nameconform(s->s_name, buf, PATH_STYLE_MAX, PATH_TYPE_IGNORE) == 0)
        s = gensym(buf);
    switch (kind) {
    case PATH_KIND_SEARCH:
        if (index < 1 || index > kMaxSearchIndex)
            return;
        // Grows to at least 16 slots: index 3 gives 16, index 40 gives 40. The range check above
        // has to come first, as it bounds this size.
        if (s_search_strings.size() < static_cast<std::size_t>(std::max<long>(index, 16)))
            s_search_strings.resize(static_cast<std::size_t>(std::max<long>(index, 16)), gensym(""));
        s_search_strings[static_cast<std::size_t>(index - 1)] = s;
        break;
    case PATH_KIND_ACTION:
        s_action_string = s;
        break;
    case PATH_KIND_HELP:
        s_help_string = s;
        break;
    case PATH_KIND_STARTUP:
        s_startup_string = s;
        break;
    default:
        break;
    }
}

// Returns 0 when there is a string and 1 when it is empty; the symbol is handed back through s in
// both cases, unless s is null.
short path_getprefstring(long kind, long index, t_symbol **s)
{
    t_symbol *v = gensym("");
    switch (kind) {
    case PATH_KIND_SEARCH:
        if (!s_search_strings.empty()) {
            // Out-of-range indexes are pulled to the nearest slot: with 16 slots, index 0 reads
            // the first and index 99 the sixteenth.
            long i = std::clamp<long>(index, 1, static_cast<long>(s_search_strings.size()));
            v = s_search_strings[static_cast<std::size_t>(i - 1)];
        }
        break;
    case PATH_KIND_ACTION:
        v = s_action_string ? s_action_string : v;
        break;
    case PATH_KIND_HELP:
        v = s_help_string ? s_help_string : v;
        break;
    case PATH_KIND_STARTUP:
        v = gensym("qib-startup");
        break;
    default:
        break;
    }
    char buf[QIB_MAX_PATH_CHARS];
    if (path_nameconform(v->s_name, buf, PATH_STYLE_MAX, PATH_TYPE_IGNORE) == 0)
        v = gensym(buf);
    else
        post("path_getprefstring: path_nameconform");
    if (s)
        *s = v;
    return v == gensym("");
}

short path_saveprefpaths(void)
{
    std::string text;
    t_symbol *help = s_help_string ? s_help_string : gensym("");
    t_symbol *action = s_action_string ? s_action_string : gensym("");
    text += "qib sethelppath " + quoted(help->s_name) + ";\n";
    text += "qib setactionpath " + quoted(action->s_name) + ";\n";
    for (std::size_t i = 0; i < s_search_strings.size(); ++i)
        if (s_search_strings[i]->s_name[0])
            text += "qib setsearchpath " + std::to_string(i + 1) + " " + quoted(s_search_strings[i]->s_name) +
                    ";\n";
    std::string folder = prefs_folder();
    // mkdir makes one level at a time, so the parent is tried first. Its result is ignored because
    // it usually exists already; the second mkdir decides whether the folder is usable.
    std::string parent = folder.substr(0, folder.rfind('/'));
    (void)mkdir(parent.c_str(), 0700);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        qib_error("qibsearchpaths.txt: error %d creating file", fs::code_from_errno(errno));
        return fs::code_from_errno(errno);
    }
    fs::SafeSave save;
    short err = save.begin(folder + "/qibsearchpaths.txt", kTypeText, kSignature);
    // Each step runs only if the one before succeeded, so err keeps the first failure and a
    // partial write is not committed.
    if (!err)
        err = save.write(text.data(), text.size());
    if (!err)
        err = save.commit();
    if (err)
        qib_error("qibsearchpaths.txt: error %d writing file", err);
    return err;
}

void path_setdefault(short path, short recursive)
{
    // Ids of 0 or above are ignored, and a folder on the search list leaves the present default as
    // it is.
    if (path >= 0 || path_inlist(g_path_pathlist_search, path))
        return;
    // Emptied before building, since append adds at the tail and the head of this list is what
    // becomes the default path.
    path_freelist(&g_path_pathlist_default);
    path_build(&g_path_pathlist_default, path, recursive);
    set_default_path(g_path_pathlist_default ? g_path_pathlist_default->l_path : 0);
}

// Unlike path_setdefault, accepts a folder that is on the search list, and never adds subfolders.
void path_restoredefault(short path)
{
    if (path >= 0)
        return;
    path_freelist(&g_path_pathlist_default);
    append(&g_path_pathlist_default, path, path, 0);
    set_default_path(path);
}

// The caller's path is the cursor: 0 asks for the first folder, any other value for the one after
// it. At the end, or if that folder has left the list, it returns -1 and leaves the path
// unchanged. Finding the place by id works because append keeps ids unique within a list.
short path_getnext(t_pathlink *list, short *path)
{
    if (!path)
        return -1;
    if (*path == 0) {
        if (!list)
            return -1;
        *path = list->l_path;
        return 0;
    }
    for (t_pathlink *l = list; l; l = l->l_next)
        if (l->l_path == *path) {
            if (!l->l_next)
                return -1;
            *path = l->l_next->l_path;
            return 0;
        }
    return -1;
}

short path_inlist(t_pathlink *list, short path)
{
    for (t_pathlink *l = list; l; l = l->l_next)
        if (l->l_path == path)
            return 1;
    return 0;
}

long path_listcount(t_pathlink *list)
{
    long n = 0;
    for (t_pathlink *l = list; l; l = l->l_next)
        ++n;
    return n;
}

// The caller owns the copy and frees it with path_freelist. If memory runs out, the result is a
// shorter list that still ends in null.
t_pathlink *path_copylist(t_pathlink *list)
{
    t_pathlink *head = nullptr, **at = &head;
    for (t_pathlink *l = list; l; l = l->l_next) {
        *at = new (std::nothrow) t_pathlink(*l);
        if (!*at)
            break;
        (*at)->l_next = nullptr;
        at = &(*at)->l_next;
    }
    return head;
}

void path_freelist(t_pathlink **list)
{
    if (!list)
        return;
    for (t_pathlink *l = *list; l;) {
        // Read before the delete, after which the link may not be touched.
        t_pathlink *n = l->l_next;
        delete l;
        l = n;
    }
    *list = nullptr;
}

void path_remove(t_pathlink **list, short path, short children)
{
    if (!list)
        return;
    std::set<short> gone{path};
    if (children) {
        // Links whose parent chain leads to the folder: repeat until nothing more joins.
        for (bool more = true; more;) {
            more = false;
            for (t_pathlink *l = *list; l; l = l->l_next)
                if (l->l_parent && gone.count(l->l_parent) && gone.insert(l->l_path).second)
                    more = true;
        }
    }
    // Unlinking waits until the set is complete, as it destroys the parent ids the search follows.
    unlink_where(list, [&](const t_pathlink *l) { return gone.count(l->l_path) != 0; });
}

void path_removefromlist(t_pathlink **list, short ancestor)
{
    if (!list)
        return;
    // Takes the top folder as well, since path_build gives it itself as ancestor.
    unlink_where(list, [&](const t_pathlink *l) { return l->l_ancestor == ancestor; });
}

void path_printlist(t_pathlink *list)
{
    char name[QIB_MAX_PATH_CHARS];
    for (t_pathlink *l = list; l; l = l->l_next)
        if (path_topathname(l->l_path, "", name) == 0)
            post(" %s", name);
}

short path_nameinpath(const char *name, short top)
{
    if (!name)
        return 0;
    char last[QIB_MAX_FILENAME_CHARS];
    for (t_pathlink *l = g_path_pathlist_search; l; l = l->l_next) {
        // With a top given, only that folder and its direct subfolders are candidates; deeper ones
        // are passed over. A top of 0 searches the whole list.
        if (top && l->l_path != top && l->l_parent != top)
            continue;
        if (path_getname(l->l_path, last, nullptr) == 0 && std::strcmp(last, name) == 0)
            return l->l_path;
    }
    return 0;
}

// Tries the application folder, then the support folder, then the whole list, so a folder near the
// program wins over one of the same name elsewhere.
short path_sysnameinpath(const char *name)
{
    if (short p = path_nameinpath(name, path_getapppath()))
        return p;
    if (short maker = path_getsupportpath())
        if (short p = path_nameinpath(name, maker))
            return p;
    return path_nameinpath(name, 0);
}

short nameinpath(const char *name) { return path_nameinpath(name, 0); }

void path_printnamed(const char *name)
{
    char pathname[QIB_MAX_PATH_CHARS];
    short p = path_sysnameinpath(name);
    if (p && path_topathname(p, "", pathname) == 0)
        post(" %s", pathname);
    else
        post(" <no named path>");
}

void path_eachdo(short path, t_patheachfn fn, void *arg, short ancestor)
{
    if (!fn || path == 0)
        return;
    std::set<std::pair<dev_t, ino_t>> seen;
    if (auto f = path_folder(path)) {
        struct stat st;
        if (stat(f->c_str(), &st) == 0)
            seen.insert({st.st_dev, st.st_ino});
    }
    // The callback sees the folders below path, not path itself, and adds nothing to any list
    // here. Returning 0 skips that folder's subtree without ending the walk; ancestor is passed
    // through unchanged.
    walk_tree(path, seen, [&](short id, short parent) { return fn(id, arg, ancestor, parent) != 0; });
}

void path_makefromsymbol(long kind, t_symbol *name, short recursive)
{
    t_pathlink **list = list_of(kind);
    short p = 0;
    char file[QIB_MAX_FILENAME_CHARS];
    if (!list || !name || path_frompathname(name->s_name, &p, file) || file[0])
        return;
    path_build(list, p, recursive);
    // Marks the entire list, including links that were there before, whereas path_addnamed marks
    // one tree.
    for (t_pathlink *l = *list; l; l = l->l_next)
        l->l_permanent = 1;
}

void path_setdefaultlist(t_pathlink *list)
{
    // Copied before the old list is freed, so the current default list may itself be passed in.
    // The caller keeps its own list.
    t_pathlink *copy = path_copylist(list);
    path_freelist(&g_path_pathlist_default);
    g_path_pathlist_default = copy;
    set_default_path(copy ? copy->l_path : 0);
}

// Steps by link address. A null link starts at the head; reaching the end sets it to null and
// returns -1, so a further call starts over.
short path_getnextlink(t_pathlink *list, t_pathlink **link)
{
    if (!link)
        return -1;
    if (!*link) {
        *link = list;
        return list ? 0 : -1;
    }
    for (t_pathlink *l = list; l; l = l->l_next)
        if (l == *link) {
            *link = l->l_next;
            return l->l_next ? 0 : -1;
        }
    return -1;
}

void path_removechildren(t_pathlink **list, short path, short recursive)
{
    if (!list)
        return;
    // The folder itself stays. "parents" grows only when recursive: with B in A and C in B,
    // removing A's children drops B alone, or B and C when recursive.
    std::set<short> parents{path}, gone;
    for (bool more = true; more;) {
        more = false;
        for (t_pathlink *l = *list; l; l = l->l_next)
            if (l->l_parent && parents.count(l->l_parent) && gone.insert(l->l_path).second) {
                if (recursive && parents.insert(l->l_path).second)
                    more = true;
            }
    }
    unlink_where(list, [&](const t_pathlink *l) { return gone.count(l->l_path) != 0; });
}

void path_setpermanent(t_pathlink *list, short ancestor)
{
    for (t_pathlink *l = list; l; l = l->l_next)
        if (ancestor == 0 || l->l_ancestor == ancestor)
            l->l_permanent = 1;
}

// Each permanent link whose top folder differs from the one of the link answered before it.
short path_getnextperm(t_pathlink *list, t_pathlink **link, short *ancestor)
{
    if (!link)
        return -1;
    t_pathlink *from = list;
    short last = 0;
    if (*link) {
        // Reads through the caller's link, so that link must still exist when the next one is
        // asked for.
        last = (*link)->l_ancestor;
        // If the link is not found in this list, "from" stays null and the answer is -1 rather
        // than a restart.
        from = nullptr;
        for (t_pathlink *l = list; l; l = l->l_next)
            if (l == *link) {
                from = l->l_next;
                break;
            }
    }
    for (t_pathlink *l = from; l; l = l->l_next)
        if (l->l_permanent && (!*link || l->l_ancestor != last)) {
            *link = l;
            if (ancestor)
                *ancestor = l->l_ancestor;
            return 0;
        }
    return -1;
}

// Counts what path_getnextperm answers, not links: ancestors -2, -2, -3 count as 2.
long path_countpermpaths(t_pathlink *list)
{
    long n = 0;
    t_pathlink *l = nullptr;
    while (path_getnextperm(list, &l, nullptr) == 0)
        ++n;
    return n;
}

// A program installed on Linux keeps its resources in its application folder.
short path_getappresourcespath(void) { return path_getapppath(); }

void path_getprefpaths(void) {}

// Turning the cache on only permits it; path_buildcache must follow to fill it. Turning it off
// frees it at once.
void path_enablecache(short on)
{
    s_cache_enabled = on != 0;
    if (!on)
        path_freecache();
}

void path_buildcache(void)
{
    if (!s_cache_enabled)
        return;
    // Also clears the allowances, so each tree starts the new cache with its full limit. Folders
    // added afterwards reach the cache through append.
    path_freecache();
    s_cache = pathcache_new();
    if (!s_cache)
        return;
    for (t_pathlink *l = g_path_pathlist_search; l; l = l->l_next)
        cache_folder(l->l_path, l->l_ancestor);
}

void path_freecache(void)
{
    if (s_cache)
        pathcache_free(s_cache);
    s_cache = nullptr;
    // The allowances describe what this cache had taken and mean nothing for the next one.
    s_cache_room.clear();
}

} // extern "C"

namespace qib {

void path_cleardefault()
{
    path_freelist(&g_path_pathlist_default);
    set_default_path(0);
}

} // namespace qib
