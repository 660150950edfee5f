// The console's line store, as the kernel and tests see it. Posting happens from any thread;
// the store is guarded by its own mutex and readers take snapshots.
#pragma once

#include <string>
#include <vector>

namespace qib {

constexpr int kConsoleMaxLines = 20000;
constexpr int kConsolePurgeLines = 1000;
constexpr int kPostLineMax = 2047;

// Makes the console object and its line store (no window). Safe to call more than once.
void post_init();
// A snapshot of the stored lines (Mac Roman), oldest first.
std::vector<std::string> console_lines();
// Removes every line.
void console_clear();
// Mirroring of posted lines to standard output (UTF-8).
void console_set_mirror(bool on);
bool console_mirror();

} // namespace qib
