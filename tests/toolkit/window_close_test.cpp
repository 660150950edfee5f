// Closing a dirty window: the owner's okclose answers, the save sheet's buttons and keys, the
// no-cancel question, scratch windows and failed saves.
#include "windows_fixture.h"

namespace qib::test {
namespace {

// Closes windows through the host and checks whether the native window, the log and the list of
// asked questions agree with what was expected. Most cases sit in one table run by a single loop:
// open a window, set its owner's replies, queue the scripted answers, close, compare. The other
// tests close several windows with one click, and check how long names are cut. The owners' calls
// are read back from log_, so it has to be cleared before a close that is measured.
class windows_close : public WindowsTest {};

// Here saved means that a save was attempted, not that it worked: the failed save row expects
// saved true and closed false. The questions field counts sheets rather than answers, so two
// answers given to one sheet still make 1.
struct CloseCase {
    const char *name;
    char dirty;
    short okclose;
    std::vector<host::ScriptedAnswer> answers;
    bool nocancel;
    bool scratch;
    long saveto_result;
    bool closed;
    bool saved;
    size_t questions;
};

TEST_F(windows_close, answers_decide_between_saving_closing_and_staying)
{
    using A = host::ScriptedAnswer;
    // The no-cancel rows queue two answers: a key the sheet must ignore, then one that ends it.
    // Rows that expect no question queue none.
    const CloseCase cases[] = {
        {"Don't Save button", 1, 0, {A::press("Don't Save")}, false, false, 0, true, false, 1},
        {"Cancel button", 1, 0, {A::press("Cancel")}, false, false, 0, false, false, 1},
        {"command-period", 1, 0, {A::type('.', QIB_MOD_CMD)}, false, false, 0, false, false, 1},
        {"command-D", 1, 0, {A::type('d', QIB_MOD_CMD)}, false, false, 0, true, false, 1},
        {"command-S", 1, 0, {A::type('S', QIB_MOD_CMD)}, false, false, 0, true, true, 1},
        {"escape", 1, 0, {A::type(27, 0)}, false, false, 0, false, false, 1},
        {"return takes Save", 1, 0, {A::type(13, 0)}, false, false, 0, true, true, 1},
        {"no cancel: escape does nothing",
         1,
         0,
         {A::type(27, 0), A::press("Don't Save")},
         true,
         false,
         0,
         true,
         false,
         1},
        {"no cancel: command-period does nothing",
         1,
         0,
         {A::type('.', QIB_MOD_CMD), A::type('s', QIB_MOD_CMD)},
         true,
         false,
         0,
         true,
         true,
         1},
        {"okclose 3 closes unsaved", 1, 3, {}, false, false, 0, true, false, 0},
        {"okclose 4 cancels", 1, 4, {}, false, false, 0, false, false, 0},
        {"okclose 2 closes clean", 1, 2, {}, false, false, 0, true, false, 0},
        {"scratch closes unasked", 1, 0, {}, false, true, 0, true, false, 0},
        {"clean closes unasked", 0, 0, {}, false, false, 0, true, false, 0},
        {"failed save stays open", 1, 0, {A::press("Save")}, false, false, 1, false, true, 1},
    };
    for (const CloseCase &c : cases) {
        SCOPED_TRACE(c.name);
        Logger *x = open(50, 60, 350, 260, WIND_VIS | WIND_CLOSE);
        t_wind *w = x->w;
        // The native pointer is kept apart because the close may free w, and is_window must still
        // be asked about it afterwards.
        host::NativeWindow *nw = w->w_wptr;
        wind_filename(w, "song.pat", -2, 0);
        x->dirty = c.dirty;
        x->okclose_answer = c.okclose;
        x->saveto_result = c.saveto_result;
        w->w_scratch = c.scratch;
        // The no-cancel request lasts for one close: it is made anew for each row that needs it,
        // and its flag must be back at 0 after the close.
        if (c.nocancel)
            wind_nocancel();
        for (const auto &a : c.answers)
            host_->answer(a);
        host_->clear_asked();
        log_.clear();
        host_->close_window(nw);
        EXPECT_EQ(!host_->is_window(nw), c.closed);
        EXPECT_EQ(std::count(log_.begin(), log_.end(), "saveto song.pat -2"), c.saved ? 1 : 0);
        // This has to stop the test on a mismatch, since the next check reads the first question.
        ASSERT_EQ(host_->asked().size(), c.questions);
        if (c.questions) {
            EXPECT_EQ(host_->asked()[0].buttons.size(), c.nocancel ? 2u : 3u);
        }
        // An answer left in the queue would be taken by the next row's sheet.
        EXPECT_EQ(host_->pending_answers(), 0u);
        EXPECT_EQ(g_qib_advise_nocancel, 0);
        // A cancelled close or a failed save must leave the window dirty. Clearing the owner's
        // flag then lets the second close go through unasked, even in the row whose okclose answer
        // is 4, so no window is carried into the next row.
        if (!c.closed) {
            EXPECT_TRUE(x->w->w_dirty);
            x->dirty = 0;
            host_->close_window(nw);
            EXPECT_FALSE(host_->is_window(nw));
        }
    }
    EXPECT_TRUE(unanswered_.empty());
}

TEST_F(windows_close, option_click_on_a_close_box_closes_every_window)
{
    Logger *a = open(50, 60, 350, 260, WIND_VIS | WIND_CLOSE);
    Logger *b = open(400, 60, 700, 260, WIND_VIS | WIND_CLOSE);
    Logger *c = open(100, 400, 300, 600, WIND_VIS | WIND_CLOSE);
    host_->flush_updates();
    ASSERT_EQ(host_->window_list().size(), 3u);
    // The close box sits at the left of the title bar.
    t_point box = host::make_point(a->w->w_x1 + 8, a->w->w_y1 - 10);
    // Only the first window is clicked, yet all three owners must log a close.
    host_->click(box, QIB_MOD_OPTION);
    EXPECT_TRUE(host_->window_list().empty());
    EXPECT_EQ(std::count(log_.begin(), log_.end(), "close"), 3);
    (void)b;
    (void)c;
}

TEST_F(windows_close, full_file_name_is_kept_and_only_the_title_is_shortened)
{
    Logger *x = open(50, 60, 350, 260, WIND_VIS | WIND_CLOSE);
    std::string name(100, 'x');
    wind_filename(x->w, name.c_str(), -1, 1);
    EXPECT_EQ(std::string(x->w->w_name), name);
    // The two limits differ: a name of 100 characters is stored whole but shown as 79, while one
    // of 300 is stored as 255.
    EXPECT_EQ(host_->title(x->w->w_wptr), std::string(79, 'x'));
    std::string longest(300, 'y');
    wind_filename(x->w, longest.c_str(), -1, 1);
    EXPECT_EQ(std::string(x->w->w_name), std::string(255, 'y'));
    // A window title is never a format.
    wind_settitle(x->w, "100% %s %n", 0);
    EXPECT_EQ(host_->title(x->w->w_wptr), "100% %s %n");
    EXPECT_EQ(wind_bin2type(-1), host::fourcc("TEXT"));
    EXPECT_EQ(wind_bin2type(0), host::fourcc("TEXT"));
    EXPECT_EQ(wind_bin2type(2), host::fourcc("qibb"));
    // A number without a type of its own gives question marks instead of falling back to text.
    EXPECT_EQ(wind_bin2type(5), host::fourcc("????"));
}

} // namespace
} // namespace qib::test
