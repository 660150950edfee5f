// The one file handle: a data fork, a window inside a file, or memory; and the text reader and
// writer with line-end conversion. Offsets are 64-bit throughout.
#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "files/filehandle.h"
#include "files/paths.h"

using qib::fs::code_from_errno;
using qib::fs::kEof;

namespace {

bool is_memory(t_filehandle f) { return f->f_fd < 0; }

char *mem_bytes(t_filehandle f) { return f->f_data ? *f->f_data : f->f_ptr; }

int64_t mem_capacity(t_filehandle f)
{
    if (f->f_data)
        return static_cast<int64_t>(sysmem_handlesize(f->f_data));
    return f->f_length + f->f_offset; // a caller's pointer is only known by the size it came with
}

int64_t fd_mark(t_filehandle f) { return lseek(f->f_fd, 0, SEEK_CUR); }

int64_t fd_size(t_filehandle f)
{
    struct stat st;
    return fstat(f->f_fd, &st) == 0 ? st.st_size : 0;
}

short read_fd(int fd, char *buf, int64_t want, int64_t &got)
{
    got = 0;
    while (got < want) {
        ssize_t n = ::read(fd, buf + got, static_cast<size_t>(want - got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return code_from_errno(errno);
        }
        if (n == 0)
            return kEof;
        got += n;
    }
    return 0;
}

short write_fd(int fd, const char *buf, int64_t want, int64_t &put)
{
    put = 0;
    while (put < want) {
        if (qib::fs::injected_write_failure())
            return code_from_errno(ENOSPC);
        ssize_t n = ::write(fd, buf + put, static_cast<size_t>(want - put));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return code_from_errno(errno);
        }
        put += n;
    }
    return 0;
}

// A position clipped to the window [0, len].
int64_t clip(int64_t v, int64_t len) { return std::clamp<int64_t>(v, 0, len); }

// Line-end string for text flags; empty for no conversion.
std::string_view line_end(long flags)
{
    if (!flags)
        return {};
    if (flags & TEXT_LB_NATIVE)
        return "\r";
    if (flags & TEXT_LB_MAC)
        return "\r";
    if (flags & TEXT_LB_PC)
        return "\r\n";
    if (flags & TEXT_LB_UNIX)
        return "\n";
    return "\r";
}

// For reading a file whole into memory: its length, and how many bytes lie from the mark to
// the end. False when the length is not one a buffer can hold.
bool read_sizes(t_filehandle f, long long &len, long &rest)
{
    long long pos = 0;
    sysfile_geteof(f, &len);
    sysfile_getpos(f, &pos);
    if (len < 0 || len > LONG_MAX)
        return false;
    rest = static_cast<long>(std::max<long long>(0, len - pos));
    return true;
}

// Reads n bytes into buf; meeting the end early is no error.
short read_rest(t_filehandle f, long n, char *buf)
{
    short err = n ? sysfile_read(f, &n, buf) : 0;
    return err == kEof ? 0 : err;
}

} // namespace

namespace qib {

t_filehandle filehandle_from_fd(int fd)
{
    auto *f = new (std::nothrow) _filestruct;
    if (!f)
        return nullptr;
    f->f_fd = fd;
    return f;
}

} // namespace qib

extern "C" {

short sysfile_read(t_filehandle f, long *count, void *buf)
{
    if (!f || !count || *count < 0 || (!buf && *count))
        return -1;
    int64_t want = *count;
    if (is_memory(f)) {
        int64_t left = std::max<int64_t>(0, f->f_length - f->f_pos);
        int64_t n = std::min(want, left);
        if (n > 0)
            std::memcpy(buf, mem_bytes(f) + f->f_offset + f->f_pos, static_cast<size_t>(n));
        f->f_pos += n;
        *count = static_cast<long>(n);
        return n == 0 && want > 0 ? kEof : 0;
    }
    if (f->f_flags & SYSFILE_SUBFILE) {
        int64_t end = f->f_offset + f->f_length;
        int64_t mark = fd_mark(f);
        if (mark >= end) {
            *count = 0;
            return want > 0 ? kEof : 0;
        }
        want = std::min(want, end - mark);
    }
    int64_t got = 0;
    short err = read_fd(f->f_fd, static_cast<char *>(buf), want, got);
    *count = static_cast<long>(got);
    return err;
}

short sysfile_readnocache(t_filehandle f, long *count, void *buf) { return sysfile_read(f, count, buf); }

short sysfile_write(t_filehandle f, long *count, const void *buf)
{
    if (!f || !count || *count < 0 || (!buf && *count))
        return -1;
    if (f->f_save) {
        short err = f->f_save->write(buf, static_cast<size_t>(*count));
        if (err)
            *count = 0;
        return err;
    }
    if (is_memory(f)) {
        *count = 0;
        return -1;
    }
    int64_t put = 0;
    short err = write_fd(f->f_fd, static_cast<const char *>(buf), *count, put);
    *count = static_cast<long>(put);
    return err;
}

short sysfile_writenocache(t_filehandle f, long *count, const void *buf)
{
    return sysfile_write(f, count, buf);
}

short sysfile_getpos(t_filehandle f, long long *pos)
{
    if (!f || !pos)
        return -1;
    if (is_memory(f))
        *pos = f->f_pos;
    else
        *pos = fd_mark(f) - ((f->f_flags & SYSFILE_SUBFILE) ? f->f_offset : 0);
    return 0;
}

short sysfile_setpos(t_filehandle f, short mode, long long offset)
{
    if (!f)
        return -1;
    bool window = is_memory(f) || (f->f_flags & SYSFILE_SUBFILE);
    if (!window) {
        int whence = mode == SYSFILE_FROMSTART ? SEEK_SET : mode == SYSFILE_FROMLEOF ? SEEK_END : SEEK_CUR;
        if (mode == SYSFILE_ATMARK)
            return 0;
        if (mode < 0 || mode > 3)
            return 0;
        return lseek(f->f_fd, offset, whence) < 0 ? code_from_errno(errno) : 0;
    }
    long long cur;
    sysfile_getpos(f, &cur);
    int64_t len = f->f_length, np;
    switch (mode) {
    case SYSFILE_FROMSTART:
        np = clip(offset, len);
        break;
    case SYSFILE_FROMLEOF:
        np = len + std::clamp<int64_t>(offset, -len, 0);
        break;
    case SYSFILE_FROMMARK:
        // Moving from the end backwards is allowed, so a reader can step back after reaching it.
        np = clip(cur + offset, len);
        break;
    default:
        return 0;
    }
    if (is_memory(f))
        f->f_pos = np;
    else if (lseek(f->f_fd, f->f_offset + np, SEEK_SET) < 0)
        return code_from_errno(errno);
    return 0;
}

short sysfile_geteof(t_filehandle f, long long *length)
{
    if (!f || !length)
        return -1;
    if (is_memory(f) || (f->f_flags & SYSFILE_SUBFILE))
        *length = f->f_length;
    else
        *length = fd_size(f);
    return 0;
}

short sysfile_seteof(t_filehandle f, long long length)
{
    if (!f || length < 0)
        return -1;
    if (is_memory(f)) {
        if (length + f->f_offset > mem_capacity(f))
            return -1;
        f->f_length = length;
        f->f_pos = std::min<int64_t>(f->f_pos, length);
        return 0;
    }
    return ftruncate(f->f_fd, length) == 0 ? 0 : code_from_errno(errno);
}

short sysfile_getrawpos(t_filehandle f, long long *pos)
{
    if (!f || !pos)
        return -1;
    *pos = is_memory(f) ? f->f_offset + f->f_pos : fd_mark(f);
    return 0;
}

short sysfile_setrawpos(t_filehandle f, long long pos)
{
    if (!f || pos < 0)
        return -1;
    if (is_memory(f)) {
        f->f_pos = clip(pos - f->f_offset, f->f_length);
        return 0;
    }
    return lseek(f->f_fd, pos, SEEK_SET) < 0 ? code_from_errno(errno) : 0;
}

short sysfile_subfile(t_filehandle f, long long offset, long long length)
{
    if (!f || offset < 0 || length < 0)
        return -1;
    if (is_memory(f)) {
        int64_t base = f->f_offset;
        if (offset > f->f_length || length > f->f_length - offset)
            return -1;
        f->f_offset = base + offset;
        f->f_length = length;
        f->f_pos = 0;
        f->f_flags |= SYSFILE_SUBFILE;
        return 0;
    }
    int64_t size = fd_size(f);
    if (offset > size || length > size - offset)
        return -1;
    f->f_offset = offset;
    f->f_length = length;
    f->f_flags |= SYSFILE_SUBFILE;
    return lseek(f->f_fd, offset, SEEK_SET) < 0 ? code_from_errno(errno) : 0;
}

short sysfile_readtoptr(t_filehandle f, char **p)
{
    if (!f || !p)
        return -1;
    *p = nullptr;
    long long len = 0;
    long n = 0;
    if (!read_sizes(f, len, n))
        return -1;
    char *buf = sysmem_newptr(static_cast<size_t>(len ? len : 1));
    if (!buf)
        return -1;
    if (short err = read_rest(f, n, buf)) {
        sysmem_freeptr(buf);
        return err;
    }
    *p = buf;
    return 0;
}

short sysfile_readtohandle(t_filehandle f, char ***h)
{
    if (!f || !h)
        return -1;
    *h = nullptr;
    long long len = 0;
    long n = 0;
    if (!read_sizes(f, len, n))
        return -1;
    t_handle hd = sysmem_newhandle(static_cast<size_t>(len));
    if (!hd)
        return -1;
    if (short err = read_rest(f, n, *hd)) {
        sysmem_freehandle(hd);
        return err;
    }
    *h = hd;
    return 0;
}

short sysfile_spoolcopy(t_filehandle src, t_filehandle dst, long long count)
{
    if (!src || !dst || count < 0)
        return -1;
    if (count == 0)
        sysfile_geteof(src, &count);
    char buf[1024];
    while (count > 0) {
        long n = static_cast<long>(std::min<long long>(count, sizeof buf));
        short err = sysfile_read(src, &n, buf);
        if (err && err != kEof)
            return err;
        if (n == 0)
            break;
        long w = n;
        short werr = sysfile_write(dst, &w, buf);
        if (werr)
            return werr;
        count -= n;
        if (err == kEof)
            break;
    }
    return 0;
}

short sysfile_readtextfile(t_filehandle f, t_handle text, long long maxlen, long flags)
{
    if (!f || !text || maxlen < 0)
        return -1;
    long lockstate = sysmem_lockhandle(text, 0);
    std::string out;
    std::string_view eol = line_end(flags);
    bool after_cr = false, full = false;
    char buf[1024];
    while (!full) {
        long n = sizeof buf;
        short err = sysfile_read(f, &n, buf);
        if (err && err != kEof) {
            sysmem_lockhandle(text, lockstate);
            return err;
        }
        for (long i = 0; i < n && !full; ++i) {
            char c = buf[i];
            std::string_view piece(&buf[i], 1);
            if (!eol.empty()) {
                if (c == '\n' && after_cr) {
                    after_cr = false;
                    continue; // the LF of a CRLF, perhaps across a block boundary
                }
                after_cr = c == '\r';
                if (c == '\r' || c == '\n')
                    piece = eol;
            }
            // The maximum counts converted bytes, and a two-byte line end is never split.
            if (maxlen && static_cast<long long>(out.size() + piece.size()) > maxlen)
                full = true;
            else
                out.append(piece);
        }
        if (n == 0 || err == kEof)
            break;
    }
    short err = 0;
    if (sysmem_resizehandle(text, out.size()) != 0)
        err = -1;
    else if (!out.empty())
        std::memcpy(*text, out.data(), out.size());
    sysmem_lockhandle(text, lockstate);
    return err;
}

short sysfile_writetextfile(t_filehandle f, t_handle text, long flags)
{
    if (!f || !text)
        return -1;
    size_t size = sysmem_handlesize(text);
    const char *p = *text;
    if (size && p[size - 1] == 0)
        --size;
    std::string_view eol = line_end(flags);
    std::string block;
    auto flush = [&]() -> short {
        long n = static_cast<long>(block.size());
        short e = n ? sysfile_write(f, &n, block.data()) : 0;
        block.clear();
        return e;
    };
    for (size_t i = 0; i < size; ++i) {
        char c = p[i];
        if (!eol.empty() && (c == '\r' || c == '\n')) {
            if (c == '\r' && i + 1 < size && p[i + 1] == '\n')
                ++i;
            block.append(eol);
        } else
            block.push_back(c);
        if (block.size() >= 1024)
            if (short e = flush())
                return e;
    }
    if (short e = flush())
        return e;
    if (is_memory(f))
        return 0;
    long long pos;
    sysfile_getrawpos(f, &pos);
    return ftruncate(f->f_fd, pos) == 0 ? 0 : code_from_errno(errno);
}

short sysfile_openhandle(char **h, long flags, t_filehandle *fh)
{
    if (!fh)
        return -1;
    *fh = nullptr;
    if (!h)
        return -1;
    auto *f = new (std::nothrow) _filestruct;
    if (!f)
        return -1;
    f->f_flags = flags | SYSFILE_CALLERDATA;
    f->f_data = h;
    f->f_length = static_cast<int64_t>(sysmem_handlesize(h));
    *fh = f;
    return 0;
}

short sysfile_openptrsize(char *p, long long size, long flags, t_filehandle *fh)
{
    if (!fh)
        return -1;
    *fh = nullptr;
    if ((!p && size) || size < 0)
        return -1;
    auto *f = new (std::nothrow) _filestruct;
    if (!f)
        return -1;
    f->f_flags = flags | SYSFILE_CALLERPTR;
    f->f_ptr = p;
    f->f_length = size;
    *fh = f;
    return 0;
}

void sysfile_setobject(t_filehandle f, t_object *owner)
{
    if (f)
        f->f_obj = owner;
}

short sysfile_close(t_filehandle f)
{
    if (!f)
        return -1;
    short err = 0;
    if (f->f_save) {
        f->f_fd = -1; // the save owns its descriptor
        err = f->f_save->commit();
    }
    if (f->f_fd >= 0 && ::close(f->f_fd) != 0)
        err = code_from_errno(errno);
    if (f->f_flags & SYSFILE_RESFILE)
        path_closeresfile(f->f_ref);
    if (f->f_data && !(f->f_flags & (SYSFILE_RESOURCE | SYSFILE_CALLERDATA | SYSFILE_CALLERPTR)))
        sysmem_freehandle(f->f_data);
    if (f->f_obj) {
        if (method m = zgetfn(f->f_obj, gensym("fclose")))
            m(f->f_obj);
    }
    delete f;
    return err;
}

short sysfile_savebegin(const char *name, short path, t_fourcc type, t_fourcc creator, t_filehandle *fh)
{
    if (!fh)
        return -1;
    *fh = nullptr;
    std::string posix;
    short err = qib::resolve_file(path, name, posix);
    if (err)
        return err;
    auto save = std::make_unique<qib::fs::SafeSave>();
    err = save->begin(posix, type, creator);
    if (err)
        return err;
    auto *f = new (std::nothrow) _filestruct;
    if (!f)
        return -1;
    f->f_fd = save->fd();
    f->f_save = std::move(save);
    *fh = f;
    return 0;
}

short sysfile_savecommit(t_filehandle fh) { return sysfile_close(fh); }

void sysfile_saveabort(t_filehandle fh)
{
    if (!fh)
        return;
    if (fh->f_save) {
        fh->f_fd = -1;
        fh->f_save->abort();
    }
    fh->f_save.reset();
    sysfile_close(fh);
}

} // extern "C"
