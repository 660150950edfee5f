/*
 * Parses one resource file from memory in three conditions: whole, damaged, and wrapped in an
 * AppleDouble sidecar. parse returns 0, or -1 with a message in error(), and the lookups then read
 * what it stored. The fixture holds four resources of three types.
 */
#include "files_support.h"

#include "platform/files/resource_map.h"

namespace {

using qib::fs::ResourceMap;
using qib::test::FilesTest;

class files_resmap : public FilesTest {};

std::string fixture() { return FilesTest::slurp(std::string(QIB_FIXTURES) + "/files/resmap.rsrc"); }

TEST_F(files_resmap, reads_every_type_and_id)
{
    std::string bytes = fixture();
    ASSERT_FALSE(bytes.empty());
    ResourceMap m;
    ASSERT_EQ(m.parse(bytes), 0) << m.error();
    EXPECT_EQ(m.types(),
              (std::vector<uint32_t>{QIB_FOURCC('S', 'T', 'R', '#'), QIB_FOURCC('T', 'E', 'X', 'T'),
                                     QIB_FOURCC('P', 'I', 'C', 'T')}));
    ASSERT_EQ(m.resources().size(), 4u);
    const auto *s = m.find(QIB_FOURCC('S', 'T', 'R', '#'), 128);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->name, "menu items");
    EXPECT_EQ(s->attrs, 0x20);
    // The length 10 is spelled out because the data starts with a zero byte, where a plain C
    // string would end.
    EXPECT_EQ(s->data, std::string("\x00\x02\x03One\x03Two", 10));
    ASSERT_NE(m.find(QIB_FOURCC('S', 'T', 'R', '#'), 129), nullptr);
    EXPECT_EQ(m.find(QIB_FOURCC('S', 'T', 'R', '#'), 129)->name, "");
    const auto *t = m.find_named(QIB_FOURCC('T', 'E', 'X', 'T'), "hello");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->id, 1000);
    EXPECT_EQ(t->data, "Hello, world\r");
    // Ids are signed, so -1 is an ordinary id. A resource with no data is still found, while a
    // missing one gives null.
    ASSERT_NE(m.find(QIB_FOURCC('P', 'I', 'C', 'T'), -1), nullptr);
    EXPECT_EQ(m.find(QIB_FOURCC('P', 'I', 'C', 'T'), -1)->data, "");
    EXPECT_EQ(m.find(QIB_FOURCC('T', 'E', 'X', 'T'), 1), nullptr);
}

TEST_F(files_resmap, truncated_and_corrupt_copies_are_errors)
{
    std::string bytes = fixture();
    ResourceMap m;
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        // Every cut copy either fails cleanly or (cut inside unused padding) still parses.
        std::string cut = bytes.substr(0, n);
        if (m.parse(cut) == 0)
            ADD_FAILURE() << "a copy cut at " << n << " parsed";
    }
    // Flip every byte of the map and data in turn: never a read outside the buffer (checked under asan).
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::string bad = bytes;
        bad[i] = static_cast<char>(bad[i] ^ 0xFF);
        // The result is not checked, since a flipped byte inside a resource's data can leave a
        // valid map.
        m.parse(bad);
    }
    std::string huge = bytes;
    // The offset is big-endian, so these two high bytes alone make it at least 0x7f7f0000, about
    // two billion.
    huge[4] = huge[5] = '\x7f'; // map offset far past the end
    EXPECT_EQ(m.parse(huge), -1);
    EXPECT_FALSE(m.error().empty());
}

TEST_F(files_resmap, sidecar_resource_fork)
{
    std::string fork = fixture();
    std::string ad = std::string("\x00\x05\x16\x07\x00\x02\x00\x00", 8) + std::string(16, '\0') +
                     std::string("\x00\x01", 2);
    // The header takes 8 + 16 + 2 = 26 bytes and its single entry 12 more, so the fork starts at
    // byte 38.
    uint32_t off = 38, len = static_cast<uint32_t>(fork.size());
    auto be = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    ad += be(2) + be(off) + be(len) + fork;
    auto entry = qib::fs::appledouble_entry(ad, 2);
    ASSERT_TRUE(entry.has_value());
    ResourceMap m;
    ASSERT_EQ(m.parse(*entry), 0);
    EXPECT_EQ(m.resources().size(), 4u);
    // One byte short, the entry would end past the buffer, and it is refused rather than returned
    // cut.
    EXPECT_FALSE(qib::fs::appledouble_entry(ad.substr(0, ad.size() - 1), 2).has_value());
}

} // namespace
