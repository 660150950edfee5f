// The console's line store, as the kernel and tests see it.
//
// Threads: every output function and every call below may run on any thread. One mutex guards
// the store; readers (tests, the window's drawing) take snapshots under it. Callbacks (the
// "changed" hook, error subscribers, the clipboard hook) are called with no console lock held,
// so they may post.
#pragma once

#include <cstddef>
#include <string>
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
// when the next line starts (this replaces the mirror). The last line is written by
// console_flush_stdout_line, called at exit.
void console_set_stdout_lines(bool on);
void console_flush_stdout_line();

// Called after text was stored, with redraw=true unless the text came from bug (which is
// shown only at the next redraw caused by something else). The window sets its redraw element
// here. Set on the main thread before posting starts; null does nothing.
extern void (*g_console_changed)(bool redraw);

// Error subscribers (the patchers' "error" objects): called with the error's text, without the
// prefix, for every error. An error raised while subscribers run on the same thread is stored
// and counted but not dispatched again, so a subscriber that reports errors cannot recurse.
using ErrorSubscriber = void (*)(void *ctx, const char *text);
void console_error_subscribe(ErrorSubscriber fn, void *ctx);
void console_error_unsubscribe(ErrorSubscriber fn, void *ctx);

// The text of one atom as postatom shows it: by default the message-text writer's form with
// its trailing blank. Empty text posts nothing.
extern std::string (*g_console_atom_text)(const t_atom *a);

// Puts text on the clipboard as 'TEXT' (filled by the clipboard layer); null does nothing.
extern void (*g_console_clipboard_put)(const char *bytes, std::size_t size);

// Saves the console text to a file (a POSIX path) through the file layer's safe save, as type
// 'TEXT'. Answers 0, or the file code of the failure (the old file is then untouched).
short console_save(const std::string &path);

} // namespace qib
