// Native images: pixel access, clears, rectangle copies and blends with halving or doubling,
// channel copies, scaling, flips and transposes, all in fixed point over the image's own memory.
#include "sketch/native_image.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include <GL/gl.h>

#include "platform/gl/context.h"

namespace qib::sketch {

// The read-back lands in im->data and replaces what stands there, so a change to memory has to
// follow this call, not come before it. The pixel functions below keep that order by calling
// readable() before they touch a byte.
void sync_for_memory(t_sketch_native_image *im)
{
    // in_begin points at the sketch's live flag, so the test sees the state at the moment of the
    // call. When it stops the sync, gl_newer stays set and a later call does the work.
    if (!im || !im->gl || !im->gl_newer || (im->in_begin && *im->in_begin))
        return;
    gl::Scope scope(im->gl);
    if (!scope.ok())
        return;
    // Waits until the GL commands already issued have finished, so the copy below holds their
    // results.
    glFinish();
    gl::read_pixels(im->gl, im->data, static_cast<int>(im->stride));
    im->gl_newer = false;
}

// An image without a framebuffer has nothing to keep in step, so it gets no mark.
void memory_written(t_sketch_native_image *im)
{
    if (im && im->gl)
        im->memory_newer = true;
}

// Opens no scope of its own, unlike sync_for_memory, so the caller must already have the context
// current. If a glBegin is open the mark stays set and the upload waits for a later call.
void sync_for_gl(t_sketch_native_image *im)
{
    if (!im || !im->gl || !im->memory_newer || (im->in_begin && *im->in_begin))
        return;
    gl::write_pixels(im->gl, im->data, static_cast<int>(im->stride));
    im->memory_newer = false;
}

} // namespace qib::sketch

using namespace qib::sketch;

namespace {

// Byte offsets inside a four-byte pixel. They double as the channel numbers taken by the channel
// functions, so channel 2 is red, not blue.
constexpr int kB = 0, kG = 1, kR = 2, kA = 3;

// No image holds more pixels than this (a quarter of a gigabyte), whatever the sides.
constexpr unsigned long long kMaxPixels = 1ULL << 26;

// Coordinates beyond any image are held here, so the clipping sums cannot overflow.
constexpr long kFar = 1L << 30;
long held(long v) { return std::clamp(v, -kFar, kFar); }

// Clamps to 0..1, scales and truncates: 0.5 gives 127, and only 1 or more gives 255.
unsigned char to_byte(float v)
{
    double d = v > 1 ? 1.0 : v < 0 ? 0.0 : static_cast<double>(v); // not-a-number gives 0
    // A not-a-number compares false with both > and <, so it comes through the line above
    // unchanged; the negated test catches it before the cast, which would be undefined for it.
    if (!(d >= 0))
        d = 0;
    return static_cast<unsigned char>(d * 255.0);
}

// Checks no bounds; callers test with inside() or loop within the sides. With a stride of 32,
// pixel (1, 2) starts at byte 2 * 32 + 4 * 1 = 68.
unsigned char *pixel(t_sketch_native_image *im, long x, long y) { return im->data + y * im->stride + 4 * x; }

bool inside(const t_sketch_native_image *im, long x, long y)
{
    return x >= 0 && y >= 0 && x < im->width && y < im->height;
}

// For reads of memory; for writes also mark it.
bool readable(t_sketch_native_image *im)
{
    if (!im || !im->data)
        return false;
    // Needed before writes too: a partial write over stale memory would later hand the framebuffer
    // old pixels around the new ones. The answer is true even when an open glBegin postpones the
    // sync.
    sync_for_memory(im);
    return true;
}

void fill(t_sketch_native_image *im, const unsigned char bgra[4])
{
    // Copying the four bytes into one word keeps their order in memory whatever the machine's byte
    // order.
    std::uint32_t v;
    std::memcpy(&v, bgra, 4);
    // Goes row by row because the stride may exceed width * 4; the padding at a row's end is left
    // alone.
    for (long y = 0; y < im->height; ++y) {
        auto *row = reinterpret_cast<std::uint32_t *>(im->data + y * im->stride);
        std::fill(row, row + im->width, v);
    }
    memory_written(im);
}

} // namespace

extern "C" {

t_sketch_native_imageptr sketch_native_image_new(long width, long height)
{
    // The product is taken in unsigned long long so it cannot overflow. 8192 by 8192 is exactly
    // the limit and passes; 8193 by 8192 gives null. The side limit also lets in_world in
    // pixels.cpp put both sides in 16-bit fields.
    if (width < 1 || height < 1 || width > 32767 || height > 32767 ||
        static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) > kMaxPixels)
        return nullptr;
    // Rounds the row up to a multiple of 16 bytes: width 4 gives 16, width 5 needs 20 and gets 32.
    long stride = (4 * width + 15) / 16 * 16;
    auto bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    auto *im = new (std::nothrow) t_sketch_native_image;
    if (!im)
        return nullptr;
    // No starting colour is set here, so a caller that needs one clears the image itself.
    im->data = reinterpret_cast<unsigned char *>(sysmem_newptr(bytes));
    if (!im->data) {
        delete im;
        return nullptr;
    }
    im->width = width;
    im->height = height;
    im->stride = stride;
    return im;
}

// Releases the pixels and the record; a framebuffer in im->gl is not released here.
void sketch_native_image_free(t_sketch_native_imageptr im)
{
    if (!im)
        return;
    sysmem_freeptr(im->data);
    delete im;
}

// Hands out the image's own memory, which ends with the image. Nothing here notes later writes
// through the pointer, so the writer has to call memory_written for the framebuffer to receive
// them.
unsigned char *sketch_native_image_getdata(t_sketch_native_imageptr im)
{
    if (!im)
        return nullptr;
    sync_for_memory(im);
    return im->data;
}

long sketch_native_image_getformat(t_sketch_native_imageptr) { return 0; }
long sketch_native_image_getwidth(t_sketch_native_imageptr im) { return im ? im->width : -1; }
long sketch_native_image_getheight(t_sketch_native_imageptr im) { return im ? im->height : -1; }
long sketch_native_image_getrowstride(t_sketch_native_imageptr im) { return im ? im->stride : -1; }

long sketch_native_image_getpixelchar(t_sketch_native_imageptr im, long x, long y, unsigned char *rgba)
{
    // readable() stands first because its null test protects inside(). On failure rgba is left
    // untouched, which getpixel_m in pixels.cpp relies on for its default colour.
    if (!readable(im) || !rgba || !inside(im, x, y))
        return -1;
    const unsigned char *p = pixel(im, x, y);
    rgba[0] = p[kR], rgba[1] = p[kG], rgba[2] = p[kB], rgba[3] = p[kA];
    return 0;
}

long sketch_native_image_setpixelchar(t_sketch_native_imageptr im, long x, long y, const unsigned char *rgba)
{
    if (!readable(im) || !rgba || !inside(im, x, y))
        return -1;
    unsigned char *p = pixel(im, x, y);
    p[kR] = rgba[0], p[kG] = rgba[1], p[kB] = rgba[2], p[kA] = rgba[3];
    memory_written(im);
    return 0;
}

long sketch_native_image_getpixelfloat(t_sketch_native_imageptr im, long x, long y, float *rgba)
{
    unsigned char c[4];
    // Returns before writing to rgba, so the caller's values survive a pixel outside the image.
    if (sketch_native_image_getpixelchar(im, x, y, c))
        return -1;
    for (int i = 0; i < 4; ++i)
        rgba[i] = static_cast<float>(c[i] / 255.0);
    return 0;
}

long sketch_native_image_setpixelfloat(t_sketch_native_imageptr im, long x, long y, const float *rgba)
{
    // Tested here because the components are converted before setpixelchar could see a null
    // pointer.
    if (!rgba)
        return -1;
    unsigned char c[4] = {to_byte(rgba[0]), to_byte(rgba[1]), to_byte(rgba[2]), to_byte(rgba[3])};
    return sketch_native_image_setpixelchar(im, x, y, c);
}

long sketch_native_image_clearchar(t_sketch_native_imageptr im, const unsigned char *rgba)
{
    // A missing image or colour counts as nothing to do and answers 0, unlike the single-pixel
    // functions, which answer -1.
    if (!readable(im) || !rgba)
        return 0;
    unsigned char bgra[4] = {rgba[2], rgba[1], rgba[0], rgba[3]};
    fill(im, bgra);
    return 0;
}

long sketch_native_image_clearfloat(t_sketch_native_imageptr im, const float *rgba)
{
    if (!rgba)
        return 0;
    unsigned char c[4] = {to_byte(rgba[0]), to_byte(rgba[1]), to_byte(rgba[2]), to_byte(rgba[3])};
    return sketch_native_image_clearchar(im, c);
}

long sketch_native_image_clearchannelchar(t_sketch_native_imageptr im, long channel, unsigned char value)
{
    // Stands before the channel test, so a null image answers 0 even with a bad channel.
    if (!im)
        return 0;
    if (channel < 0 || channel > 3)
        return -1;
    if (!readable(im))
        return 0;
    for (long y = 0; y < im->height; ++y) {
        // Starts at the channel's byte in the row's first pixel; steps of 4 then stay on that
        // channel.
        unsigned char *p = im->data + y * im->stride + channel;
        for (long x = 0; x < im->width; ++x, p += 4)
            *p = value;
    }
    memory_written(im);
    return 0;
}

long sketch_native_image_clearchannelfloat(t_sketch_native_imageptr im, long channel, float value)
{
    return sketch_native_image_clearchannelchar(im, channel, to_byte(value));
}

long sketch_native_image_copypixels(t_sketch_native_imageptr dst, t_sketch_native_imageptr src, long flags,
                                    long dstx, long dsty, long dstwidth, long dstheight, long srcx, long srcy,
                                    long srcwidth, long srcheight, float alpha)
{
    if (!readable(dst) || !readable(src))
        return -1;
    // Flag 1 averages 2x2 source blocks into one pixel, 2 writes a pixel as a 2x2 block, 4 blends
    // over the destination, and 8 uses the alpha argument in place of the source's own alpha.
    const bool halve = flags & 1, twice = flags & 2, blend = flags & 4, given_alpha = flags & 8;
    dstx = held(dstx), dsty = held(dsty), dstwidth = held(dstwidth), dstheight = held(dstheight);
    srcx = held(srcx), srcy = held(srcy), srcwidth = held(srcwidth), srcheight = held(srcheight);
    // Effective sizes in the undoubled units of each image.
    long sw = halve ? src->width / 2 : src->width, sh = halve ? src->height / 2 : src->height;
    long dw = twice ? dst->width / 2 : dst->width, dh = twice ? dst->height / 2 : dst->height;
    // A size below 1 stands for the whole source. The destination size takes part only in the
    // first rejection test: nothing is stretched, and the copied size comes from the source
    // rectangle.
    if (srcwidth < 1)
        srcwidth = sw;
    if (srcheight < 1)
        srcheight = sh;
    if (dstwidth < 1)
        dstwidth = sw;
    if (dstheight < 1)
        dstheight = sh;
    // A negative source start moves to 0 without shortening the rectangle.
    srcx = std::max(0L, srcx);
    srcy = std::max(0L, srcy);
    // Captures by reference, so the second call sees the origins as moved by the clipping. A start
    // equal to the side passes here and is caught by the w < 1 or h < 1 test.
    auto rejected = [&](long w, long h, long dwid, long dhei) {
        return dstx > dw || dsty > dh || srcx > sw || srcy > sh || dwid + dstx < 1 || dhei + dsty < 1 ||
               w + srcx < 1 || h + srcy < 1;
    };
    if (rejected(srcwidth, srcheight, dstwidth, dstheight))
        return 0;
    long w = srcwidth, h = srcheight;
    // The part hanging off the left edge is skipped in the source as well: dstx -3 with w 10
    // becomes srcx + 3, w 7, dstx 0.
    if (dstx < 0) {
        srcx -= dstx;
        w += dstx;
        dstx = 0;
    }
    if (dsty < 0) {
        srcy -= dsty;
        h += dsty;
        dsty = 0;
    }
    // Cuts the rectangle to what both images can hold: with dw 100 and dstx 95, at most 5 columns
    // remain.
    w = std::min(w, dw - dstx);
    h = std::min(h, dh - dsty);
    w = std::min(w, sw - srcx);
    h = std::min(h, sh - srcy);
    if (w < 1 || h < 1 || rejected(w, h, w, h))
        return 0;
    float a = alpha >= 0.0f ? std::min(alpha, 1.0f) : 0.0f; // not-a-number gives 0
    // A given alpha may be stored as a byte, so it scales to 255. Otherwise it multiplies the
    // source alpha and is shifted down by 8, so it scales to 256: full alpha then keeps 255 * 256
    // >> 8 = 255.
    auto A = static_cast<long>(a * (given_alpha ? 255.0f : 256.0f));
    const long sstep = halve ? 2 : 1, dstep = twice ? 2 : 1;
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x) {
            // Top left of the source block. Since sw and sh were halved rounding down, the
            // neighbours to the right and below stay inside: width 5 gives sw 2 and reads columns
            // 0 to 3.
            const unsigned char *s = src->data + (srcy + y) * sstep * src->stride + (srcx + x) * sstep * 4;
            unsigned char S[4];
            if (halve) {
                const unsigned char *s2 = s + src->stride;
                // The mean of four pixels, truncated: 10, 11, 11, 11 sum to 43 and give 10.
                for (int c = 0; c < 4; ++c)
                    S[c] = static_cast<unsigned char>((s[c] + s[4 + c] + s2[c] + s2[4 + c]) >> 2);
            } else {
                std::memcpy(S, s, 4);
            }
            for (long by = 0; by < dstep; ++by)
                for (long bx = 0; bx < dstep; ++bx) {
                    unsigned char *d =
                        dst->data + ((dsty + y) * dstep + by) * dst->stride + ((dstx + x) * dstep + bx) * 4;
                    if (!blend) {
                        std::memcpy(d, S, 4);
                        if (given_alpha)
                            d[kA] = static_cast<unsigned char>(A);
                        continue;
                    }
                    // With alpha 0.5 and a source alpha of 200 this is 128 * 200 >> 8 = 100,
                    // leaving 156 for the destination.
                    long wgt = given_alpha ? A : (A * S[kA]) >> 8;
                    long rest;
                    // Rounds a nearly full weight up to 256 so that opaque pixels replace exactly;
                    // with 255, white over black would give 254.
                    if (wgt >= 255) {
                        wgt = 256;
                        rest = 0;
                    } else {
                        rest = 256 - wgt;
                    }
                    // Blends the colour and leaves the destination's alpha as it was. With weight
                    // 100, 200 over 100 gives (20000 + 15600) >> 8 = 139.
                    for (int c : {kB, kG, kR})
                        d[c] = static_cast<unsigned char>((S[c] * wgt + d[c] * rest) >> 8);
                }
        }
    memory_written(dst);
    return 0;
}

long sketch_native_image_copychannel(t_sketch_native_imageptr dst, t_sketch_native_imageptr src, long flags,
                                     long dstchannel, long srcchannel, float amount)
{
    if (!dst || !src || dstchannel < 0 || dstchannel > 3 || srcchannel < 0 || srcchannel > 3)
        return -1;
    if (!readable(dst) || !readable(src))
        return -1;
    // Works on the area common to both images, from the top left corner.
    long w = std::min(dst->width, src->width), h = std::min(dst->height, src->height);
    // Amounts are held to a range whose products still fit; inside it the results wrap as stated.
    const float held_amount = amount >= -1048576.0f ? std::min(amount, 1048576.0f) : -1048576.0f;
    // The amount matters only with flag 4. At 0.5, k is 128, an even mix. Beyond 1 the mix
    // overshoots: at 2, source 200 over 100 gives 300, which is stored as 44.
    auto k = static_cast<long>(held_amount * 256.0f);
    const bool blend = flags & 4, invert = flags & 16;
    for (long y = 0; y < h; ++y) {
        const unsigned char *s = src->data + y * src->stride + srcchannel;
        unsigned char *d = dst->data + y * dst->stride + dstchannel;
        for (long x = 0; x < w; ++x, s += 4, d += 4) {
            // The source is inverted before it is blended.
            long v = invert ? 255 - *s : *s;
            *d = blend ? static_cast<unsigned char>((v * k + *d * (256 - k)) >> 8)
                       : static_cast<unsigned char>(v);
        }
    }
    memory_written(dst);
    return 0;
}

long sketch_native_image_adjustchannel(t_sketch_native_imageptr im, long channel, float scale, float offset)
{
    if (!readable(im) || channel < 0 || channel > 3)
        return -1;
    // The scale is in 256ths and the offset in byte steps, both truncated. Scale 1.5 with offset
    // -0.1 gives 384 and -25, so 100 becomes 150 - 25 = 125, while 200 reaches 275 and is held at
    // 255.
    auto s = static_cast<long long>(static_cast<double>(scale) * 256.0);
    auto o = static_cast<long long>(static_cast<double>(offset) * 255.0);
    for (long y = 0; y < im->height; ++y) {
        unsigned char *p = im->data + y * im->stride + channel;
        for (long x = 0; x < im->width; ++x, p += 4)
            *p = static_cast<unsigned char>(std::clamp(((*p * s) >> 8) + o, 0LL, 255LL));
    }
    memory_written(im);
    return 0;
}

long sketch_native_image_to_bitwrap(t_sketch_native_imageptr im, t_bitwrap *bw)
{
    if (!im || !bw)
        return -1;
    // bitwrap_set is given the image's own pointer, so GL's drawing must be in memory first.
    // Writes made through bw are not marked here.
    sync_for_memory(im);
    bitwrap_set(bw, im->data, im->width, im->height, im->stride, 4, 8);
    bw->reserved = nullptr;
    return 0;
}

long sketch_native_image_channel_sym2int(t_symbol *s)
{
    // gensym gives one pointer per name, so comparing pointers is enough. An unknown name gives
    // -1, a number the channel range tests refuse.
    static t_symbol *red = gensym("red"), *green = gensym("green"), *blue = gensym("blue"),
                    *alpha = gensym("alpha");
    if (s == red)
        return kR;
    if (s == green)
        return kG;
    if (s == blue)
        return kB;
    if (s == alpha)
        return kA;
    return -1;
}

long sketch_native_image_flip(t_sketch_native_imageptr im, long horizontal, long vertical)
{
    if (!readable(im))
        return -1;
    // Reverses whole pixels as 32-bit words, so the channels inside a pixel keep their order.
    if (horizontal && im->height >= 1 && im->width >= 2)
        for (long y = 0; y < im->height; ++y) {
            auto *row = reinterpret_cast<std::uint32_t *>(im->data + y * im->stride);
            std::reverse(row, row + im->width);
        }
    // Swaps rows from the outside in. With 5 rows, 0 and 1 trade with 4 and 3, and the middle row
    // stays.
    if (vertical && im->height >= 2)
        for (long y = 0; y < im->height / 2; ++y)
            std::swap_ranges(im->data + y * im->stride, im->data + y * im->stride + im->width * 4,
                             im->data + (im->height - 1 - y) * im->stride);
    memory_written(im);
    return 0;
}

long sketch_native_image_swapxy(t_sketch_native_imageptr dst, t_sketch_native_imageptr src)
{
    if (!readable(dst) || !readable(src))
        return -1;
    // The source's columns become the destination's rows, so a 4 by 3 source fills a 3 by 4
    // destination; what does not fit is cropped. The two images must differ, since in one image
    // later reads would meet pixels already overwritten.
    long rows = std::min(src->width, dst->height), cols = std::min(src->height, dst->width);
    for (long r = 0; r < rows; ++r)
        for (long c = 0; c < cols; ++c)
            std::memcpy(pixel(dst, c, r), pixel(src, r, c), 4);
    memory_written(dst);
    return 0;
}

} // extern "C"
