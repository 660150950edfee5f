// The media row of the second round's user trial: a 16-bit PNG without a gamma chunk imports
// with the colours its samples hold, as the system's own converters read them.
#include <gtest/gtest.h>

#include <qib/qib_media.h>

#include "files/paths.h"
#include "platform/gfx/draw.h"
#include "program_fixture.h"

namespace qib::test {
namespace {

class Imports : public ProgramTest {
public:
    Imports() { ProgramTest::SetUp(); }
    ~Imports() override { ProgramTest::TearDown(); }
    void TestBody() override {}
};

TEST(found2_e2e, media_a_16_bit_png_without_gamma_imports_its_own_colours)
{
    Imports program;
    // Samples (0, 0, 0xC0C0), (0x8080, 0x4040, 0xFFFF), (0x1234, 0xABCD, 0x0101), white; pngtopnm
    // and ImageMagick read them as the 8-bit colours below.
    const short folder = path_register(std::string(QIB_FIXTURES) + "/media");
    ASSERT_NE(folder, 0);
    t_gworld gp = nullptr;
    ASSERT_EQ(qtimage_open("rgb16-nogamma.png", folder, &gp, nullptr), 0);
    auto *w = static_cast<gfx::GrafPort *>(gp);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(gfx::GetPixelRGB(w, 0, 0) & 0xFFFFFF, 0x0000C0u);
    EXPECT_EQ(gfx::GetPixelRGB(w, 1, 0) & 0xFFFFFF, 0x8040FFu);
    EXPECT_EQ(gfx::GetPixelRGB(w, 0, 1) & 0xFFFFFF, 0x12AB01u);
    EXPECT_EQ(gfx::GetPixelRGB(w, 1, 1) & 0xFFFFFF, 0xFFFFFFu);
    gfx::DisposeGWorld(w);
}

} // namespace
} // namespace qib::test
