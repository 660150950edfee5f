// Patcher and text windows on the Qt host as a user meets them: scroll bars clicked, a frame saved
// on a bigger desktop, activation between the console and a patcher, the last window closed, a
// menu closed with Escape, text files opened and handed over, and pages printed to a PDF.
#include <sstream>

#include "qt_e2e_fixture.h"

namespace qib::test {
namespace {

// Writes a document into the test's folder; answers its path.
std::string write_doc(const fs::path &dir, const std::string &name, const std::string &bytes)
{
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return (dir / name).string();
}

// The first row, from the top of the window's content to the horizontal bar, whose pixel in column
// x is dark; -1 when none is.
int first_dark_row(const XServer &x, const Geometry &content, int column)
{
    Image img = grab(x, content);
    if (img.width != content.width)
        return -1;
    for (int y = 0; y < img.height - 16; ++y) {
        const uint8_t *p = img.at(column, y);
        if (p[0] < 80 && p[1] < 80 && p[2] < 80)
            return y;
    }
    return -1;
}

// The window's content: below its menu bar, `height` pixels high.
Geometry content_of(const XServer &x, const std::string &id, int height)
{
    Geometry g = window_geometry(x, id);
    return Geometry{g.x, g.y + g.height - height, g.width, height};
}

// A patcher taller than its window: its bar's down arrow and page area scroll the boxes.
TEST_F(qt_e2e, found2_patcher_scroll_bars_take_clicks)
{
    std::string doc = write_doc(dir_, "tall.pat",
                                "qib v2;\r#N vpatcher 100 100 400 400;\r#P message 50 30 40 196617 top;\r"
                                "#P message 50 1500 40 196617 far;\r#P pop;\r");
    start({doc});
    ASSERT_FALSE(console().empty()) << qib_->err();
    std::string id = wait_window(x_, "^tall$");
    ASSERT_FALSE(id.empty()) << qib_->err();
    Geometry c = content_of(x_, id, 300);
    Geometry g = window_geometry(x_, id);
    const int bar = g.height - c.height; // the content starts below the menu bar
    // The box's frame: its top edge at 30 in column 60.
    ASSERT_TRUE(poll_until([&] { return first_dark_row(x_, c, 60) == 30; })) << first_dark_row(x_, c, 60);
    focus(id, 150, bar + 150);
    x_run(x_, {"xdotool", "click", "1"}); // the window comes forward; its bars are live
    // Two clicks on the down arrow: 10 pixels each.
    focus(id, 300 - 8, bar + 300 - 14 - 8);
    x_run(x_, {"xdotool", "click", "1"});
    x_run(x_, {"xdotool", "click", "1"});
    EXPECT_TRUE(poll_until([&] { return first_dark_row(x_, c, 60) == 10; }, 5000))
        << first_dark_row(x_, c, 60);
    // The page area below the thumb: a window less the grain and the bar, so the box is gone.
    focus(id, 300 - 8, bar + 300 - 14 - 30);
    x_run(x_, {"xdotool", "click", "1"});
    EXPECT_TRUE(poll_until([&] { return first_dark_row(x_, c, 60) == -1; }, 5000))
        << first_dark_row(x_, c, 60);
    // The page area above the thumb, then the up arrow twice: back where it was.
    focus(id, 300 - 8, bar + 16 + 4);
    x_run(x_, {"xdotool", "click", "1"});
    EXPECT_TRUE(poll_until([&] { return first_dark_row(x_, c, 60) == 10; }, 5000))
        << first_dark_row(x_, c, 60);
    focus(id, 300 - 8, bar + 8);
    x_run(x_, {"xdotool", "click", "1"});
    x_run(x_, {"xdotool", "click", "1"});
    EXPECT_TRUE(poll_until([&] { return first_dark_row(x_, c, 60) == 30; }, 5000))
        << first_dark_row(x_, c, 60);
    // The thumb dragged down a hundred pixels takes the box out of view.
    focus(id, 300 - 8, bar + 16 + 10);
    x_run(x_, {"xdotool", "mousedown", "1"});
    x_run(x_, {"xdotool", "mousemove", "--window", id, std::to_string(300 - 8), std::to_string(bar + 126)});
    x_run(x_, {"xdotool", "mouseup", "1"});
    EXPECT_TRUE(poll_until([&] { return first_dark_row(x_, c, 60) == -1; }, 5000))
        << first_dark_row(x_, c, 60);
}

// A patcher saved with its window at left 5000 opens on the 1280-pixel screen at its saved size.
TEST_F(qt_e2e, found2_offscreen_frame_opens_on_screen)
{
    std::string doc =
        write_doc(dir_, "far.pat",
                  "qib v2;\r#N vpatcher 5000 100 5400 400;\r#P message 50 30 40 196617 far;\r#P pop;\r");
    start({doc});
    ASSERT_FALSE(console().empty()) << qib_->err();
    std::string id = wait_window(x_, "^far$");
    ASSERT_FALSE(id.empty()) << qib_->err();
    Geometry g = window_geometry(x_, id);
    EXPECT_EQ(g.width, 400);
    EXPECT_GE(g.x, 0);
    EXPECT_LE(g.x + g.width, 1280);
    EXPECT_GE(g.y, 0);
    EXPECT_LE(g.y + g.height, 1024);
    // What the window shows is the patcher: the box's frame at its place.
    Geometry c = content_of(x_, id, 300);
    EXPECT_TRUE(poll_until([&] { return first_dark_row(x_, c, 60) == 30; }, 5000));
}

// Focus moving between the console and a patcher, by clicks and by the window system, reaches the
// patcher's [active] each time.
TEST_F(qt_e2e, found2_activation_reaches_active_boxes)
{
    std::string doc = write_doc(dir_, "act.pat",
                                "qib v2;\r#N vpatcher 600 100 900 400;\r#P newex 50 20 60 196617 active;\r"
                                "#P newex 50 100 60 196617 print act;\r#P connect 1 0 0 0;\r#P pop;\r");
    start({doc});
    std::string con = console();
    ASSERT_FALSE(con.empty()) << qib_->err();
    std::string pat = wait_window(x_, "^act$");
    ASSERT_FALSE(pat.empty()) << qib_->err();
    // The last activation told, once start-up has shown both windows (the patcher in front).
    auto last = [&] {
        std::string out = qib_->out();
        std::size_t at = out.rfind("act: ");
        return at == std::string::npos ? std::string() : out.substr(at, 6);
    };
    ASSERT_TRUE(poll_until([&] { return last() == "act: 1"; })) << qib_->out();
    // Start-up may tell more than once while its windows come up: wait until a second passes
    // without a new line.
    for (int i = 0; i < 20; ++i) {
        std::string seen = qib_->out();
        if (!poll_until([&] { return qib_->out() != seen; }, 1000))
            break;
    }
    ASSERT_EQ(last(), "act: 1") << qib_->out();
    auto press = [&](const std::string &id) {
        focus(id, 150, 150);
        x_run(x_, {"xdotool", "click", "1"});
    };
    // Each change is told once: a count that grows by one, the last line the new state.
    auto told = [&](const std::string &state, std::size_t before) {
        return poll_until([&] { return last() == state && count(qib_->out(), state) == before + 1; }, 5000);
    };
    std::size_t off = count(qib_->out(), "act: 0");
    press(con);
    EXPECT_TRUE(told("act: 0", off)) << qib_->out();
    std::size_t on = count(qib_->out(), "act: 1");
    press(pat);
    EXPECT_TRUE(told("act: 1", on)) << qib_->out();
    // The window system moving the keyboard (as a window manager or a keyboard switch does).
    off = count(qib_->out(), "act: 0");
    x_run(x_, {"xdotool", "windowfocus", con});
    EXPECT_TRUE(told("act: 0", off)) << qib_->out();
    on = count(qib_->out(), "act: 1");
    x_run(x_, {"xdotool", "windowfocus", pat});
    EXPECT_TRUE(told("act: 1", on)) << qib_->out();
}

// Closing the console and then the last window on screen shows the console again, whose menus
// quit.
TEST_F(qt_e2e, found2_last_window_closed_shows_the_console)
{
    start({fixture("hello.pat")});
    std::string con = console();
    ASSERT_FALSE(con.empty()) << qib_->err();
    std::string pat = wait_window(x_, "^hello$");
    ASSERT_FALSE(pat.empty()) << qib_->err();
    focus(con, 150, 150);
    x_run(x_, {"xdotool", "click", "1"});
    key("ctrl+w");
    ASSERT_TRUE(poll_until([&] { return find_windows(x_, "^Qib$").empty(); }, 5000)) << "the console stays";
    focus(pat, 150, 150);
    x_run(x_, {"xdotool", "click", "1"});
    key("ctrl+w");
    EXPECT_TRUE(poll_until([&] { return find_windows(x_, "^hello$").empty(); }, 5000));
    std::string con2 = wait_window(x_, "^Qib$", 5000);
    ASSERT_FALSE(con2.empty()) << "nothing on screen after the last window closed";
    focus(con2);
    key("ctrl+q");
    EXPECT_EQ(qib_->wait(), 0) << qib_->err();
}

// A menu opened with the mouse and closed with Escape leaves the keyboard with the window: the
// next keys are typed into the text window.
TEST_F(qt_e2e, found2_escape_from_a_mouse_menu_keeps_the_next_key)
{
    std::string doc = write_doc(dir_, "notes.txt", "one\rtwo\r");
    start({doc});
    ASSERT_FALSE(console().empty()) << qib_->err();
    std::string id = wait_window(x_, "^notes.txt$");
    ASSERT_FALSE(id.empty()) << qib_->err();
    focus(id, 150, 150);
    x_run(x_, {"xdotool", "click", "1"});
    // The File menu, opened by a click on its title.
    std::size_t windows = find_windows(x_, ".*").size();
    focus(id, 55, 8);
    x_run(x_, {"xdotool", "click", "1"});
    ASSERT_TRUE(poll_until([&] { return find_windows(x_, ".*").size() > windows; }, 5000)) << "no menu";
    key("Escape");
    ASSERT_TRUE(poll_until([&] { return find_windows(x_, ".*").size() == windows; }, 5000));
    x_run(x_, {"xdotool", "type", "z"});
    // The typed key made the text modified: the title shows the mark.
    EXPECT_TRUE(poll_until([&] { return !find_windows(x_, "^notes.txt\\*$").empty(); }, 5000))
        << "the key after Escape was swallowed";
}

// `qib FILE.txt` opens the text window without an error, and a text file handed to the running
// program opens there and the second run ends with status 0.
TEST_F(qt_e2e, found2_text_files_open_and_hand_over)
{
    std::string notes = write_doc(dir_, "notes.txt", "one\rtwo\r");
    std::string more = write_doc(dir_, "more.txt", "three\r");
    start({notes});
    ASSERT_FALSE(console().empty()) << qib_->err();
    ASSERT_TRUE(poll_until([&] { return !find_windows(x_, "^notes.txt$").empty(); })) << qib_->err();
    EXPECT_EQ(qib_->err().find("could not be opened"), std::string::npos) << qib_->err();
    QibProcess second(x_, {QIB_BINARY, more}, env());
    EXPECT_EQ(second.wait(), 0) << second.err();
    EXPECT_EQ(second.err().find("error opening file"), std::string::npos) << second.err();
    EXPECT_TRUE(poll_until([&] { return !find_windows(x_, "^more.txt$").empty(); }, 10000));
}

// The words of `pdfimages -list`'s image lines: x-ppi, y-ppi and the encoding of each.
struct PdfImage {
    int xppi = 0, yppi = 0;
    std::string enc;
};
std::vector<PdfImage> pdf_images(const XServer &x, const std::string &pdf)
{
    std::istringstream in(x_run(x, {"pdfimages", "-list", pdf}));
    std::vector<PdfImage> out;
    std::string line;
    std::getline(in, line);
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string s; words >> s;)
            w.push_back(s);
        if (w.size() < 14)
            continue;
        out.push_back({std::atoi(w[12].c_str()), std::atoi(w[13].c_str()), w[9]});
    }
    return out;
}

// Printing through the print dialog to a PDF: pages at 300 dpi or more, compressed without loss,
// the text window's lines found by pdftotext, and a patcher's box text with them.
TEST_F(qt_e2e, found2_pdf_at_printer_resolution_with_searchable_text)
{
    std::string text;
    for (int i = 0; i < 70; ++i)
        text += "searchable line " + std::to_string(i) + "\r";
    std::string notes = write_doc(dir_, "notes.txt", text);
    std::string pat =
        write_doc(dir_, "boxes.pat",
                  "qib v2;\r#N vpatcher 100 100 400 400;\r#P message 50 30 80 196617 hello there;\r"
                  "#P pop;\r");
    // The dialog offers a PDF file in the home folder, named after the document.
    auto e = env();
    e["HOME"] = dir_.string();
    std::vector<std::string> args = {QIB_BINARY, "--trace-startup", "--print", notes, pat};
    qib_ = std::make_unique<QibProcess>(x_, args, e);
    for (const char *name : {"notes.pdf", "boxes.pdf"}) {
        SCOPED_TRACE(name);
        std::string dialog;
        ASSERT_TRUE(poll_until([&] {
            auto ids = find_windows(x_, "^Print$");
            if (!ids.empty())
                dialog = ids.front();
            return !dialog.empty();
        })) << qib_->err();
        focus(dialog, 100, 100);
        key("Return");
        std::string pdf = (dir_ / name).string();
        ASSERT_TRUE(poll_until([&] { return fs::exists(pdf) && find_windows(x_, "^Print$").empty(); }))
            << qib_->err();
        // The file is whole once its trailer is written.
        ASSERT_TRUE(poll_until(
            [&] {
                return x_run(x_, {"pdftotext", pdf, "-"}).find(name[0] == 'n' ? "line 69" : "hello there") !=
                       std::string::npos;
            },
            60000)); // pages at printer resolution take long on a loaded machine
        std::vector<PdfImage> images = pdf_images(x_, pdf);
        ASSERT_FALSE(images.empty());
        for (const PdfImage &img : images) {
            EXPECT_GE(img.xppi, 300);
            EXPECT_GE(img.yppi, 300);
            EXPECT_NE(img.enc, "jpeg") << "no lossy compression";
        }
        std::string words = x_run(x_, {"pdftotext", pdf, "-"});
        if (name[0] == 'n') {
            EXPECT_GE(images.size(), 2u) << "70 lines take two pages";
            for (int i : {0, 1, 35, 69})
                EXPECT_NE(words.find("searchable line " + std::to_string(i) + "\n"), std::string::npos)
                    << words;
        } else {
            EXPECT_EQ(images.size(), 1u);
            EXPECT_NE(words.find("hello there"), std::string::npos) << words;
        }
    }
}

} // namespace
} // namespace qib::test
