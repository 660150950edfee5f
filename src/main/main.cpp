// qib: parse the arguments, pick the host and run the program.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/startup.h"
#include "kernel/version.h"
#include "platform/host/qt/qt_host.h"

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
    std::unique_ptr<qib::host::QtHost> qt;
    if (!options.headless) {
        std::string why;
        qt = qib::host::QtHost::create(argc, argv, &why);
        if (qt) {
            qib::host::set_host(qt.get());
        } else {
            std::fprintf(stderr, "qib: %s; running without windows (the console goes to standard output)\n",
                         why.c_str());
            options.headless = true;
        }
    }
    int status = qib::app_main(options);
    qib::host::set_host(nullptr);
    return status;
}
