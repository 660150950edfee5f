/*
 * Answers cursor, key, screen and window-placement calls from the host's current state. Cursor
 * calls meet in show, which records the number and bothers the host only on a change. Placement
 * calls build the rectangle a window would cover, choose a screen by shared area, pull the
 * rectangle inside and then move the window. The little state kept here is the current cursor, the
 * loaded images, the last tick count and the last command-period answer, the last being atomic
 * because other threads read it.
 */
#include "toolkit/cursors.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>

#include <qib/qib_flow.h>

#include "toolkit/drawutils.h"
#include "toolkit/tempres.h"

namespace qib {
namespace {

short s_current = 0;
std::atomic<bool> s_cmdperiod{false};
unsigned long s_lasttick = 0;
bool s_ticked = false;

// The resource each numbered cursor is copied from; 0 for those the host draws itself.
constexpr int16_t kResourceOf[11] = {0, 0, 0, 0, 400, 0, 401, 777, 1000, 1002, 1001};
// Filled by cursor_init for 7 to 10 and by show for lower numbers. An entry still null is looked
// up again when needed.
const resources::CursorResource *s_loaded[11] = {};

host::Host &H() { return host::host(); }

// force sends the cursor even if its number is already current, which nocursor needs.
void show(short which, bool force)
{
    if (which == s_current && !force)
        return;
    s_current = which;
    // The host keeps showing the earlier cursor, but the number has changed: after 1 then 2,
    // another 1 is sent again and not skipped.
    if (which == 2)
        return; // the wait cursor is only recorded
    if (which >= 3 && which <= 6 && !s_loaded[which])
        s_loaded[which] = resources::cursor(kResourceOf[which]); // copied on first use
    H().set_cursor(which);
}

// Each byte holds eight keys, lowest bit first: code 55 is bit 7 of byte 6. The code must lie in 0
// to 127, as the map has 16 bytes.
bool key_down(const std::array<uint8_t, 16> &k, int code)
{
    return (k[static_cast<size_t>(code / 8)] >> (code % 8)) & 1;
}

short modifier(int code, short bit) { return key_down(H().key_map(), code) ? bit : 0; }

// Both sides are tested for being positive, because two negative ones, from rectangles apart in
// both directions, would multiply to a positive area.
long area_shared(const t_rect &a, const t_rect &b)
{
    long w = std::min<long>(a.right, b.right) - std::max<long>(a.left, b.left);
    long h = std::min<long>(a.bottom, b.bottom) - std::max<long>(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
}

// Rectangles that only share an edge do not touch. An empty one strictly inside the other does,
// although area_shared gives 0 for it.
bool touches(const t_rect &r, const t_rect &b)
{
    return r.left < b.right && r.right > b.left && r.top < b.bottom && r.bottom > b.top;
}

// Equal areas go to the lower index, and a rectangle on no screen gets 0, the screen with the menu
// bar.
int most_index(const t_rect &r)
{
    const auto &screens = H().screens();
    long best = 0;
    int at = 0;
    for (size_t i = 0; i < screens.size(); ++i) {
        long a = area_shared(r, screens[i].bounds);
        if (a > best) {
            best = a;
            at = static_cast<int>(i);
        }
    }
    return at;
}

// An index without a screen gives an empty rectangle, which covers most_index returning 0 when the
// host lists no screens.
t_rect screen_bounds(int index)
{
    const auto &screens = H().screens();
    if (index < 0 || static_cast<size_t>(index) >= screens.size())
        return t_rect{};
    return screens[static_cast<size_t>(index)].bounds;
}

void keep_inside(t_rect *r, const t_rect &area, short margin) { ConstrainRect(r, &area, margin); }

// The pointer comes from outside as void, so it is checked against the host's windows before use;
// null or an unknown window does nothing.
void move_content(void *nw, const t_rect &r, bool front)
{
    auto *w = static_cast<host::NativeWindow *>(nw);
    if (!w || !H().is_window(w))
        return;
    H().move_window(w, r.left, r.top);
    if (front)
        H().select_window(w);
}

// The content rectangle the window would have with its top left corner at (h, v). An unknown
// window gets size zero, and move_content later ignores it.
t_rect window_at(void *nw, short h, short v)
{
    auto *w = static_cast<host::NativeWindow *>(nw);
    t_rect b = w && H().is_window(w) ? H().content_bounds(w) : t_rect{};
    return host::make_rect(v, h, v + host::height(b), h + host::width(b));
}

} // namespace

short cursor_current() { return s_current; }

const resources::CursorResource *cursor_image(short which)
{
    if (which < 0 || which > 10 || !kResourceOf[which])
        return nullptr;
    // An image found here is returned without being stored; only show and cursor_init fill the
    // table.
    return s_loaded[which] ? s_loaded[which] : resources::cursor(kResourceOf[which]);
}

// Goes by the host's order, not by the larger share as most_index does. The result points into the
// host's screen list, so it should not be kept once that list may change.
const host::Screen *screen_first_hit(const t_rect &r)
{
    for (const host::Screen &s : H().screens())
        if (touches(r, s.bounds))
            return &s;
    return nullptr;
}

} // namespace qib

using namespace qib;

extern "C" {

// show loads only numbers 3 to 6 by itself, so these four have to be fetched here.
void cursor_init(void)
{
    for (short n : {7, 8, 9, 10})
        s_loaded[n] = resources::cursor(kResourceOf[n]);
}

// A number outside 1 to 10 leaves the picture alone, yet makes the next valid number count as a
// change.
void wind_setcursor(short which)
{
    if (which >= 1 && which <= 10)
        show(which, false);
    else
        s_current = which; // only recorded
}

void arrowcursor(void) { show(1, false); }
void waitcursor(void) { show(2, false); }
void editcursor(void) { show(3, false); }
void handcursor(void) { show(4, false); }
void crosscursor(void) { show(5, false); }
void pencilcursor(void) { show(6, false); }
void blankcursor(void) { show(7, false); }
void fourgrowcursor(void) { show(8, false); }
void twogrowcursor(void) { show(9, false); }
void diaggrowcursor(void) { show(10, false); }
void nocursor(void) { show(1, true); }
short isgrowcursor(void) { return s_current >= 8 && s_current <= 10 ? 1 : 0; }

void movecursor(t_point where) { H().warp_mouse(where); }
void MoveMouseTo(t_point pt) { H().warp_mouse(pt); }

void MoveToCenter(const t_rect *b)
{
    if (!b)
        return;
    t_point c;
    CenterOfRect(b, &c);
    H().warp_mouse(c);
}

// A pointer outside goes to the centre, not to the nearest edge.
void KeepMouseIn(const t_rect *r)
{
    if (r && !host::contains(*r, H().mouse_location()))
        MoveToCenter(r);
}

void InterruptGetKeys(unsigned char *k)
{
    if (!k)
        return;
    std::array<uint8_t, 16> m = H().key_map();
    std::copy(m.begin(), m.end(), k);
}

short IsKeyDown(short knum)
{
    // 16 bytes of 8 bits hold codes 0 to 127; any other would index past the map.
    if (knum < 0 || knum > 127)
        return 0;
    return key_down(H().key_map(), knum) ? 1 : 0;
}

short AnyKeyDown(void)
{
    std::array<uint8_t, 16> m = H().key_map();
    return std::any_of(m.begin(), m.end(), [](uint8_t b) { return b != 0; }) ? 1 : 0;
}

// On the main thread this reads the keys and stores the answer; other threads get that stored
// answer, which is only as recent as the last main-thread call.
short CmdPeriodDown(void)
{
    if (!systhread_ismainthread())
        return s_cmdperiod.load() ? 1 : 0;
    std::array<uint8_t, 16> m = H().key_map();
    bool only = true;
    for (int code = 32; code <= 63; ++code)
        if (key_down(m, code) != (code == 47 || code == 55))
            only = false;
    s_cmdperiod.store(only);
    return only ? 1 : 0;
}

// Each modifier has its own bit, so CurrentOptionKeysDown can join the five answers with OR.
short CmdKeyDown(void) { return modifier(55, 0x100); }
short ShiftKeyDown(void) { return modifier(56, 0x200); }
short AlphaLockDown(void) { return modifier(57, 0x400); }
short OptionKeyDown(void) { return modifier(58, 0x800); }
short CtrlKeyDown(void) { return modifier(59, 0x1000); }

short CurrentOptionKeysDown(void)
{
    return static_cast<short>(CmdKeyDown() | ShiftKeyDown() | AlphaLockDown() | OptionKeyDown() |
                              CtrlKeyDown());
}

// Returns a strictly rising count even within one tick: if the host stays at 500, three calls give
// 500, 501 and 502. The signed difference keeps the comparison right when the counter wraps, and
// s_ticked lets the first call take any value.
unsigned long UniqueTickCount(void)
{
    unsigned long t = H().ticks();
    if (s_ticked && static_cast<long>(t - s_lasttick) <= 0)
        t = s_lasttick + 1;
    s_lasttick = t;
    s_ticked = true;
    return t;
}

// The horizontal distance from pt to the place on the bar that matches its value, leaving out 24
// pixels at each end. With left 10, width 248, value 50 of 100 and pt.h 130 it is 34 + 50 * 200 /
// 100 - 130 = 4. A maximum of 0 returns early, as it would be the divisor.
short ThumbDecalage(void *scrollbar, t_point pt)
{
    auto *c = static_cast<host::Control *>(scrollbar);
    if (!c)
        return 0;
    int max = H().control_max(c);
    if (max == 0)
        return 0;
    t_rect b = H().control_bounds(c);
    int64_t left = b.left + 24;
    int64_t inner = static_cast<int64_t>(host::width(b)) - 48;
    int64_t at = left + static_cast<int64_t>(H().control_value(c)) * inner / max - pt.h;
    return static_cast<short>(std::clamp<int64_t>(at, INT16_MIN, INT16_MAX));
}

void EventStartHack(void)
{
    // The host's loop has no queue to poke before it runs: nothing waits to be caught up.
}

void StartCursorCheckTask(void) {}
void StopCursorCheckTask(void) {}
void CursorVBL(void) {}
void CallCrsr(void) {}

short CountGDevices(void) { return static_cast<short>(H().screens().size()); }

void ScreenRectOfPoint(t_point pt, t_rect *r)
{
    if (!r)
        return;
    for (const host::Screen &s : H().screens())
        if (host::contains(s.bounds, pt)) {
            *r = s.bounds;
            return;
        }
    *r = screen_bounds(0);
}

short GetMostDevice(const t_rect *r) { return r ? static_cast<short>(most_index(*r)) : 0; }

void MostDeviceRect(t_rect *r)
{
    if (r)
        *r = screen_bounds(most_index(*r));
}

// Gives the chosen screen's available part, where MostDeviceRect gives its full bounds.
void MostDeviceRectForPositioning(t_rect *r)
{
    if (!r)
        return;
    const auto &screens = H().screens();
    int i = most_index(*r);
    *r = static_cast<size_t>(i) < screens.size() ? screens[static_cast<size_t>(i)].available : t_rect{};
}

void MenuDeviceRect(t_rect *r)
{
    if (r)
        *r = screen_bounds(0);
}

// The deepest of the screens touched; 1 for null or a rectangle off every screen.
short MaxPixelDepth(const t_rect *r)
{
    int depth = 0;
    if (r)
        for (const host::Screen &s : H().screens())
            if (touches(*r, s.bounds))
                depth = std::max(depth, s.depth);
    return static_cast<short>(depth ? depth : 1);
}

short HitDeviceCount(const t_rect *r)
{
    if (!r)
        return 0;
    short n = 0;
    for (const host::Screen &s : H().screens())
        if (touches(*r, s.bounds))
            ++n;
    return n;
}

// Acts only when no screen is touched at all; a rectangle partly in view is left alone.
void NudgeOnScreen(t_rect *r)
{
    if (!r || HitDeviceCount(r))
        return;
    t_rect b = screen_bounds(0);
    FutzRect(r, &b);
}

void FullyOnAnyScreen(t_rect *r)
{
    if (r)
        keep_inside(r, screen_bounds(most_index(*r)), 1);
}

void FullyOnDeviceOf(t_rect *r, const t_rect *of)
{
    if (r && of)
        keep_inside(r, screen_bounds(most_index(*of)), 1);
}

void FullyOnDevicePoint(t_rect *r, short h, short v)
{
    if (!r)
        return;
    // A bare point shares no area with a screen, so a 6 by 6 square around it lets most_index
    // choose.
    t_rect sq = host::make_rect(v - 3, h - 3, v + 3, h + 3);
    keep_inside(r, screen_bounds(most_index(sq)), 1);
}

void GetGrayRegionScreenBounds(t_rect *r)
{
    if (!r)
        return;
    *r = t_rect{};
    bool first = true;
    for (const host::Screen &s : H().screens()) {
        // The first screen is copied, not merged, because merging with the zero rectangle would
        // pull the point (0, 0) into the result.
        if (first) {
            *r = s.bounds;
            first = false;
            continue;
        }
        *r = host::make_rect(std::min(r->top, s.bounds.top), std::min(r->left, s.bounds.left),
                             std::max(r->bottom, s.bounds.bottom), std::max(r->right, s.bounds.right));
    }
}

// Held within the box around all screens, so the window may straddle two of them.
// MoveWindowOnScreenWith keeps it on the one screen at (x, y).
void MoveWindowOnScreen(void *nativewindow, short h, short v, short front)
{
    t_rect r = window_at(nativewindow, h, v), d;
    GetGrayRegionScreenBounds(&d);
    keep_inside(&r, d, 3);
    move_content(nativewindow, r, front != 0);
}

void MoveWindowOnScreenWith(void *nativewindow, short h, short v, short x, short y, short front)
{
    t_rect r = window_at(nativewindow, h, v);
    FullyOnDevicePoint(&r, x, y);
    move_content(nativewindow, r, front != 0);
}

// A window that would lie wholly on the main screen at (h, v) is not touched; otherwise it goes
// 100 pixels in from that screen's corner and to the front.
void MoveWindowOnMainScreen(void *nativewindow, short h, short v)
{
    t_rect r = window_at(nativewindow, h, v), m = screen_bounds(0);
    if (r.left >= m.left && r.top >= m.top && r.right <= m.right && r.bottom <= m.bottom)
        return;
    t_rect moved = host::make_rect(m.top + 100, m.left + 100, m.top + 100 + host::height(r),
                                   m.left + 100 + host::width(r));
    move_content(nativewindow, moved, true);
}

void ToggleMenuBar(short show)
{
    if (H().menubar_visible() != (show != 0))
        H().set_menubar_visible(show != 0);
}

void MenuBarSuspend(void) {}
void MenuBarResume(void) {}

namespace {

// Rewrites the first eight bytes of the template: top, left, bottom and right as big-endian 16-bit
// numbers. A missing resource or one under eight bytes is left as it is. size holds width, then
// height; null keeps the template's own size.
void centre_template(uint32_t type, short id, const short *size)
{
    std::string bytes, name;
    if (!qib::resource_bytes(type, id, &bytes, &name) || bytes.size() < 8)
        return;
    auto get = [&](int at) {
        // The bytes go through unsigned char so that a low byte of 0x80 or more is not
        // sign-extended over the high one; the final short brings back negative coordinates.
        return static_cast<short>((static_cast<unsigned char>(bytes[at]) << 8) |
                                  static_cast<unsigned char>(bytes[at + 1]));
    };
    auto put = [&](int at, int v) {
        bytes[at] = static_cast<char>((v >> 8) & 0xFF);
        bytes[at + 1] = static_cast<char>(v & 0xFF);
    };
    int width = size ? size[0] : get(6) - get(2);
    int height = size ? size[1] : get(4) - get(0);
    t_rect screen{};
    MenuDeviceRect(&screen);
    // On a 1024 by 768 screen at (0, 0), a 400 by 300 window gets top 234 and left 312.
    int top = screen.top + (screen.bottom - screen.top - height) / 2;
    int left = screen.left + (screen.right - screen.left - width) / 2;
    put(0, top);
    put(2, left);
    put(4, top + height);
    put(6, left + width);
    // Any earlier temporary copy goes first, so the same type and id is not held twice.
    qib::tempres_remove(type, id);
    qib::tempres_add(type, id, name, std::move(bytes), false);
}

} // namespace

void CenterWindowInMainScreen(uint32_t type, short id) { centre_template(type, id, nullptr); }

void CenterWindowInMainScreenAndResize(uint32_t type, short id, short width, short height)
{
    const short size[2] = {width, height};
    centre_template(type, id, size);
}

} // extern "C"
