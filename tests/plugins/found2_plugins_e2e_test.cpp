// The resampling row of the second round's user trial: an external built like any other passes
// the named filters it holds (the plug-in library's functions) with widths of its own, and the
// program still uses each filter's own support.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <string>

#include "plugin_scene.h"

namespace {

using qib::test::lines_of;
using qib::test::PluginScene;
using qib::test::ProcResult;

TEST(found2_e2e, media_named_filters_keep_their_support_when_a_plugin_passes_them)
{
    PluginScene s;
    s.add_bundle(QIB_TEST_BUNDLES, "filterwidth");
    const std::string pat = s.write_patcher(
        "f.pat", {"newex filterwidth", "newex loadbang", "newex delay 20", "message \\; qib quit"},
        {{1, 0, 2, 0}, {2, 0, 3, 0}});
    ProcResult r = s.run({pat});
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    ASSERT_TRUE(WIFEXITED(r.status)) << r.err;
    const auto lines = lines_of(r.out);
    for (const char *line :
         {"filterwidth: mitchell same", "filterwidth: lanczos3 same", "filterwidth: box same"})
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line << "\n" << r.out;
}

} // namespace
