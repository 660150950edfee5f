/*
 * Tests the console's line store and the routes out of it: standard output, error subscribers, a
 * saved file and the clipboard. Cases post through the public calls and then compare the stored
 * lines, read raw in Mac Roman or as UTF-8 text. Mirroring, the error count and subscriptions are
 * settings outside the store, so tests that change them set or restore them explicitly. The file
 * and clipboard cases compare exact bytes, since both use carriage returns as line ends.
 */
#include "qib_test.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "files/paths.h"
#include "app/clipboard.h"
#include "kernel/console_object.h"

namespace {

using qib::console_lines;

class console : public qib::test::KernelTest {
protected:
    // Runs even when a failed ASSERT leaves a test early, so mirroring can't carry over into the
    // next test's output.
    void TearDown() override { qib::console_set_mirror(false); }
};

// The clipboard's 'TEXT' as the program's clipboard keeps it.
std::string clipboard_text()
{
    // The handle starts empty and TheGetScrap fills it. A zero or negative answer gives an empty
    // string, and the bytes are copied out before the handle is freed.
    t_handle h = sysmem_newhandle(0);
    long offset = 0;
    long n = qib::TheGetScrap(h, 0x54455854, &offset);
    std::string out(*h, static_cast<std::size_t>(n > 0 ? n : 0));
    sysmem_freehandle(h);
    return out;
}

// Each case runs a few output calls on an empty console and lists the lines they leave.
TEST_F(console, lines_and_continuations)
{
    struct Case {
        const char *name;
        void (*run)();
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"two posts",
         [] {
             post("a");
             post("b");
         },
         {"a", "b"}},
        {"poststring extends the post's line",
         [] {
             post("a");
             poststring("b");
             poststring("c");
         },
         {"abc"}},
        {"a newline ends the line",
         [] {
             post("a");
             poststring("b\nc");
         },
         {"ab", "c"}},
        {"two newlines leave an empty line", [] { post("a\n\nb"); }, {"a", "", "b"}},
        {"trailing newline then post",
         [] {
             // The newline already opens an empty line and the next post begins another, so an
             // empty line stays between a and b.
             post("a\n");
             post("b");
         },
         {"a", "", "b"}},
        {"xsetpost ends the line",
         [] {
             poststring("a");
             xsetpost();
             poststring("b");
         },
         {"a", "b"}},
        {"numbers",
         [] {
             post("n");
             postlong(-42);
             poststring(" ");
             postfloat(1.5);
         },
         {"n-42 1.500000"}},
        {"empty post leaves an empty line",
         [] {
             // Even empty text opens a line, which is why x lands on the second one.
             post("%s", "");
             post("x");
         },
         {"", "x"}},
    };
    for (const Case &c : cases) {
        qib::console_clear();
        c.run();
        EXPECT_EQ(console_lines(), c.want) << c.name;
    }
}

TEST_F(console, prefixes_and_channels)
{
    post("plain %d", 1);
    qib_error("e %s", "x");
    qib_warn("w");
    bug("b");
    // text() gives UTF-8, where the bullet is U+2022, while console_lines() gives the stored
    // bytes.
    EXPECT_EQ(text(), "plain 1\n\u2022 error: e x\n\u2022 warning: w\n\u2022 check failed: b\n");
    // Stored in Mac Roman: the bullet is one byte.
    EXPECT_EQ(console_lines()[1].substr(0, 2), "\xA5 ");
}

TEST_F(console, atoms)
{
    // Each printed atom is followed by a space and floats get six decimals. The A_NOTHING atom
    // adds nothing, not even its space.
    t_atom a[4];
    a[0].a_type = A_LONG;
    a[0].a_w.w_long = 3;
    a[1].a_type = A_FLOAT;
    a[1].a_w.w_float = 0.25f;
    a[2].a_type = A_SYM;
    a[2].a_w.w_sym = gensym("foo");
    a[3].a_type = A_NOTHING;
    a[3].a_w.w_long = 0;
    post("list:");
    postatoms(4, a);
    EXPECT_EQ(lines(), std::vector<std::string>{"list:3 0.250000 foo "});
}

TEST_F(console, purge_at_the_20000th_line)
{
    // 19999 lines are kept whole. The next one makes 20000 and the oldest 1000 go, so 19000
    // remain, from "1000" to "newest". Positions count from 0: the last line is 18999, and column
    // 6 is the length of "newest".
    for (int i = 0; i < 19999; ++i)
        post("%d", i);
    auto before = console_lines();
    ASSERT_EQ(before.size(), 19999u);
    EXPECT_EQ(before.front(), "0");
    post("newest");
    auto after = console_lines();
    ASSERT_EQ(after.size(), 19000u);
    EXPECT_EQ(after.front(), "1000");
    EXPECT_EQ(after[after.size() - 2], "19998");
    EXPECT_EQ(after.back(), "newest");
    long line = -1, col = -1;
    post_getpos(&line, &col);
    EXPECT_EQ(line, 18999);
    EXPECT_EQ(col, 6);
}

TEST_F(console, long_lines_continue_on_the_next_line)
{
    std::string a(2000, 'a'), b(47, 'b'), c(1, 'c');
    post("%s", a.c_str());
    poststring(b.c_str()); // exactly 2047: still fits
    poststring(c.c_str()); // 2048 would not: goes to a new line
    auto l = console_lines();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0], a + b);
    EXPECT_EQ(l[1], "c");
    // One formatted post longer than a line is cut.
    qib::console_clear();
    std::string huge(5000, 'x');
    // The cut post fills its line to 2047 bytes, so the poststring has to start a second line,
    // where it is cut the same way.
    post("%s", huge.c_str());
    poststring(huge.c_str());
    l = console_lines();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].size(), 2047u);
    EXPECT_EQ(l[1].size(), 2047u);
    // The prefix counts towards the limit.
    qib::console_clear();
    // The bullet, the space and "error: " take 9 bytes, which leaves 2038 for the message.
    qib_error("%s", huge.c_str());
    EXPECT_EQ(console_lines().at(0).size(), 2047u);
}

TEST_F(console, mirror_to_standard_output)
{
    qib::console_set_mirror(true);
    testing::internal::CaptureStdout();
    post("caf\x8E");
    qib_error("oops");
    qib_warn("not mirrored");
    bug("not mirrored");
    poststring("not mirrored");
    cpost("only out\n");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "caf\u00e9\n\u2022 error: oops\nonly out\n");
    // The four lines are the post, the error, the warning and the failed check, which poststring
    // extends.
    EXPECT_EQ(lines().size(), 4u); // cpost stores nothing
}

// Control bytes reach the terminal as escapes; the store keeps them as they were posted.
TEST_F(console, control_bytes_are_escaped_on_the_way_out_only)
{
    // The literal is split after \x07 because the compiler would otherwise read the following c as
    // another hex digit.
    const std::string posted = "a\x1b[2Jb\x07"
                               "c\td\x7f\x01\re";
    // Escape becomes \e and the other control bytes \x with two hex digits, the carriage return
    // included; only the tab passes unchanged.
    const std::string shown = "a\\e[2Jb\\x07c\td\\x7f\\x01\\x0de";
    qib::console_set_mirror(true);
    testing::internal::CaptureStdout();
    post("%s", posted.c_str());
    qib_error("%s", posted.c_str());
    cpost("%s\n", posted.c_str());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, shown + "\n\u2022 error: " + shown + "\n" + shown + "\n");
    ASSERT_EQ(lines().size(), 2u);
    EXPECT_EQ(lines()[0], posted);
    qib::console_set_mirror(false);

    // Headless runs write each stored line whole, escaped the same way.
    qib::console_set_stdout_lines(true);
    testing::internal::CaptureStdout();
    post("bell\x07");
    post("next");
    // "next" is still an open line that a poststring could extend, so it has to be flushed before
    // the capture ends.
    qib::console_flush_stdout_line();
    out = testing::internal::GetCapturedStdout();
    qib::console_set_stdout_lines(false);
    EXPECT_NE(out.find("bell\\x07\nnext\n"), std::string::npos) << out;
}

TEST_F(console, errors_are_counted_and_dispatched)
{
    struct Seen {
        std::vector<std::string> texts;
    } seen;
    auto sub = [](void *ctx, const char *t) {
        static_cast<Seen *>(ctx)->texts.push_back(t);
        // This error is stored and counted but not handed to subscribers; otherwise each report
        // would cause another without end.
        qib_error("subscriber failed on %s", t); // must not recurse
    };
    errorcount_set(0);
    qib::console_error_subscribe(sub, &seen);
    qib_error("one");
    qib_warn("not an error");
    bug("not an error either");
    qib_error("two");
    // Removal takes the same function and context as the subscription. It must come before seen
    // goes out of scope, since the console holds its address.
    qib::console_error_unsubscribe(sub, &seen);
    qib_error("three");
    EXPECT_EQ(seen.texts, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(errorcount_get(), 5); // one, its subscriber's error, two, its error, three
    // Seven lines: one, its subscriber's error, the warning, the failed check, two, its
    // subscriber's error, and three.
    EXPECT_EQ(lines().size(), 7u);
}

TEST_F(console, nothing_happens_without_a_console)
{
    qib::post_shutdown();
    post("lost");
    qib_error("lost");
    poststring("lost");
    EXPECT_TRUE(console_lines().empty());
    // Starts again with an empty store, so the lost lines don't come back, and later tests have a
    // console to post to.
    qib::post_init();
    post("back");
    EXPECT_EQ(lines(), std::vector<std::string>{"back"});
}

std::string read_file(const std::string &path)
{
    // Binary mode keeps the carriage returns and Mac Roman bytes as they are on disk. A file that
    // can't be opened reads as an empty string.
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string make_temp_dir()
{
    // mkdtemp writes the final name into this array, so it can't be a string constant.
    char tmpl[] = "/tmp/qib-console-XXXXXX";
    const char *d = mkdtemp(tmpl);
    return d ? d : "";
}

int count_entries(const std::string &dir)
{
    int n = 0;
    if (DIR *d = opendir(dir.c_str())) {
        // Leaves out "." and "..". A hidden name such as ".tmp" is counted, but one that starts
        // with two dots is not. A folder that can't be opened counts as 0.
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.' || (e->d_name[1] && e->d_name[1] != '.' && e->d_name[1] != 0))
                ++n;
        closedir(d);
    }
    return n;
}

TEST_F(console, save_to_file_bytes)
{
    std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    short vol = 0;
    char file[256] = {};
    // Only the folder number in vol is wanted; the x merely gives the path a file part and is
    // never created.
    ASSERT_EQ(path_frompathname(qib::posix_to_pathname(dir + "/x").c_str(), &vol, file), 0);
    std::string path = dir + "/console.txt";
    {
        std::ofstream(path) << "an older, longer file that must be replaced entirely";
    }
    post("first");
    post("caf\x8E\n");
    post("last");
    EXPECT_EQ(qib::post_saveto("console.txt", vol), 0);
    // Exactly the text: one carriage return per line, the empty line too, nothing after.
    EXPECT_EQ(read_file(path), "first\rcaf\x8E\r\rlast\r");
    EXPECT_EQ(count_entries(dir), 1); // no temporary file left behind

    // Failed saves report, answer 1 and write nothing: names that cannot be one file name, and
    // a folder that is gone.
    qib::console_clear();
    EXPECT_EQ(qib::post_saveto("bad:name", vol), 1);
    EXPECT_EQ(qib::post_saveto("", vol), 1);
    // Called directly, console_save answers the error code itself and posts nothing, so the text
    // below holds only the two errors from post_saveto.
    EXPECT_EQ(qib::console_save(dir + "/missing/console.txt"), -43);
    EXPECT_EQ(text(), "\u2022 error: bad:name: error -43 creating file\n"
                      "\u2022 error: : error -43 creating file\n");
    EXPECT_EQ(read_file(path), "first\rcaf\x8E\r\rlast\r");
    EXPECT_EQ(count_entries(dir), 1);
    // A classic name with a slash stays one file inside the folder.
    EXPECT_EQ(qib::post_saveto("../inside", vol), 0);
    EXPECT_EQ(read_file(dir + "/..:inside"), "\xA5 error: bad:name: error -43 creating file\r"
                                             "\xA5 error: : error -43 creating file\r");
    std::remove((dir + "/..:inside").c_str());
    std::remove(path.c_str());
    // rmdir removes only an empty folder, so both files are deleted first.
    rmdir(dir.c_str());
}

TEST_F(console, copy_cut_and_the_console_object)
{
    post("a");
    post("%s", "");
    post("b");
    t_object *con = qib::console_object();
    ASSERT_NE(con, nullptr);
    EXPECT_EQ(ob_name(con), gensym("post"));
    auto copy = reinterpret_cast<void *(*)(t_object *)>(zgetfn(con, gensym("copy")));
    ASSERT_NE(copy, nullptr);
    copy(con);
    // The length is given because the text ends in a zero byte that counts: a, two returns, b, a
    // return and the zero make 6.
    EXPECT_EQ(clipboard_text(), std::string("a\r\rb\r\0", 6));
    EXPECT_TRUE(qib::console_has_text());
    // Emptied first, so the 6 bytes found next can only come from cut.
    qib::TheZeroScrap();
    reinterpret_cast<void *(*)(t_object *)>(zgetfn(con, gensym("cut")))(con);
    EXPECT_EQ(clipboard_text().size(), 6u);
    EXPECT_FALSE(qib::console_has_text());
    // Direct-only methods are refused by dispatch, as a message the class does not have.
    typedmess(con, gensym("clr"), 0, nullptr);
    EXPECT_EQ(text(), "\u2022 error: post: doesn't understand \"clr\"\n");
}

} // namespace
