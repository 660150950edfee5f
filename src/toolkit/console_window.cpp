/*
 * Shows the console's stored lines in a scrolling window under a fixed title band. A change notice
 * sets the queue element, whose callback runs post_qfn: it copies the lines, recomputes the
 * layout, shifts what stays visible and invalidates the rest, which post_update_m then paints.
 * Handlers and life-cycle functions share s_view, which belongs to the main thread apart from the
 * atomic qelem. Layout work can be put off through w_owed, so code that relies on the layout
 * settles the window first.
 */
#include "toolkit/console_window.h"

#include <qib/qib_flow.h>
#include <qib/qib_kernel.h>
#include <qib/qib_message.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "files/collective.h"
#include "toolkit/window.h"
#include "toolkit/window_owner.h"
#include "toolkit/window_port.h"
#include "platform/gfx/draw.h"
#include "platform/host/headless/headless_host.h"
#include "platform/gfx/port.h"
#include "platform/text/text.h"
#include "kernel/console.h"
#include "kernel/console_object.h"
#include "kernel/version.h"

namespace qib {
namespace {

constexpr int kHeader = 17;  // the banner band
constexpr int kTextTop = 19; // first line's top
constexpr int kMargin = 4;
constexpr long kConsoleFlags = 0x08BE;
// Differs from kConsoleFlags only in bit 0x4000.
constexpr long kConsoleFloatFlags = 0x48BE;
constexpr gfx::RGBColor kBandGrey{60000, 60000, 60000};

// The layout in force, shared by all the handlers below. total, up and visrows are derived from
// the font and the window size by recalc, so a change to either needs a new recalc before the next
// draw.
struct ConsoleView {
    t_wind *wind = nullptr;
    std::atomic<t_qelem *> qelem{nullptr}; // read by posting threads
    // Index in the line list of the line on the top row, not a pixel offset.
    int visstart = 0;
    int total = 12; // line height
    int up = 9;     // baseline within a line
    int visrows = 1;
    // Pixels the text is shifted left; copied from the window's w_xoffset when it scrolls.
    int hoffset = 0;
    // Makes the next post_qfn refresh the whole window instead of shifting old pixels.
    bool redraw = false;
    bool floating = false;
    int drawn_lines = 0; // lines the window showed after the last redraw
    t_rect prefrect{40, 40, 400, 400};
};

ConsoleView s_view;

std::string banner() { return std::string("qib ") + version_string() + " console"; }

int win_width(const t_wind *w) { return w->w_x2 - w->w_x1; }
int win_height(const t_wind *w) { return w->w_y2 - w->w_y1; }

// Leading goes above the letters: with ascent 9, descent 2 and leading 1 a line is 12 high and its
// baseline lies 10 below its top. The minimum of 1 keeps recalc from dividing by zero.
void calcfont(t_wind *w)
{
    gfx::FontInfo fi =
        gfx::text::metrics(static_cast<int16_t>(w->w_font), static_cast<int16_t>(w->w_fsize), 0);
    s_view.total = std::max(1, fi.ascent + fi.descent + fi.leading);
    s_view.up = fi.ascent + fi.leading;
}

// Row count, scroll ranges and the first visible line for `nlines` lines.
void recalc(t_wind *w, const std::vector<std::string> &lines)
{
    calcfont(w);
    // 34 is kTextTop (19) plus the 15 pixels left free at the bottom. A window 360 high with 12
    // pixel lines has (360 - 34) / 12 = 27 rows; a tiny window still counts one.
    s_view.visrows = std::max(1, (win_height(w) - 34) / s_view.total);
    int n = static_cast<int>(lines.size());
    // 100 lines in 27 rows give a range of 74. It stays 0 while the lines are fewer than the rows.
    int vrange = std::max(0, n - s_view.visrows + 1);
    int longest = 0;
    size_t longest_chars = 0;
    for (const std::string &l : lines)
        longest_chars = std::max(longest_chars, l.size());
    // Only the first line with the most bytes is measured, so each layout costs one width call
    // however many lines are stored.
    for (const std::string &l : lines)
        if (l.size() == longest_chars) {
            longest = gfx::text::width(static_cast<int16_t>(w->w_font), static_cast<int16_t>(w->w_fsize), 0,
                                       reinterpret_cast<const unsigned char *>(l.data()), l.size());
            break;
        }
    // 19 is the 4 pixel margin plus 15 at the right edge: a 500 pixel line in a window 360 wide
    // can scroll by 500 - 341 = 159.
    int hrange = std::max(0, longest - (win_width(w) - 19));
    // Both ranges are capped before the cast, since a larger value would not fit a short.
    wind_setsmax(w, static_cast<short>(std::min(hrange, 32767)), static_cast<short>(std::min(vrange, 32767)));
    // Fewer lines or more rows can leave the old first line too far down. The inner max keeps the
    // upper bound from falling below 0, which std::clamp requires.
    s_view.visstart = std::clamp(s_view.visstart, 0, std::max(0, n - s_view.visrows));
}

// The layout a window nobody reads put off (its font, its longest line, its ranges and the first
// visible line), made for the lines held now, as the arrivals would have left it one by one.
void lay_out_owed(t_wind *w)
{
    std::vector<std::string> lines = console_lines();
    recalc(w, lines);
    int n = static_cast<int>(lines.size());
    s_view.visstart = std::max(0, n - s_view.visrows);
    wind_setsval(w, w->w_xoffset, static_cast<short>(s_view.visstart));
    // The next post_qfn measures what arrived from this count.
    s_view.drawn_lines = n;
    s_view.redraw = false; // its first reader draws it whole
}

// Begins below the band and the rule under it, so scrolling marks only the text as changed.
void invalidate_text(t_wind *w)
{
    t_rect r = host::make_rect(kHeader + 1, 0, win_height(w), win_width(w));
    wind_invalrect(w, &r, 0);
}

void *post_update_m(t_object *)
{
    t_wind *w = s_view.wind;
    // A window whose pixels nobody has read is not drawn: its first reader draws it whole.
    if (!w || !w->w_vis || !host::host().draws(w->w_wptr))
        return nullptr;
    // post_qfn may have left a layout owed, so the window is settled before visstart and hoffset
    // are used.
    wind_settle(w);
    std::vector<std::string> lines = console_lines();
    calcfont(w);
    int wd = win_width(w);
    gfx::Rect band{0, 0, kHeader, static_cast<int16_t>(wd)};
    gfx::RGBColor saved_fg, saved_bg;
    // The port's colours are kept here and put back at the end, because the band and the text set
    // their own.
    gfx::GetForeColor(&saved_fg);
    gfx::GetBackColor(&saved_bg);
    gfx::RGBForeColor(&kBandGrey);
    gfx::PaintRect(&band);
    gfx::RGBForeColor(&gfx::kBlack);
    gfx::PenNormal();
    gfx::MoveTo(0, kHeader);
    gfx::LineTo(static_cast<int16_t>(wd), kHeader);
    std::string b = banner();
    gfx::TextFont(3);
    gfx::TextSize(9);
    gfx::TextMode(gfx::srcOr);
    gfx::MoveTo(kMargin, 12);
    gfx::DrawText(b.data(), 0, static_cast<int16_t>(b.size()));
    // The text area below the band.
    int right = wd - (w->w_grow ? 15 : 0), bottom = win_height(w) - 15;
    gfx::Rect area{kHeader + 1, 0, static_cast<int16_t>(std::max(kHeader + 1, bottom)),
                   static_cast<int16_t>(right)};
    // Only what is pending is drawn again: text that was scrolled into place stays.
    t_rect pending = host::host().update_bounds(w->w_wptr);
    // With nothing pending the area stays whole and all visible text is drawn.
    if (!host::empty(pending)) {
        gfx::Rect p{pending.top, pending.left, pending.bottom, pending.right};
        gfx::SectRect(&area, &p, &area);
    }
    gfx::EraseRect(&area);
    // The rows below are drawn without testing each against the pending part; the clip cuts what
    // falls outside it.
    gfx::ClipRect(&area);
    gfx::TextFont(static_cast<int16_t>(w->w_font));
    gfx::TextSize(static_cast<int16_t>(w->w_fsize));
    // One row more than visrows fills the part line at the bottom. In a window 360 high, row 27
    // starts at 19 + 27 * 12 = 343 and the text area ends at 345, so two pixels of it show.
    for (int r = 0; r <= s_view.visrows; ++r) {
        size_t i = static_cast<size_t>(s_view.visstart + r);
        if (i >= lines.size())
            break;
        const std::string &l = lines[i];
        if (l.empty())
            continue;
        gfx::MoveTo(static_cast<int16_t>(kMargin - s_view.hoffset),
                    static_cast<int16_t>(kTextTop + s_view.up + r * s_view.total));
        // The length is passed as 16 bits, so a longer line is cut at 32767 bytes.
        gfx::DrawText(l.data(), 0, static_cast<int16_t>(std::min<size_t>(l.size(), 32767)));
    }
    clipit(w);
    gfx::RGBForeColor(&saved_fg);
    gfx::RGBBackColor(&saved_bg);
    return nullptr;
}

// A page by mouse is two rows short of the visible count (25 of 27), so some lines stay in view
// for context; the keys in post_key_m keep one.
void *post_click_m(t_object *, t_point pt, long, long)
{
    if (t_wind *w = s_view.wind)
        wind_defaultscroll(w, pt, static_cast<short>(std::max(1, s_view.visrows - 2)));
    return nullptr;
}

// A new font changes the line height and the widths, so every row moves and the whole window is
// refreshed, not just the new lines.
void *post_font_m(t_object *)
{
    if (t_wind *w = s_view.wind) {
        wind_settle(w);
        recalc(w, console_lines());
        wind_refresh(w);
    }
    return nullptr;
}

// Takes over the offsets the window already holds: vertical in lines, horizontal in pixels. The
// text is redrawn from them at the next update.
void *post_scroll_m(t_object *)
{
    t_wind *w = s_view.wind;
    if (!w)
        return nullptr;
    wind_settle(w);
    s_view.visstart = w->w_yoffset;
    s_view.hoffset = w->w_xoffset;
    invalidate_text(w);
    return nullptr;
}

void *post_wsize_m(t_object *, long, long)
{
    if (t_wind *w = s_view.wind) {
        wind_settle(w);
        recalc(w, console_lines());
        wind_refresh(w);
    }
    return nullptr;
}

void *post_close_m(t_object *)
{
    // The console and its lines stay; showing it again opens a new native window.
    if (s_view.wind)
        wind_invis(s_view.wind);
    return nullptr;
}

void *post_chkmenu_m(t_object *, t_menuinfo *info)
{
    if (info) {
        info->i_cut = console_has_text();
        info->i_save = 1;
    }
    return nullptr;
}

// The sums in post_key_m can fall below 0 or pass 32767, so both are clamped before they are
// narrowed to short.
void scroll_to(t_wind *w, int h, int v)
{
    wind_setsval(w, static_cast<short>(std::clamp(h, 0, 32767)), static_cast<short>(std::clamp(v, 0, 32767)));
    wind_scroll(w);
}

// The codes are the Mac character codes for the arrow, page, home and end keys. Vertical steps
// count lines, horizontal ones are multiples of w_scrollgrain.
void *post_key_m(t_object *, long ch, long, long)
{
    t_wind *w = s_view.wind;
    if (!w)
        return nullptr;
    int v = w->w_yoffset, h = w->w_xoffset, page = std::max(1, s_view.visrows - 1);
    switch (ch) {
    case 30:
        scroll_to(w, h, v - 1);
        break;
    case 31:
        scroll_to(w, h, v + 1);
        break;
    case 29:
        scroll_to(w, h + w->w_scrollgrain, v);
        break;
    case 28:
        scroll_to(w, h - w->w_scrollgrain, v);
        break;
    case 11:
        scroll_to(w, h, v - page);
        break;
    case 12:
        scroll_to(w, h, v + page);
        break;
    case 1:
        scroll_to(w, h, 0);
        break;
    // recalc caps the vertical range at 32767, so this value is at or past the end of any of them.
    case 4:
        scroll_to(w, h, 32767);
        break;
    default:
        break;
    }
    return nullptr; // the keys also reach the key objects
}

// Gives post_qfn the signature the queue element calls.
void *post_qfn_m(void *)
{
    post_qfn();
    return nullptr;
}

} // namespace

// May run on any thread, so it touches nothing but the atomic pointer. Before the first window
// exists there is no element and the notice is dropped; the text is not lost, since drawing reads
// the line store.
void console_window_changed(bool redraw)
{
    if (t_qelem *q = s_view.qelem.load(); redraw && q)
        qelem_set(q);
}

// The table is static, so the pointer stays valid for the whole run. The casts drop the
// signatures: the caller must pass each handler exactly the arguments it declares.
const ConsoleWindowMethods *console_window_methods()
{
    static const ConsoleWindowMethods m = {
        .update = reinterpret_cast<method>(post_update_m),
        .click = reinterpret_cast<method>(post_click_m),
        .font = reinterpret_cast<method>(post_font_m),
        .scroll = reinterpret_cast<method>(post_scroll_m),
        .wsize = reinterpret_cast<method>(post_wsize_m),
        .close = reinterpret_cast<method>(post_close_m),
        .chkmenu = reinterpret_cast<method>(post_chkmenu_m),
        .key = reinterpret_cast<method>(post_key_m),
    };
    return &m;
}

// Reuses the window while it is live and makes another once it is gone. A failure leaves nothing
// behind that would stop a later call from trying again.
t_wind *post_getwind()
{
    if (s_view.wind && wind_is_live(s_view.wind))
        return s_view.wind;
    t_object *owner = console_object();
    if (!owner)
        return nullptr;
    const t_rect &r = s_view.prefrect;
    s_view.wind = wind_new(owner, r.left, r.top, r.right, r.bottom,
                           s_view.floating ? kConsoleFloatFlags : kConsoleFlags);
    if (!s_view.wind)
        return nullptr;
    s_view.wind->w_scrollgrain = 1;
    // A standalone calls its console the status window.
    wind_settitle(s_view.wind, g_xpcoll_standalone ? "Status" : "Qib", 0);
    // Made once and reused by later windows, so a pointer that a posting thread has just loaded is
    // not replaced under it.
    if (!s_view.qelem.load())
        s_view.qelem.store(qelem_new(nullptr, reinterpret_cast<method>(post_qfn_m)));
    return s_view.wind;
}

// Read when a window is created; one that already exists does not move.
void post_setprefrect(short top, short left, short bottom, short right)
{
    s_view.prefrect = host::make_rect(top, left, bottom, right);
}

// Saves the live window's rectangle, or the preferred one when there is none. The four numbers are
// in the order post_setprefrect takes them.
void post_saveloc(t_binbuf *prefs)
{
    if (!prefs)
        return;
    t_rect r = s_view.prefrect;
    if (s_view.wind && wind_is_live(s_view.wind))
        wind_globalrect(s_view.wind, &r);
    t_atom a[6];
    a[0].a_type = A_SYM;
    a[0].a_w.w_sym = gensym("qib");
    a[1].a_type = A_SYM;
    a[1].a_w.w_sym = gensym("setqibwindowsize");
    const short v[4] = {r.top, r.left, r.bottom, r.right};
    for (int i = 0; i < 4; ++i) {
        a[2 + i].a_type = A_LONG;
        a[2 + i].a_w.w_long = v[i];
    }
    binbuf_insert(prefs, nullptr, 6, a);
}

void post_showiflast()
{
    host::Host &h = host::host();
    if (host::headless())
        return;
    for (host::NativeWindow *nw : h.window_list())
        if (h.is_visible(nw))
            return;
    post_show();
}

void post_show()
{
    t_wind *w = post_getwind();
    if (!w)
        return;
    bool want_float = s_view.floating;
    bool is_float = w->w_proc == kWindKindFloating;
    // The window is hidden before its kind changes, because showing it again opens a new native
    // window, which can then take the new kind.
    if (want_float != is_float) {
        wind_invis(w);
        w->w_proc = want_float ? kWindKindFloating : kWindKindDocument;
    }
    wind_vis(w);
    // A window just shown has no earlier pixels worth shifting, so post_qfn must refresh it whole.
    s_view.redraw = true;
    post_qfn();
}

void post_mayshow(bool show_at_startup)
{
    if (!show_at_startup)
        return;
    if (t_wind *w = post_getwind()) {
        wind_backvis(w);
        s_view.redraw = true;
        post_qfn();
    }
}

// While the window is hidden or not yet made the choice is only recorded; post_show or the
// creation applies it.
void post_setfloatwindow(bool floating)
{
    s_view.floating = floating;
    if (s_view.wind && s_view.wind->w_vis)
        post_show();
}

bool post_getfloatwindow() { return s_view.floating; }

// Follows the newest text: whatever line the user had scrolled to, the view ends on the last
// lines.
void post_qfn()
{
    t_wind *w = s_view.wind;
    if (!w || !wind_is_live(w) || !w->w_vis)
        return;
    // A window nobody reads waits with its layout (the font and the measure of its longest line
    // among it) until someone reads the window or its scroll values. Not when it is scrolled
    // sideways: that offset depends on every range it had on the way.
    if (!host::host().draws(w->w_wptr) && w->w_xoffset == 0) {
        w->w_owed = lay_out_owed;
        return;
    }
    wind_settle(w);
    std::vector<std::string> lines = console_lines();
    // Read before recalc, which may clamp visstart and so spoil the distance computed below.
    int old_start = s_view.visstart, old_lines = s_view.drawn_lines;
    recalc(w, lines);
    int n = static_cast<int>(lines.size());
    int start = std::max(0, n - s_view.visrows);
    s_view.visstart = start;
    wind_setsval(w, w->w_xoffset, static_cast<short>(start));
    s_view.drawn_lines = n;
    // With 27 rows, going from 100 to 103 lines moves the first line from 73 to 76, so d is 3.
    int d = start - old_start;
    // Shifting works only if old rows remain in view. A view that moved back, one that moved by a
    // full page or more, and a list that shrank are all refreshed whole.
    if (s_view.redraw || d < 0 || d >= s_view.visrows || n < old_lines) {
        s_view.redraw = false;
        wind_refresh(w);
        return;
    }
    // Move what stays visible up by the lines that arrived, then draw from the first row that
    // changed (the last old line may have grown) to the bottom.
    void *saved = wind_setport(w);
    int wd = win_width(w), bottom = win_height(w) - 15;
    if (d > 0 && host::host().draws(w->w_wptr)) {
        gfx::Rect text{int16_t(kTextTop), 0, int16_t(kTextTop + s_view.visrows * s_view.total),
                       int16_t(wd - 15)};
        gfx::ScrollRect(&text, 0, int16_t(-d * s_view.total), nullptr);
    }
    // Continuing the example, the last old line, 99, is now on row 99 - 76 = 23 and the first
    // emptied row is 27 - 3 = 24. Drawing starts at the smaller, 23, which is 19 + 23 * 12 = 295
    // pixels down.
    int first_row = std::max(0, std::min(old_lines - 1 - start, s_view.visrows - d));
    t_rect r = host::make_rect(kTextTop + first_row * s_view.total, 0, std::max(bottom, kTextTop), wd);
    wind_invalrect(w, &r, 0);
    if (saved)
        port_set(saved);
}

} // namespace qib

using namespace qib;

// Draws one page of lines into the current port with the font already set there. A missing
// rectangle or port, or a rectangle lower than one line, draws nothing and leaves the page number
// as it was.
extern "C" void post_displayrecent(const t_rect *r)
{
    if (!r)
        return;
    gfx::GrafPtr port = nullptr;
    gfx::GetPort(&port);
    if (!port)
        return;
    gfx::FontInfo fi;
    gfx::GetFontInfo(&fi);
    int line = std::max(1, fi.ascent + fi.descent + fi.leading);
    int rows = (r->bottom - r->top) / line;
    if (rows <= 0)
        return;
    std::vector<std::string> lines = console_lines();
    int n = static_cast<int>(lines.size());
    int pages = std::max(1, (n + rows - 1) / rows);
    t_symbol *offset = gensym("__postoffset__");
    // The binding holds a plain number in place of an object pointer and must not be followed. It
    // is written back clamped, so a page too far is corrected for the next call.
    long page = reinterpret_cast<intptr_t>(symbol_thing(offset));
    page = std::clamp<long>(page, 0, pages - 1);
    symbol_setthing(offset, reinterpret_cast<t_object *>(static_cast<intptr_t>(page)));
    // 100 lines at 27 rows make 4 pages. Page 1 starts at 100 - 54 = 46; page 3 would start at -8,
    // so it starts at 0 and repeats some lines of page 2.
    int first = std::max(0, n - rows * static_cast<int>(page + 1));
    for (int i = 0; i < rows && first + i < n; ++i) {
        const std::string &l = lines[static_cast<size_t>(first + i)];
        gfx::MoveTo(static_cast<int16_t>(r->left + kMargin),
                    static_cast<int16_t>(r->top + fi.ascent + fi.leading + i * line));
        gfx::DrawText(l.data(), 0, static_cast<int16_t>(std::min<size_t>(l.size(), 32767)));
    }
}
