// GIF through giflib, a frame at a time: each frame's size is checked before its pixels are
// read, frames are composed onto the logical screen with their disposal methods, and the frame
// shown at the asked time is the answer.
#include <algorithm>
#include <cstring>
#include <vector>

#include <gif_lib.h>

#include "platform/dl/system_lib.h"
#include "platform/images/decoders.h"

namespace qib::images {

namespace {

// giflib is opened at the first GIF a run reads.
#define QIB_GIF_FUNCTIONS(X)                                                                                 \
    X(GifErrorString)                                                                                        \
    X(DGifOpen)                                                                                              \
    X(DGifCloseFile)                                                                                         \
    X(DGifGetRecordType)                                                                                     \
    X(DGifGetExtension)                                                                                      \
    X(DGifGetExtensionNext)                                                                                  \
    X(DGifExtensionToGCB)                                                                                    \
    X(DGifGetImageDesc)                                                                                      \
    X(DGifGetLine)
// Each giflib function called through `lib` has to be in the list above.
QIB_SYSTEM_LIBRARY(GifLib, "libgif.so.7", QIB_GIF_FUNCTIONS)

struct Source {
    // Bytes borrowed from the caller. giflib keeps a pointer to this struct, so it must outlive
    // the Gif: callers declare it first, which destroys it last. pos never passes size.
    const std::uint8_t *data;
    std::size_t size, pos;
};

// giflib's read callback. It hands over what is left when less than `n` remains: with 10 bytes,
// pos 8 and 4 asked for, it copies 2 and returns 2. A negative count reads nothing.
int read_bytes(GifFileType *gif, GifByteType *buf, int n)
{
    auto *s = static_cast<Source *>(gif->UserData);
    std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(n < 0 ? 0 : n), s->size - s->pos);
    std::memcpy(buf, s->data + s->pos, k);
    s->pos += k;
    return static_cast<int>(k);
}

// giflib's text for an error code; it has none for codes it does not know (0 among them).
std::string gif_error_text(const GifLib *lib, int code)
{
    const char *text = lib->GifErrorString(code);
    return text ? std::string(text) : "GIF error " + std::to_string(code);
}

// Owns the giflib handle and closes it on every return path; when the open failed there is nothing
// to close.
struct Gif {
    const GifLib *lib = nullptr;
    GifFileType *f = nullptr;
    ~Gif()
    {
        int err = 0;
        if (f)
            lib->DGifCloseFile(f, &err);
    }
    std::string error() const { return gif_error_text(lib, f ? f->Error : D_GIF_ERR_READ_FAILED); }
};

// Canvas pixels are packed with alpha in the high byte, then red, green and blue.
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

struct Frame {
    // The frame's place on the logical screen; it may reach past the edges, so its users clip it.
    int left = 0, top = 0, width = 0, height = 0;
    int disposal = 0; // 2 background, 3 previous
};

// The logical screen between frames, row by row. `saved` is the canvas from before the last frame,
// kept only when that frame asks to be undone; `last` tells dispose what to clear.
struct Composer {
    int width, height;
    std::vector<std::uint32_t> canvas, saved;
    Frame last;

    // Runs just before the next frame is drawn, not after its own, so the frame that is the answer
    // is still on the canvas. Other disposal modes leave the canvas as it is.
    void dispose()
    {
        if (last.disposal == 2) {
            // Clears to white, clipped to the screen: a frame at left 90, 20 wide, on a screen 100
            // wide clears columns 90 to 99.
            for (int y = std::max(0, last.top); y < std::min(height, last.top + last.height); ++y)
                for (int x = std::max(0, last.left); x < std::min(width, last.left + last.width); ++x)
                    canvas[std::size_t(y) * std::size_t(width) + std::size_t(x)] = kWhite;
        } else if (last.disposal == 3 && !saved.empty()) {
            canvas = saved;
        }
    }
};

gfx::GWorldPtr to_world(const Composer &c, std::string *why)
{
    // The order is top, left, bottom, right. The casts fit because open refuses any side above
    // kMaxImageSide, 32767.
    gfx::Rect r{0, 0, int16_t(c.height), int16_t(c.width)};
    gfx::GWorldPtr w = nullptr;
    if (gfx::NewGWorld(&w, 32, &r) != gfx::noErr) {
        if (why)
            *why = "out of memory";
        return nullptr;
    }
    for (int y = 0; y < c.height; ++y) {
        std::uint8_t *d = w->pm.row(y);
        for (int x = 0; x < c.width; ++x) {
            std::uint32_t v = c.canvas[std::size_t(y) * std::size_t(c.width) + std::size_t(x)];
            // Stores A, R, G, B in that order whatever the machine's byte order: 0xFF102030
            // becomes FF, 10, 20, 30.
            d[x * 4] = std::uint8_t(v >> 24), d[x * 4 + 1] = std::uint8_t(v >> 16);
            d[x * 4 + 2] = std::uint8_t(v >> 8), d[x * 4 + 3] = std::uint8_t(v);
        }
    }
    return w;
}

// Returns false so that a failing function can set the reason and leave in one statement.
bool fail(std::string *why, const std::string &text)
{
    if (why)
        *why = text;
    return false;
}

// Reads one frame's pixels onto the canvas.
bool read_frame(Gif &g, Composer &c, const GraphicsControlBlock &gcb, std::string *why)
{
    const GifImageDesc &d = g.f->Image;
    // Checked before the line buffer is allocated; the product is taken in size_t so that it
    // cannot overflow an int.
    if (d.Width <= 0 || d.Height <= 0 || std::size_t(d.Width) * std::size_t(d.Height) > kMaxImagePixels)
        return fail(why, "frame too large");
    // A frame's own colour map goes before the one for the whole file.
    const ColorMapObject *map = d.ColorMap ? d.ColorMap : g.f->SColorMap;
    if (!map)
        return fail(why, "no colour map");
    // The copy must be taken before the first pixel is drawn, as it is what dispose puts back.
    c.saved = gcb.DisposalMode == DISPOSE_PREVIOUS ? c.canvas : std::vector<std::uint32_t>();
    std::vector<GifPixelType> line(static_cast<std::size_t>(d.Width));
    // Interlaced rows come in four passes. For 8 rows the order is 0, then 4, then 2 and 6, then
    // 1, 3, 5 and 7.
    static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    int passes = d.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        int start = d.Interlace ? kStart[pass] : 0, step = d.Interlace ? kStep[pass] : 1;
        for (int row = start; row < d.Height; row += step) {
            // The pixels are one continuous stream, so a row that falls off the screen still has
            // to be read before it is skipped.
            if (g.lib->DGifGetLine(g.f, line.data(), d.Width) == GIF_ERROR)
                return fail(why, g.error());
            int y = d.Top + row;
            if (y < 0 || y >= c.height)
                continue;
            for (int col = 0; col < d.Width; ++col) {
                int x = d.Left + col, index = line[static_cast<std::size_t>(col)];
                // A skipped pixel keeps what earlier frames left there. NO_TRANSPARENT_COLOR is
                // -1, which matches no index.
                if (x < 0 || x >= c.width || index == gcb.TransparentColor || index >= map->ColorCount)
                    continue;
                const GifColorType &k = map->Colors[index];
                c.canvas[std::size_t(y) * std::size_t(c.width) + std::size_t(x)] =
                    0xFF000000u | std::uint32_t(k.Red) << 16 | std::uint32_t(k.Green) << 8 | k.Blue;
            }
        }
    }
    c.last = {d.Left, d.Top, d.Width, d.Height, gcb.DisposalMode};
    return true;
}

bool open(Gif &g, Source &src, std::string *why)
{
    int err = 0;
    std::string missing;
    if (!(g.lib = GifLib::get(&missing)))
        return fail(why, missing);
    g.f = g.lib->DGifOpen(&src, read_bytes, &err);
    // Without a handle there is no f->Error, so the code comes from `err`.
    if (!g.f)
        return fail(why, gif_error_text(g.lib, err));
    // Bounds the canvas before it is allocated. Both tests are needed: 32767 by 32767 passes the
    // side limit but is far above the 67108864 pixels allowed.
    if (g.f->SWidth <= 0 || g.f->SHeight <= 0 || g.f->SWidth > kMaxImageSide ||
        g.f->SHeight > kMaxImageSide ||
        std::size_t(g.f->SWidth) * std::size_t(g.f->SHeight) > kMaxImagePixels)
        return fail(why, "image too large");
    return true;
}

} // namespace

// Gives the logical screen's size, not a frame's; it does not look for an image, so a file without
// frames still has a size.
bool gif_size(const std::uint8_t *data, std::size_t size, int &width, int &height, std::string *why)
{
    // Null data counts as empty input, whatever size was given.
    Source src{data, data ? size : 0, 0};
    Gif g;
    if (!open(g, src, why))
        return false;
    width = g.f->SWidth;
    height = g.f->SHeight;
    return true;
}

gfx::GWorldPtr decode_gif(const std::uint8_t *data, std::size_t size, double time_ms, std::string *why)
{
    Source src{data, data ? size : 0, 0};
    Gif g;
    if (!open(g, src, why))
        return nullptr;
    Composer c{g.f->SWidth, g.f->SHeight, {}, {}, {}};
    // Pixels that no frame covers stay white.
    c.canvas.assign(std::size_t(c.width) * std::size_t(c.height), kWhite);
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    double start = 0;
    int frames = 0;
    for (;;) {
        GifRecordType type;
        // A damaged record fails the whole decode, but only when it comes before the loop has
        // stopped at the wanted frame.
        if (g.lib->DGifGetRecordType(g.f, &type) == GIF_ERROR) {
            fail(why, g.error());
            return nullptr;
        }
        if (type == TERMINATE_RECORD_TYPE)
            break;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType *ext = nullptr;
            if (g.lib->DGifGetExtension(g.f, &code, &ext) == GIF_ERROR) {
                fail(why, g.error());
                return nullptr;
            }
            // ext[0] is the block's length, and a graphics control block needs 4 bytes. Its values
            // wait in gcb for the next image.
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4)
                g.lib->DGifExtensionToGCB(ext[0], ext + 1, &gcb);
            // All sub-blocks must be read, until ext turns null, before the next record type can
            // be asked for.
            while (ext) {
                if (g.lib->DGifGetExtensionNext(g.f, &ext) == GIF_ERROR) {
                    fail(why, g.error());
                    return nullptr;
                }
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE)
            continue;
        if (g.lib->DGifGetImageDesc(g.f) == GIF_ERROR) {
            fail(why, g.error());
            return nullptr;
        }
        if (frames > 0)
            c.dispose();
        if (!read_frame(g, c, gcb, why))
            return nullptr;
        ++frames;
        // Delays are in hundredths of a second. With delays of 10 and 20 the frames end at 100 and
        // 300 ms, so 150 picks the second. A frame with no delay is passed over unless it is the
        // last or the time is negative.
        double end = start + gcb.DelayTime * 10.0;
        if (time_ms < end || time_ms < 0)
            break; // the frame shown at that time
        start = end;
        // Control values hold for one image only; without the reset, a frame lacking its own would
        // inherit the delay, transparency and disposal of the one before.
        gcb = {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    }
    if (!frames) {
        fail(why, "no image in the file");
        return nullptr;
    }
    // When the time lies past the end, the loop stopped at the terminator without disposing, so
    // the canvas still shows the last frame.
    return to_world(c, why);
}

} // namespace qib::images
