// The asynchronous file calls as a plug-in meets them: an external built against an installed
// prefix alone reads a file through the ring in the installed program and posts its checksum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "installed_prefix.h"
#include "plugin_scene.h"
#include "run_qib.h"

namespace {

namespace fs = std::filesystem;

using qib::test::configure_against;
using qib::test::install_build;
using qib::test::quoted;
using qib::test::sh;
using qib::test::slurp;

// Installs the build into a fresh temporary folder, builds the asyncsum external against that
// prefix, then runs the installed program on a patcher lying beside the bundle and its data. Each
// stage needs the one before, so a failed ASSERT ends the test there and leaves the folder behind.
TEST(plugin_api_e2e, asyncfile)
{
    // mkdtemp fills in the X's in place, so this must be a writable array and is copied into dir
    // only afterwards.
    char tmpl[] = "/tmp/qib-async-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl, prefix = dir + "/prefix", log = dir + "/log.txt";
    ASSERT_TRUE(install_build(prefix, log)) << slurp(log);

    const std::string src = dir + "/src", build = dir + "/build";
    fs::create_directories(src);
    fs::copy_file(std::string(QIB_SOURCE_DIR) + "/tests/plugins/sdk/asyncsum.c", src + "/asyncsum.c");
    std::ofstream(src + "/CMakeLists.txt") << "cmake_minimum_required(VERSION 3.20)\nproject(asyncsum C)\n"
                                              "find_package(qib REQUIRED)\n"
                                              "qib_add_bundle(asyncsum asyncsum asyncsum.c)\n";
    ASSERT_TRUE(configure_against(src, build, prefix, log)) << slurp(log);
    ASSERT_TRUE(sh("cmake --build " + quoted(build), log)) << slurp(log);

    // 10,000 patterned bytes: two whole blocks and a tail.
    const std::string play = dir + "/play";
    fs::create_directories(play + "/config");
    fs::copy(build + "/asyncsum.qbo", play + "/asyncsum.qbo", fs::copy_options::recursive);
    std::string bytes(10000, 0);
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // i * 37 alone repeats every 256 bytes; i / 251 breaks that, so misplaced data changes the
        // checksum: byte 0 is 0, but byte 256 is (9472 + 1) & 0xff = 1.
        bytes[i] = static_cast<char>((i * 37 + i / 251) & 0xff);
        // Without the cast, a signed char of 0x80 or more would sign-extend and flip the upper 24
        // bits too.
        hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 16777619u;
    }
    std::ofstream(play + "/data.bin", std::ios::binary) << bytes;
    // Connect lines count boxes back from the last: quit is 0, loadbang 1, asyncsum 2. Loading
    // therefore triggers quit and sends asyncsum nothing, yet its line must still appear.
    std::ofstream(play + "/t.pat") << "qib v2;\r#N vpatcher 20 40 420 340;\r"
                                      "#P newex 50 50 80 196617 asyncsum data.bin;\r"
                                      "#P newex 50 80 60 196617 loadbang;\r"
                                      "#P message 50 110 60 196617 \\; qib quit;\r"
                                      "#P connect 1 0 0 0;\r#P pop;\r";
    // The program inherits this, so it looks for settings in the empty folder made above.
    setenv("XDG_CONFIG_HOME", (play + "/config").c_str(), 1);
    qib::test::ProcResult r = qib::test::run_qib_at(prefix + "/bin/qib", {"--headless", play + "/t.pat"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    char want[100];
    std::snprintf(want, sizeof(want), "asyncsum: 10000 bytes, checksum %08lx, tail 1",
                  static_cast<unsigned long>(hash));
    auto lines = qib::test::lines_of(r.out);
    // Whole lines are compared, so extra text around the message fails too.
    EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << r.out << r.err;
    std::error_code ec;
    if (!std::getenv("QIB_KEEP_SCENE"))
        fs::remove_all(dir, ec);
}

} // namespace
