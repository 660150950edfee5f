// The qib executable on the Qt host, on a private X server: its windows, menus, keys, alerts and
// quitting, driven as a user would (xdotool) and seen as a user would (grabbed pixels).
#include "qt_e2e_fixture.h"

namespace qib::test {
namespace {

// The console window comes up with a menu bar and shows what the patcher printed, which its
// mirror also writes to standard output.
TEST_F(qt_e2e, console_shows_and_mirrors_to_stdout)
{
    start({fixture("hello.pat")});
    std::string id = console();
    ASSERT_FALSE(id.empty()) << qib_->err();
    ASSERT_TRUE(poll_until([&] { return qib_->out().find("hi: hello") != std::string::npos; }))
        << qib_->out();
    Geometry g = window_geometry(x_, id);
    ASSERT_GT(g.width, 100);
    ASSERT_GT(g.height, 100);
    // Text on the console's last line: dark pixels in the content below the status line, and in
    // no row below the last line's band.
    Image img;
    int lowest_ink = -1;
    ASSERT_TRUE(poll_until([&] {
        img = grab(x_, g);
        if (img.width != g.width)
            return false;
        // Only once the window is drawn: its text area is mostly white (an unpainted window
        // shows the server's black).
        lowest_ink = -1;
        long white = 0, all = 0;
        for (int y = 41; y < img.height - 20; ++y)
            for (int x = 4; x < img.width - 20; ++x) {
                const uint8_t *p = img.at(x, y);
                ++all;
                if (p[0] > 200 && p[1] > 200 && p[2] > 200)
                    ++white;
                else if (p[0] < 80 && p[1] < 80 && p[2] < 80)
                    lowest_ink = y;
            }
        return all > 0 && white * 10 > all * 9 && lowest_ink > 0;
    })) << "no text in the console";
    EXPECT_LT(lowest_ink, img.height / 2) << "one line of text sits near the top";
    key("ctrl+q");
    EXPECT_EQ(qib_->wait(), 0) << qib_->err();
}

// The grabbed content of the patcher window equals the patcher drawn on the headless host, and a
// click on its message box prints through the console's mirror.
TEST_F(qt_e2e, patcher_window_matches_headless_and_clicks_through)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Under the sanitizers the in-process headless snapshot beside a windowed program has been
    // seen to leave the program running when the test ends; the plain and release builds run it.
    GTEST_SKIP() << "run in the plain and release builds only";
#endif
    start({fixture("hello.pat")});
    ASSERT_FALSE(console().empty()) << qib_->err();
    ASSERT_TRUE(poll_until([&] { return qib_->out().find("hi: hello") != std::string::npos; }))
        << qib_->out();
    // The window's title is the document's name without its suffix.
    std::string id = wait_window(x_, "^hello$", 10000);
    ASSERT_FALSE(id.empty()) << "the patcher's window never showed";
    Geometry g = window_geometry(x_, id);
    int world_height = 0;
    EXPECT_EQ(differs_from_headless(id, fixture("hello.pat"), "hello", &world_height), 0)
        << "pixels that differ from the headless snapshot";
    // The message box "hello" sits at 50, 60 in the patcher.
    focus(id, 56, g.height - world_height + 66);
    std::size_t before = count(qib_->out(), "hi: hello");
    x_run(x_, {"xdotool", "click", "1"});
    EXPECT_TRUE(poll_until([&] { return count(qib_->out(), "hi: hello") > before; })) << qib_->out();
}

// The user-interface boxes on screen are what the headless host draws, and a click on the toggle
// through the X server reaches it.
TEST_F(qt_e2e, ui_boxes)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "run in the plain and release builds only";
#endif
    start({fixture("ui_boxes.pat")});
    ASSERT_FALSE(console().empty()) << qib_->err();
    std::string id = wait_window(x_, "^ui_boxes$", 10000);
    ASSERT_FALSE(id.empty()) << "the patcher's window never showed";
    Geometry g = window_geometry(x_, id);
    int world_height = 0;
    EXPECT_EQ(differs_from_headless(id, fixture("ui_boxes.pat"), "ui_boxes", &world_height), 0)
        << "pixels that differ from the headless snapshot";
    // The toggle sits at 20, 20 in the patcher, 15 pixels square.
    focus(id, 27, g.height - world_height + 27);
    x_run(x_, {"xdotool", "click", "1"});
    EXPECT_TRUE(poll_until([&] { return qib_->out().find("t: 1") != std::string::npos; })) << qib_->out();
}

// An embedded patcher box on screen is what the headless host draws (its contents at the offset,
// clipped to its border), and a click on the toggle inside it through the X server reaches it.
TEST_F(qt_e2e, bpatcher_draws_inside_its_box_and_clicks_through)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "run in the plain and release builds only";
#endif
    start({fixture("bpatcher.pat")});
    ASSERT_FALSE(console().empty()) << qib_->err();
    bool shown = poll_until([&] { return !find_windows(x_, "^bpatcher$").empty(); }, 10000);
    ASSERT_TRUE(shown) << "the patcher's window never showed";
    std::string id = find_windows(x_, "^bpatcher$").front();
    Geometry g = window_geometry(x_, id);
    int world_height = 0;
    EXPECT_EQ(differs_from_headless(id, fixture("bpatcher.pat"), "bpatcher", &world_height), 0)
        << "pixels that differ from the headless snapshot";
    // The toggle at 30, 30 of the embedded patcher shows at 20, 30.
    focus(id, 30, g.height - world_height + 40);
    x_run(x_, {"xdotool", "click", "1"});
    EXPECT_TRUE(poll_until([&] { return qib_->out().find("t: 1") != std::string::npos; })) << qib_->out();
}

// The console window on screen is its world pixel for pixel: the same as the program draws it on
// the headless host.
TEST_F(qt_e2e, console_window_equals_its_headless_snapshot)
{
    start({fixture("hello.pat")});
    std::string id = console();
    ASSERT_FALSE(id.empty()) << qib_->err();
    ASSERT_TRUE(poll_until([&] { return qib_->out().find("hi: hello") != std::string::npos; }))
        << qib_->out();
    int world_height = 0;
    EXPECT_EQ(differs_from_headless(id, fixture("hello.pat"), "Qib", &world_height), 0);
    EXPECT_GT(world_height, 100);
}

// Ctrl+Q with nothing to save quits at once, with status 0.
TEST_F(qt_e2e, ctrl_q_quits_with_status_0)
{
    start({fixture("hello.pat")});
    std::string id = console();
    ASSERT_FALSE(id.empty()) << qib_->err();
    focus(id);
    key("ctrl+q");
    EXPECT_EQ(qib_->wait(), 0) << qib_->err();
}

// A termination signal reaches the Qt loop at once and quits through the one road to quitting.
TEST_F(qt_e2e, sigterm_quits_the_windowed_program)
{
    start({"--trace-startup", fixture("hello.pat")});
    ASSERT_FALSE(console().empty()) << qib_->err();
    // Once the loop runs (the signal handlers are in place by then).
    ASSERT_TRUE(poll_until([&] { return qib_->err().find("qib: app_run") != std::string::npos; }))
        << qib_->err();
    qib_->signal(SIGTERM);
    EXPECT_EQ(qib_->wait(), 0) << qib_->err();
    EXPECT_NE(qib_->err().find("qib: xpcoll_close"), std::string::npos) << qib_->err();
}

// The menu bar is the program's menus: opening the first menu, going right to File and up to its
// last item (Quit) and choosing it quits.
TEST_F(qt_e2e, quit_from_the_file_menu)
{
    start({fixture("hello.pat")});
    std::string id = console();
    ASSERT_FALSE(id.empty()) << qib_->err();
    focus(id, 12, 10);
    x_run(x_, {"xdotool", "click", "1"});
    // A menu is a window of its own while it is open.
    auto menus_open = [&] { return !find_windows(x_, "").empty(); };
    std::size_t windows = find_windows(x_, ".*").size();
    ASSERT_TRUE(poll_until([&] { return find_windows(x_, ".*").size() > windows || menus_open(); }, 5000));
    key("Right");
    key("Up");
    key("Return");
    EXPECT_EQ(qib_->wait(), 0) << qib_->err();
}

// Ctrl+N opens a text window; typed text makes it dirty; Ctrl+Q then asks in a sheet. Escape
// cancels (the program keeps running, the window stays), and Ctrl+D (Don't Save) quits.
TEST_F(qt_e2e, save_sheet_on_quit_cancel_then_dont_save)
{
    start({fixture("hello.pat")});
    std::string id = console();
    ASSERT_FALSE(id.empty()) << qib_->err();
    focus(id);
    std::size_t windows = find_windows(x_, ".*").size();
    key("ctrl+n");
    bool opened = poll_until([&] { return find_windows(x_, ".*").size() > windows; }, 10000);
    ASSERT_TRUE(opened) << "New Text opened no text window";
    std::vector<std::string> now = find_windows(x_, ".*");
    std::string text_window = now.back();
    focus(text_window);
    x_run(x_, {"xdotool", "type", "abc"});
    key("ctrl+q");
    ASSERT_TRUE(poll_until([&] { return find_windows(x_, ".*").size() > now.size(); })) << "no save sheet";
    std::string sheet = find_windows(x_, ".*").back();
    focus(sheet, 20, 20);
    key("Escape");
    ASSERT_TRUE(poll_until([&] { return find_windows(x_, ".*").size() == now.size(); })) << "the sheet stays";
    EXPECT_TRUE(qib_->running());
    key("ctrl+q");
    ASSERT_TRUE(poll_until([&] { return find_windows(x_, ".*").size() > now.size(); }));
    sheet = find_windows(x_, ".*").back();
    focus(sheet, 20, 20);
    key("ctrl+d");
    EXPECT_EQ(qib_->wait(), 0) << qib_->err();
}

// A second `qib FILE` hands its documents to the program running on the display and ends; the
// running program opens them (up to the first that fails, which the second run reports).
TEST_F(qt_e2e, second_run_hands_its_documents_to_the_running_one)
{
    start({fixture("hello.pat")});
    ASSERT_FALSE(console().empty()) << qib_->err();
    ASSERT_TRUE(poll_until([&] { return qib_->out().find("hi: hello") != std::string::npos; }))
        << qib_->out();
    QibProcess second(x_, {QIB_BINARY, fixture("second.pat")}, env());
    EXPECT_EQ(second.wait(), 0) << second.err();
    EXPECT_TRUE(poll_until([&] { return qib_->out().find("b: two") != std::string::npos; })) << qib_->out();
    EXPECT_EQ(second.out(), "");
    QibProcess missing(x_, {QIB_BINARY, fixture("missing.pat"), fixture("second.pat")}, env());
    EXPECT_EQ(missing.wait(), 1);
    EXPECT_NE(missing.err().find("qib: missing.pat: error opening file"), std::string::npos) << missing.err();
    EXPECT_EQ(count(qib_->out(), "b: two"), 1u) << "the document after the failed one is not opened";
    EXPECT_TRUE(qib_->running());
    focus(console());
    key("ctrl+q");
    EXPECT_EQ(qib_->wait(), 0) << qib_->err();
}

// Without a display the program says so plainly and plays headless.
TEST_F(qt_e2e, no_display_says_so_and_runs_headless)
{
    auto e = env();
    e["DISPLAY"] = "";
    qib_ = std::make_unique<QibProcess>(
        x_, std::vector<std::string>{QIB_BINARY, std::string(QIB_FIXTURES) + "/player/list.pat"}, e);
    EXPECT_EQ(qib_->wait(), 0);
    EXPECT_NE(qib_->err().find("qib: no display to open (DISPLAY is not set); running without windows"),
              std::string::npos)
        << qib_->err();
    EXPECT_NE(qib_->out().find("l: 1 2 3"), std::string::npos) << qib_->out();
}

} // namespace
} // namespace qib::test
