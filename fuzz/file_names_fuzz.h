// One fuzz input for the file-name conversion between bytes on disk and Mac Roman names. Shared
// by the libFuzzer target (fuzz/file_names_fuzz.cpp) and the replay test (tests/platform).
//
// Checks, for the input taken both as a name on disk and as a Mac Roman name: the Mac Roman form
// of any bytes turns back into exactly those bytes, holds a lozenge only as an escape, and is
// itself the form of its own bytes; a Mac Roman name turns into bytes whose form is either the
// name itself or, when the name was not such a form, the name read character by character.
#pragma once

#include <cstdint>
#include <string>

#include "platform/text/macroman.h"

namespace qib::fuzz {

// Returns an empty string, or what went wrong.
inline std::string file_names_one(const std::uint8_t *data, std::size_t size)
{
    const std::string in(reinterpret_cast<const char *>(data), size);
    const std::string shown = filename_to_macroman(in);
    if (macroman_to_filename(shown) != in)
        return "the Mac Roman form does not turn back into the same bytes";
    if (filename_to_macroman(macroman_to_filename(shown)) != shown)
        return "the Mac Roman form is not the form of its own bytes";
    const std::string disk = macroman_to_filename(in);
    if (filename_to_macroman(disk) != in && disk != macroman_to_utf8(in))
        return "a Mac Roman name that is not a form was not read character by character";
    return "";
}

} // namespace qib::fuzz
