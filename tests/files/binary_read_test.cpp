// Reading binary documents: the binbuf's binary read and its error texts, and binary documents
// loaded from memory, whose atoms are evaluated as the stream holds them.
#include <cstring>

#include "files/binfile.h"
#include "files_support.h"
#include "loader_test.h"
#include "../message/recorder.h"

namespace {

using namespace std::string_literals;

std::vector<t_atom> lex(const char *text)
{
    std::vector<t_atom> atoms(256);
    long n = strtoatoms_sized(text, static_cast<long>(std::strlen(text)), atoms.data(), 256);
    atoms.resize(static_cast<std::size_t>(n));
    return atoms;
}

class binary_read : public qib::test::FilesTest {};

TEST_F(binary_read, binbuf_read_names_what_is_wrong_with_the_file)
{
    std::vector<t_atom> good = lex("qib v2;");
    struct Case {
        const char *name;
        std::string bytes;
        short result;
        long format; // g_binbuf_format afterwards, or -1 when unchanged
        const char *line;
    };
    const Case cases[] = {
        {"short.pat", "\x02\0"s, 1, -1, "\u2022 error: short.pat: error -39 reading file"},
        {"old.pat", "\x02\0\0\x01\x70qib\0"s, 1, 1, "\u2022 error: old.pat: can't read old format files"},
        {"magic.pat", "\x04\0\0\0\x57"s, -1, -1, "\u2022 error: magic.pat: bad magic number"},
        {"cut.pat", "\x02\0\0\0\x70qi"s, 1, -1, "\u2022 error: cut.pat: can't read, the file is truncated"},
        {"good.pat", qib::binfile_encode(good.data(), good.size(), 2), 0, 2, nullptr},
    };
    const short vol = folder();
    t_binbuf *b = binbuf_new();
    for (const Case &c : cases) {
        write(c.name, c.bytes);
        binbuf_clear(b);
        t_atom junk = lex("junk").front();
        binbuf_append(b, nullptr, 1, &junk);
        g_binbuf_format = -1;
        qib::console_clear();
        EXPECT_EQ(binbuf_read(b, c.name, vol, 1), c.result) << c.name;
        EXPECT_EQ(g_binbuf_format, c.format) << c.name;
        EXPECT_EQ(binbuf_countatoms(b), c.result ? 0 : 3) << c.name;
        EXPECT_EQ(lines(), c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{}) << c.name;
    }
    binbuf_read(b, "missing.pat", vol, 1);
    EXPECT_EQ(lines(), std::vector<std::string>{"\u2022 error: missing.pat: error -43 opening file"});
    freeobject(b);
}

// A binary "table" document is a table, not a message to something named table.
TEST_F(binary_read, fastload_knows_a_table)
{
    std::vector<t_atom> table = lex("table 1 2 3");
    write("t.pat", qib::binfile_encode(table.data(), table.size(), 2));
    t_atom hatch[10];
    crosshatch(hatch);
    void *t = bf_fastload("t.pat", folder(), 1, 10, hatch);
    EXPECT_NE(t, nullptr); // a table of the three values
    EXPECT_EQ(lines(), std::vector<std::string>{});
    if (t)
        freeobject(t);
}

// A binary file whose words do not make a document is refused as one, as a text file is.
// A binary file that is not a patcher opens in a text window as its lines' message text.
TEST_F(binary_read, a_binary_file_that_is_not_a_patcher_opens_as_its_lines)
{
    std::vector<t_atom> words = lex("hello 1 2;");
    write("hello.pat", qib::binfile_encode(words.data(), words.size(), 2));
    EXPECT_EQ(fileload("hello.pat", folder()), nullptr);
    EXPECT_EQ(lines(), std::vector<std::string>{});
    std::optional<std::string> text = qib::test::take_text_window("hello.pat");
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("hello 1 2;"), std::string::npos) << *text;
}

class binary_load : public qib::test::LoaderTest {
protected:
    t_patcher *load(std::vector<t_atom> atoms)
    {
        std::string bytes = qib::binfile_encode(atoms.data(), atoms.size(), 2);
        char **h = sysmem_newhandle(bytes.size());
        std::memcpy(*h, bytes.data(), bytes.size());
        t_atom hatch[10];
        crosshatch(hatch);
        void *r = memload(h, static_cast<long>(bytes.size()), 10, hatch);
        sysmem_freehandle(h);
        return keep(r);
    }
};

// The stream can hold argument numbers up to 15; a load has ten argument entries, "#0" to "#9",
// and a number beyond them is out of range, never read past the entries.
TEST_F(binary_load, placeholder_numbers_beyond_the_arguments_are_out_of_range)
{
    qib::test::Recorder *rec = qib::test::recorder_new("rec");
    std::vector<t_atom> v = lex("qib v2; rec args $1 $9 $9;");
    v[7].a_w.w_long = 10;
    std::string bytes = qib::binfile_encode(v.data(), v.size(), 2);
    char **h = sysmem_newhandle(bytes.size());
    std::memcpy(*h, bytes.data(), bytes.size());
    t_atom hatch[10];
    crosshatch(hatch);
    memload(h, static_cast<long>(bytes.size()), 10, hatch);
    bf_singlefast(h, static_cast<long>(bytes.size()), 10, hatch);
    sysmem_freehandle(h);
    const std::string error = "\u2022 error: \"$\" variable out of range (10)";
    const std::string sent = "rec: args #1 #9 \\$10"; // the symbol $10, as message text writes it
    EXPECT_EQ(lines(), (std::vector<std::string>{error, sent, error, sent}));
    qib::test::recorder_free(rec);
}

// A document's own lines name an unbound receiver bare, as every binary document's do.
TEST_F(binary_load, a_line_to_an_unbound_name_names_it_bare)
{
    t_patcher *p =
        load(lex("#N vpatcher 10 10 200 200; ghost 1; #P message 20 20 100 196617 #i1 #f1; #P pop;"));
    ASSERT_NE(p, nullptr) << text();
    ASSERT_EQ(boxes(p).size(), 1u);
    EXPECT_EQ(text_of(boxes(p)[0]), "0 0.000000");
    EXPECT_EQ(lines(), std::vector<std::string>{"\u2022 error: ghost: no such object"});
}

} // namespace
