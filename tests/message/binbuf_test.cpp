// Binbuf memory, building, reading back, text and the document entry points.
#include <cstring>

#include "atoms.h"
#include "recorder.h"
#include "message/binbuf.h"
#include "kernel/memory.h"

namespace {

using qib::test::flt;
using qib::test::from_text;
using qib::test::lng;
using qib::test::sym;

using qib::console_clear;

// Builds binbufs from text or single atoms, changes them, and checks the result as text, as
// decoded atoms or as raw memory. Two helpers carry most checks: one turns a binbuf back into
// message text, the other decodes it into a vector. The tests go from the packed layout through
// growth, insertion, deletion and copying to the clipboard and evaluation with arguments. Binbufs
// and handles are owned by the test that obtains them and are released there.
std::string to_text(t_binbuf *b)
{
    char **h = sysmem_newhandle(0);
    long n = -1;
    EXPECT_EQ(binbuf_totext(b, h, &n), 0);
    // The length comes from n, so the string does not depend on a zero byte at the end of the
    // handle.
    std::string s(*h, static_cast<std::size_t>(n));
    sysmem_freehandle(h);
    return s;
}

std::vector<t_atom> atoms_of(t_binbuf *b)
{
    std::vector<t_atom> v;
    qib::binbuf_decode(b, v);
    return v;
}

class binbuf : public qib::test::KernelTest {};

TEST_F(binbuf, packed_memory_layout)
{
    t_binbuf *b = binbuf_new();
    // An empty binbuf already has a four-byte type area, whose first byte is the zero that ends
    // the type list.
    EXPECT_EQ(b->b_onset, 4);
    EXPECT_EQ(b->b_size, 4);
    EXPECT_EQ((*b->b_shit)[0], 0);
    t_atom a[3] = {lng(1), flt(2.5f), sym("a")};
    for (auto &x : a)
        binbuf_append(b, nullptr, 1, &x);
    // Type bytes stand at the front, one per atom and closed by a zero; the values start at
    // b_onset. A long takes 4 bytes, a float 8 and a symbol 8, so these three atoms take 20.
    const unsigned char *m = reinterpret_cast<unsigned char *>(*b->b_shit);
    EXPECT_EQ(m[0], A_LONG);
    EXPECT_EQ(m[1], A_FLOAT);
    EXPECT_EQ(m[2], A_SYM);
    EXPECT_EQ(m[3], 0);
    EXPECT_EQ(b->b_size - b->b_onset, 4 + 8 + 8);
    EXPECT_EQ(b->b_onset % 2, 0);
    // binbuf_getatom moves both cursors: i counts atoms and o counts value bytes. After the last
    // atom it returns nonzero and sets the type to A_NOTHING, leaving i at 3 and o at 20.
    long i = 0, o = 0;
    t_atom got;
    std::vector<std::string> seen;
    while (binbuf_getatom(b, &i, &o, &got) == 0)
        seen.push_back(atom_string(&got));
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "2.50", "a"}));
    EXPECT_EQ(got.a_type, A_NOTHING);
    EXPECT_EQ(i, 3);
    EXPECT_EQ(o, 20);

    // Many atoms: the type area grows and the values move up intact.
    for (int k = 0; k < 1000; ++k) {
        // Odd k gives a long and even k a float, so with three atoms already present, index 1002
        // holds the long 999 and index 1001 the float 998.5.
        t_atom v = k % 2 ? lng(k) : flt(static_cast<float>(k) + 0.5f);
        binbuf_append(b, nullptr, 1, &v);
    }
    auto all = atoms_of(b);
    ASSERT_EQ(all.size(), 1003u);
    EXPECT_EQ(all[2].a_w.w_sym, gensym("a"));
    EXPECT_EQ(all[1002].a_w.w_long, 999);
    EXPECT_EQ(all[1001].a_w.w_float, 998.5f);
    freeobject(b);
}

TEST_F(binbuf, text_and_addtext)
{
    t_binbuf *b = from_text("#N vpatcher 10 10 200 200;");
    auto v = atoms_of(b);
    ASSERT_EQ(v.size(), 7u);
    EXPECT_EQ(v[6].a_type, A_SEMI);
    // binbuf_addtext stores separators as plain symbols, unlike binbuf_text, which made a real
    // A_SEMI above. The four new atoms bring the count from 7 to 11.
    std::string more = "x, y;";
    char *p = more.data();
    binbuf_addtext(b, &p, static_cast<long>(more.size()));
    v = atoms_of(b);
    ASSERT_EQ(v.size(), 11u);
    EXPECT_EQ(v[8].a_type, A_SYM);
    EXPECT_STREQ(v[8].a_w.w_sym->s_name, ",");
    EXPECT_STREQ(v[10].a_w.w_sym->s_name, ";");
    EXPECT_EQ(binbuf_misc(b), 2);
    freeobject(b);

    // Text of more than one chunk, and back.
    std::string big;
    // Each round adds four atoms, such as w7, 7, 7.5 and a semicolon, hence 4000 in all. The
    // carriage return after each semicolon matches what the writer puts there, so the text can be
    // compared exactly.
    for (int k = 0; k < 1000; ++k)
        big.append("w")
            .append(std::to_string(k))
            .append(" ")
            .append(std::to_string(k))
            .append(" ")
            .append(std::to_string(k))
            .append(".5;\r");
    b = from_text(big);
    EXPECT_EQ(binbuf_countatoms(b), 4000);
    EXPECT_EQ(to_text(b), big);
    freeobject(b);
}

TEST_F(binbuf, growth_failure_leaves_it_empty)
{
    t_binbuf *b = from_text("a b c");
    // Alternating letters and blanks make 1500 one-letter symbols, which forces the binbuf to grow
    // while allocation is set to fail. The old atoms are lost too, as the count of 0 shows.
    std::string text(3000, 'x');
    for (std::size_t k = 1; k < text.size(); k += 2)
        text[k] = ' ';
    char *p = text.data();
    qib::memory_fail_after(0);
    EXPECT_EQ(binbuf_text(b, &p, static_cast<long>(text.size())), 1);
    // Allocation must work again before the checks, which allocate memory themselves.
    qib::memory_fail_after(-1);
    EXPECT_EQ(binbuf_countatoms(b), 0);
    EXPECT_EQ(g_binbuf_error, 1);
    ASSERT_FALSE(lines().empty());
    EXPECT_EQ(lines()[0].rfind("• warning: couldn't grow binbuf to ", 0), 0u) << lines()[0];
    freeobject(b);
}

TEST_F(binbuf, insert_version_and_savebox)
{
    t_binbuf *b = binbuf_new();
    binbuf_version(b);
    // Inserting turns #1 and #2foo into dollar atoms and closes the line with a semicolon, so
    // three atoms become four.
    t_atom line[3] = {sym("#P"), sym("#1"), sym("#2foo")};
    binbuf_insert(b, nullptr, 3, line);
    // A line of 300 atoms is cut to 256 plus its semicolon, with one warning. The total is 3 for
    // the version line, 4 for the box line and 257 here.
    std::vector<t_atom> many(300, lng(1));
    binbuf_insert(b, nullptr, 300, many.data());
    EXPECT_EQ(lines(), (std::vector<std::string>{"• warning: message too long"}));
    EXPECT_EQ(binbuf_countatoms(b), 3 + 4 + 257);
    EXPECT_EQ(to_text(b).substr(0, 24), "qib v2;\r#P $1 $2foo;\r1 1");
    EXPECT_EQ(binbuf_chkload(b), 1);
    freeobject(b);

    t_binbuf *box = from_text("a\\;b $1 , ; 2.5 \\$1x");
    t_binbuf *w = binbuf_new();
    // Names are escaped once when the box is stored and again by the text writer, so a;b comes out
    // with three backslashes. Bare separators and $1 become symbols, which keeps them from ending
    // the line or being replaced on loading. The two final flags add the words hidden and user.
    binbuf_savebox(box, w, gensym("newex"), 10, 20, 30, 40, 1, 1);
    EXPECT_EQ(to_text(w), "#P hidden user newex 10 20 30 40 a\\\\\\;b \\$1 \\, \\; 2.5 \\\\$1x;\r");
    freeobject(box);
    freeobject(w);
}

TEST_F(binbuf, documents_and_tables)
{
    struct Case {
        const char *text;
        short load;
    } cases[] = {{"qib v2;", 1}, {"#N vpatcher;", 1}, {"new", 1}, {"table 1", 1},
                 {"foo bar", 0}, {"1 2", 0},          {"", 0}};
    for (auto &c : cases) {
        t_binbuf *b = from_text(c.text);
        EXPECT_EQ(binbuf_chkload(b), c.load) << c.text;
        freeobject(b);
    }

    t_binbuf *b = from_text("table 1 2 3");
    t_atom_long **h = nullptr;
    long n = 0;
    // The leading symbol must match the one given; the numbers after it go into a new handle,
    // which the caller frees.
    ASSERT_EQ(binbuf_gethandle(b, &h, &n, gensym("table")), 0);
    ASSERT_EQ(n, 3);
    EXPECT_EQ((*h)[2], 3);
    sysmem_freehandle(reinterpret_cast<char **>(h));
    EXPECT_EQ(binbuf_gethandle(b, &h, &n, gensym("other")), 1);
    freeobject(b);

    // A table document becomes a table (its window) of the leading numbers.
    b = from_text("table 1 x");
    void *t = binbuf_loadeval(b, 0, nullptr, nullptr);
    EXPECT_NE(t, nullptr);
    EXPECT_EQ(lines(), (std::vector<std::string>{"• warning: extra baggage after table"}));
    if (t)
        freeobject(t);
    freeobject(b);
}

TEST_F(binbuf, delete_and_copyfrom_check_their_offsets)
{
    t_binbuf *b = from_text("a 1 2.5 b; c");
    // Atom 1 starts at value offset 8 (after one symbol); atoms 1-3 take 4 + 8 + 8 bytes.
    binbuf_delete(b, 1, 3, 4, 16);
    EXPECT_EQ(lines().size(), 1u) << "offsets not on atom boundaries are refused";
    EXPECT_EQ(binbuf_countatoms(b), 6);
    binbuf_delete(b, 1, 3, 8, 20);
    EXPECT_EQ(to_text(b), "a b;\rc");
    EXPECT_EQ(b->b_onset % 2, 0);
    // An atom range past the end is refused as a whole: four atoms remain, although five were
    // asked for.
    binbuf_delete(b, 0, 5, 0, 100);
    EXPECT_EQ(binbuf_countatoms(b), 4);

    // Copying starts at atom 1, whose value lies at offset 8 after the symbol a. Offset 3 is
    // inside that symbol, and atom 9 does not exist, so both later calls return null.
    t_binbuf *c = binbuf_copyfrom(b, 1, 8, 1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(to_text(c), "b;\rc");
    EXPECT_EQ(binbuf_copyfrom(b, 1, 3, 1), nullptr);
    EXPECT_EQ(binbuf_copyfrom(b, 9, 8, 9), nullptr);
    // Three symbols take 24 bytes; the semicolon has a type byte but no value bytes.
    binbuf_delete(b, 0, 4, 0, 24);
    EXPECT_EQ(binbuf_countatoms(b), 0);
    EXPECT_EQ((*b->b_shit)[0], 0);
    freeobject(b);
    freeobject(c);
}

TEST_F(binbuf, subset_misc_and_print)
{
    t_binbuf *hay = from_text("p 1 1 2 x");
    t_binbuf *needle = from_text("1 2");
    t_binbuf *other = from_text("2 1");
    t_binbuf *empty = binbuf_new();
    // A match must be an unbroken run. The search has to try again from the second 1, since the
    // first is followed by another 1 and not by 2. An empty needle matches.
    EXPECT_EQ(binbuf_subset(hay, needle), 1);
    EXPECT_EQ(binbuf_subset(hay, other), 0);
    EXPECT_EQ(binbuf_subset(hay, empty), 1);
    EXPECT_EQ(binbuf_subset(empty, needle), 0);
    EXPECT_EQ(binbuf_misc(hay), 1);
    EXPECT_EQ(binbuf_issym(hay, gensym("p")), 1);
    binbuf_print(hay);
    EXPECT_EQ(lines(), (std::vector<std::string>{"prbuf:", " 'p 1 1 2 'x"}));
    for (t_binbuf *b : {hay, needle, other, empty})
        freeobject(b);
}

TEST_F(binbuf, class_messages)
{
    t_binbuf *b = binbuf_new();
    t_atom a[3] = {sym("x"), sym(";"), sym("$2")};
    // The set message turns the symbols ; and $2 into a separator and a dollar argument; append
    // then adds x after them.
    typedmess(b, gensym("set"), 3, a);
    typedmess(b, gensym("append"), 1, a);
    EXPECT_EQ(to_text(b), "x;\r$2 x");
    freeobject(b);
}

TEST_F(binbuf, clipboard_round_trip)
{
    t_binbuf *b = from_text("#P newex 1 2 3 4 metro 100; #P connect 0 0 1 0;");
    binbuf_toscrap(b);
    t_binbuf *c = from_text("old");
    ASSERT_EQ(binbuf_fromscrap(c), 0);
    EXPECT_EQ(to_text(c), to_text(b));
    freeobject(b);
    freeobject(c);
}

TEST_F(binbuf, make_and_load_arguments)
{
    auto *r = qib::test::recorder_new("mk");
    t_binbuf *b = from_text("mk x $1 $2 $0-u");
    // Here $0 is av[0], so the count includes it: with three atoms $1 is a and $2 is 2. With a
    // count of two, $2 is out of range, which reports an error and leaves it in the message as
    // text.
    t_atom av[3] = {lng(42), sym("a"), lng(2)};
    binbuf_make(b, 3, av, nullptr);
    binbuf_make(b, 2, av, nullptr);
    EXPECT_EQ(lines(), (std::vector<std::string>{"mk: x a 2 42-u", "• error: \"$\" variable out of range",
                                                 "mk: x a \\$2 42-u"}));
    freeobject(b);
    qib::test::recorder_free(r);
}

} // namespace
