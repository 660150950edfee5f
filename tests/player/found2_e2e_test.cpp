// Rows of the second round's user trial that the player shows: patchers played by the qib
// executable headless, a standalone with a damaged collective, and a program whose MIDI driver
// bundles were never built.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_qib.h"

namespace {

namespace fs = std::filesystem;
using qib::test::ProcResult;

struct Cord {
    int from, outlet, to, inlet; // boxes in the order they are listed
};

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        while (!l.empty() && l.back() == ' ') // a printed list ends in a blank
            l.pop_back();
        out.push_back(l);
    }
    return out;
}

int count(const std::string &text, const std::string &line)
{
    int n = 0;
    for (const std::string &l : lines_of(text))
        n += l == line;
    return n;
}

class Folder {
public:
    Folder()
    {
        char tmpl[] = "/tmp/qib-found2-XXXXXX";
        const char *made = mkdtemp(tmpl);
        dir = made ? made : "";
        fs::create_directories(dir + "/config");
    }
    ~Folder()
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string dir;
};

// A patcher of the given "#P" lines (keyword and words; "newex" and "message" get a position
// and font), its cords by listing order, and at its end a loadbang that after 300 ms quits.
// The loadbang is box 0, so cords from it start the patcher.
std::string patcher(const std::vector<std::string> &lines, const std::vector<Cord> &cords)
{
    std::vector<std::string> all = {"newex loadbang"};
    all.insert(all.end(), lines.begin(), lines.end());
    all.push_back("newex delay 300");
    all.push_back("message \\; qib quit");
    std::string text = "qib v2;\r#N vpatcher 20 40 620 540;\r";
    int y = 20;
    for (const std::string &b : all) {
        const auto space = b.find(' ');
        const std::string kind = b.substr(0, space),
                          rest = space == std::string::npos ? "" : b.substr(space + 1);
        if (kind == "newex" || kind == "message")
            text += "#P " + kind + " 20 " + std::to_string(y) + " 100 196617 " + rest + ";\r";
        else
            text += "#P " + b + ";\r";
        y += 25;
    }
    const int n = static_cast<int>(all.size());
    auto cord = [&](const Cord &c) {
        text += "#P connect " + std::to_string(n - 1 - c.from) + " " + std::to_string(c.outlet) + " " +
                std::to_string(n - 1 - c.to) + " " + std::to_string(c.inlet) + ";\r";
    };
    for (Cord c : cords)
        cord({c.from, c.outlet, c.to, c.inlet});
    cord({0, 0, n - 2, 0});
    cord({n - 2, 0, n - 1, 0});
    text += "#P pop;\r";
    return text;
}

ProcResult play(const Folder &f, const std::string &text)
{
    const std::string path = f.dir + "/p.pat";
    std::ofstream(path, std::ios::binary) << text;
    setenv("XDG_CONFIG_HOME", (f.dir + "/config").c_str(), 1);
    return qib::test::run_qib({"--headless", path});
}

void expect_clean(const ProcResult &r)
{
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    ASSERT_TRUE(WIFEXITED(r.status)) << r.err;
    EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.out << r.err;
}

// A bang that matches nothing leaves select's right outlet, whatever form the select has; a
// target "bang" takes it on the left.
TEST(found2_e2e, objects_select_sends_an_unmatched_bang_out_of_its_right_outlet)
{
    Folder f;
    const std::vector<std::string> forms = {"sel", "sel 1", "select 1 2", "select bang"};
    std::vector<std::string> lines = {"message bang"};
    std::vector<Cord> cords = {{0, 0, 1, 0}};
    for (std::size_t k = 0; k < forms.size(); ++k) {
        const int at = static_cast<int>(lines.size()) + 1;
        const int right = forms[k] == "select 1 2" ? 2 : 1;
        lines.push_back("newex " + forms[k]);
        lines.push_back("newex print left" + std::to_string(k));
        lines.push_back("newex print right" + std::to_string(k));
        cords.push_back({1, 0, at, 0});
        cords.push_back({at, 0, at + 1, 0});
        cords.push_back({at, right, at + 2, 0});
    }
    ProcResult r = play(f, patcher(lines, cords));
    expect_clean(r);
    EXPECT_EQ(r.out.find("doesn't understand"), std::string::npos) << r.out;
    EXPECT_EQ(count(r.out, "right0: bang"), 1) << r.out;
    EXPECT_EQ(count(r.out, "right1: bang"), 1) << r.out;
    EXPECT_EQ(count(r.out, "right2: symbol bang"), 1) << r.out;
    EXPECT_EQ(count(r.out, "left3: bang"), 1) << r.out;
    for (const char *none : {"left0: bang", "left1: bang", "left2: bang", "right3: bang"})
        EXPECT_EQ(count(r.out, none), 0) << none << "\n" << r.out;
}

// grab's outlet wired to a right inlet: the error, and nothing reaches the left inlet.
TEST(found2_e2e, objects_grab_wired_to_a_right_inlet_is_refused)
{
    Folder f;
    ProcResult r = play(f, patcher({"message 5", "newex grab", "newex + 1", "newex print sum"},
                                   {{0, 0, 1, 0}, {1, 0, 2, 0}, {2, 1, 3, 1}, {3, 0, 4, 0}}));
    expect_clean(r);
    EXPECT_EQ(count(r.out, "\u2022 error: grab: can only connect to leftmost inlet"), 1) << r.out;
    EXPECT_EQ(r.out.find("sum:"), std::string::npos) << r.out;
}

// expr's functions of two and more arguments take their commas escaped in the file.
TEST(found2_e2e, objects_expr_takes_the_escaped_commas_of_a_patcher_file)
{
    Folder f;
    ProcResult r = play(f, patcher({"message 3 7", "newex expr min($i1 \\, $i2)", "newex print min",
                                    "newex expr max($i1 \\, $i2)", "newex print max",
                                    "newex expr pow($f1 \\, $f2)", "newex print pow"},
                                   {{0, 0, 1, 0},
                                    {1, 0, 2, 0},
                                    {2, 0, 3, 0},
                                    {1, 0, 4, 0},
                                    {4, 0, 5, 0},
                                    {1, 0, 6, 0},
                                    {6, 0, 7, 0}}));
    expect_clean(r);
    EXPECT_EQ(r.out.find("comma or semicolon"), std::string::npos) << r.out;
    EXPECT_EQ(count(r.out, "min: 3"), 1) << r.out;
    EXPECT_EQ(count(r.out, "max: 7"), 1) << r.out;
    EXPECT_EQ(count(r.out, "pow: 2187.000000"), 1) << r.out;
}

// A message to a method callable directly only is refused as dispatch refuses any message it
// cannot deliver, never with an internal check.
TEST(found2_e2e, objects_messages_to_private_methods_are_refused_as_not_understood)
{
    Folder f;
    ProcResult r =
        play(f, patcher({"message assist", "newex gate 2", "newex sel 1", "message info", "newex midiout"},
                        {{0, 0, 1, 0}, {1, 0, 2, 0}, {1, 0, 3, 0}, {0, 0, 4, 0}, {4, 0, 5, 0}}));
    expect_clean(r);
    EXPECT_EQ(r.out.find("check failed"), std::string::npos) << r.out;
    EXPECT_EQ(count(r.out, "\u2022 error: gate: doesn't understand \"assist\""), 1) << r.out;
    EXPECT_EQ(count(r.out, "\u2022 error: select: doesn't understand \"assist\""), 1) << r.out;
    EXPECT_EQ(count(r.out, "\u2022 error: midiout: doesn't understand \"info\""), 1) << r.out;
}

// A message box of 700 words keeps its place: an error names it, it holds its first 600 words,
// and the cords of the boxes after it connect the boxes they name.
TEST(found2_e2e, data_a_message_box_longer_than_600_words_keeps_its_place)
{
    Folder f;
    std::string words;
    for (int k = 0; k < 700; ++k)
        words += " " + std::to_string(k);
    ProcResult r = play(f, patcher({"message" + words, "newex unpack 0 0", "newex print long",
                                    "message after", "newex print next"},
                                   {{0, 0, 1, 0}, {1, 0, 2, 0}, {2, 0, 3, 0}, {0, 0, 4, 0}, {4, 0, 5, 0}}));
    expect_clean(r);
    EXPECT_EQ(count(r.out, "\u2022 error: #P message 20 45: a line of 705 words, only the first 600 kept"), 1)
        << r.out;
    EXPECT_EQ(r.out.find("out of range"), std::string::npos) << r.out;
    EXPECT_EQ(count(r.out, "next: after"), 1) << r.out;
    EXPECT_EQ(count(r.out, "long: 0"), 1) << r.out;
}

// Lines of user-interface boxes, built ones and those the program does not build yet (which make
// placeholders), keep their cords: the cords of the boxes after them connect as the file says.
TEST(found2_e2e, data_user_interface_lines_make_placeholders_that_keep_their_cords)
{
    Folder f;
    ProcResult r = play(
        f, patcher({"toggle 20 70 15 0", "button 40 70 15 0", "slider 60 70 15 128 0 1",
                    "number 80 70 35 9 0 0 0 3 0 0 0 221 221 221 222 222 222 0 0 0",
                    "flonum 120 70 35 9 0 0 0 3 0 0 0 221 221 221 222 222 222 0 0 0", "vpicture 20 90 60 110",
                    "preset 20 120 60 20", "hidden toggle 40 90 15 0", "message through", "newex print p"},
                   {{0, 0, 9, 0}, {9, 0, 10, 0}, {0, 0, 1, 0}, {1, 0, 2, 0}, {0, 0, 8, 0}}));
    expect_clean(r);
    EXPECT_EQ(r.out.find("out of range"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("doesn't understand"), std::string::npos) << r.out;
    EXPECT_EQ(count(r.out, "p: through"), 1) << r.out;
}

std::string fixture_bytes(const std::string &name)
{
    std::ifstream in(std::string(QIB_FIXTURES) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A copy of the program beside a collective cut short: the collective's error, and the program
// ends with status 1 as the general player does, instead of staying with nothing to play.
TEST(found2_e2e, collectives_a_standalone_with_a_damaged_collective_exits_1)
{
    Folder f;
    const std::string contents = f.dir + "/Synth/Contents";
    fs::create_directories(contents);
    fs::copy_file(QIB_BINARY, contents + "/synth");
    const fs::path api = fs::path(QIB_BINARY).parent_path() / "libqibapi.so";
    if (fs::exists(api))
        fs::copy_file(api, contents + "/libqibapi.so");
    const std::string bytes = fixture_bytes("collectives/collective.qbf");
    ASSERT_GT(bytes.size(), 40u);
    std::ofstream(contents + "/synth.qbf", std::ios::binary) << bytes.substr(0, bytes.size() - 20);
    setenv("XDG_CONFIG_HOME", (f.dir + "/config").c_str(), 1);
    ProcResult r = qib::test::run_program({contents + "/synth", "--headless"});
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    ASSERT_TRUE(WIFEXITED(r.status)) << r.err;
    EXPECT_EQ(WEXITSTATUS(r.status), 1) << r.out << r.err;
    EXPECT_NE(r.out.find("making directory"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("synth.qbf: could not be opened"), std::string::npos) << r.err;
}

// A program whose driver folder holds bundles the build has laid out but not built: one line
// says there is no driver, once, and no bundle is reported.
TEST(found2_e2e, setup_a_driver_folder_of_unbuilt_bundles_is_one_line)
{
    Folder f;
    const std::string bin = f.dir + "/bin";
    for (const char *d : {"alsaseq", "loopmidi"})
        fs::create_directories(bin + "/mididrivers/" + d + ".qbo/Contents/MacOS");
    fs::copy_file(QIB_BINARY, bin + "/qib");
    const fs::path api = fs::path(QIB_BINARY).parent_path() / "libqibapi.so";
    if (fs::exists(api))
        fs::copy_file(api, bin + "/libqibapi.so");
    const std::string path = f.dir + "/p.pat";
    std::ofstream(path, std::ios::binary)
        << patcher({"message hi", "newex print said"}, {{0, 0, 1, 0}, {1, 0, 2, 0}});
    setenv("XDG_CONFIG_HOME", (f.dir + "/config").c_str(), 1);
    ProcResult r = qib::test::run_qib_at(bin + "/qib", {"--headless", path});
    expect_clean(r);
    EXPECT_EQ(count(r.out, "\u2022 error: No midi driver folder or default driver"), 1) << r.out;
    EXPECT_EQ(r.out.find("unable to load"), std::string::npos) << r.out;
    EXPECT_EQ(count(r.out, "said: hi"), 1) << r.out;
}

} // namespace
