// The MIDI drivers on the road to the first console line: both drivers in the application
// folder, the program run as a user would, its dynamic loader asked to list what it loads.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "run_qib.h"

namespace fs = std::filesystem;

namespace {

bool sequencer_may_exist()
{
    for (const char *node : {"/dev/snd/seq", "/dev/aloadSEQ"})
        if (access(node, F_OK) == 0 || errno != ENOENT)
            return true;
    return false;
}

} // namespace

// A run that reads no image and finds its fonts in their folder maps none of the libraries it
// opens only for those.
TEST(startup_road, ARunWithoutImagesMapsNoDecoderNorFontLookup)
{
    char tmpl[] = "/tmp/qib-road-XXXXXX";
    fs::path dir = mkdtemp(tmpl);
    fs::path pat = dir / "run.pat";
    std::ofstream(pat) << "qib v2;#N vpatcher 20 40 420 340;#P newex 50 50 60 196617 loadbang;"
                          "#P newex 50 80 60 196617 delay 20;#P message 50 100 120 196617 \\; qib quit;"
                          "#P connect 2 0 1 0;#P connect 1 0 0 0;#P pop;";
    auto r = qib::test::run_qib_env({"--headless", pat.string()}, {"LD_DEBUG=files"}, 30000);
    fs::remove_all(dir);
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    EXPECT_NE(r.err.find("libc.so"), std::string::npos) << "the loader's list is there\n" << r.err;
    // No text is measured or drawn: the console lays itself out only when its window is read.
    for (const char *lib : {"libjpeg", "libgif", "libfreetype", "libpng", "libbrotli"})
        EXPECT_EQ(r.err.find(lib), std::string::npos) << lib;
    if (access("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", R_OK) == 0 &&
        !std::getenv("QIB_FONT_DIR")) {
        EXPECT_EQ(r.err.find("libfontconfig"), std::string::npos);
    }
}

#if QIB_HAVE_ALSA
TEST(startup_road, WithoutASequencerTheAlsaDriverSaysSoAndTheLoopDriverServes)
{
    if (sequencer_may_exist())
        GTEST_SKIP() << "this machine has a sequencer device: the driver opens it";
    char tmpl[] = "/tmp/qib-road-XXXXXX";
    fs::path dir = mkdtemp(tmpl);
    fs::create_directories(dir / "app" / "mididrivers");
    fs::create_directories(dir / "cfg");
    for (const char *d : {"alsaseq.qbo", "loopmidi.qbo"})
        fs::copy(fs::path(QIB_MIDIDRIVERS) / d, dir / "app" / "mididrivers" / d, fs::copy_options::recursive);
    fs::path pat = dir / "run.pat";
    std::ofstream(pat) << "qib v2;#N vpatcher 20 40 420 340;#P newex 50 50 60 196617 loadbang;"
                          "#P newex 50 80 60 196617 delay 20;"
                          "#P message 50 100 120 196617 \\; qib midilist \\; qib quit;"
                          "#P connect 2 0 1 0;#P connect 1 0 0 0;#P pop;";
    auto r = qib::test::run_qib_env({"--headless", pat.string()},
                                    {"QIB_APP_FOLDER=" + (dir / "app").string(),
                                     "XDG_CONFIG_HOME=" + (dir / "cfg").string(), "LD_DEBUG=files"},
                                    30000);
    fs::remove_all(dir);
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    EXPECT_NE(r.out.find("alsaseq: no ALSA sequencer (No such file or directory): MIDI through ALSA is not "
                         "available\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("input ports\n 1 -- Loop 1 (loopmidi) - 0 1 0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("alsaseq.qbo/Contents/MacOS/alsaseq"), std::string::npos)
        << "the driver's bundle is loaded\n"
        << r.err;
    EXPECT_EQ(r.err.find("libasound"), std::string::npos) << "no device, so no ALSA library\n" << r.err;
}
#endif
