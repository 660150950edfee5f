// Reading and writing binbufs as files: message text through the file layer (the save writes a
// temporary file and replaces the old one only when every byte is down), the binary patcher
// format through the message layer's upcalls, which its reader fills.
#include <new>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <qib/qib_files.h>

#include "kernel/upcalls.h"
#include "message/binbuf.h"
#include "message/upcalls.h"

using namespace qib;

namespace {

// Loads a binbuf from a named file and saves one back, parting ways early on the binary flag:
// binary work goes whole to g_message_up, text is handled here. A text load clears the binbuf,
// refuses unsuitable files, reads the bytes into a handle and parses them into atoms. A text save
// renders the atoms into a handle, then writes it between sysfile_savebegin and either
// sysfile_savecommit or sysfile_saveabort. The handle is freed on every path out.
constexpr long kTypeText = 0x54455854;   // 'TEXT'
constexpr long kTypeBinary = 0x71696262; // 'qibb'
constexpr short kReadPermission = 1;

// Whether the file a save would replace exists and may not be written: no write bit at all
// (which binds even the superuser, as the save itself checks) or no write access.
bool target_readonly(const char *name, short vol)
{
    std::string path;
    struct stat st;
    // A null, empty or unresolvable name, a missing file and a directory all count as not
    // read-only, so the caller falls back to the numbered error.
    if (!name || !*name || !g_kernel_up.file_path(name, vol, path) || stat(path.c_str(), &st) != 0 ||
        S_ISDIR(st.st_mode))
        return false;
    // Mode 0444 has no write bit, so the answer is true even for root, whom access() would let
    // through; a 0644 file of another user passes the first test and is caught by access().
    return (st.st_mode & 0222) == 0 || access(path.c_str(), W_OK) != 0;
}

} // namespace

bool qib::binbuf_refuse_size(const char *name, long long size)
{
    // The limit itself still loads: 67108864 bytes pass, 67108865 are refused.
    if (size <= kMaxDocumentBytes)
        return false;
    qib_error("%s: can't load, the file is %lld bytes, larger than 64 MB", name ? name : "", size);
    return true;
}

bool qib::refuse_special_file(const char *name, short vol)
{
    std::string path;
    struct stat st;
    // stat() looks without opening, so a FIFO cannot block this check. A directory is not a
    // regular file either and is refused with the rest.
    if (!name || !*name || !g_kernel_up.file_path(name, vol, path) || stat(path.c_str(), &st) != 0 ||
        S_ISREG(st.st_mode))
        return false;
    qib_error("%s: can't load, not a regular file", name);
    return true;
}

void qib::binbuf_report_create_error(const char *name, short vol, short err)
{
    const char *shown = name ? name : "";
    if (target_readonly(name, vol))
        qib_error("%s: can't write, the file is read-only", shown);
    else
        qib_error("%s: error %d creating file", shown, err);
}

extern "C" {

short binbuf_read(t_binbuf *x, const char *name, short volume, short binary)
{
    if (!x)
        return 1;
    // Emptied before anything can fail, so a refused or unreadable text file leaves no atoms of
    // the old contents behind.
    binbuf_clear(x);
    const char *shown = name ? name : "";
    if (binary) {
        return g_message_up.binary_read(x, name, volume);
    }
    if (refuse_special_file(name, volume))
        return 1;
    t_filehandle fh = nullptr;
    char **h = nullptr;
    short err = path_opensysfile(name, volume, &fh, kReadPermission);
    if (!err) {
        long long eof = 0;
        if (!sysfile_geteof(fh, &eof) && binbuf_refuse_size(shown, eof)) {
            sysfile_close(fh);
            return 1;
        }
        err = sysfile_readtohandle(fh, &h);
        sysfile_close(fh);
    }
    if (err) {
        if (h)
            sysmem_freehandle(h);
        qib_error("%s: can't load, error %d", shown, err);
        return err;
    }
    // Starts as a failure because an exception skips the assignment: the catch drops the atoms
    // built so far, and control still reaches the free and the report below.
    short failed = 1;
    try {
        failed = binbuf_text_spending(x, h, static_cast<long>(sysmem_handlesize(h)));
    } catch (const std::bad_alloc &) {
        binbuf_clear(x);
        g_qib_memislow = 1;
    }
    sysmem_freehandle(h);
    if (failed) {
        qib_error("%s: can't load, out of memory", shown);
        return 1;
    }
    // Reached only by a text load that succeeded; a failed one leaves the earlier format value
    // standing.
    g_binbuf_format = 0;
    return 0;
}

short binbuf_write(t_binbuf *x, const char *name, short volume, short binary)
{
    return binbuf_writefiletype(x, name, volume, binary, binary ? kTypeBinary : kTypeText);
}

// Any failure returns 1; for text, the file layer's own error code shows up only in the posted
// message.
short binbuf_writefiletype(t_binbuf *x, const char *name, short volume, short binary, long filetype)
{
    const char *shown = name ? name : "";
    if (!x)
        return 1;
    if (binary) {
        return g_message_up.binary_write(x, name, volume, filetype) ? 1 : 0;
    }
    // The whole text is built before the save begins, so running out of memory here leaves the
    // file on disk untouched.
    char **h = sysmem_newhandle(0);
    long size = 0;
    bool failed = !h;
    try {
        failed = failed || binbuf_totext(x, h, &size);
    } catch (const std::bad_alloc &) {
        failed = true;
    }
    if (failed) {
        if (h)
            sysmem_freehandle(h);
        qib_error("%s: out of memory before writing file", shown);
        return 1;
    }
    t_filehandle fh = nullptr;
    short err = sysfile_savebegin(name, volume, static_cast<t_fourcc>(filetype), 0, &fh);
    if (err) {
        sysmem_freehandle(h);
        binbuf_report_create_error(name, volume, err);
        return 1;
    }
    long count = size;
    err = sysfile_write(fh, &count, *h);
    sysmem_freehandle(h);
    // The write hands back in count what it wrote. Fewer bytes without an error code still becomes
    // an error, so a truncated file is aborted and not committed.
    if (!err && count != size)
        err = -1;
    if (err) {
        sysfile_saveabort(fh);
    } else {
        err = sysfile_savecommit(fh);
    }
    if (err) {
        qib_error("%s: error %d writing file", shown, err);
        return 1;
    }
    return 0;
}

} // extern "C"
