// The readers of outside bytes the loader adds: the code fragment member walk and the cutting of
// a loader's reason into console lines.
#include <gtest/gtest.h>

#include "../../fuzz/cfrg_fuzz.h"
#include "plugin_scene.h"
#include "platform/dl/dl.h"
#include "plugins/cfrg.h"

namespace {

TEST(plugins_cfrg, members_are_walked_in_order)
{
    std::string r = qib::test::cfrg_resource({"first", "Second", ""});
    std::uint32_t count = 0;
    auto members = qib::cfrg_members(r, &count);
    EXPECT_EQ(count, 3u);
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0].name, "first");
    EXPECT_EQ(members[0].offset, 100u);
    EXPECT_EQ(members[1].name, "Second");
    EXPECT_EQ(members[1].offset, 200u);
    EXPECT_EQ(members[1].length, 50u);
    EXPECT_EQ(members[2].name, "");
}

TEST(plugins_cfrg, cut_claiming_and_corrupt_data_stays_inside_the_bytes)
{
    std::string r = qib::test::cfrg_resource({"alpha", "beta"});
    // Tries each proper prefix, from empty to one byte short. A member cut off midway must be left
    // out, not returned with part of its name.
    for (std::size_t n = 0; n < r.size(); ++n) {
        auto members = qib::cfrg_members(std::string_view(r).substr(0, n));
        EXPECT_LE(members.size(), 2u);
        for (const auto &m : members)
            EXPECT_TRUE(m.name == "alpha" || m.name == "beta");
    }
    std::string claims = r;
    // The walk must end with the bytes, whatever the count says, and so still give two.
    claims[28] = claims[29] = claims[30] = claims[31] = '\xff'; // four thousand million members
    EXPECT_EQ(qib::cfrg_members(claims).size(), 2u);
    std::string zero_size = r;
    // Bytes 72 and 73 lie in the first member, 40 bytes past the 32 before it. The walk stops
    // there, so the second member is not returned either.
    zero_size[32 + 40] = zero_size[32 + 41] = 0; // a member that would not move the walk on
    EXPECT_TRUE(qib::cfrg_members(zero_size).empty());
    // Inverts one byte at a time; no result is compared, the reader only has to come through each
    // variant.
    for (std::size_t i = 0; i < r.size(); ++i) {
        std::string flipped = r;
        flipped[i] = static_cast<char>(~flipped[i]);
        cfrg_fuzz_one(reinterpret_cast<const std::uint8_t *>(flipped.data()), flipped.size());
    }
}

TEST(plugins_cfrg, a_reason_is_cut_at_newlines_and_every_255_bytes)
{
    struct Case {
        std::string text;
        std::vector<std::size_t> sizes;
    };
    // Newlines belong to no piece and empty pieces are dropped, so a newline right after a full
    // 255 adds nothing. A NUL cuts only its own line: "hidden" is lost, "shown" gives 5. The
    // length 13 is spelled out because a plain C string would end at the leading NUL.
    const std::vector<Case> cases = {
        {std::string(600, 'a'), {255, 255, 90}},   {"one\ntwo\nthree\n", {3, 3, 5}},
        {std::string(255, 'b') + "\nc", {255, 1}}, {"\n\n", {}},
        {std::string("\0hidden\nshown", 13), {5}},
    };
    for (const Case &c : cases) {
        auto pieces = qib::dl::pieces(c.text);
        std::vector<std::size_t> sizes;
        for (const auto &p : pieces)
            sizes.push_back(p.size());
        EXPECT_EQ(sizes, c.sizes) << c.text.substr(0, 20);
    }
}

} // namespace
