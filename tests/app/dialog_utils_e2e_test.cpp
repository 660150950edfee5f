// Dialog utilities in the running program: the standard keys of the save alert (with and without
// Cancel) as the host answers them and as the standard filter applies them, the default item,
// radio groups and text items.
#include "program_fixture.h"

#include "platform/host/headless/headless_host.h"
#include "toolkit/alerts.h"
#include "toolkit/dialogutils.h"
#include "toolkit/window.h"

namespace qib::test {
namespace {

class dialog_utils_e2e : public ProgramTest {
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
    }
    host::HeadlessHost *h_ = nullptr;
};

using host::ScriptedAnswer;

TEST_F(dialog_utils_e2e, return_and_enter_give_the_default_item)
{
    t_dialog dlg;
    dlg.items.resize(4);
    SetDefaultItem(3);
    for (unsigned char ch : {13, 3}) {
        DialogEvent e{QIB_EVT_KEYDOWN, ch, 0};
        short hit = 0;
        EXPECT_EQ(StandardDialogFilter(&dlg, &e, &hit), 1);
        EXPECT_EQ(hit, 3);
    }
    SetDefaultItem(1);
    // The save alert's default button is Save.
    h_->answer(ScriptedAnswer::type(13, 0));
    EXPECT_EQ(advise("%s", "Save changes?"), WIND_SAVE);
}

TEST_F(dialog_utils_e2e, save_alert_keys_with_and_without_cancel)
{
    struct Case {
        uint8_t key;
        short answer;
    };
    for (Case c :
         {Case{'s', WIND_SAVE}, Case{'d', WIND_DONTSAVE}, Case{'c', WIND_CANCEL}, Case{'.', WIND_CANCEL}}) {
        h_->answer(ScriptedAnswer::type(c.key, QIB_MOD_CMD));
        EXPECT_EQ(wind_advise(nullptr, "%s", "Save changes?"), c.answer) << c.key;
    }
    // Without Cancel, Ctrl+C, Ctrl+. and Escape choose nothing: the question waits for the
    // answer after them.
    wind_nocancel();
    h_->answer(ScriptedAnswer::type('c', QIB_MOD_CMD));
    h_->answer(ScriptedAnswer::type('.', QIB_MOD_CMD));
    h_->answer(ScriptedAnswer::type(27, 0));
    h_->answer(ScriptedAnswer::type('d', QIB_MOD_CMD));
    EXPECT_EQ(wind_advise(nullptr, "%s", "Save changes?"), WIND_DONTSAVE);
    EXPECT_EQ(h_->pending_answers(), 0u);
    // The application's own save question answers the same keys.
    h_->answer(ScriptedAnswer::type('d', QIB_MOD_CMD));
    EXPECT_EQ(advise("%s", "Save changes?"), WIND_DONTSAVE);
    wind_nocancel();
    h_->answer(ScriptedAnswer::type(27, 0));
    h_->answer(ScriptedAnswer::type('s', QIB_MOD_CMD));
    EXPECT_EQ(advise("%s", "Save changes?"), WIND_SAVE);

    // The standard filter applies the same rule.
    t_dialog dlg;
    dlg.items.resize(3);
    // While a save question is up.
    SaveQuestion asking;
    for (Case c : {Case{'S', 1}, Case{'d', 3}, Case{'C', 2}, Case{'.', 2}}) {
        DialogEvent e{QIB_EVT_KEYDOWN, c.key, QIB_MOD_CMD};
        short hit = 0;
        EXPECT_EQ(StandardDialogFilter(&dlg, &e, &hit), 1);
        EXPECT_EQ(hit, c.answer) << c.key;
    }
    wind_nocancel();
    for (DialogEvent e :
         {DialogEvent{QIB_EVT_KEYDOWN, 'c', QIB_MOD_CMD}, DialogEvent{QIB_EVT_KEYDOWN, '.', QIB_MOD_CMD},
          DialogEvent{QIB_EVT_KEYDOWN, 27, 0}}) {
        short hit = 0;
        StandardDialogFilter(&dlg, &e, &hit);
        EXPECT_EQ(hit, 0) << int(e.character);
    }
    // The question that asked for no Cancel takes the request with it.
    h_->answer(ScriptedAnswer::type('s', QIB_MOD_CMD));
    EXPECT_EQ(advise("%s", "Save changes?"), WIND_SAVE);
}

TEST_F(dialog_utils_e2e, radio_groups_and_text_items)
{
    t_dialog dlg;
    dlg.items.resize(8);
    for (short i = 5; i <= 7; ++i)
        setctlval(&dlg, i, 1);
    SetDlgRadioGroup(&dlg, 5, 7, 6);
    EXPECT_EQ(GetDlgItem(&dlg, 5), 0);
    EXPECT_EQ(GetDlgItem(&dlg, 6), 1);
    EXPECT_EQ(GetDlgItem(&dlg, 7), 0);

    SetTextItem(&dlg, 2, "a", 1);
    AppendTextItem(&dlg, 2, "b");
    const char *text = nullptr;
    long length = 0;
    GetTextItem(&dlg, 2, &text, &length);
    EXPECT_EQ(std::string(text, length), "a\rb");
    SetTextItem(&dlg, 2, "a\r", 2);
    AppendTextItem(&dlg, 2, "c");
    GetTextItem(&dlg, 2, &text, &length);
    EXPECT_EQ(std::string(text, length), "a\rc");
    // Items out of range are left alone.
    AppendTextItem(&dlg, 9, "x");
    EXPECT_EQ(GetDlgItem(&dlg, 0), 0);
}

TEST_F(dialog_utils_e2e, counted_text_items_greying_and_the_reference)
{
    t_dialog dlg;
    dlg.items.resize(3);
    dlg.refcon = 77;
    EXPECT_EQ(GetDialogPtrRefCon(&dlg), 77);
    EXPECT_EQ(GetDialogPtrRefCon(nullptr), 0);

    const unsigned char name[] = "\x05hello";
    SetDlgTextItem(&dlg, 2, name, 0);
    EXPECT_EQ(dlg.selected_text, "");
    SetDlgTextItem(&dlg, 2, name, 1);
    EXPECT_EQ(dlg.selected_text, "hello");
    unsigned char got[256] = {9, 'x'};
    GetDlgTextItem(&dlg, 2, got);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(got + 1), got[0]), "hello");
    // A text longer than a counted string holds comes back cut to 255 characters.
    SetTextItem(&dlg, 3, std::string(300, 'z').c_str(), 300);
    GetDlgTextItem(&dlg, 3, got);
    EXPECT_EQ(got[0], 255);
    GetDlgTextItem(&dlg, 9, got);
    EXPECT_EQ(got[0], 0);

    HiliteDlgItem(&dlg, 1, 255);
    EXPECT_EQ(dlg.items[0].hilite, 255);
    HiliteDlgItem(&dlg, 1, 0);
    EXPECT_EQ(dlg.items[0].hilite, 0);
}

} // namespace
} // namespace qib::test
