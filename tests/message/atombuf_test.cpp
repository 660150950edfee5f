// Atombufs: box text as atoms, its text, re-typing, searching, evaluation and box lines.
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "atoms.h"
#include "recorder.h"
#include "message/binbuf.h"

namespace {

using qib::test::lng;
using qib::test::sym;

// The text is taken by value because atombuf_text wants a writable pointer. It also gets the
// address of x and may put another buffer there, so only the x left after the call is valid; the
// caller frees it.
t_atombuf *from_text(std::string text)
{
    t_atombuf *x = atombuf_new(0, nullptr);
    char *p = text.data();
    atombuf_text(&x, &p, static_cast<long>(text.size()));
    return x;
}

std::string to_text(const t_atombuf *x)
{
    // The handle starts at 8 bytes and must be resized to fit the text exactly. No terminator is
    // counted, so the string is built from the length.
    char **h = sysmem_newhandle(8);
    long n = -1;
    EXPECT_EQ(atombuf_totext(x, h, &n), 0);
    EXPECT_EQ(sysmem_handlesize(h), static_cast<std::size_t>(n));
    std::string s(*h, static_cast<std::size_t>(n));
    sysmem_freehandle(h);
    return s;
}

class atombuf : public qib::test::KernelTest {};

TEST_F(atombuf, creation_and_text)
{
    // A negative count gives an empty buffer, and a count without atoms gives that many A_NOTHING
    // slots.
    t_atombuf *x = atombuf_new(-3, nullptr);
    EXPECT_EQ(atombuf_count(x), 0);
    EXPECT_EQ(to_text(x), "");
    atombuf_free(x);
    x = atombuf_new(2, nullptr);
    EXPECT_EQ(x->a_argv[1].a_type, A_NOTHING);
    atombuf_free(x);

    x = from_text("a b; c");
    ASSERT_EQ(x->a_argc, 4);
    EXPECT_EQ(x->a_argv[2].a_type, A_SEMI);
    // The answer tells the shape of the text: 2 for a semicolon with atoms after it, 0 when the
    // semicolon comes last, 1 when there is none.
    EXPECT_EQ(atombuf_misc(x), 2);
    EXPECT_EQ(to_text(x), "a b;\rc");
    atombuf_free(x);
    for (const char *t : {";", "a b;"}) {
        x = from_text(t);
        EXPECT_EQ(atombuf_misc(x), 0) << t;
        atombuf_free(x);
    }
    x = from_text("p 1");
    EXPECT_EQ(atombuf_misc(x), 1);
    atombuf_free(x);

    // More than one chunk of text: the check failure is reported and every atom kept.
    std::string big;
    // The numbers 0 to 299 with their spaces take 20 + 270 + 800 = 1090 characters.
    for (int k = 0; k < 300; ++k)
        big += std::to_string(k) + " ";
    x = from_text(big);
    EXPECT_EQ(x->a_argc, 300);
    EXPECT_EQ(x->a_argv[299].a_w.w_long, 299);
    EXPECT_EQ(lines(), (std::vector<std::string>{"• check failed: atombuf_text"}));
    atombuf_free(x);

    t_atom atoms[2];
    short n = 0;
    text_converttoatoms("a b c", &n, atoms, 2);
    // The count is that of the text, not of the slots filled: 3 for an array of 2. A caller has to
    // limit it before walking the array.
    EXPECT_EQ(n, 3);
    char s[8];
    atoms_converttotext(s, 2, atoms, sizeof s);
    EXPECT_STREQ(s, "a b");
    // Two bytes leave room for one character and the terminator.
    atoms_converttotext(s, 2, atoms, 2);
    EXPECT_STREQ(s, "a");
}

TEST_F(atombuf, changing_and_reading)
{
    t_atombuf *x = from_text("a");
    // Appended symbols are typed again: ";" becomes a separator, while the escaped semicolon stays
    // inside its symbol.
    t_atom add[3] = {sym(";"), sym("$1"), sym("x\\;y")};
    atombuf_append(&x, nullptr, 3, add);
    EXPECT_EQ(to_text(x), "a;\r$1 x\\;y");
    t_atom pre[1] = {sym("$2x")};
    atombuf_prepend(&x, nullptr, 1, pre);
    EXPECT_EQ(x->a_argv[0].a_type, A_DOLLSYM);
    EXPECT_EQ(x->a_argc, 5);
    t_atom one = lng(7);
    // After the prepend, index 1 is the old "a". Index 5 is one past the end of the five atoms and
    // is ignored.
    atombuf_subst(x, &one, 1);
    atombuf_subst(x, &one, 5);
    EXPECT_EQ(to_text(x), "$2x 7;\r$1 x\\;y");
    atombuf_replace(&x, nullptr, 1, &one);
    EXPECT_EQ(x->a_argc, 1);
    atombuf_free(x);

    x = from_text("a b ; c");
    long count = 0;
    // Answers the length of the message at count and moves count past its semicolon: 2 atoms, then
    // index 3. The last message answers 1 but leaves count at 3, so a loop can't rely on count to
    // reach the end.
    EXPECT_EQ(atombuf_moveargc(x, &count), 2);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(atombuf_moveargc(x, &count), 1);
    EXPECT_EQ(count, 3);
    // Counts what is left from the index on, separators included: 4 - 1 = 3.
    EXPECT_EQ(atombuf_nextargc(x, 1), 3);
    EXPECT_EQ(atombuf_nextargv(x, 4), nullptr);
    count = 0;
    t_symbol *s = nullptr;
    t_atom_long v = 0;
    // 0 means the atom had the wanted type; 1 means it did not.
    EXPECT_EQ(atombuf_nextsymbol(x, &count, &s), 0);
    EXPECT_EQ(s, gensym("a"));
    EXPECT_EQ(atombuf_nextint(x, &count, &v), 1);
    EXPECT_EQ(count, 2) << "a non-matching atom is passed too";
    EXPECT_EQ(atombuf_issym(x, gensym("a")), 1);
    atombuf_free(x);
}

TEST_F(atombuf, match_and_subset)
{
    t_atombuf *x = from_text("1 1 2");
    t_atombuf *y = from_text("1 2");
    t_atombuf *e = atombuf_new(0, nullptr);
    // Looks for the second buffer in the first: "1 2" is found in "1 1 2" but not the other way
    // round, and an empty second buffer answers 0.
    EXPECT_EQ(atombuf_subset(x, y), 1);
    EXPECT_EQ(atombuf_subset(y, x), 0);
    EXPECT_EQ(atombuf_subset(x, e), 0);
    EXPECT_EQ(atombuf_match(y, y->a_argc, y->a_argv), 1);
    EXPECT_EQ(atombuf_match(e, 0, nullptr), 1);
    t_atom other[2] = {lng(1), lng(3)};
    EXPECT_EQ(atombuf_match(y, 2, other), 0) << "the whole value counts";
    t_atom f[1];
    f[0].a_type = A_FLOAT;
    // Clears the whole union first, since writing w_float may leave some bytes of it unset and
    // matching compares the full value.
    f[0].a_w.w_ptr = nullptr;
    f[0].a_w.w_float = 1.0f;
    EXPECT_EQ(atombuf_match(y, 1, f), 0);
    for (auto *b : {x, y, e})
        atombuf_free(b);
}

TEST_F(atombuf, handles_of_longs)
{
    struct Case {
        const char *text;
        short result;
        long n;
        bool baggage;
    } cases[] = {{"table 1 2 3", 0, 3, false},
                 {"table 1 x 2", 0, 1, true},
                 {"table", 0, 0, false},
                 {"other 1", 1, 0, false}};
    for (auto &c : cases) {
        // The number of console lines is checked per case, so those of the case before must go.
        qib::console_clear();
        t_atombuf *x = from_text(c.text);
        t_atom_long **h = nullptr;
        long n = -1;
        // The first atom must be the given symbol, otherwise the answer is 1. The longs after it
        // are collected up to the first atom of another type, which costs one console line: "1 x
        // 2" gives one long.
        EXPECT_EQ(atombuf_gethandle(x->a_argc, x->a_argv, &h, &n, gensym("table")), c.result) << c.text;
        if (c.result == 0) {
            EXPECT_EQ(n, c.n) << c.text;
            sysmem_freehandle(reinterpret_cast<char **>(h));
        }
        EXPECT_EQ(lines().size(), c.baggage ? 1u : 0u) << c.text;
        atombuf_free(x);
    }
    // With no atoms the call must refuse before it touches the null outputs.
    EXPECT_EQ(atombuf_gethandle(0, nullptr, nullptr, nullptr, gensym("table")), 1);
}

TEST_F(atombuf, evaluation_with_arguments)
{
    auto *r = qib::test::recorder_new("ar");
    // The leading semicolon makes the next atom, "ar", the receiver, so the recorder has to exist
    // under that name before evaluation.
    t_atombuf *x = from_text("; ar x $1 $2");
    t_atom arg = sym("one");
    // With one argument, $1 becomes "one"; $2 is reported and passed on as escaped text. The
    // second call has none, so both are reported and the message is still sent.
    atombuf_eval(x, 1, &arg, nullptr);
    atombuf_eval(x, 0, nullptr, nullptr);
    EXPECT_EQ(lines(),
              (std::vector<std::string>{"• error: \"$\" variable out of range (2)", "ar: x one \\$2",
                                        "• error: \"$\" variable out of range (1)",
                                        "• error: \"$\" variable out of range (2)", "ar: x \\$1 \\$2"}));
    atombuf_free(x);
    qib::test::recorder_free(r);
}

TEST_F(atombuf, box_lines)
{
    t_atombuf *x = from_text("foo\\;bar $1 , 1.5");
    atombuf_set(x, 0, 0);
    t_atom extra;
    extra.a_type = A_OBJ;
    // The null object shows that saving must not follow the pointer.
    extra.a_w.w_obj = nullptr;
    atombuf_append(&x, nullptr, 1, &extra);
    t_binbuf *w = binbuf_new();
    atombuf_savebox(x, w, gensym("message"), 1, 2, 3, 4, 1, 1);
    std::vector<t_atom> v;
    qib::binbuf_decode(w, v);
    // 8 header atoms with both flags set, 5 from the box and the closing semicolon.
    ASSERT_EQ(v.size(), 14u);
    EXPECT_STREQ(v[1].a_w.w_sym->s_name, "hidden");
    EXPECT_STREQ(v[2].a_w.w_sym->s_name, "user");
    EXPECT_STREQ(v[3].a_w.w_sym->s_name, "message");
    EXPECT_STREQ(v[8].a_w.w_sym->s_name, "foo\\;bar");
    EXPECT_STREQ(v[9].a_w.w_sym->s_name, "$1");
    EXPECT_STREQ(v[10].a_w.w_sym->s_name, ",");
    EXPECT_STREQ(v[12].a_w.w_sym->s_name, "(?)") << "an object atom is saved as a defined symbol";
    EXPECT_EQ(v[13].a_type, A_SEMI);
    freeobject(w);

    // A box of 300 atoms keeps its first 256, whatever the header.
    std::vector<t_atom> many(300, lng(5));
    t_atombuf *big = atombuf_new(300, many.data());
    w = binbuf_new();
    atombuf_savebox(big, w, gensym("newex"), 0, 0, 0, 0, 0, 0);
    // Without the two flags the header is 6 atoms; the semicolon is still written after the cut.
    EXPECT_EQ(binbuf_countatoms(w), 6 + 256 + 1);
    EXPECT_EQ(lines(), (std::vector<std::string>{"• warning: atombuf_savebox: buffer truncated"}));
    freeobject(w);
    atombuf_free(big);
    atombuf_free(x);
}

TEST_F(atombuf, text_files)
{
    char tmpl[] = "/tmp/qib-atombuf-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string path = std::string(tmpl) + "/t.txt";
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fputs("a\r\nb\nc\rd", f);
    std::fclose(f);
    char **h = nullptr;
    long size = 0;
    // Located while the file exists and used again after its removal, so the second read fails at
    // opening.
    const auto file = qib::test::locate(path);
    ASSERT_EQ(readtohandle(file.name.c_str(), file.path, &h, &size), 0);
    // All three kinds of line end become one return, so 8 bytes on disk shrink to 7.
    EXPECT_EQ(std::string(*h, static_cast<std::size_t>(size)), "a\rb\rc\rd");
    read_dispose(h);
    std::remove(path.c_str());
    EXPECT_EQ(readtohandle(file.name.c_str(), file.path, &h, &size), 1);
    EXPECT_EQ(lines(), (std::vector<std::string>{"• error: t.txt: can't open"}));
    rmdir(tmpl);
}

} // namespace
