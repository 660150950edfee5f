// Documents the player cannot hold or finish: a load that runs out of memory, a document too
// large to read, and documents cut short. Each run ends with a document that quits, so the player
// shows it still plays after the bad one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "player_folder.h"
#include "run_qib.h"

namespace qib::test {
namespace {

namespace fs = std::filesystem;

// Opened first, it prints "quit: bang" and quits a little later, once the documents behind it
// (the command line stops at the first that fails) have had their turn.
constexpr const char *kQuit = "qib v2;#N vpatcher 20 40 420 340;#P newex 50 50 60 196617 loadbang;"
                              "#P newex 50 100 60 196617 print quit;#P newex 200 120 60 196617 delay 100;"
                              "#P message 200 150 60 196617 \\; qib quit;"
                              "#P connect 3 0 2 0;#P connect 3 0 1 0;#P connect 1 0 0 0;#P pop;";

// The small binary writer of the tests: symbols are numbered at their first use, numbers are
// two-byte longs, and a line ends with a semicolon.
class BinaryDocument {
public:
    BinaryDocument() { bytes_ = std::string("\x02\x00\x00\x00", 4); }

    BinaryDocument &line(const std::string &words)
    {
        std::size_t pos = 0;
        while (pos < words.size()) {
            std::size_t end = words.find(' ', pos);
            if (end == std::string::npos)
                end = words.size();
            word(words.substr(pos, end - pos));
            pos = end + 1;
        }
        bytes_ += static_cast<char>(0xA0);
        return *this;
    }

    const std::string &bytes() const { return bytes_; }

private:
    void word(const std::string &w)
    {
        if (!w.empty() && w.find_first_not_of("0123456789") == std::string::npos) {
            put16(0x12, std::stoi(w));
            return;
        }
        for (std::size_t i = 0; i < symbols_.size(); ++i)
            if (symbols_[i] == w) {
                put16(0x32, static_cast<int>(i));
                return;
            }
        put16(0x32, static_cast<int>(symbols_.size()));
        symbols_.push_back(w);
        bytes_ += w;
        bytes_ += '\0';
    }

    void put16(int tag, int n)
    {
        bytes_ += static_cast<char>(tag);
        bytes_ += static_cast<char>(n & 0xFF);
        bytes_ += static_cast<char>((n >> 8) & 0xFF);
    }

    std::string bytes_;
    std::vector<std::string> symbols_;
};

class reliability_e2e_memory : public PlayerFolder {
protected:
    reliability_e2e_memory() : PlayerFolder("qib-memory") {}
    void SetUp() override
    {
        PlayerFolder::SetUp();
        if (HasFatalFailure())
            return;
        write("quit.pat", kQuit);
    }

    static void expect_quit_at_the_end(const ProcResult &r)
    {
        ASSERT_FALSE(r.timed_out) << r.out << r.err;
        ASSERT_TRUE(WIFEXITED(r.status)) << r.out << r.err;
        EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.out << r.err;
        EXPECT_NE(r.out.find("quit: bang\n"), std::string::npos) << r.out << r.err;
    }
};

// The address space qib may use in the out-of-memory runs: room to start (about 90 MB at its
// peak, thread stacks and the allocator's reservations included; 155 MB while the timer thread
// allocated, which gave it an arena of its own) but not to hold the documents below (with a limit
// of 250 MB the text one loads whole, as its text is given back while read).
constexpr long kLimitKb = 190 * 1024;

TEST_F(reliability_e2e_memory, a_load_that_runs_out_of_memory_says_so_and_the_player_plays_on)
{
#if defined(QIB_TEST_SANITIZED)
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit would leave the program";
#else
    // A binary stream of 24 million one-byte numbers: its atoms take 16 times its size. A text
    // document of one message box of 30 million numbers (60 MB, under the size limit) does the
    // same to the lines read from it, which take 5 bytes a number beside the text.
    write("atoms.pat", std::string("\x02\x00\x00\x00", 4) + std::string(24u << 20, '\x50'));
    std::string text = "qib v2;#N vpatcher 20 40 420 340;#P message 50 50 60 196617 ";
    for (int i = 0; i < 30'000'000; ++i)
        text += "1 ";
    write("lines.pat", text + ";#P pop;");
    for (const char *doc : {"atoms.pat", "lines.pat"}) {
        SCOPED_TRACE(doc);
        ProcResult r = run_qib_limited({"--headless", path("quit.pat"), path(doc)}, kLimitKb, "", 60000);
        expect_quit_at_the_end(r);
        const std::string all = r.out + r.err, name = doc;
        EXPECT_TRUE(all.find(name + ": can't read, out of memory") != std::string::npos ||
                    all.find(name + ": can't load, out of memory") != std::string::npos)
            << r.out << r.err;
    }
#endif
}

TEST_F(reliability_e2e_memory, a_document_over_64_mb_is_refused_with_its_size_before_it_is_read)
{
    // Sparse files: a read of either would take 65 MB and a long while.
    const std::uintmax_t size = (65u << 20);
    write("big.pat", "qib v2;#N vpatcher 20 40 420 340;");
    write("bigbin.pat", std::string("\x02\x00\x00\x00", 4));
    for (const char *doc : {"big.pat", "bigbin.pat"})
        fs::resize_file(path(doc), size);
    for (const char *doc : {"big.pat", "bigbin.pat"}) {
        ProcResult r = run_qib({"--headless", path("quit.pat"), path(doc)}, "", 20000);
        expect_quit_at_the_end(r);
        EXPECT_NE(
            r.out.find(std::string(doc) + ": can't load, the file is 68157440 bytes, larger than 64 MB"),
            std::string::npos)
            << r.out << r.err;
        EXPECT_LT(r.seconds, 10.0);
    }
}

TEST_F(reliability_e2e_memory, a_document_cut_short_loads_what_it_has_and_says_so)
{
    const std::string head = "qib v2;#N vpatcher 20 40 420 340;#P newex 50 50 60 196617 loadbang;"
                             "#P newex 50 100 60 196617 print cut;#P connect 1 0 0 0;";
    struct Case {
        const char *name;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"nopop.pat", head},
        // Cut inside a subpatcher: both patchers end where the lines do.
        {"insub.pat", head + "#N vpatcher 10 10 200 200;#P newex 10 10 60 196617 print inner;"},
        {"cutbin.pat", BinaryDocument()
                           .line("qib v2")
                           .line("#N vpatcher 20 40 420 340")
                           .line("#P newex 50 50 60 196617 loadbang")
                           .line("#P newex 50 100 60 196617 print cut")
                           .line("#P connect 1 0 0 0")
                           .bytes()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write(c.name, c.bytes);
        ProcResult r = run_qib({"--headless", path("quit.pat"), path(c.name)}, "", 20000);
        expect_quit_at_the_end(r);
        EXPECT_NE(r.out.find(std::string(c.name) + ": the file ends before its patcher does"),
                  std::string::npos)
            << r.out << r.err;
        EXPECT_NE(r.out.find("cut: bang\n"), std::string::npos) << r.out << r.err;
    }
    // A whole document says nothing of the kind.
    ProcResult whole = run_qib({"--headless", path("quit.pat")}, "", 20000);
    expect_quit_at_the_end(whole);
    EXPECT_EQ(whole.out.find("ends before"), std::string::npos) << whole.out;
}

} // namespace
} // namespace qib::test
