// JPEG and GIF beside PNG: decoders of image bytes into new 32-bit worlds, under the same pixel
// bound as PNG, and the natural size of an image without decoding its pixels. Every failure
// gives a reason; no decoder reads outside the bytes it is given. Main thread (touches only its
// arguments).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/gfx/port.h"

namespace qib::images {

// No side above this and no more pixels than kMaxImagePixels, whatever a header claims.
constexpr int kMaxImageSide = 32767;
constexpr std::size_t kMaxImagePixels = std::size_t(1) << 26;

enum class ImageKind { unknown, png, jpeg, gif };
// The kind the first bytes show.
ImageKind image_kind(const std::uint8_t *data, std::size_t size);

gfx::GWorldPtr decode_jpeg(const std::uint8_t *data, std::size_t size, std::string *why = nullptr);
// The frame of an animated GIF shown at time_ms by the frames' delays: a negative time gives the
// first frame, a time past the end the last. Still images ignore the time.
gfx::GWorldPtr decode_gif(const std::uint8_t *data, std::size_t size, double time_ms,
                          std::string *why = nullptr);
// Any of the three kinds; null with a reason for a kind none of them reads.
gfx::GWorldPtr decode_image(const std::uint8_t *data, std::size_t size, double time_ms,
                            std::string *why = nullptr);
// The natural size from the header; false with a reason when it cannot be read.
bool image_size(const std::uint8_t *data, std::size_t size, int &width, int &height,
                std::string *why = nullptr);

} // namespace qib::images
