// Where the program looks at start: an installed program (PREFIX/bin/qib) takes PREFIX/share/qib
// as its application folder, and a program alone in its folder takes that folder; either way it
// reads the startup folder "init" of its application folder, and nothing else beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "run_qib.h"

namespace {

namespace fs = std::filesystem;
using qib::test::ProcResult;

std::string fixture(const char *name) { return std::string(QIB_FIXTURES) + "/player/" + name; }

struct TempTree {
    fs::path root = fs::temp_directory_path() / ("qib_startup_" + std::to_string(getpid()));
    TempTree() { fs::remove_all(root); }
    ~TempTree() { fs::remove_all(root); }
    // A copy of the program at `rel`, with a startup item in `init_rel`.
    std::string place(const std::string &rel, const std::string &init_rel)
    {
        fs::path exe = root / rel;
        fs::create_directories(exe.parent_path());
        fs::copy_file(qib::test::qib_binary(), exe);
        fs::create_directories(root / init_rel);
        fs::copy_file(fixture("startup_item.pat"), root / init_rel / "startup_item.pat");
        return exe.string();
    }
};

TEST(startup_folder, an_installed_program_reads_its_share_folder)
{
    struct Case {
        const char *exe;
        const char *init;  // where the startup item is
        const char *decoy; // an init folder that must not be read, or ""
        bool reads;
    } cases[] = {
        {"prefix/bin/qib", "prefix/share/qib/init", "prefix/bin/init", true},
        {"alone/qib", "alone/init", "", true},
        {"prefix2/bin/qib", "prefix2/bin/init", "", true}, // no share/qib: bin/ is the folder
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.exe);
        TempTree t;
        std::string exe = t.place(c.exe, c.init);
        if (*c.decoy) {
            fs::create_directories(t.root / c.decoy);
            fs::copy_file(fixture("startup_decoy.pat"), t.root / c.decoy / "decoy.pat");
        }
        ProcResult r = qib::test::run_qib_at(exe, {"--headless", fixture("quit.pat")});
        ASSERT_FALSE(r.timed_out) << r.out << r.err;
        ASSERT_TRUE(WIFEXITED(r.status)) << r.err;
        EXPECT_EQ(r.out.find("startup: from the startup folder") != std::string::npos, c.reads)
            << r.out << r.err;
        EXPECT_EQ(r.out.find("from a folder not read"), std::string::npos) << r.out;
    }
}

// Installed as `cmake --install` lays it out, the program finds the plug-in library in PREFIX/lib
// and its MIDI drivers in its application folder, PREFIX/share/qib/mididrivers.
TEST(startup_folder, an_installed_program_loads_its_plugin_library_and_midi_drivers)
{
    TempTree t;
    std::string exe = t.place("prefix/bin/qib", "prefix/share/qib/init");
    const fs::path built = fs::path(qib::test::qib_binary()).parent_path();
    fs::create_directories(t.root / "prefix/lib");
    fs::copy_file(built / "libqibapi.so", t.root / "prefix/lib/libqibapi.so");
    fs::copy(built / "mididrivers", t.root / "prefix/share/qib/mididrivers", fs::copy_options::recursive);
    ProcResult r = qib::test::run_qib_at(exe, {"--headless", fixture("quit.pat")});
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    ASSERT_TRUE(WIFEXITED(r.status)) << r.err;
    const std::string all = r.out + r.err;
    EXPECT_EQ(all.find("unable to load"), std::string::npos) << all;
    EXPECT_EQ(all.find("No midi driver folder or default driver"), std::string::npos) << all;
    EXPECT_NE(r.out.find("startup: from the startup folder"), std::string::npos) << all;
}

} // namespace
