// libFuzzer target over the timeline file reader and the write and read that follow it. Build and
// run by hand:
//   fuzz/run-timeline.sh [seconds]
// The program is started headless (timelines have windows) with the timeline fixtures on the
// search path alone, so inputs that name the action patcher "noteact" load it; a scratch folder is the
// default path.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/startup.h"
#include "files/paths.h"
#include "files/search_paths.h"
#include "kernel/console.h"
#include "timeline_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static std::string dir = [] {
        char tmpl[] = "/tmp/qib-tlfuzz-XXXXXX";
        std::string d = mkdtemp(tmpl) ? tmpl : "/tmp";
        setenv("XDG_CONFIG_HOME", d.c_str(), 1);
        qib::StartOptions options;
        options.headless = true;
        qib::app_startup(options);
        qib::console_set_mirror(false);
        // Only the fixtures on the search path: a lookup of a name no file has stays cheap.
        qib::path_reset_lists();
        path_build(&g_path_pathlist_search, qib::path_register(std::string(QIB_FIXTURES) + "/timeline"), 0);
        path_setdefault(qib::path_register(d), 0);
        return d;
    }();
    std::string fault = qib::fuzz::timeline_one(data, size, dir);
    qib::console_clear();
    if (!fault.empty()) {
        std::fprintf(stderr, "timeline fuzz: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
