// Dialog utilities over a small model of a modal host dialog with numbered items (controls with
// values, texts, user items), the standard dialog filter every alert and dialog answers keys
// through, and text items (scrolling multi-line text on a user item). Main thread only.
#pragma once

#include <qib/qib_window.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/port.h"
#include "platform/host/host.h"

namespace qib {

struct t_dialog;
struct TextItem; // a scrolling text on a user item (dialog_textitems.cpp)
struct TextItemFree {
    void operator()(TextItem *t) const;
};

struct DialogItem {
    int value = 0, hilite = 0;
    std::string text;
    t_rect rect{};
    bool editable = false;                               // an editable text field
    void (*user_draw)(t_dialog *, short item) = nullptr; // a user item's drawing
    std::unique_ptr<TextItem, TextItemFree> text_item;   // a text item placed on this user item
};

struct t_dialog {
    std::vector<DialogItem> items; // item n is items[n - 1]
    std::string selected_text;     // an editable field's selection (cut, copy, paste)
    bool has_edit_field = false;
    bool edit_field_active = true; // the dialog's own text field has the keys
    long refcon = 0;
    gfx::GrafPtr port = nullptr;          // where the dialog draws (its window's port)
    host::NativeWindow *window = nullptr; // its window while it shows
    std::vector<t_rect> invalid;          // areas marked for drawing again
    short default_item = 0;               // the default button, as last told
    DialogItem *item(short n)
    {
        return n >= 1 && n <= static_cast<short>(items.size()) ? &items[n - 1] : nullptr;
    }
};

// The standard keys: for a save alert (Save 1, Cancel 2, Don't Save 3), with or without Cancel;
// the one rule the alerts hand the host and the standard filter applies.
std::vector<host::KeyEquivalent> standard_save_keys(bool has_cancel);

// While one lives a save question is up: the standard filter answers the save keys (g_qib_inadvise).
class SaveQuestion {
public:
    SaveQuestion();
    ~SaveQuestion();
    SaveQuestion(const SaveQuestion &) = delete;
    SaveQuestion &operator=(const SaveQuestion &) = delete;
};

// Inside the toolkit: a text item's text, and the drawing the utilities share.
const std::string &textitem_text(const DialogItem &item);
void textitem_settext(t_dialog &dlg, DialogItem &item, const char *text, size_t length);
void textitem_append(t_dialog &dlg, DialogItem &item, const char *s);
void dialog_grey(t_dialog &dlg, const t_rect &r); // the grey pattern, pattern-bit-clear

struct DialogEvent {
    int what = 0; // QIB_EVT_KEYDOWN, ...
    unsigned char character = 0;
    uint16_t modifiers = 0;
    t_point where{};                      // mouse events: global
    host::NativeWindow *window = nullptr; // update events: the window to draw
};

} // namespace qib

extern "C" {
extern short g_dlg_default;
extern char g_dlg_hilitetime;
extern char g_qib_inadvise;
void InitDialogUtils(void);
void SetDefaultItem(short which);
short GetDefaultItem(void);
short getctlval(qib::t_dialog *dp, short which);
void setctlval(qib::t_dialog *dp, short which, short val);
short GetDlgItem(qib::t_dialog *dlg, short item);
void SetDlgItem(qib::t_dialog *dlg, short item, short val, short hilite);
void settextitem(qib::t_dialog *dlg, short which, const char *name);
void gettextitem(qib::t_dialog *dlg, short which, char *name);
void SetDlgRadioGroup(qib::t_dialog *dlg, short lo, short hi, short val);
void GetDlgItemRect(qib::t_dialog *dlg, short item, t_rect *r);
// The item's text from and into a length-prefixed string (at most 255 characters); with
// selectFlag the whole text is selected after setting.
void SetDlgTextItem(qib::t_dialog *dlg, short item, const unsigned char *text, short selectFlag);
void GetDlgTextItem(qib::t_dialog *dlg, short item, unsigned char *text);
// way 255 greys the item out; any other value gives it back.
void HiliteDlgItem(qib::t_dialog *dlg, short item, short way);
long GetDialogPtrRefCon(qib::t_dialog *dlg);
// Answers 1 when it handled the event, with *itemHit set.
short StandardDialogFilter(qib::t_dialog *dlg, qib::DialogEvent *e, short *itemHit);
void AppendTextItem(qib::t_dialog *dlg, short item, const char *s);
void SetTextItem(qib::t_dialog *dlg, short item, const char *text, long length);
void GetTextItem(qib::t_dialog *dlg, short item, const char **text, long *length);

// Drawing into the dialog's port.
void InvertDlgItem(qib::t_dialog *dlg, short item, short top, short bottom);
void HiliteDefaultButton(qib::t_dialog *dlg);
void EraseDlgDefault(qib::t_dialog *dlg, short which);
// Pops `menu` up at the item with *val marked; *val takes the choice. Answers 1 when the choice
// was in menu `id`.
short DlgMenuSelect(qib::t_dialog *dlg, qib::host::Menu *menu, short *val, short itemNumber, short id);
void SetDialogPtrPort(qib::t_dialog *dlg);
void GetDialogPtrPortRect(qib::t_dialog *dlg, t_rect *r);
void DlgTextCursor(qib::t_dialog *dlg);
void util_dialog(void *x);

// Text items: the item number is that of the user item the text item is placed on.
qib::TextItem *NewTextItem(qib::t_dialog *dlg, short itemNumber, short textFont, short textSize);
void DrawTextItem(qib::t_dialog *dlg, short item);
void TextUserItem(qib::t_dialog *dlg, short itemNumber);
short TextItemEvent(qib::t_dialog *dlg, short item, qib::DialogEvent *ev);
void TextItemIdle(qib::t_dialog *dlg, short item);
short TextItemFilter(qib::t_dialog *dlg, qib::DialogEvent *ev, short *itemHit);
void TextItemSelection(qib::t_dialog *dlg, short item);
void TextItemDeactivate(qib::t_dialog *dlg);
void TextItemDispose(qib::t_dialog *dlg, short item);
}
