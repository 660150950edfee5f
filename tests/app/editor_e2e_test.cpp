// The text editor window inside the running program: File New, typing and undo names, closing
// with a failed and then a good save through the safe save, printing pages, and a text file
// opened through File Open and saved with Ctrl+S.
#include "program_fixture.h"

#include <algorithm>
#include <filesystem>

#include "app/menus.h"
#include "files/paths.h"
#include "platform/files/posix_fs.h"
#include "platform/gfx/draw.h"
#include "platform/host/headless/headless_host.h"
#include "platform/text/text.h"
#include "platform/timer/timesource.h"
#include "toolkit/editor.h"
#include "toolkit/printing.h"
#include "toolkit/window.h"

namespace qib::test {
namespace {

class editor_e2e : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        h_ = host::headless();
        ASSERT_TRUE(h_);
        h_->set_unanswered([](const host::AlertSpec &spec) {
            ADD_FAILURE() << "unanswered: " << spec.text;
            return spec.default_button;
        });
        scratch_folder();
        // The manual clock from now on: the program's timers keep their deadlines.
        manual_clock_enable(time_now_ms());
    }
    void TearDown() override
    {
        manual_clock_disable();
        ProgramTest::TearDown();
    }
    t_wind *front()
    {
        host::NativeWindow *nw = h_->front_document();
        return nw ? syswindow_wind(nw) : nullptr;
    }
    t_ed *front_editor()
    {
        t_wind *w = front();
        return w && is_editor(w->w_assoc) ? reinterpret_cast<t_ed *>(w->w_assoc) : nullptr;
    }
    // Runs the program's timers until the window's idle has run (at most 30 ticks apart).
    void idle(t_wind *w)
    {
        for (int i = 0; i < 100 && !w->w_dirty; ++i)
            h_->advance(50);
    }
    void type_lines(int n)
    {
        for (int i = 0; i < n; ++i)
            h_->text("a\tb\r");
    }
    host::HeadlessHost *h_ = nullptr;
};

std::string lines_of(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += "a\tb\r";
    return s;
}

TEST_F(editor_e2e, new_window_typing_failed_save_then_save_on_close)
{
    ASSERT_TRUE(h_->pick_menu(kMenuFile, 1));
    t_ed *x = front_editor();
    ASSERT_TRUE(x);
    t_wind *w = x->e_wind;
    EXPECT_EQ(w->w_x2 - w->w_x1, 576);
    EXPECT_EQ(w->w_y2 - w->w_y1, 300);

    type_lines(120);
    EXPECT_EQ(x->e_txn->text(), lines_of(120));
    EXPECT_EQ(g_qib_activewind, w->w_wptr);
    idle(w); // the next idle marks the window
    EXPECT_EQ(w->w_dirty, 1);
    char undo[256] = "Undo", redo[256] = "Redo";
    t_menuinfo info;
    wind_getmenuinfo(w, &info, undo, redo);
    EXPECT_STREQ(undo, "Undo Typing");
    // Undo and Redo from the Edit menu: the whole typing goes and comes back.
    ASSERT_TRUE(h_->pick_menu(kMenuEdit, 1));
    EXPECT_EQ(x->e_txn->text(), "");
    ASSERT_TRUE(h_->pick_menu(kMenuEdit, 2));
    EXPECT_EQ(x->e_txn->text(), lines_of(120));
    // Scrolling: the caret's line is in view at the bottom; the bar takes the view back up.
    EXPECT_GT(x->e_txn->top_line, 0);
    wind_setsval(w, 0, 0);
    wind_scroll(w);
    EXPECT_EQ(x->e_txn->top_line, 0);

    std::string out = dir_ + "/out.txt";
    h_->answer(host::ScriptedAnswer::press("Save"));
    h_->answer_file(out);
    fs::fail_write_after(0);
    wind_close(w);
    fs::fail_write_after(-1);
    EXPECT_EQ(h_->file_dialogs().size(), 1u) << w->w_titled << " " << w->w_name;
    EXPECT_NE(text().find("• error: out.txt: error -34 writing file"), std::string::npos) << text();
    EXPECT_FALSE(std::filesystem::exists(out));
    ASSERT_TRUE(wind_is_live(w));
    EXPECT_EQ(w->w_dirty, 1);
    char dirty = 0;
    reinterpret_cast<void *(*)(void *, char *)>(zgetfn(&x->e_ob, gensym("isdirty")))(x, &dirty);
    EXPECT_EQ(dirty, 1);

    // The window kept its name: the next close saves there without a dialog.
    h_->answer(host::ScriptedAnswer::press("Save"));
    EXPECT_EQ(wind_close(w), 0);
    EXPECT_FALSE(is_live_object(x));
    EXPECT_FALSE(wind_is_live(w));
    // A new document is saved with LF line ends.
    std::string lf = lines_of(120);
    std::replace(lf.begin(), lf.end(), '\r', '\n');
    EXPECT_EQ(slurp(out), lf);
    EXPECT_EQ(slurp(out).size(), 480u);
    t_fileinfo fi{};
    short dir = path_register(dir_);
    ASSERT_EQ(path_fileinfo("out.txt", dir, &fi), 0);
    EXPECT_EQ(fi.type, kTypeText);
}

TEST_F(editor_e2e, prints_two_pages_with_tab_stops)
{
    t_ed *x = c_ed_new();
    ASSERT_TRUE(x);
    ed_settext(x, lines_of(120).c_str(), 480);
    ed_vis(x);
    // A new port's font: the system font at its size.
    gfx::FontInfo fi = gfx::text::metrics(0, 0, 0);
    int line = std::max(1, fi.ascent + fi.descent + fi.leading);
    host::Rect page{0, 0, static_cast<short>(40 + 60 * line), 400};
    h_->answer_print(true, page);
    EXPECT_EQ(wind_doprint(x->e_wind, 1), 2);
    ASSERT_EQ(h_->printed_pages().size(), 2u);
    gfx::GrafPort *p1 = h_->printed_pages()[0];
    ASSERT_TRUE(p1);

    // The same first line drawn by hand: "a" at the margin, "b" one tab stop ("mmmm") on.
    gfx::GWorldPtr ref = nullptr;
    gfx::Rect r{page.top, page.left, page.bottom, page.right};
    ASSERT_EQ(gfx::NewGWorld(&ref, gfx::kScreenDepth, &r), 0);
    gfx::GrafPtr saved = nullptr;
    gfx::GetPort(&saved);
    gfx::SetPort(ref);
    int tab = gfx::TextWidth("mmmm", 0, 4);
    gfx::MoveTo(page.left + 20, static_cast<int16_t>(page.top + line));
    gfx::DrawText("a", 0, 1);
    gfx::MoveTo(static_cast<int16_t>(page.left + 20 + tab), static_cast<int16_t>(page.top + line));
    gfx::DrawText("b", 0, 1);
    gfx::SetPort(saved);
    int rows = line + fi.descent;
    bool same = true, inked = false;
    for (int y = 0; y < rows && same; ++y)
        for (int xx = 0; xx < page.right; ++xx) {
            uint32_t a = gfx::GetPixelRGB(p1, xx, y), b = gfx::GetPixelRGB(ref, xx, y);
            same = same && a == b;
            inked = inked || a != gfx::GetPixelRGB(p1, page.right - 1, 0);
        }
    EXPECT_TRUE(same);
    EXPECT_TRUE(inked);
    gfx::DisposeGWorld(ref);
    freeobject(&x->e_ob);
}

TEST_F(editor_e2e, a_text_file_opens_in_a_text_window_and_ctrl_s_saves_it)
{
    std::string file = dir_ + "/notes.txt";
    spill(file, "hello\rworld\r");
    h_->answer_file(file);
    ASSERT_TRUE(h_->pick_menu(kMenuFile, 2));
    t_ed *x = front_editor();
    ASSERT_TRUE(x) << text();
    EXPECT_EQ(h_->title(x->e_wind->w_wptr), "notes.txt");
    EXPECT_EQ(x->e_txn->text(), "hello\rworld\r");
    // Select All shows the selection inverted: the top of the first line turns black.
    gfx::GrafPort *port = h_->window_port(x->e_wind->w_wptr);
    h_->flush_updates();
    EXPECT_EQ(gfx::GetPixelRGB(port, 7, 5) & 0xFFFFFF, 0xFFFFFFu);
    reinterpret_cast<void *(*)(void *)>(zgetfn(&x->e_ob, gensym("selectall")))(x);
    h_->flush_updates();
    EXPECT_EQ(gfx::GetPixelRGB(port, 7, 5) & 0xFFFFFF, 0u);
    x->e_txn->set_selection(0, 0);
    h_->text("new ");
    idle(x->e_wind);
    EXPECT_EQ(x->e_wind->w_dirty, 1);
    ASSERT_TRUE(h_->menu_key('s'));
    EXPECT_EQ(slurp(file), "new hello\rworld\r");
    EXPECT_EQ(x->e_wind->w_dirty, 0);
    freeobject(&x->e_ob);
}

// The window manager resizing a text window: the bar moves to the new right edge and its thumb
// takes the rows now shown.
TEST_F(editor_e2e, a_resized_text_window_moves_its_bar)
{
    std::string file = dir_ + "/long.txt";
    spill(file, lines_of(200));
    h_->answer_file(file);
    ASSERT_TRUE(h_->pick_menu(kMenuFile, 2));
    t_ed *x = front_editor();
    ASSERT_TRUE(x) << text();
    t_wind *w = x->e_wind;
    h_->flush_updates();
    const short before = w->w_vviewsize;
    h_->resize_window(w->w_wptr, 420, 500);
    h_->flush_updates();
    const host::Rect bar = h_->control_bounds(w->w_vscroll);
    const host::Rect content = h_->content_bounds(w->w_wptr);
    EXPECT_EQ(bar.right, host::width(content) + 1);
    EXPECT_EQ(bar.bottom, host::height(content) - 14);
    EXPECT_GT(w->w_vviewsize, before);
    freeobject(&x->e_ob);
}

// Save As starts in the document's own folder when "setdlgtofilepath" is on, and in the folder
// the dialog last used when it is off.
TEST_F(editor_e2e, save_as_starts_in_the_documents_folder_when_asked)
{
    std::filesystem::create_directory(dir_ + "/sub");
    std::string file = dir_ + "/sub/notes.txt";
    spill(file, "hello\r");
    h_->answer_file(file);
    ASSERT_TRUE(h_->pick_menu(kMenuFile, 2));
    t_ed *x = front_editor();
    ASSERT_TRUE(x) << text();
    auto *qib = reinterpret_cast<t_object *>(gensym("qib")->s_thing);
    ASSERT_TRUE(qib);
    auto save_as_folder = [&](long on) {
        t_atom a;
        atom_setlong(&a, on);
        typedmess(qib, gensym("setdlgtofilepath"), 1, &a);
        h_->answer_file(""); // Cancel
        EXPECT_TRUE(h_->pick_menu(kMenuFile, 6));
        return h_->file_dialogs().empty() ? std::string("none") : h_->file_dialogs().back().folder;
    };
    EXPECT_EQ(std::filesystem::path(save_as_folder(1)), std::filesystem::path(dir_ + "/sub"));
    EXPECT_NE(std::filesystem::path(save_as_folder(0)), std::filesystem::path(dir_ + "/sub"));
    freeobject(&x->e_ob);
}

} // namespace
} // namespace qib::test
