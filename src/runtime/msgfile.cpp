// A minimal local file layer for binbuf and atombuf files (see msgfile.h).
#include "runtime/msgfile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace qib {

std::string (*g_message_file_path)(const char *name, short volume) = nullptr;

namespace {

int code_of(int err)
{
    // Errors without a case of their own, such as a full disk, come out as -1.
    switch (err) {
    case ENOENT:
    case ENOTDIR: return -43;
    case EACCES:
    case EPERM: return -5000;
    case EEXIST: return -48;
    default: return -1;
    }
}

} // namespace

std::string message_file_path(const char *name, short volume)
{
    if (g_message_file_path)
        return g_message_file_path(name, volume);
    return name ? name : "";
}

int message_file_read(const std::string &path, std::string &out)
{
    out.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return code_of(errno);
    struct stat st {};
    // Opening a folder read-only succeeds, so it is caught here and answered as not found.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return -43;
    }
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // The code is taken before close, which may overwrite errno.
            int e = code_of(errno);
            ::close(fd);
            return e;
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return 0;
}

int message_file_save(const std::string &path, std::string_view data, std::uint32_t type, SaveStage &stage)
{
    stage = SaveStage::None;
    std::string dir = ".";
    // The temporary file must share the target's folder because rename cannot cross file systems.
    // "/x/a" gives "/x", "/a" gives "/", and a bare "a" keeps ".".
    if (auto slash = path.rfind('/'); slash != std::string::npos)
        dir = slash == 0 ? "/" : path.substr(0, slash);
    std::random_device rd;
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, "/.qib-save-%08x", static_cast<unsigned>(rd()));
        tmp = dir + suffix;
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        // O_EXCL makes open fail when the name is taken. Only that failure earns another random
        // name, up to 16 tries in all.
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        stage = SaveStage::Create;
        return code_of(errno);
    }
    const char *p = data.data();
    std::size_t left = data.size();
    int err = 0;
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = code_of(errno);
            break;
        }
        // A write may accept fewer bytes than offered, so the loop carries on from where it
        // stopped.
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // The data is flushed before the rename, so the target's name is not moved to contents that
    // failed to reach the disk.
    if (!err && ::fsync(fd) != 0)
        err = code_of(errno);
    // The file is closed whatever happened before, but a close error counts only when there is no
    // earlier one to keep.
    if (::close(fd) != 0 && !err)
        err = code_of(errno);
    if (!err) {
        // The high byte goes first whatever the machine's byte order, so 0x54455854 is stored as
        // T, E, X, T.
        char code[4] = {static_cast<char>(type >> 24), static_cast<char>(type >> 16), static_cast<char>(type >> 8),
                        static_cast<char>(type)};
        ::setxattr(tmp.c_str(), "user.qib.type", code, sizeof code, 0); // kept where the file system allows
        // Keep the mode of a file being replaced.
        struct stat st {};
        // With no file to replace, stat fails and the mode given at creation stays.
        if (::stat(path.c_str(), &st) == 0)
            ::chmod(tmp.c_str(), st.st_mode & 07777);
        // Until this step only the temporary file has changed; the rename then swaps it in whole.
        if (::rename(tmp.c_str(), path.c_str()) != 0)
            err = code_of(errno);
    }
    if (err) {
        ::unlink(tmp.c_str());
        // Write stands for every failure after creation, a failed flush or rename included.
        stage = SaveStage::Write;
        return err;
    }
    return 0;
}

} // namespace qib
