// The long controls: 32-bit values beside the host's 16-bit scroll bars, scaled in 16.16 fixed
// point computed in 64 bits; equal bounds put the control at its minimum.
#include <algorithm>
#include <cstdint>
#include <map>

#include "platform/gfx/draw.h"
#include "platform/host/host.h"
#include "toolkit/numwidget.h"

namespace qib {
namespace {

struct LongValues {
    int32_t value, min, max;
};

// Keyed by the control's address and not owning it; a record stays until LCDetach erases it.
std::map<host::Control *, LongValues> s_records;

host::Host &H() { return host::host(); }

host::Control *control_of(void *c) { return static_cast<host::Control *>(c); }

LongValues *record_of(void *c)
{
    auto it = s_records.find(control_of(c));
    return it == s_records.end() ? nullptr : &it->second;
}

// Maps the long value onto the control's own range, rounding to nearest through the added 0x8000.
// With 50000 in 0..100000 and a control of 0..32767, ratio is 32768 and the control goes to 16384.
void sync_control(host::Control *c, const LongValues &v)
{
    int64_t cmin = H().control_min(c), cmax = H().control_max(c);
    // The difference of two 32-bit bounds can exceed 32 bits, so it is widened before subtracting.
    int64_t span = static_cast<int64_t>(v.max) - v.min;
    int64_t at = cmin;
    if (span > 0) {
        int64_t ratio = ((static_cast<int64_t>(v.value) - v.min) << 16) / span; // 16.16
        at = cmin + ((ratio * (cmax - cmin) + 0x8000) >> 16);
    }
    if (at != H().control_value(c))
        H().set_control_value(c, static_cast<int>(at));
}

bool live_window(void *w) { return w && H().is_window(static_cast<host::NativeWindow *>(w)); }

// Callers check live_window first, because the port is dereferenced without a test.
t_rect port_rect(void *w)
{
    gfx::GrafPtr p = H().drawing_port(static_cast<host::NativeWindow *>(w));
    return t_rect{p->portRect.top, p->portRect.left, p->portRect.bottom, p->portRect.right};
}

} // namespace
} // namespace qib

using namespace qib;

extern "C" {

short LCAttach(void *control)
{
    host::Control *c = control_of(control);
    if (!c)
        return -50;
    // Attaching again replaces the record with the control's current values, dropping any wider
    // range set before.
    s_records[c] = LongValues{H().control_value(c), H().control_min(c), H().control_max(c)};
    return 0;
}

void LCDetach(void *control) { s_records.erase(control_of(control)); }

void LCSetValue(void *control, long value)
{
    LongValues *v = record_of(control);
    if (!v)
        return;
    // std::clamp requires its low bound not to exceed its high one; the inner max guarantees that
    // even if the control was attached with its maximum below its minimum.
    v->value = static_cast<int32_t>(std::clamp<long>(value, v->min, std::max(v->min, v->max)));
    sync_control(control_of(control), *v);
}

void LCSetMin(void *control, long min)
{
    LongValues *v = record_of(control);
    if (!v)
        return;
    // The new minimum cannot pass the current maximum. To move 0..100 up to 200..300, set the
    // maximum first; otherwise the minimum stops at 100.
    v->min = static_cast<int32_t>(std::clamp<long>(min, INT32_MIN, v->max));
    H().set_control_min(control_of(control), static_cast<int>(std::max<long>(v->min, -32768)));
    // Setting the old value again pulls it inside the new bounds and repositions the control,
    // whose scale has changed.
    LCSetValue(control, v->value);
}

void LCSetMax(void *control, long max)
{
    LongValues *v = record_of(control);
    if (!v)
        return;
    // Mirror of LCSetMin: when moving the whole range down, set the minimum first.
    v->max = static_cast<int32_t>(std::clamp<long>(max, v->min, INT32_MAX));
    H().set_control_max(control_of(control), static_cast<int>(std::min<long>(v->max, 32767)));
    LCSetValue(control, v->value);
}

// An unattached control reads as 0, which a caller cannot tell from a real value of 0.
long LCGetValue(void *control)
{
    LongValues *v = record_of(control);
    return v ? v->value : 0;
}

long LCGetMin(void *control)
{
    LongValues *v = record_of(control);
    return v ? v->min : 0;
}

long LCGetMax(void *control)
{
    LongValues *v = record_of(control);
    return v ? v->max : 0;
}

// The reverse of sync_control: takes the long value from the control's position. Both shifts round
// down, so a round trip is not exact: position 16384 in 0..32767 over 0..100000 gives ratio 32769
// and value 50001, though 50000 had put it there.
void LCSynch(void *control)
{
    LongValues *v = record_of(control);
    if (!v)
        return;
    host::Control *c = control_of(control);
    int64_t cmin = H().control_min(c), cmax = H().control_max(c), cv = H().control_value(c);
    // An empty control range would divide by zero below.
    if (cmax <= cmin) {
        v->value = v->min;
        return;
    }
    int64_t ratio = ((cv - cmin) << 16) / (cmax - cmin);
    int64_t value = v->min + ((ratio * (static_cast<int64_t>(v->max) - v->min)) >> 16);
    v->value = static_cast<int32_t>(std::clamp<int64_t>(value, v->min, v->max));
}

long MySendControlMessage(void *, short, long) { return 0; }

void CalcGrowIconRect(void *nativewindow, t_rect *iconRect)
{
    if (!iconRect || !live_window(nativewindow))
        return;
    t_rect p = port_rect(nativewindow);
    *iconRect = host::make_rect(p.bottom - 14, p.right - 14, p.bottom, p.right);
}

void CalcTextRect(void *nativewindow, t_rect *textRect)
{
    if (!textRect || !live_window(nativewindow))
        return;
    // The 15 leaves room for the scroll bars and the 3 is a margin on each side; a port 200 high
    // and 300 wide gives 3, 3, 182, 282.
    t_rect p = port_rect(nativewindow);
    *textRect = host::make_rect(p.top + 3, p.left + 3, p.bottom - 15 - 3, p.right - 15 - 3);
}

void CalcScrollBarRect(void *nativewindow, short orientation, t_rect *barRect)
{
    if (!barRect || !live_window(nativewindow))
        return;
    t_rect p = port_rect(nativewindow);
    // Orientation 0 is the vertical bar, any other value the horizontal one. Each is 16 pixels
    // thick and overhangs the port by one pixel on its outer side and at its starting end, and
    // stops 14 short of the corner, where CalcGrowIconRect's square begins.
    if (orientation == 0)
        *barRect = host::make_rect(p.top - 1, p.right - 15, p.bottom - 14, p.right + 1);
    else
        *barRect = host::make_rect(p.bottom - 15, p.left - 1, p.bottom + 1, p.right - 14);
}

void MyDrawGrowIcon(void *nativewindow, short validate)
{
    // This check must come first: CalcGrowIconRect leaves r unset for a window that is not live.
    if (!live_window(nativewindow))
        return;
    auto *w = static_cast<host::NativeWindow *>(nativewindow);
    t_rect r;
    CalcGrowIconRect(nativewindow, &r);
    // The caller's port is saved and put back, so its later drawing does not land in this window.
    gfx::GrafPtr saved;
    gfx::GetPort(&saved);
    gfx::SetPort(H().drawing_port(w));
    gfx::Rect g{r.top, r.left, r.bottom, r.right};
    gfx::EraseRect(&g);
    gfx::FrameRect(&g);
    gfx::Rect inner{static_cast<int16_t>(r.top + 3), static_cast<int16_t>(r.left + 3),
                    static_cast<int16_t>(r.bottom - 5), static_cast<int16_t>(r.right - 5)};
    gfx::FrameRect(&inner);
    gfx::SetPort(saved);
    if (validate)
        H().validate(w, r);
}

} // extern "C"
