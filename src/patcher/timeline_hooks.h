// What the object box needs of timelines: recognising one and letting it take its title from the
// box text. Until timelines exist nothing is a timeline. Main thread only.
#pragma once

#include <qib/qib_kernel.h>

namespace qib {

// Filled by the timeline; null answers "not a timeline".
extern bool (*g_istimeline)(void *x);
extern void (*g_timeline_gettitle)(void *timeline, void *atombuf);

inline bool istimeline(void *x) { return g_istimeline && x && g_istimeline(x); }
inline void timeline_gettitle(void *timeline, void *text)
{
    if (g_timeline_gettitle)
        g_timeline_gettitle(timeline, text);
}

} // namespace qib
