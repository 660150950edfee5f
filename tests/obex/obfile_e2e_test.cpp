// The object file driven through object_method_typed with the default folder in a temporary tree.
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../files/files_support.h"
#include "files/search_paths.h"
#include "qib_atoms.h"
#include <qib/qib_containers.h>

namespace qib::test {
namespace {

// Fixture that makes the temporary folder the default one, so a bare file name given to an object
// is looked up and created there. It keeps each object it makes and frees them all when the test
// ends, whether or not the test closed their files.
class obfile_e2e : public FilesTest {
protected:
    void SetUp() override
    {
        // The base goes first because folder() is used by the calls after it.
        FilesTest::SetUp();
        path_reset_lists();
        set_default_path(folder());
        path_setdefault(folder(), 0);
    }
    void TearDown() override
    {
        // Objects go before the default folder is reset and the base tears down, since some tests
        // leave a file open.
        for (void *x : made_)
            object_free(x);
        set_default_path(0);
        path_reset_lists();
        FilesTest::TearDown();
    }
    void *make(std::vector<t_atom> args)
    {
        void *x =
            object_new_typed(gensym("nobox"), gensym("obfile"), static_cast<long>(args.size()), args.data());
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value. A null result is reported but not kept, so TearDown gets only real
        // objects.
        EXPECT_NE(x, nullptr);
        if (x)
            made_.push_back(x);
        return x;
    }
    static t_atom call(void *x, const char *sel, std::vector<t_atom> args = {})
    {
        t_atom rv;
        // The call's own error code is dropped; tests judge by the answer atom alone.
        object_method_typed(x, gensym(sel), static_cast<long>(args.size()), args.data(), &rv);
        return rv;
    }
    static long written(void *x, const char *sel, std::vector<t_atom> args)
    {
        t_atom rv = call(x, sel, std::move(args));
        // Counts are 0 or more, so -999 can't be mistaken for one when the answer is not an
        // integer.
        return rv.a_type == A_LONG ? rv.a_w.w_long : -999;
    }
    // The atoms of a read's atom array, freeing it; empty for a cleared result.
    static std::vector<t_atom> taken(t_atom rv)
    {
        std::vector<t_atom> out;
        // A cleared answer carries no array, so there is nothing to free and the caller sees no
        // atoms.
        if (rv.a_type != A_OBJ)
            return out;
        auto *a = reinterpret_cast<t_atomarray *>(rv.a_w.w_obj);
        long ac = 0;
        t_atom *av = nullptr;
        atomarray_getatoms(a, &ac, &av);
        out.assign(av, av + ac);
        // The atoms are copied out first because av points into the array. An answer can be passed
        // here only once, since its array is gone afterwards.
        object_free(a);
        return out;
    }
    static std::vector<long> longs(t_atom rv)
    {
        // Takes the integer member without checking the type, so it suits only the reads that give
        // integers.
        std::vector<long> v;
        for (const t_atom &a : taken(rv))
            v.push_back(a.a_w.w_long);
        return v;
    }
    // A marker and not an empty string for the cleared case, as an empty line is a real answer
    // that must stay distinct.
    static std::string line(t_atom rv) { return rv.a_type == A_SYM ? rv.a_w.w_sym->s_name : "<cleared>"; }
    static void reopen(void *x, const char *access)
    {
        // The access mode is set before the open that uses it; the caller closes the file
        // beforehand.
        object_attr_setsym(x, gensym("access"), gensym(access));
        object_method(x, gensym("open"));
    }
    std::string od(const std::string &rel)
    {
        std::string out;
        // -An drops the offset column and -tx1 prints each byte as two hex digits, so the bytes 0
        // and 1 give "00 01". The path stands in single quotes for the shell, so rel must not
        // contain one.
        FILE *p = popen(("od -An -tx1 '" + at(rel) + "'").c_str(), "r");
        if (!p)
            return out;
        char buf[256];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
        // od begins its line with a space and ends it with a newline. Both ends are trimmed so
        // tests can write the plain bytes; the files dumped here are short enough for a single
        // line.
        while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
            out.pop_back();
        while (!out.empty() && out.front() == ' ')
            out.erase(out.begin());
        return out;
    }
    // Owned by the fixture: a test must not free an object that is listed here.
    std::vector<void *> made_;
};

TEST_F(obfile_e2e, write_then_read_back)
{
    void *x = make({sym("out.bin"), sym("write")});
    EXPECT_EQ(object_attr_getlong(x, gensym("isopen")), 1);
    object_attr_setsym(x, gensym("byteorder"), gensym("big"));
    // The answer counts items, not bytes: one 16-bit value gives 1 although two bytes are written.
    EXPECT_EQ(written(x, "writeint16", {lng(1)}), 1);
    object_attr_setsym(x, gensym("linebreak"), gensym("dos"));
    EXPECT_EQ(written(x, "writeline", {sym("a")}), 1);
    // Two bytes for the integer, one for "a" and two for the dos line break make 5.
    EXPECT_EQ(object_attr_getlong(x, gensym("position")), 5);
    object_method(x, gensym("close"));
    EXPECT_EQ(object_attr_getlong(x, gensym("isopen")), 0);
    // -1 marks a closed file, so it can't be confused with position 0 of an open one.
    EXPECT_EQ(object_attr_getlong(x, gensym("position")), -1);
    EXPECT_EQ(od("out.bin"), "00 01 61 0d 0a");

    reopen(x, "read");
    EXPECT_EQ(object_attr_getlong(x, gensym("eof")), 5);
    // The big byte order set before closing still holds after the reopen; read as little-endian,
    // 00 01 would be 256.
    EXPECT_EQ(longs(call(x, "readint16", {lng(1)})), std::vector<long>{1});
    EXPECT_EQ(line(call(x, "readline")), "a");
    // The break after "a" was consumed with its line, so the file is at its end and the answer is
    // cleared, not an empty line.
    EXPECT_EQ(line(call(x, "readline")), "<cleared>");
    EXPECT_EQ(written(x, "writebytes", {lng(1)}), 0); // opened for reading only
}

TEST_F(obfile_e2e, values_orders_and_line_breaks)
{
    // One write per row and the bytes it must leave. Byte writes keep the low eight bits, so 0x141
    // gives 41 and -1 gives ff. The row with 258, which is 0x102, expects native order to put the
    // low byte first. writechars takes the first character of each symbol, and writestring uses
    // its first symbol only.
    struct Case {
        const char *order;
        const char *sel;
        std::vector<t_atom> args;
        const char *bytes;
    } cases[] = {
        {"big", "writeint16", {lng(1)}, "00 01"},
        {"little", "writeint16", {lng(1)}, "01 00"},
        {"big", "writeint32", {lng(-2)}, "ff ff ff fe"},
        {"native", "writeint32", {lng(258)}, "02 01 00 00"},
        {"big", "writefloat32", {flt(1.0)}, "3f 80 00 00"},
        {"big", "writebytes", {lng(0x141), lng(-1)}, "41 ff"},
        {"native", "writechars", {sym("xy"), sym("z")}, "78 7a"},
        {"native", "writestring", {sym("hi"), sym("ignored")}, "68 69"},
    };
    int i = 0;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.sel);
        // A new name per row, so no row sees bytes left by the one before.
        std::string name = "v" + std::to_string(i++);
        void *x = make({sym(name.c_str()), sym("write")});
        object_attr_setsym(x, gensym("byteorder"), gensym(k.order));
        // Only checked to be positive, because the unit differs: items for the numeric writes,
        // characters for writestring.
        EXPECT_GT(written(x, k.sel, k.args), 0);
        // Closed before the dump, so that everything written has reached the file when od opens
        // it.
        object_method(x, gensym("close"));
        EXPECT_EQ(od(name), k.bytes);
    }
    for (const char *br : {"dos", "mac", "unix", "native"}) {
        void *x = make({sym(br), sym("write")});
        object_attr_setsym(x, gensym("linebreak"), gensym(br));
        // The count covers the text without its break: 2 for "ab" even with dos, where four bytes
        // are written.
        EXPECT_EQ(written(x, "writeline", {sym("ab")}), 2);
        object_method(x, gensym("close"));
        // The last branch serves both mac and native: native line breaks are a lone carriage
        // return, whatever the platform uses.
        EXPECT_EQ(od(br), std::string(br) == "dos"    ? "61 62 0d 0a"
                          : std::string(br) == "unix" ? "61 62 0a"
                                                      : "61 62 0d");
    }
    void *x = make({sym("f64"), sym("readwrite")});
    object_attr_setsym(x, gensym("byteorder"), gensym("big"));
    EXPECT_EQ(written(x, "writefloat64", {flt(0.1)}), 1);
    // The write left the position after the eight bytes, so it is moved back before reading.
    object_attr_setlong(x, gensym("position"), 0);
    std::vector<t_atom> f = taken(call(x, "readfloat64", {lng(1)}));
    ASSERT_EQ(f.size(), 1u);
    // The atom holds a single-precision float. Widening it to double for the file is exact, so
    // narrowing it again gives the same 0.1f and equality is sound.
    EXPECT_EQ(f[0].a_w.w_float, 0.1f);
    EXPECT_EQ(written(x, "writestring", {lng(3)}), 0); // needs a symbol
}

TEST_F(obfile_e2e, reading_lines)
{
    // A carriage return followed by a newline must count as one break; taken as two, an empty line
    // would come between "a" and "b".
    write("crlf", "a\r\nb");
    write("cr", "a\rb");
    write("empty", "\n\nz");
    for (const char *name : {"crlf", "cr"}) {
        void *x = make({sym(name)});
        EXPECT_EQ(line(call(x, "readline")), "a") << name;
        // The last line has no break after it and is still delivered; only the read after it is
        // cleared.
        EXPECT_EQ(line(call(x, "readline")), "b") << name;
        EXPECT_EQ(line(call(x, "readline")), "<cleared>") << name;
    }
    void *x = make({sym("empty")});
    EXPECT_EQ(line(call(x, "readline")), "");
    // A count of 1 on an empty line still gives the empty line and steps past its break.
    EXPECT_EQ(line(call(x, "readline", {lng(1)})), "");
    EXPECT_EQ(line(call(x, "readline")), "z");
    void *y = make({sym("crlf")});
    // Unlike readline, readstring treats line breaks as ordinary characters, so two characters end
    // between the carriage return and the newline.
    EXPECT_EQ(line(call(y, "readstring", {lng(2)})), "a\r");
    // Nine are asked for and two are left; each arrives as a symbol of its own.
    std::vector<t_atom> c = taken(call(y, "readchars", {lng(9)}));
    ASSERT_EQ(c.size(), 2u);
    EXPECT_STREQ(c[0].a_w.w_sym->s_name, "\n");
    EXPECT_STREQ(c[1].a_w.w_sym->s_name, "b");
}

TEST_F(obfile_e2e, short_files_and_bad_counts_never_read_past_the_end)
{
    write("short", std::string("\x01\x02\x03", 3));
    void *x = make({sym("short")});
    // Three bytes hold one whole 16-bit value. The bytes 01 02 in native order make 0x0201, and
    // the position stops at 2.
    EXPECT_EQ(longs(call(x, "readint16", {lng(100)})), std::vector<long>{0x0201}); // the odd byte stays
    EXPECT_EQ(object_attr_getlong(x, gensym("position")), 2);
    // One byte is left where four are needed, so nothing is given and nothing consumed: the next
    // read still finds that byte, 3.
    EXPECT_TRUE(taken(call(x, "readint32", {lng(1)})).empty());
    EXPECT_EQ(longs(call(x, "readbytes", {lng(2000000000)})), std::vector<long>{3});
    // Back to the start, so that bytes are available and a cleared answer below can only be due to
    // the count.
    object_attr_setlong(x, gensym("position"), 0);
    for (t_atom bad : {lng(0), lng(-5), sym("many"), flt(-1.5)})
        EXPECT_EQ(call(x, "readbytes", {bad}).a_type, A_NOTHING);
    EXPECT_EQ(call(x, "readbytes").a_type, A_NOTHING); // no count reads nothing
    EXPECT_EQ(call(x, "readline", {lng(-1)}).a_type, A_NOTHING);
    // A file cut shorter under an open object.
    object_attr_setlong(x, gensym("position"), 3);
    EXPECT_EQ(call(x, "readline").a_type, A_NOTHING);
    object_method(x, gensym("close"));
    // After closing, the same messages are still accepted: reads answer cleared and writes answer
    // 0.
    EXPECT_EQ(call(x, "readbytes", {lng(1)}).a_type, A_NOTHING);
    EXPECT_EQ(written(x, "writebytes", {lng(1)}), 0);
}

TEST_F(obfile_e2e, opening_and_settings)
{
    void *none = make({});
    EXPECT_EQ(object_attr_getlong(none, gensym("isopen")), 0);
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(none, gensym("open"))), 0);

    void *missing = make({sym("nothere.txt")});
    EXPECT_EQ(object_attr_getlong(missing, gensym("isopen")), 0);
    // The error code is a short carried in a pointer-wide answer, so only its low 16 bits are
    // compared.
    EXPECT_EQ(static_cast<short>(reinterpret_cast<t_ptr_int>(object_method(missing, gensym("open")))),
              1); // not found

    // A word the attribute does not know leaves its value as it was, here the defaults "read" and
    // "native".
    object_attr_setsym(missing, gensym("access"), gensym("append"));
    EXPECT_EQ(object_attr_getsym(missing, gensym("access")), gensym("read"));
    object_attr_setsym(missing, gensym("byteorder"), gensym("middle"));
    EXPECT_EQ(object_attr_getsym(missing, gensym("byteorder")), gensym("native"));
    object_attr_setsym(missing, gensym("linebreak"), gensym("crlf"));
    EXPECT_EQ(object_attr_getsym(missing, gensym("linebreak")), gensym("native"));

    // The name holds printf conversions. Reading the content back proves that the name reaches the
    // file system unexpanded.
    write("100%s%n.txt", "pct");
    void *pct = make({sym("100%s%n.txt")});
    EXPECT_EQ(line(call(pct, "readline")), "pct");

    mkdirs("sub");
    std::string where = root_name() + "/sub/made.txt";
    void *sub = make({sym(where.c_str()), sym("write"), sym("TEXT")});
    EXPECT_EQ(object_attr_getlong(sub, gensym("isopen")), 1);
    // Only the last part of the path is kept as the file name, though the object was made with a
    // full path.
    EXPECT_EQ(object_attr_getsym(sub, gensym("filename")), gensym("made.txt"));
    EXPECT_EQ(written(sub, "writestring", {sym("ok")}), 2);
    object_method(sub, gensym("close"));
    EXPECT_EQ(slurp(at("sub/made.txt")), "ok");
    object_attr_setlong(sub, gensym("eof"), 0); // closed: not changed
    EXPECT_EQ(slurp(at("sub/made.txt")), "ok");
    // Swapping the four bytes of 0x0000803f gives 0x3f800000, the bit pattern of 1.0f.
    EXPECT_EQ(swapf32(0x0000803f), 1.0f);
    EXPECT_EQ(swapf64(0x0000f03f, 0), 1.0); // the bytes 3f f0 00 .. 00 read as two machine words
}

// Random files and random reads: every answer stays within the bytes the file holds.
TEST_F(obfile_e2e, random_reads_stay_inside_the_file)
{
    // A fixed seed keeps the suite repeatable; QIB_TEST_SEED explores others.
    const char *env = std::getenv("QIB_TEST_SEED");
    unsigned seed = env ? static_cast<unsigned>(std::strtoul(env, nullptr, 10)) : 20261218u;
    // Puts the seed in each failure message, so a failing run can be repeated through the
    // variable.
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const char *sels[] = {"readbytes",   "readchars",   "readint16",  "readint32",
                          "readfloat32", "readfloat64", "readstring", "readline"};
    // Bytes per item, matched by index to sels, so the two tables must be changed together.
    const long sizes[] = {1, 1, 2, 4, 4, 8, 1, 1};
    for (int f = 0; f < 8; ++f) {
        // Lengths run from 0 to 39, so empty files are covered too.
        std::string bytes(rng() % 40, '\0');
        // Line breaks are made frequent, at least a quarter carriage returns and about a fifth
        // newlines, so that readline meets many; the other bytes may have any value, zero
        // included.
        for (char &c : bytes)
            c = static_cast<char>(rng() % 4 == 0 ? '\r' : rng() % 4 == 0 ? '\n' : rng());
        std::string name = "r" + std::to_string(f);
        write(name, bytes);
        void *x = make({sym(name.c_str())});
        long long pos = 0;
        for (int r = 0; r < 30; ++r) {
            int k = static_cast<int>(rng() % 8);
            // About a third of the counts run from 0 down to -4, the others from 0 to 49, which is
            // beyond the longest file.
            long count = static_cast<long>(rng() % 3 == 0 ? -static_cast<long>(rng() % 5) : rng() % 50);
            t_atom rv = call(x, sels[k], {lng(count)});
            long long now = object_attr_getlong(x, gensym("position"));
            EXPECT_LE(now, static_cast<long long>(bytes.size()));
            EXPECT_GE(now, pos);
            // taken() frees the array, so it is called once here and only the number of items is
            // kept.
            std::size_t items = rv.a_type == A_OBJ   ? taken(rv).size()
                                : rv.a_type == A_SYM ? std::strlen(rv.a_w.w_sym->s_name)
                                                     : 0;
            // Only the first six reads advance by an exact multiple of their item size. For the
            // string reads the symbol can be shorter than the bytes consumed, since strlen stops
            // at a zero byte and readline drops the break.
            if (k < 6) {
                EXPECT_EQ(static_cast<long long>(items) * sizes[k], now - pos) << sels[k];
            }
            EXPECT_LE(static_cast<long>(items), count < 0 ? 0 : count);
            pos = now;
        }
    }
}

} // namespace
} // namespace qib::test
