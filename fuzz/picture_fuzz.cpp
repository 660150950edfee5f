// libFuzzer target over the picture reader. Build and run by hand:
//   fuzz/run-picture.sh [seconds]
// Inputs are taken as picture files (512-byte header) when they are long enough and as
// bare pictures always, so the committed fixtures (tests/fixtures/gfx/*.pict) seed it.
#include <cstddef>
#include <cstdint>

#include "platform/gfx/draw.h"
#include "platform/gfx/picture.h"
#include "kernel/console.h"
#include "app/startup.h"

using namespace qib::gfx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static GWorldPtr world = [] {
        qib::kernel_init();
        qib::console_set_mirror(false);
        GWorldPtr w = nullptr;
        Rect r{0, 0, 64, 96};
        NewGWorld(&w, 32, &r);
        return w;
    }();
    SetPort(world);
    Rect dst{-8, -8, 72, 104};
    if (size > 512 + 10)
        draw_picture_file_bytes(data, size, &dst);
    draw_picture_bytes(data, size, dst);
    return 0;
}
