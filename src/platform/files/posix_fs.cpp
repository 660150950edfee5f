/*
 * Maps file work onto POSIX calls and reports most failures through code_from_errno. Type and
 * creator are read from extended attributes first and from the AppleDouble sidecar where an
 * attribute gives zero; writes go to the attributes alone. A save runs begin, write, commit: the
 * bytes collect in a temporary in the target's own folder, which commit gives its metadata, syncs
 * and renames into place, while abort drops an unfinished one. The names of open temporaries sit
 * in a mutex-guarded set shared by the saves of the process, so the cleanup after one commit
 * spares the others.
 */
#include "platform/files/posix_fs.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace qib::fs {

namespace {

constexpr const char *kTypeAttr = "user.qib.type";
constexpr const char *kCreatorAttr = "user.qib.creator";
constexpr const char *kCrdateAttr = "user.qib.crdate";

// Number of writes still let through before the injected failure; -1 means off. Atomic because
// saves may run on several threads.
std::atomic<long> s_fail_write{-1};

// Big-endian whatever the host, so stored codes do not depend on the machine: the bytes 01 02 03
// 04 give 0x01020304. put_fourcc is the inverse.
std::uint32_t be32(const unsigned char *p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

void put_fourcc(unsigned char *out, std::uint32_t v)
{
    out[0] = static_cast<unsigned char>(v >> 24);
    out[1] = static_cast<unsigned char>(v >> 16);
    out[2] = static_cast<unsigned char>(v >> 8);
    out[3] = static_cast<unsigned char>(v);
}

// The buffer is larger than a code needs so that an attribute of five to eight bytes shows its
// true length and is rejected. A longer one makes getxattr fail, which also answers 0.
std::uint32_t attr_fourcc(const std::string &path, const char *key)
{
    unsigned char b[8];
    ssize_t n = getxattr(path.c_str(), key, b, sizeof b);
    return n == 4 ? be32(b) : 0;
}

// Finder information of the sidecar: type and creator; false when it has none.
bool sidecar_finder(const std::string &path, std::uint32_t &type, std::uint32_t &creator)
{
    std::string bytes;
    if (read_file(sidecar_path(path), bytes) != 0)
        return false;
    auto fi = appledouble_entry(bytes, 9);
    // Only the first eight bytes are used, type and then creator, so a shorter entry counts as
    // none.
    if (!fi || fi->size() < 8)
        return false;
    const auto *p = reinterpret_cast<const unsigned char *>(fi->data());
    type = be32(p);
    creator = be32(p + 4);
    return true;
}

// One of them: type at 0, creator at 4.
std::uint32_t sidecar_fourcc(const std::string &path, int at)
{
    std::uint32_t type = 0, creator = 0;
    if (!sidecar_finder(path, type, creator))
        return 0;
    return at == 0 ? type : creator;
}

// Zero stands for "nothing stored", so an attribute holding zero falls through to the sidecar just
// as a missing one does.
std::uint32_t get_fourcc(const std::string &path, const char *key, int at)
{
    std::uint32_t v = attr_fourcc(path, key);
    return v ? v : sidecar_fourcc(path, at);
}

// Zero is stored by removing the attribute. The sidecar is not touched, so a code it holds shows
// through again after such a clearing.
void set_attr(const std::string &path, const char *key, std::uint32_t v)
{
    unsigned char b[4];
    put_fourcc(b, v);
    if (v)
        (void)setxattr(path.c_str(), key, b, 4, 0);
    else
        (void)removexattr(path.c_str(), key);
}

// write may take fewer bytes than asked, so p and n advance until nothing is left. A length of 0
// succeeds without any system call and without using up an injected failure.
bool write_all(int fd, const char *p, std::size_t n, int &err)
{
    while (n) {
        // Asked on each pass, so the countdown runs in write calls, not in calls of
        // SafeSave::write; a retry after EINTR counts too.
        if (injected_write_failure()) {
            err = ENOSPC;
            return false;
        }
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Set at most once, under s_temp_once. If mkdtemp fails it stays empty for good, since call_once
// does not run again.
std::string s_temp_folder;
std::once_flag s_temp_once;

// The file a save replaces: a symbolic link is followed to the file it names, so the link stays.
// nullopt when the chain of links does not end (a loop, or more links than a path may hold).
std::optional<std::string> save_target(const std::string &target)
{
    std::string t = target;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        // A name that does not exist ends the walk as well, so saving through a dangling link
        // creates the file the link names. Other lstat errors are left for replaceable to report.
        if (lstat(t.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return t;
        char buf[4096];
        ssize_t n = readlink(t.c_str(), buf, sizeof buf - 1);
        if (n <= 0)
            return std::nullopt;
        // readlink does not terminate the buffer, so the string is built from the returned length.
        std::string link(buf, static_cast<std::size_t>(n));
        if (link[0] == '/')
            t = link;
        else {
            // A relative link counts from the folder that holds it: /a/b/x pointing to ../c
            // becomes /a/b/../c.
            auto slash = t.rfind('/');
            t = (slash == std::string::npos ? std::string() : t.substr(0, slash + 1)) + link;
        }
    }
    // Reached once 40 links have been followed, so a chain of 39 links still resolves and one of
    // 40 does not.
    return std::nullopt;
}

// Whether a save may put a new file where `path` stands: nothing there, or a regular file. A
// folder answers kExists; anything else (a FIFO, a device, a socket, a link) kAccess, so that a
// save never turns a special file into a plain one.
short replaceable(const std::string &path)
{
    struct stat st;
    // lstat and not stat, because save_target has already followed the links: a link found here
    // appeared since and is refused.
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? 0 : code_from_errno(errno);
    if (S_ISDIR(st.st_mode))
        return kExists;
    return S_ISREG(st.st_mode) ? 0 : kAccess;
}

struct TempName {
    std::string dir;    // the target's folder
    std::string prefix; // the temporary's name up to the six characters mkostemp fills in
};

// Splits the target for building and recognising temporaries: /a/b.txt gives folder /a and prefix
// .b.txt.save-, a bare name gives folder ".", and /x gives "/". Only the root ends in a slash, so
// code joining the folder with a name must treat it apart.
TempName temp_name(const std::string &target)
{
    auto slash = target.rfind('/');
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    // Cutting the base at 200 bytes keeps the full name at 1 + 200 + 6 + 6 = 213 bytes, under the
    // usual limit of 255.
    return {dir, std::string(".").append(base, 0, 200).append(".save-")};
}

// Temporaries of saves still open in this process: never taken for stale ones.
std::mutex s_open_mutex;
std::set<std::string> s_open_temps;

void track_temp(const std::string &path, bool open)
{
    std::lock_guard lock(s_open_mutex);
    if (open)
        s_open_temps.insert(path);
    else
        s_open_temps.erase(path);
}

// Accepts the prefix followed by exactly six letters or digits: with prefix .b.txt.save-, the name
// .b.txt.save-a1B2c3 passes and .b.txt.save-old does not. The cast matters because isalnum is
// undefined for negative char values.
bool is_temp_of(std::string_view name, const std::string &prefix)
{
    if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix)
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// Removes what saves of the target left behind when they were killed: regular files named
// exactly as our temporaries for this target are, other than those of saves still open here.
void remove_stale_temps(const std::string &target)
{
    TempName t = temp_name(target);
    int dfd = ::open(t.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return;
    // On success the stream owns dfd and closedir closes it, so dfd serves fstatat and unlinkat
    // only until then and must not be closed separately.
    DIR *d = fdopendir(dfd);
    if (!d) {
        ::close(dfd);
        return;
    }
    // Names are gathered before anything is removed, so the folder does not change under readdir.
    std::vector<std::string> stale;
    while (auto *e = readdir(d))
        if (is_temp_of(e->d_name, t.prefix))
            stale.emplace_back(e->d_name);
    for (auto &name : stale) {
        struct stat st;
        if (fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        // Joined in the same way as in SafeSave::begin, because the set is searched by the text of
        // the path.
        std::string full = (t.dir == "/" ? std::string() : t.dir) + "/" + name;
        {
            std::lock_guard lock(s_open_mutex);
            if (s_open_temps.count(full))
                continue;
        }
        (void)unlinkat(dfd, name.c_str(), 0);
    }
    closedir(d);
}

} // namespace

int open_flags(short perm)
{
    switch (perm) {
    case 2:
        return O_WRONLY;
    case 3:
        return O_RDWR;
    default:
        return O_RDONLY;
    }
}

// Errors not listed, such as EMFILE or ELOOP, end up as kIoErr.
short code_from_errno(int e)
{
    switch (e) {
    case 0:
        return 0;
    case ENOENT:
        return kNotFound;
    case EEXIST:
    case ENOTEMPTY:
        return kExists;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
        return kAccess;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
        return kDiskFull;
    case ENOTDIR:
        return kNotDir;
    case ENOMEM:
        return kFail;
    default:
        return kIoErr;
    }
}

std::uint32_t get_type(const std::string &path) { return get_fourcc(path, kTypeAttr, 0); }
std::uint32_t get_creator(const std::string &path) { return get_fourcc(path, kCreatorAttr, 4); }

void get_type_creator(const std::string &path, std::uint32_t &type, std::uint32_t &creator)
{
    type = attr_fourcc(path, kTypeAttr);
    creator = attr_fourcc(path, kCreatorAttr);
    if (type && creator)
        return;
    // Whichever the attributes lack comes from the sidecar's Finder information, read once.
    std::uint32_t t = 0, c = 0;
    if (!sidecar_finder(path, t, c))
        return;
    // Each code is filled in separately, so a nonzero attribute wins over the sidecar even when
    // the other code has to come from there.
    if (!type)
        type = t;
    if (!creator)
        creator = c;
}
void set_type(const std::string &path, std::uint32_t type) { set_attr(path, kTypeAttr, type); }
void set_creator(const std::string &path, std::uint32_t creator) { set_attr(path, kCreatorAttr, creator); }

// Unlike set_type and set_creator, a zero here leaves the attribute as it is instead of removing
// it.
void set_type_creator_fd(int fd, std::uint32_t type, std::uint32_t creator)
{
    unsigned char b[4];
    if (type) {
        put_fourcc(b, type);
        (void)fsetxattr(fd, kTypeAttr, b, 4, 0);
    }
    if (creator) {
        put_fourcc(b, creator);
        (void)fsetxattr(fd, kCreatorAttr, b, 4, 0);
    }
}

std::optional<std::int64_t> get_crdate(const std::string &path)
{
    char b[32];
    ssize_t n = getxattr(path.c_str(), kCrdateAttr, b, sizeof b);
    if (n > 0) {
        std::int64_t v = 0;
        // The attribute is decimal text without a terminator and must be a number to its last
        // byte. Something like 12x, or text longer than the buffer, is ignored and the file
        // system's times are used.
        auto r = std::from_chars(b, b + n, v);
        if (r.ec == std::errc() && r.ptr == b + n)
            return v;
    }
    struct statx sx;
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) != 0)
        return std::nullopt;
    // The mask tells whether the file system supplied a birth time; the field alone could not show
    // that.
    if (sx.stx_mask & STATX_BTIME)
        return sx.stx_btime.tv_sec;
    return sx.stx_mtime.tv_sec;
}

void set_crdate(const std::string &path, std::int64_t seconds)
{
    // The longest 64-bit value takes 20 characters with its sign, so to_chars cannot run out of
    // room and its error needs no check.
    char b[32];
    auto r = std::to_chars(b, b + sizeof b, seconds);
    (void)setxattr(path.c_str(), kCrdateAttr, b, static_cast<std::size_t>(r.ptr - b), 0);
}

void set_crdate_fd(int fd, std::int64_t seconds)
{
    char b[32];
    auto r = std::to_chars(b, b + sizeof b, seconds);
    (void)fsetxattr(fd, kCrdateAttr, b, static_cast<std::size_t>(r.ptr - b), 0);
}

std::string sidecar_path(const std::string &path)
{
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return "._" + path;
    return path.substr(0, slash + 1) + "._" + path.substr(slash + 1);
}

// The first entry with the id decides, even if its range turns out to be bad. The result is a view
// into the caller's bytes and is valid only as long as they are.
std::optional<std::string_view> appledouble_entry(std::string_view bytes, std::uint32_t id)
{
    auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    if (bytes.size() < 26)
        return std::nullopt;
    std::uint32_t magic = be32(p);
    if (magic != 0x00051607 && magic != 0x00051600) // double or single
        return std::nullopt;
    std::size_t count = (std::size_t(p[24]) << 8) | p[25];
    // The table starts at byte 26 with 12 bytes per entry: id, offset, length. Two entries
    // therefore need 26 + 24 = 50 bytes.
    if (26 + count * 12 > bytes.size())
        return std::nullopt;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char *e = p + 26 + i * 12;
        if (be32(e) != id)
            continue;
        std::uint64_t off = be32(e + 4), len = be32(e + 8);
        // An offset at the very end with length 0 passes and gives an empty view, which is not the
        // same as nullopt.
        if (off > bytes.size() || len > bytes.size() - off)
            return std::nullopt;
        return bytes.substr(off, len);
    }
    return std::nullopt;
}

// When a read fails midway, out keeps the part read so far, so callers must go by the returned
// code.
short read_file(const std::string &path, std::string &out)
{
    out.clear();
    // Opened without waiting, so a FIFO standing at the name cannot hold the caller; only a
    // regular file is read.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return code_from_errno(errno);
    // Zeroed so that a failed fstat leaves a defined mode, which is not a folder and so answers
    // kAccess.
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        bool folder = S_ISDIR(st.st_mode);
        ::close(fd);
        return folder ? kNotFound : kAccess;
    }
    (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Saved first, because close may change errno.
            int e = errno;
            ::close(fd);
            return code_from_errno(e);
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return 0;
}

const std::string &private_temp_folder()
{
    std::call_once(s_temp_once, [] {
        const char *base = std::getenv("TMPDIR");
        std::string templ = std::string(base && *base ? base : "/tmp") + "/qib-XXXXXX";
        // mkdtemp writes the final name over the X's, so it needs a writable, terminated copy.
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back(0);
        if (mkdtemp(buf.data()))
            s_temp_folder = buf.data();
    });
    return s_temp_folder;
}

// Belongs at the very end: the stored name is not cleared, so private_temp_folder would go on
// returning the path of the removed folder.
void remove_private_temp_folder()
{
    if (!s_temp_folder.empty())
        remove_tree(s_temp_folder);
}

short remove_tree(const std::string &path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return code_from_errno(errno);
    if (!S_ISDIR(st.st_mode))
        return unlink(path.c_str()) == 0 ? 0 : code_from_errno(errno);
    // Removal goes on after an error so that as much as possible disappears; only the first code
    // is kept.
    short first = 0;
    // O_NOFOLLOW makes this fail if a link has replaced the folder since lstat, so the walk does
    // not leave the tree.
    int dfd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dfd < 0)
        return code_from_errno(errno);
    DIR *d = fdopendir(dfd);
    if (!d) {
        ::close(dfd);
        return code_from_errno(errno);
    }
    std::vector<std::string> names;
    while (auto *e = readdir(d))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
            names.emplace_back(e->d_name);
    // Closed before descending, so the recursion does not hold one open descriptor per level.
    closedir(d);
    for (auto &n : names) {
        short r = remove_tree(path + "/" + n);
        if (r && !first)
            first = r;
    }
    // With a child left over, rmdir fails too, but the child's own error came first and says more.
    if (rmdir(path.c_str()) != 0 && !first)
        first = code_from_errno(errno);
    return first;
}

// A save dropped without commit loses its temporary here; after a successful commit there is
// nothing left for abort to do.
SafeSave::~SafeSave() { abort(); }

short SafeSave::begin(const std::string &target, std::uint32_t type, std::uint32_t creator)
{
    // An object can be used again: whatever an earlier save left unfinished is dropped first.
    abort();
    err_ = 0;
    auto resolved = save_target(target);
    if (!resolved)
        return err_ = kAccess;
    // The resolved path is kept, so that commit renames over the file itself and not over a link
    // to it.
    target_ = *resolved;
    type_ = type;
    creator_ = creator;
    if (short e = replaceable(target_))
        return err_ = e;
    struct stat st;
    if (stat(target_.c_str(), &st) == 0) {
        // Renaming over a file ignores its permissions, so a read-only (or locked: no write bit at
        // all, which binds even the superuser here) file is refused here.
        if (access(target_.c_str(), W_OK) != 0 || (st.st_mode & 0222) == 0)
            return err_ = kAccess;
    }
    TempName t = temp_name(target_);
    // The temporary must be in the target's folder because rename cannot move a file across file
    // systems.
    std::string templ = (t.dir == "/" ? std::string() : t.dir) + "/" + t.prefix + "XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back(0);
    fd_ = mkostemp(buf.data(), O_CLOEXEC); // O_EXCL: a fresh name, never someone else's file
    if (fd_ < 0)
        return err_ = code_from_errno(errno);
    temp_ = buf.data();
    track_temp(temp_, true);
    return 0;
}

short SafeSave::write(const void *data, std::size_t n)
{
    // Without an open temporary the answer is the error that prevented it, or kFail when there was
    // none, as before begin or after a successful commit.
    if (fd_ < 0)
        return err_ ? err_ : kFail;
    if (err_)
        return err_;
    int e = 0;
    // Once a write has failed, later ones are refused, so no bytes are added after a gap.
    if (!write_all(fd_, static_cast<const char *>(data), n, e))
        err_ = code_from_errno(e);
    return err_;
}

short SafeSave::commit()
{
    if (fd_ < 0)
        return err_ ? err_ : kFail;
    // A save with a failed write does not reach the rename: the temporary goes and the first error
    // is answered again.
    if (err_) {
        short e = err_;
        abort();
        return err_ = e;
    }
    // Something other than a regular file may have come to stand at the target since begin.
    if (short e = replaceable(target_)) {
        abort();
        return err_ = e;
    }
    // The old file's metadata has to be collected before the rename, which removes that file from
    // the name.
    struct stat old;
    bool had_old = stat(target_.c_str(), &old) == 0;
    std::optional<std::int64_t> crdate = had_old ? get_crdate(target_) : std::nullopt;
    std::uint32_t type = type_, creator = creator_;
    // A creator of 0 takes over the old file's; the type is used as begin received it.
    if (had_old && !creator)
        creator = get_creator(target_);
    // mkostemp creates the file with mode 0600, so both branches have to set the mode. A refused
    // change of owner, usual for an ordinary user, does not fail the save.
    if (had_old) {
        (void)fchmod(fd_, old.st_mode & 07777);
        (void)fchown(fd_, old.st_uid, old.st_gid);
    } else {
        // The mask can be read only by setting it, so it is put back at once. With a mask of 022 a
        // new file gets 0666 & ~022 = 0644.
        mode_t um = umask(0);
        umask(um);
        (void)fchmod(fd_, 0666 & ~um);
    }
    set_type_creator_fd(fd_, type, creator);
    // The temporary is a new file with a birth time of its own, so the old creation date lasts
    // only if stored as an attribute.
    if (crdate)
        set_crdate_fd(fd_, *crdate);
    // The contents must reach the disk before the rename; otherwise a crash could leave the
    // target's name on an incomplete file.
    if (fsync(fd_) != 0) {
        err_ = code_from_errno(errno);
        abort();
        return err_;
    }
    // fd_ is cleared before the close, so that abort cannot close the same number a second time
    // after another thread may have received it.
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        err_ = code_from_errno(errno);
        abort();
        return err_;
    }
    // rename replaces the target in one step, so other programs see either the whole old file or
    // the whole new one.
    if (rename(temp_.c_str(), target_.c_str()) != 0) {
        err_ = code_from_errno(errno);
        abort();
        return err_;
    }
    // The temporary's name no longer exists, so it leaves the set, and temp_ is emptied to give a
    // later abort nothing to unlink.
    track_temp(temp_, false);
    temp_.clear();
    remove_stale_temps(target_);
    // The new name is recorded in the folder, which needs its own fsync to survive a power loss. A
    // failure here is ignored, as the new file is already in place.
    int dfd = ::open(temp_name(target_).dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        (void)fsync(dfd);
        ::close(dfd);
    }
    return 0;
}

// Each half checks its own field, so calling this on a fresh, committed or already aborted object
// does nothing. err_ and target_ are kept for the caller to read.
void SafeSave::abort()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        unlink(temp_.c_str());
        track_temp(temp_, false);
        temp_.clear();
    }
}

void fail_write_after(long n) { s_fail_write = n; }

// A failed exchange reloads v, so two threads cannot use up the same count. After
// fail_write_after(2) the calls see 2, 1 and 0: the first two answer false, the third true, and
// the counter rests at -1.
bool injected_write_failure()
{
    long v = s_fail_write.load();
    while (v >= 0) {
        if (s_fail_write.compare_exchange_weak(v, v - 1))
            return v == 0;
    }
    return false;
}

} // namespace qib::fs
