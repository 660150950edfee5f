// Kernel-internal access to the symbol table.
#pragma once

#include <qib/qib_types.h>

namespace qib {

constexpr int kStaticSymbols = 515;
constexpr int kMaxSymbolLength = 1999; // longer names are cut to this many characters

// Creates the table; safe to call more than once.
void mess_init();
// A static symbol by its index in the fixed table.
t_symbol *static_symbol(int index);

} // namespace qib
