// The window object: creation, showing and hiding, closing with the save question, titles,
// files and saving, geometry and fonts.
#include "toolkit/window.h"

#include "toolkit/cursors.h"

#include <qib/qib_files.h>
#include <qib/qib_flow.h>
#include <qib/qib_kernel.h>

#include <algorithm>
#include <cstring>

#include "toolkit/syswindow.h"
#include "toolkit/window_owner.h"
#include "toolkit/upcalls.h"
#include "toolkit/window_port.h"
#include "kernel/classes.h"
#include <qib/qib_files.h>

namespace qib {

short s_wind_canons[6];
short s_wind_structleft, s_wind_structtop;
t_wind *g_qib_fw;
host::NativeWindow *g_qib_wind_behind;
char g_qib_advise_nocancel;
long g_qib_dirtywindowcount;

namespace {

t_messlist *s_wind_class = nullptr;
short s_wind_curfont = 3, s_wind_cursize = 9;
bool s_structs_measured = false;
void (*s_special_setport)(t_wind *w) = nullptr;

constexpr short kFontSizes[8] = {9, 10, 12, 14, 18, 20, 24, 36};
constexpr short kOldFontSizes[8] = {9, 10, 12, 14, 14, 18, 20, 24};

// Copies at most `max` characters of `src` (null gives "") into `dst`, always terminated.
void copy_bounded(char *dst, const char *src, size_t max)
{
    // dst needs max + 1 bytes, hence the 256-byte buffers passed with 255. The length is bounded,
    // so src may be longer than max.
    size_t n = src ? strnlen(src, max) : 0;
    std::memcpy(dst, src ? src : "", n);
    dst[n] = 0;
}

void wind_free_m(t_wind *w) { wind_free(w); }

void wind_class_setup(long) { c_new(ps_, reinterpret_cast<method>(wind_free_m), sizeof(t_wind), 0, 1); }

void wind_structtest()
{
    // The structure is measured once, by the first window made, and the offsets are reused for the
    // placing of later ones.
    if (s_structs_measured)
        return;
    host::Structure s = host::host().structure(host::kDocumentClass, true);
    s_wind_structleft = static_cast<short>(s.left);
    s_wind_structtop = static_cast<short>(s.top);
    s_structs_measured = true;
}

// The screens a rectangle touches; the first of them in *which.
int hit_screens(const t_rect &r, const host::Screen **which)
{
    *which = screen_first_hit(r);
    return HitDeviceCount(&r);
}

void set_rect(t_wind *w, const t_rect &r)
{
    w->w_x1 = r.left;
    w->w_x2 = r.right;
    w->w_y1 = r.top;
    w->w_y2 = r.bottom;
}

void release_canon(t_wind *w)
{
    // The value 127 means no slot. Setting it after the count goes down makes a second release
    // harmless to the counts, which matters because wind_invis releases on every call.
    if (w->w_canon >= 0 && w->w_canon < 6 && s_wind_canons[static_cast<int>(w->w_canon)] > 0)
        --s_wind_canons[static_cast<int>(w->w_canon)];
    w->w_canon = 127;
}

// The title shown for a name: decoration removed when asked and at most 79 characters.
void show_title(t_wind *w, const char *text, bool strip)
{
    if (!w->w_vis || !w->w_wptr)
        return;
    char buf[256];
    copy_bounded(buf, text, 255);
    if (strip)
        wind_stripit(w, buf);
    buf[kTitleMax] = 0;
    setwindowtitle(w->w_wptr, buf);
}

void mark_modified(t_wind *w)
{
    if (w->w_vis && w->w_wptr)
        host::host().set_modified(w->w_wptr, w->w_dirty != 0);
}

// Calls fn on every window. fn may free windows (its own or others): the walk goes over a
// snapshot and skips those that went away.
template <typename Fn> void for_each_window_safely(Fn fn)
{
    std::vector<t_wind *> all;
    for (host::NativeWindow *nw : host::host().window_list())
        if (t_wind *w = syswindow_wind(nw))
            all.push_back(w);
    for (t_wind *w : all)
        if (wind_is_live(w))
            fn(w);
}

} // namespace

void wind_release_canon(t_wind *w) { release_canon(w); }

bool wind_is_live(const t_wind *w)
{
    // The pointer is checked with is_live_object before its fields are read. Until the first
    // window object is made there is no class, and nothing counts as a window.
    return w && is_live_object(w) && s_wind_class && w->w_ob.o_messlist == s_wind_class + 1;
}

void wind_stripit(t_wind *w, char *text)
{
    if (!w || !text || !wind_owner_is_patcher(w))
        return;
    size_t n = std::strlen(text);
    // For "[foo]" the move drops the first character and the new length 3 drops the last, giving
    // "foo". A name of one "[" becomes empty.
    if (n && text[0] == '[') {
        std::memmove(text, text + 1, n - 1);
        n = n >= 2 ? n - 2 : 0;
        text[n] = 0;
    }
    fileformat_stripsuffix(text, nullptr, 0);
}

void wind_setport_internal(t_wind *w)
{
    if (void *p = wind_port(w))
        port_set(p);
}

} // namespace qib

using namespace qib;

extern "C" {

t_wind *wind_new(void *owner, short left, short top, short right, short bottom, long flags)
{
    auto *w = static_cast<t_wind *>(obj_new(&s_wind_class, reinterpret_cast<method>(wind_class_setup)));
    if (!w)
        return nullptr;
    wind_structtest();
    const auto &screens = host::host().screens();
    t_rect r{};
    // A zero left and top ask for automatic placing; otherwise the four numbers are the
    // rectangle's edges.
    if (left || top) {
        r = host::make_rect(top, left, bottom, right);
        w->w_canon = 127;
        const host::Screen *s = nullptr;
        int n = hit_screens(r, &s);
        // A rectangle across several screens is left as it is. One that touches no screen is held
        // to the first.
        if (n <= 1) {
            const t_rect &b = (s ? *s : screens.front()).bounds;
            int wd = host::width(r), ht = host::height(r);
            // At least 50 pixels stay on the screen: on one 1,000 wide, a left edge at 1,200 moves
            // to 950 with the width kept.
            if (r.left > b.right - 50)
                r = host::make_rect(r.top, b.right - 50, r.bottom, b.right - 50 + wd);
            if (r.top > b.bottom - 50)
                r = host::make_rect(b.bottom - 50, r.left, b.bottom - 50 + ht, r.right);
            if (host::width(r) > host::width(b))
                r.right = static_cast<short>(r.left + host::width(b) - 10);
            int allowance = (flags & WIND_PLAIN) ? 23 : 38;
            // Height is kept clear of the screen's edge by 38 pixels, or 23 for a plain window,
            // and a cut goes 10 further. On a screen 768 high a document window over 730 becomes
            // 720.
            if (host::height(r) > host::height(b) - allowance)
                r.bottom = static_cast<short>(r.top + host::height(b) - allowance - 10);
        }
    } else {
        int slot = 0;
        // Takes the least used of six cascade slots, the lowest on a tie, so a slot freed by a
        // closed window is filled again before others are doubled up.
        for (int i = 1; i < 6; ++i)
            if (s_wind_canons[i] < s_wind_canons[slot])
                slot = i;
        const t_rect &avail = screens.front().available;
        int h = avail.left + s_wind_structleft + 10 * slot;
        int v = avail.top + s_wind_structtop + 15 * slot;
        // Here right and bottom are read as width and height, unlike in the branch above. Slot 2
        // lies 20 pixels right of and 30 below slot 0.
        r = host::make_rect(v, h, v + bottom, h + right);
        const host::Screen *s = nullptr;
        // The cut applies only when the rectangle touches exactly one screen, so s is set here.
        if (hit_screens(r, &s) == 1) {
            if (r.right > s->bounds.right - 50)
                r.right = static_cast<short>(s->bounds.right - 50);
            if (r.bottom > s->bounds.bottom - 65)
                r.bottom = static_cast<short>(s->bounds.bottom - 65);
        }
        ++s_wind_canons[slot];
        w->w_canon = static_cast<signed char>(slot);
    }
    w->w_wptr = nullptr;
    w->w_local = 1;
    w->w_idletasklist = nullptr;
    set_rect(w, r);
    w->w_grow = (flags & WIND_GROW) != 0;
    w->w_close = (flags & WIND_CLOSE) != 0;
    w->w_scrollx = (flags & WIND_HSCROLL) != 0;
    w->w_scrolly = (flags & WIND_VSCROLL) != 0;
    w->w_keeptitle = (flags & WIND_KEEPTITLE) != 0;
    w->w_zoom = (flags & WIND_ZOOM) != 0;
    w->w_divscrollx = (flags & WIND_DIVSCROLL) != 0;
    w->w_select = (flags & WIND_SELECT) != 0;
    w->w_silentgrow = (flags & WIND_SILENTGROW) != 0;
    w->w_noselect = (flags & WIND_NOSELECT) != 0;
    w->w_noupdate = (flags & WIND_NOUPDATE) != 0;
    w->w_compositing = (flags & WIND_COMPOSITING) != 0;
    w->w_owed = nullptr;
    w->w_flags = static_cast<int32_t>(flags | 128);
    w->w_hsleft = 0;
    // The part of the bottom edge left of a divided scroll bar takes the width less 145, from 0 to
    // 265: a window 300 wide gives 155, one 500 wide gives 265.
    if (w->w_scrollx && (flags & WIND_DIVSCROLL))
        w->w_hsleft = static_cast<short>(std::clamp(host::width(r) - 145, 0, 265));
    // When several kind flags are set the first test wins: toolbar, then plain, then floating.
    w->w_proc = (flags & WIND_TOOLBAR) ? kWindKindToolbar
                : (flags & WIND_PLAIN) ? kWindKindPlain
                : (flags & WIND_FLOAT) ? kWindKindFloating
                                       : kWindKindDocument;
    w->w_oldproc = w->w_proc;
    w->w_scrollgrain = 10;
    w->w_bin = 2;
    w->w_assoc = static_cast<t_object *>(owner);
    // The owner's idle method is looked up once and kept. An owner that is missing or not live
    // gets nullfn, so w_idle can be called without a test.
    w->w_idle =
        owner && is_live_object(owner) ? egetfn(owner, gensym("idle")) : reinterpret_cast<method>(nullfn);
    w->w_font = static_cast<unsigned char>(s_wind_curfont);
    w->w_realfont = s_wind_curfont;
    w->w_fsize = static_cast<unsigned char>(s_wind_cursize);
    w->w_fontindex = static_cast<unsigned char>(wind_sizetoindex(s_wind_cursize));
    std::strcpy(w->w_name, "Untitled");
    w->w_color = 1;
    w->w_bits = 2;
    // Comes last because wind_vis reads the rectangle, kind, name and font set above.
    if (flags & WIND_VIS)
        wind_vis(w);
    return w;
}

void wind_vis(t_wind *w)
{
    if (!w)
        return;
    // Showing a visible window brings it to the front instead of making a second one.
    if (w->w_vis) {
        if (w->w_wptr)
            host::host().select_window(w->w_wptr);
        return;
    }
    void *saved = port_current();
    // A local window gets its native window here, from the stored rectangle. A wrapped one already
    // has it and is just shown.
    if (w->w_local) {
        char title[256];
        copy_bounded(title, w->w_name, 255);
        wind_stripit(w, title);
        title[kTitleMax] = 0;
        host::NativeWindow *nw = nullptr;
        t_rect r = host::make_rect(w->w_y1, w->w_x1, w->w_y2, w->w_x2);
        short colour =
            makewindow(g_qib_wind_behind, &r, title, w->w_grow, w->w_close, 1, w->w_proc, w->w_zoom, w, &nw);
        // On failure w_vis stays 0, so the object remains hidden and a later call can try again.
        if (!nw)
            return;
        w->w_wptr = nw;
        wind_sethandler(w);
        w->w_color = static_cast<char>(colour);
        // Set before the port, font and scroll bar steps, which work on a window that is already
        // visible. The caller's port comes back after them.
        w->w_vis = 1;
        wind_setport_internal(w);
        port_set_font(w, w->w_font, w->w_fsize);
        wind_makebars(w);
        clipit(w);
        port_set(saved);
        mark_modified(w);
    } else if (w->w_wptr) {
        syswindow_show(w->w_wptr);
        w->w_vis = 1;
        port_set_font(w, w->w_font, w->w_fsize);
        w->w_color = 1;
    }
    w->w_idealstate = t_point{0, 0};
}

void wind_backvis(t_wind *w)
{
    host::NativeWindow *saved = g_qib_wind_behind;
    // makewindow places a new window behind g_qib_wind_behind, so it is set to the front window
    // for this one call and then restored.
    g_qib_wind_behind = host::host().front_window();
    wind_vis(w);
    g_qib_wind_behind = saved;
}

void wind_free(t_wind *w)
{
    if (!w)
        return;
    wind_invis(w);
    // A wrapped window outlives its object: it must not keep pointing at it.
    if (!w->w_local && w->w_wptr && host::host().is_window(w->w_wptr) && host::host().refcon(w->w_wptr) == w)
        host::host().set_refcon(w->w_wptr, nullptr);
}

void wind_invis(t_wind *w)
{
    if (!w)
        return;
    release_canon(w);
    // Slot and idle tasks are given up even when the window was already hidden, so wind_free can
    // rely on this call for a window that was not shown.
    wind_freeidletasks(w);
    if (w->w_vis && w->w_local && w->w_wptr) {
        g_toolkit_up.abortdrag(w->w_wptr);
        wind_disposebars(w);
        host::NativeWindow *nw = w->w_wptr;
        // Cleared before the native window is closed, so code reached during the close finds no
        // window in the object. The local nw carries the pointer to the close itself.
        w->w_wptr = nullptr;
        if (g_cursor_window == w)
            g_cursor_window = nullptr;
        syswindow_close(nw);
    } else if (w->w_vis && !w->w_local && w->w_wptr) {
        // Not closed (its maker owns it), but no longer one of the program's windows.
        syswindow_delete(w->w_wptr);
    }
    w->w_vis = 0;
}

short wind_close(t_wind *w)
{
    if (!w)
        return 0;
    t_object *owner = wind_owner(w);
    // A window that is still referenced, or whose owner has no close method, is hidden with no
    // save question. The answer is 0, as for a completed close.
    if (w->w_refcount || !owner || !zgetfn(owner, gensym("close"))) {
        wind_send(w, "invis", nullptr);
        wind_invis(w);
        g_qib_advise_nocancel = 0;
        return 0;
    }
    // The owner may write its own state into w_dirty, so the test below uses its answer and not
    // just what wind_dirty recorded.
    wind_send(w, "isdirty", nullptr, &w->w_dirty);
    if (w->w_dirty && !w->w_scratch) {
        // Brought into view so the user sees which window the question is about.
        wind_vis(w);
        // Room for the longest class and file names; the question itself is cut at 255.
        char question[600];
        const char *cls = ob_name(owner) ? ob_name(owner)->s_name : "";
        // At most 16 + 200 + 2 + 255 + 17 = 490 characters for a 255-character name, which fits
        // the 600-byte buffer before the cut.
        std::snprintf(question, sizeof question, "Save changes to %.200s \"%s\" before closing?", cls,
                      w->w_name);
        question[255] = 0;
        short answer = 0;
        // The owner can settle the question itself: 2 discards the changes, 3 closes as is, 4
        // keeps the window open. Other answers, or no okclose method, lead to the dialog.
        bool asked_owner = wind_send(w, "okclose", nullptr, question, &answer);
        if (asked_owner && answer == 3) {
            // close without asking and without saving
        } else if (asked_owner && answer == 4) {
            g_qib_advise_nocancel = 0;
            return -1;
        } else if (asked_owner && answer == 2) {
            wind_clean(w);
        } else {
            short choice = wind_advise(w, "%s", question);
            g_qib_advise_nocancel = 0;
            if (choice == WIND_DONTSAVE) {
                wind_clean(w);
            } else if (choice == WIND_SAVE) {
                // A failed or cancelled save keeps the window open, since closing would lose the
                // changes.
                if (wind_save(w))
                    return -1;
            } else {
                // Cancel, and any answer that is neither Save nor Don't Save: never a close
                // that loses the changes.
                return -1;
            }
        }
    }
    long old = lockout_set(1);
    // The owner may free the window in its close method, so w must not be used after this line.
    wind_send(w, "close", nullptr);
    lockout_set(old);
    g_qib_advise_nocancel = 0;
    return 0;
}

// Results are ignored: a window whose close is cancelled stays open and the walk goes on to the
// next.
void wind_closeall(void) { for_each_window_safely(wind_close); }

// ---- Titles, files and saving ----

void wind_settitle(t_wind *w, const char *text, short strip)
{
    if (!w)
        return;
    copy_bounded(w->w_name, text, 255);
    // The name is now a mere title and not a file, so the next wind_save asks where to save.
    w->w_titled = 0;
    show_title(w, w->w_name, strip != 0);
}

void wind_filename(t_wind *w, const char *name, short vol, short bin)
{
    if (!w)
        return;
    copy_bounded(w->w_name, name, 255);
    w->w_vol = vol;
    w->w_bin = static_cast<signed char>(bin);
    w->w_titled = 1;
    // A plain window records the file but its shown title is not touched.
    if (w->w_proc != kWindKindPlain)
        show_title(w, w->w_name, true);
}

void wind_unfilename(t_wind *w)
{
    // The stored name is shown with its brackets and suffix. w_titled is left alone, so saving
    // still goes to the same file.
    if (w)
        show_title(w, w->w_name, false);
}

void wind_rawtitle(t_wind *w, const char *text)
{
    if (!w || !w->w_vis || !w->w_wptr)
        return;
    char buf[256];
    // Shown as given, without the strip or the 79-character cut, and w_name keeps the old name.
    copy_bounded(buf, text, 255);
    setwindowtitle(w->w_wptr, buf);
    w->w_keeptitle = 0;
}

void wind_settitlestrip(t_wind *w, const char *text, short strip)
{
    // Changes the shown title only; w_name, and so the file that wind_save writes, stays the same.
    if (w)
        show_title(w, text, strip != 0);
}

void wind_setbin(t_wind *w, short bin)
{
    if (w)
        w->w_bin = static_cast<signed char>(bin);
}

uint32_t wind_bin2type(short bin)
{
    if (bin == -1 || bin == 0)
        return host::fourcc("TEXT");
    if (bin == 1 || bin == 2)
        return host::fourcc("qibb");
    return host::fourcc("????");
}

void wind_issubpatch(t_wind *w)
{
    if (w)
        w->w_keeptitle = 1;
}

short wind_save(t_wind *w)
{
    if (!w)
        return 1;
    // Without a file name or a volume there is nowhere to write, so the dialog decides.
    if (!w->w_titled || !w->w_vol)
        return wind_saveas(w);
    waitcursor();
    path_setdefault(w->w_vol, 0);
    void *result = nullptr;
    wind_send(w, "saveto", &result, w->w_name, static_cast<long>(w->w_vol));
    arrowcursor();
    // The owner reports failure with a non-null result. The window then stays dirty, so closing
    // asks again.
    if (result)
        return 1;
    wind_clean(w);
    return 0;
}

short wind_saveas(t_wind *w)
{
    if (!w)
        return 1;
    char name[256];
    copy_bounded(name, w->w_name, 255);
    size_t n = std::strlen(name);
    // Brackets come off only as a pair: "[foo]" is offered as "foo", while "[foo" is offered
    // unchanged.
    if (n >= 2 && name[0] == '[' && name[n - 1] == ']') {
        std::memmove(name, name + 1, n - 2);
        name[n - 2] = 0;
    }
    short vol = w->w_vol, bin = w->w_bin;
    // A w_bin of -1 means the format is not offered. The dialog works on local copies, so Cancel
    // leaves the window as it was.
    if (!g_toolkit_up.saveas_dialog(name, &vol, &bin, w->w_bin != -1))
        return 1;
    waitcursor();
    w->w_bin = static_cast<signed char>(bin);
    // A window that keeps its title, such as a subpatch, is written to the chosen file without
    // taking over its name and volume.
    if (!w->w_keeptitle) {
        copy_bounded(w->w_name, name, 255);
        w->w_vol = vol;
        w->w_titled = 1;
        show_title(w, w->w_name, true);
    }
    path_setdefault(w->w_keeptitle ? vol : w->w_vol, 0);
    void *result = nullptr;
    wind_send(w, "saveto", &result, name, static_cast<long>(vol));
    arrowcursor();
    if (result)
        return 1;
    g_toolkit_up.recent_add(name, vol, wind_bin2type(w->w_bin));
    wind_clean(w);
    return 0;
}

short wind_savecoll(void) { return 0; }

void wind_dirty(t_wind *w)
{
    if (!w)
        return;
    w->w_dirty = 1;
    mark_modified(w);
}

void wind_clean(t_wind *w)
{
    if (!w)
        return;
    w->w_dirty = 0;
    mark_modified(w);
    // Sent after the flag is cleared, so an owner that looks at the window in its wclean method
    // finds it unmodified.
    wind_send(w, "wclean", nullptr);
}

void wind_allclean(void) { for_each_window_safely(wind_clean); }

// Holds for one close: wind_close clears the flag on every way out for a non-null window.
void wind_nocancel(void) { g_qib_advise_nocancel = 1; }

// ---- Geometry and ports ----

void *wind_syswind(t_wind *w) { return w ? w->w_wptr : nullptr; }
void *wind_sysport(t_wind *w) { return wind_port(w); }

void wind_localrect(t_wind *w, t_rect *r)
{
    if (!r)
        return;
    *r = t_rect{};
    if (w && w->w_wptr) {
        // Native bounds are reduced to their size, so the result starts at 0, 0. A window without
        // a native one gives an empty rectangle.
        t_rect b = host::host().content_bounds(w->w_wptr);
        *r = host::make_rect(0, 0, host::height(b), host::width(b));
    }
}

void wind_globalrect(t_wind *w, t_rect *r)
{
    if (w && r)
        *r = host::make_rect(w->w_y1, w->w_x1, w->w_y2, w->w_x2);
}

void wind_erase(t_wind *w)
{
    t_rect r;
    wind_localrect(w, &r);
    if (w && w->w_vis)
        port_erase(w, r);
}

void wind_refresh(t_wind *w)
{
    if (!w || !w->w_vis || !w->w_wptr)
        return;
    t_rect r;
    wind_localrect(w, &r);
    port_erase(w, r);
    host::host().invalidate(w->w_wptr, r);
}

void wind_refreshall(void)
{
    for (host::NativeWindow *nw : host::host().window_list())
        if (t_wind *w = syswindow_wind(nw))
            wind_refresh(w);
}

void wind_specialsetport(void (*fn)(t_wind *w)) { s_special_setport = fn; }

void *wind_setport(t_wind *w)
{
    if (!w || !w->w_vis || !w->w_wptr)
        return nullptr;
    void *old = port_current();
    // An installed function replaces the whole step, including the hook below, and must make the
    // window's port current itself.
    if (s_special_setport) {
        s_special_setport(w);
        return old;
    }
    port_set(wind_port(w));
    // The function bound to the symbol runs after the port is set, so it can adjust the window's
    // port. Whatever is bound there is called as code and must have this signature.
    if (t_object *fn = symbol_thing(gensym("wind_setport")))
        reinterpret_cast<void (*)(t_wind *)>(fn)(w);
    // The former port goes back to the caller, who can restore it with port_set. Null means the
    // window was not visible and the port is unchanged.
    return old;
}

void wind_invalrect(t_wind *w, const t_rect *r, short erase)
{
    if (!w || !r)
        return;
    // A function bound to this symbol takes over completely, even for a hidden window, and must do
    // the erasing and invalidating itself.
    if (t_object *fn = symbol_thing(gensym("wind_invalrect"))) {
        reinterpret_cast<void (*)(t_wind *, const t_rect *, short)>(fn)(w, r, erase);
        return;
    }
    if (!w->w_vis || !w->w_wptr)
        return;
    if (erase)
        port_erase(w, *r);
    host::host().invalidate(w->w_wptr, *r);
}

short wind_isfront(t_wind *w)
{
    return w && w->w_vis && w->w_wptr && host::host().front_document() == w->w_wptr;
}

t_wind *wind_getfront(void)
{
    // The answer is also left in g_qib_fw, which is only as fresh as the last call.
    g_qib_fw = syswindow_wind(host::host().front_document());
    return g_qib_fw;
}

void wind_setgrowbounds(t_wind *w, short left, short top, short right, short bottom)
{
    if (w)
        w->w_growbounds = host::make_rect(top, left, bottom, right);
}

void wind_sethelper(t_wind *w, short flag)
{
    if (w)
        w->w_helper = static_cast<char>(flag != 0);
}

short wind_ishelper(t_wind *w) { return w ? w->w_helper : 0; }

void wind_setsysproc(t_wind *w, short kind)
{
    // Only the stored kind changes; it takes effect when wind_vis next makes a native window.
    if (w)
        w->w_proc = kind;
}

// A null or dead window answers true, and w_noselect is read only after the liveness test.
short wind_shouldselect(t_wind *w) { return !(wind_is_live(w) && w->w_noselect); }

short wind_checkdoubleclick(t_point pt)
{
    static bool s_have = false;
    static t_point s_last{};
    static uint32_t s_time = 0;
    uint32_t now = host::host().ticks();
    uint32_t dbl = host::host().double_click_ticks();
    // Up to 3 pixels of movement each way still match: after a click at 100, 100, one at 103, 98
    // can be a double click and one at 104, 100 cannot.
    bool is_double =
        s_have && now <= s_time + dbl && std::abs(pt.h - s_last.h) <= 3 && std::abs(pt.v - s_last.v) <= 3;
    s_last = pt;
    s_have = true;
    s_time = is_double ? g_qib_cursorticks - dbl - 5 : now;
    return is_double;
}

// ---- Fonts ----

void wind_setdeffont(short font, short size)
{
    s_wind_curfont = font;
    s_wind_cursize = size;
}

void wind_getdeffont(short *font, short *size)
{
    if (font)
        *font = s_wind_curfont;
    if (size)
        *size = s_wind_cursize;
}

short wind_getfont(t_wind *w) { return w ? w->w_realfont : 0; }

short wind_sizetoindex(short size)
{
    for (short i = 0; i < 8; ++i)
        if (kFontSizes[i] == size)
            return i;
    // A size not in the table gives index 0, the same as size 9. Call wind_realsize first where
    // the difference matters.
    return 0;
}

short wind_oldindextosize(short index)
{
    // Indexes from the older table mean other sizes: 4 is 14 here but 18 in kFontSizes. One
    // outside 0 to 7 gives 9.
    return index >= 0 && index < 8 ? kOldFontSizes[index] : kOldFontSizes[0];
}

short wind_realsize(short size)
{
    return std::find(std::begin(kFontSizes), std::end(kFontSizes), size) != std::end(kFontSizes);
}

short wind_numfontsizes(void) { return 8; }

} // extern "C"

// ---- Wrapping, screens and the remaining window calls ----

extern "C" {

t_wind *wind_newfrom(void *owner, void *window, long flags)
{
    auto *nw = static_cast<host::NativeWindow *>(window);
    if (!nw || !host::host().is_window(nw))
        return nullptr;
    // WIND_VIS is held back, or wind_new would make a native window of its own before the given
    // one is attached.
    t_wind *w = wind_new(owner, 0, 0, 0, 0, flags & ~static_cast<long>(WIND_VIS));
    if (!w)
        return nullptr;
    // The zero position made wind_new take a cascade slot, which a window placed by someone else
    // must not occupy.
    release_canon(w);
    set_rect(w, host::host().content_bounds(nw));
    // With w_local 0 the native window stays its maker's: wind_invis takes it off the program's
    // list without closing it, and wind_free just clears the link set below.
    w->w_local = 0;
    w->w_wptr = nw;
    host::host().set_refcon(nw, w);
    if (flags & WIND_VIS)
        wind_vis(w);
    return w;
}

void wind_syscliprect(t_wind *w, t_rect *r)
{
    // A null window gives an empty rectangle, so the caller's rectangle is filled in either case.
    if (r)
        *r = w ? port_clip_bounds(w) : t_rect{};
}

void *wind_validwind(void)
{
    size_t it = 0;
    t_wind *w = syswindow_first(it);
    return w ? w->w_wptr : nullptr;
}

void wind_setutility(t_wind *w, short on)
{
    // Acts on an existing native window only; the choice is not stored, so it does not carry over
    // to one made later.
    if (w && w->w_wptr)
        host::host().set_window_class(w->w_wptr, on ? host::kUtilityClass : host::kDocumentClass);
}

void wind_movetomainscreen(t_wind *w)
{
    if (!w)
        return;
    const host::Screen &main = host::host().screens().front();
    const t_rect &b = main.bounds;
    // A window that sticks out of the first screen at any side is moved, even if most of it is
    // visible there.
    bool inside = w->w_x1 >= b.left && w->w_x2 <= b.right && w->w_y1 >= b.top && w->w_y2 <= b.bottom;
    if (inside)
        return;
    int wd = w->w_x2 - w->w_x1, ht = w->w_y2 - w->w_y1;
    // Size is kept and the corner goes 100 pixels in from the screen's top left. The stored
    // rectangle changes even while hidden, so a later wind_vis opens the window there.
    set_rect(w, host::make_rect(b.top + 100, b.left + 100, b.top + 100 + ht, b.left + 100 + wd));
    if (w->w_wptr) {
        host::host().move_window(w->w_wptr, w->w_x1, w->w_y1);
        host::host().select_window(w->w_wptr);
    }
}

short wind_suspend(void)
{
    long n = 0;
    for (host::NativeWindow *nw : host::host().window_list())
        if (t_wind *w = syswindow_wind(nw))
            n += w->w_dirty && !w->w_scratch;
    g_qib_dirtywindowcount = n;
    return static_cast<short>(n);
}

// Operations plug-ins may call that have nothing to do in this program.
#define QIB_WIND_NOOP(name)                                                                                  \
    void name(t_wind *) {}
// Each use defines an empty function with C linkage that takes the window and leaves it unchanged,
// null included.
QIB_WIND_NOOP(wind_cursor)
QIB_WIND_NOOP(wind_setdrag)
QIB_WIND_NOOP(wind_updatedrag)
QIB_WIND_NOOP(wind_lineup)
QIB_WIND_NOOP(wind_fixwidth)
QIB_WIND_NOOP(wind_hide)
QIB_WIND_NOOP(wind_show)
QIB_WIND_NOOP(wind_bringtofront)
QIB_WIND_NOOP(wind_sendtoback)
QIB_WIND_NOOP(wind_ignoreclick)
QIB_WIND_NOOP(wind_respondtoclick)
QIB_WIND_NOOP(wind_color)
QIB_WIND_NOOP(wind_includebg)
QIB_WIND_NOOP(wind_excludebg)
QIB_WIND_NOOP(wind_hideconnections)
QIB_WIND_NOOP(wind_hidepalette)
QIB_WIND_NOOP(wind_hideimages)
QIB_WIND_NOOP(wind_hidefg)
QIB_WIND_NOOP(wind_hidebg)
QIB_WIND_NOOP(wind_lockbg)
QIB_WIND_NOOP(wind_setorigin)
QIB_WIND_NOOP(wind_restoreorigin)
QIB_WIND_NOOP(wind_wobjectname)
QIB_WIND_NOOP(wind_wobjectimage)
QIB_WIND_NOOP(wind_mkfontmenu)
QIB_WIND_NOOP(wind_checkfontmenu)
QIB_WIND_NOOP(wind_fontmenu)
#undef QIB_WIND_NOOP

} // extern "C"
