// qib: parse the arguments, pick the host and run the program.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "app/docevents.h"
#include "app/startup.h"
#include "kernel/version.h"
#include "platform/dl/dl.h"
#include "platform/host/host.h"
#include "platform/host/qt/qt_module.h"

namespace {

void usage(std::FILE *to)
{
    std::fprintf(to,
                 "Usage: qib [--headless] [--trace-startup] [--print FILE...] [FILE...]\n"
                 "Opens and plays patchers.\n\n"
                 "  --headless        run without windows on screen; the console goes to standard output\n"
                 "                    (also what happens when no display can be opened)\n"
                 "  --print FILE...   print the documents that follow\n"
                 "  --trace-startup   list each start-up and shut-down step on standard error\n"
                 "  --help            show this help and exit\n"
                 "  --version         show the version and exit\n");
}

// The Qt module of this build, found from the executable's own path; null with the reason in
// `why` when it is missing, does not load or comes from another build.
const qib::host::QtModule *load_qt_module(std::string *why)
{
    std::string folder = qib::dl::executable_folder();
    if (folder.empty()) {
        *why = "the window module cannot be found: the program's own folder is unknown";
        return nullptr;
    }
    std::string path = qib::host::qt_module_path(folder);
    std::string failed;
    const qib::host::QtModule *m = nullptr;
    // The library stays mapped whatever happens: Qt's libraries are not made to be unloaded.
    if (qib::dl::Library *lib = qib::dl::open(path, &failed)) {
        using Entry = const qib::host::QtModule *(*)();
        auto entry = reinterpret_cast<Entry>(qib::dl::symbol(lib, "qib_qt_module"));
        m = entry ? entry() : nullptr;
        if (!m)
            failed = "it has no module entry";
        else if (m->abi != qib::host::kQtModuleAbi || m->size != sizeof(qib::host::QtModule)) {
            m = nullptr;
            failed = "it comes from another build";
        }
    }
    if (!m)
        *why = "the window module " + path + " cannot be loaded: " + failed;
    return m;
}

} // namespace

int main(int argc, char **argv)
{
    qib::StartOptions options;
    options.headless = false;
    bool printing = false;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (std::strcmp(a, "--version") == 0) {
            std::printf("qib %s\n", qib::version_string());
            return 0;
        }
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            usage(stdout);
            return 0;
        }
        if (std::strcmp(a, "--headless") == 0) {
            options.headless = true;
        } else if (std::strcmp(a, "--trace-startup") == 0) {
            options.trace = true;
        } else if (std::strcmp(a, "--print") == 0) {
            printing = true;
        } else if (a[0] == '-' && a[1] == '-' && a[2] != 0) {
            std::fprintf(stderr, "qib: unknown option %s\n", a);
            usage(stderr);
            return 2;
        } else if (printing) {
            options.print.emplace_back(a);
        } else {
            options.open.emplace_back(a);
        }
    }
    // Windows on screen when a display can be opened; otherwise the run is headless, and says so.
    const qib::host::QtModule *qt = nullptr;
    if (!options.headless) {
        std::string why = qib::host::display_missing();
        if (why.empty())
            qt = load_qt_module(&why);
        if (qt && !options.open.empty() && options.print.empty()) {
            // A program already running on this display takes the documents.
            std::vector<std::string> paths;
            for (const std::string &f : options.open) {
                std::error_code ec;
                paths.push_back(std::filesystem::absolute(f, ec).lexically_normal().string());
            }
            std::string refused;
            switch (qt->hand_off(paths, &refused)) {
            case qib::host::ModuleHandOff::taken:
                return 0;
            case qib::host::ModuleHandOff::refused:
                std::fprintf(stderr, "qib: %s\n", refused.c_str());
                return 1;
            case qib::host::ModuleHandOff::none:
                break;
            }
        }
        qib::host::Host *host = qt ? qt->open(argc, argv, &why) : nullptr;
        if (host) {
            qib::host::set_host(host);
            // Documents of later runs open as the open-documents event opens them: in order, up to
            // the first that fails.
            auto open = [](const std::vector<std::string> &paths) -> std::string {
                return qib::ae_docopen(paths) ? qib::docevent_reply().text : std::string();
            };
            std::string no_listen;
            if (!qt->listen(open, &no_listen))
                std::fprintf(stderr, "qib: documents of later runs cannot be taken: %s\n", no_listen.c_str());
        } else {
            std::fprintf(stderr, "qib: %s; running without windows (the console goes to standard output)\n",
                         why.c_str());
            options.headless = true;
            qt = nullptr;
        }
    }
    int status = qib::app_main(options);
    qib::host::set_host(nullptr);
    if (qt)
        qt->close();
    return status;
}
