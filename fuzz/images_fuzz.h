// One input of the image decoder fuzz target, shared by the libFuzzer target (fuzz/images_fuzz.cpp)
// and the seed replay test (tests/media): the bytes are sized and decoded as PNG, JPEG or GIF at a
// few times. Answers "" or what went wrong (a world outside the pixel bound, or a size that the
// header and the decoded pixels disagree on).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/gfx/port.h"
#include "platform/images/decoders.h"

namespace qib::fuzz {

inline std::string images_one(const std::uint8_t *data, std::size_t size)
{
    namespace im = qib::images;
    const im::ImageKind kind = im::image_kind(data, size);
    int w = 0, h = 0;
    const bool sized = im::image_size(data, size, w, h);
    for (double t : {-1.0, 0.0, 150.0, 1e12}) {
        std::string why;
        gfx::GWorldPtr world = im::decode_image(data, size, t, &why);
        if (!world) {
            if (why.empty())
                return "no reason for a failed decode";
            continue;
        }
        const int dw = world->pm.width, dh = world->pm.height;
        gfx::DisposeGWorld(world);
        if (kind == im::ImageKind::unknown)
            return "a world from bytes of no known kind";
        if (dw < 1 || dh < 1 || dw > im::kMaxImageSide || dh > im::kMaxImageSide ||
            std::size_t(dw) * std::size_t(dh) > im::kMaxImagePixels)
            return "a world of " + std::to_string(dw) + " x " + std::to_string(dh);
        if (!sized)
            return "decoded, but its size could not be read";
        // A GIF's logical screen is its size; each format's frame is drawn within it.
        if (kind != im::ImageKind::gif && (dw != w || dh != h))
            return "header " + std::to_string(w) + " x " + std::to_string(h) + ", pixels " +
                   std::to_string(dw) + " x " + std::to_string(dh);
    }
    return "";
}

} // namespace qib::fuzz
