// Conversions between milliseconds and window positions at the timeline's zoom, and the three
// time display formats (milliseconds, beats, frames).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "timeline/timeline.h"

namespace qib::tl {

short clamp16(long v) { return static_cast<short>(std::clamp<long>(v, INT16_MIN, INT16_MAX)); }

namespace {

long trunc_to_long(double v)
{
    if (!(v == v))
        return 0;
    return static_cast<long>(std::clamp(v, -2147483648.0, 2147483647.0));
}

} // namespace

long timeline_MSToPix(const t_timeline *x, long ms)
{
    if (x->tl_timeScale == 0)
        return 0;
    return trunc_to_long(static_cast<double>(ms) * x->tl_pixPerMS / x->tl_timeScale);
}

long timeline_MSToPos(const t_timeline *x, long ms)
{
    return timeline_MSToPix(x, ms - x->tl_displayTime) + x->tl_divider;
}

long timeline_posToMS(const t_timeline *x, long pos)
{
    if (x->tl_pixPerMS == 0)
        return 0;
    // The product is an integer one, the division in single precision.
    const long long product = static_cast<long long>(pos - x->tl_divider) * x->tl_timeScale;
    const float ms = static_cast<float>(product) / x->tl_pixPerMS;
    long r = trunc_to_long(ms) + x->tl_displayTime;
    return r < 0 ? 0 : r;
}

long timeline_pixToMS(const t_timeline *x, long pix)
{
    if (x->tl_pixPerMS == 0)
        return 0;
    return trunc_to_long(static_cast<double>(pix) * x->tl_timeScale / x->tl_pixPerMS);
}

short track_MSToPos(const t_tltrack *t, long ms) { return clamp16(timeline_MSToPos(t->tr_parent, ms)); }
long track_pixToMS(const t_tltrack *t, long pix) { return timeline_pixToMS(t->tr_parent, pix); }

FrameTime mSecToFPS(long ms, long fps)
{
    FrameTime f{};
    if (fps <= 0)
        fps = 24;
    // frames = (ms mod 1000) x fps div 1000: 990 ms at 24 fps is frame 23, never past the rate.
    f.frames = static_cast<long>((static_cast<long long>(ms % 1000) * fps) / 1000);
    f.seconds = (ms / 1000) % 60;
    f.minutes = (ms / 60000) % 60;
    f.hours = ms / 3600000;
    return f;
}

long mSecToBeat(long ms, long bpm)
{
    // 64-bit product: long times at high rates do not wrap.
    return static_cast<long>(static_cast<long long>(ms) * bpm / 60000);
}

long mSecsToTimeFormat(const t_timeline *x, long ms, char *text)
{
    int n = 0;
    switch (x->tl_timeFormat) {
    case 1:
        n = std::snprintf(text, 32, "%-ld", mSecToBeat(ms, x->tl_unitsPerSec));
        break;
    case 2: {
        FrameTime f = mSecToFPS(ms, x->tl_unitsPerSec ? x->tl_unitsPerSec : 24);
        if (f.hours)
            n = std::snprintf(text, 32, "%01ld:%02ld:%02ld.%02ld", f.hours, f.minutes, f.seconds, f.frames);
        else
            n = std::snprintf(text, 32, "%02ld:%02ld.%02ld", f.minutes, f.seconds, f.frames);
        break;
    }
    default:
        n = std::snprintf(text, 32, "%-ld", ms);
        break;
    }
    return std::clamp(n, 0, 31);
}

} // namespace qib::tl

extern "C" long track_posToMS(t_tltrack *t, long x)
{
    return t ? qib::tl::timeline_posToMS(t->tr_parent, x) : 0;
}
