/*
 * Wraps the dynamic loader and collects what it prints. A Library pointer is the loader's own
 * handle under another type, and failures come back as null, false or an empty string.
 * StderrCapture points descriptor 2 at a file between start() and stop(); write() adds text to
 * that file, and take_text() stops the capture, reads the file back and gives it up. pieces() cuts
 * such text for display.
 */
#include "platform/dl/dl.h"

#include <dlfcn.h>
#include <link.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>

#include "platform/files/posix_fs.h"

namespace qib::dl {

Library *open(const std::string &posix_path, std::string *why)
{
    dlerror(); // forget an older failure
    void *h = dlopen(posix_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h && why) {
        const char *e = dlerror();
        *why = e ? e : "unknown dynamic loader error";
    }
    return static_cast<Library *>(h);
}

void *symbol(Library *lib, const char *name)
{
    if (!lib || !name)
        return nullptr;
    return dlsym(lib, name);
}

void *versioned_symbol(Library *lib, const char *name, const char *version)
{
    if (!lib || !name || !version)
        return nullptr;
    return dlvsym(lib, name, version);
}

namespace {

struct RangeQuery {
    const link_map *map;
    std::uintptr_t lo, hi;
    bool found;
};

// Called by dl_iterate_phdr for each loaded object: 0 moves on to the next, 1 ends the walk.
// Address and name must both match the link map. The range runs from the lowest PT_LOAD start to
// the highest end, so gaps between segments count as inside.
int range_of(dl_phdr_info *info, std::size_t, void *data)
{
    auto *q = static_cast<RangeQuery *>(data);
    if (info->dlpi_addr != q->map->l_addr || std::strcmp(info->dlpi_name, q->map->l_name) != 0)
        return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD)
            continue;
        const std::uintptr_t lo = info->dlpi_addr + ph.p_vaddr, hi = lo + ph.p_memsz;
        q->lo = q->found ? std::min(q->lo, lo) : lo;
        q->hi = q->found ? std::max(q->hi, hi) : hi;
        q->found = true;
    }
    return 1;
}

} // namespace

bool address_range(Library *lib, std::uintptr_t *lo, std::uintptr_t *hi)
{
    link_map *map = nullptr;
    if (!lib || dlinfo(lib, RTLD_DI_LINKMAP, &map) != 0 || !map)
        return false;
    RangeQuery q{map, 0, 0, false};
    dl_iterate_phdr(range_of, &q);
    if (!q.found)
        return false;
    *lo = q.lo;
    *hi = q.hi;
    return true;
}

void close(Library *lib)
{
    if (lib)
        dlclose(lib);
}

std::string exported_name(const void *address)
{
    Dl_info info{};
    // dladdr finds the nearest symbol at or below the address, so a pointer into the middle of a
    // function is refused by comparing the start.
    if (!address || dladdr(address, &info) == 0 || !info.dli_sname || info.dli_saddr != address)
        return {};
    return info.dli_sname;
}

std::string executable_folder()
{
    char buf[4096];
    // readlink adds no terminator, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    std::string p(buf, static_cast<std::size_t>(n));
    auto slash = p.rfind('/');
    // "/opt/x/app" gives "/opt/x"; for "/app" the slash itself is kept, giving "/".
    return slash == std::string::npos ? std::string() : p.substr(0, slash == 0 ? 1 : slash);
}

StderrCapture::~StderrCapture()
{
    stop();
    if (!path_.empty())
        ::unlink(path_.c_str());
}

bool StderrCapture::start()
{
    if (file_fd_ >= 0)
        return true;
    // A file in memory, with no name in any folder; a private temporary file where the system
    // has none.
    int fd = ::memfd_create("dlerr", MFD_CLOEXEC);
    if (fd < 0) {
        std::string folder = fs::private_temp_folder();
        if (folder.empty())
            return false;
        std::string tmpl = folder + "/dlerr-XXXXXX";
        std::vector<char> name(tmpl.begin(), tmpl.end());
        name.push_back(0);
        fd = ::mkstemp(name.data());
        if (fd < 0)
            return false;
        path_ = name.data();
    }
    // Text buffered before the capture must reach the old stream, not the file.
    std::fflush(stderr);
    saved_fd_ = ::dup(2);
    if (saved_fd_ < 0 || ::dup2(fd, 2) < 0) {
        if (saved_fd_ >= 0)
            ::close(saved_fd_);
        saved_fd_ = -1;
        ::close(fd);
        if (!path_.empty())
            ::unlink(path_.c_str());
        path_.clear();
        return false;
    }
    file_fd_ = fd;
    return true;
}

void StderrCapture::stop()
{
    if (saved_fd_ >= 0) {
        // Flushed before the descriptor is switched back, so that text still buffered lands in the
        // file.
        std::fflush(stderr);
        ::dup2(saved_fd_, 2);
        ::close(saved_fd_);
        saved_fd_ = -1;
    }
}

// Descriptor 2 was duplicated from file_fd_, so both share one file position and this text follows
// what the load wrote.
void StderrCapture::write(const std::string &text)
{
    if (file_fd_ < 0)
        return;
    const char *p = text.data();
    std::size_t left = text.size();
    while (left) {
        ssize_t n = ::write(file_fd_, p, left);
        if (n <= 0)
            break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

std::string StderrCapture::take_text()
{
    stop();
    std::string text;
    if (file_fd_ >= 0) {
        // The shared position stands at the end after writing, so reading starts with a rewind.
        if (::lseek(file_fd_, 0, SEEK_SET) == 0) {
            char buf[4096];
            ssize_t n;
            while ((n = ::read(file_fd_, buf, sizeof buf)) > 0)
                text.append(buf, static_cast<std::size_t>(n));
        }
        ::close(file_fd_);
        file_fd_ = -1;
    }
    if (!path_.empty()) {
        ::unlink(path_.c_str());
        path_.clear();
    }
    return text;
}

std::vector<std::string> pieces(const std::string &text)
{
    constexpr std::size_t kMax = 255;
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::size_t end = nl == std::string::npos ? text.size() : nl;
        // A line of 600 bytes gives pieces of 255, 255 and 90.
        std::size_t take = std::min(end - pos, kMax);
        std::string piece = text.substr(pos, take);
        if (!piece.empty() && piece[0] != '\0')
            out.push_back(piece.substr(0, piece.find('\0')));
        pos += take;
        // A line of exactly 255 bytes also reaches end here, so its newline is skipped and makes
        // no empty piece.
        if (pos == end && nl != std::string::npos)
            ++pos; // the newline ends the piece
    }
    return out;
}

} // namespace qib::dl
