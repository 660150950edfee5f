// Open resource files: a file's resource fork (its AppleDouble sidecar's, or "NAME.rsrc" beside
// it) or a resource map kept in a file's data fork, read whole when opened and named by a
// reference number. Main thread.
#pragma once

#include <string>

#include <qib/qib_files.h>

#include "platform/files/resource_map.h"

namespace qib {

// The map of an open resource file, or null for a reference that names none.
const fs::ResourceMap *resfile_map(short ref);

// The bytes of an empty resource map, as a new resource file holds them.
std::string empty_resource_map();

} // namespace qib
