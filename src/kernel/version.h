// The program's version as text, "major.minor.bugfix", the same numbers as QIB_VERSION_MAJOR and
// QIB_VERSION_MINOR of the plug-in headers. Any thread.
#pragma once

namespace qib {

const char *version_string();

} // namespace qib
