// Text items: a scrolling multi-line text on a dialog's user item, with its own clicks, keys,
// clipboard commands and idle, and the filter a dialog runs while it holds one.
#include <qib/qib_toolkit.h>

#include <algorithm>
#include <cstring>

#include "platform/gfx/draw.h"
#include "platform/host/host.h"
#include "platform/text/text.h"
#include "toolkit/cursors.h"
#include "toolkit/dialogutils.h"
#include "toolkit/textedit.h"
#include "toolkit/upcalls.h"
#include "toolkit/window.h"

using namespace qib;

namespace qib {

// Owned by the DialogItem it is placed on and freed through TextItemFree. itemBox is a copy of the
// item's rectangle taken at creation, so a later change to that rectangle does not reach it.
struct TextItem {
    te::Record *theText = nullptr;
    short itemNumber = 0;
    t_rect itemBox{};
    char active = 0;
    char firstHook = 0;
    short count = 0; // kept for the record's layout; nothing counts with it
};

namespace {
// A plain pointer that owns nothing. It is shared by all dialogs, so code that uses it for a given
// dialog has to check that the dialog holds it.
TextItem *s_recent = nullptr; // the most recently made text item
} // namespace

// A dialog that goes takes its text items with it, and the most recent one is forgotten.
void TextItemFree::operator()(TextItem *t) const
{
    if (!t)
        return;
    // Without this, the filter and TextItemDeactivate would go on using a deleted item.
    if (s_recent == t)
        s_recent = nullptr;
    te::TEDispose(t->theText);
    delete t;
}

namespace {

gfx::Rect to_gfx(const t_rect &r) { return {r.top, r.left, r.bottom, r.right}; }

gfx::Rect inset(const t_rect &r, int16_t dh, int16_t dv)
{
    gfx::Rect g = to_gfx(r);
    gfx::InsetRect(&g, dh, dv);
    return g;
}

// Unlike the helper of the same name for dialog items, this runs `draw` even when the dialog has
// no port, because the calls passed in also change text and state that must not be skipped.
template <typename F> void in_port(t_dialog &dlg, F draw)
{
    gfx::GrafPtr saved = nullptr;
    gfx::GetPort(&saved);
    if (dlg.port)
        gfx::SetPort(dlg.port);
    draw();
    gfx::SetPort(saved);
}

TextItem *text_item(t_dialog *dlg, short item)
{
    DialogItem *it = dlg ? dlg->item(item) : nullptr;
    return it ? it->text_item.get() : nullptr;
}

// For example, global v 150 with globalPos.v 100 and pixOrigin.v 10 is local v 60. Without a port
// the point comes back unchanged.
t_point local_of(const t_dialog &dlg, t_point global)
{
    if (!dlg.port)
        return global;
    return {static_cast<short>(global.v - dlg.port->globalPos.v + dlg.port->pixOrigin.v),
            static_cast<short>(global.h - dlg.port->globalPos.h + dlg.port->pixOrigin.h)};
}

// The right and bottom edges are outside: a box from 10 to 30 holds 10 but not 30.
bool inside(const t_rect &r, t_point p)
{
    return p.v >= r.top && p.v < r.bottom && p.h >= r.left && p.h < r.right;
}

void invalidate(t_dialog &dlg, const TextItem &t) { dlg.invalid.push_back(t.itemBox); }

// The clipboard commands of a text item: the record's own scrap goes to and comes from the
// program's clipboard.
void clipboard_command(unsigned char ch, TextItem &t)
{
    switch (ch) {
    case 'x':
    case 'X':
        // Emptied first, so that what reaches the program's clipboard cannot be left over from an
        // earlier cut or copy.
        te::TESetScrap({});
        te::TECut(t.theText);
        g_toolkit_up.scrap_puttext(te::TEScrap());
        break;
    case 'c':
    case 'C':
        te::TESetScrap({});
        te::TECopy(t.theText);
        g_toolkit_up.scrap_puttext(te::TEScrap());
        break;
    case 'v':
    case 'V': {
        std::string s;
        // When the clipboard gives no text, both the scrap and the record stay as they are.
        if (g_toolkit_up.scrap_gettext(s)) {
            te::TESetScrap(std::move(s));
            te::TEPaste(t.theText);
        }
        break;
    }
    default:
        break;
    }
}

} // namespace

// The item must hold a text item, as nothing is checked here; GetTextItem tests for one before
// calling. The reference lasts only as long as that text item.
const std::string &textitem_text(const DialogItem &item) { return item.text_item->theText->text; }

void textitem_settext(t_dialog &dlg, DialogItem &item, const char *text, size_t length)
{
    TextItem &t = *item.text_item;
    in_port(dlg, [&] {
        // The length is limited while it is still a size_t, before the cast to int32_t, so a huge
        // value cannot turn negative.
        te::TESetText(text, static_cast<int32_t>(std::min<size_t>(length, te::kMaxText)), t.theText);
        te::TECalText(t.theText);
    });
    invalidate(dlg, t);
}

// Puts `s` on a line of its own at the end: "one" and "one\r" both become "one\rtwo" when "two" is
// added, while an empty text becomes just "two".
void textitem_append(t_dialog &dlg, DialogItem &item, const char *s)
{
    TextItem &t = *item.text_item;
    in_port(dlg, [&] {
        te::Record *te = t.theText;
        const int32_t end = te->teLength();
        te::TESetSelect(end, end, te);
        if (end > 0 && te->text.back() != '\r')
            te::TEInsert("\r", 1, te);
        // The length is read again because the inserted return has moved the end past `end`.
        te::TESetSelect(te->teLength(), te->teLength(), te);
        te::TEInsert(s, static_cast<int32_t>(std::strlen(s)), te);
        te::TESetSelect(te->teLength(), te->teLength(), te);
    });
    invalidate(dlg, t);
}

} // namespace qib

extern "C" {

TextItem *NewTextItem(t_dialog *dlg, short itemNumber, short textFont, short textSize)
{
    DialogItem *it = dlg ? dlg->item(itemNumber) : nullptr;
    if (!it)
        return nullptr;
    auto *t = new TextItem;
    in_port(*dlg, [&] {
        // Set before TENew so that the record is made while the port has this font and size; the
        // port goes back to font 0, size 12 afterwards.
        gfx::TextFont(textFont);
        gfx::TextSize(textSize);
        // The first rectangle is where text is laid out, the second where it shows. An item at 10,
        // 10, 110, 210 (top, left, bottom, right) gives 13, 15, 107, 205 and 11, 13, 109, 207,
        // which keeps text 2 pixels clear of the visible edge.
        t->theText = te::TENew(inset(it->rect, 5, 3), inset(it->rect, 3, 1));
        t->theText->inPort = dlg->port;
        t->itemNumber = itemNumber;
        t->itemBox = it->rect;
        t->active = 1;
        t->firstHook = 1;
        te::TEActivate(t->theText);
        gfx::TextFont(0);
        gfx::TextSize(12);
    });
    // The dialog item takes ownership here and frees any text item it held before, so the caller
    // must not delete the pointer it gets back.
    it->text_item.reset(t);
    it->user_draw = TextUserItem;
    s_recent = t;
    return t;
}

void DrawTextItem(t_dialog *dlg, short item)
{
    TextItem *t = text_item(dlg, item);
    if (!t)
        return;
    in_port(*dlg, [&] {
        gfx::Rect box = to_gfx(t->itemBox);
        gfx::FrameRect(&box);
        te::TEUpdate(nullptr, t->theText);
    });
}

void TextUserItem(t_dialog *dlg, short)
{
    if (s_recent)
        DrawTextItem(dlg, s_recent->itemNumber);
}

// Answers the item number when the event was taken and 0 when it was not. Keys count only while
// the item is active; a click inside the box makes it active.
short TextItemEvent(t_dialog *dlg, short item, DialogEvent *ev)
{
    TextItem *t = text_item(dlg, item);
    if (!t || !ev)
        return 0;
    short answer = 0;
    in_port(*dlg, [&] {
        if (ev->what == QIB_EVT_MOUSEDOWN) {
            t_point p = local_of(*dlg, ev->where);
            // The return leaves only the lambda: `answer` stays 0 and in_port still restores the
            // port.
            if (!inside(t->itemBox, p))
                return;
            t->active = 1;
            // The click takes the keys away from the dialog's own text field.
            dlg->edit_field_active = false;
            te::TEActivate(t->theText);
            host::Host &h = host::host();
            te::TEClick(gfx::Point{p.v, p.h}, (ev->modifiers & QIB_MOD_SHIFT) != 0, t->theText, h.ticks(),
                        h.double_click_ticks());
            answer = item;
        } else if ((ev->what == QIB_EVT_KEYDOWN || ev->what == QIB_EVT_AUTOKEY) && t->active) {
            if (ev->modifiers & QIB_MOD_CMD)
                clipboard_command(ev->character, *t); // other command keys are taken without effect
            else
                te::TEKey(ev->character, t->theText);
            answer = item;
        }
    });
    return answer;
}

void TextItemIdle(t_dialog *dlg, short item)
{
    TextItem *t = text_item(dlg, item);
    if (!t)
        return;
    in_port(*dlg, [&] {
        te::TEIdle(t->theText, host::host().ticks());
        // Leaves the dialog's port with font 0 and size 12 after the text has had its turn, as
        // NewTextItem does.
        gfx::TextFont(0);
        gfx::TextSize(12);
    });
    host::Point g = host::host().mouse_location();
    wind_setcursor(inside(t->itemBox, local_of(*dlg, t_point{g.v, g.h})) ? 3 : 1);
}

// Tries title-bar drags first, then updates of other windows, then the text item. The answer is 1
// when the event was taken, but *itemHit is set only when the text item took it.
short TextItemFilter(t_dialog *dlg, DialogEvent *ev, short *itemHit)
{
    if (!dlg || !ev)
        return 0;
    host::Host &h = host::host();
    if (ev->what == QIB_EVT_MOUSEDOWN && dlg->window) {
        host::NativeWindow *hit = nullptr;
        if (h.find_window(host::make_point(ev->where.h, ev->where.v), &hit) == QIB_PART_DRAG &&
            hit == dlg->window) {
            t_rect limit;
            GetGrayRegionScreenBounds(&limit);
            h.drag_window(dlg->window, host::make_point(ev->where.h, ev->where.v), limit);
            return 1;
        }
    }
    // Updates for the dialog's own window are not handled here and go on to the code below.
    if (ev->what == QIB_EVT_UPDATE && ev->window && ev->window != dlg->window) {
        if (t_wind *w = syswindow_wind(ev->window)) {
            wind_update(w);
            return 1;
        }
    }
    if (s_recent) {
        const short item = s_recent->itemNumber;
        // The most recent text item may sit in another dialog under the same number, so the
        // pointers are compared as well.
        if (text_item(dlg, item) == s_recent) {
            // Idle runs for every event that gets this far, whether or not the text item then
            // takes it.
            TextItemIdle(dlg, item);
            if (TextItemEvent(dlg, item, ev)) {
                if (itemHit)
                    *itemHit = item;
                return 1;
            }
        }
    }
    return 0;
}

void TextItemSelection(t_dialog *dlg, short item)
{
    // An empty selection at 0 puts the insertion point before the first character.
    if (TextItem *t = text_item(dlg, item))
        in_port(*dlg, [&] { te::TESetSelect(0, 0, t->theText); });
}

void TextItemDeactivate(t_dialog *dlg)
{
    if (!s_recent)
        return;
    // From here on TextItemEvent ignores keys for this item until a click in its box sets the flag
    // again.
    s_recent->active = 0;
    if (dlg)
        in_port(*dlg, [&] { te::TEDeactivate(s_recent->theText); });
    else
        te::TEDeactivate(s_recent->theText);
}

void TextItemDispose(t_dialog *dlg, short item)
{
    DialogItem *it = dlg ? dlg->item(item) : nullptr;
    if (!it || !it->text_item)
        return;
    it->text_item.reset();
    // The drawing hook goes too, so that the user item no longer calls TextUserItem once its text
    // is gone.
    it->user_draw = nullptr;
}

} // extern "C"
