// libFuzzer target over the picture reader. Not part of the test executables (this
// folder is not globbed); build and run it with clang:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc -Iinclude \
//     $(pkg-config --cflags freetype2) tests/gfx/fuzz/picture_fuzz.cpp \
//     src/platform/gfx/*.cpp src/platform/text/text.cpp src/runtime/macroman.cpp \
//     $(pkg-config --libs freetype2) -o build/picture_fuzz
//   build/picture_fuzz -max_total_time=60 tests/fixtures/gfx/
// Inputs are taken as picture files (512-byte header) when they are long enough and as
// bare pictures otherwise, so the committed fixtures make a seed corpus as they are.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <qib/qib_kernel.h>

#include "platform/gfx/draw.h"
#include "platform/gfx/picture.h"

using namespace qib::gfx;

// The drawing layer reports font trouble on the console; the harness has no kernel, so
// it prints instead.
extern "C" void qib_error(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static GWorldPtr world = [] {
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
