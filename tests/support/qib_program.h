// The program brought up in a test process as `qib --headless` brings it up (the same start-up,
// with a preferences folder of the test's own), a scratch folder for files, the patcher text
// the saver writes, and the console read back as lines.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "patcher_text.h"
#include "qib_test.h"

#include "files/paths.h"
#include "patcher/patcher.h"
#include "patcher/save.h"

namespace qib::test {

// The program started by a test ends with the test process, through its own shut-down.
class StartedProgramShutDown : public ::testing::Environment {
public:
    void TearDown() override
    {
        if (started())
            app_shutdown();
        started() = false;
    }
    static bool &started()
    {
        static bool s = false;
        return s;
    }
};

class StartedProgram : public ::testing::Test {
public:
    // Called with the new configuration folder before the program starts (once per process):
    // where a test puts the preference files start-up reads.
    static std::function<void(const std::string &config_home)> &before_start()
    {
        static std::function<void(const std::string &)> f;
        return f;
    }

protected:
    void SetUp() override
    {
        bool &started = StartedProgramShutDown::started();
        if (!started) {
            ::testing::AddGlobalTestEnvironment(new StartedProgramShutDown);
            char templ[] = "/tmp/qib-program-XXXXXX";
            if (mkdtemp(templ)) {
                setenv("XDG_CONFIG_HOME", templ, 1);
                if (before_start())
                    before_start()(templ);
            }
            StartOptions options;
            options.headless = true;
            app_startup(options);
            started = true;
        }
        console_clear();
        char templ[] = "/tmp/qib-scratch-XXXXXX";
        if (mkdtemp(templ)) {
            dir_ = templ;
            folder_ = path_register(dir_);
        }
    }
    void TearDown() override
    {
        std::error_code ec;
        if (!dir_.empty())
            std::filesystem::remove_all(dir_, ec);
    }
    static std::vector<std::string> lines() { return console_utf8_lines(); }
    static std::string text() { return console_utf8_text(); }
    static int count(const std::string &line)
    {
        int n = 0;
        for (const std::string &l : lines())
            n += l == line;
        return n;
    }
    void write_file(const std::string &name, const std::string &bytes) const
    {
        std::ofstream out(dir_ + "/" + name, std::ios::binary);
        out << bytes;
    }
    std::string read_file(const std::string &name) const
    {
        std::ifstream in(dir_ + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The lines the saver writes for a patcher, as text (the version line first).
    static std::string patcher_text(t_patcher *p) { return saved_patcher_text(p); }

    std::string dir_;
    short folder_ = 0;
};

} // namespace qib::test
