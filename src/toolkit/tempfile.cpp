// handle2tempfile: a handle's bytes as a new file in the process's private temporary folder, for
// readers that need a file of their own. Names are "mtf_N-tmp" and the suffix of the given file
// name (only letters and digits, at most 8), made exclusively so nothing else is ever replaced.
// Main thread.
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <qib/qib_media.h>

#include "files/paths.h"
#include "platform/files/posix_fs.h"

namespace {

long s_counter = 0;

std::string clean_suffix(const char *filename)
{
    if (!filename)
        return {};
    const char *dot = std::strrchr(filename, '.');
    if (!dot)
        return {};
    std::string s;
    for (const char *p = dot + 1; *p && s.size() < 8; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p)))
            s += *p;
    return s.empty() ? s : "." + s;
}

bool write_all(int fd, const char *p, std::size_t n)
{
    while (n) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

} // namespace

extern "C" short handle2tempfile(t_fspec *fs, t_fourcc type, t_handle h, const char *filename)
{
    if (!fs || !h)
        return -1;
    const std::string &folder = qib::fs::private_temp_folder();
    if (folder.empty())
        return -1;
    short path = qib::path_register(folder);
    if (!path)
        return -1;
    std::string suffix = clean_suffix(filename);
    for (int tries = 0; tries < 1000; ++tries) {
        std::string name = "mtf_" + std::to_string(++s_counter) + "-tmp" + suffix;
        std::string posix = folder + "/" + name;
        int fd = ::open(posix.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return qib::fs::code_from_errno(errno);
        qib::fs::set_type_creator_fd(fd, type, QIB_FOURCC('q', 'i', 'b', '2'));
        bool ok = true;
        if (type == QIB_FOURCC('P', 'I', 'C', 'T')) {
            static const char zeros[512] = {};
            ok = write_all(fd, zeros, sizeof zeros);
        }
        std::size_t n = sysmem_handlesize(h);
        ok = ok && (n == 0 || (*h && write_all(fd, *h, n)));
        int e = errno;
        if (::close(fd) != 0 && ok) {
            ok = false;
            e = errno;
        }
        if (!ok) {
            ::unlink(posix.c_str());
            return qib::fs::code_from_errno(e);
        }
        fs->path = path;
        std::strncpy(fs->name, name.c_str(), sizeof fs->name - 1);
        fs->name[sizeof fs->name - 1] = 0;
        return 0;
    }
    return -1;
}
