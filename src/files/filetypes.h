// File-type rules: the type of a file whose stored type is 0, from its being a folder or a
// package, its suffix, or a sniff of its first bytes. Main thread.
#pragma once

#include <string>
#include <string_view>

#include <qib/qib_files.h>

namespace qib {

// A folder whose name ends in a registered package suffix counts as a file.
bool is_package(std::string_view classic_name);

// The type for a file or folder with no stored type. `types`/`ntypes` is the caller's type list
// (0 accepts every type); `sniff` allows reading the file's header when the suffix does not decide.
t_fourcc filetype_rules(const std::string &posix, std::string_view classic_name, bool is_dir,
                        const t_fourcc *types, short ntypes, bool sniff);

} // namespace qib
