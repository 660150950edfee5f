// The choice among the decoders by the image's first bytes.
#include "platform/images/decoders.h"

#include <cstring>

#include "platform/images/png.h"

namespace qib::images {

// These are not in decoders.h, so the signatures here must match the definitions, such as gif_size
// in gif.cpp, or the link fails.
bool png_size(const std::uint8_t *data, std::size_t size, int &width, int &height, std::string *why);
bool jpeg_size(const std::uint8_t *data, std::size_t size, int &width, int &height, std::string *why);
bool gif_size(const std::uint8_t *data, std::size_t size, int &width, int &height, std::string *why);

// Each test checks the length before it compares, so short input is never read past its end and
// comes out as unknown.
ImageKind image_kind(const std::uint8_t *d, std::size_t n)
{
    if (!d)
        return ImageKind::unknown;
    if (n >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0)
        return ImageKind::png;
    // The start-of-image marker and the first byte of the marker that follows it.
    if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF)
        return ImageKind::jpeg;
    if (n >= 6 && (std::memcmp(d, "GIF87a", 6) == 0 || std::memcmp(d, "GIF89a", 6) == 0))
        return ImageKind::gif;
    return ImageKind::unknown;
}

// The bytes alone choose the decoder. Only GIF uses the time. The caller may pass a null `why`, so
// it is tested before it is written.
gfx::GWorldPtr decode_image(const std::uint8_t *data, std::size_t size, double time_ms, std::string *why)
{
    switch (image_kind(data, size)) {
    case ImageKind::png:
        return decode_png(data, size, why);
    case ImageKind::jpeg:
        return decode_jpeg(data, size, why);
    case ImageKind::gif:
        return decode_gif(data, size, time_ms, why);
    default:
        if (why)
            *why = "not an image this program reads";
        return nullptr;
    }
}

// Chooses as decode_image does, so both refuse the same unknown kinds; on failure the false result
// is what counts, not width and height.
bool image_size(const std::uint8_t *data, std::size_t size, int &width, int &height, std::string *why)
{
    switch (image_kind(data, size)) {
    case ImageKind::png:
        return png_size(data, size, width, height, why);
    case ImageKind::jpeg:
        return jpeg_size(data, size, width, height, why);
    case ImageKind::gif:
        return gif_size(data, size, width, height, why);
    default:
        if (why)
            *why = "not an image this program reads";
        return false;
    }
}

} // namespace qib::images
