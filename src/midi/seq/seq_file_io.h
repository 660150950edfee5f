// Whole-file reading for the sequence-file readers and "dump". Main thread.
#pragma once

#include <string>

namespace qib::midi {

// Reads the whole file; on failure posts "NAME: can't open" (or why it was refused) and answers
// false. Files above 64 MB, and anything but a regular file, are refused.
bool seqfile_readall(const char *name, short path, std::string &bytes);

} // namespace qib::midi
