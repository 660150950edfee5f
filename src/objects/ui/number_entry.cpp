// Changing a number box with the mouse and the keyboard: dragging up and down (one unit a
// pixel; a flonum clicked right of its integer digits moves in hundredths), typed digits ended
// by Return or Enter, and note letters and octave digits in the note-name formats. One drag or
// entry at a time, on the main thread.
#include "objects/ui/number.h"

#include <cmath>
#include <limits>

#include "objects/class_util.h"
#include "platform/host/host.h"
#include "platform/text/text.h"
#include "toolkit/cursors.h"
#include "toolkit/drag.h"
#include "toolkit/drawutils.h"

namespace qib::ui {
namespace {

constexpr long kReturn = 13, kEnter = 3, kTab = 9, kUp = 30, kDown = 31;

// True once a digit has been typed: the next digit is then appended, while the first one replaces
// the old value.
bool g_vnum_gotkeys = false;
// While set, every typed digit counts as negative, so -12 is built as -1, then -1 * 10 - 2.
bool g_vnum_gotminus = false;
bool g_vnum_gotpoint = false;
// The weight of the next digit after the point: 0.1, then 0.01 and so on.
float s_vflonum_placeval = 0.1f;
bool g_vnum_in_drag = false;
// The pointer's last vertical position in local coordinates; each drag step is measured from it.
t_atom_long g_drag_boxdragref = 0;
t_atom_long s_vnumber_orig = 0;
// The flonum drag's running value as an integer, in units or in hundredths as s_vnum_dofloat says.
t_atom_long s_vnum_orig = 0;
float s_vnum_forigval = 0;
bool s_vnum_dofloat = false;
// Set when the pointer has been moved back to the box, so that the next drag call changes nothing.
bool s_vnumber_changeby1 = false;
// Keeps hide and show calls in pairs, whichever way the drag ends.
bool s_vnum_mousehidden = false;
t_rect g_num_screenrect{};
char s_vnumber_neg_flag = 0;
// When set, it takes the place of the box's own drag function for each later click, in whichever
// box.
method g_vnum_specialdrag = nullptr;
void *g_vnum_sp_dragarg = nullptr;

t_atom_long value_of(const VNumber *x) { return x->n_val.a_w.w_long; }

t_point to_global(t_point local)
{
    gfx::Point g{local.v, local.h};
    gfx::LocalToGlobal(&g);
    return t_point{g.v, g.h};
}
t_point to_local(t_point global)
{
    gfx::Point l{global.v, global.h};
    gfx::GlobalToLocal(&l);
    return t_point{l.v, l.h};
}

// 10 pixels below the middle of the box, in global terms.
t_point below_centre(const VNumber *x)
{
    const t_boxrect &r = x->n_box.b_rect;
    return to_global(
        t_point{static_cast<short>((r.top + r.bottom) / 2 + 10), static_cast<short>((r.left + r.right) / 2)});
}

void hide_pointer()
{
    if (!s_vnum_mousehidden) {
        host::host().hide_cursor(false);
        s_vnum_mousehidden = true;
    }
    StartCursorCheckTask();
}

// MostDeviceRect turns the box's global rectangle into the area the pointer may roam; drawing it
// in by 4 pixels lets correct_mouse act before the pointer is stopped at the edge and the drag
// stalls.
void screen_rect(const VNumber *x)
{
    const t_boxrect &b = x->n_box.b_rect;
    t_point tl = to_global(t_point{b.top, b.left}), br = to_global(t_point{b.bottom, b.right});
    t_rect r{tl.v, tl.h, br.v, br.h};
    MostDeviceRect(&r);
    r.top = static_cast<short>(r.top + 4);
    r.left = static_cast<short>(r.left + 4);
    r.bottom = static_cast<short>(r.bottom - 4);
    r.right = static_cast<short>(r.right - 4);
    g_num_screenrect = r;
}

bool outside(const t_rect &r, t_point g)
{
    return g.v < r.top || g.v >= r.bottom || g.h < r.left || g.h >= r.right;
}

// Keeps the hidden pointer on the screen: back to the box when it nears the edge.
bool correct_mouse(const VNumber *x, t_point local)
{
    if (!outside(g_num_screenrect, to_global(local)))
        return false;
    // The reference is read again after the move, otherwise the jump itself would count as
    // dragging.
    MoveMouseTo(below_centre(x));
    g_drag_boxdragref = to_local(host::host().mouse_location()).v;
    return true;
}

// A pointer that has strayed is put back on the box before it is shown again.
void final_mouse(VNumber *x)
{
    t_point m = to_local(host::host().mouse_location());
    const t_boxrect &r = x->n_box.b_rect;
    if (m.v < r.top || m.v >= r.bottom || m.h < r.left || m.h >= r.right)
        MoveMouseTo(below_centre(x));
    if (s_vnum_mousehidden) {
        host::host().show_cursor();
        s_vnum_mousehidden = false;
    }
    StopCursorCheckTask();
}

// Draws at once in the current port rather than through the queue, so a click shows its highlight
// before the drag starts.
void draw_now(VNumber *x)
{
    number_erase(x, true);
    number_draw_text(x);
    number_triangle(x);
}

void start_drag(VNumber *x, t_point pt, method own)
{
    if (g_vnum_specialdrag)
        wind_drag(g_vnum_specialdrag, g_vnum_sp_dragarg, pt);
    else
        box_drag(x, own, pt);
}

// The highlight flag is cleared before the redraw is queued, so that redraw uses the normal
// colours, and n_redraw makes it erase the whole inside that the highlight had filled.
void end_drag(VNumber *x)
{
    final_mouse(x);
    x->n_flags = static_cast<short>(x->n_flags & ~kNumActive);
    g_vnum_in_drag = false;
    if (g_vnum_dragged == x)
        g_vnum_dragged = nullptr;
    if (!(x->n_flags & kNumTransparent))
        x->n_redraw = 1;
    qelem_set(x->n_qelem);
}

// Sends with the lockout flag set: the user's output.
void sint(VNumber *x, t_atom_long n)
{
    // The guard lasts until the function returns, so it covers the output as well as the store.
    LockoutGuard lock;
    number_int(x, n);
}
void sfloat(VNumber *x, double f)
{
    LockoutGuard lock;
    flonum_float(x, f);
}

// A typed value never wraps: past 32 bits it stays at the end of the range it ran over.
t_atom_long typed(t_atom_long v, long base, long digit)
{
    // The sum is made in 64 bits so it cannot overflow before the check: 300000000 followed by a 0
    // gives 3000000000, which is stored as 2147483647.
    long long r = static_cast<long long>(v) * base + digit;
    if (r > std::numeric_limits<t_atom_long>::max())
        r = std::numeric_limits<t_atom_long>::max();
    if (r < std::numeric_limits<t_atom_long>::min())
        r = std::numeric_limits<t_atom_long>::min();
    return static_cast<t_atom_long>(r);
}

// Note entry has no pending state: each accepted key sends a value at once. Returns 1 for a key it
// used and 0 for one it did not.
long midikey(VNumber *x, long key, bool c4)
{
    static const int lower[7] = {9, 11, 0, 2, 4, 5, 7}; // a to g
    static const int upper[7] = {10, 0, 1, 3, 5, 6, 8}; // A to G: the sharps
    x->n_box.b_pending = 0;
    t_atom_long v = value_of(x);
    // Splits the note into octave and pitch class: 61 is 5 and 1, so typing e gives 12 * 5 + 4 =
    // 64.
    t_atom_long q = v / 12, pc = v - 12 * q;
    if ((key >= 'a' && key <= 'g') || (key >= 'A' && key <= 'G')) {
        int pcl = key >= 'a' ? lower[key - 'a'] : upper[key - 'A'];
        // In the top octave pitch classes from 8 up would pass 127 (120 + 8 = 128), so these notes
        // go one octave lower, here to 116.
        if (q == 10 && pcl >= 8)
            q = 9;
        sint(x, 12 * q + pcl);
        return 1;
    }
    if (key >= '0' && key <= '9') {
        long d = key - '0';
        long octave = d;
        // After a minus, only digits that name an existing negative octave are negated: 1 and 2
        // when middle C is C3, just 1 when it is C4.
        if (s_vnumber_neg_flag && ((!c4 && (d == 1 || d == 2)) || (c4 && d == 1)))
            octave = -d;
        // The offset makes 60 come out as octave 3 in one format (36 + 24) and octave 4 in the
        // other (48 + 12). A result outside 0 to 127 leaves the old note, which is still sent.
        t_atom_long r = pc + 12 * octave + (c4 ? 12 : 24);
        if (r > 127 || r < 0)
            r = v;
        sint(x, r);
        return 1;
    }
    if (key == '-') {
        // The minus stays in force for later octave digits until the next click clears it. It also
        // moves the note down at once: 61 becomes 13, and a note of 11 or less stays put.
        s_vnumber_neg_flag = 2;
        sint(x, v > 11 ? pc + 12 : pc);
        return 1;
    }
    if (key == kUp || key == kDown) {
        sint(x, objects::wrap_add(v, key == kUp ? 1 : -1));
        g_vnum_gotkeys = false;
        return 1;
    }
    if (key == kTab) {
        vnumber_selectout(x);
        return 1;
    }
    return 0;
}

// Digits build up in n_val unsent, with b_pending set, until Return, Enter or vnumber_enter sends
// the number. Returns 1 if the key was used, 0 if not.
long number_key(VNumber *x, long key)
{
    short f = x->n_flags;
    if (f & kNumIgnoreClicks)
        return 1;
    qib_drag(nullptr, nullptr, t_point{});
    if (f & (kNumNoteC3 | kNumNoteC4))
        return midikey(x, key, f & kNumNoteC4);
    long d = -1;
    if (key == '-') {
        // A minus counts only before the first digit.
        if (g_vnum_gotkeys)
            return 0;
        g_vnum_gotminus = true;
        x->n_box.b_pending = 1;
        return 1;
    }
    if (key >= '0' && key <= '9')
        d = key - '0';
    else if ((f & kNumHex) && key >= 'a' && key <= 'f')
        d = key - 'a' + 10;
    else if ((f & kNumHex) && key >= 'A' && key <= 'F')
        d = key - 'A' + 10;
    else if (key == kReturn || key == kEnter) {
        long used = 0;
        // With nothing pending, Return sends nothing and is reported as unused.
        if (x->n_box.b_pending) {
            x->n_box.b_pending = 0;
            // The typed number was kept whole; the box's range holds it now.
            sint(x, value_of(x));
            used = 1;
        }
        g_vnum_gotminus = g_vnum_gotkeys = false;
        return used;
    } else if (key == kUp || key == kDown) {
        x->n_box.b_pending = 0;
        sint(x, objects::wrap_add(value_of(x), key == kUp ? 1 : -1));
        g_vnum_gotkeys = false;
        return 1;
    } else if (key == kTab) {
        vnumber_selectout(x);
        return 1;
    } else {
        return 0;
    }
    if ((f & kNumBinary) && d > 1)
        return 0;
    long sd = g_vnum_gotminus ? -d : d;
    long base = (f & kNumBinary) ? 2 : (f & kNumHex) ? 16 : 10;
    // The sign is applied to each digit rather than to the total, so -0 followed by 5 still gives
    // -5.
    t_atom_long v = g_vnum_gotkeys ? typed(value_of(x), base, sd) : sd;
    x->n_val.a_type = A_LONG;
    // Stored directly, not through vnumber_assign, because a limit would spoil a half-typed
    // number: with a minimum of 10, the 1 of 15 would turn into 10.
    x->n_val.a_w.w_long = v;
    qelem_set(x->n_qelem);
    g_vnum_gotkeys = true;
    x->n_box.b_pending = 1;
    return 1;
}

// Works like number_key, with a point added; typed values also skip the limits until they are
// sent.
long flonum_key(VNumber *x, long key)
{
    if (x->n_flags & kNumIgnoreClicks)
        return 0;
    wind_drag(nullptr, nullptr, t_point{});
    if (key == '-') {
        if (!g_vnum_gotkeys && !g_vnum_gotpoint)
            g_vnum_gotminus = true;
        x->n_box.b_pending = 1;
        return 1;
    }
    if (key == '.') {
        // A point typed first starts from 0, so .5 does not add to the old value.
        if (!g_vnum_gotkeys)
            x->n_val.a_w.w_float = 0;
        g_vnum_gotpoint = true;
        s_vflonum_placeval = 0.1f;
        x->n_box.b_pending = 1;
        return 1;
    }
    if (key >= '0' && key <= '9') {
        float f = static_cast<float>(g_vnum_gotminus ? -(key - '0') : key - '0');
        float v = x->n_val.a_w.w_float;
        // Typing 1.25 gives 1, then 1 + 2 * 0.1, then 5 * 0.01 more.
        if (g_vnum_gotpoint) {
            v = v + f * s_vflonum_placeval;
            s_vflonum_placeval = s_vflonum_placeval * 0.1f;
        } else if (g_vnum_gotkeys) {
            v = v * 10.0f + f;
        } else {
            v = f;
        }
        x->n_val.a_type = A_FLOAT;
        x->n_val.a_w.w_float = v;
        qelem_set(x->n_qelem);
        g_vnum_gotkeys = true;
        x->n_box.b_pending = 1;
        return 1;
    }
    if (key == kReturn || key == kEnter) {
        long used = 0;
        if (x->n_box.b_pending) {
            // Cleared before sending, so that text made from here on has no ellipsis and is
            // rounded normally.
            x->n_box.b_pending = 0;
            sfloat(x, x->n_val.a_w.w_float);
            used = 1;
        }
        g_vnum_gotpoint = g_vnum_gotminus = g_vnum_gotkeys = false;
        return used;
    }
    if (key == kTab) {
        vnumber_selectout(x);
        return 1;
    }
    return 0;
}

// The number of characters of the integer part, for where a flonum click moves hundredths.
int int_chars(double v)
{
    // Counts a minus sign too: -12.5 gives 3. Numbers of 10000 and more all count as five digits.
    double n = std::trunc(v), a = std::fabs(n);
    int c = a <= 9 ? 1 : a <= 99 ? 2 : a <= 999 ? 3 : a <= 9999 ? 4 : 5;
    return c + (n < 0 ? 1 : 0);
}

t_atom_long accum_of(double v, bool hundredths)
{
    // Adding a half rounds a positive value to the nearest hundredth: 1.15 as a float is slightly
    // less than 1.15, and would otherwise become 114 instead of 115.
    return objects::trunc_long(hundredths ? v * 100.0 + 0.5 : v);
}

void *key_m(VNumber *x, long ch, long, long)
{
    // The used or unused answer travels back as a pointer because message methods here return void
    // *.
    return reinterpret_cast<void *>(isflonum(x) ? flonum_key(x, ch) : number_key(x, ch));
}

void *enter_m(VNumber *x)
{
    if (isflonum(x))
        vflonum_enter(x);
    else
        vnumber_enter(x);
    return nullptr;
}

void *number_click_m(VNumber *x, t_point pt, long mods)
{
    vnumber_click(x, pt, mods);
    return nullptr;
}
void *flonum_click_m(VNumber *x, t_point pt, long mods)
{
    vflonum_click(x, pt, mods);
    return nullptr;
}

} // namespace

// Other boxes' drags are left alone. Unlike end_drag this queues no redraw, since the box is going
// away.
void number_entry_forget(VNumber *x)
{
    box_drag_forget(x);
    if (g_vnum_dragged != x)
        return;
    g_vnum_dragged = nullptr;
    g_vnum_in_drag = false;
    if (s_vnum_mousehidden) {
        host::host().show_cursor();
        s_vnum_mousehidden = false;
    }
}

void add_number_entry_methods(bool flonum)
{
    add_direct<&enter_m>("enter");
    // Click has a separate function for each class, while enter and key are shared and ask
    // isflonum.
    addmess(reinterpret_cast<method>(flonum ? &flonum_click_m : &number_click_m), "click", ARG_DIRECT, 0);
    add_direct<&key_m>("key");
}

} // namespace qib::ui

using namespace qib;
using namespace qib::ui;

extern "C" {

void vnumber_setspecialdrag(method fn, void *arg)
{
    g_vnum_specialdrag = fn;
    g_vnum_sp_dragarg = arg;
}

void vnumber_sint(void *x, long n) { sint(static_cast<VNumber *>(x), n); }
void vflonum_sfloat(void *x, double f) { sfloat(static_cast<VNumber *>(x), f); }

void vnumber_selectout(void *xv)
{
    auto *x = static_cast<VNumber *>(xv);
    if (!x->n_selectout)
        return;
    LockoutGuard lock;
    outlet_bang(x->n_selectout);
}

// Does what the Return key does for a pending number; with nothing typed it sends nothing.
void vnumber_enter(void *xv)
{
    auto *x = static_cast<VNumber *>(xv);
    if (!x->n_box.b_pending)
        return;
    x->n_box.b_pending = 0;
    g_vnum_gotminus = g_vnum_gotkeys = false;
    sint(x, value_of(x));
}

void vflonum_enter(void *xv)
{
    auto *x = static_cast<VNumber *>(xv);
    if (!x->n_box.b_pending)
        return;
    x->n_box.b_pending = 0;
    g_vnum_gotpoint = g_vnum_gotminus = g_vnum_gotkeys = false;
    sfloat(x, x->n_val.a_w.w_float);
}

void vnumber_click(void *xv, t_point pt, long)
{
    auto *x = static_cast<VNumber *>(xv);
    s_vnumber_neg_flag = 0;
    if (x->n_flags & kNumIgnoreClicks)
        return;
    // Typed digits are sent before the drag begins, so the drag starts from the limited value and
    // s_vnumber_orig below records that one.
    vnumber_enter(x);
    g_drag_boxdragref = pt.v;
    hide_pointer();
    x->n_flags = static_cast<short>(x->n_flags | kNumActive);
    screen_rect(x);
    // Set before drawing, because update() takes the highlight off a box that is not the dragged
    // one.
    g_vnum_dragged = x;
    draw_now(x);
    s_vnumber_orig = value_of(x);
    g_vnum_in_drag = true;
    start_drag(x, pt, reinterpret_cast<method>(vnumber_drag));
    // Clearing these makes the first digit typed after the click replace the value instead of
    // extending it.
    g_vnum_gotkeys = g_vnum_gotminus = s_vnumber_changeby1 = false;
}

void vnumber_drag(void *xv, t_point pt, long button)
{
    auto *x = static_cast<VNumber *>(xv);
    // A zero button means the mouse was released. In output-on-release mode the value is sent only
    // now, and only if it differs from the one at the click.
    if (!button) {
        if ((x->n_flags & kNumOutputOnRelease) && value_of(x) != s_vnumber_orig)
            number_bang(x);
        end_drag(x);
        return;
    }
    // Vertical positions grow downwards, so moving up from 100 to 97 gives +3.
    t_atom_long delta = objects::wrap_sub(g_drag_boxdragref, pt.v);
    if (s_vnumber_changeby1) {
        s_vnumber_changeby1 = false;
    } else if (delta) {
        t_atom_long old = value_of(x);
        vnumber_assign(x, objects::wrap_add(old, delta));
        // When a limit holds the value in place, nothing is sent or redrawn.
        if (value_of(x) != old) {
            if (!(x->n_flags & kNumOutputOnRelease))
                number_bang(x);
            qelem_set(x->n_qelem);
        }
    }
    // Must come before correct_mouse, which overwrites the reference when it moves the pointer.
    g_drag_boxdragref = pt.v;
    if (correct_mouse(x, pt))
        s_vnumber_changeby1 = true;
}

void vflonum_click(void *xv, t_point pt, long)
{
    auto *x = static_cast<VNumber *>(xv);
    if (x->n_flags & kNumIgnoreClicks)
        return;
    vflonum_enter(x);
    g_drag_boxdragref = pt.v;
    double v = x->n_val.a_w.w_float;
    {
        t_textstate ts;
        GetTextState(&ts);
        gfx::TextFont(x->n_box.b_fontindex);
        gfx::TextSize(x->n_fsize > 0 ? x->n_fsize : static_cast<short>(x->n_box.b_fsize));
        gfx::TextFace((x->n_flags & kNumBold) ? 1 : 0);
        // The 8 is the text's distance from the left edge beside the triangle. With digits 7
        // pixels wide, 12.5 gives 2 * 7 + 8 = 22, and a click 22 pixels or more into the box moves
        // hundredths.
        int width = int_chars(v) * gfx::CharWidth('5') + 8;
        SetTextState(&ts);
        s_vnum_dofloat = pt.h >= x->n_box.b_rect.left + width;
    }
    hide_pointer();
    x->n_flags = static_cast<short>(x->n_flags | kNumActive);
    screen_rect(x);
    g_vnum_gotpoint = g_vnum_gotkeys = g_vnum_gotminus = false;
    g_vnum_dragged = x;
    draw_now(x);
    s_vnum_forigval = static_cast<float>(v);
    // Taken after any typed entry has been sent, so the drag continues from the stored value.
    s_vnum_orig = accum_of(v, s_vnum_dofloat);
    g_vnum_in_drag = true;
    start_drag(x, pt, reinterpret_cast<method>(vflonum_drag));
    g_vnum_gotkeys = g_vnum_gotminus = false;
}

void vflonum_drag(void *xv, t_point pt, long button)
{
    auto *x = static_cast<VNumber *>(xv);
    if (!button) {
        if ((x->n_flags & kNumOutputOnRelease) && x->n_val.a_w.w_float != s_vnum_forigval)
            number_bang(x);
        end_drag(x);
        return;
    }
    t_atom_long delta = objects::wrap_sub(g_drag_boxdragref, pt.v);
    float old = x->n_val.a_w.w_float;
    // Counting in integers keeps rounding errors from piling up over many steps: 1.25 is held as
    // 125, and 3 pixels up make 128, which is 1.28. In whole units the fraction is dropped: 2.7
    // dragged up by one becomes 3.
    s_vnum_orig = objects::wrap_add(s_vnum_orig, delta);
    double nv = s_vnum_dofloat ? static_cast<double>(s_vnum_orig) / 100.0 : static_cast<double>(s_vnum_orig);
    vflonum_assign(x, nv);
    float stored = x->n_val.a_w.w_float;
    // With a maximum of 10 and the value already there, 5 more pixels up would leave the
    // accumulator at 15; resetting it to 10 lets the first pixel down take effect.
    if (static_cast<float>(nv) != stored && stored == old) {
        // Pinned at a limit: the accumulator follows the value.
        s_vnum_orig = accum_of(stored, s_vnum_dofloat);
    } else {
        if (!(x->n_flags & kNumOutputOnRelease))
            number_bang(x);
        qelem_set(x->n_qelem);
    }
    g_drag_boxdragref = pt.v;
    correct_mouse(x, pt);
}

long vnumber_key(void *x, long ch) { return number_key(static_cast<VNumber *>(x), ch); }
long vflonum_key(void *x, long ch) { return flonum_key(static_cast<VNumber *>(x), ch); }

} // extern "C"
