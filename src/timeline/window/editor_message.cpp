// How message and marker events ("messenger") look and are edited: each shows its atoms as text
// in a text-editing record inside its rectangle (message events with their message's name in
// front, markers as a grey frame with a black line at their start); text is typed in place and
// parsed back into atoms when editing ends. Main thread only, except "eventEnd", which runs
// wherever the play pass runs.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <qib/qib_ui.h>

#include "kernel/critical.h"
#include "kernel/method_table.h"
#include "message/atomtext.h"
#include "message/cmdlex.h"
#include "timeline/window/tl_geometry.h"
#include "timeline/window/window.h"
#include "toolkit/textedit.h"

namespace qib::tl {

using namespace tlw;

// The program's automatic-width option: markers fit their width to their text when editing ends.
// No menu sets it yet.
char g_qib_autowidth = 0;

namespace {

// gensym gives the same symbol for the same name, so types can be compared by pointer, as
// is_marker does.
t_symbol *ps_marker() { return gensym("marker"); }
t_symbol *ps_list() { return gensym("list"); }
bool is_marker(const t_messenger *x) { return x->m_type == ps_marker(); }

// A reference to the event's own rectangle: writing through it moves or resizes the event.
t_rect &rect_of(t_messenger *x) { return *x->m_event.e_rect; }

std::string atoms_text(const t_messenger *x) { return messenger_text(x); }

// Changes the font of the current port and does not restore it. Callers that only measure text
// save the text state first and put it back.
void use_font(const t_messenger *x)
{
    gfx::TextFont(x->m_fontindex);
    gfx::TextSize(static_cast<int16_t>(x->m_fsize));
    gfx::TextFace(0);
}

int name_width(const t_messenger *x)
{
    if (!x->m_event.e_message)
        return 0;
    t_textstate ts;
    GetTextState(&ts);
    use_font(x);
    const char *s = x->m_event.e_message->s_name;
    int w = gfx::TextWidth(s, 0, static_cast<int16_t>(std::strlen(s)));
    SetTextState(&ts);
    return w;
}

// Leaves the record null when there is no drawing port, so callers have to test m_teh again
// afterwards. The rectangles set here are provisional; fixteh lays them out for the kind of event.
void mkteh(t_messenger *x)
{
    if (x->m_teh || !gfx::GetQDPort())
        return;
    const t_rect &r = rect_of(x);
    gfx::Rect view = mkrect(r.left + 1, r.top + x->m_inset, r.right - 1, r.bottom - x->m_inset);
    gfx::Rect dest = view;
    dest.left = static_cast<int16_t>(dest.left + 1);
    if (x->m_fontindex == 3)
        dest.top = static_cast<int16_t>(dest.top - 2);
    t_textstate ts;
    GetTextState(&ts);
    use_font(x);
    x->m_teh = te::TENew(dest, view);
    SetTextState(&ts);
}

void fixteh(t_messenger *x)
{
    if (!x->m_teh)
        return;
    const t_rect &r = rect_of(x);
    // The text starts behind the marker's line, behind the drawn name, or just inside the frame.
    // With the rectangle's left at 100 and a name 30 wide, the view starts at 134 and the text at
    // 135.
    int x0 = is_marker(x) ? r.left + 3 : x->m_dtDisplay ? r.left + name_width(x) + 4 : r.left + 2;
    int right = is_marker(x) ? r.right - 2 : r.right - 3;
    // The max keeps the view from turning inside out when the name is wider than the event.
    gfx::Rect view = mkrect(x0, r.top + x->m_inset, std::max(x0, right), r.bottom - x->m_inset);
    gfx::Rect dest = view;
    dest.left = static_cast<int16_t>(x0 + 1);
    if (x->m_fontindex == 3)
        dest.top = static_cast<int16_t>(dest.top - 2);
    x->m_teh->viewRect = view;
    x->m_teh->destRect = dest;
    // Line breaks depend on the width just set, so they are worked out again before anyone asks
    // for nLines.
    te::TECalText(x->m_teh);
}

// Labels are cut to 254 characters before they become a symbol.
void set_label_from_text(t_messenger *x, const std::string &text)
{
    std::string cut = text.substr(0, std::min<std::size_t>(text.size(), 254));
    x->m_event.e_label = gensym(cut.c_str());
}

void atom_to_text(t_messenger *x)
{
    if (!x->m_teh)
        return;
    std::string text = atoms_text(x);
    te::TESetText(text.data(), static_cast<int32_t>(text.size()), x->m_teh);
    te::TESetSelect(0, te::kMaxText, x->m_teh);
    set_label_from_text(x, text);
}

// Fits the event's height to its text. The first fixteh makes the line count match the present
// width; the last one fits the text rectangles to the changed event.
void correct_height(t_messenger *x)
{
    if (!x->m_atombuf || !x->m_teh)
        return;
    fixteh(x);
    int n = std::max<int>(1, x->m_teh->nLines());
    t_rect &r = rect_of(x);
    // A marker squeezed below 20 pixels whose text wraps is widened to 80, and its duration is
    // worked out anew from the wider box.
    if (is_marker(x) && n >= 2 && x->m_teh->destRect.width() < 20) {
        x->m_teh->destRect.right = static_cast<int16_t>(x->m_teh->destRect.left + 80);
        x->m_teh->viewRect.right = x->m_teh->destRect.right;
        r.right = x->m_teh->destRect.right;
        event_boxToDuration(&x->m_event);
    }
    if (x->m_fixHeight) {
        int lh = x->m_teh->lineHeight;
        // Two lines of height 12 with an inset of 2 give 24 + 1 - 1 + 4 = 28 pixels below the top,
        // or 27 with font index 3.
        r.bottom = static_cast<short>(r.top + n * lh + (x->m_fontindex != 3 ? 1 : 0) - 1 + 2 * x->m_inset);
    }
    fixteh(x);
}

void draw_text(t_messenger *x)
{
    if (!x->m_teh)
        return;
    gfx::Rect v = x->m_teh->viewRect;
    te::TEUpdate(&v, x->m_teh);
}

// Erases the event's rectangle every time and draws into it only if show is set. m_key uses the
// erase alone to clear the old outline before the size changes.
void messenger_draw(t_messenger *x, bool show)
{
    PenGuard guard;
    gfx::PenNormal();
    back_white();
    gfx::Rect r = grect(rect_of(x));
    gfx::EraseRect(&r);
    if (!show)
        return;
    if (is_marker(x)) {
        draw_text(x);
        if (x->m_inColor)
            fore_index(22);
        else
            gfx::PenPat(&gfx::kGrayPat);
        gfx::FrameRect(&r);
        gfx::PenNormal();
        fore_black();
        // Drawn after the frame, which would otherwise cover it in grey.
        line(r.left, r.top, r.left, r.bottom - 1);
        return;
    }
    fore_black();
    if (x->m_dtDisplay && x->m_event.e_message) {
        use_font(x);
        gfx::MoveTo(static_cast<int16_t>(r.left + 3), static_cast<int16_t>(r.top + 10));
        // The name may run up to the right edge of the text view, or across the event's width less
        // 3 when there is no text record.
        int limit = x->m_teh ? x->m_teh->viewRect.right - (r.left + 3) : r.width() - 3;
        checkdrawstr(x->m_event.e_message->s_name, static_cast<short>(std::max(0, limit)));
    }
    draw_text(x);
    gfx::FrameRect(&r);
    // An event being edited gets its text activated again, because the drawing above went over it.
    if (x->m_teh && x->m_event.e_active)
        te::TEActivate(x->m_teh);
}

// Parses the text into atoms; ends editing.
void deseltext(t_messenger *x)
{
    if (!x->m_teh)
        return;
    std::vector<t_atom> atoms;
    {
        // The lock covers only the parsing; it is released before messenger_setatoms stores the
        // result.
        LockoutGuard lock;
        lex_text(x->m_teh->text, atoms);
    }
    messenger_setatoms(x, static_cast<long>(atoms.size()), atoms.data());
    // The first word names the event. Text that is empty or starts with a number leaves the label
    // as it was.
    if (!atoms.empty() && atoms[0].a_type == A_SYM)
        x->m_event.e_label = atoms[0].a_w.w_sym;
    te::TESetSelect(0, 0, x->m_teh);
    te::TEDeactivate(x->m_teh);
    messenger_draw(x, true);
    if (g_qib_autowidth && x->m_textDirty && is_marker(x))
        messenger_fixwidth_guts(reinterpret_cast<t_event *>(x));
}

// ---- Methods ----

void *m_chkmenu(t_messenger *, t_menuinfo *info)
{
    if (info)
        info->i_cut = info->i_paste = info->i_save = info->i_range = info->i_fixwidth = 1;
    return nullptr;
}

// Empties the text only. The atoms keep their old value until deseltext parses the text.
void *m_clear(t_messenger *x)
{
    if (x->m_teh) {
        te::TESetSelect(0, te::kMaxText, x->m_teh);
        te::TEDelete(x->m_teh);
        x->m_textDirty = true;
    }
    return nullptr;
}

void *m_click(t_messenger *x, t_point pt, long dbl, long modifiers)
{
    if (!x->m_teh)
        return nullptr;
    if (dbl)
        te::TESetSelect(0, te::kMaxText, x->m_teh);
    else
        te::TEClick(gpt(pt), (modifiers & 0x200) != 0, x->m_teh, static_cast<uint32_t>(tl_ticks()), 30);
    draw_text(x);
    te::TEActivate(x->m_teh);
    return nullptr;
}

void *m_copy(t_messenger *x)
{
    if (x->m_teh)
        te::TECopy(x->m_teh);
    return nullptr;
}

void *m_cut(t_messenger *x)
{
    if (x->m_teh) {
        te::TECut(x->m_teh);
        x->m_textDirty = true;
    }
    return nullptr;
}

void *m_paste(t_messenger *x)
{
    if (x->m_teh) {
        te::TEPaste(x->m_teh);
        x->m_textDirty = true;
    }
    return nullptr;
}

void *m_correctheight(t_messenger *x)
{
    correct_height(x);
    return nullptr;
}

// Tells the target that the event is over, passing the message's name. Markers, a null target and
// a target without an "eventEnd" method are passed over.
void *m_eventEnd(t_messenger *x, t_object *target)
{
    if (is_marker(x) || !target)
        return nullptr;
    method fn = zgetfn(target, gensym("eventEnd"));
    if (fn)
        call_method<void *(t_object *, t_symbol *)>(fn, target, x->m_event.e_message);
    return nullptr;
}

void *m_fixwidth(t_messenger *x)
{
    messenger_fixwidth_guts(reinterpret_cast<t_event *>(x));
    return nullptr;
}

void *m_idle(t_messenger *x)
{
    if (x->m_teh)
        te::TEIdle(x->m_teh, static_cast<uint32_t>(tl_ticks()));
    return nullptr;
}

void *m_cursor(t_messenger *x, t_point pt, long, long)
{
    if (x->m_teh && in_rect(pt, trect(x->m_teh->viewRect)))
        wind_setcursor(3);
    else
        wind_setcursor(1);
    return nullptr;
}

// Key 3 ends editing, a backspace in empty text removes the event, and any other key is typed into
// the text.
void *m_key(t_messenger *x, long key, long, long)
{
    if (!x->m_teh)
        return nullptr;
    if (key == 3) {
        deseltext(x);
        return nullptr;
    }
    t_tltrack *tr = x->m_event.e_track;
    if (key == 8 && x->m_teh->text.empty()) {
        // The rectangle goes back to track coordinates before the event goes.
        short dy = tr ? tr->tr_vOffset : 0;
        rect_of(x).top = static_cast<short>(rect_of(x).top - dy);
        rect_of(x).bottom = static_cast<short>(rect_of(x).bottom - dy);
        if (tr) {
            // The event may be gone after this, so x is not touched again; the track was read into
            // a local beforehand.
            track_clearSelection(tr);
            track_modeControl(tr, 0);
        }
        return nullptr;
    }
    int lines = x->m_teh->nLines();
    te::TEKey(static_cast<unsigned char>(key), x->m_teh);
    if (x->m_teh->nLines() != lines) {
        // The old outline has to be erased before correct_height changes the rectangle. If the
        // line count stays the same, none of this is needed.
        messenger_draw(x, false);
        correct_height(x);
        messenger_draw(x, true);
    }
    if (tr)
        wind_dirty(tr->tr_parent->tl_wind);
    x->m_textDirty = true;
    return nullptr;
}

void *m_save(t_messenger *, t_binbuf *b)
{
    t_atom a;
    a.a_type = A_SYM;
    a.a_w.w_sym = gensym("message data saved!");
    binbuf_insert(b, nullptr, 1, &a);
    return nullptr;
}

void *m_activate(t_messenger *x, long on)
{
    mkteh(x);
    correct_height(x);
    if (!x->m_teh)
        return nullptr;
    // Set before drawing, because messenger_draw reads it to decide whether to activate the text.
    x->m_event.e_active = on ? 1 : 0;
    if (on) {
        te::TESetSelect(0, te::kMaxText, x->m_teh);
        te::TEActivate(x->m_teh);
        messenger_draw(x, true);
    } else {
        deseltext(x);
    }
    return nullptr;
}

void *m_selected(t_messenger *x, short *answer)
{
    // Answers 1 only if the selection spans the whole text. Empty text counts as selected, since
    // both ends and the length are 0.
    if (answer)
        *answer = x->m_teh && x->m_teh->selStart == 0 && x->m_teh->selEnd == x->m_teh->teLength() ? 1 : 0;
    return nullptr;
}

void *m_update(t_messenger *x, const t_rect *, long show)
{
    // The text is filled from the atoms only when the record is new, so a redraw during editing
    // keeps what has been typed.
    if (!x->m_teh) {
        mkteh(x);
        atom_to_text(x);
    }
    correct_height(x);
    messenger_draw(x, show != 0);
    return nullptr;
}

void *m_eventvis(t_messenger *x)
{
    mkteh(x);
    if (!x->m_teh)
        return nullptr;
    // Unlike m_update, this reloads the text from the atoms even if a record already exists.
    atom_to_text(x);
    correct_height(x);
    messenger_draw(x, true);
    return nullptr;
}

// Typed text that deseltext has not yet parsed goes with the record. The null pointer lets the
// next update build a new one.
void *m_eventinvis(t_messenger *x)
{
    if (x->m_teh)
        te::TEDispose(x->m_teh);
    x->m_teh = nullptr;
    return nullptr;
}

} // namespace

// Finds the narrowest width that needs no more lines than a width of 400, then fits the event and
// its duration to it. Does nothing without a text record.
void messenger_fixwidth_guts(t_event *e)
{
    auto *x = reinterpret_cast<t_messenger *>(e);
    if (!x->m_teh)
        return;
    te::Record *te = x->m_teh;
    te->destRect.right = static_cast<int16_t>(te->destRect.left + 400);
    te::TECalText(te);
    int L = te->nLines();
    int width = 400;
    // Steps down by 10 and stops at the first width that adds a line. One line of text 95 pixels
    // wide still fits at 100 and wraps at 90, so 100 is kept.
    for (int w = 390; w >= 20; w -= 10) {
        te->destRect.right = static_cast<int16_t>(te->destRect.left + w);
        te::TECalText(te);
        if (te->nLines() > L)
            break;
        width = w;
    }
    width += 0;
    if (width == 30) {
        t_textstate ts;
        GetTextState(&ts);
        use_font(x);
        int pw = gfx::TextWidth(te->text.data(), 0,
                                static_cast<int16_t>(std::min<size_t>(te->text.size(), 32767)));
        SetTextState(&ts);
        // At a width of 30 the text is measured instead: 24 pixels give a width of 26, and the
        // result is never below 5.
        width = pw <= 2 ? 5 : pw + 2;
    }
    te->destRect.right = static_cast<int16_t>(te->destRect.left + width);
    te::TECalText(te);
    t_tltrack *tr = x->m_event.e_track;
    // Erased while the event still has its old rectangle; afterwards the old right edge would be
    // lost.
    if (tr)
        track_eraseEvent(tr, e);
    te->viewRect.right = te->destRect.right;
    bool list = x->m_event.e_dataType == ps_list();
    // With the text starting at 103 and a width of 100, a list ends at 205 and any other event at
    // 208.
    rect_of(x).right = static_cast<short>(te->destRect.left + width + (list ? 2 : 5));
    correct_height(x);
    event_boxToDuration(e);
    messenger_draw(x, true);
    // The width now fits the text, so deseltext will not fit it again until the next edit.
    x->m_textDirty = false;
}

void messenger_update(t_event *e, t_rect *clip, long show)
{
    m_update(reinterpret_cast<t_messenger *>(e), clip, show);
}

void marker_update(t_event *e, t_rect *, long show)
{
    auto *x = reinterpret_cast<t_messenger *>(e);
    if (!x->m_teh) {
        mkteh(x);
        atom_to_text(x);
    }
    correct_height(x);
    messenger_draw(x, show != 0);
}

void marker_icon(t_rect *r)
{
    if (r)
        picture_in(kPicMarkerIcon, grect(*r));
}

// The calls name no class, so this must run while the messenger class is the one being built.
// "wsize" goes to m_correctheight: a resized event has its height fitted to its text again.
void messenger_window_methods()
{
    addmess(reinterpret_cast<method>(&m_chkmenu), "chkmenu", ARG_DIRECT, 0);
    add_method<&m_clear>("clear");
    addmess(reinterpret_cast<method>(&m_click), "click", ARG_DIRECT, 0);
    add_method<&m_copy>("copy");
    add_method<&m_correctheight>("wsize");
    add_method<&m_cut>("cut");
    add_method<&m_eventEnd>("eventEnd");
    addmess(reinterpret_cast<method>(&m_fixwidth), "fixwidth", ARG_DIRECT, 0);
    addmess(reinterpret_cast<method>(&m_idle), "idle", ARG_DIRECT, 0);
    addmess(reinterpret_cast<method>(&m_cursor), "cursor", ARG_DIRECT, 0);
    addmess(reinterpret_cast<method>(&m_key), "key", ARG_DIRECT, 0);
    add_method<&m_paste>("paste");
    addmess(reinterpret_cast<method>(&m_save), "save", ARG_DIRECT, 0);
    addmess(reinterpret_cast<method>(&m_activate), "activate", ARG_DIRECT, 0);
    addmess(reinterpret_cast<method>(&m_selected), "selected", ARG_DIRECT, 0);
    addmess(reinterpret_cast<method>(&m_update), "update", ARG_DIRECT, 0);
    addmess(reinterpret_cast<method>(&m_eventvis), "eventvis", ARG_DIRECT, 0);
    addmess(reinterpret_cast<method>(&m_eventinvis), "eventinvis", ARG_DIRECT, 0);
}

} // namespace qib::tl
