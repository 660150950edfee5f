/*
 * Checks the kernel's text, sorting, number and bit helpers against literal results, with most
 * cases at the edges: empty input, full buffers, indexes out of range. Text goes in and out in two
 * forms, zero-terminated and length-prefixed, and P converts between them for the tests. Many
 * helpers write into a buffer of the caller's or edit in place, so the tests own writable storage
 * and look at it after the call. The index sort's callbacks share s_items, which must be set
 * before each sort.
 */
#include "qib_test.h"

#include <cstring>

namespace {

class utilities : public qib::test::KernelTest {};

// p-string from text (at most 255 characters).
struct P {
    // The first byte holds the length and the text follows, so 255 characters fill the array
    // exactly.
    unsigned char b[256];
    explicit P(const std::string &s = "") { set(s); }
    void set(const std::string &s)
    {
        // Fills the tail with non-zero bytes, so a helper that looked for a terminating zero
        // instead of using the length byte would give a wrong result.
        std::memset(b, 0xEE, sizeof b);
        ctopcpy(b, s.c_str());
    }
    std::string str() const { return std::string(reinterpret_cast<const char *>(b + 1), b[0]); }
    unsigned char *p() { return b; }
};

TEST_F(utilities, pstring_comparison_and_sort)
{
    struct Case {
        const char *a, *b;
        short want;
    };
    // The sign is the reverse of strcmp's: 1 means the first string sorts earlier, and a prefix
    // sorts before the longer string. The last pair pins unsigned bytes: 0xC9 is 201, above 0x20,
    // while as a signed char it would be negative and flip the answer.
    const Case cases[] = {{"abc", "abd", 1}, {"abd", "abc", -1}, {"ab", "abc", 1},
                          {"abc", "ab", -1}, {"", "", 0},        {"a\xC9", "a\x20", -1}};
    for (auto &c : cases) {
        P a(c.a), b(c.b);
        EXPECT_EQ(pstrcmp(a.p(), b.p()), c.want) << c.a << " vs " << c.b;
    }
    // The string sort puts the greatest first and carries the parallel values along.
    unsigned char slots[4][256];
    const char *names[] = {"bravo", "alpha", "charlie", "alpha"};
    int32_t others[] = {1, 2, 3, 4};
    for (int i = 0; i < 4; ++i)
        ctopcpy(slots[i], names[i]);
    SortStringPointers(&slots[0][0], others, 4);
    std::vector<std::string> got;
    for (auto &s : slots)
        got.emplace_back(reinterpret_cast<char *>(s + 1), s[0]);
    EXPECT_EQ(got, (std::vector<std::string>{"charlie", "bravo", "alpha", "alpha"}));
    EXPECT_EQ(others[0], 3);
    EXPECT_EQ(others[1], 1);
    // The two equal names may come out in either order, so their values 2 and 4 may too; the sort
    // isn't held to being stable.
    EXPECT_TRUE((others[2] == 2 && others[3] == 4) || (others[2] == 4 && others[3] == 2));
}

// The index sort with caller functions, on larger and awkward inputs.
std::vector<int> *s_items;
// The sort passes only indexes, so both callbacks reach the data through s_items.
long cmp_ascending(long i, long j) { return (*s_items)[i] - (*s_items)[j]; }
void swap_items(long i, long j) { std::swap((*s_items)[i], (*s_items)[j]); }

TEST_F(utilities, index_sort)
{
    std::vector<std::vector<int>> inputs = {{}, {1}, {2, 1}, {3, 3, 3}, {5, 4, 3, 2, 1}, {1, 2, 3, 4, 5}};
    // 101 is prime and doesn't divide 7919, so the 500 values run through 0 to 100 in scattered
    // order, with each value there four or five times.
    std::vector<int> big;
    for (int i = 0; i < 500; ++i)
        big.push_back((i * 7919) % 101);
    inputs.push_back(big);
    for (auto v : inputs) {
        s_items = &v;
        _usort(static_cast<long>(v.size()), cmp_ascending, swap_items);
        EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
    }
    // Handles: a null handle compares equal to anything and must not crash.
    t_handle h[3] = {sysmem_newhandle(256), nullptr, sysmem_newhandle(256)};
    ctopcpy(reinterpret_cast<unsigned char *>(*h[0]), "a");
    ctopcpy(reinterpret_cast<unsigned char *>(*h[2]), "b");
    SortStringHandles(h, nullptr, 3);
    int nulls = 0;
    for (t_handle x : h) {
        nulls += x == nullptr;
        sysmem_freehandle(x);
    }
    EXPECT_EQ(nulls, 1);
}

TEST_F(utilities, pstring_editing_clamps_at_255)
{
    P d("abc"), s("XY");
    pstrcat(d.p(), s.p());
    EXPECT_EQ(d.str(), "abcXY");
    // The source comes first here, while pstrcat and pstrinsert take the destination first.
    pstrapp(s.p(), d.p());
    EXPECT_EQ(d.str(), "abcXYXY");
    pstrinsert(d.p(), s.p());
    EXPECT_EQ(d.str(), "XYabcXYXY");
    P big(std::string(250, 'b')), ten("0123456789");
    // 250 characters leave room for 5 more, so only "01234" of the ten is added.
    pstrcat(big.p(), ten.p());
    EXPECT_EQ(big.str(), std::string(250, 'b') + "01234");
    big.set(std::string(250, 'b'));
    // An insert that overflows keeps the new text whole and drops the end of the old: 10 + 245 =
    // 255.
    pstrinsert(big.p(), ten.p());
    EXPECT_EQ(big.str(), "0123456789" + std::string(245, 'b'));
    EXPECT_EQ(big.b[0], 255);
    P copy;
    pstrcpy(ten.p(), copy.p());
    EXPECT_EQ(copy.str(), "0123456789");
    char c[256];
    ptoccpy(c, ten.p());
    EXPECT_STREQ(c, "0123456789");
    P cut;
    ctopcpy(cut.p(), std::string(400, 'z').c_str());
    EXPECT_EQ(cut.b[0], 255);
}

TEST_F(utilities, old_style_paths)
{
    struct Case {
        const char *path, *vol, *novol;
    };
    // The volume runs through the first colon and the remainder starts at that same colon. With no
    // colon the whole text is the volume and gets one added; an empty volume is just ":".
    const Case cases[] = {
        {"Disk:folder:file", "Disk:", ":folder:file"},
        {"Disk", "Disk:", ":"},
        {"", ":", ":"},
        {":folder:file", ":", ":folder:file"},
    };
    for (auto &c : cases) {
        P path(c.path), vol, novol;
        pstrvolcpy(path.p(), vol.p());
        pstrnovolcpy(path.p(), novol.p());
        EXPECT_EQ(vol.str(), c.vol) << c.path;
        EXPECT_EQ(novol.str(), c.novol) << c.path;
    }
    // Only what follows the last colon stays, less its leading spaces.
    P p("Disk:folder:  file");
    DePath(p.p());
    EXPECT_EQ(p.str(), "file");
    P plain("file");
    DePath(plain.p());
    EXPECT_EQ(plain.str(), "file");
}

TEST_F(utilities, string_editing)
{
    struct Case {
        void (*fn)(char *);
        const char *in, *out;
    };
    // debracket acts only on a leading '[' and takes the last character off with it, whatever that
    // is: "[abc" gives "ab". It repeats, so "[[x]]" becomes "[x]" and then "x", but a lone "["
    // stays. The case changes aren't symmetric: upper_string maps accented bytes, while
    // lower_string leaves 0x80 alone.
    const Case cases[] = {
        {debracket, "[[x]]", "x"},
        {debracket, "[abc", "ab"},
        {debracket, "[", "["},
        {debracket, "", ""},
        {debracket, "x]", "x]"},
        {despace, " a b  c ", "abc"},
        {eattrailingspaces, "ab  ", "ab"},
        {eattrailingspaces, "   ", ""},
        {lower_string, "AbC\x80", "abc\x80"},
        {upper_string, "abc\x8A\x8E", "ABC\x80\x83"}, // a with diaeresis, e acute
    };
    for (auto &c : cases) {
        char buf[64];
        std::strcpy(buf, c.in);
        c.fn(buf);
        EXPECT_STREQ(buf, c.out) << c.in;
    }
    EXPECT_EQ(stringcasecmp("ABC", "abc"), 0);
    EXPECT_EQ(stringcasecmp("abc", "ABD"), -1);
    EXPECT_EQ(stringcasecmp("b", "A"), 1);
    EXPECT_EQ(lowstrcmp("Hello", "hello"), 0);
    EXPECT_LT(lowstrcmp("Apple", "banana"), 0);
    EXPECT_GT(lowstrcmp("b", "A"), 0);
    // Long strings compare as their first 255 lowered characters.
    std::string a(300, 'A'), b(300, 'a');
    b[280] = 'z';
    EXPECT_EQ(lowstrcmp(a.c_str(), b.c_str()), 0);
    char low[16];
    lowstrcpy(low, "MiXeD");
    EXPECT_STREQ(low, "mixed");

    char d[16];
    std::memset(d, 'x', sizeof d);
    // The limit counts the terminator, so 4 leaves three characters and a zero.
    strncpy_zero(d, "abcdef", 4);
    EXPECT_STREQ(d, "abc");
    // Cut text gets the Mac Roman ellipsis, 0xC9, after its n characters, so the buffer needs n +
    // 2 bytes: here three letters, the mark and the zero.
    firstNChars(d, 3, "abcdef");
    EXPECT_STREQ(d, "abc\xC9");
    firstNChars(d, 6, "abcdef");
    EXPECT_STREQ(d, "abcdef");
    char *copy = newstr("copy me");
    EXPECT_STREQ(copy, "copy me");
    freestring(copy);
    EXPECT_EQ(atoul("123x"), 123u);
    EXPECT_EQ(atoul("x1"), 0u);
    EXPECT_EQ(atosl("-45"), -45);
    EXPECT_STREQ(OSTypeString(0x54455854), "TEXT");
    EXPECT_EQ(LineCount("anything", 8), 8);
    EXPECT_EQ(LineCount("anything", -3), 0);
    char mem[4] = {1, 2, 3, 4};
    // The count comes before the value, unlike memset; the fourth byte shows that nothing past the
    // count is written.
    setmem(mem, 3, 0x41);
    EXPECT_EQ(std::string(mem, 4), "AAA\x04");
}

TEST_F(utilities, gettextline)
{
    // A writable array, since gettextline changes line ends in the text itself.
    char text[] = "key\t  value one\nnext\tv2\rtail without tab";
    long pos = 0;
    char first[256], rest[256];
    ASSERT_EQ(gettextline(text, sizeof text - 1, &pos, first, rest), 1);
    EXPECT_STREQ(first, "key");
    EXPECT_STREQ(rest, "value one");
    EXPECT_EQ(text[15], '\r'); // the newline became a carriage return
    ASSERT_EQ(gettextline(text, sizeof text - 1, &pos, first, rest), 1);
    EXPECT_STREQ(first, "next");
    EXPECT_STREQ(rest, "v2");
    long stay = pos;
    // The tail has neither a tab nor a line end, so the call answers 0 and leaves the position
    // where it was.
    EXPECT_EQ(gettextline(text, sizeof text - 1, &pos, first, rest), 0);
    EXPECT_EQ(pos, stay);
    // The length ends the text even without a zero byte, and long fields are cut at 255.
    std::string longline = std::string(300, 'k') + "\t" + std::string(300, 'v') + "\r";
    pos = 0;
    ASSERT_EQ(gettextline(longline.data(), static_cast<long>(longline.size()), &pos, first, rest), 1);
    EXPECT_EQ(std::strlen(first), 255u);
    EXPECT_EQ(std::strlen(rest), 255u);
    pos = 0;
    EXPECT_EQ(gettextline(longline.data(), 10, &pos, first, rest), 0);
}

TEST_F(utilities, string_lists)
{
    // Count 2 (big-endian), then "ab" and "xyz".
    const unsigned char data[] = {0, 2, 2, 'a', 'b', 3, 'x', 'y', 'z'};
    t_handle h = sysmem_newhandle(sizeof data);
    std::memcpy(*h, data, sizeof data);
    char d[256];
    // Indexes start at 1, and reaching the second string means stepping over the first by its
    // length byte.
    IndStringCopy(h, 2, d);
    EXPECT_STREQ(d, "xyz");
    IndStringCopy(h, 1, d);
    EXPECT_STREQ(d, "ab");
    for (short bad : {0, 3, -1}) {
        // The old text proves that a bad index empties the destination instead of leaving it
        // untouched.
        std::strcpy(d, "unchanged");
        IndStringCopy(h, bad, d);
        EXPECT_STREQ(d, "") << bad;
    }
    // A list whose count promises more than it holds.
    sysmem_resizehandle(h, 7);
    // Seven bytes end after the 'x', so the second string claims 3 characters with 1 left; the
    // result is empty, not a partial string.
    IndStringCopy(h, 2, d);
    EXPECT_STREQ(d, "");
    sysmem_freehandle(h);
}

TEST_F(utilities, notes_and_numbers)
{
    unsigned char p[256];
    struct Note {
        long n;
        const char *want;
    };
    // The octave is n / 12 - 2 and the remainder picks the note: 127 is 10 * 12 + 7, hence G8.
    for (auto &c :
         std::initializer_list<Note>{{60, "C3"}, {61, "C#3"}, {0, "C-2"}, {13, "C#-1"}, {127, "G8"}}) {
        NumToNote(c.n, p);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(p + 1), p[0]), c.want) << c.n;
    }
    char d[40];
    // A last argument of 1 raises the octave number by one: 61 is C#3 above and C#4 here.
    cnote2str(61, d, 1);
    EXPECT_STREQ(d, "C#4");
    cnote2str(60, d, 0);
    EXPECT_STREQ(d, "C3");
    cnote2str(200, d, 0);
    EXPECT_STREQ(d, "+");
    cnote2str(-1, d, 0);
    EXPECT_STREQ(d, "-");
    // Two octal digits, each raised by one: 9 is octal 11 and prints "22", so the digits run from
    // 1 to 8.
    NumToCOctal(9, d);
    EXPECT_STREQ(d, "22");
    NumToCOctal(0, d);
    EXPECT_STREQ(d, "11");
    NumToCOctal(63, d);
    EXPECT_STREQ(d, "88");
    NumToCBinary(0, d);
    EXPECT_STREQ(d, "0");
    NumToCBinary(5, d);
    EXPECT_STREQ(d, "101");
    NumToCBinary(0xFFFFFFFFul, d);
    EXPECT_EQ(std::string(d), std::string(32, '1'));
}

TEST_F(utilities, bits)
{
    uint32_t bits[3] = {0x12345678, 0x9ABCDEF0, 0xDEADBEEF};
    uint32_t before[3];
    std::memcpy(before, bits, sizeof bits);
    BSet1(bits, 40);
    EXPECT_EQ(BGet1(bits, 40), 1);
    // Bit 40 is bit 8 of word 1 (40 = 32 + 8), counted from the low end of the word.
    EXPECT_EQ(bits[1], before[1] | (1u << 8));
    BClear1(bits, 40);
    EXPECT_EQ(BGet1(bits, 40), 0);
    // 40 was clear to begin with: clearing after setting leaves the array as it was.
    EXPECT_EQ(std::memcmp(bits, before, sizeof bits), 0);
    BClearAll(bits, 33); // two words
    EXPECT_EQ(bits[0], 0u);
    EXPECT_EQ(bits[1], 0u);
    EXPECT_EQ(bits[2], 0xDEADBEEFu);
    BSetAll(bits, 32); // one word
    EXPECT_EQ(bits[0], 0xFFFFFFFFu);
    EXPECT_EQ(bits[1], 0u);

    // The second argument is the field's highest bit and the third its width, so 7, 4 means bits 7
    // down to 4.
    EXPECT_EQ(getbits(0xF0, 7, 4), 0xF);
    EXPECT_EQ(getbits(0xF0, 3, 4), 0);
    EXPECT_EQ(getbits(-1, 31, 32), 0xFFFFFFFFl);
    EXPECT_EQ(getbits(0xF0, 2, 4), 0); // a field that would start below bit 0
    EXPECT_EQ(setbits(0, 7, 4, 0xA), 0xA0);
    EXPECT_EQ(setbits(0xFF, 3, 4, 0), 0xF0);
    // The value is masked to the field's width, so -1 sets 16 bits and nothing above them.
    EXPECT_EQ(setbits(0, 15, 16, -1), 0xFFFF);
}

} // namespace
