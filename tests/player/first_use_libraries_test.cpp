// The system libraries the program opens at their first use (FreeType for text, libpng for PNG
// files), made unusable by a stand-in found first: a library without their names, or a file that
// is no library at all. The text or PNG step fails with the loader's reason; the run goes on.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "run_qib.h"

namespace fs = std::filesystem;

namespace {

enum class StandIn { nameless, not_a_library };

struct Case {
    const char *soname;
    StandIn stand_in;
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.soname << (c.stand_in == StandIn::nameless ? " without its names" : " not a library");
}

class first_use_libraries : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/qib-firstuse-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        fs::create_directories(dir_ / "lib");
        lib_ = dir_ / "lib" / GetParam().soname;
        if (GetParam().stand_in == StandIn::nameless)
            fs::copy_file(QIB_NAMELESS_MODULE, lib_);
        else
            std::ofstream(lib_) << "not a library\n";
        doc_ = dir_ / "notes.txt";
        std::ofstream(doc_, std::ios::binary) << "first line\rsecond line\r";
    }
    void TearDown() override { fs::remove_all(dir_); }

    qib::test::ProcResult print()
    {
        return qib::test::run_qib_env({"--headless", "--print", doc_.string()},
                                      {"LD_LIBRARY_PATH=" + (dir_ / "lib").string()}, 30000);
    }

    fs::path dir_, lib_, doc_;
};

// A page is drawn without glyphs when FreeType cannot start, as when the font files are missing,
// and written; a page that cannot be written says why.
TEST_P(first_use_libraries, TheStepFailsWithTheLoadersReasonAndTheRunEnds)
{
    qib::test::ProcResult r = print();
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    ASSERT_TRUE(WIFEXITED(r.status)) << "status " << r.status << "\n" << r.out << r.err;
    std::string page = doc_.string() + "-page-1.png";
    if (std::string(GetParam().soname) == "libfreetype.so.6") {
        EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.err;
        EXPECT_TRUE(fs::exists(page)) << r.err;
        return;
    }
    EXPECT_FALSE(fs::exists(page));
    EXPECT_EQ(WEXITSTATUS(r.status), 1) << "a page that was not written is not printed\n" << r.err;
    EXPECT_NE(r.err.find("nothing was printed"), std::string::npos) << r.err;
    std::string reason = GetParam().stand_in == StandIn::nameless
                             ? "libpng16.so.16: no png_image_begin_read_from_file"
                             : lib_.string() + ": ";
    EXPECT_NE(r.err.find("qib: " + page + ": " + reason), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(, first_use_libraries,
                         ::testing::Values(Case{"libfreetype.so.6", StandIn::nameless},
                                           Case{"libfreetype.so.6", StandIn::not_a_library},
                                           Case{"libpng16.so.16", StandIn::nameless},
                                           Case{"libpng16.so.16", StandIn::not_a_library}),
                         [](const ::testing::TestParamInfo<Case> &i) {
                             std::string n = i.param.soname[3] == 'f' ? "freetype" : "png";
                             return n +
                                    (i.param.stand_in == StandIn::nameless ? "_nameless" : "_not_a_library");
                         });

} // namespace
