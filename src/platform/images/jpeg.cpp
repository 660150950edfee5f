// JPEG through libjpeg (the reference decoder), with an error manager that returns to the caller
// instead of exiting. Output is RGB whatever the file's colour space (grey and CMYK converted).
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "platform/dl/system_lib.h"
#include "platform/images/decoders.h"

namespace qib::images {

namespace {

// libjpeg is opened at the first JPEG a run reads.
#define QIB_JPEG_FUNCTIONS(X)                                                                                \
    X(jpeg_std_error)                                                                                        \
    X(jpeg_CreateDecompress)                                                                                 \
    X(jpeg_mem_src)                                                                                          \
    X(jpeg_read_header)                                                                                      \
    X(jpeg_start_decompress)                                                                                 \
    X(jpeg_read_scanlines)                                                                                   \
    X(jpeg_finish_decompress)                                                                                \
    X(jpeg_destroy_decompress)
QIB_SYSTEM_LIBRARY(JpegLib, "libjpeg.so.62", QIB_JPEG_FUNCTIONS)

struct ErrorMgr {
    // Has to stay the first member: on_error and on_message get back to the ErrorMgr by casting
    // cinfo->err, which works because a struct and its first member share an address.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool cut; // the data ended before the image did
};

// libjpeg expects error_exit not to return. The text is formatted before the jump, because the
// landing place in run destroys the decompressor.
void on_error(j_common_ptr cinfo)
{
    auto *e = reinterpret_cast<ErrorMgr *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    std::longjmp(e->jump, 1);
}

// Warnings stay quiet, but data that ends early fails the image rather than showing grey rows.
void on_message(j_common_ptr cinfo, int level)
{
    // Warnings arrive as level -1, trace messages as 0 and up. Decoding goes on after this one
    // with filler data, so the flag is read only at the end of run.
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF)
        reinterpret_cast<ErrorMgr *>(cinfo->err)->cut = true;
}

// The decoding itself, kept free of objects with destructors so that the error jump is safe.
// Answers false with the library's message in err->message.
bool run(const JpegLib *lib, jpeg_decompress_struct *cinfo, ErrorMgr *err, const std::uint8_t *data,
         std::size_t size, bool pixels, int *width, int *height, gfx::GWorldPtr *out,
         std::uint8_t *row_buf_holder[1], const char **why)
{
    // jpeg_std_error fills in the whole table, so the two handlers are replaced after it. All of
    // this precedes jpeg_CreateDecompress, which can itself report an error.
    cinfo->err = lib->jpeg_std_error(&err->pub);
    err->pub.error_exit = on_error;
    err->pub.emit_message = on_message;
    err->message[0] = 0;
    err->cut = false;
    // on_error lands here. *why is still null then, which tells decode to use err->message, and a
    // world already made stays in *out for decode to dispose of.
    if (setjmp(err->jump)) {
        lib->jpeg_destroy_decompress(cinfo);
        return false;
    }
    lib->jpeg_CreateDecompress(cinfo, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
    // The source reads straight from data without copying it, so the bytes must outlive the
    // decoding.
    lib->jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
    lib->jpeg_read_header(cinfo, TRUE);
    *width = static_cast<int>(cinfo->image_width);
    *height = static_cast<int>(cinfo->image_height);
    // A size query leaves before the limits below, so jpeg_size also reports dimensions that
    // decode_jpeg refuses.
    if (!pixels) {
        lib->jpeg_destroy_decompress(cinfo);
        return true;
    }
    // The side limit also keeps each row within the kMaxImageSide * 3 bytes that decode sets aside
    // for it.
    if (cinfo->image_width == 0 || cinfo->image_height == 0 || cinfo->image_width > kMaxImageSide ||
        cinfo->image_height > kMaxImageSide ||
        std::size_t(cinfo->image_width) * cinfo->image_height > kMaxImagePixels) {
        *why = "image too large";
        lib->jpeg_destroy_decompress(cinfo);
        return false;
    }
    // jpeg_read_header chooses a default here and jpeg_start_decompress acts on it, so the choice
    // has to be made between the two.
    cinfo->out_color_space = JCS_RGB;
    lib->jpeg_start_decompress(cinfo);
    gfx::Rect r{0, 0, int16_t(cinfo->output_height), int16_t(cinfo->output_width)};
    if (gfx::NewGWorld(out, 32, &r) != gfx::noErr) {
        *why = "out of memory";
        lib->jpeg_destroy_decompress(cinfo);
        return false;
    }
    std::uint8_t *line = row_buf_holder[0];
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW rows[1] = {line};
        // Taken before the read, which moves output_scanline on to the next row.
        int y = static_cast<int>(cinfo->output_scanline);
        if (lib->jpeg_read_scanlines(cinfo, rows, 1) != 1)
            break;
        std::uint8_t *d = (*out)->pm.row(y);
        for (JDIMENSION x = 0; x < cinfo->output_width; ++x) {
            // Three bytes become four, opaque alpha first: pixel 2 takes line[6] to line[8] into
            // d[9] to d[11], with 0xFF in d[8].
            d[x * 4] = 0xFF;
            d[x * 4 + 1] = line[x * 3];
            d[x * 4 + 2] = line[x * 3 + 1];
            d[x * 4 + 3] = line[x * 3 + 2];
        }
    }
    // Reads on to the end marker and may still meet the end of the data, so cut is tested after
    // it.
    lib->jpeg_finish_decompress(cinfo);
    lib->jpeg_destroy_decompress(cinfo);
    if (err->cut) {
        *why = "premature end of JPEG file";
        return false;
    }
    return true;
}

// Holds the objects with destructors while run does the jumping, so an error unwinds nothing here.
// w and h are set once the header is read, even if the pixels fail later.
bool decode(const std::uint8_t *data, std::size_t size, bool pixels, int &w, int &h, gfx::GWorldPtr &out,
            std::string *why)
{
    out = nullptr;
    if (!data || size < 4) {
        if (why)
            *why = "not a JPEG file";
        return false;
    }
    std::string missing;
    const JpegLib *lib = JpegLib::get(&missing);
    if (!lib) {
        if (why)
            *why = missing;
        return false;
    }
    jpeg_decompress_struct cinfo;
    ErrorMgr err;
    std::vector<std::uint8_t> line(std::size_t(kMaxImageSide) * 3);
    std::uint8_t *holder[1] = {line.data()};
    const char *reason = nullptr;
    gfx::GWorldPtr world = nullptr;
    bool ok = run(lib, &cinfo, &err, data, size, pixels, &w, &h, &world, holder, &reason);
    if (!ok) {
        // A failure after NewGWorld, such as a cut file, leaves a partly filled world behind.
        if (world)
            gfx::DisposeGWorld(world);
        if (why)
            *why = reason ? reason : err.message;
        return false;
    }
    out = world;
    return true;
}

} // namespace

gfx::GWorldPtr decode_jpeg(const std::uint8_t *data, std::size_t size, std::string *why)
{
    int w = 0, h = 0;
    gfx::GWorldPtr out = nullptr;
    return decode(data, size, true, w, h, out, why) ? out : nullptr;
}

bool jpeg_size(const std::uint8_t *data, std::size_t size, int &width, int &height, std::string *why)
{
    gfx::GWorldPtr none = nullptr;
    return decode(data, size, false, width, height, none, why);
}

} // namespace qib::images
