// External object classes loaded by the program itself from bundles in a search folder: the two
// object models, the listing, and every way a load fails saying why.
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/wait.h>

#include <qib/qib.h>

#include "plugin_scene.h"

namespace {

using qib::test::Cord;
using qib::test::lines_of;
using qib::test::PluginScene;
using qib::test::ProcResult;

// A patcher ends its run by cording loadbang to this box and this box to kQuit. The delay leaves
// time for the output under test to appear before the program quits.
constexpr const char *kQuitSoon = "newex delay 20";
// The file receives "\;", because a bare semicolon would end the box's record there instead of
// becoming part of the message.
constexpr const char *kQuit = "message \\; qib quit";

// Compares whole lines, so "print: 80" does not count as "print: 8".
int count(const std::vector<std::string> &lines, const std::string &line)
{
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// A failed ASSERT leaves only this helper, and the calling test goes on to its own checks. The
// exit status has a meaning only once WIFEXITED holds, hence the order.
void expect_clean_exit(const ProcResult &r)
{
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    ASSERT_TRUE(WIFEXITED(r.status)) << r.err;
    EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.err;
}

TEST(plugins_e2e, both_object_models_add_and_externs_lists_them)
{
    PluginScene s;
    s.add_bundle(QIB_EXAMPLE_BUNDLES, "tadd");
    s.add_bundle(QIB_EXAMPLE_BUNDLES, "nadd");
    s.add_bundle(QIB_TEST_BUNDLES, "counted");
    // The 3 from box 1 reaches tadd 5 and nadd 7, giving 8 at "print" and 10 at "print n". Boxes 6
    // to 8 have no cords, since making them is all that is needed: two of one class for the count
    // of main, and a second tadd whose argument must not disturb the first, or the sum would be
    // 103.
    std::string pat = s.write_patcher("adders.pat",
                                      {"newex loadbang", "message 3", "newex tadd 5", "newex print",
                                       "newex nadd 7", "newex print n", "newex counted", "newex counted",
                                       "newex tadd 100", "message \\; qib externs", kQuitSoon, kQuit},
                                      {{0, 0, 1, 0},
                                       {1, 0, 2, 0},
                                       {2, 0, 3, 0},
                                       {1, 0, 4, 0},
                                       {4, 0, 5, 0},
                                       {0, 0, 9, 0},
                                       {0, 0, 10, 0},
                                       {10, 0, 11, 0}});
    ProcResult r = s.run({pat});
    expect_clean_exit(r);
    auto lines = lines_of(r.out);
    EXPECT_EQ(count(lines, "print: 8"), 1) << r.out << r.err;
    EXPECT_EQ(count(lines, "n: 10"), 1) << r.out;
    // The second box of a class made from a bundle reads no file: main ran once.
    EXPECT_EQ(count(lines, "counted: main"), 1) << r.out;
    auto at = std::find(lines.begin(), lines.end(), "Installed external objects:");
    ASSERT_NE(at, lines.end()) << r.out;
    // Only this test's own externals: the program's folder may hold others (its MIDI drivers).
    std::vector<std::string> listed;
    // The listing runs on for as long as lines begin with a blank; rfind with position 0 is a
    // prefix test.
    for (auto it = at + 1; it != lines.end() && it->rfind(" ", 0) == 0; ++it)
        if (it->find(s.dir()) != std::string::npos)
            listed.push_back(*it);
    // This has to stop the test on a mismatch, because the loop below indexes three entries.
    ASSERT_EQ(listed.size(), 3u) << r.out;
    // The listing is checked by position and in alphabetical order, though the bundles were added
    // as tadd, nadd, counted.
    const char *names[] = {"counted", "nadd", "tadd"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(listed[i].rfind(" ", 0), 0u) << listed[i];
        EXPECT_NE(listed[i].find(s.dir() + "/" + names[i]), std::string::npos) << listed[i];
    }
    EXPECT_EQ(r.err.find("not published"), std::string::npos) << r.err;
}

TEST(plugins_e2e, a_bundle_that_cannot_load_says_why)
{
    PluginScene s;
    // All six share one run, so a bundle that fails must also leave the program able to make the
    // boxes after it and quit with status 0.
    for (const char *name : {"nomain", "badlink", "boom", "postfmt", "unpub", "uiext"})
        s.add_bundle(QIB_TEST_BUNDLES, name);
    // The first six boxes need no cords, because making each box is what triggers its load. Only
    // loadbang, delay and quit, boxes 6 to 8, are joined.
    std::string pat = s.write_patcher("failing.pat",
                                      {"newex nomain", "newex badlink", "newex boom", "newex postfmt",
                                       "newex unpub", "newex uiext", "newex loadbang", kQuitSoon, kQuit},
                                      {{6, 0, 7, 0}, {7, 0, 8, 0}});
    ProcResult r = s.run({pat});
    expect_clean_exit(r);
    auto lines = lines_of(r.out);
    EXPECT_EQ(count(lines, "• error: nomain: unable to load extern, object has no 'main' function"), 1)
        << r.out;
    EXPECT_EQ(count(lines, "• error: boom"), 1) << r.out;
    EXPECT_EQ(count(lines, "x 3 2.500000"), 1) << r.out;
    // These two functions are the names that kWaiting in publications_test.cpp expects to be
    // unpublished, so publishing either one changes both tests.
    EXPECT_EQ(count(lines, "• error: API function vstplug_load not published"), 1) << r.out;
    EXPECT_EQ(count(lines, "• error: API function external_installicon not published"), 1) << r.out;
    EXPECT_EQ(count(lines, "unpub: 0 0.000000"), 1) << r.out;
    // A user-interface class loads, but an object box does not make one.
    EXPECT_EQ(count(lines, "• error: uiext: try again"), 1) << r.out;

    // The loader's own reason follows the error, in lines that begin with a blank and hold at
    // most 255 characters of it.
    auto at =
        std::find(lines.begin(), lines.end(), "• error: badlink: unable to load object bundle executable");
    ASSERT_NE(at, lines.end()) << r.out;
    std::string reason;
    int pieces = 0;
    for (auto it = at + 1; it != lines.end() && !it->empty() && (*it)[0] == ' '; ++it, ++pieces) {
        // The limit is 256 because the leading blank is counted here. It is then dropped and the
        // pieces are joined with nothing between them, so a symbol name cut at a line end can
        // still be found whole.
        EXPECT_LE(it->size(), 256u) << *it;
        reason += it->substr(1);
    }
    // Two pieces or more show that the reason really was split; with a short reason the length
    // limit would go untested.
    EXPECT_GE(pieces, 2) << r.out;
    EXPECT_NE(reason.find("/badlink.qbo/Contents/MacOS/badlink: undefined symbol: "
                          "qib_test_missing_function_with_a_very_long_name"),
              std::string::npos)
        << reason;
    EXPECT_NE(reason.find("each_beginning_with_a_blank_xxxxxxxxxx"), std::string::npos) << reason;
    // The loader wrote nothing to standard error itself.
    EXPECT_EQ(r.err.find("undefined symbol"), std::string::npos) << r.err;
}

TEST(plugins_e2e, code_fragments_are_refused_with_the_reason)
{
    PluginScene s;
    // The layers are built from the inside out: the 'cfrg' resource names the fragment, the
    // resource file holds it, and the sidecar below carries that file as its fork.
    std::string fork =
        qib::test::resource_file(QIB_FOURCC('c', 'f', 'r', 'g'), 0, qib::test::cfrg_resource({"oldfrag"}));
    s.write_file("oldfrag", "not code");
    // The sidecar belongs to the file whose name follows "._", so the two must stay in the same
    // folder with matching names.
    s.write_file("._oldfrag", qib::test::appledouble(QIB_FOURCC('i', 'L', 'a', 'F'),
                                                     QIB_FOURCC('?', '?', '?', '?'), fork));
    // The first document loads while fragments are off, then turns them on for the second.
    std::string first = s.write_patcher(
        "first.pat", {"newex oldfrag", "newex loadbang", "message \\; qib disablecfmobjects 0"},
        {{1, 0, 2, 0}});
    // Only this document carries the quit boxes, so the program is not told to quit before the
    // second load has been tried.
    std::string second = s.write_patcher("second.pat", {"newex oldfrag", "newex loadbang", kQuitSoon, kQuit},
                                         {{1, 0, 2, 0}, {2, 0, 3, 0}});
    ProcResult r = s.run({first, second});
    expect_clean_exit(r);
    auto lines = lines_of(r.out);
    // Stays empty when no line matches, and then both checks below fail.
    std::string disabled;
    for (const std::string &l : lines)
        if (l.find("loading old CFM externals disabled") != std::string::npos)
            disabled = l;
    // The full path name of the file in its folder.
    EXPECT_EQ(disabled.rfind("• error: ", 0), 0u) << r.out;
    EXPECT_NE(disabled.find(s.dir() + "/oldfrag: loading old CFM externals disabled"), std::string::npos)
        << r.out;
    EXPECT_EQ(count(lines, "• error: can't fragload oldfrag (missing code fragment support), err -2811"), 1)
        << r.out;
}

// A box whose text names a folder never loads code from it, whether the name reaches a bundle
// or not.
TEST(plugins_e2e, externals_load_only_from_the_search_path)
{
    PluginScene s;
    std::filesystem::create_directory(s.dir() + "/elsewhere");
    // Copied by hand because add_bundle puts a bundle at the top of the scene's folder, where the
    // search would find it by its plain name.
    std::filesystem::copy(std::string(QIB_TEST_BUNDLES) + "/counted.qbo", s.dir() + "/elsewhere/counted.qbo",
                          std::filesystem::copy_options::recursive);
    // Must exist before write_patcher runs, since opening a file for writing creates no folders.
    std::filesystem::create_directory(s.dir() + "/doc");
    // Four ways to name the same bundle: a full path with and without its extension, a path
    // relative to the patcher's folder doc, and a full path behind a volume name.
    const std::vector<std::string> names = {s.dir() + "/elsewhere/counted.qbo",
                                            s.dir() + "/elsewhere/counted", "../elsewhere/counted.qbo",
                                            "Root:" + s.dir() + "/elsewhere/counted.qbo"};
    std::vector<std::string> boxes;
    for (const std::string &n : names)
        boxes.push_back("newex " + n);
    boxes.insert(boxes.end(), {"newex loadbang", kQuitSoon, kQuit});
    // The four names take boxes 0 to 3, which makes loadbang 4, delay 5 and quit 6. Adding a name
    // shifts these cord numbers.
    s.write_patcher("doc/paths.pat", boxes, {{4, 0, 5, 0}, {5, 0, 6, 0}});
    ProcResult r = s.run({s.dir() + "/doc/paths.pat"});
    expect_clean_exit(r);
    // The first test finds this line when the bundle does load, so its absence shows that main
    // never ran.
    EXPECT_EQ(r.out.find("counted: main"), std::string::npos) << r.out;
    auto lines = lines_of(r.out);
    // Either wording is accepted, but the two counts must add up to one: each name is refused
    // once, neither silently nor twice.
    for (const std::string &n : names)
        EXPECT_EQ(count(lines, n + ": No such object") +
                      count(lines, "• error: " + n + ": externals load only from the search path"),
                  1)
            << n << "\n"
            << r.out;
}

} // namespace
