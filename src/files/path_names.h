// Path name strings: the colon, slash and backslash notations, absolute names and names relative
// to the application folder, the boot volume or the maker folder. Strings only; the three folder
// names come from the path table (paths.h). Main thread (the folder names are main-thread state).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qib {

// path_nameconform as a C++ call: nullopt where the conversion is impossible.
std::optional<std::string> nameconform(std::string_view src, long style, long type);

// True for ':', '/' and '\\'.
inline bool is_separator(char c) { return c == ':' || c == '/' || c == '\\'; }

} // namespace qib
