// Saving and copying the console text, and the console's "post" object whose methods the
// window calls (cut, clr, copy, saveto; the drawing and event methods forward to the window).
#include <qib/qib_kernel.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "runtime/console.h"
#include "runtime/console_object.h"

namespace qib {
namespace {

// Writes bytes to path so that the old file survives any failure: a uniquely named temporary
// file in the same folder (exclusive create), every write and the flush checked, then renamed
// over the target. Answers 0 or an errno value.
// Replaced by the file layer's safe save once that exists.
int safe_write(const std::string &path, const std::string &bytes, const char *filetype)
{
    std::string dir = ".";
    std::string base = path;
    if (auto slash = path.rfind('/'); slash != std::string::npos) {
        dir = slash == 0 ? "/" : path.substr(0, slash);
        base = path.substr(slash + 1);
    }
    if (base.empty())
        return EISDIR;
    std::string tmpl = dir + "/." + base + ".XXXXXX";
    int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    auto fail = [&](int err) {
        ::close(fd);
        ::unlink(tmpl.c_str());
        return err;
    };
    struct stat st {};
    mode_t mode = 0644;
    if (::stat(path.c_str(), &st) == 0)
        mode = st.st_mode & 07777;
    if (::fchmod(fd, mode) != 0)
        return fail(errno);
    const char *p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (filetype)
        (void)::fsetxattr(fd, "user.qib.type", filetype, std::strlen(filetype), 0); // where supported
    if (::fsync(fd) != 0)
        return fail(errno);
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(tmpl.c_str());
        return err;
    }
    if (::rename(tmpl.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmpl.c_str());
        return err;
    }
    return 0;
}

// The platform's codes for file failures: -43 not found, -48 exists, -5000 access denied.
int file_error_code(int err)
{
    switch (err) {
    case ENOENT:
    case ENOTDIR: return -43;
    case EEXIST: return -48;
    case EACCES:
    case EPERM:
    case EROFS: return -5000;
    default: return -1;
    }
}

} // namespace

int console_save(const std::string &path) { return safe_write(path, console_text(), "TEXT"); }

long post_saveto(const char *name, short vol)
{
    if (!name || !*name) {
        qib_error("%s: error %d creating file", name ? name : "", -43);
        return 1;
    }
    std::string path = g_console_resolve_path ? g_console_resolve_path(name, vol) : std::string(name);
    int err = path.empty() ? ENOENT : console_save(path);
    if (err != 0) {
        qib_error("%s: error %d creating file", name, file_error_code(err));
        return 1;
    }
    return 0;
}

void post_copy()
{
    std::string text = console_text();
    if (auto put = g_console_clipboard_put)
        put(text.c_str(), text.size() + 1); // the text and its zero byte
}

void post_clr() { console_clear(); }

void post_cut()
{
    post_copy();
    post_clr();
}

} // namespace qib
