/*
 * Turns one stat call into a comparable stamp; symbolic links are followed, so the stamp describes
 * the file a link leads to.
 */
#include "platform/files/file_stamp.h"

#include <sys/stat.h>

namespace qib::fs {

std::optional<FileStamp> file_stamp(const std::string &path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    FileStamp s;
    s.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.size = st.st_size;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    return s;
}

} // namespace qib::fs
