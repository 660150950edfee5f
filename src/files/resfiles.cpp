// Fork references, resource files and the older file calls. A fork reference is the file's own
// descriptor; a resource file's reference names a map read from the file when it was opened
// (writes to a resource file are not kept: nothing in the program writes resources to disk).
#include "files/resfiles.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/collective.h"
#include "files/filehandle.h"
#include "files/paths.h"
#include "platform/files/posix_fs.h"

namespace qib {
namespace {

constexpr short kFirstResRef = 2000;
constexpr short kResFileNotFound = -193;

struct ResFile {
    std::string posix;
    fs::ResourceMap map;
    std::string fork; // the bytes the map was read from
};

std::map<short, std::unique_ptr<ResFile>> s_open;

void put32(std::string &out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((v >> shift) & 0xFF);
}
void put16(std::string &out, std::uint16_t v)
{
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v & 0xFF);
}

// A descriptor as a fork reference: references are shorts.
short as_ref(int fd, short *ref)
{
    if (fd < 0)
        return fs::code_from_errno(errno);
    if (fd > 32767) {
        ::close(fd);
        return -42; // too many files open
    }
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return fs::kNotFound;
    }
    *ref = static_cast<short>(fd);
    return 0;
}

short resolve(const char *name, short path, std::string &posix)
{
    if (path > 0)
        return -1; // collective entries have no descriptor
    return resolve_file(path, name, posix);
}

// The resource fork of a file: its sidecar's, else "NAME.rsrc" beside it.
short read_fork(const std::string &posix, std::string &fork)
{
    if (access(posix.c_str(), F_OK) != 0)
        return fs::code_from_errno(errno);
    std::string sidecar;
    if (fs::read_file(fs::sidecar_path(posix), sidecar) == 0) {
        auto entry = fs::appledouble_entry(sidecar, 2);
        if (!entry)
            return kResFileNotFound;
        fork.assign(entry->data(), entry->size());
        return 0;
    }
    return fs::read_file(posix + ".rsrc", fork) == 0 ? 0 : kResFileNotFound;
}

short open_map(const std::string &posix, std::string fork, short *ref)
{
    auto f = std::make_unique<ResFile>();
    if (f->map.parse(fork) != 0) {
        qib_error("%s: unreadable resource map (%s)", classic_text(posix).c_str(), f->map.error().c_str());
        return -1;
    }
    f->posix = posix;
    f->fork = std::move(fork);
    short r = kFirstResRef;
    while (s_open.count(r))
        ++r;
    s_open[r] = std::move(f);
    if (ref)
        *ref = r;
    return 0;
}

// An AppleDouble sidecar that holds only a resource fork.
std::string sidecar_with_fork(const std::string &fork)
{
    std::string out;
    put32(out, 0x00051607);
    put32(out, 0x00020000);
    out.append(16, '\0');
    put16(out, 1);
    put32(out, 2);       // the resource fork
    put32(out, 26 + 12); // after the one entry descriptor
    put32(out, static_cast<std::uint32_t>(fork.size()));
    return out + fork;
}

short write_whole(const std::string &posix, const std::string &bytes, t_fourcc type)
{
    fs::SafeSave save;
    short err = save.begin(posix, type, type ? kSignature : 0);
    if (!err)
        err = save.write(bytes.data(), bytes.size());
    return err ? err : save.commit();
}

// Deletes the file and its sidecar, then makes it anew with an empty data fork.
short make_empty(const std::string &posix, t_fourcc type)
{
    struct stat st;
    if (lstat(posix.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return fs::kExists;
        if (::unlink(posix.c_str()) != 0)
            return fs::code_from_errno(errno);
    }
    ::unlink(fs::sidecar_path(posix).c_str());
    return write_whole(posix, "", type);
}

short as_handle(short ref, t_filehandle *fh)
{
    const auto it = s_open.find(ref);
    t_handle h = sysmem_newhandle(static_cast<long>(it->second->fork.size()));
    auto *f = h ? new (std::nothrow) _filestruct : nullptr;
    if (!f) {
        if (h)
            sysmem_freehandle(h);
        path_closeresfile(ref);
        return -108;
    }
    std::memcpy(*h, it->second->fork.data(), it->second->fork.size());
    f->f_flags = SYSFILE_RESFILE;
    f->f_ref = ref;
    f->f_data = h;
    f->f_length = static_cast<int64_t>(it->second->fork.size());
    *fh = f;
    return 0;
}

} // namespace

const fs::ResourceMap *resfile_map(short ref)
{
    auto it = s_open.find(ref);
    return it == s_open.end() ? nullptr : &it->second->map;
}

std::string empty_resource_map()
{
    std::string out;
    put32(out, 256); // data offset
    put32(out, 256); // map offset
    put32(out, 0);   // data length
    put32(out, 30);  // map length
    out.resize(256, '\0');
    out.append(16 + 4 + 2 + 2, '\0'); // header copy, next map, file reference, attributes
    put16(out, 28);                   // type list
    put16(out, 30);                   // name list
    put16(out, 0xFFFF);               // no types
    return out;
}

} // namespace qib

using namespace qib;

extern "C" {

short path_openfile(const char *name, short path, short *ref, short perm)
{
    if (!ref)
        return -1;
    std::string posix;
    if (short err = resolve(name, path, posix))
        return err;
    return as_ref(::open(posix.c_str(), fs::open_flags(perm) | O_CLOEXEC), ref);
}

short path_createfile(const char *name, short path, t_fourcc type, short *ref)
{
    if (!ref)
        return -1;
    t_filehandle fh = nullptr;
    if (short err = path_createsysfile(name, path, type, &fh))
        return err;
    // The descriptor leaves the handle for the caller.
    int fd = ::dup(fh->f_fd);
    sysfile_close(fh);
    return as_ref(fd, ref);
}

short createfile(const char *name, short path, t_fourcc type, short *ref)
{
    return path_createfile(name, path, type, ref);
}

short opentoread(const char *name, short path, short *ref) { return path_openfile(name, path, ref, 1); }

short setfiletype(const char *name, short path, t_fourcc type)
{
    std::string posix;
    if (short err = resolve(name, path, posix))
        return err;
    if (access(posix.c_str(), F_OK) != 0)
        return fs::code_from_errno(errno);
    fs::set_type(posix, type);
    return 0;
}

short getfilelength(short ref, long *length)
{
    struct stat st;
    if (fstat(ref, &st) != 0)
        return -51; // not an open file
    if (length)
        *length = static_cast<long>(st.st_size);
    return 0;
}

short setfilelength(short ref, long length)
{
    if (length < 0)
        return -40; // before the start of the file
    return ftruncate(ref, length) == 0 ? 0 : fs::code_from_errno(errno);
}

short path_openresfile(const char *name, short path, short *ref, short perm)
{
    if (!ref)
        return -1;
    std::string posix, fork;
    if (short err = resolve(name, path, posix))
        return err;
    if (short err = read_fork(posix, fork))
        return err;
    return open_map(posix, std::move(fork), ref);
}

short path_openressysfile(const char *name, short path, t_filehandle *fh, short perm)
{
    if (!fh)
        return -1;
    *fh = nullptr;
    if (path > 0) {
        // A collective's entry: the handle reads the entry and names the collective.
        if (short err = path_opensysfile(name, path, fh, perm))
            return err;
        (*fh)->f_flags |= SYSFILE_COLLECTIVE;
        (*fh)->f_ref = path;
        return 0;
    }
    short ref = 0;
    if (short err = path_openresfile(name, path, &ref, perm))
        return err;
    return as_handle(ref, fh);
}

short path_createresfile(const char *name, short path, t_fourcc type, short *ref)
{
    std::string posix;
    if (short err = resolve(name, path == 0 ? path_getdefault() : path, posix))
        return err;
    if (short err = make_empty(posix, type))
        return err;
    if (short err = write_whole(fs::sidecar_path(posix), sidecar_with_fork(empty_resource_map()), 0))
        return err;
    return path_openresfile(name, path, ref, 3);
}

short path_createressysfile(const char *name, short path, t_fourcc type, t_filehandle *fh)
{
    if (!fh)
        return -1;
    *fh = nullptr;
    short ref = 0;
    if (short err = path_createresfile(name, path, type, &ref))
        return err;
    return as_handle(ref, fh);
}

short path_createdataforkresfile(short path, const char *name, short *ref)
{
    std::string posix;
    if (short err = resolve(name, path, posix))
        return err;
    if (short err = make_empty(posix, 0))
        return err;
    if (short err = write_whole(posix, empty_resource_map(), 0))
        return err;
    return path_opendataforkresfile(path, name, ref);
}

short path_opendataforkresfile(short path, const char *name, short *ref)
{
    std::string posix, bytes;
    if (short err = resolve(name, path, posix))
        return err;
    if (short err = fs::read_file(posix, bytes))
        return err;
    return open_map(posix, std::move(bytes), ref);
}

short path_closeresfile(short ref) { return s_open.erase(ref) ? 0 : kResFileNotFound; }

// The nearest Linux form of a file-system reference: the file's absolute POSIX path.
short path_tofsref(short path, const char *name, char *pathname)
{
    if (!pathname)
        return -1;
    std::string posix;
    if (short err = resolve_file(path, name, posix, true))
        return err;
    if (access(posix.c_str(), F_OK) != 0)
        return fs::code_from_errno(errno);
    if (posix.size() >= QIB_MAX_PATH_CHARS)
        return -1;
    std::memcpy(pathname, posix.c_str(), posix.size() + 1);
    return 0;
}

} // extern "C"
