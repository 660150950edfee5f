// The thin file access the message buffers need until the file layer takes over: resolving a
// name in a folder, reading a whole file and saving one safely. Error codes are the system's
// (-43 not found, -5000 access denied, -1 other). Main thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qib {

// Resolves a file name in a folder (a path id). Filled by the file layer; until then the name
// is used as given and the folder is ignored.
extern std::string (*g_message_file_path)(const char *name, short volume);
std::string message_file_path(const char *name, short volume);

// Reads the whole file. Returns 0 or an error code.
int message_file_read(const std::string &path, std::string &out);

enum class SaveStage { None, Create, Write };
// Writes a temporary file beside the target, flushes it and renames it over the target, so
// the old file stays whole when anything fails. type is a four-character code stored in the
// file's extended attributes when the file system keeps them. Returns 0 or an error code;
// stage tells whether creating or writing failed.
int message_file_save(const std::string &path, std::string_view data, std::uint32_t type, SaveStage &stage);

} // namespace qib
