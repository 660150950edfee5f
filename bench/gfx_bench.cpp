// Drawing layer speed: rectangles, short strings and a full-screen copy.
#include <benchmark/benchmark.h>

#include "platform/gfx/draw.h"
#include "platform/text/text.h"

using namespace qib::gfx;

namespace {

// An offscreen 32-bit world made the current port, which the drawing calls rely on since they name
// no target. The destructor clears the port before disposing of the world, so the port is never
// left on a freed one.
struct Screen {
    GWorldPtr world = nullptr;
    explicit Screen(int w = 1024, int h = 768)
    {
        Rect r{0, 0, int16_t(h), int16_t(w)};
        NewGWorld(&world, 32, &r);
        SetPort(world);
    }
    ~Screen()
    {
        SetPort(nullptr);
        DisposeGWorld(world);
    }
};

void gfx_fill_and_frame_10000_rects(benchmark::State &state)
{
    Screen s;
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i) {
            // Keeps every rectangle inside the default screen: the right edge reaches at most 979
            // + 40 = 1019 of 1024, the bottom 739 + 20 = 759 of 768.
            int16_t x = int16_t((i * 37) % 980), y = int16_t((i * 53) % 740);
            Rect r{y, x, int16_t(y + 20), int16_t(x + 40)};
            EraseRect(&r);
            FrameRect(&r);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(gfx_fill_and_frame_10000_rects)->Unit(benchmark::kMillisecond);

void gfx_draw_10000_short_strings(benchmark::State &state)
{
    Screen s;
    TextFont(kFontGeneva);
    TextSize(9);
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i) {
            // The vertical position runs from 12 to 751, so the topmost strings have room above
            // their baseline.
            MoveTo(int16_t((i * 37) % 960), int16_t(12 + (i * 53) % 740));
            DrawText("metro 100", 0, 9);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(gfx_draw_10000_short_strings)->Unit(benchmark::kMillisecond);

void gfx_copybits_1024x768(benchmark::State &state)
{
    Screen dst;
    GWorldPtr src = nullptr;
    Rect r{0, 0, 768, 1024};
    NewGWorld(&src, 32, &r);
    for (auto _ : state) {
        // Both rectangles are the same, so this is a plain copy with no scaling.
        CopyBits(src, dst.world, &r, &r, srcCopy, nullptr);
        benchmark::ClobberMemory();
    }
    DisposeGWorld(src);
}
BENCHMARK(gfx_copybits_1024x768)->Unit(benchmark::kMillisecond);

} // namespace
