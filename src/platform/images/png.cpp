// PNG through libpng's simplified interface, which checks the file for us. libpng is opened at
// the first PNG a run reads or writes.
#include "platform/images/png.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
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

// Whether the PNG's chunks before its pixels say how its values are encoded (gAMA, sRGB, iCCP).
// Reads at most the chunk headers, each within the bytes given; a damaged file answers false.
bool names_colour_space(const uint8_t *data, size_t size)
{
    size_t at = 8; // past the signature
    while (at + 8 <= size) {
        const uint32_t len = uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 |
                             uint32_t(data[at + 2]) << 8 | uint32_t(data[at + 3]);
        const char *type = reinterpret_cast<const char *>(data + at + 4);
        if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0)
            return false;
        if (std::memcmp(type, "gAMA", 4) == 0 || std::memcmp(type, "sRGB", 4) == 0 ||
            std::memcmp(type, "iCCP", 4) == 0)
            return true;
        if (len > size - at - 8 || size - at - 8 - len < 4)
            return false;
        at += 12 + size_t(len);
    }
    return false;
}

// The same for a file, reading its chunk headers and seeking past their bodies.
bool file_names_colour_space(const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    bool names = false;
    uint8_t ch[8];
    if (std::fread(ch, 1, 8, f) == 8) {
        // Ancillary chunks before the pixels are few; the bound keeps a damaged file short.
        for (int k = 0; k < 1024 && std::fread(ch, 1, 8, f) == 8; ++k) {
            const char *type = reinterpret_cast<const char *>(ch + 4);
            if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0)
                break;
            if (std::memcmp(type, "gAMA", 4) == 0 || std::memcmp(type, "sRGB", 4) == 0 ||
                std::memcmp(type, "iCCP", 4) == 0) {
                names = true;
                break;
            }
            const uint32_t len = uint32_t(ch[0]) << 24 | uint32_t(ch[1]) << 16 | uint32_t(ch[2]) << 8 | ch[3];
            if (len > 0x7fffffffu || std::fseek(f, long(len) + 4, SEEK_CUR) != 0)
                break;
        }
    }
    std::fclose(f);
    return names;
}

// A 16-bit image read as its own values, each channel taken to 8 bits: the simplified reader takes
// 16-bit samples without a colour-space chunk as linear light and would re-encode them for the
// screen, which no other decoder does. The linear reader premultiplies by alpha; that is undone.
bool read_16bit_as_is(const PngLib *lib, png_image &img, std::vector<uint8_t> &argb)
{
    img.format = PNG_FORMAT_LINEAR_RGB_ALPHA;
    std::vector<uint16_t> buf(PNG_IMAGE_SIZE(img) / sizeof(uint16_t));
    if (!lib->png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr))
        return false;
    argb.assign(size_t(img.width) * img.height * 4, 0);
    auto to8 = [](uint32_t v) { return uint8_t((v * 255u + 32767u) / 65535u); };
    for (size_t i = 0, n = size_t(img.width) * img.height; i < n; ++i) {
        const uint16_t *px = &buf[i * 4];
        const uint32_t a = px[3];
        uint8_t *d = &argb[i * 4];
        d[0] = to8(a);
        for (int c = 0; c < 3; ++c) {
            uint32_t v = px[c];
            if (a != 65535)
                v = a ? std::min<uint32_t>(65535u, (v * 65535u + a / 2) / a) : 0;
            d[1 + c] = to8(v);
        }
    }
    return true;
}

// The most pixels an image may decode to: an off-screen world of the largest screen the program
// supports (7680 x 4320, 133 MB at 32 bits), which is all a window can show of it. A larger image
// is refused by the size its header gives, before anything is decoded, so a small file cannot
// ask for gigabytes and seconds of decoding.
constexpr size_t kMaxImagePixels = size_t(7680) * 4320;

// Reads the pixels of an image whose header has been read into a new 32-bit offscreen, straight
// into it unless a 16-bit image is read as it is. Every reason given for a failure begins with
// prefix. `as_is`: a 16-bit image is read without any gamma conversion (its file names no colour
// space).
gfx::GWorldPtr finish_read(const PngLib *lib, png_image &img, const std::string &prefix, std::string *why,
                           bool as_is = false)
{
    if (img.width == 0 || img.height == 0 || img.width > 32767 || img.height > 32767 ||
        size_t(img.width) * img.height > kMaxImagePixels) {
        lib->png_image_free(&img);
        if (why)
            *why = prefix + "image too large (" + std::to_string(img.width) + " x " +
                   std::to_string(img.height) + " pixels, at most " + std::to_string(kMaxImagePixels) + ")";
        return nullptr;
    }
    gfx::Rect r{0, 0, int16_t(img.height), int16_t(img.width)};
    gfx::GWorldPtr w = nullptr;
    if (gfx::NewGWorld(&w, 32, &r) != gfx::noErr) {
        lib->png_image_free(&img);
        if (why)
            *why = prefix + "out of memory";
        return nullptr;
    }
    bool read = false;
    if (as_is && (img.format & PNG_FORMAT_FLAG_LINEAR)) {
        std::vector<uint8_t> buf;
        read = read_16bit_as_is(lib, img, buf);
        for (uint32_t y = 0; read && y < img.height; ++y)
            std::memcpy(w->pm.row(int(y)), &buf[size_t(y) * img.width * 4], size_t(img.width) * 4);
    } else {
        // One byte a component: the world's row bytes are the stride.
        img.format = PNG_FORMAT_ARGB;
        read = lib->png_image_finish_read(&img, nullptr, w->pm.row(0), w->pm.rowBytes, nullptr);
    }
    if (!read) {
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
    return finish_read(lib, img, path + ": ", why, !file_names_colour_space(path));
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
    return finish_read(lib, img, "", why, !names_colour_space(static_cast<const uint8_t *>(data), size));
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
