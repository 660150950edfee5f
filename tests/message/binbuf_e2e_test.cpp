// A message text file read, evaluated with arguments to named receivers, and written back,
// under the C locale and under a comma-decimal locale.
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <locale>
#include <sstream>
#include <unistd.h>

#include "recorder.h"

namespace {

// Reads a saved message file into a binbuf, evaluates it with two arguments and compares the
// console lines with a stored log, then writes the binbuf out and compares the bytes with a stored
// result. run_document holds that whole path, and two tests run it, the second with a comma as the
// decimal point. A last test provokes failing reads and writes and checks their return codes and
// console lines.
std::string slurp(const std::string &path)
{
    // Binary mode keeps carriage returns and line feeds as stored, so the comparisons below see
    // exact bytes.
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Splits at line feeds; a final line feed adds no empty last element, and an empty string gives no
// elements.
std::vector<std::string> split_lines(const std::string &s)
{
    std::vector<std::string> out;
    std::stringstream ss(s);
    for (std::string l; std::getline(ss, l);)
        out.push_back(l);
    return out;
}

class binbuf_e2e : public qib::test::KernelTest {
protected:
    void run_document()
    {
        const std::string dir = std::string(QIB_FIXTURES) + "/message/";
        t_symbol *app = gensym("qib");
        t_object *app_thing = symbol_thing(app);
        // While nothing is bound to this symbol, a message addressed to it finds no receiver; the
        // saved object is bound again at the end.
        symbol_setthing(app, nullptr);
        auto *rec1 = qib::test::recorder_new("rec1");
        auto *rec3 = qib::test::recorder_new("rec3");

        t_binbuf *b = binbuf_new();
        auto in = qib::test::locate(dir + "e2e_in.txt");
        ASSERT_EQ(binbuf_read(b, in.name.c_str(), in.path, 0), 0);
        EXPECT_EQ(binbuf_chkload(b), 1);
        t_atom args[2];
        args[0].a_type = A_SYM;
        args[0].a_w.w_sym = gensym("foo");
        args[1].a_type = A_LONG;
        args[1].a_w.w_long = 9;
        binbuf_eval(b, 2, args, nullptr);
        EXPECT_EQ(lines(), split_lines(slurp(dir + "e2e.log")));

        // mkdtemp replaces the six X characters in place, so this must be a writable array.
        char tmpl[] = "/tmp/qib-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        const std::string out = std::string(tmpl) + "/out.txt";
        const auto folder = qib::test::locate(std::string(tmpl) + "/");
        EXPECT_EQ(binbuf_write(b, "out.txt", folder.path, 0), 0);
        EXPECT_EQ(slurp(out), slurp(dir + "e2e_out.txt"));

        // Reading the written file again gives the same text.
        t_binbuf *again = binbuf_new();
        ASSERT_EQ(binbuf_read(again, "out.txt", folder.path, 0), 0);
        const std::string out2 = std::string(tmpl) + "/out2.txt";
        EXPECT_EQ(binbuf_write(again, "out2.txt", folder.path, 0), 0);
        EXPECT_EQ(slurp(out2), slurp(out));
        // rmdir removes only an empty folder, so both files go first.
        unlink(out.c_str());
        unlink(out2.c_str());
        rmdir(tmpl);

        freeobject(again);
        freeobject(b);
        qib::test::recorder_free(rec1);
        qib::test::recorder_free(rec3);
        symbol_setthing(app, app_thing);
    }
};

TEST_F(binbuf_e2e, read_eval_write) { run_document(); }

TEST_F(binbuf_e2e, comma_decimal_locale)
{
    // The empty locale name below is resolved from the environment, so the variables must be set
    // before setlocale.
    setenv("LANG", "de_DE.UTF-8", 1);
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    ASSERT_NE(std::setlocale(LC_ALL, ""), nullptr) << "de_DE.UTF-8 is missing: run scripts/deps";
    std::locale::global(std::locale(""));
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    run_document();
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
}

TEST_F(binbuf_e2e, file_errors)
{
    t_binbuf *b = binbuf_new();
    char tmpl[] = "/tmp/qib-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const auto folder = qib::test::locate(std::string(tmpl) + "/");
    EXPECT_EQ(binbuf_read(b, "nothing.txt", folder.path, 0), -43);
    // Removing the folder now is what makes the next write fail.
    rmdir(tmpl);
    EXPECT_EQ(binbuf_write(b, "gone.txt", folder.path, 0), 1) << "the folder is gone";
    EXPECT_EQ(binbuf_read(b, "x.pat", folder.path, 1), 1);
    auto l = lines();
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0], "• error: nothing.txt: can't load, error -43");
    EXPECT_EQ(l[1].rfind("• error: gone.txt: error ", 0), 0u) << l[1];
    EXPECT_EQ(l[2], "• error: x.pat: error -43 opening file");
    freeobject(b);
}

} // namespace
