// The plug-in SDK as a developer meets it: the build installed into an empty prefix, the example
// externals built from an empty folder against that prefix alone (through its CMake package and
// through its pkg-config file), and the installed program loading them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "installed_prefix.h"
#include "plugin_scene.h"
#include "run_qib.h"

namespace {

namespace fs = std::filesystem;
using qib::test::ProcResult;

using qib::test::configure_against;
using qib::test::install_build;
using qib::test::quoted;
using qib::test::sh;
using qib::test::slurp;

class Scratch {
public:
    Scratch()
    {
        char tmpl[] = "/tmp/qib-sdk-XXXXXX";
        const char *made = mkdtemp(tmpl);
        dir = made ? made : "";
    }
    ~Scratch()
    {
        std::error_code ec;
        if (!std::getenv("QIB_KEEP_SCENE"))
            fs::remove_all(dir, ec);
    }
    std::string dir;
};

std::vector<fs::path> example_sources()
{
    std::vector<fs::path> out;
    for (const auto &e : fs::directory_iterator(fs::path(QIB_SOURCE_DIR) / "examples/externals"))
        if (e.path().extension() == ".c")
            out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(install_sdk, examples_build_against_an_installed_prefix_and_load)
{
    Scratch s;
    ASSERT_FALSE(s.dir.empty());
    const std::string prefix = s.dir + "/prefix", log = s.dir + "/log.txt";
    ASSERT_TRUE(install_build(prefix, log)) << slurp(log);
    for (const char *f : {"include/qib/qib.h", "lib/libqibapi.so", "lib/cmake/qib/qibConfig.cmake",
                          "lib/pkgconfig/qib.pc", "bin/qib"})
        EXPECT_TRUE(fs::exists(prefix + "/" + f)) << f;

    // An empty folder: the example sources and a project naming nothing but the package.
    const std::string src = s.dir + "/externals", build = s.dir + "/build";
    fs::create_directories(src);
    std::vector<std::string> names;
    std::string project =
        "cmake_minimum_required(VERSION 3.20)\nproject(externals C)\nfind_package(qib REQUIRED)\n";
    for (const fs::path &c : example_sources()) {
        fs::copy_file(c, src + "/" + c.filename().string());
        const std::string name = c.stem().string();
        names.push_back(name);
        project += "qib_add_bundle(" + name + " " + name + " " + c.filename().string() + ")\n";
    }
    ASSERT_GE(names.size(), 2u);
    std::ofstream(src + "/CMakeLists.txt") << project;
    ASSERT_TRUE(configure_against(src, build, prefix, log)) << slurp(log);
    ASSERT_TRUE(sh("cmake --build " + quoted(build), log)) << slurp(log);
    for (const std::string &n : names)
        EXPECT_TRUE(fs::exists(build + "/" + n + ".qbo/Contents/MacOS/" + n)) << n;
    // The headers name nothing of the source tree: every include came from the prefix.
    EXPECT_EQ(slurp(build + "/build.ninja").find(QIB_SOURCE_DIR), std::string::npos);

    // The same external through pkg-config, with the compiler alone.
    ASSERT_TRUE(sh("PKG_CONFIG_PATH=" + quoted(prefix + "/lib/pkgconfig") + " cc -std=c11 -shared -fPIC -o " +
                       quoted(s.dir + "/tadd_pc.so") + " " + quoted(src + "/tadd.c") + " $(PKG_CONFIG_PATH=" +
                       quoted(prefix + "/lib/pkgconfig") + " pkg-config --cflags --libs qib)",
                   log))
        << slurp(log);

    // The installed program loads the bundles from a patcher's folder.
    const std::string play = s.dir + "/play";
    fs::create_directories(play + "/config");
    for (const std::string &n : names)
        fs::copy(build + "/" + n + ".qbo", play + "/" + n + ".qbo", fs::copy_options::recursive);
    std::ofstream(play + "/t.pat")
        << "qib v2;\r#N vpatcher 20 40 420 340;\r"
           "#P newex 50 50 60 196617 loadbang;\r"
           "#P message 50 80 60 196617 3;\r"
           "#P newex 50 110 60 196617 tadd 4;\r"
           "#P newex 150 110 60 196617 nadd 10;\r"
           "#P newex 50 140 60 196617 print t;\r"
           "#P newex 150 140 60 196617 print n;\r"
           "#P connect 5 0 4 0;\r#P connect 4 0 3 0;\r#P connect 4 0 2 0;\r"
           "#P connect 3 0 1 0;\r#P connect 2 0 0 0;\r"
           "#P message 300 50 60 196617 \\; qib quit;\r#P connect 6 0 0 0;\r#P pop;\r";
    setenv("XDG_CONFIG_HOME", (play + "/config").c_str(), 1);
    ProcResult r = qib::test::run_qib_at(prefix + "/bin/qib", {"--headless", play + "/t.pat"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    auto lines = qib::test::lines_of(r.out);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "t: 7"), lines.end()) << r.out;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "n: 13"), lines.end()) << r.out;
}

} // namespace
