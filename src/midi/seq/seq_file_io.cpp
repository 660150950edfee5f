// Whole-file reading for the sequence-file readers and "dump".
#include "midi/seq/seq_file_io.h"

#include <qib/qib.h>

#include "message/binbuf.h"

namespace qib::midi {

bool seqfile_readall(const char *name, short path, std::vector<unsigned char> &bytes)
{
    bytes.clear();
    if (refuse_special_file(name, path))
        return false;
    t_filehandle fh = nullptr;
    if (path_opensysfile(name, path, &fh, 1)) {
        post("%s: can't open", name);
        return false;
    }
    long long eof = 0;
    bool ok = sysfile_geteof(fh, &eof) == 0 && eof >= 0;
    if (ok && binbuf_refuse_size(name, eof)) {
        sysfile_close(fh);
        return false;
    }
    if (ok) {
        bytes.resize(static_cast<size_t>(eof));
        long count = static_cast<long>(eof);
        ok = count == 0 || (sysfile_read(fh, &count, bytes.data()) == 0 && count == static_cast<long>(eof));
    }
    sysfile_close(fh);
    if (!ok) {
        bytes.clear();
        post("%s: can't open", name);
    }
    return ok;
}

} // namespace qib::midi
