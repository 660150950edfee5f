// The timer thread notes every tick's lateness: an idle run of any length keeps the figures of its
// most recent ticks in a ring of a fixed size, so its memory stays flat.
#include <fstream>

#include "flow_test.h"

namespace qib::test {
namespace {

long resident_kb()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4;
}

class idle_memory : public FlowTest {};

TEST_F(idle_memory, lateness_figures_of_300_seconds_of_ticks_keep_a_fixed_ring)
{
    for (std::size_t i = 0; i < kLatenessSlots; ++i) // the ring in use, as after the first seconds
        systimer_lateness_note(5.0);
    (void)systimer_lateness();
    const long before = resident_kb();
    for (int i = 0; i < 300'000 - static_cast<int>(kLatenessSlots); ++i) // five minutes of 1 ms ticks
        systimer_lateness_note(i % 100 == 0 ? 3.0 : 0.25);
    TimerLateness l = systimer_lateness();
    EXPECT_LE(resident_kb() - before, 64);
    EXPECT_EQ(l.samples, static_cast<long>(kLatenessSlots));
    // The figures are those of the latest ticks: 1 in 100 late by 3 ms, the rest by 0.25 ms.
    EXPECT_FLOAT_EQ(l.median, 0.25f);
    EXPECT_FLOAT_EQ(l.p99, 3.0f);
}

} // namespace
} // namespace qib::test
