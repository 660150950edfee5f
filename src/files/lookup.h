// File lookup's state shared with the options: collectives answer through the files upcalls
// (collective_filesearch). Main thread.
#pragma once

#include <qib/qib_files.h>

namespace qib {

// Set only for a standalone program told not to search folders for missing files.
extern bool g_collective_exclusive;

} // namespace qib
