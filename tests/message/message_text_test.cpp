// The lexer and the writer of message text.
#include <cfloat>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstring>

#include "atoms.h"
#include "recorder.h"

namespace {

using qib::test::dsym;
using qib::test::flt;
using qib::test::lng;
using qib::test::sym;
using qib::test::typ;

using qib::test::lex;

// Checks both directions of message text: words into atoms, and atoms back into words. Atoms are
// compared through a compact notation, where l:, f:, s: and $s: mark longs, floats, symbols and
// dollar symbols, and separators stand for themselves. Tables fix single cases, a round trip joins
// lexer and writer, and other tests press on the token buffer, number limits, escaping, retyping
// and small atom helpers.
std::string describe(const std::vector<t_atom> &atoms)
{
    std::string out;
    for (auto &a : atoms) {
        if (!out.empty())
            out += " ";
        switch (a.a_type) {
        case A_LONG:
            out += "l:" + std::to_string(a.a_w.w_long);
            break;
        case A_FLOAT: {
            char buf[64];
            // to_chars gives the shortest digits that read back as the same float and ignores the
            // locale. It writes no ending zero, so the string is built up to r.ptr.
            auto r = std::to_chars(buf, buf + sizeof buf, a.a_w.w_float);
            out += "f:" + std::string(buf, r.ptr);
            break;
        }
        case A_SYM:
            out += "s:" + std::string(a.a_w.w_sym->s_name);
            break;
        case A_SEMI:
            out += ";";
            break;
        case A_COMMA:
            out += ",";
            break;
        case A_DOLLAR:
            out.append("$").append(std::to_string(a.a_w.w_long));
            break;
        case A_DOLLSYM:
            out += "$s:" + std::string(a.a_w.w_sym->s_name);
            break;
        default:
            out.append("?").append(std::to_string(a.a_type));
            break;
        }
    }
    return out;
}

class message_text : public qib::test::KernelTest {};

// Decimal whole numbers are held at the 32-bit limits, but hexadecimal ones keep their low 32
// bits, so 0x1FFFFFFFF gives -1. A fraction after 0x is hexadecimal too: 0x1.5 is 1 + 5/16 =
// 1.3125. Words that only resemble numbers, such as 1e5, +5 or 0X1F, stay symbols.
TEST_F(message_text, lexer_table)
{
    // A dollar sign with one digit is an argument, and with more text after the digit a dollar
    // symbol. $10 is therefore argument 1 followed by 0, while $12 is left as a plain symbol.
    // Quotes group words only when a blank stands between them; otherwise they stay in the name. A
    // semicolon ends the message even inside quotes, and a backslash takes away the special
    // meaning of the next character.
    struct Case {
        const char *text;
        const char *atoms;
    } cases[] = {
        {"a;b", "s:a ; s:b"},
        {"a;;", "s:a ; ;"},
        {"a , b", "s:a , s:b"},
        {"\\;", "s:;"},
        {"\\$1", "s:$1"},
        {"a\\ b", "s:a b"},
        {"\\\\", "s:\\"},
        {"ab\\", "s:ab"},
        {"\"a b\"", "s:a b"},
        {"\"ab\"", "s:\"ab\""},
        {"x\"a b\"y", "s:xa by"},
        {"\xD4x y\xD5", "s:x y"},
        {"\xD4"
         "ab\xD5",
         "s:\xD4"
         "ab\xD5"},
        {"a\xD5"
         "b",
         "s:ab"},
        {"a \xD5 b", "s:a s:b"},
        {"\"a;b\"", "s:a ; s:b"},
        {"a\";", "s:a  ;"},
        {"$1", "$1"},
        {"$0", "$0"},
        {"$1x", "$s:1x"},
        {"$1-name", "$s:1-name"},
        {"$10", "$s:10"},
        {"$12", "s:$12"},
        {"$", "s:$"},
        {"$x", "s:$x"},
        {"12", "l:12"},
        {"-12", "l:-12"},
        {"0x1F", "l:31"},
        {"-0x1F", "s:-0x1F"},
        {"0x", "s:0x"},
        {"0X1F", "s:0X1F"},
        {"1.2.3", "s:1.2.3"},
        {"1e5", "s:1e5"},
        {"-", "s:-"},
        {"+5", "s:+5"},
        {"1.", "f:1"},
        {".5", "f:0.5"},
        {"-1.5", "f:-1.5"},
        {".", "s:."},
        {"-.", "f:0"},
        {"0x1.5", "f:1.3125"},
        {"99999999999", "l:2147483647"},
        {"-99999999999", "l:-2147483648"},
        {"2147483648", "l:2147483647"},
        {"0x1FFFFFFFF", "l:-1"},
        {"0x80000000", "l:-2147483648"},
        {"a\tb\nc\rd\fe\vf", "s:a s:b s:c s:d s:e s:f"},
        {"a\xCA"
         "b",
         "s:a\xCA"
         "b"},
        {"  \r\n ", ""},
    };
    for (auto &c : cases)
        EXPECT_EQ(describe(lex(c.text)), c.atoms) << "text: " << c.text;
    // Zero bytes cannot stand in a name: they are dropped rather than cutting it short.
    EXPECT_EQ(describe(lex(std::string("a\0b \\\0 \0", 8))), "s:ab");
}

TEST_F(message_text, numbers_at_the_limits)
{
    // This is 1e60, far above the largest float, so it is held at FLT_MAX and its negative at
    // -FLT_MAX. The third number, about 1e-81, is too small for a float and becomes 0.
    std::string big = std::string("1").append(60, '0').append(".");
    auto a = lex(big + " -" + big + " 0." + std::string(80, '0') + "1");
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0].a_w.w_float, FLT_MAX);
    EXPECT_EQ(a[1].a_w.w_float, -FLT_MAX);
    EXPECT_EQ(a[2].a_type, A_FLOAT);
    EXPECT_EQ(a[2].a_w.w_float, 0.0f);
}

TEST_F(message_text, long_words_are_split_without_overrun)
{
    // A token holds at most 4095 characters. The rest of the word comes back as the next token:
    // 5000 = 4095 + 905.
    std::string word(5000, 'w');
    std::vector<std::size_t> lengths;
    {
        char tok[QIB_TOKEN_BUFFER];
        long pos = 0;
        t_atom at;
        while (readatom_sized(tok, word.data(), &pos, static_cast<long>(word.size()), &at))
            lengths.push_back(std::strlen(tok));
    }
    EXPECT_EQ(lengths, (std::vector<std::size_t>{4095, 905}));

    // Quotes that come back at the very end of a full token, and the blank added before ";".
    char token[QIB_TOKEN_BUFFER + 16];
    // The 16 bytes past the size the lexer may use are filled with a marker, so that a write
    // beyond the end shows up.
    std::memset(token, 0x55, sizeof token);
    // These texts bring the token to its limit just as a quote, a blank or an escaped character
    // still has to be stored.
    for (std::string text :
         {std::string(4094, 'q') + "\"x\"", std::string(4094, 'q') + "\";",
          std::string("\"").append(4100, 'q').append("\""), std::string(4095, 'q') + "\\;"}) {
        long pos = 0;
        t_atom at;
        int count = 0;
        while (readatom_sized(token, text.data(), &pos, static_cast<long>(text.size()), &at)) {
            // Strictly less, because the closing zero needs a place in the buffer as well.
            EXPECT_LT(std::strlen(token), static_cast<std::size_t>(QIB_TOKEN_BUFFER));
            ++count;
        }
        for (std::size_t i = QIB_TOKEN_BUFFER; i < sizeof token; ++i)
            ASSERT_EQ(static_cast<unsigned char>(token[i]), 0x55) << "token buffer overrun";
        EXPECT_GE(count, 1);
    }
}

TEST_F(message_text, readatom_walks_a_handle)
{
    std::string text = "foo 1;";
    char *p = text.data();
    char token[QIB_TOKEN_BUFFER];
    long pos = 0;
    t_atom a;
    std::vector<std::string> tokens;
    // Each call moves pos past the token it returns. At the end it returns 0 with pos at the text
    // length, 6, and the atom set to A_NOTHING.
    while (readatom(token, &p, &pos, static_cast<long>(text.size()), &a))
        tokens.push_back(token);
    EXPECT_EQ(tokens, (std::vector<std::string>{"foo", "1", ";"}));
    EXPECT_EQ(pos, 6);
    EXPECT_EQ(a.a_type, A_NOTHING);

    t_atom atoms[8];
    short n = 0;
    strtoatoms("a 1 2.5;", &n, atoms);
    // The semicolon counts as an atom: a, 1, 2.5 and the separator.
    EXPECT_EQ(n, 4);
    EXPECT_EQ(strtoatoms_sized("a b c d", 7, atoms, 2), 4) << "counts all, stores two";
}

TEST_F(message_text, writer_table)
{
    // A float is written in plain digits without an exponent and keeps its point, so that 2. does
    // not read back as a long. NaN becomes 0. and infinity the largest float, as neither has a
    // text form. A dollar sign is escaped only before a digit. A blank puts a plain symbol in
    // quotes, but in a dollar symbol it is escaped instead, since the word has to begin with the
    // dollar sign.
    struct Case {
        std::vector<t_atom> atoms;
        std::string text;
    } cases[] = {
        {{sym("a;b")}, "a\\;b"},
        {{sym("$1x")}, "\\$1x"},
        {{sym("$0")}, "\\$0"},
        {{sym("$x")}, "$x"},
        {{sym("a b")}, "\"a b\""},
        {{sym("tab\there")}, "\"tab\there\""},
        {{sym("a\"b")}, "a\\\"b"},
        {{sym("back\\slash")}, "back\\\\slash"},
        {{sym("\xD4q\xD5")}, "\\\xD4q\\\xD5"},
        {{flt(2.0f)}, "2."},
        {{flt(0.0f)}, "0."},
        {{flt(100.7f)}, "100.7"},
        {{flt(1000.1f)}, "1000.1"},
        {{flt(12.7f)}, "12.7"},
        {{flt(100.99999f)}, "100.99999"},
        {{flt(2.99951f)}, "2.99951"},
        {{flt(1e-7f)}, "0.0000001"},
        {{flt(-1.5f)}, "-1.5"},
        {{flt(NAN)}, "0."},
        {{flt(-INFINITY)}, "-340282346638528859811704183484516925440."},
        {{lng(1), typ(A_COMMA), lng(2), typ(A_SEMI)}, "1, 2;\r"},
        {{sym("a"), sym("b"), typ(A_COMMA), sym("c"), typ(A_SEMI), sym("d"), typ(A_SEMI)}, "a b, c;\rd;\r"},
        {{typ(A_DOLLAR, 3), dsym("1x"), dsym("1 x"), dsym("1;")}, "$3 $1x $1\\ x $1\\;"},
        {{typ(99)}, "???"},
    };
    for (auto &c : cases)
        EXPECT_EQ(qib::atoms_to_message_text(c.atoms.data(), c.atoms.size()), c.text);

    // With this flag the writer uses the bytes D4 and D5 as quotes. The flag is global, so it is
    // set back for the tests that follow.
    g_qib_macsmartquotes = 1;
    t_atom ab = sym("a b");
    EXPECT_EQ(qib::atoms_to_message_text(&ab, 1), "\xD4"
                                                  "a b\xD5");
    g_qib_macsmartquotes = 0;
}

// Every symbol the writer can express comes back as the same symbol, and every float as the
// same float; symbols that look like numbers and the empty symbol have no text form.
TEST_F(message_text, written_text_reads_back)
{
    // The symbols include near-numbers such as - and 0x, which must not turn into numbers. 1e-45f
    // is the smallest float above zero, and 16777217 lies just past the range where a float holds
    // every whole number, so it is stored as 16777216.
    std::vector<t_atom> atoms = {sym("a;b"),  sym("$1x"),  sym("$0"),        sym("a b"),   sym("\"q\""),
                                 sym("x\\y"), sym(" "),    sym("\xD4"),      sym("\xD5z"), sym("a\r\nb"),
                                 sym(","),    sym("#1"),   sym("-"),         sym("."),     sym("0x"),
                                 flt(1e-7f),  flt(3e38f),  flt(-0.1f),       flt(1.0f),    flt(16777217.0f),
                                 flt(1e-45f), lng(-7),     typ(A_DOLLAR, 2), dsym("1 x"),  dsym("2;\\"),
                                 typ(A_SEMI), typ(A_COMMA)};
    std::string text = qib::atoms_to_message_text(atoms.data(), atoms.size());
    auto back = lex(text);
    EXPECT_EQ(describe(back), describe(atoms)) << text;
    // Both lengths are checked because a failed EXPECT above does not stop the test.
    for (std::size_t i = 0; i < atoms.size() && i < back.size(); ++i) {
        if (atoms[i].a_type == A_FLOAT) {
            // Comparing bytes is stricter than ==, which treats 0 and -0 as equal.
            EXPECT_EQ(std::memcmp(&atoms[i].a_w.w_float, &back[i].a_w.w_float, 4), 0) << i;
        }
    }
}

TEST_F(message_text, escaping_and_retyping)
{
    char buf[64];
    // A return of 0 means that nothing needed escaping; buf is read only after a return of 1.
    EXPECT_EQ(slash(buf, "plain"), 0);
    ASSERT_EQ(slash(buf, "a;b,c\\"), 1);
    EXPECT_STREQ(buf, "a\\;b\\,c\\\\");
    ASSERT_EQ(slash(buf, "$1;"), 1);
    EXPECT_STREQ(buf, "\\$1\\;");

    t_symbol *s = gensym("a\\;b\\\\c\\");
    unslash(&s);
    EXPECT_STREQ(s->s_name, "a;b\\c");

    // The array needs room for the two quotes that requote adds in place.
    char q[16] = "a b";
    requote(q);
    EXPECT_STREQ(q, "\"a b\"");
    char t[16] = "a\tb";
    requote(t);
    EXPECT_STREQ(t, "a\tb") << "only a space makes quotes";

    // The two ways of retyping treat opposite marks as special. Setting acts on separators and $
    // and removes backslashes, but leaves # alone; inserting acts on # and leaves the others as
    // they are. So $1 becomes an argument only when set, and #1 only when inserted. In both, two
    // digits, as in $12 or #12, leave a plain symbol.
    struct Retype {
        const char *name;
        bool insert;
        const char *result;
    } cases[] = {
        {";x", false, ";"},      {",", false, ","},     {"$1", false, "$1"},        {"$1x", false, "$s:1x"},
        {"$12", false, "s:$12"}, {"$0", false, "s:$0"}, {"a\\;", false, "s:a;"},    {"#1", false, "s:#1"},
        {"#1", true, "$1"},      {"#0", true, "$0"},    {"#1foo", true, "$s:1foo"}, {"#12", true, "s:#12"},
        {";", true, "s:;"},      {"$1", true, "s:$1"},  {"a\\;", true, "s:a\\;"},
    };
    for (auto &c : cases) {
        t_atom a = sym(c.name);
        if (c.insert)
            qib::retype_for_insert(a);
        else
            qib::retype_for_set(a);
        EXPECT_EQ(describe({a}), c.result) << c.name << (c.insert ? " (insert)" : " (set)");
    }
}

TEST_F(message_text, atom_utilities)
{
    t_atom end = typ(A_NOTHING);
    t_atom f = flt(2.5f);
    t_atom s = sym("foo");
    EXPECT_STREQ(atom_string(&end), "(end)");
    EXPECT_STREQ(atom_string(&f), "2.50");
    EXPECT_STREQ(attostr(A_SYM, &s.a_w), "'foo");
    EXPECT_STREQ(attostr(A_FLOAT, &f.a_w), "?");
    t_atom d = dsym("1foo");
    EXPECT_STREQ(atom_string(&d), "$1foo");

    char buf[64] = "unchanged";
    t_atom semi = typ(A_SEMI);
    // A separator has no printed form here, so the buffer keeps its old content.
    atomprint(&semi, buf);
    EXPECT_STREQ(buf, "unchanged");
    atomprint(&f, buf);
    EXPECT_STREQ(buf, "2.500000");
    atomintprint(&f, buf);
    EXPECT_STREQ(buf, "2");

    std::vector<t_atom> v = {lng(1), f, semi, s, typ(A_DOLLAR, 2), d};
    char text[128];
    // The semicolon is left out without a second blank, and the returned pointer stands on the
    // closing zero, where more text could be added.
    char *e = atoms_totext(text, static_cast<short>(v.size()), v.data());
    EXPECT_STREQ(text, "1 2.500000 foo $2 $1foo");
    EXPECT_EQ(e, text + std::strlen(text));
    char small[6];
    // Returns the full length, 23, even though six bytes hold just five characters and the zero; a
    // caller can tell from this that the text was cut.
    EXPECT_EQ(atoms_totext_sized(small, sizeof small, static_cast<long>(v.size()), v.data()), 23);
    EXPECT_STREQ(small, "1 2.5");

    t_atom dl = typ(A_DOLLAR, 1);
    // Works opposite to retype_for_insert: the argument $1 turns into the symbol #1, and $1foo
    // into #1foo.
    atom_dedollar(&dl);
    atom_dedollar(&d);
    EXPECT_EQ(describe({dl, d}), "s:#1 s:#1foo");

    // A bound of type A_NOTHING sets no limit. If the bounds cross, as with 10 and 3, the lower
    // one wins, so 5 becomes 10.
    t_atom lo = lng(10), hi = lng(3), none = typ(A_NOTHING);
    EXPECT_EQ(aconstrain(5, &lo, &hi), 10);
    EXPECT_EQ(aconstrain(5, &none, &hi), 3);
    EXPECT_EQ(aconstrain(5, &none, &none), 5);
    t_atom flo = flt(1.5f);
    EXPECT_EQ(fconstrain(1.0, &flo, &none), 1.5);
    // Conversion to a whole number drops the fraction, and a symbol counts as 0.
    EXPECT_EQ(atom_toint(&f), 2);
    EXPECT_EQ(atom_tofloat(&s), 0.0);
}

} // namespace
