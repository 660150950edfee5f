/*
 * Starts the program once per test process and gives each test a cleared console and, on request,
 * a scratch folder. The first SetUp sets s_started after app_startup, and the global environment's
 * TearDown calls app_shutdown only if it is set, so a run that never used the fixture shuts
 * nothing down. Console lines are converted from MacRoman, so tests compare UTF-8.
 */
#include "program_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/startup.h"
#include "files/paths.h"

namespace qib::test {

namespace {

bool s_started = false;

// The program started by a test ends with the test process, through its own shut-down.
class ShutDown : public ::testing::Environment {
public:
    void TearDown() override
    {
        if (s_started)
            app_shutdown();
        s_started = false;
    }
};

// Registered during static initialisation, before the tests run; googletest owns and deletes the
// object.
[[maybe_unused]] ::testing::Environment *const s_shutdown = ::testing::AddGlobalTestEnvironment(new ShutDown);

} // namespace

void ProgramTest::SetUp()
{
    if (!s_started) {
        char templ[] = "/tmp/qib-program-XXXXXX";
        if (mkdtemp(templ))
            setenv("XDG_CONFIG_HOME", templ, 1);
        StartOptions options;
        options.headless = true;
        app_startup(options);
        s_started = true;
    }
    console_clear();
}

void ProgramTest::TearDown()
{
    if (!dir_.empty()) {
        std::error_code ec;
        // A test may have taken rights away from its folder, which would stop the removal.
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(dir_, ec);
    }
}

short ProgramTest::scratch_folder()
{
    char templ[] = "/tmp/qib-scratch-XXXXXX";
    if (!mkdtemp(templ))
        return 0;
    dir_ = templ;
    return path_register(dir_);
}

std::vector<std::string> ProgramTest::lines()
{
    std::vector<std::string> out;
    for (auto &l : console_lines())
        out.push_back(macroman_to_utf8(l));
    return out;
}

std::string ProgramTest::text()
{
    std::string out;
    for (auto &l : lines())
        out += l + "\n";
    return out;
}

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void spill(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

} // namespace qib::test
