// The Qt host as a loadable module: the executable opens lib/qib/qib-qt.so (beside its own bin/
// folder) only when it is to put windows on screen, so a headless run never maps Qt and the
// libraries it pulls in. The module exports one C entry answering this table; the module's code
// reaches the kernel through the executable's exported C++ names.
//
// This header includes no Qt header: the executable includes it.
//
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace qib::host {

class Host;

// Opens documents handed over by a later run: answers an empty string, or the error to send back.
using OpenDocumentsFn = std::function<std::string(const std::vector<std::string> &paths)>;

// What a hand-off of documents to a running program came to.
enum class ModuleHandOff : int { none = 0, taken = 1, refused = 2 };

struct QtModule {
    // kQtModuleAbi and sizeof(QtModule) of the build that made the module; the executable takes
    // only a module of its own build.
    uint32_t abi;
    uint32_t size;
    // Hands absolute paths to a program already running on this display: none listens, taken, or
    // refused (the running program's error in `why`).
    ModuleHandOff (*hand_off)(const std::vector<std::string> &paths, std::string *why);
    // Opens the display and answers the host, or null with the reason in `why`. The module
    // keeps the host until close().
    Host *(*open)(int &argc, char **argv, std::string *why);
    // Listens for later runs' documents; true when it listens or there is no private runtime
    // folder to listen in, false with the reason otherwise.
    bool (*listen)(OpenDocumentsFn open, std::string *why);
    // Stops listening and closes the host and the display.
    void (*close)();
};

// Changed whenever QtModule changes.
constexpr uint32_t kQtModuleAbi = 1;

// The module's file, from the executable's real folder (PREFIX/bin gives PREFIX/lib/qib/qib-qt.so,
// in the build tree as installed).
inline std::string qt_module_path(const std::string &executable_folder)
{
    std::string prefix = executable_folder.substr(0, executable_folder.rfind('/'));
    return prefix + "/lib/qib/qib-qt.so";
}

// Why no display can be opened, known before Qt is started, or empty when one may be: the X
// platform (the one the host takes when none is set) needs DISPLAY.
inline std::string display_missing()
{
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    bool x11 = !platform || std::string(platform).rfind("xcb", 0) == 0;
    const char *display = std::getenv("DISPLAY");
    if (x11 && (!display || !*display))
        return "no display to open (DISPLAY is not set)";
    return {};
}

} // namespace qib::host

extern "C" const qib::host::QtModule *qib_qt_module(void);
