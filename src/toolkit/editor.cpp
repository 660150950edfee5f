/*
 * Runs the text editor window: its handlers turn the window's messages into calls on the text
 * object, and the text object holds the text, the selection, the undo state and the first line
 * shown. A handler that edits changes the text first, then calls show_caret, which scrolls and
 * resets the bar, then redraw, which invalidates the window so that ed_update paints it. Whether
 * the text is modified is no flag but a comparison of the text object's change count with
 * e_changecount, which loading, saving and "wclean" move up to the present count. Text comes in
 * through ed_settext, which turns line ends into CR, and goes out through ed_outtext, which turns
 * them back. The constructors all build on c_ed_new, and ed_free hands the text to a live owner
 * before it deletes anything.
 */
#include "toolkit/editor.h"

#include <qib/qib_files.h>
#include <qib/qib_kernel.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "files/paths.h"
#include "kernel/method_table.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/port.h"
#include "platform/text/text.h"
#include "toolkit/alerts.h"
#include "toolkit/cursors.h"
#include "toolkit/filedialogs.h"
#include "toolkit/find.h"
#include "toolkit/upcalls.h"
#include "toolkit/window.h"
#include "toolkit/window_owner.h"
#include "toolkit/window_port.h"

namespace qib {
namespace {

constexpr long kEdFlags = 0x81813 | WIND_VSCROLL; // the window object's vertical bar scrolls the text
constexpr int kMarginTop = 5, kMarginLeft = 5;
t_messlist *s_ed_class = nullptr;

// The cast holds because e_ob is the first field of t_ed; it has to stay first.
t_ed *self(t_object *o) { return reinterpret_cast<t_ed *>(o); }

// Pixel sizes of the window's font: the row height, the distance from the top of a row to its
// baseline, and the tab width.
struct Metrics {
    int line = 12, ascent = 9, tab = 28;
};

// Measures afresh on each call and keeps nothing, so a new font or size in the window counts from
// the next call on.
Metrics metrics_of(const t_wind *w)
{
    Metrics m;
    // A nonzero w_realfont wins over w_font. ed_click, x_of and ed_update choose the same way; if
    // one differed, clicks and the caret would no longer fall where the characters are drawn.
    auto f = static_cast<int16_t>(w->w_realfont ? w->w_realfont : w->w_font);
    auto s = static_cast<int16_t>(w->w_fsize);
    gfx::FontInfo fi = gfx::text::metrics(f, s, 0);
    // At least 1, since visible_rows and ed_click divide by it.
    m.line = std::max(1, fi.ascent + fi.descent + fi.leading);
    // The leading goes above the letters: with ascent 9, descent 2 and leading 1 a row is 12 high
    // and its baseline lies 10 below its top.
    m.ascent = fi.ascent + fi.leading;
    const unsigned char mmmm[] = "mmmm";
    // A tab is as wide as four m's, and at least 1 because the tab arithmetic takes a remainder by
    // it.
    m.tab = std::max(1, gfx::text::width(f, s, 0, mmmm, 4));
    return m;
}

// Counts whole rows: a window 300 high with 12-pixel lines gives (300 - 5 - 15) / 12 = 23. The
// answer is at least 1 even in a window shorter than its margins, so paging and scrolling to the
// caret still have a row to work with.
int visible_rows(const t_wind *w, const Metrics &m)
{
    return std::max(1, (w->w_y2 - w->w_y1 - kMarginTop - 15) / m.line);
}

// Fits the bar and top_line to the present number of lines, window height and font; call it after
// any of these changes. Without a window it does nothing.
void update_bars(t_ed *x)
{
    t_wind *w = x->e_wind;
    if (!w)
        return;
    Metrics m = metrics_of(w);
    int n = static_cast<int>(x->e_txn->lines().size());
    int rows = visible_rows(w, m);
    // The highest top line still fills the window: 100 lines with 23 rows give 77, and a text that
    // fits gives 0.
    int vmax = std::max(0, n - rows);
    wind_setsmax(w, 0, static_cast<short>(std::min(vmax, 32767)));
    // The bar counts lines, so its thumb is the rows shown against the lines below them.
    wind_setviewsize(w, 0, static_cast<short>(std::min(rows, 32767)));
    // An edit can leave top_line past the new end. If 100 lines shrink to 30 with 23 rows shown, a
    // top line of 77 comes back to 7.
    x->e_txn->top_line = std::clamp(x->e_txn->top_line, 0, vmax);
    wind_setsval(w, 0, static_cast<short>(x->e_txn->top_line));
}

// Scrolls by as little as brings the line of the selection's end into view. The window must exist,
// because metrics_of reads it without a check.
void show_caret(t_ed *x)
{
    t_wind *w = x->e_wind;
    Metrics m = metrics_of(w);
    int line = x->e_txn->line_of(x->e_txn->sel_end());
    int rows = visible_rows(w, m);
    if (line < x->e_txn->top_line)
        x->e_txn->top_line = line;
    else if (line >= x->e_txn->top_line + rows)
        x->e_txn->top_line = line - rows + 1;
    // Comes last, since it clamps the new top_line and moves the bar to it.
    update_bars(x);
}

void redraw(t_ed *x)
{
    if (t_wind *w = x->e_wind) {
        // The fields run top, left, bottom, right, so the height comes before the width.
        t_rect r{0, 0, static_cast<short>(w->w_y2 - w->w_y1), static_cast<short>(w->w_x2 - w->w_x1)};
        wind_invalrect(w, &r, 0);
    }
}

// ---- Owner messages ----

void *ed_click(t_object *o, t_point pt, long, long modifiers)
{
    t_ed *x = self(o);
    t_wind *w = x->e_wind;
    Metrics m = metrics_of(w);
    // The bar scrolls by lines: a page is the rows shown less one.
    if (wind_defaultscroll(w, pt, static_cast<short>(std::max(1, visible_rows(w, m) - 1))))
        return nullptr;
    auto ls = x->e_txn->lines();
    int row = (pt.v - kMarginTop) / m.line + x->e_txn->top_line;
    // A click below the text lands on the last line. This relies on lines() giving at least one
    // line even for an empty text, as clamp needs an upper bound not below 0.
    row = std::clamp(row, 0, static_cast<int>(ls.size()) - 1);
    auto [b, e] = ls[static_cast<size_t>(row)];
    auto f = static_cast<int16_t>(w->w_realfont ? w->w_realfont : w->w_font);
    auto s = static_cast<int16_t>(w->w_fsize);
    const std::string &t = x->e_txn->text();
    int32_t at = b;
    int pen = kMarginLeft;
    for (int32_t i = b; i < e; ++i) {
        unsigned char c = static_cast<unsigned char>(t[static_cast<size_t>(i)]);
        // A tab runs to the next multiple of the tab width from the margin: with tabs of 28 and
        // the pen 10 past the margin it is 18 wide.
        int adv = c == 9 ? m.tab - ((pen - kMarginLeft) % m.tab) : gfx::text::width(f, s, 0, &c, 1);
        // The left half of a character puts the caret before it, the right half after it. A click
        // past the end of the line runs the loop out and leaves the caret at the end.
        if (pt.h < pen + adv / 2)
            break;
        pen += adv;
        at = i + 1;
    }
    // Shift keeps the start of the selection and moves its other edge to the click.
    if (modifiers & QIB_MOD_SHIFT)
        x->e_txn->set_selection(x->e_txn->sel_start(), at);
    else
        x->e_txn->set_selection(at, at);
    redraw(x);
    return nullptr;
}

// Types the character into the text. The window isn't marked modified here: ed_widle notices the
// higher change count and does it.
void *ed_key(t_object *o, long ch, long modifiers, long)
{
    t_ed *x = self(o);
    // With Command held the character is answered but not typed.
    if (modifiers & QIB_MOD_CMD)
        return reinterpret_cast<void *>(1);
    x->e_txn->key(static_cast<unsigned char>(ch));
    show_caret(x);
    redraw(x);
    return reinterpret_cast<void *>(1);
}

void *ed_act(t_object *, long) { return nullptr; }
// A new height changes how many rows fit, and with it the bar's range and perhaps the top line.
void *ed_wsize(t_object *o, long, long)
{
    update_bars(self(o));
    return nullptr;
}

void *ed_scroll(t_object *o)
{
    t_ed *x = self(o);
    // The bar's range is set in lines, so w_yoffset is a line number and needs no conversion.
    x->e_txn->top_line = x->e_wind->w_yoffset;
    redraw(x);
    return nullptr;
}

// The pen position of `offset` on the line starting at `begin`, tabs included.
int x_of(const t_wind *w, const Metrics &m, const std::string &t, int32_t begin, int32_t offset)
{
    auto f = static_cast<int16_t>(w->w_realfont ? w->w_realfont : w->w_font);
    auto sz = static_cast<int16_t>(w->w_fsize);
    int pen = kMarginLeft;
    // Advances as ed_click does, so the caret is drawn where a click would put it. An offset equal
    // to the start of the line gives the left margin.
    for (int32_t i = begin; i < offset; ++i) {
        unsigned char c = static_cast<unsigned char>(t[static_cast<size_t>(i)]);
        pen += c == 9 ? m.tab - ((pen - kMarginLeft) % m.tab) : gfx::text::width(f, sz, 0, &c, 1);
    }
    return pen;
}

// Paints the whole content: erases, then draws each visible line with its share of the selection
// or the caret on top.
void *ed_update(t_object *o)
{
    t_ed *x = self(o);
    t_wind *w = x->e_wind;
    if (!w)
        return nullptr;
    Metrics m = metrics_of(w);
    int wd = w->w_x2 - w->w_x1, ht = w->w_y2 - w->w_y1;
    // The area is the full height but stops 15 pixels short of the right edge, so long lines don't
    // run into the bar.
    gfx::Rect area{0, 0, static_cast<int16_t>(ht - 15 + 15), static_cast<int16_t>(wd - 15)};
    gfx::EraseRect(&area);
    gfx::ClipRect(&area);
    gfx::TextFont(static_cast<int16_t>(w->w_realfont ? w->w_realfont : w->w_font));
    gfx::TextSize(static_cast<int16_t>(w->w_fsize));
    gfx::TextMode(gfx::srcOr);
    auto ls = x->e_txn->lines();
    const std::string &t = x->e_txn->text();
    // One row more than fits whole, so a line cut off at the bottom is painted too.
    int rows = visible_rows(w, m) + 1;
    for (int r = 0; r < rows; ++r) {
        size_t i = static_cast<size_t>(x->e_txn->top_line + r);
        if (i >= ls.size())
            break;
        auto [b, e] = ls[i];
        int base = kMarginTop + r * m.line + m.ascent;
        gfx::MoveTo(kMarginLeft, static_cast<int16_t>(base));
        ed_drawtextline(t.data() + b, e - b, static_cast<short>(m.tab), kMarginLeft);
        // The selection inverted, or the caret as a one-pixel line.
        int32_t ss = x->e_txn->sel_start(), se = x->e_txn->sel_end();
        int top = kMarginTop + r * m.line;
        if (ss == se) {
            // Both ends count, so a caret after the last character, or on an empty line, is still
            // drawn.
            if (ss >= b && ss <= e) {
                int cx = x_of(w, m, t, b, ss);
                gfx::MoveTo(static_cast<int16_t>(cx), static_cast<int16_t>(top));
                gfx::LineTo(static_cast<int16_t>(cx), static_cast<int16_t>(top + m.line - 1));
            }
        } else if (se > b && ss <= e) {
            int from = x_of(w, m, t, b, std::max(ss, b));
            // A selection that goes on past this line is inverted to the right edge of the text
            // area. For a line from 10 to 20 and a selection from 15 to 30, the bar of inversion
            // runs from the position of 15 to that edge.
            int to = se > e ? wd - 15 : x_of(w, m, t, b, se);
            gfx::Rect sel{static_cast<int16_t>(top), static_cast<int16_t>(from),
                          static_cast<int16_t>(top + m.line), static_cast<int16_t>(std::max(to, from + 1))};
            // Inverting acts on the pixels already there, so it has to follow the text. It also
            // needs the erase at the top: inverting a row twice would make the selection vanish.
            gfx::InvertRect(&sel);
        }
    }
    // The window draws itself (it takes no updates from the window object), so the clip opens
    // again here: the bar, drawn in the port's clip whenever the text scrolls, must show.
    gfx::Rect whole{0, 0, static_cast<int16_t>(ht), static_cast<int16_t>(wd)};
    gfx::ClipRect(&whole);
    return nullptr;
}

// Passes on the answer of ed_save, widened to a pointer: 0 when the text was saved, otherwise
// nonzero.
void *ed_saveto(t_object *o, const char *name, long vol)
{
    return reinterpret_cast<void *>(static_cast<intptr_t>(ed_save(self(o), name, static_cast<short>(vol))));
}

// Frees the editor itself, so x is gone on return; ed_free deals with the owner, the text and the
// window.
void *ed_close(t_object *o)
{
    freeobject(o);
    return nullptr;
}

void *ed_clear(t_object *o)
{
    t_ed *x = self(o);
    x->e_txn->replace("", edit::kClear);
    // Marks the window at once, where cut and paste leave that to ed_widle.
    ed_dirty(x);
    show_caret(x);
    redraw(x);
    return nullptr;
}

void *ed_copy(t_object *o)
{
    t_ed *x = self(o);
    // With nothing selected the scrap keeps what it held.
    if (x->e_txn->sel_end() > x->e_txn->sel_start())
        g_toolkit_up.scrap_puttext(x->e_txn->selected());
    return nullptr;
}

void *ed_cut(t_object *o)
{
    t_ed *x = self(o);
    if (x->e_txn->sel_end() == x->e_txn->sel_start())
        return nullptr;
    // The scrap is filled first, since the replace takes the selected text away.
    g_toolkit_up.scrap_puttext(x->e_txn->selected());
    x->e_txn->replace("", edit::kCut);
    show_caret(x);
    redraw(x);
    return nullptr;
}

void *ed_paste(t_object *o)
{
    t_ed *x = self(o);
    std::string s;
    if (!g_toolkit_up.scrap_gettext(s))
        return nullptr;
    // The text holds CR as its line end, so an LF from the scrap is changed before it goes in.
    for (char &c : s)
        if (c == '\n')
            c = '\r';
    x->e_txn->replace(s, edit::kPaste);
    show_caret(x);
    redraw(x);
    return nullptr;
}

// Marks the window modified once for each new change count. With the clean point at 5 and the
// count at 7 it marks the window and notes 7; the next call finds 7 not above 7 and leaves the
// window alone.
void *ed_widle(t_object *o)
{
    t_ed *x = self(o);
    int32_t c = x->e_txn->change_count();
    if (c > x->e_changecount && c > x->e_dirtycount) {
        wind_dirty(x->e_wind);
        x->e_dirtycount = c;
    }
    return nullptr;
}

void *ed_cursor(t_object *, t_point, long, long)
{
    wind_setcursor(3);
    return nullptr;
}

void *ed_chkmenu(t_object *o, t_menuinfo *m)
{
    t_ed *x = self(o);
    if (!m)
        return nullptr;
    // Fetched just to learn whether the scrap has text to paste; the string itself is dropped.
    std::string s;
    m->i_cut = x->e_txn->sel_end() > x->e_txn->sel_start();
    m->i_paste = g_toolkit_up.scrap_gettext(s);
    m->i_save = m->i_selectall = m->i_find = m->i_print = 1;
    m->i_replace = 0;
    return nullptr;
}

// The buffer must hold 256 bytes. When there is nothing to undo it stays as the caller filled it;
// ed_redoitem works the same way.
void *ed_undoitem(t_object *o, char *name)
{
    t_ed *x = self(o);
    if (name && x->e_txn->can_undo())
        std::snprintf(name, 256, "Undo %s", edit::action_word(x->e_txn->undo_kind()));
    return nullptr;
}

void *ed_redoitem(t_object *o, char *name)
{
    t_ed *x = self(o);
    if (name && x->e_txn->can_redo())
        std::snprintf(name, 256, "Redo %s", edit::action_word(x->e_txn->redo_kind()));
    return nullptr;
}

void *ed_undo(t_object *o)
{
    t_ed *x = self(o);
    x->e_txn->undo();
    // An undo can change the number of lines and move the selection, so the view follows and the
    // bar is set again.
    show_caret(x);
    redraw(x);
    return nullptr;
}

void *ed_redo(t_object *o)
{
    t_ed *x = self(o);
    x->e_txn->redo();
    show_caret(x);
    redraw(x);
    return nullptr;
}

// Another font or size changes the row height, so the same window holds a different number of
// rows.
void *ed_font(t_object *o, long, long)
{
    t_ed *x = self(o);
    update_bars(x);
    redraw(x);
    return nullptr;
}

// Looks for the find text, byte for byte, from the end of the selection; a new sweep of
// replace-all starts at the top. Wrapping (when asked) goes back to the top once per sweep; a
// replace-all never wraps. Not found: one beep, the selection stays.
void *ed_find(t_object *o, t_findstate *state, long *found)
{
    t_ed *x = self(o);
    // Cleared first, so each early return below reports that nothing was found.
    if (found)
        *found = 0;
    if (!state)
        return nullptr;
    const std::string &t = x->e_txn->text();
    const std::string what = findstate_findtext(state);
    long start = x->e_txn->sel_end();
    if (state->f_replaceall && state->f_newfind) {
        start = 0;
        x->e_txn->set_selection(0, 0);
    }
    // f_state1 remembers where the sweep began; a hit before it doesn't count until the search has
    // wrapped.
    if (state->f_newfind) {
        state->f_state1 = start;
        state->f_state2 = static_cast<long>(t.size()) + 20000;
    }
    if (what.empty()) {
        host::host().beep();
        return nullptr;
    }
    size_t hit = t.find(what, static_cast<size_t>(start));
    bool wrapped_now = false;
    // Goes round at most once, as wrapped_now stops a second wrap. With the selection ending at 60
    // and the text sought at 20, the first search fails; if wrapping is asked for, f_state1
    // becomes 0, the search from 0 hits at 20 and the loop ends. f_wrapped stays set in the
    // caller's state, so a later call with that state doesn't wrap again.
    while (hit == std::string::npos || static_cast<long>(hit) < state->f_state1) {
        if (!state->f_wrap || state->f_replacing || wrapped_now || state->f_wrapped) {
            host::host().beep();
            return nullptr;
        }
        state->f_state2 = start;
        state->f_state1 = 0;
        state->f_wrapped = 1;
        wrapped_now = true;
        hit = t.find(what, 0);
    }
    x->e_txn->set_selection(static_cast<int32_t>(hit), static_cast<int32_t>(hit + what.size()));
    show_caret(x);
    redraw(x);
    if (found)
        *found = 1;
    return nullptr;
}

// Puts the replace text (empty when none was set) in place of the selection.
void *ed_freplace(t_object *o, t_findstate *state)
{
    t_ed *x = self(o);
    // A null state deletes the selection. The edit is recorded as a paste, and the undo item takes
    // its word from that.
    x->e_txn->replace(state ? findstate_replacetext(state) : "", edit::kPaste);
    ed_adjustbars(x);
    ed_dirty(x);
    show_caret(x);
    redraw(x);
    return nullptr;
}

// Lets the owner settle the question about closing. Without a live owner that has an "okclose"
// method, the answer stays as the caller set it. The live check is needed because e_assoc isn't
// cleared when the owner goes away first.
void *ed_okclose(t_object *o, char *question, short *answer)
{
    t_ed *x = self(o);
    if (x->e_assoc && is_live_object(x->e_assoc))
        if (method fn = zgetfn(x->e_assoc, gensym("okclose")))
            call_method<void *(t_object *, char *, short *)>(fn, x->e_assoc, question, answer);
    return nullptr;
}

void *ed_print_m(t_object *o, t_rect *page, long *index, void *port)
{
    return ed_doprint(self(o), page, index, port);
}

// Doesn't call show_caret, so the view stays where it is instead of jumping to the end of the
// text.
void *ed_selectall(t_object *o)
{
    t_ed *x = self(o);
    x->e_txn->select_all();
    redraw(x);
    return nullptr;
}

void *ed_isdirty(t_object *o, char *dirty)
{
    t_ed *x = self(o);
    if (dirty)
        *dirty = x->e_txn->change_count() > x->e_changecount ? 1 : 0;
    return nullptr;
}

// Makes the present count the clean point, so ed_isdirty answers 0 until the count rises again.
void *ed_wclean(t_object *o)
{
    t_ed *x = self(o);
    x->e_changecount = x->e_txn->change_count();
    x->e_dirtycount = 0;
    return nullptr;
}

// Gives a live owner the text through "edclose", then releases the print state, the text and the
// window. The text has to be taken out before the text object is deleted.
void ed_free(t_object *o)
{
    t_ed *x = self(o);
    if (x->e_txn && x->e_assoc && is_live_object(x->e_assoc)) {
        const std::string t = ed_outtext(x);
        t_handle h = sysmem_newhandle(static_cast<long>(t.size()));
        if (h) {
            std::memcpy(*h, t.data(), t.size());
            // An owner that has "edclose" receives the handle for good, as nothing here frees it
            // afterwards; without the method it is freed here. ed_save differs: there the handle
            // is freed after the call.
            if (method fn = zgetfn(x->e_assoc, gensym("edclose")))
                call_method<void *(t_object *, char **, long)>(fn, x->e_assoc, h,
                                                               static_cast<long>(t.size()));
            else {
                qib_error("%s: doesn't understand \"edclose\"", ob_name(x->e_assoc)->s_name);
                sysmem_freehandle(h);
            }
        }
    }
    ed_print_free(x);
    delete x->e_txn;
    x->e_txn = nullptr;
    if (x->e_wind) {
        t_wind *w = x->e_wind;
        // Cleared before the window is freed, so that update_bars, redraw and ed_update, which
        // test for null, do nothing if they are reached while it goes.
        x->e_wind = nullptr;
        freeobject(&w->w_ob); // the window object's own free hides and releases the window
    }
}

void ed_class_setup(long)
{
    // is_editor recognizes editors by this name, so the two must match.
    c_new(gensym("text"), reinterpret_cast<method>(ed_free), sizeof(t_ed), 0, 0);
    // This handler and ed_cursor take a point by value and are added through a cast, so the
    // compiler doesn't check their signatures here.
    addmess(reinterpret_cast<method>(ed_click), "click", ARG_DIRECT, 0);
    add_direct<&ed_key>("key");
    add_direct<&ed_act>("activate");
    add_direct<&ed_update>("update");
    add_direct<&ed_scroll>("scroll");
    add_direct<&ed_saveto>("saveto");
    add_direct<&ed_close>("close");
    add_direct<&ed_clear>("clr");
    add_direct<&ed_copy>("copy");
    add_direct<&ed_cut>("cut");
    add_direct<&ed_paste>("paste");
    add_direct<&ed_wsize>("wsize");
    add_direct<&ed_widle>("widle");
    addmess(reinterpret_cast<method>(ed_cursor), "cursor", ARG_DIRECT, 0);
    add_direct<&ed_chkmenu>("chkmenu");
    add_direct<&ed_undoitem>("undoitem");
    add_direct<&ed_redoitem>("redoitem");
    add_direct<&ed_undo>("undo");
    add_direct<&ed_redo>("redo");
    add_direct<&ed_font>("font");
    add_direct<&ed_find>("find");
    add_direct<&ed_freplace>("freplace");
    add_direct<&ed_okclose>("okclose");
    add_direct<&ed_print_m>("print");
    add_direct<&ed_selectall>("selectall");
    add_direct<&ed_isdirty>("isdirty");
    add_direct<&ed_wclean>("wclean");
}

} // namespace

// The live check comes before the name is read, so a pointer to a freed object answers false.
bool is_editor(const void *x)
{
    return x && is_live_object(const_cast<void *>(x)) && ob_name(const_cast<void *>(x)) == gensym("text");
}

// Makes an empty editor with a hidden window and no owner; the caller shows it with ed_vis.
t_ed *c_ed_new()
{
    t_rect desk{};
    GetGrayRegionScreenBounds(&desk);
    // 576 wide, or 80 less than the screen where that is smaller: a screen 640 wide gives 560.
    int width = std::min(576, desk.right - 80);
    auto *x = static_cast<t_ed *>(obj_new(&s_ed_class, reinterpret_cast<method>(ed_class_setup)));
    if (!x)
        return nullptr;
    x->e_teh = nullptr;
    x->e_nlines = 0;
    x->e_origin = {};
    x->e_assoc = nullptr;
    x->e_changecount = x->e_dirtycount = 0;
    x->e_print = nullptr;
    x->e_lineends = EdLineEnds::kLF; // a new document is saved as Linux text files are
    // The fields and the text are in place before the window is asked for. If that fails,
    // freeobject runs ed_free, which then finds known values: no owner, no print state and a text
    // to delete.
    x->e_txn = new edit::TextEngine;
    x->e_wind = wind_new(x, 0, 0, static_cast<short>(width), 300, kEdFlags);
    if (!x->e_wind) {
        qib_error("ed: can't make MLTE object");
        freeobject(x);
        return nullptr;
    }
    wind_setbin(x->e_wind, -1);
    x->e_wind->w_scrollgrain = 1; // the bar counts lines: an arrow or a wheel notch is one
    x->e_wind->w_titled = 0;      // saving asks for a name
    update_bars(x);
    return x;
}

t_ed *ed_new(t_object *assoc)
{
    t_ed *x = c_ed_new();
    if (x) {
        x->e_assoc = assoc;
        // Holds until ed_settext meets an LF in the owner's text and notes that line end instead.
        x->e_lineends = EdLineEnds::kCR; // an owner gets its text back as it gave it
        x->e_wind->w_keeptitle = 1;
    }
    return x;
}

void ed_vis(t_ed *x)
{
    if (x && x->e_wind) {
        wind_vis(x->e_wind);
        update_bars(x); // the bar made as the window showed takes the text's lines
    }
}

namespace {

// A file's bytes as they are on disk; 0 or the file error.
short read_whole(const char *name, short vol, std::string &out)
{
    t_filehandle fh = nullptr;
    if (short err = path_opensysfile(name, vol, &fh, 1))
        return err;
    long long length = 0;
    short err = sysfile_geteof(fh, &length);
    // A length below zero or above 1 GiB is refused before any memory is taken for it.
    if (!err && (length < 0 || length > (1LL << 30)))
        err = -108;
    if (!err) {
        out.resize(static_cast<size_t>(length));
        long count = static_cast<long>(length);
        // An empty file skips the read and succeeds with an empty string.
        if (count)
            err = sysfile_read(fh, &count, out.data());
        // The read is given the count by pointer, and the string is cut to what it says
        // afterwards, so a short read leaves no zero bytes at the end.
        if (!err)
            out.resize(static_cast<size_t>(count));
    }
    sysfile_close(fh);
    return err;
}

} // namespace

std::string ed_outtext(const t_ed *x)
{
    const std::string &t = x->e_txn->text();
    if (x->e_lineends == EdLineEnds::kCR)
        return t;
    std::string out;
    // A sixteenth more leaves room for the LFs that CR LF adds: 1600 bytes reserve 1700, enough
    // for 100 line ends.
    out.reserve(t.size() + t.size() / 16);
    for (char c : t) {
        if (c != '\r') {
            out += c;
            continue;
        }
        // "a", CR, "b" goes out as "a", CR, LF, "b" here, or with LF alone in the other case.
        if (x->e_lineends == EdLineEnds::kCRLF)
            out += '\r';
        out += '\n';
    }
    return out;
}

void ed_settitle(t_ed *x, const char *title)
{
    if (x && x->e_wind)
        wind_settitle(x->e_wind, title, 0);
}

// Replaces the whole text and makes the result the clean point, since loading is no edit. A null
// text or a negative length gives an empty text.
void ed_settext(t_ed *x, const char *text, long len)
{
    if (!x)
        return;
    std::string t(text ? text : "", text ? static_cast<size_t>(std::max(0L, len)) : 0);
    // The text keeps its lines as CR; the document remembers how they ended.
    if (t.find('\n') != std::string::npos) {
        // One CR LF anywhere makes the whole document CR LF, so mixed ends come out alike when it
        // is saved. A text with no line end at all keeps the setting the editor had.
        x->e_lineends = t.find("\r\n") != std::string::npos ? EdLineEnds::kCRLF : EdLineEnds::kLF;
        std::string cr;
        cr.reserve(t.size());
        for (size_t i = 0; i < t.size(); ++i) {
            if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n')
                continue; // the LF after it makes the one CR
            cr += t[i] == '\n' ? '\r' : t[i];
        }
        t = std::move(cr);
    } else if (t.find('\r') != std::string::npos) {
        x->e_lineends = EdLineEnds::kCR;
    }
    x->e_txn->set_text(std::move(t));
    // Read after set_text, so a count raised by the loading itself doesn't make the document look
    // modified.
    x->e_changecount = x->e_txn->change_count();
    x->e_dirtycount = 0;
    show_caret(x);
    redraw(x);
}

t_ed *ed_text(const char *s)
{
    t_ed *x = c_ed_new();
    if (x && s)
        ed_settext(x, s, static_cast<long>(std::strlen(s)));
    return x;
}

// Makes the editor count as modified even if the text didn't change: with the count at 5 the clean
// point becomes 4, and ed_isdirty sees 5 above 4.
void ed_dirty(t_ed *x)
{
    if (!x)
        return;
    x->e_changecount = x->e_txn->change_count() - 1;
    wind_dirty(x->e_wind);
}

void ed_adjustbars(t_ed *) {}

// Shows the contents of a binbuf as text. The caller still owns the binbuf, and if the conversion
// fails it gets an empty editor, not null.
t_ed *ed_binbuf(t_binbuf *b)
{
    char *text = nullptr;
    long size = 0;
    t_ed *x = c_ed_new();
    if (!x)
        return nullptr;
    t_handle h = sysmem_newhandle(0);
    if (binbuf_totext(b, reinterpret_cast<char **>(h), &size) != 0) {
        binbuf_clear(b);
        memouch();
    } else {
        // Read after the conversion, because the handle started with no bytes and its block can
        // move as it grows.
        text = *h;
        x->e_lineends = EdLineEnds::kCR; // message text, as the program's own files hold it
        ed_settext(x, text, size);
    }
    sysmem_freehandle(h);
    return x;
}

t_ed *ed_openfile(const char *name, short vol)
{
    t_ed *x = nullptr;
    bool untitled = false;
    if (path_getqibfiletype(name, vol) == kTypeBinPatcher) {
        t_binbuf *b = binbuf_new();
        if (short err = binbuf_read(b, name, vol, 1)) {
            qib_error("%s: read failed error %d", name, static_cast<int>(err));
            freeobject(reinterpret_cast<t_object *>(b));
            return nullptr;
        }
        x = ed_binbuf(b);
        // The editor has its own copy of the text by now, so the binbuf can go.
        freeobject(reinterpret_cast<t_object *>(b));
        // A name with a dot whose suffix doesn't map to text opens as "Untitled", so saving asks
        // for a name and doesn't put text in place of the binary file. A name without a dot is
        // kept.
        untitled = fileformat_suffixcouldmap(name, kTypeText) == 0 && std::strchr(name, '.');
    } else {
        std::string bytes;
        if (short err = read_whole(name, vol, bytes)) {
            qib_error("%s: can't open, error %d", name, static_cast<int>(err));
            return nullptr;
        }
        x = c_ed_new();
        if (x) // as the file holds it: the editor takes note of its line ends
            ed_settext(x, bytes.data(), static_cast<long>(bytes.size()));
    }
    if (!x)
        return nullptr;
    ed_vis(x);
    wind_filename(x->e_wind, untitled ? "Untitled" : name, vol, -1);
    if (untitled)
        x->e_wind->w_titled = 0;
    return x;
}

void ed_open()
{
    char name[QIB_MAX_FILENAME_CHARS] = "";
    short vol = 0;
    t_fourcc type = 0;
    const t_fourcc types[2] = {kTypeBinPatcher, kTypeText};
    // The key gives this dialog a remembered folder apart from those of other keys.
    dialog_setkey(QIB_FOURCC('o', 't', 'x', 't'));
    if (open_dialog(name, &vol, &type, types, 2) == 0)
        ed_openfile(name, vol);
}

// The contents passed in are ignored; ed_openfile reads the file again by name.
bool ed_open_as_text(const char *name, short path, t_binbuf *) { return ed_openfile(name, path) != nullptr; }

// Offers the text to a live owner first and writes a file if there is none or it declines. The
// answer is 0 when saved; a failure leaves the clean point alone, so the text still counts as
// modified.
short ed_save(t_ed *x, const char *fn, short vrn)
{
    if (!x || !fn)
        return 1;
    const std::string t = ed_outtext(x);
    if (x->e_assoc && is_live_object(x->e_assoc))
        if (method fn_edsave = zgetfn(x->e_assoc, gensym("edsave"))) {
            t_handle h = sysmem_newhandle(static_cast<long>(t.size()));
            if (h) {
                std::memcpy(*h, t.data(), t.size());
                void *took = call_method<void *(t_object *, char **, long, const char *, long)>(
                    fn_edsave, x->e_assoc, h, static_cast<long>(t.size()), fn, static_cast<long>(vrn));
                // Freed whatever the owner answered, so an owner that wants the text must copy it
                // during the call.
                sysmem_freehandle(h);
                if (took) {
                    x->e_changecount = x->e_txn->change_count();
                    x->e_dirtycount = 0;
                    return 0;
                }
            }
        }
    t_filehandle fh = nullptr;
    short err = sysfile_savebegin(fn, vrn, kTypeText, kSignature, &fh);
    if (err) {
        qib_error("%s: error %d creating file", fn, static_cast<int>(err));
        return 1;
    }
    long count = static_cast<long>(t.size());
    // An empty text skips the write but is still committed, which leaves an empty file.
    err = count ? sysfile_write(fh, &count, t.data()) : 0;
    if (err) {
        // Each save that was begun ends in an abort or a commit; a failed write must not reach the
        // commit.
        sysfile_saveabort(fh);
        qib_error("%s: error %d writing file", fn, static_cast<int>(err));
        return err;
    }
    err = sysfile_savecommit(fh);
    if (err) {
        qib_error("%s: error %d writing file", fn, static_cast<int>(err));
        return err;
    }
    // The clean point moves only once the file is down.
    x->e_changecount = x->e_txn->change_count();
    x->e_dirtycount = 0;
    return 0;
}

} // namespace qib
