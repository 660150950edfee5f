// The headless host on its own: timers in deadline order, scripted answers, modals left
// unanswered, stop alerts from other threads, the key table and the do-nothing defaults.
#include "windows_fixture.h"

#include <gtest/gtest-spi.h>
#include <linux/input-event-codes.h>

#include <thread>

#include "toolkit/alerts.h"
#include "platform/host/host_clock.h"
#include "platform/host/keys.h"
#include "flow/qelem.h"

namespace qib::test {
namespace {

// Drives the headless host by hand and compares what it recorded with what was expected. A test
// queues answers, timers or input, then moves the clock, runs the loop or empties the queue. Order
// matters: an answer has to be queued before the call that asks for it, and an alert held for the
// main thread appears only at the next sched_dequeue. The fixture's unanswered_ collects questions
// that found no matching answer, so a test that provokes one empties it afterwards.
class windows_host : public WindowsTest {};

TEST_F(windows_host, timers_fire_in_deadline_order_as_the_clock_advances)
{
    std::vector<std::string> fired;
    // The callbacks write to the local vector by reference, so no timer may fire after this test
    // returns; the repeating one is removed below.
    auto note = [&](const char *what) {
        return [&fired, what] {
            fired.push_back(std::string(what) + "@" + std::to_string(int(host::clock_now_ms())));
        };
    };
    host_->install_timer(10, 0, note("a"));
    host::TimerId r = host_->install_timer(5, 5, note("r"));
    host_->install_timer(10, 0, note("b"));
    host_->advance(12);
    // Timers due at the same moment run in the order they were installed. The repeating timer is
    // set again for 10 when it fires at 5, after b was installed, yet it still comes between a and
    // b.
    EXPECT_EQ(fired, (std::vector<std::string>{"r@5", "a@10", "r@10", "b@10"}));
    EXPECT_EQ(int(host::clock_now_ms()), 12);
    EXPECT_EQ(host_->ticks(), 0u);
    host_->remove_timer(r);
    host_->advance(1000);
    EXPECT_EQ(fired.size(), 4u);
    // Ticks are sixtieths of a second rounded down: 12 ms is 0.72 of a tick and reads 0, while
    // 1012 ms is 60.72 and reads 60.
    EXPECT_EQ(host_->ticks(), 60u);
}

TEST_F(windows_host, a_question_without_a_scripted_answer_fails_the_test_with_its_text)
{
    // The macro passes only if the call raises exactly one non-fatal failure whose message
    // contains the given text.
    EXPECT_NONFATAL_FAILURE(ouchstring("disk %s is full", "Scratch"), "disk Scratch is full");
    EXPECT_EQ(unanswered_.size(), 1u);
    unanswered_.clear();
    // An answer that expects other words fails the same way.
    host::ScriptedAnswer a = host::ScriptedAnswer::press("OK");
    a.expect = "something else";
    host_->answer(a);
    EXPECT_NONFATAL_FAILURE(ouchstring("%s", "what was asked"), "what was asked");
    unanswered_.clear();
    // Scripted answers are taken in order and by label, number or key.
    host_->answer(host::ScriptedAnswer::press("Later"));
    host_->answer(host::ScriptedAnswer::number(1));
    // The result is the button's position counted from 1. The null second label becomes "Cancel",
    // so "Later" is third and the call returns 3.
    EXPECT_EQ(advise_explain("Update", "A new version is ready.", "Install", nullptr, "Later"), 3);
    EXPECT_EQ(advise("Keep %s?", "changes"), WIND_SAVE);
    host_->answer(host::ScriptedAnswer::press("Don't Save"));
    EXPECT_EQ(advise("%s", "Keep?"), WIND_DONTSAVE);
    // Questions that failed are recorded too: two failures and three answers make five, which puts
    // the first answered one at index 2.
    ASSERT_EQ(host_->asked().size(), 5u);
    EXPECT_EQ(host_->asked()[2].buttons, (std::vector<std::string>{"Install", "Cancel", "Later"}));
    EXPECT_EQ(host_->asked()[3].text, "Keep changes?");
}

TEST_F(windows_host, stop_alerts_from_other_threads_show_once_on_the_main_thread)
{
    std::thread t([] {
        ouchstring("%s", "first from the timer");
        ouchstring("%s", "second is dropped");
    });
    // Joining first makes sure both alerts were raised before the check that nothing has been
    // shown yet.
    t.join();
    EXPECT_TRUE(host_->asked().empty());
    host_->answer(host::ScriptedAnswer::press("OK"));
    sched_dequeue();
    ASSERT_EQ(host_->asked().size(), 1u);
    EXPECT_EQ(host_->asked()[0].text, "first from the timer");
    EXPECT_EQ(host_->asked()[0].kind, host::AlertKind::stop);
    // Once shown, the next one is taken again.
    std::thread([] { ouchstring("%s", "third"); }).join();
    host_->answer(host::ScriptedAnswer::press("OK"));
    sched_dequeue();
    ASSERT_EQ(host_->asked().size(), 2u);
    EXPECT_EQ(host_->asked()[1].text, "third");
    // Texts longer than an alert holds are cut, never overrun.
    host_->answer(host::ScriptedAnswer::press("OK"));
    memwriteouch(std::string(600, 'z').c_str());
    EXPECT_EQ(host_->asked()[2].text.size(), 255u);
}

TEST_F(windows_host, linux_keys_map_to_classic_codes_and_characters)
{
    struct Row {
        int linux_code;
        bool shift;
        // The modifier column is set only for keys that are modifiers themselves. A has key code
        // 0, so an unknown key such as 0x2ff has to give 0xFF instead of 0.
        int key_code, character, modifier;
    } rows[] = {
        {KEY_A, false, 0x00, 'a', 0},
        {KEY_A, true, 0x00, 'A', 0},
        {KEY_1, true, 0x12, '!', 0},
        {KEY_ENTER, false, 0x24, 13, 0},
        {KEY_KPENTER, false, 0x4C, 3, 0},
        {KEY_BACKSPACE, false, 0x33, 8, 0},
        {KEY_DELETE, false, 0x75, 127, 0},
        {KEY_ESC, false, 0x35, 27, 0},
        {KEY_LEFT, false, 0x7B, 28, 0},
        {KEY_RIGHT, false, 0x7C, 29, 0},
        {KEY_UP, false, 0x7E, 30, 0},
        {KEY_DOWN, false, 0x7D, 31, 0},
        {KEY_PAGEUP, false, 0x74, 11, 0},
        {KEY_HOME, false, 0x73, 1, 0},
        {KEY_DOT, false, 0x2F, '.', 0},
        {KEY_LEFTCTRL, false, 55, 0, QIB_MOD_CMD},
        {KEY_LEFTSHIFT, false, 56, 0, QIB_MOD_SHIFT},
        {KEY_LEFTALT, false, 58, 0, QIB_MOD_OPTION},
        {KEY_LEFTMETA, false, 59, 0, QIB_MOD_CONTROL},
        {KEY_F1, false, 0x7A, 16, 0},
        {0x2ff, false, 0xFF, 0, 0},
    };
    for (const Row &r : rows) {
        host::ClassicKey k = host::classic_key(r.linux_code, r.shift);
        EXPECT_EQ(k.key_code, r.key_code) << r.linux_code;
        EXPECT_EQ(k.character, r.character) << r.linux_code;
        EXPECT_EQ(k.modifier, r.modifier) << r.linux_code;
    }
    EXPECT_EQ(host::classic_modifiers(true, true, false, false, false), QIB_MOD_CMD | QIB_MOD_SHIFT);
}

TEST_F(windows_host, defaults_handle_nothing_and_quit_does_not_quit)
{
    // With no application handler, the quit command and the click meet only the host's defaults:
    // the window stays open and its click method is not called.
    host_->set_app_handler(nullptr);
    Logger *x = open(50, 60, 350, 260, WIND_VIS | WIND_CLOSE);
    host_->command(host::kCommandQuit);
    host_->click(global(x->w, 5, 5));
    EXPECT_TRUE(host_->is_window(x->w->w_wptr));
    EXPECT_EQ(std::count(log_.begin(), log_.end(), "click 5 5 0 0"), 0);
    // The key map follows injected keys: down while pressed, up after.
    host_->key(KEY_A);
    // Entry 0 is the one to read because A has key code 0.
    EXPECT_EQ(host_->key_map()[0], 0);
}

TEST_F(windows_host, idle_tasks_run_in_order_and_removing_a_stranger_changes_nothing)
{
    Logger *x = open(50, 60, 350, 260, WIND_VIS);
    // A lambda turned into a plain function pointer cannot capture, so the record is static and
    // has to be cleared before use.
    static std::vector<long> ran;
    ran.clear();
    auto idle = +[](void *arg) { ran.push_back(reinterpret_cast<long>(arg)); };
    t_idletask *a =
        wind_installidletask(x->w, reinterpret_cast<method>(idle), reinterpret_cast<void *>(1), 1);
    wind_installidletask(x->w, reinterpret_cast<method>(idle), reinterpret_cast<void *>(2), 1);
    wind_installidletask(x->w, reinterpret_cast<method>(idle), reinterpret_cast<void *>(3), 2); // cursor only
    wind_idle(x->w);
    EXPECT_EQ(ran, (std::vector<long>{1, 2}));
    Logger *y = open(400, 60, 700, 260, 0);
    t_idletask *other = wind_installidletask(y->w, reinterpret_cast<method>(idle), nullptr, 1);
    // The task belongs to the other window, so removal reports -1 and leaves this window's list as
    // it was.
    EXPECT_EQ(wind_removeidletask(x->w, other), -1);
    EXPECT_EQ(wind_removeidletask(x->w, a), 0);
    ran.clear();
    wind_idle(x->w);
    EXPECT_EQ(ran, (std::vector<long>{2}));
}

} // namespace
} // namespace qib::test

namespace qib::test {
namespace {

// On the manual clock the loop runs what is due and returns instead of waiting for time that
// only the test can make pass.
TEST_F(windows_host, the_loop_on_the_manual_clock_runs_what_is_due_and_returns)
{
    int now = 0, later = 0;
    host_->install_timer(0, 0, [&] { ++now; });
    host_->install_timer(5, 0, [&] { ++later; });
    // Time stands still during run, so only the timer with no delay is due; the 5 ms one waits for
    // advance.
    host_->run();
    EXPECT_EQ(now, 1);
    EXPECT_EQ(later, 0);
    host_->advance(5);
    EXPECT_EQ(later, 1);
}

} // namespace
} // namespace qib::test

namespace qib::test {
namespace {

TEST_F(windows_host, file_dialogs_are_answered_from_the_script)
{
    host::FileDialogSpec save;
    save.save = true;
    save.prompt = "Save As";
    save.name = "song.pat";
    save.formats = {"Text", "Binary"};
    // Format 7 is past the end of the two choices, so it is held to the last index, 1.
    host_->answer_file("/tmp/out/song2.pat", 7);
    ASSERT_TRUE(host_->file_dialog(save));
    EXPECT_EQ(save.chosen, "/tmp/out/song2.pat");
    EXPECT_EQ(save.format, 1); // held to the choices there are
    // An empty path stands for a cancelled dialog, which returns false without failing the test.
    host_->answer_file("");
    EXPECT_FALSE(host_->file_dialog(save));
    EXPECT_NONFATAL_FAILURE(host_->file_dialog(save), "save dialog: Save As");
    unanswered_.clear();
    // The cancelled and the unanswered dialog are counted along with the one that succeeded.
    EXPECT_EQ(host_->file_dialogs().size(), 3u);
}

} // namespace
} // namespace qib::test
