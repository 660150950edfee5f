// The record behind t_filehandle. One thread uses a handle at a time.
#pragma once

#include <cstdint>
#include <memory>

#include <qib/qib_files.h>

#include "platform/files/posix_fs.h"

struct _filestruct {
    int f_fd = -1;        // the open data fork, -1 for memory
    long f_flags = 0;     // SYSFILE_ kinds
    int64_t f_offset = 0; // window start in the file, or in the memory data
    int64_t f_length = 0; // window or memory length
    int64_t f_pos = 0;    // position in memory data, relative to f_offset
    t_handle f_data = nullptr;
    char *f_ptr = nullptr; // a caller's pointer (SYSFILE_CALLERPTR)
    t_object *f_obj = nullptr;
    short f_ref = 0; // the resource file a SYSFILE_RESFILE handle opened, closed with it
    std::unique_ptr<qib::fs::SafeSave> f_save; // a save in progress; f_fd is its temporary
};

namespace qib {

// Wraps an open descriptor in a handle; the handle owns it.
t_filehandle filehandle_from_fd(int fd);

} // namespace qib
