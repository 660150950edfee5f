// Reading a whole file into memory.
#include "files/file_bytes.h"

#include <new>

#include <qib/qib_files.h>

#include "message/binbuf.h"

namespace qib {

// Loads a whole file into a string: check, open, measure, read in one call. Errors after the open
// are carried in err instead of returned at once, so that the close at the end still runs.
short file_read_bytes(const char *name, short vol, std::string &bytes)
{
    bytes.clear();
    if (refuse_special_file(name, vol))
        return kNotRegular;
    t_filehandle fh = nullptr;
    if (short err = path_opensysfile(name, vol, &fh, 1))
        return err;
    long long eof = 0;
    short err = sysfile_geteof(fh, &eof);
    if (!err && binbuf_refuse_size(name, eof))
        err = kTooLarge;
    if (!err && eof > 0) {
        try {
            bytes.resize(static_cast<std::size_t>(eof));
            long count = static_cast<long>(eof);
            err = sysfile_read(fh, &count, bytes.data());
            // Trimmed to the count the read left, so a short read leaves no zero padding.
            bytes.resize(static_cast<std::size_t>(count));
        } catch (const std::bad_alloc &) {
            bytes = std::string();
            g_qib_memislow = 1;
            qib_error("%s: can't read, out of memory", name);
            err = kNoMemory;
        }
    }
    sysfile_close(fh);
    return err;
}

} // namespace qib
