/*
 * Reads and changes a dialog's items by number, and turns key presses into item choices for alerts
 * and dialogs. Items are found through t_dialog::item, so a null dialog or a number out of range
 * reads as zero or empty and changes nothing. SetTextItem, GetTextItem and AppendTextItem pass to
 * the scrolling text when the item holds one and otherwise use the item's own string.
 * StandardDialogFilter depends on shared state: g_dlg_default names the button Return chooses, and
 * g_qib_inadvise switches it to the save keys while a SaveQuestion lives.
 */
#include "toolkit/dialogutils.h"

#include <qib/qib_kernel.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "toolkit/upcalls.h"
#include "toolkit/window.h"

using namespace qib;

extern "C" {
short g_dlg_default = 1;
char g_dlg_hilitetime = 0;
char g_qib_inadvise = 0;
}

namespace qib {

std::vector<host::KeyEquivalent> standard_save_keys(bool has_cancel)
{
    // Both cases of each letter are listed because the filter compares characters exactly. Without
    // Cancel there are four entries, with it seven.
    std::vector<host::KeyEquivalent> keys = {
        {'S', QIB_MOD_CMD, 1}, {'s', QIB_MOD_CMD, 1}, {'D', QIB_MOD_CMD, 3}, {'d', QIB_MOD_CMD, 3}};
    if (has_cancel) {
        keys.push_back({'.', QIB_MOD_CMD, 2});
        keys.push_back({'C', QIB_MOD_CMD, 2});
        keys.push_back({'c', QIB_MOD_CMD, 2});
    }
    return keys;
}

} // namespace qib

extern "C" {

void InitDialogUtils(void)
{
    // Plug-ins find the standard filter through this symbol.
    symbol_setthing(gensym("Psst! Want a Filter Proc?"), reinterpret_cast<t_object *>(&StandardDialogFilter));
}

void SetDefaultItem(short which)
{
    // One number serves all dialogs, so it stays in force for the next dialog unless that one sets
    // its own.
    g_dlg_default = which;
    g_dlg_hilitetime = 1;
}

short GetDefaultItem(void) { return g_dlg_default; }

short getctlval(t_dialog *dp, short which)
{
    DialogItem *it = dp ? dp->item(which) : nullptr;
    // The int value is narrowed to a short, so 70000 would read back as 4464.
    return it ? static_cast<short>(it->value) : 0;
}

void setctlval(t_dialog *dp, short which, short val)
{
    if (DialogItem *it = dp ? dp->item(which) : nullptr)
        it->value = val;
}

short GetDlgItem(t_dialog *dlg, short item) { return getctlval(dlg, item); }

void SetDlgItem(t_dialog *dlg, short item, short val, short hilite)
{
    if (DialogItem *it = dlg ? dlg->item(item) : nullptr) {
        it->hilite = hilite;
        it->value = val;
    }
}

void settextitem(t_dialog *dlg, short which, const char *name)
{
    if (DialogItem *it = dlg ? dlg->item(which) : nullptr)
        it->text = std::string(name ? name : "").substr(0, 255);
}

void gettextitem(t_dialog *dlg, short which, char *name)
{
    if (!name)
        return;
    DialogItem *it = dlg ? dlg->item(which) : nullptr;
    // `name` must have room for 256 bytes: up to 255 characters and the closing zero. A missing
    // item gives an empty string.
    std::snprintf(name, 256, "%s", it ? it->text.substr(0, 255).c_str() : "");
}

// Both ends belong to the group: lo 4, hi 6 and val 5 set the items to 0, 1, 0. A val outside the
// range turns them all off.
void SetDlgRadioGroup(t_dialog *dlg, short lo, short hi, short val)
{
    for (short i = lo; i <= hi; ++i)
        setctlval(dlg, i, i == val ? 1 : 0);
}

void GetDlgItemRect(t_dialog *dlg, short item, t_rect *r)
{
    DialogItem *it = dlg ? dlg->item(item) : nullptr;
    if (r)
        *r = it ? it->rect : t_rect{};
}

short StandardDialogFilter(t_dialog *dlg, DialogEvent *e, short *itemHit)
{
    if (e && e->what == QIB_EVT_UPDATE && e->window && (!dlg || e->window != dlg->window)) {
        // The windows behind a modal dialog stay drawn.
        if (t_wind *w = syswindow_wind(e->window))
            wind_update(w);
        return 0;
    }
    // Past this point itemHit can be written. Autokey events stop here, so a held key does not
    // choose again.
    if (!e || !itemHit || e->what != QIB_EVT_KEYDOWN)
        return 0;
    // Tested before the modifiers, so Return (13) chooses the default button even with Command
    // held.
    if (e->character == 13 || e->character == 3) {
        *itemHit = g_dlg_default;
        return 1;
    }
    bool cmd = (e->modifiers & QIB_MOD_CMD) != 0;
    if (!cmd && e->character == 27 && g_qib_inadvise) {
        if (g_qib_advise_nocancel)
            return 1; // taken: without Cancel, Escape chooses nothing
        *itemHit = 2;
        return 1;
    }
    if (!cmd)
        return 0;
    if (g_qib_inadvise) {
        // The list is the one the alerts hand to the host, so both agree on the keys: Command-D
        // gives button 3.
        for (const host::KeyEquivalent &k : standard_save_keys(!g_qib_advise_nocancel))
            if (k.character == e->character) {
                *itemHit = static_cast<short>(k.button);
                return 1;
            }
        // Without Cancel, Command-C and Command-period choose nothing: they would discard changes.
        return e->character == '.' || e->character == 'c' || e->character == 'C' ? 1 : 0;
    }
    // From here on Command-C, X and V act on selected_text, which has a use only in a dialog with
    // an edit field.
    if (!dlg || !dlg->has_edit_field)
        return 0;
    switch (e->character) {
    case 'c':
    case 'C':
        g_toolkit_up.scrap_puttext(dlg->selected_text);
        break;
    case 'x':
    case 'X':
        g_toolkit_up.scrap_puttext(dlg->selected_text);
        dlg->selected_text.clear();
        break;
    case 'v':
    case 'V': {
        std::string s;
        // An empty-handed paste keeps the selection, yet the key still counts as handled.
        if (g_toolkit_up.scrap_gettext(s))
            dlg->selected_text = s;
        break;
    }
    default:
        return 0;
    }
    *itemHit = 300;
    return 1;
}

void SetTextItem(t_dialog *dlg, short item, const char *text, long length)
{
    DialogItem *it = dlg ? dlg->item(item) : nullptr;
    if (!it)
        return;
    // A null text or a negative length counts as 0, so the "" used in place of null is never read
    // past its end.
    const size_t n = text ? static_cast<size_t>(std::max(0L, length)) : 0;
    if (it->text_item) {
        textitem_settext(*dlg, *it, text ? text : "", n);
        return;
    }
    it->text.assign(text ? text : "", n);
}

void GetTextItem(t_dialog *dlg, short item, const char **text, long *length)
{
    DialogItem *it = dlg ? dlg->item(item) : nullptr;
    const std::string *t = it ? (it->text_item ? &textitem_text(*it) : &it->text) : nullptr;
    if (text)
        *text = t ? t->c_str() : "";
    // The pointer handed out is into the item's own string: the caller must not free it, and must
    // copy it before the text changes or the item goes.
    if (length)
        *length = t ? static_cast<long>(t->size()) : 0;
}

void AppendTextItem(t_dialog *dlg, short item, const char *s)
{
    DialogItem *it = dlg ? dlg->item(item) : nullptr;
    if (!it)
        return;
    // The scrolling text applies the same line rule itself, in textitem_append.
    if (it->text_item) {
        textitem_append(*dlg, *it, s ? s : "");
        return;
    }
    // An empty text takes the string as its first line.
    if (!it->text.empty() && it->text.back() != '\r')
        it->text += '\r';
    it->text += s ? s : "";
}

void SetDlgTextItem(t_dialog *dlg, short item, const unsigned char *text, short selectFlag)
{
    DialogItem *it = dlg ? dlg->item(item) : nullptr;
    if (!it)
        return;
    // The first byte is the length: 3, 'a', 'b', 'c' sets "abc".
    it->text.assign(text ? reinterpret_cast<const char *>(text + 1) : "", text ? text[0] : 0);
    if (selectFlag)
        dlg->selected_text = it->text;
}

void GetDlgTextItem(t_dialog *dlg, short item, unsigned char *text)
{
    if (!text)
        return;
    DialogItem *it = dlg ? dlg->item(item) : nullptr;
    // `text` needs 256 bytes. A text of 300 characters is stored as the length byte 255 and its
    // first 255 characters, with no closing zero.
    size_t n = it ? std::min<size_t>(it->text.size(), 255) : 0;
    text[0] = static_cast<unsigned char>(n);
    if (n)
        std::memcpy(text + 1, it->text.data(), n);
}

void HiliteDlgItem(t_dialog *dlg, short item, short way)
{
    // 255 greys the item out; any other value gives it back, to be drawn again.
    DialogItem *it = dlg ? dlg->item(item) : nullptr;
    if (!it)
        return;
    it->hilite = way == 255 ? 255 : 0;
    // Greying draws at once over what is there, while giving the item back needs a full redraw, so
    // its area is only marked.
    if (way == 255)
        dialog_grey(*dlg, it->rect);
    else
        dlg->invalid.push_back(it->rect);
}

long GetDialogPtrRefCon(t_dialog *dlg) { return dlg ? dlg->refcon : 0; }

} // extern "C"

namespace qib {

// The flag is not a count, so only one question may live at a time: the end of an inner one would
// clear it for the outer one too.
SaveQuestion::SaveQuestion() { g_qib_inadvise = 1; }
SaveQuestion::~SaveQuestion() { g_qib_inadvise = 0; }

} // namespace qib
