/*
 * Checks the binary document codec from both sides: atoms are encoded and compared with literal
 * bytes, and streams are decoded and compared with atoms and console lines. Valid input usually
 * starts as text that lex turns into atoms for binfile_encode, while damaged input is written by
 * hand or made by cutting and corrupting a valid stream. The last test works through the bf_ file
 * calls, where atoms are put and read without naming a file, so each open must come before its
 * transfers and each close after them.
 */
#include "qib_test.h"

#include <cstring>
#include <filesystem>
#include <random>

#include "files/binfile.h"
#include "files/paths.h"
#include "files/toolfile.h"

namespace {

using qib::BinDecoded;

std::string hex(const std::string &bytes)
{
    std::string out;
    // Two hex digits, a space and the terminating zero fill the four bytes exactly.
    char buf[4];
    // Read as unsigned so that high bytes are not sign-extended: 0xc8 prints as "c8", not
    // "ffffffc8".
    for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof buf, "%02x ", c);
        out += buf;
    }
    // Drops the last separator; the test for empty is needed because pop_back on an empty string
    // is undefined.
    if (!out.empty())
        out.pop_back();
    return out;
}

std::vector<t_atom> lex(const char *text)
{
    std::vector<t_atom> atoms(256);
    // The parser is told of 256 slots, and the vector is then cut to the count it returns.
    long n = strtoatoms_sized(text, static_cast<long>(std::strlen(text)), atoms.data(), 256);
    atoms.resize(static_cast<std::size_t>(n));
    return atoms;
}

class binfile : public qib::test::KernelTest {};

TEST_F(binfile, golden_bytes)
{
    struct Case {
        t_atom atom;
        const char *bytes; // after the header
    };
    // Atoms are built directly here, so these cases depend on the encoder alone and not on how
    // text is parsed.
    auto L = [](t_atom_long n) {
        t_atom a;
        a.a_type = A_LONG;
        a.a_w.w_long = n;
        return a;
    };
    auto F = [](float f) {
        t_atom a;
        a.a_type = A_FLOAT;
        a.a_w.w_float = f;
        return a;
    };
    t_atom dollar;
    dollar.a_type = A_DOLLAR;
    dollar.a_w.w_long = 3;
    t_atom semi;
    semi.a_type = A_SEMI;
    // Integers take the shortest form that holds them. 7 fits inside the tag byte, 200 takes one
    // unsigned byte, and 300 (0x012c) takes two, low byte first. -1 also takes two, since a single
    // ff would read back as 255.
    const Case cases[] = {
        {L(7), "57"},
        {L(200), "11 c8"},
        {L(300), "12 2c 01"},
        {L(-1), "12 ff ff"},
        {L(100000), "14 a0 86 01 00"},
        {F(1.0f), "24 00 00 80 3f"},
        {dollar, "c3"},
        {semi, "a0"},
    };
    // The header's four bytes are cut off, leaving just the atom's own.
    for (const Case &c : cases)
        EXPECT_EQ(hex(qib::binfile_encode(&c.atom, 1, 2).substr(4)), c.bytes);
    std::vector<t_atom> v = lex("qib v2;");
    // A symbol's first use carries its table number in the tag's low half, then its name and a
    // zero: 70 for "qib" as number 0, 71 for "v2" as number 1.
    EXPECT_EQ(hex(qib::binfile_encode(v.data(), v.size(), 2)), "02 00 00 00 70 71 69 62 00 71 76 32 00 a0");
}

TEST_F(binfile, seventeenth_symbol_and_reuse)
{
    std::string text;
    // Makes s0 to s16, seventeen different names, so the last has table number 16, the first that
    // does not fit in a tag's four bits.
    for (int i = 0; i < 17; ++i)
        text.append("s").append(std::to_string(i)).append(" ");
    text += "s16";
    std::vector<t_atom> v = lex(text.c_str());
    std::string bytes = qib::binfile_encode(v.data(), v.size(), 2);
    // Number 16 moves to a byte of its own, 0x10 after the tag 0x31. The explicit length 6 keeps
    // the name's closing zero in the search.
    EXPECT_NE(bytes.find(std::string("\x31\x10s16\0", 6)), std::string::npos);
    // The second s16 ends the stream as a bare number, with no name, because the table already
    // holds it.
    EXPECT_EQ(bytes.substr(bytes.size() - 2), std::string("\x31\x10", 2));
    BinDecoded d;
    ASSERT_TRUE(
        qib::binfile_decode(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), "f", d));
    ASSERT_EQ(d.atoms.size(), v.size());
    // Comparing pointers is enough, as equal names share one symbol.
    for (std::size_t i = 0; i < v.size(); ++i)
        EXPECT_EQ(d.atoms[i].a_w.w_sym, v[i].a_w.w_sym);
}

TEST_F(binfile, roundtrip_of_every_kind)
{
    // The numbers sit on both sides of the size limits: 255 and 256 for one byte, -32768 and
    // -32769 for two.
    std::vector<t_atom> v =
        lex("#N vpatcher 10 20 -300 100000 1.5 -0.25 $1 $2-x foo, bar; 255 256 -32768 -32769");
    std::string bytes = qib::binfile_encode(v.data(), v.size(), 3);
    BinDecoded d;
    ASSERT_TRUE(
        qib::binfile_decode(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), "f", d));
    EXPECT_EQ(d.version, 3);
    ASSERT_EQ(d.atoms.size(), v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        EXPECT_EQ(d.atoms[i].a_type, v[i].a_type) << i;
        // For the comma and semicolons, which no branch below compares, this is the only check on
        // the value.
        EXPECT_EQ(d.atoms[i].a_w.w_ptr == nullptr, v[i].a_w.w_ptr == nullptr) << i;
        if (v[i].a_type == A_FLOAT) {
            EXPECT_EQ(d.atoms[i].a_w.w_float, v[i].a_w.w_float);
        } else if (v[i].a_type == A_LONG || v[i].a_type == A_DOLLAR) {
            EXPECT_EQ(d.atoms[i].a_w.w_long, v[i].a_w.w_long);
        } else if (v[i].a_type == A_SYM || v[i].a_type == A_DOLLSYM) {
            EXPECT_EQ(d.atoms[i].a_w.w_sym, v[i].a_w.w_sym);
        }
    }
}

TEST_F(binfile, bad_streams_are_errors)
{
    struct Case {
        std::string bytes;
        const char *line;
    };
    using namespace std::string_literals;
    const Case cases[] = {
        {"\x04\0\0\0"s, "\u2022 error: f: can't open, bad header."},
        {"\x05\0\0\0\x57"s, "\u2022 error: f: can't open, the patcher is enciphered"},
        {"\x02\0"s, "\u2022 error: f: can't open, bad header."},
        {"\x02\0\0\0\x70qib"s, "\u2022 error: f: can't read, the file is truncated"},
        {"\x02\0\0\0\x14\x01\x02"s, "\u2022 error: f: can't read, the file is truncated"},
        {"\x02\0\0\0\x24\x01"s, "\u2022 error: f: can't read, the file is truncated"},
        {"\x02\0\0\0\x75"s, "\u2022 error: bad file byte 117"}, // a symbol number with no symbols yet
        {"\x02\0\0\0\x40"s, "\u2022 error: bad file byte 64"},
        {"\x02\0\0\0\x57\xe0"s, "\u2022 error: bad file byte 224"},
    };
    for (const Case &c : cases) {
        // Each case must see just its own error lines.
        qib::console_clear();
        BinDecoded d;
        EXPECT_FALSE(qib::binfile_decode(reinterpret_cast<const unsigned char *>(c.bytes.data()),
                                         c.bytes.size(), "f", d))
            << hex(c.bytes);
        // Atoms read before the error are dropped too: the last case decodes a 7 before it meets
        // byte 224.
        EXPECT_TRUE(d.atoms.empty());
        // An enciphered stream first tells, once, that deciphering is not available.
        std::vector<std::string> shown = lines();
        std::erase_if(shown, [](const std::string &l) { return l.ends_with(": not available"); });
        EXPECT_EQ(shown, std::vector<std::string>{c.line}) << hex(c.bytes);
    }
}

// Numbers the format cannot hold still read: a symbol number outside the table gives the first
// symbol, a number of a size other than 1, 2 or 4 gives 0 and reads nothing.
TEST_F(binfile, odd_numbers_read_as_the_format_says)
{
    using namespace std::string_literals;
    // qib v2, then symbol numbers 5, -1 and 9 with two symbols read, a long of size 3, the long 7,
    // a symbol number of size 3, the long 7.
    const std::string bytes = "\x02\0\0\0\x70qib\0\x71v2\0\x75\x32\xff\xff\x31\x09\x13\x57\x33\x57"s;
    BinDecoded d;
    ASSERT_TRUE(
        qib::binfile_decode(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), "f", d));
    ASSERT_EQ(d.atoms.size(), 9u);
    t_symbol *const first = gensym("qib");
    // Atoms 0 and 1 are the two named symbols; 2 to 4 are the out-of-table numbers, and 7 is the
    // symbol number of size 3, which reads as 0.
    for (std::size_t i : {2u, 3u, 4u, 7u}) {
        EXPECT_EQ(d.atoms[i].a_type, A_SYM) << i;
        EXPECT_EQ(d.atoms[i].a_w.w_sym, first) << i;
    }
    // Atom 5 is the long of size 3. As it consumes no data, the next byte, 0x57, is still read as
    // a tag and gives the 7 in atom 6; atom 8 follows the odd symbol number in the same way.
    for (auto [i, v] : {std::pair{5u, 0}, std::pair{6u, 7}, std::pair{8u, 7}}) {
        EXPECT_EQ(d.atoms[i].a_type, A_LONG) << i;
        EXPECT_EQ(d.atoms[i].a_w.w_long, v) << i;
    }
    EXPECT_EQ(lines(), std::vector<std::string>(2, "\u2022 error: bf_getlong: data size error 3"));
}

TEST_F(binfile, long_names_are_cut_without_overflow)
{
    // The length is given because the header's zero bytes would otherwise end the string after one
    // character.
    std::string bytes("\x02\0\0\0\x70", 5);
    bytes += std::string(10000, 'a');
    bytes += '\0';
    BinDecoded d;
    ASSERT_TRUE(
        qib::binfile_decode(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), "f", d));
    ASSERT_EQ(d.atoms.size(), 1u);
    EXPECT_EQ(std::strlen(d.atoms[0].a_w.w_sym->s_name), 1999u); // the symbol table's own limit
}

// Every truncation and many random corruptions of a valid stream decode or fail cleanly.
TEST_F(binfile, mutated_streams_never_read_outside)
{
    std::vector<t_atom> v =
        lex("#N vpatcher 10 20 300 400; #P newex 5 6 70 9 metro 100 $1 $foo; #P connect 0 0 1 0;");
    std::string good = qib::binfile_encode(v.data(), v.size(), 2);
    for (std::size_t n = 0; n <= good.size(); ++n) {
        // Each cut gets its own copy, so the byte after it is not simply the rest of the good
        // stream. Lengths run from 0, an empty stream, to the whole.
        std::vector<unsigned char> cut(good.begin(), good.begin() + static_cast<long>(n));
        BinDecoded d;
        qib::binfile_decode(cut.data(), cut.size(), "f", d);
    }
    // A fixed seed repeats the same corruptions on every run, and the trace shows it if a check
    // fails.
    unsigned seed = 12345;
    std::mt19937 rng(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (int k = 0; k < 2000; ++k) {
        std::vector<unsigned char> m(good.begin(), good.end());
        int flips = 1 + static_cast<int>(rng() % 4);
        // Positions start at 4 to leave the header intact, so that the damage reaches the atoms
        // instead of being refused at the header.
        for (int f = 0; f < flips; ++f)
            m[4 + rng() % (m.size() - 4)] = static_cast<unsigned char>(rng());
        BinDecoded d;
        qib::binfile_decode(m.data(), m.size(), "f", d);
    }
    qib::console_clear();
}

} // namespace

namespace {

// A table file's longs come back in a handle, a stray symbol named and skipped; the header test
// hands back the stream at its start; a stream's version decides whether it is read.
TEST_F(binfile, table_files_their_format_and_their_version)
{
    // A writable array, because mkdtemp replaces the X's in place; afterwards it holds the real
    // path.
    char tmpl[] = "/tmp/qib-binfile-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const short folder = qib::path_register(tmpl);
    ASSERT_NE(folder, 0);
    ASSERT_EQ(bf_opentowrite("table", folder, 1), 0);
    for (const char *text : {"1 2", "oops", "30"})
        for (const t_atom &a : lex(text))
            bf_putatom(&a);
    ASSERT_EQ(bf_closewrite(), 0);
    // Starts at a value the file does not have, so the 1 expected below must come from the call.
    short format = -1;
    struct toolfile *stream = bf_chktype("table", folder, &format);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(format, 1);
    EXPECT_EQ(toolfile_getc(stream), 2); // back at the header's first byte
    toolfile_free(stream);
    qib::console_clear();
    EXPECT_EQ(bf_chktype("absent", folder, &format), nullptr);
    EXPECT_EQ(lines(), std::vector<std::string>{"\u2022 error: absent: error -43 opening file"});

    ASSERT_EQ(bf_opentoread("table", folder, 1), 0);
    char **h = nullptr;
    long n = 0;
    qib::console_clear();
    // The symbol supplies the name shown in the error line. The count is in longs, not bytes: four
    // atoms were written and three come back.
    ASSERT_EQ(bf_makehandle(&h, &n, gensym("table")), 0);
    ASSERT_EQ(n, 3);
    const long *values = reinterpret_cast<const long *>(*h);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], 2);
    EXPECT_EQ(values[2], 30);
    EXPECT_EQ(lines(), std::vector<std::string>{"\u2022 error: table: bad item in file oops"});
    // The handle belongs to the caller and is freed apart from closing the file.
    sysmem_freehandle(h);
    bf_closeread();

    // Zero means the version can be read: 2 and 3 pass, while 0, 4 and 5 are refused.
    for (auto [version, refused] : {std::pair{2L, 0}, {3L, 0}, {5L, 1}, {4L, 1}, {0L, 1}})
        EXPECT_EQ(toolfile_check(nullptr, version), refused) << version;
    std::filesystem::remove_all(tmpl);
}

} // namespace
