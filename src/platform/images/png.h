// PNG files of worlds, for snapshots and tests. Main thread (touches only its arguments).
#pragma once

#include <string>

#include "platform/gfx/port.h"

namespace qib::images {

// Writes the port's pixels as an 8-bit RGB PNG; false with why set on failure.
bool write_png(const gfx::GrafPort &port, const std::string &path, std::string *why = nullptr);
// Reads a PNG into a new 32-bit world with bounds (0, 0, height, width); null with why
// set when the file is missing, malformed or too large.
gfx::GWorldPtr read_png(const std::string &path, std::string *why = nullptr);
// The same through memory (the clipboard's pictures).
bool encode_png(const gfx::GrafPort &port, std::string &out, std::string *why = nullptr);
gfx::GWorldPtr decode_png(const void *data, size_t size, std::string *why = nullptr);

} // namespace qib::images
