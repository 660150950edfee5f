// Dialog utilities in the running program: the standard keys of the save alert (with and without
// Cancel) as the host answers them and as the standard filter applies them, the default item,
// radio groups and text items.
#include "program_fixture.h"

#include "app/clipboard.h"

#include "platform/host/headless/headless_host.h"
#include "toolkit/alerts.h"
#include "toolkit/dialogutils.h"
#include "toolkit/menus_system.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/port.h"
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

// A dialog with a port of its own (what its window shows).
struct PortedDialog {
    t_dialog dlg;
    gfx::GWorldPtr world = nullptr;
    explicit PortedDialog(int items)
    {
        dlg.items.resize(static_cast<size_t>(items));
        gfx::Rect r{0, 0, 100, 200};
        gfx::NewGWorld(&world, gfx::kScreenDepth, &r);
        dlg.port = world;
    }
    ~PortedDialog()
    {
        dlg.items.clear();
        gfx::DisposeGWorld(world);
    }
    uint32_t px(int x, int y) const { return gfx::GetPixelRGB(world, x, y) & 0xFFFFFF; }
};

TEST_F(dialog_utils_e2e, items_draw_into_the_dialogs_port)
{
    PortedDialog d(3);
    t_dialog &dlg = d.dlg;
    dlg.items[0].rect = {10, 10, 30, 60};
    dlg.items[1].rect = {50, 20, 70, 80};
    t_rect pr{};
    GetDialogPtrPortRect(&dlg, &pr);
    EXPECT_EQ(pr.bottom, 100);
    EXPECT_EQ(pr.right, 200);

    // Inverted with 2 more at the top and 2 less at the bottom.
    InvertDlgItem(&dlg, 1, 2, -2);
    EXPECT_EQ(d.px(20, 11), 0xFFFFFFu);
    EXPECT_EQ(d.px(20, 12), 0u);
    EXPECT_EQ(d.px(20, 27), 0u);
    EXPECT_EQ(d.px(20, 28), 0xFFFFFFu);
    // Greyed: the grey pattern's bits cleared out of the black.
    HiliteDlgItem(&dlg, 1, 255);
    EXPECT_NE(d.px(20, 12), d.px(21, 12));
    HiliteDlgItem(&dlg, 1, 0);
    ASSERT_FALSE(dlg.invalid.empty());
    EXPECT_EQ(dlg.invalid.back().top, 10);

    // The default button's ring: marked 4 pixels out, and erased in white with a 3-pixel pen.
    SetDefaultItem(2);
    HiliteDefaultButton(&dlg);
    EXPECT_EQ(dlg.default_item, 2);
    EXPECT_EQ(dlg.invalid.back().top, 46);
    EXPECT_EQ(dlg.invalid.back().right, 84);
    gfx::GrafPtr saved = nullptr;
    gfx::GetPort(&saved);
    SetDialogPtrPort(&dlg);
    gfx::GrafPtr now = nullptr;
    gfx::GetPort(&now);
    EXPECT_EQ(now, d.world);
    gfx::Rect all{40, 10, 80, 90};
    gfx::PaintRect(&all);
    gfx::SetPort(saved);
    EraseDlgDefault(&dlg, 2);
    EXPECT_EQ(d.px(50, 47), 0xFFFFFFu); // on the ring's top edge
    EXPECT_EQ(d.px(50, 60), 0u);        // inside it, untouched
    SetDefaultItem(1);

    // A pop-up on an item: the choice comes back in *val when it was in the menu asked for.
    t_menu menu = sysmenu_new(301, "Choices");
    sysmenu_appenditem(menu, "one");
    sysmenu_appenditem(menu, "two");
    short val = 1;
    h_->answer_popup(2);
    EXPECT_EQ(DlgMenuSelect(&dlg, menu, &val, 2, 301), 1);
    EXPECT_EQ(val, 2);
    h_->answer_popup(0);
    EXPECT_EQ(DlgMenuSelect(&dlg, menu, &val, 2, 301), 0);
    EXPECT_EQ(val, 2);
    h_->answer_popup(1);
    EXPECT_EQ(DlgMenuSelect(&dlg, menu, &val, 2, 302), 0); // another menu's id
    sysmenu_dispose(menu);

    // Plug-ins find the filter under its symbol.
    int filter = 0;
    util_dialog(&filter);
    EXPECT_EQ(static_cast<void *>(gensym("Psst! Want a Filter Proc?")->s_thing), &filter);
    InitDialogUtils();
}

TEST_F(dialog_utils_e2e, text_items_take_clicks_keys_and_the_clipboard)
{
    PortedDialog d(4);
    t_dialog &dlg = d.dlg;
    dlg.items[2].rect = {10, 10, 90, 190};
    ASSERT_TRUE(NewTextItem(&dlg, 3, 0, 12));
    EXPECT_EQ(dlg.items[2].user_draw, &TextUserItem);

    // Appending puts a line break before the string only where the text lacks one.
    SetTextItem(&dlg, 3, "a", 1);
    AppendTextItem(&dlg, 3, "b");
    const char *text = nullptr;
    long length = 0;
    GetTextItem(&dlg, 3, &text, &length);
    EXPECT_EQ(std::string(text, length), "a\rb");
    SetTextItem(&dlg, 3, "a\r", 2);
    AppendTextItem(&dlg, 3, "c");
    GetTextItem(&dlg, 3, &text, &length);
    EXPECT_EQ(std::string(text, length), "a\rc");

    // Keys while active go to the text; the caret was left at the end.
    DialogEvent key{QIB_EVT_KEYDOWN, 'z', 0};
    EXPECT_EQ(TextItemEvent(&dlg, 3, &key), 3);
    GetTextItem(&dlg, 3, &text, &length);
    EXPECT_EQ(std::string(text, length), "a\rcz");
    // Command-C copies the selection to the program's clipboard; Command-V pastes it.
    TextItemSelection(&dlg, 3);
    SetTextItem(&dlg, 3, "word", 4);
    DialogEvent all{QIB_EVT_KEYDOWN, 'c', QIB_MOD_CMD};
    short hit = 0;
    // Through the text items' filter: the most recent item takes the key.
    EXPECT_EQ(TextItemFilter(&dlg, &all, &hit), 1);
    EXPECT_EQ(hit, 3);
    clipboard_puttext("pasted ");
    TextItemSelection(&dlg, 3);
    DialogEvent paste{QIB_EVT_KEYDOWN, 'v', QIB_MOD_CMD};
    EXPECT_EQ(TextItemEvent(&dlg, 3, &paste), 3);
    GetTextItem(&dlg, 3, &text, &length);
    EXPECT_EQ(std::string(text, length), "pasted word");
    // Another command key is taken without effect.
    DialogEvent other{QIB_EVT_KEYDOWN, 'q', QIB_MOD_CMD};
    EXPECT_EQ(TextItemEvent(&dlg, 3, &other), 3);
    GetTextItem(&dlg, 3, &text, &length);
    EXPECT_EQ(std::string(text, length), "pasted word");

    // A click outside the box is not the item's; inactive, keys go past it.
    DialogEvent miss{QIB_EVT_MOUSEDOWN, 0, 0, t_point{95, 195}};
    EXPECT_EQ(TextItemEvent(&dlg, 3, &miss), 0);
    TextItemDeactivate(&dlg);
    EXPECT_EQ(TextItemEvent(&dlg, 3, &key), 0);
    // A click inside activates it again and takes the dialog's own field off the keys.
    DialogEvent in{QIB_EVT_MOUSEDOWN, 0, 0, t_point{20, 20}};
    EXPECT_EQ(TextItemEvent(&dlg, 3, &in), 3);
    EXPECT_FALSE(dlg.edit_field_active);
    EXPECT_EQ(TextItemEvent(&dlg, 3, &key), 3);

    // Drawn: the box framed, the text inside.
    DrawTextItem(&dlg, 3);
    EXPECT_EQ(d.px(10, 50), 0u);
    TextItemDispose(&dlg, 3);
    EXPECT_FALSE(dlg.items[2].text_item);
    EXPECT_EQ(TextItemFilter(&dlg, &key, &hit), 0);
}

} // namespace
} // namespace qib::test
