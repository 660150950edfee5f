// The console's line store, as the kernel and tests see it.
//
// Threads: every output function and every call below may run on any thread. One mutex guards
// the store; readers (tests, the window's drawing) take snapshots under it. Callbacks (the
// change notice and the clipboard of the kernel's upcalls, error subscribers) are called with no
// console lock held, so they may post.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <qib/qib_types.h>

namespace qib {

constexpr int kConsoleMaxLines = 20000;
constexpr int kConsolePurgeLines = 1000;
constexpr int kPostLineMax = 2047;

// Makes the console object and its line store (no window). Safe to call more than once.
// Before it, and after post_shutdown, every output function does nothing.
void post_init();
// Frees every line and the console object.
void post_shutdown();
bool console_exists();

// A snapshot of the stored lines (Mac Roman), oldest first; an empty line is "".
std::vector<std::string> console_lines();
// The whole text as saving and copying write it: each line followed by a carriage return.
std::string console_text();
// Removes every line (the window's "clr").
void console_clear();
// Mirroring of "post" and "error" lines to standard output (UTF-8).
void console_set_mirror(bool on);
bool console_mirror();
// Headless runs: every stored line, continuations included, goes to standard output in UTF-8
// when the next line starts (this replaces the mirror), or at the end of the event pass that
// stored it (console_write_pending_line): text appended to a line already written then follows
// on a line of its own. console_flush_stdout_line, called at exit, writes what is left.
void console_set_stdout_lines(bool on);
void console_flush_stdout_line();
void console_write_pending_line(); // main thread, at the end of each event pass
// A fatal signal's handler: writes what standard output has not had of the last line, when the
// console is not in use at that moment. Only async-signal-safe calls.
void console_write_unwritten_from_signal();

// Text as it goes to a terminal (standard output, standard error): every control byte other than
// tab, and newline where `keep_newlines` is set, is shown as an escape, "\e" for ESC and "\x07"
// style for the others, so text from a document cannot drive the terminal. Bytes from 0x80 up
// pass unchanged, so the text may be Mac Roman or UTF-8. The line store keeps the bytes.
std::string terminal_text(std::string_view text, bool keep_newlines = false);

// Error subscribers (the patchers' "error" objects): called with the error's text, without the
// prefix, for every error. An error raised while subscribers run on the same thread is stored
// and counted but not dispatched again, so a subscriber that reports errors cannot recurse.
using ErrorSubscriber = void (*)(void *ctx, const char *text);
void console_error_subscribe(ErrorSubscriber fn, void *ctx);
void console_error_unsubscribe(ErrorSubscriber fn, void *ctx);

// Saves the console text to a file (a POSIX path) through the file layer's safe save, as type
// 'TEXT'. Answers 0, or the file code of the failure (the old file is then untouched).
short console_save(const std::string &path);

// The debug switch ("debug" to qib): while it is set, objects, walkers and windows post extra
// diagnostic lines. Main thread.
extern short g_qib_debug;

} // namespace qib
