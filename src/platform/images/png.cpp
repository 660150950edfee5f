// PNG through libpng's simplified interface, which checks the file for us. libpng is opened at
// the first PNG a run reads or writes.
#include "platform/images/png.h"

#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dl/system_lib.h"

namespace qib::images {

namespace {

#define QIB_PNG_FUNCTIONS(X)                                                                                 \
    X(png_image_begin_read_from_file)                                                                        \
    X(png_image_begin_read_from_memory)                                                                      \
    X(png_image_finish_read)                                                                                 \
    X(png_image_free)                                                                                        \
    X(png_image_write_to_file)                                                                               \
    X(png_image_write_to_memory)
QIB_SYSTEM_LIBRARY(PngLib, "libpng16.so.16", QIB_PNG_FUNCTIONS)

// libpng, or null with the loader's reason, after prefix, in *why.
const PngLib *png_lib(const std::string &prefix, std::string *why)
{
    std::string missing;
    const PngLib *lib = PngLib::get(&missing);
    if (!lib && why)
        *why = prefix + missing;
    return lib;
}

png_image blank_image()
{
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    return img;
}

std::vector<uint8_t> rgb_rows(const gfx::GrafPort &port)
{
    const gfx::PixMap &pm = port.pm;
    std::vector<uint8_t> rgb(size_t(pm.width) * size_t(pm.height) * 3);
    for (int y = 0; y < pm.height; ++y)
        for (int x = 0; x < pm.width; ++x) {
            uint32_t c = gfx::GetPixelRGB(&port, x, y);
            uint8_t *d = &rgb[(size_t(y) * size_t(pm.width) + size_t(x)) * 3];
            d[0] = uint8_t(c >> 16), d[1] = uint8_t(c >> 8), d[2] = uint8_t(c);
        }
    return rgb;
}

// The most pixels an image may decode to: an off-screen world of the largest screen the program
// supports (7680 x 4320, 133 MB at 32 bits), which is all a window can show of it. A larger image
// is refused by the size its header gives, before anything is decoded, so a small file cannot
// ask for gigabytes and seconds of decoding.
constexpr size_t kMaxImagePixels = size_t(7680) * 4320;

// Reads the pixels of an image whose header has been read straight into a new 32-bit offscreen.
// Every reason given for a failure begins with prefix.
gfx::GWorldPtr finish_read(const PngLib *lib, png_image &img, const std::string &prefix, std::string *why)
{
    if (img.width == 0 || img.height == 0 || img.width > 32767 || img.height > 32767 ||
        size_t(img.width) * img.height > kMaxImagePixels) {
        lib->png_image_free(&img);
        if (why)
            *why = prefix + "image too large (" + std::to_string(img.width) + " x " +
                   std::to_string(img.height) + " pixels, at most " + std::to_string(kMaxImagePixels) + ")";
        return nullptr;
    }
    img.format = PNG_FORMAT_ARGB;
    gfx::Rect r{0, 0, int16_t(img.height), int16_t(img.width)};
    gfx::GWorldPtr w = nullptr;
    if (gfx::NewGWorld(&w, 32, &r) != gfx::noErr) {
        lib->png_image_free(&img);
        if (why)
            *why = prefix + "out of memory";
        return nullptr;
    }
    // One byte a component: the world's row bytes are the stride.
    if (!lib->png_image_finish_read(&img, nullptr, w->pm.row(0), w->pm.rowBytes, nullptr)) {
        if (why)
            *why = prefix + img.message;
        gfx::DisposeGWorld(w);
        return nullptr;
    }
    return w;
}

} // namespace

bool write_png(const gfx::GrafPort &port, const std::string &path, std::string *why)
{
    const PngLib *lib = png_lib(path + ": ", why);
    if (!lib)
        return false;
    std::vector<uint8_t> rgb = rgb_rows(port);
    png_image img = blank_image();
    img.width = png_uint_32(port.pm.width);
    img.height = png_uint_32(port.pm.height);
    img.format = PNG_FORMAT_RGB;
    if (!lib->png_image_write_to_file(&img, path.c_str(), 0, rgb.data(), 0, nullptr)) {
        if (why)
            *why = path + ": " + img.message;
        return false;
    }
    return true;
}

gfx::GWorldPtr read_png(const std::string &path, std::string *why)
{
    const PngLib *lib = png_lib(path + ": ", why);
    if (!lib)
        return nullptr;
    png_image img = blank_image();
    if (!lib->png_image_begin_read_from_file(&img, path.c_str())) {
        if (why)
            *why = path + ": " + img.message;
        return nullptr;
    }
    return finish_read(lib, img, path + ": ", why);
}

bool encode_png(const gfx::GrafPort &port, std::string &out, std::string *why)
{
    const PngLib *lib = png_lib("", why);
    if (!lib)
        return false;
    std::vector<uint8_t> rgb = rgb_rows(port);
    png_image img = blank_image();
    img.width = png_uint_32(port.pm.width);
    img.height = png_uint_32(port.pm.height);
    img.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    if (!lib->png_image_write_to_memory(&img, nullptr, &size, 0, rgb.data(), 0, nullptr)) {
        if (why)
            *why = img.message;
        return false;
    }
    out.resize(size);
    if (!lib->png_image_write_to_memory(&img, out.data(), &size, 0, rgb.data(), 0, nullptr)) {
        if (why)
            *why = img.message;
        return false;
    }
    out.resize(size);
    return true;
}

// Starts reading a PNG held in memory: the library, and the image's header read, or false with
// the reason.
static bool begin_memory(const void *data, size_t size, const PngLib *&lib, png_image &img, std::string *why)
{
    lib = png_lib("", why);
    if (!lib)
        return false;
    img = blank_image();
    if (!lib->png_image_begin_read_from_memory(&img, data, size)) {
        if (why)
            *why = img.message;
        return false;
    }
    return true;
}

gfx::GWorldPtr decode_png(const void *data, size_t size, std::string *why)
{
    if (!data || !size) {
        if (why)
            *why = "no image data";
        return nullptr;
    }
    const PngLib *lib = nullptr;
    png_image img;
    if (!begin_memory(data, size, lib, img, why))
        return nullptr;
    return finish_read(lib, img, "", why);
}

bool png_size(const std::uint8_t *data, std::size_t size, int &width, int &height, std::string *why)
{
    const PngLib *lib = nullptr;
    png_image img;
    if (!begin_memory(data, size, lib, img, why))
        return false;
    width = static_cast<int>(img.width);
    height = static_cast<int>(img.height);
    lib->png_image_free(&img);
    return true;
}

} // namespace qib::images
