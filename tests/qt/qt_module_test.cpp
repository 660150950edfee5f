// A run with windows loads the window module from the build tree, found from the executable's
// own path, and with it Qt.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "x_session.h"

namespace qib::test {
namespace {

namespace fs = std::filesystem;

TEST(qt_module, a_windowed_run_loads_the_module_beside_the_program)
{
    XServer x;
    if (!x.ok())
        GTEST_SKIP() << x.why();
    char tmpl[] = "/tmp/qib-module-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    fs::path dir = tmpl;
    fs::create_directories(dir / "runtime");
    fs::permissions(dir / "runtime", fs::perms::owner_all);
    // Started from another folder, so that the module can only be found from the program's path.
    fs::path was = fs::current_path();
    fs::current_path(dir);
    std::string maps;
    {
        QibProcess qib(x,
                       {QIB_BINARY, "--trace-startup", std::string(QIB_FIXTURES) + "/player/stays_open.pat"},
                       {{"XDG_CONFIG_HOME", (dir / "config").string()},
                        {"XDG_RUNTIME_DIR", (dir / "runtime").string()},
                        {"QT_QPA_PLATFORM", ""},
                        {"LD_LIBRARY_PATH", ""}});
        EXPECT_TRUE(poll_until([&] { return qib.err().find("qib: app_run") != std::string::npos; }))
            << qib.err();
        std::ifstream in("/proc/" + std::to_string(qib.pid()) + "/maps");
        std::ostringstream all;
        all << in.rdbuf();
        maps = all.str();
        EXPECT_EQ(qib.err().find("window module"), std::string::npos) << qib.err();
        EXPECT_EQ(qib.err().find("running without windows"), std::string::npos) << qib.err();
        qib.signal(SIGTERM);
        qib.wait();
    }
    fs::current_path(was);
    fs::remove_all(dir);
    fs::path module = (fs::path(QIB_BINARY).parent_path().parent_path() / "lib" / "qib" / "qib-qt.so");
    EXPECT_NE(maps.find(module.string()), std::string::npos) << maps;
    EXPECT_NE(maps.find("libQt6Widgets"), std::string::npos) << maps;
}

} // namespace
} // namespace qib::test
