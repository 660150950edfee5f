// Media speed: resampling a 1024 x 768 world to 640 x 480 with the Mitchell filter, and decoding a
// PNG and a JPEG of 1024 x 768 from memory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <qib/qib_media.h>

#include "platform/files/posix_fs.h"
#include "platform/gfx/port.h"
#include "platform/images/decoders.h"
#include "platform/images/png.h"

using namespace qib;

namespace {

// Times resampling and decoding on a synthetic picture, so no image files need to be supplied.
// gradient() makes a 32-bit world that serves as the resampling source or is encoded once, before
// the loop, into the bytes a decoder then reads repeatedly. Whoever receives a world, from
// gradient() or a decoder, disposes of it.
gfx::GWorldPtr gradient(int w, int h)
{
    // The rectangle lists top, left, bottom, right, so height comes before width.
    gfx::Rect r{0, 0, int16_t(h), int16_t(w)};
    gfx::GWorldPtr g = nullptr;
    gfx::NewGWorld(&g, 32, &r);
    // Red grows to the right, green downward, and blue is the low byte of x ^ y, which adds fine
    // detail. In a 1024 x 768 world, x = 512, y = 384 gives 127, 127, 128.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            gfx::SetPixelRGB(g, x, y,
                             std::uint32_t((x * 255 / w) << 16 | (y * 255 / h) << 8 | ((x ^ y) & 0xFF)));
    return g;
}

void media_resample_1024x768_to_640x480_mitchell(benchmark::State &state)
{
    bitwrap_init();
    gfx::GWorldPtr src = gradient(1024, 768), dst = gradient(640, 480);
    t_bitwrap a{}, b{};
    // The wraps refer to the two worlds, which therefore stay alive until the loop is over.
    bitwrap_wrap_gworld(&a, src, nullptr);
    bitwrap_wrap_gworld(&b, dst, nullptr);
    // 2.0 is the radius of the Mitchell filter, which is zero beyond two pixels from its centre.
    for (auto _ : state)
        benchmark::DoNotOptimize(bitwrap_interp(&a, &b, bitwrap_mitchell_filter, 2.0));
    gfx::DisposeGWorld(src);
    gfx::DisposeGWorld(dst);
}
BENCHMARK(media_resample_1024x768_to_640x480_mitchell)->Unit(benchmark::kMillisecond);

void media_decode_png_1024x768(benchmark::State &state)
{
    gfx::GWorldPtr g = gradient(1024, 768);
    std::string png;
    images::encode_png(*g, png);
    gfx::DisposeGWorld(g);
    for (auto _ : state) {
        gfx::GWorldPtr w = images::decode_png(png.data(), png.size());
        benchmark::DoNotOptimize(w);
        // Disposed inside the timed loop, so the figure includes freeing the world and memory does
        // not grow with the iteration count.
        gfx::DisposeGWorld(w);
    }
}
BENCHMARK(media_decode_png_1024x768)->Unit(benchmark::kMillisecond);

void media_decode_jpeg_1024x768(benchmark::State &state)
{
    // The JPEG is made from the same gradient by the system's converter.
    gfx::GWorldPtr g = gradient(1024, 768);
    std::string dir = fs::private_temp_folder();
    images::write_png(*g, dir + "/bench.png");
    gfx::DisposeGWorld(g);
    std::string cmd = "convert '" + dir + "/bench.png' -quality 90 '" + dir + "/bench.jpg' 2>/dev/null";
    std::string jpeg;
    // The file is read only if the converter exits with 0. Either failure skips the benchmark
    // before the loop, so the decoder is never timed on missing data.
    if (std::system(cmd.c_str()) != 0 || fs::read_file(dir + "/bench.jpg", jpeg)) {
        state.SkipWithError("convert (ImageMagick) could not make the JPEG");
        return;
    }
    for (auto _ : state) {
        gfx::GWorldPtr w =
            images::decode_jpeg(reinterpret_cast<const std::uint8_t *>(jpeg.data()), jpeg.size());
        benchmark::DoNotOptimize(w);
        gfx::DisposeGWorld(w);
    }
}
BENCHMARK(media_decode_jpeg_1024x768)->Unit(benchmark::kMillisecond);

} // namespace
