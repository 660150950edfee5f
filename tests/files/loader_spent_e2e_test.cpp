// A document larger than the steps in which a load gives its pages back, with abstractions
// loaded from its boxes in between: every box is made, as text and as a binary document.
#include "loader_test.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

class loader_e2e_spent : public qib::test::LoaderTest {};

TEST_F(loader_e2e_spent, a_large_document_makes_every_box_as_text_and_as_binary)
{
    constexpr int kBoxes = 20001;
    auto box_text = [](int i) {
        return i % 250 == 0 ? std::string("argtest ").append(std::to_string(i)).append(" x")
                            : std::string("+ ").append(std::to_string(i));
    };
    std::string doc = "qib v2;\n#N vpatcher 10 59 610 459;\n";
    for (int i = 0; i < kBoxes; ++i)
        doc += "#P newex 10 " + std::to_string(i % 400) + " 60 196617 " + box_text(i) + ";\n";
    doc += "#P pop;\n";

    char tmpl[] = "/tmp/qibspentXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    short tmp = qib::path_register(tmpl);
    t_binbuf *b = binbuf_new();
    char *p = doc.data();
    ASSERT_EQ(binbuf_text(b, &p, static_cast<long>(doc.size())), 0);
    ASSERT_GT(b->b_size, 512 * 1024);
    ASSERT_EQ(binbuf_write(b, "large.pat", tmp, 0), 0);
    ASSERT_EQ(binbuf_write(b, "large_binary.pat", tmp, 1), 0);
    freeobject(b);

    for (const char *name : {"large.pat", "large_binary.pat"}) {
        SCOPED_TRACE(name);
        qib::console_clear();
        t_patcher *pat = keep(fileload(name, tmp));
        ASSERT_NE(pat, nullptr) << text();
        std::vector<t_box *> bs = boxes(pat); // newest first
        ASSERT_EQ(bs.size(), static_cast<std::size_t>(kBoxes));
        for (int i = 0; i < kBoxes; ++i) {
            t_box *bx = bs[static_cast<std::size_t>(kBoxes - 1 - i)];
            ASSERT_EQ(text_of(bx), box_text(i));
            if (i % 250)
                continue;
            // The abstraction's own document was read, evaluated and spent inside the outer one,
            // with its box's arguments.
            std::vector<t_box *> inner = boxes(reinterpret_cast<t_patcher *>(bx->b_firstin));
            ASSERT_EQ(inner.size(), 1u);
            const std::string got = text_of(inner[0]),
                              want = std::string(" ").append(std::to_string(i)).append(" x 0");
            ASSERT_GE(got.size(), want.size());
            EXPECT_EQ(got.substr(got.size() - want.size()), want);
        }
        EXPECT_TRUE(lines().empty()) << text();
    }
    std::remove((std::string(tmpl) + "/large.pat").c_str());
    std::remove((std::string(tmpl) + "/large_binary.pat").c_str());
    rmdir(tmpl);
}

} // namespace
