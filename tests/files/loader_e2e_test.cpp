/*
 * Loads small patcher documents through newload, fileload and memload, then checks the boxes made,
 * the console lines printed and, at the end, what stays live. The documents are fixtures, text
 * held in memory, or files that a test writes into a temporary folder of its own. A patcher handed
 * to keep is freed by the fixture's TearDown, newest first, even when an assertion ends the test
 * early. The binary copies go through a t_binbuf: text is parsed into it, written out, the buffer
 * freed, and the file loaded back.
 */
#include "loader_test.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <fstream>

#include "files/binfile.h"
#include "files/load_context.h"

namespace {

using qib::test::LoaderTest;

class loader_e2e : public LoaderTest {};

TEST_F(loader_e2e, unknown_name_gives_a_placeholder_and_one_line)
{
    const char *text = "#N vpatcher 10 10 400 400;\n#P newex 10 10 60 196617 nosuchclass 1 2;\n#P pop;\n";
    t_patcher *pat = keep(qib::test::eval_text(text));
    ASSERT_NE(pat, nullptr);
    std::vector<t_box *> bs = boxes(pat);
    ASSERT_EQ(bs.size(), 1u);
    // The box keeps its whole line, class name and arguments, although no object of that class
    // could be made.
    EXPECT_EQ(text_of(bs[0]), "nosuchclass 1 2");
    EXPECT_EQ(lines(), std::vector<std::string>{"nosuchclass: No such object"});
}

TEST_F(loader_e2e, a_patcher_that_includes_itself_is_refused)
{
    t_atom none[1];
    t_patcher *outer = keep(newload(gensym("selfload"), 0, none));
    ASSERT_NE(outer, nullptr);
    std::vector<std::string> got = lines();
    // Guards the two indexed reads below while leaving room for further console output.
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0], "patcher attempting to load itself: Root:" + std::string(QIB_FIXTURES) +
                          "/loader/selfload.pat");
    EXPECT_EQ(got[1],
              "perhaps you have mistakenly named a patcher file the same name as an object it contains. "
              "this is not permitted.");
    std::vector<t_box *> bs = boxes(outer);
    // Only the inner load is refused: the outer patcher survives, and the box that named it stays
    // with its text.
    ASSERT_EQ(bs.size(), 1u);
    EXPECT_EQ(text_of(bs[0]), "selfload");
}

TEST_F(loader_e2e, a_binary_copy_loads_to_the_same_boxes)
{
    const char *text = "qib v2;\n#N vpatcher 10 10 400 400;\n#P newex 10 10 60 196617 + 5;\n"
                       "#P newex 10 60 60 196617 print sum;\n#P newex 100 10 60 196617 metro 100 foo;\n"
                       "#P connect 2 0 1 0;\n#P pop;\n";
    std::string dir = std::string(QIB_FIXTURES) + "/loader";
    // mkdtemp writes the generated name over the X's, so this must be a writable array, and the
    // folder can be registered only after that call.
    char tmpl[] = "/tmp/qibloaderXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    short tmp = qib::path_register(tmpl);
    t_binbuf *b = binbuf_new();
    char *p = const_cast<char *>(text);
    ASSERT_EQ(binbuf_text(b, &p, static_cast<long>(std::strlen(text))), 0);
    ASSERT_EQ(binbuf_write(b, "copy.pat", tmp, 1), 0);
    // With the buffer gone before the load, the boxes compared below can come only from the file.
    freeobject(b);
    std::ifstream in(std::string(tmpl) + "/copy.pat", std::ios::binary);
    char head[4] = {};
    in.read(head, 4);
    // The header contains NUL bytes, so the length is given; a plain C string would stop after the
    // first byte.
    EXPECT_EQ(std::string(head, 4), std::string("\x02\0\0\0", 4));

    t_patcher *bin = keep(fileload("copy.pat", tmp));
    ASSERT_NE(bin, nullptr);
    std::vector<std::string> texts;
    for (t_box *bx : boxes(bin))
        texts.push_back(text_of(bx));
    EXPECT_EQ(texts, (std::vector<std::string>{"metro 100 foo", "print sum", "+ 5"})); // newest first
    EXPECT_FALSE(bin->p_noedit);
    EXPECT_TRUE(lines().empty()) << KernelTest::text();
    std::remove((std::string(tmpl) + "/copy.pat").c_str());
    rmdir(tmpl);
}

TEST_F(loader_e2e, protected_binary_files_are_no_edit)
{
    char tmpl[] = "/tmp/qibloaderXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    short tmp = qib::path_register(tmpl);
    const char *text = "#N vpatcher 10 10 400 400;\n#P newex 10 10 60 196617 + 5;\n#P pop;\n";
    t_binbuf *b = binbuf_new();
    char *p = const_cast<char *>(text);
    binbuf_text(b, &p, static_cast<long>(std::strlen(text)));
    // The flag is up only while the file is written. It is down again before fileload, so p_noedit
    // on the loaded patcher has to come from the file itself.
    qib::g_qib_paranoid = true;
    ASSERT_EQ(binbuf_write(b, "prot.pat", tmp, 1), 0);
    qib::g_qib_paranoid = false;
    freeobject(b);
    t_patcher *pat = keep(fileload("prot.pat", tmp));
    ASSERT_NE(pat, nullptr);
    EXPECT_TRUE(pat->p_noedit);
    EXPECT_FALSE(qib::LoadContext::current().no_unlock); // the flag is the load's own and ends with it
    std::remove((std::string(tmpl) + "/prot.pat").c_str());
    rmdir(tmpl);
}

// A file that is not a patcher opens as it is in a text window.
TEST_F(loader_e2e, a_file_that_is_not_a_patcher_opens_in_a_text_window)
{
    EXPECT_EQ(fileload("notapatcher.txt", folder_), nullptr);
    EXPECT_EQ(lines(), std::vector<std::string>{});
    // Taking the text also frees the window; the fixture would not, as fileload returned nothing
    // to keep.
    EXPECT_EQ(qib::test::take_text_window("notapatcher.txt"),
              std::optional<std::string>("just some words;\r"));
}

TEST_F(loader_e2e, truncated_binary_file_fails_the_load)
{
    char tmpl[] = "/tmp/qibloaderXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    short tmp = qib::path_register(tmpl);
    {
        // The inner scope closes the stream, so the bytes are on disk before fileload opens the
        // file.
        std::ofstream out(std::string(tmpl) + "/bad.pat", std::ios::binary);
        // A count of 19 ends the file right after the \x14 byte and leaves out the literal's final
        // \x01.
        out.write("\x02\0\0\0\x70#N\0\x71vpatcher\0\x14\x01", 19);
    }
    EXPECT_EQ(fileload("bad.pat", tmp), nullptr);
    EXPECT_EQ(lines(), std::vector<std::string>{"\u2022 error: bad.pat: can't read, the file is truncated"});
    std::remove((std::string(tmpl) + "/bad.pat").c_str());
    rmdir(tmpl);
}

} // namespace

namespace {

class loader_e2e_args : public qib::test::LoaderTest {};

TEST_F(loader_e2e_args, an_abstraction_takes_its_box_arguments)
{
    // Read before the load, because the load raises it by one: from 7, the box must read "7 1 bar
    // 0" and the counter must end at 8.
    long counter = g_qib_dollzerocount;
    t_atom args[2];
    args[0].a_type = A_LONG;
    args[0].a_w.w_long = 1;
    args[1].a_type = A_SYM;
    args[1].a_w.w_sym = gensym("bar");
    t_patcher *abs = keep(newload(gensym("argtest"), 2, args));
    ASSERT_NE(abs, nullptr) << text();
    std::vector<t_box *> bs = boxes(abs);
    ASSERT_EQ(bs.size(), 1u);
    EXPECT_EQ(text_of(bs[0]), std::to_string(counter) + " 1 bar 0");
    EXPECT_EQ(g_qib_dollzerocount, counter + 1);
    EXPECT_TRUE(lines().empty()) << text();
}

} // namespace

#include "kernel/live.h"

namespace {

class loader_e2e_leaks : public qib::test::LoaderTest {};

// Objects that no box takes, and patchers whose lines never end, are freed with the load.
TEST_F(loader_e2e_leaks, loose_lines_leave_nothing_live)
{
    // In the first text nothing takes the metro and no pop ends the patcher; in the second the
    // patcher ends but the int is left over.
    for (const char *text : {"#N metro 100;\n#N vpatcher 10 10 100 100;\n#P newex 10 10 40 196617 + 1;\n",
                             "qib v2;\n#N int 5;\n#N vpatcher 10 10 100 100;\n#P pop;\n"}) {
        auto load = [&] {
            std::size_t n = std::strlen(text);
            char **h = sysmem_newhandle(n);
            std::memcpy(*h, text, n);
            t_atom hatch[10];
            crosshatch(hatch);
            void *r = memload(h, static_cast<long>(n), 10, hatch);
            // The handle still belongs to the caller after memload, so it is freed here whatever
            // the load returned.
            sysmem_freehandle(h);
            if (r && is_live_object(r))
                freeobject(r);
        };
        load(); // the first use of a class makes objects that live on (its inlet and outlet classes)
        // Counted after the warm-up load, so an identical second load has to bring the count back
        // to exactly this value.
        long before = qib::live_count();
        load();
        EXPECT_EQ(qib::live_count(), before) << text;
        EXPECT_FALSE(qib::LoadContext::current().no_unlock);
    }
}

} // namespace
