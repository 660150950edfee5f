// Whole-file reading for the sequence-file readers and "dump".
#include "midi/seq/seq_file_io.h"

#include <qib/qib.h>

#include "files/file_bytes.h"

namespace qib::midi {

bool seqfile_readall(const char *name, short path, std::string &bytes)
{
    if (short err = file_read_bytes(name, path, bytes)) {
        if (!file_error_reported(err))
            post("%s: can't open", name);
        bytes.clear();
        return false;
    }
    return true;
}

} // namespace qib::midi
