// Dialog utilities over a small model of a modal host dialog with numbered items (controls with
// values, texts, user items), the standard dialog filter every alert and dialog answers keys
// through, and text items (scrolling multi-line text on a user item). Main thread only.
#pragma once

#include <qib/qib_window.h>

#include <string>
#include <vector>

#include "platform/host/host.h"

namespace qib {

struct DialogItem {
    int value = 0, hilite = 0;
    std::string text;
    t_rect rect{};
};

struct t_dialog {
    std::vector<DialogItem> items; // item n is items[n - 1]
    std::string selected_text;     // an editable field's selection (cut, copy, paste)
    bool has_edit_field = false;
    long refcon = 0;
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

struct DialogEvent {
    int what = 0; // QIB_EVT_KEYDOWN, ...
    unsigned char character = 0;
    uint16_t modifiers = 0;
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
}
