// Start-up and shut-down, and the one road to quitting.
//
// The program brings every part up in one fixed order on the main thread, runs the host's event
// loop, and when that loop ends takes the parts down again in a fixed order. Every way of asking
// to quit (the File menu, the platform's quit command, "quit" to qib, a termination signal) ends
// in wind_quit, which closes the windows one by one and stops at the first Cancel.
// Main thread only.
#pragma once

#include <string>
#include <vector>

#include <qib/qib.h>

namespace qib {

struct StartOptions {
    bool headless = true;
    bool trace = false;             // print each start-up and shut-down step on standard error
    std::vector<std::string> open;  // documents to open after start-up
    std::vector<std::string> print; // documents to print
};

// The whole life of the program: start-up, the event loop, shut-down. Answers the exit status.
int app_main(const StartOptions &options);

// The steps, for tests: start-up leaves the program ready to run its loop; shut-down undoes it.
void app_startup(const StartOptions &options);
void app_shutdown();
// Runs the host's event loop until quit (nested runs are counted).
void app_run();
// Ends the innermost run when forced or nested; the outermost unforced run stays.
void app_quit(long force);

// Brings the layers up, each with its own init, in a fixed order, and fills their tables of
// upcalls. The program's start-up calls it first; tests that need the kernel without the whole
// program call it too. Each step does nothing when it has run before.
void kernel_init();

// Fills every layer's table of upcalls with the program's own functions. Start-up calls it; so do
// test fixtures that bring the kernel up without the whole program.
void wire_upcalls();

// Quits when a termination signal arrived since the last look (each timer pass looks).
void check_signals();

// The names of the steps run so far, in order.
const std::vector<std::string> &startup_trace();

// Opens a document given by its path name on disk (a command-line file): the patcher, or for a
// collective the collective while its loaded patchers hold it; null when nothing loaded.
void *app_opendocument(const std::string &pathname);

} // namespace qib

QIB_EXTERN_C_BEGIN
QIB_API short wind_quit(void);
QIB_API void qib_doquit(void);
extern QIB_API char g_qib_quit;
QIB_EXTERN_C_END
