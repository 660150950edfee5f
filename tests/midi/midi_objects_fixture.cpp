/*
 * Starts the program once per test process and lets tests load patchers into it. The first suite
 * builds a temporary folder, sets the environment to it and starts the program; later suites find
 * the started flag set and share both. Patchers are written there as files and loaded by name.
 */
#include "midi_objects_fixture.h"

#include <cstdlib>

namespace fs = std::filesystem;

namespace qib::test {

namespace {

bool s_started = false;
fs::path s_dir;
short s_folder = 0;
int s_loaded = 0;

// The program ends with the test process, through its own shut-down.
class ShutDown : public ::testing::Environment {
public:
    void TearDown() override
    {
        // The program stops before its folder is removed; if it never started, only the folder
        // goes.
        if (s_started)
            app_shutdown();
        s_started = false;
        std::error_code ec;
        if (!s_dir.empty())
            fs::remove_all(s_dir, ec);
    }
};

[[maybe_unused]] ::testing::Environment *const s_shutdown = ::testing::AddGlobalTestEnvironment(new ShutDown);

} // namespace

void MidiProgramTest::SetUpTestSuite()
{
    if (s_started)
        return;
    char tmpl[] = "/tmp/qib-midi-objects-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    s_dir = tmpl;
    fs::create_directories(s_dir / "app" / "mididrivers");
    fs::create_directories(s_dir / "cfg");
    fs::create_directories(s_dir / "patchers");
    fs::copy(fs::path(QIB_MIDIDRIVERS) / "loopmidi.qbo", s_dir / "app" / "mididrivers" / "loopmidi.qbo",
             fs::copy_options::recursive);
    // The shipped patchers (the MIDI Setup window's), as an installed application folder has them.
    fs::copy(QIB_PATCHERS, s_dir / "app" / "patchers", fs::copy_options::recursive);
    // The environment has to be in place before app_startup runs.
    setenv("QIB_APP_FOLDER", (s_dir / "app").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (s_dir / "cfg").c_str(), 1);
    setenv("QIB_API_LIBRARY", QIB_API_LIB, 1);
    StartOptions options;
    options.headless = true;
    app_startup(options);
    s_started = true;
    qib_midi("autosetup");
    s_folder = path_register((s_dir / "patchers").string());
}

void *MidiProgramTest::load(const Patch &p)
{
    std::string name = "p";
    // The count runs on across tests, so p1.pat is never rewritten by a later load.
    name += std::to_string(++s_loaded);
    name += ".pat";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // fileload opens it.
    std::ofstream(s_dir / "patchers" / name) << p.text();
    void *x = fileload(name.c_str(), s_folder);
    EXPECT_NE(x, nullptr) << p.text() << "\n" << text();
    if (x)
        made_.push_back(static_cast<t_object *>(x));
    return x;
}

} // namespace qib::test
