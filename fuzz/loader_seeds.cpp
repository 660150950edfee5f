// Writes the seed corpus of the binary-reader fuzz target (tests/fixtures/loader/fuzz) with the
// writer itself: small patchers in text form, lexed and written in the binary form, and a few
// atom lists that have no text form, and beside it the folder of abstractions a long chain of
// them loads through (tests/fixtures/loader/chain). Built and run by fuzz/run-loader.sh seeds.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <qib/qib.h>

#include "files/binfile.h"
#include "message/binbuf.h"
#include "kernel/console.h"
#include "app/startup.h"

namespace {

std::vector<t_atom> lex(const std::string &text)
{
    t_binbuf *b = binbuf_new();
    std::string copy = text;
    char *p = copy.data();
    binbuf_text(b, &p, static_cast<long>(copy.size()));
    std::vector<t_atom> atoms;
    qib::binbuf_decode(b, atoms);
    freeobject(b);
    return atoms;
}

t_atom sym(const char *s, short type = A_SYM)
{
    t_atom a;
    a.a_type = type;
    a.a_w.w_sym = gensym(s);
    return a;
}

void write(const std::string &dir, const char *name, const std::vector<t_atom> &atoms, int version)
{
    std::string bytes = qib::binfile_encode(atoms.data(), atoms.size(), version);
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: loader_seeds FOLDER\n");
        return 2;
    }
    qib::kernel_init();
    const std::string dir = argv[1];
    struct Text {
        const char *name;
        int version;
        const char *text;
    };
    const Text texts[] = {
        {"boxes.bin", 2,
         "qib v2;\n#N vpatcher 10 10 400 400;\n#P window setfont Geneva 9.;\n#P newex 10 10 60 196617 + 5;\n"
         "#P newex 10 60 60 196617 print sum;\n#P newex 100 10 60 196617 metro 100 foo;\n"
         "#P message 10 100 60 196617 \\$1 foo \\; rec 1 2;\n#P comment 20 140 80 196617 a comment;\n"
         "#P connect 2 0 1 0;\n#P fasten 3 0 2 1 10 10 20 20;\n#P pop;\n"},
        {"nested.bin", 2,
         "qib v2;\n#N vpatcher 20 40 420 340;\n#N vpatcher 30 50 300 300;\n#P inlet 20 20 15 0;\n"
         "#P outlet 20 120 15 0;\n#P newex 20 80 50 196617 + $1 $2;\n#P connect 2 0 0 0;\n#P pop;\n"
         "#P newobj 10 10 60 196617 p sub;\n#P newex 10 100 40 196617 loadbang;\n#P connect 0 0 1 0;\n"
         "#B color 4;\n#P pop 1;\n"},
        {"abstraction.bin", 2,
         "qib v2;\n#N vpatcher 10 59 400 300;\n#P newex 20 20 60 196617 argtest 1 bar;\n"
         "#P newex 20 60 60 196617 selfload;\n#P newex 20 100 60 196617 nosuchthing 1 2;\n#P pop;\n"},
        {"protected.bin", 3,
         "qib v2;\n#N vpatcher 10 10 300 200;\n#P message 20 20 100 196617 $0 $1 $2 $3;\n"
         "#P newex 20 60 60 196617 pipe 0 0 100;\n#P newex 20 100 60 196617 line 0;\n#P pop;\n"},
        {"numbers.bin", 2,
         "#N vpatcher 10 10 300 200;\n#P newex 5 200 -300 100000 + -32768 -32769 255 256 2147483647 "
         "-1.5 0.25 1e30;\n#P hidden newex 1 2 3 4 s0 s1 s2 s3 s4 s5 s6 s7 s8 s9 s10 s11 s12 s13 s14 s15 s16 "
         "s17 s0 s16;\n#P connect 0 0 1 0;\n#P pop;\n"},
        {"unterminated.bin", 2,
         "#N vpatcher 10 10 300 200;\n#N vpatcher 1 1 2 2;\n#P newex 1 2 3 4 metro 5;\n"},
        {"loose.bin", 2,
         "new;\n#N metro 100;\n#N + 1;\n#N vpatcher 10 10 20 20;\n#P pop;\n#P newex 1 1 1 1 + 1;\n"},
        {"table.bin", 2, "table 1 2 3 4 5;\n"},
        {"fontsize.bin", 2,
         "#N vpatcher 10 10 300 200;\n#P window setfont Geneva -4e13;\n#P newex 1 2 3 4 + 1;\n"
         "#P window setfont Geneva 1e30;\n#P message 1 2 3 4 a;\n#P comment 1 2 3 4 b;\n#P pop;\n"},
    };
    for (const Text &t : texts)
        write(dir, t.name, lex(t.text), t.version);

    // Atoms no text makes: an empty symbol, symbols that read as numbers or hold separators,
    // dollar symbols and high dollars in a box line.
    std::vector<t_atom> odd = lex("#N vpatcher 10 10 300 200;");
    std::vector<t_atom> line = lex("#P newex 1 2 3 4");
    odd.insert(odd.end(), line.begin(), line.end());
    odd.push_back(sym(""));
    odd.push_back(sym("12"));
    odd.push_back(sym("a b;c,d"));
    odd.push_back(sym("$1-x", A_DOLLSYM));
    t_atom d;
    d.a_type = A_DOLLAR;
    d.a_w.w_long = 15;
    odd.push_back(d);
    std::vector<t_atom> tail = lex("; #P pop;");
    odd.insert(odd.end(), tail.begin(), tail.end());
    write(dir, "odd_atoms.bin", odd, 2);

    // Patchers nested past the depth a document may build: refused whole, and every cut of it
    // short of the limit loads what it has.
    std::string deep = "qib v2;\n";
    for (int i = 0; i < 520; ++i)
        deep += "#N vpatcher;\n";
    for (int i = 1; i < 520; ++i)
        deep += "#P pop;\n#P newobj 0 0 9 0 p;\n";
    write(dir, "deep_nesting.bin", lex(deep + "#P pop;\n"), 2);

    // A chain of abstractions, each holding the next, longer than loads may nest.
    const int chain = 70;
    const std::filesystem::path folder = std::filesystem::path(dir).parent_path() / "chain";
    std::filesystem::create_directories(folder);
    auto link = [](int i) {
        char n[16];
        std::snprintf(n, sizeof n, "chain%02d", i);
        return std::string(n);
    };
    for (int i = 0; i < chain; ++i) {
        const std::string held = i + 1 < chain ? link(i + 1) : "+ 1";
        std::ofstream(folder / (link(i) + ".pat"), std::ios::binary)
            << "qib v2;\n#N vpatcher 10 10 200 200;\n#P newex 10 10 60 196617 " << held << ";\n#P pop;\n";
    }
    write(dir, "abstraction_chain.bin",
          lex("qib v2;\n#N vpatcher 10 10 200 200;\n#P newex 10 10 60 196617 " + link(0) + ";\n#P pop;\n"),
          2);
    return 0;
}
