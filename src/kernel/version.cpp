/*
 * Returns the version text as a literal that stays valid throughout the run.
 */
#include "kernel/version.h"

namespace qib {

const char *version_string() { return "0.1.0"; }

} // namespace qib
