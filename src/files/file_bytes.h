// Reading a whole file into memory, for the readers of whole documents (binary documents,
// sequence files). Main thread.
#pragma once

#include <string>

namespace qib {

inline constexpr short kTooLarge = -2001;   // a file over the size limit, refused with its own error
inline constexpr short kNoMemory = -108;    // a file that would not fit in memory, refused with its own error
inline constexpr short kNotRegular = -2002; // a FIFO, a device or a socket, refused with its own error

// Reads a whole file into bytes; answers 0 or the file layer's error. Anything but a regular
// file, and a file over the size limit, is refused before it is read, and one that does not fit
// in memory is not read: these post their own error (file_error_reported).
short file_read_bytes(const char *name, short vol, std::string &bytes);

// Whether file_read_bytes has already posted its own error for the code.
inline bool file_error_reported(short err)
{
    return err == kTooLarge || err == kNoMemory || err == kNotRegular;
}

} // namespace qib
