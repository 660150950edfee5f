// Path ids, volumes and the conversions between path ids, specs and path names.
// The table and its index use std containers until the kernel's own containers land.
#include "files/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include <limits.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "files/collective.h"
#include "files/path_names.h"
#include "platform/files/posix_fs.h"
#include "platform/text/macroman.h"

namespace qib {

namespace {

// A registered folder, found in two ways: entry() turns a path id into it by slot, and
// Table::index turns a device and inode into its id. The path_register functions are what add
// entries, and they refresh `canon` when the same folder turns up under another path. `canon`
// holds the root as "" rather than "/", so that "/" plus a name can be appended to it and a
// volume's mount can be cut off its front.
struct Entry {
    dev_t dev;
    ino_t ino;
    std::string canon;
    std::int64_t birth; // tells a folder from a later one that reuses its inode
};

constexpr std::size_t kInitialSlots = 1024;
// Growth runs 1024, 1536, 2048 and so on, cut off at kMaxSlots; the last usable slot is 32767,
// which gives id -32767.
constexpr std::size_t kGrowBy = 512;
constexpr std::size_t kMaxSlots = 32768; // ids are shorts: -1 .. -32767

// Slot i belongs to id -i, and slot 0 stays empty because id 0 stands for the default path.
// Nothing here empties a slot, so an id handed out is never given to another folder.
struct Table {
    // Entries are held by pointer, so an Entry * from entry() or path_indexlookup stays valid when
    // the vector grows.
    std::vector<std::unique_ptr<Entry>> slots;
    std::size_t highest = 0;
    // Names just the present owner of each device and inode. When an inode is reused its key moves
    // to a new id, while the old id keeps its slot and its last known path.
    std::map<std::pair<dev_t, ino_t>, short> index;
};

Table &table()
{
    static Table t;
    if (t.slots.empty())
        t.slots.resize(kInitialSlots);
    return t;
}

// Empty means not determined yet; boot_volume_name() fills it at its first call.
std::string s_boot_name;
std::vector<Volume> s_volumes;
// Zero means not set: path_getapppath then works its id out, while entry() finds no folder for
// path 0 as long as the default is unset.
short s_app_path = 0, s_maker_path = 0, s_default_path = 0;

std::string s_app_override;

// Folds ASCII letters only. Mac Roman letters above 127 must match byte for byte.
bool iequal(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

// The volume that holds a canonical path: the configured volume with the longest mount prefix,
// else the boot volume.
Volume volume_of(const std::string &canon)
{
    const Volume *best = nullptr;
    for (auto &v : s_volumes) {
        // The byte after the prefix must be '/', so that a mount matches whole components. With
        // mounts "/mnt" and "/mnt/a", "/mnt/a/x" belongs to the second, but "/mnt/ab" belongs to
        // the first.
        if (canon == v.mount ||
            (canon.size() > v.mount.size() && canon.compare(0, v.mount.size(), v.mount) == 0 &&
             canon[v.mount.size()] == '/'))
            if (!best || v.mount.size() > best->mount.size())
                best = &v;
    }
    if (best)
        return *best;
    // The boot volume's mount is "", the table's form of the root, so cutting it off a path
    // removes nothing.
    return {boot_volume_name(), ""};
}

// An empty string is a valid answer, the boot volume's root; nullopt alone means that no volume
// has the name. Configured volumes are asked first and win over a boot volume of the same name.
std::optional<std::string> volume_mount(std::string_view name)
{
    for (auto &v : s_volumes)
        if (iequal(v.name, name))
            return v.mount;
    if (iequal(boot_volume_name(), name))
        return std::string();
    return std::nullopt;
}

// Takes the lowest free slot and grows the table when there is none. Answers 0 when memory or ids
// run out. The index entry for this device and inode is overwritten, so callers look there first.
short new_entry(dev_t dev, ino_t ino, std::string canon, std::int64_t birth)
{
    Table &t = table();
    for (;;) {
        for (std::size_t i = 1; i < t.slots.size(); ++i) {
            if (t.slots[i])
                continue;
            auto e = std::unique_ptr<Entry>(new (std::nothrow) Entry{dev, ino, std::move(canon), birth});
            if (!e)
                return 0;
            t.slots[i] = std::move(e);
            t.highest = std::max(t.highest, i);
            short id = static_cast<short>(-static_cast<long>(i));
            t.index[{dev, ino}] = id;
            return id;
        }
        if (t.slots.size() >= kMaxSlots)
            return 0;
        t.slots.resize(std::min(t.slots.size() + kGrowBy, kMaxSlots));
    }
}

// The one way from an id to its entry: 0 is replaced by the default path, and positive ids, which
// belong to collectives, give null. The table keeps ownership of the result.
Entry *entry(short path)
{
    if (path == 0)
        path = path_getdefault();
    if (path >= 0)
        return nullptr;
    Table &t = table();
    // Widened before the sign is turned, since -32768 has no positive short; it becomes 32768,
    // which the bounds check then refuses.
    std::size_t i = static_cast<std::size_t>(-static_cast<long>(path));
    if (i >= t.slots.size())
        return nullptr;
    return t.slots[i].get();
}

// Follows all links and gives the root as "". A path that can't be resolved comes back unchanged,
// so a caller that needs the target to exist must check for itself, as path_translate does with
// stat.
std::string canonical(const std::string &p)
{
    char buf[PATH_MAX];
    if (realpath(p.c_str(), buf))
        return std::string(buf) == "/" ? std::string() : std::string(buf);
    return p;
}

// Cuts a long name short without an error. Callers that must not lose characters compare the
// length with QIB_MAX_FILENAME_CHARS first.
void copy_name(char *dst, std::string_view s)
{
    if (!dst)
        return;
    std::size_t n = std::min<std::size_t>(s.size(), QIB_MAX_FILENAME_CHARS - 1);
    std::memcpy(dst, s.data(), n);
    dst[n] = 0;
}

// Unlike copy_name it refuses a string that doesn't fit, leaving `dst` empty, because a path cut
// short could name another file.
short copy_path(char *dst, const std::string &s)
{
    if (!dst)
        return -1;
    if (s.size() >= QIB_MAX_PATH_CHARS) {
        dst[0] = 0;
        return -1;
    }
    std::memcpy(dst, s.c_str(), s.size() + 1);
    return 0;
}

std::string basename_of(const std::string &p)
{
    auto s = p.rfind('/');
    return s == std::string::npos ? p : p.substr(s + 1);
}

// Answers "/" both for a path directly under the root, such as "/a", and for one without a slash.
std::string dirname_of(const std::string &p)
{
    auto s = p.rfind('/');
    return s == std::string::npos || s == 0 ? std::string("/") : p.substr(0, s);
}

// The folder's POSIX path (the root is "" in the table).
std::string dir_posix(const Entry &e) { return e.canon.empty() ? "/" : e.canon; }

} // namespace

std::string boot_volume_name()
{
    if (s_boot_name.empty()) {
        const char *env = std::getenv("QIB_BOOT_VOLUME");
        std::string n = env && *env ? utf8_to_macroman(env) : std::string("Root");
        // The name ends at the first separator, since path names are split there: "My:Disk"
        // becomes "My". If nothing is left, the name is "Root".
        n = n.substr(0, n.find_first_of(":/\\"));
        s_boot_name = n.empty() ? "Root" : n;
    }
    return s_boot_name;
}

// Setting an empty name, or one that starts with a separator, clears the stored name, so the next
// boot_volume_name() reads the environment again.
void set_boot_volume_name(std::string name)
{
    name = name.substr(0, name.find_first_of(":/\\"));
    s_boot_name = std::move(name);
}

void set_volumes(std::vector<Volume> extra)
{
    // volume_of compares mounts with canonical folder paths as plain text, so a mount reached
    // through a link has to be resolved here or it would not match.
    for (auto &v : extra)
        v.mount = canonical(v.mount);
    s_volumes = std::move(extra);
}

const std::string &executable_file()
{
    // The link names the file the process runs; it is asked once, not at each start-up step.
    static const std::string exe = [] {
        char buf[PATH_MAX];
        // readlink adds no terminating zero, so the string is built from the returned length; a
        // failure gives the empty string.
        ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
        return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
    }();
    return exe;
}

namespace {

// The application folder, and whether that path is canonical as it stands: the system's link to
// the executable names it with every link followed.
std::string app_folder(bool &resolved)
{
    resolved = false;
    if (!s_app_override.empty())
        return s_app_override;
    if (const char *env = std::getenv("QIB_APP_FOLDER"); env && *env)
        return canonical(env).empty() ? "/" : canonical(env);
    const std::string &exe = executable_file();
    if (exe.empty())
        return "/";
    std::string dir = dirname_of(exe);
    // For a program in "/opt/Q.app/Contents/Linux" the match starts at "/Contents/", which leaves
    // "/opt/Q.app", and its parent "/opt" is the answer. The test after it covers a program that
    // sits directly in "Contents".
    auto c = dir.find("/Contents/");
    if (c == std::string::npos && dir.size() >= 9 && dir.compare(dir.size() - 9, 9, "/Contents") == 0)
        c = dir.size() - 9;
    if (c != std::string::npos)
        dir = dirname_of(dir.substr(0, c));
    std::string folder = app_folder_of(dir);
    // Only the link's own folder counts as canonical. A share/qib folder found by app_folder_of
    // may itself be a link, the root is "" in the table, and Linux adds " (deleted)" to the link's
    // text once the executable has been removed.
    resolved = folder == dir && dir != "/" && exe.find(" (deleted)") == std::string::npos;
    return folder;
}

} // namespace

std::string app_folder_posix()
{
    bool resolved = false;
    return app_folder(resolved);
}

std::string app_folder_of(const std::string &exe_dir)
{
    // An installed program lives in PREFIX/bin and keeps what it reads at start in
    // PREFIX/share/qib: that is its folder, not bin/ with whatever else is installed there.
    if (exe_dir.size() > 4 && exe_dir.compare(exe_dir.size() - 4, 4, "/bin") == 0) {
        std::string share = exe_dir.substr(0, exe_dir.size() - 4) + "/share/qib";
        struct stat st;
        if (stat(share.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return share;
    }
    return exe_dir;
}

void set_app_path(short path) { s_app_path = path; }
void set_maker_path(short path) { s_maker_path = path; }
void set_default_path(short path) { s_default_path = path; }

std::optional<std::string> app_folder_name()
{
    // A registered id is negative. Without one the name is worked out from the disk, and no id is
    // made for it.
    if (s_app_path < 0)
        if (auto f = path_folder(s_app_path))
            return posix_to_pathname(*f);
    return posix_to_pathname(app_folder_posix());
}

std::optional<std::string> maker_folder_name()
{
    if (s_maker_path < 0)
        if (auto f = path_folder(s_maker_path))
            return posix_to_pathname(*f);
    return std::nullopt;
}

short path_register(const std::string &posix_dir) { return path_register_resolved(posix_dir, nullptr); }

short path_register_resolved(const std::string &posix_dir, const std::string *resolved)
{
    struct statx sx;
    // No flag against following links is passed, so a link to a folder yields its target's device
    // and inode, and with them the target's id.
    if (statx(AT_FDCWD, posix_dir.c_str(), 0, kFolderIdentity, &sx) != 0)
        return 0;
    return path_register_known(posix_dir, resolved, sx);
}

short path_register_known(const std::string &posix_dir, const std::string *resolved, const struct statx &sx)
{
    if (!S_ISDIR(sx.stx_mode))
        return 0;
    // statx gives the device in two halves; makedev joins them into the dev_t that stat reports,
    // so path_lookup can search with the same key.
    dev_t dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    ino_t ino = sx.stx_ino;
    // Nanoseconds in one number: 5 s and 7 ns make 5000000007. File systems that record no birth
    // time give 0, and then device and inode decide alone.
    std::int64_t birth = (sx.stx_mask & STATX_BTIME)
                             ? std::int64_t(sx.stx_btime.tv_sec) * 1000000000 + sx.stx_btime.tv_nsec
                             : 0;
    Table &t = table();
    if (auto it = t.index.find({dev, ino}); it != t.index.end()) {
        Entry *e = entry(it->second);
        if (e && e->birth == birth) {
            // A folder asked for again by the very path it was registered under is where it was:
            // its path is not walked again (a readlink per component).
            if (!resolved && posix_dir == e->canon)
                return it->second;
            std::string canon = resolved ? *resolved : canonical(posix_dir);
            if (canon != e->canon)
                e->canon = canon; // the folder moved: its id follows it
            return it->second;
        }
        t.index.erase(it); // that folder is gone; its inode now names another one
    }
    // Reached for a folder not seen before and for one on a reused inode; in both cases it gets a
    // fresh id.
    return new_entry(dev, ino, resolved ? *resolved : canonical(posix_dir), birth);
}

std::optional<std::string> path_folder(short path)
{
    Entry *e = entry(path);
    if (!e)
        return std::nullopt;
    return dir_posix(*e);
}

// Swaps the separators: '/' is an ordinary character in a classic name and ':' is one on disk, so
// "a/b" is stored as "a:b". Refusing "." and ".." keeps a name from leading out of its folder.
std::optional<std::string> disk_name(std::string_view classic)
{
    if (classic.empty() || classic == "." || classic == ".." || classic.find(':') != std::string_view::npos ||
        classic.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::string d = macroman_to_filename(classic);
    std::replace(d.begin(), d.end(), '/', ':');
    if (d.size() > 255 || d.find('\0') != std::string::npos)
        return std::nullopt;
    return d;
}

// The reverse of disk_name, with "a:b" on disk read as "a/b". The length is checked after
// conversion, because escapes can make a name longer.
std::optional<std::string> classic_name(std::string_view disk)
{
    if (disk.empty() || disk.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::string m = filename_to_macroman(disk);
    if (m.size() >= QIB_MAX_FILENAME_CHARS)
        return std::nullopt;
    std::replace(m.begin(), m.end(), ':', '/');
    return m;
}

std::string classic_text(std::string_view posix) { return filename_to_macroman(posix); }

// On a boot volume named "Root", "/home/a" becomes "Root:/home/a"; with a volume "Disk" mounted at
// "/mnt/d", "/mnt/d/x" becomes "Disk:/x". The root itself gives "Root:/".
std::string posix_to_pathname(const std::string &posix)
{
    std::string canon = posix == "/" ? std::string() : posix;
    Volume v = volume_of(canon);
    std::string out = v.name + ":/";
    std::string rest = canon.substr(v.mount.size());
    bool first = true;
    std::size_t i = 0;
    while (i < rest.size()) {
        std::size_t j = rest.find('/', i);
        if (j == std::string::npos)
            j = rest.size();
        if (j > i) {
            std::string_view comp(rest.data() + i, j - i);
            auto c = classic_name(comp);
            if (!first)
                out += '/';
            // A name too long for the classic form is still written out in full, so the result can
            // exceed what a caller's buffer holds; copy_path checks for that.
            out += c ? *c : filename_to_macroman(comp);
            first = false;
        }
        i = j + 1;
    }
    return out;
}

// Splits a path name into a folder id and a file name. A final component that is a folder becomes
// part of the path and leaves `file` empty. `path` is written only on success.
short parse_pathname(const char *name, short *path, std::string &file)
{
    file.clear();
    std::string_view n(name ? name : "");
    std::string mount;
    std::vector<std::string> comps;
    // Without separators the whole text must be a volume's name, and the answer is that volume's
    // root folder.
    if (!path_namehasseparators(name, nullptr)) {
        auto m = volume_mount(n);
        if (!m)
            return -1;
        mount = *m;
    } else {
        auto conf = nameconform(n, PATH_STYLE_SLASH, PATH_TYPE_ABSOLUTE);
        if (!conf)
            return -1;
        auto colon = conf->find(':');
        if (colon == std::string::npos)
            return -1;
        auto m = volume_mount(std::string_view(*conf).substr(0, colon));
        if (!m)
            return -1;
        mount = *m;
        std::string rest = conf->substr(colon + 1);
        std::size_t i = 0;
        // Empty components are skipped, so leading, doubled and trailing slashes make no
        // difference: "/a//b/../c/" leaves "a" and "c".
        while (i <= rest.size()) {
            std::size_t j = rest.find('/', i);
            if (j == std::string::npos)
                j = rest.size();
            std::string c = rest.substr(i, j - i);
            // Lexical normalisation: a ".." never climbs above the volume's root.
            if (c == "..") {
                if (!comps.empty())
                    comps.pop_back();
            } else if (!c.empty() && c != ".")
                comps.push_back(c);
            i = j + 1;
        }
    }
    std::string cur = mount.empty() ? "/" : mount;
    for (std::size_t k = 0; k < comps.size(); ++k) {
        auto d = disk_name(comps[k]);
        if (!d)
            return -1;
        std::string next = (cur == "/" ? "" : cur) + "/" + *d;
        struct stat st;
        bool last = k + 1 == comps.size();
        if (stat(next.c_str(), &st) != 0) {
            if (last) {
                // A missing last component is not an error, so that a path name can name a file
                // about to be created. A missing folder before it is one.
                file = comps[k];
                break;
            }
            return fs::code_from_errno(errno);
        }
        if (S_ISDIR(st.st_mode)) {
            cur = next;
            continue;
        }
        if (!last)
            return fs::kNotDir;
        file = comps[k];
    }
    short id = path_register(cur);
    if (!id)
        return -1;
    *path = id;
    return 0;
}

// Collective entries end in an error here: path_tospec accepts their positive id, but path_folder
// has no folder for it. The file need not exist.
short resolve_file(short path, const char *name, std::string &posix, bool allow_empty)
{
    t_fspec spec;
    short err = path_tospec(path, name, &spec);
    if (err)
        return err;
    auto folder = path_folder(spec.path);
    if (!folder)
        return -1;
    if (!spec.name[0]) {
        if (!allow_empty)
            return fs::kNotFound;
        posix = *folder;
        return 0;
    }
    auto d = disk_name(spec.name);
    if (!d)
        return -1;
    posix = (*folder == "/" ? "" : *folder) + "/" + *d;
    return 0;
}

} // namespace qib

using namespace qib;

extern "C" {

short path_getdefault(void) { return s_default_path; }

short path_getapppath(void)
{
    // The id is kept after the first success; a failure leaves 0, so the next call tries again.
    if (s_app_path == 0) {
        bool resolved = false;
        std::string folder = app_folder(resolved);
        s_app_path = path_register_resolved(folder, resolved ? &folder : nullptr);
    }
    return s_app_path;
}

short path_getsupportpath(void) { return s_maker_path; }

short path_tospec(short path, const char *name, t_fspec *spec)
{
    if (!spec)
        return -1;
    // Cleared first, so that most failures leave an empty spec rather than the caller's old
    // contents.
    spec->path = 0;
    spec->name[0] = 0;
    if (path > 0) { // an entry of a collective: the volume and the name name it
        if (!name || std::strlen(name) >= QIB_MAX_FILENAME_CHARS || !xpcoll_entry_at(path, name))
            return fs::kNotFound;
        spec->path = path;
        std::strcpy(spec->name, name);
        return 0;
    }
    std::string_view n(name ? name : "");
    if (n.size() >= QIB_MAX_PATH_CHARS)
        return -1;
    short must = 0;
    // With a folder given and `must` zero, a name with separators is taken as a plain name in that
    // folder instead of being parsed as a path name.
    if (path_namehasseparators(name, &must) && (path == 0 || must)) {
        std::string file;
        short err = parse_pathname(name, &path, file);
        if (err)
            return err;
        spec->path = path;
        if (file.size() >= QIB_MAX_FILENAME_CHARS)
            return -1;
        copy_name(spec->name, file);
        return 0;
    }
    if (!entry(path))
        return -1;
    if (n.size() >= QIB_MAX_FILENAME_CHARS)
        return -1;
    // The default path is stored as its present id, so the spec keeps its folder if the default
    // changes later.
    spec->path = path == 0 ? path_getdefault() : path;
    copy_name(spec->name, n);
    return 0;
}

short path_frompathname(const char *pathname, short *path, char *filename)
{
    std::string file;
    short p = 0;
    short err = parse_pathname(pathname, &p, file);
    if (err)
        return err;
    if (file.size() >= QIB_MAX_FILENAME_CHARS)
        return -1;
    if (path)
        *path = p;
    copy_name(filename, file);
    return 0;
}

short path_topotentialname(short path, const char *file, char *pathname, short check)
{
    if (pathname)
        pathname[0] = 0;
    t_fspec spec;
    short err = path_tospec(path, file, &spec);
    if (err)
        return err;
    auto folder = path_folder(spec.path);
    if (!folder)
        return -1;
    std::string out = posix_to_pathname(*folder);
    if (spec.name[0]) {
        if (check && std::strlen(spec.name) > 1) {
            auto d = disk_name(spec.name);
            struct stat st;
            if (!d || stat(((*folder == "/" ? "" : *folder) + "/" + *d).c_str(), &st) != 0)
                return fs::kNotFound;
        }
        // A volume's root already ends in '/' ("Root:/"), while a deeper folder ("Root:/home")
        // does not.
        if (out.back() != '/')
            out += '/';
        out += spec.name;
    }
    return copy_path(pathname, out);
}

short path_topathname(short path, const char *file, char *pathname)
{
    return path_topotentialname(path, file, pathname, 0);
}

// With `resolve` set, a name that is a symbolic link is replaced by its target's folder and name;
// a link to a folder gives that folder and an empty name. A dangling link, like a name that isn't
// a link, comes back as given.
short path_translate(const t_fspec *spec, short *path, char *filename, short resolve)
{
    if (!spec || !entry(spec->path))
        return -1;
    short p = spec->path;
    std::string name = spec->name;
    if (resolve && !name.empty()) {
        std::string posix;
        if (resolve_file(p, name.c_str(), posix) == 0) {
            struct stat st;
            // lstat looks at the link itself; stat would follow it and never report one.
            if (lstat(posix.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
                std::string target = canonical(posix);
                if (stat(target.c_str(), &st) == 0) {
                    if (S_ISDIR(st.st_mode)) {
                        p = path_register(target);
                        name.clear();
                    } else {
                        p = path_register(dirname_of(target));
                        auto c = classic_name(basename_of(target));
                        name = c ? *c : name;
                    }
                    if (!p)
                        return -1;
                }
            }
        }
    }
    if (path)
        *path = p;
    copy_name(filename, name);
    return 0;
}

// An empty or null `subfolder` gives the folder itself, and `path` 0 starts from the default path.
short path_getpath(short path, const char *subfolder, short *newpath)
{
    std::string posix;
    short err = resolve_file(path, subfolder, posix, true);
    if (err)
        return err;
    struct stat st;
    if (stat(posix.c_str(), &st) != 0)
        return fs::code_from_errno(errno);
    if (!S_ISDIR(st.st_mode))
        return fs::kNotDir;
    short id = path_register(posix);
    if (!id)
        return -1;
    if (newpath)
        *newpath = id;
    return 0;
}

short path_getname(short path, char *name, short *parent)
{
    auto f = path_folder(path);
    if (!f)
        return -1;
    std::string canon = *f == "/" ? std::string() : *f;
    Volume v = volume_of(canon);
    // The root of a volume goes by the volume's name and has no parent, so walking up by `parent`
    // ends here with 0, even where the mount lies deep in the file system.
    if (canon == v.mount) {
        copy_name(name, v.name);
        if (parent)
            *parent = 0;
        return 0;
    }
    auto c = classic_name(basename_of(canon));
    copy_name(name, c ? *c : filename_to_macroman(basename_of(canon)));
    if (parent) {
        // The parent of a canonical path is canonical already.
        std::string up = dirname_of(canon);
        // The root has to be stored as "", the form volume_of and the mount comparison above work
        // with.
        std::string resolved = up == "/" ? std::string() : up;
        *parent = path_register_resolved(up, &resolved);
    }
    return 0;
}

// `name` is input and output, and must have room for QIB_MAX_FILENAME_CHARS, since a link's target
// can have a longer name than the one passed in. When the name turns out to be a folder, its id
// goes to `outpath` and `name` becomes empty.
short path_resolvefile(char *name, short path, short *outpath)
{
    if (!name)
        return -1;
    t_fspec spec;
    short err = path_tospec(path, name, &spec);
    if (err)
        return err;
    short p = spec.path;
    char file[QIB_MAX_FILENAME_CHARS];
    err = path_translate(&spec, &p, file, 1);
    if (err)
        return err;
    // path_translate has dealt with links; what is left to turn into an id here is a name that is
    // a folder itself.
    if (file[0]) {
        std::string posix;
        if (resolve_file(p, file, posix) == 0) {
            struct stat st;
            if (stat(posix.c_str(), &st) != 0)
                return fs::code_from_errno(errno);
            if (S_ISDIR(st.st_mode)) {
                p = path_register(posix);
                file[0] = 0;
            }
        }
    }
    if (outpath)
        *outpath = p;
    std::memcpy(name, file, std::strlen(file) + 1);
    return 0;
}

short path_isroot(short path)
{
    auto f = path_folder(path);
    if (!f)
        return 0;
    std::string canon = *f == "/" ? std::string() : *f;
    return canon == volume_of(canon).mount;
}

short path_specisfolder(const t_fspec *spec)
{
    if (!spec)
        return 0;
    // An empty name means the spec's folder itself, which counts if its id is in the table; the
    // disk is not asked.
    if (!spec->name[0])
        return entry(spec->path) != nullptr;
    std::string posix;
    if (resolve_file(spec->path, spec->name, posix))
        return 0;
    struct stat st;
    return stat(posix.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The text lasts until the next call on the same thread, and a long name is cut to the buffer.
const char *path_returnname(const char *name)
{
    thread_local char buf[QIB_MAX_FILENAME_CHARS];
    copy_name(buf, name ? name : "");
    return buf;
}

void *path_indexlookup(short path) { return entry(path); }

// Finds a folder's id without registering it: 0 also means that the folder exists but has no id
// yet.
short path_lookup(const t_fspec *folder)
{
    if (!folder)
        return 0;
    std::string posix;
    if (resolve_file(folder->path, folder->name, posix, true))
        return 0;
    struct stat st;
    if (stat(posix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return 0;
    Table &t = table();
    auto it = t.index.find({st.st_dev, st.st_ino});
    return it == t.index.end() ? 0 : it->second;
}

// The boot volume first, then the configured ones.
short path_getindvolume(short index, char *name, short *path)
{
    if (index < 1 || static_cast<std::size_t>(index) > s_volumes.size() + 1)
        return -1;
    // Index 1 is the boot volume, so the configured ones start at 2, which is s_volumes[0].
    Volume v = index == 1 ? Volume{boot_volume_name(), ""} : s_volumes[static_cast<std::size_t>(index - 2)];
    short id = path_register(v.mount.empty() ? "/" : v.mount);
    if (!id)
        return -1;
    copy_name(name, v.name);
    if (path)
        *path = id;
    return 0;
}

short path_volumename(const char *name)
{
    if (!name)
        return -1;
    auto mount = volume_mount(name);
    if (!mount)
        return -1;
    short id = path_register(mount->empty() ? "/" : *mount);
    return id ? id : -1;
}

short path_compatibility(void) { return 0; }
short path_verbose(void) { return 0; }

} // extern "C"
