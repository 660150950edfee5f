// The MIDI system through the qib executable: a private application folder whose "mididrivers"
// folder holds only the loopback driver, and a temporary preferences folder. Settings written at
// quit match a file written by hand, come back in the next run, and re-create dynamic ports.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_qib.h"

namespace fs = std::filesystem;
using qib::test::run_qib_env;

namespace {

std::string slurp(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class midi_system_e2e : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/qib-midi-e2e-XXXXXX";
        dir_ = mkdtemp(tmpl);
        fs::create_directories(dir_ / "app" / "mididrivers");
        fs::create_directories(dir_ / "cfg");
    }
    void TearDown() override { fs::remove_all(dir_); }

    void with_loopmidi()
    {
        fs::copy(fs::path(QIB_MIDIDRIVERS) / "loopmidi.qbo", dir_ / "app" / "mididrivers" / "loopmidi.qbo",
                 fs::copy_options::recursive);
    }

    // Runs a patcher whose message box sends `messages` (each "; qib ...") after start-up, then
    // quits a little later.
    qib::test::ProcResult run(const std::string &messages)
    {
        fs::path pat = dir_ / "run.pat";
        // loadbang -> delay 20 -> the messages; delay 20 -> delay 100 -> quit, so that what the
        // messages started (input in the ring) is taken before the program quits.
        std::ofstream(pat)
            << "qib v2;#N vpatcher 20 40 420 340;#P newex 50 50 60 196617 loadbang;"
               "#P newex 50 80 60 196617 delay 20;#P message 50 100 120 196617 "
            << messages
            << ";#P newex 50 120 60 196617 delay 100;#P message 50 140 120 196617 \\; qib quit;"
               "#P connect 4 0 3 0;#P connect 3 0 2 0;#P connect 3 0 1 0;#P connect 1 0 0 0;#P pop;";
        auto r = run_qib_env(
            {"--headless", pat.string()},
            {"QIB_APP_FOLDER=" + (dir_ / "app").string(), "XDG_CONFIG_HOME=" + (dir_ / "cfg").string()},
            30000);
        EXPECT_FALSE(r.timed_out) << r.out << r.err;
        return r;
    }

    std::string settings() const { return slurp(dir_ / "cfg" / "qib" / "midi@loopmidi.txt"); }

    fs::path dir_;
};

} // namespace

TEST_F(midi_system_e2e, AutosetupWritesTheSettingsAndTheNextRunReadsThem)
{
    with_loopmidi();
    run("\\; qib midi autosetup");
    EXPECT_EQ(settings(), slurp(fs::path(QIB_FIXTURES) / "midi" / "midi@loopmidi.txt"));

    auto r = run("\\; qib midilist");
    EXPECT_NE(r.out.find("input ports\n"
                         " 1 -- Loop 1 (loopmidi) a 0 1 0\n"
                         " 2 -- Loop 2 (loopmidi) b 1 2 16\n"
                         "output ports\n"
                         " 1 -- Loop 1 (loopmidi) a 0 3 0\n"
                         " 2 -- Loop 2 (loopmidi) b 1 4 16\n"),
              std::string::npos)
        << r.out << r.err;
}

TEST_F(midi_system_e2e, BytesSentOutComeBackThroughTheRingAsWholeMessages)
{
    // Raw bytes out of "Loop 1" (a note, a note under running status, a real-time byte, a sysex)
    // and "Loop 2" (a program change) come back as one packet per message, which the scheduler
    // takes from the ring (the debug switch reports each).
    with_loopmidi();
    auto r = run("\\; qib debug 1 \\; qib midi driver send 1 144 60 100 62 0 248 240 1 2 247 "
                 "\\; qib midi driver send 2 192 5");
    std::vector<std::pair<long, std::string>> got;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        long n = 0;
        char port[64] = "";
        if (std::sscanf(line.c_str(), "got data %ld bytes port %63s", &n, port) == 2)
            got.emplace_back(n, port);
    }
    ASSERT_EQ(got.size(), 5u) << r.out << r.err;
    const long sizes[] = {3, 3, 1, 4, 2};
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i].first, sizes[i]) << i;
    for (size_t i = 1; i < 4; ++i)
        EXPECT_EQ(got[i].second, got[0].second) << "Loop 1 comes back on input Loop 1";
    EXPECT_NE(got[4].second, got[0].second) << "Loop 2 on input Loop 2";
}

TEST_F(midi_system_e2e, DynamicPortsAreWrittenAndMadeAgain)
{
    with_loopmidi();
    run("\\; qib midi autosetup \\; qib midi createinport Extra loopmidi");
    std::string s = settings();
    size_t create = s.find("#SM createport innum Extra;");
    ASSERT_NE(create, std::string::npos) << s;
    EXPECT_LT(create, s.find("#SM portabbrev innum Extra 0;"));
    EXPECT_NE(s.find("#SM portenable Extra 1 0;"), std::string::npos) << s;

    auto r = run("\\; qib midilist");
    EXPECT_NE(r.out.find(" 2 -- Loop 2 (loopmidi) b 1 2 16\n 3 -- Extra (loopmidi) - 2 5 0\noutput ports\n"),
              std::string::npos)
        << r.out << r.err;
    EXPECT_EQ(r.err.find("doesn't understand"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("doesn't understand"), std::string::npos) << r.out;
}

TEST_F(midi_system_e2e, PortMessagesReportTheirErrors)
{
    with_loopmidi();
    auto r = run(
        "\\; qib midi createinport Extra loopmidi \\; qib midi createinport Extra loopmidi "
        "\\; qib midi createinport X nosuch \\; qib midi deleteinport Extra \\; qib midi deleteoutport Nope "
        "\\; qib midi inportinfo Nope r \\; qib midi driver 3 \\; qib midilist");
    std::string all = r.out + r.err;
    EXPECT_NE(r.out.find(" 2 -- Loop 2 (loopmidi) - 1 2 0\noutput ports\n"), std::string::npos)
        << "Extra was deleted\n"
        << r.out;
    for (const char *line :
         {"sysmidi: createinport: port Extra already exists", "sysmidi: createinport: no driver nosuch",
          "sysmidi: deleteoutport: no port Nope", "sysmidi: inportinfo: no port Nope",
          "sysmidi_driver: bad message"})
        EXPECT_NE(all.find(line), std::string::npos) << line << "\n" << all;
}

TEST_F(midi_system_e2e, WithoutDriversStartUpSaysSoAndListsNothing)
{
    auto r = run("\\; qib midilist");
    std::string all = r.out + r.err;
    EXPECT_NE(all.find("\xE2\x80\xA2 error: No midi driver folder or default driver"), std::string::npos)
        << all;
    EXPECT_NE(r.out.find("input ports\noutput ports\n"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir_ / "cfg" / "qib" / "midi@loopmidi.txt"));
}

#if QIB_HAVE_ALSA
TEST_F(midi_system_e2e, WithoutTheFolderTheDefaultDriversFolderIsTried)
{
    // No "mididrivers" folder: the folder that holds the default driver "alsaseq" gives every
    // driver in it (here the loopback one; alsaseq itself needs a sequencer device).
    fs::remove_all(dir_ / "app" / "mididrivers");
    fs::create_directories(dir_ / "app" / "other");
    for (const char *d : {"loopmidi.qbo", "alsaseq.qbo"})
        fs::copy(fs::path(QIB_MIDIDRIVERS) / d, dir_ / "app" / "other" / d, fs::copy_options::recursive);
    auto r = run("\\; qib midilist");
    EXPECT_NE(r.out.find("input ports\n 1 -- Loop 1 (loopmidi) - 0 1 0\n"), std::string::npos)
        << r.out << r.err;
}
#endif
