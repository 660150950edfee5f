// Image import: a picture file drawn into an off-screen world the caller then owns. PNG, JPEG and
// GIF go through the image decoders, classic pictures through our own bounds-checked reader; the
// option record picks the size (natural, a matrix, a rectangle, or the destination world) and, for
// an animated GIF, the frame by time. On any error the caller's world pointer is left as it was.
// Main thread.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qib/qib_media.h>

#include "files/paths.h"
#include "kernel/console.h"
#include "platform/files/posix_fs.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/picture.h"
#include "platform/images/decoders.h"

namespace gfx = qib::gfx;

// Options for one import. The matrix and the rectangle are separate allocations owned by the
// record: qti_extra_new makes them, qti_extra_free releases them, and the set calls copy into them
// without keeping the caller's pointer.
struct _qti_extra {
    // 0 draws at natural size, 1 applies tmatrix, 2 fills rect, and 3 fills the destination
    // world's own rectangle.
    long scalemode = 0;
    int32_t *tmatrix = nullptr; // nine entries: a, b, u, c, d, v, tx, ty, w (16.16, 2.30 for u, v, w)
    t_rect *rect = nullptr;
    double time = 0;
    // Bit 0 makes qtimage_open try the decoders first, even for a file the picture reader would
    // otherwise take.
    long flags = 0;
};

namespace {

constexpr t_fourcc kPict = QIB_FOURCC('P', 'I', 'C', 'T');
constexpr std::size_t kPictHeader = 512;
// Image files larger than this are refused before they are read.
constexpr long long kMaxImageFile = 256LL << 20;
// Signal from open_decoded that the bytes are of no kind the decoders know. qtimage_open answers
// it by trying the picture reader, where other errors go straight back to the caller.
constexpr short kNoMovie = -2048;

int s_mode = 0; // 0 undecided, 1 decoders present, 2 pictures only

// The checks run before any byte is read: the name is resolved, then the file must be a regular
// one, which keeps out directories and pipes, and no larger than the limit. A file of exactly
// kMaxImageFile bytes passes.
short read_whole(const char *name, short path, std::string &bytes)
{
    std::string posix;
    if (short err = qib::resolve_file(path, name, posix))
        return err;
    struct stat st;
    if (::stat(posix.c_str(), &st) != 0)
        return qib::fs::code_from_errno(errno);
    if (!S_ISREG(st.st_mode))
        return qib::fs::kAccess;
    if (st.st_size > kMaxImageFile) {
        qib_error("%s: image file too large (%lld bytes)", name, static_cast<long long>(st.st_size));
        return -1;
    }
    return qib::fs::read_file(posix, bytes);
}

t_fourcc type_of(const char *name, short path)
{
    t_fourcc t = 0;
    if (getfiletype(name, path, &t))
        return 0;
    return t;
}

bool use_picture_reader(t_fourcc type, const t_qti_extra *p)
{
    // A picture with a scale mode other than 0 is offered to the decoders first. If they don't
    // know its bytes, qtimage_open still comes back to the picture reader.
    return (type == kPict && (!p || p->scalemode == 0)) || s_mode == 2;
}

gfx::Rect to_gfx(const t_rect &r) { return {r.top, r.left, r.bottom, r.right}; }
t_rect to_c(const gfx::Rect &r) { return {r.top, r.left, r.bottom, r.right}; }

// The picture's frame, from the 10 bytes after the file header: size, then top, left, bottom, right.
bool picture_rect(const std::string &bytes, std::size_t header, gfx::Rect &r)
{
    // Ten bytes cover the last read below, s16(8), which takes bytes 8 and 9.
    if (bytes.size() < header + 10)
        return false;
    auto *b = reinterpret_cast<const unsigned char *>(bytes.data()) + header;
    // The values are big-endian and signed: bytes 0xFF 0xF6 make 0xFFF6, which the cast turns into
    // -10, so frames with negative corners are read properly.
    auto s16 = [&](int at) { return static_cast<int16_t>(b[at] << 8 | b[at + 1]); };
    r = {s16(2), s16(4), s16(6), s16(8)};
    return true;
}

// Makes a world of rectangle r when the caller gave none; `made` says whether it was made here.
short target_world(t_gworld *gp, const gfx::Rect &r, bool &made)
{
    // A world supplied by the caller is used at the size it has. `made` also tells the callers
    // whether to erase the world and whether they must dispose of it on failure.
    made = false;
    if (*gp)
        return 0;
    // The sides are tested before the product, because a negative side turned into size_t would
    // become a huge number.
    if (r.width() <= 0 || r.height() <= 0 ||
        std::size_t(r.width()) * std::size_t(r.height()) > qib::images::kMaxImagePixels)
        return gfx::paramErr;
    gfx::GWorldPtr w = nullptr;
    gfx::OSErr err = gfx::NewGWorld(&w, 32, &r);
    if (err != gfx::noErr)
        return err;
    *gp = w;
    made = true;
    return 0;
}

short open_picture(const char *name, short path, t_gworld *gp, const t_qti_extra *p)
{
    // This also guards the fallback from open_decoded: a file the decoders don't know is read as a
    // picture only if its type says it is one.
    if (type_of(name, path) != kPict)
        return -1;
    std::string bytes;
    if (short err = read_whole(name, path, bytes))
        return err;
    std::size_t header = kPictHeader; // files on disk; a picture resource has no header
    gfx::Rect frame;
    if (!picture_rect(bytes, header, frame))
        return -1;
    // The frame is moved to the origin with its size kept: top 50, left 20, bottom 150, right 220
    // becomes {0, 0, 100, 200}. Only scale mode 2 replaces it, and the picture is then drawn to
    // fill that rectangle.
    gfx::Rect natural{0, 0, static_cast<int16_t>(frame.height()), static_cast<int16_t>(frame.width())};
    if (p && p->scalemode == 2 && p->rect)
        natural = to_gfx(*p->rect);
    // Work goes on in a copy of the pointer; *gp is written only after the drawing has succeeded.
    t_gworld world = *gp;
    bool made = false;
    if (short err = target_world(&world, natural, made))
        return err;
    auto *port = static_cast<gfx::GrafPort *>(world);
    gfx::CGrafPtr saved = nullptr;
    gfx::GDHandle device = nullptr;
    gfx::GetGWorld(&saved, &device);
    gfx::SetGWorld(port, nullptr);
    // Only a world made here is erased. In the caller's world, whatever the picture doesn't cover
    // stays as it was.
    if (made)
        gfx::EraseRect(&natural);
    gfx::LockPixels(port);
    gfx::PictureResult res = gfx::draw_picture_bytes(reinterpret_cast<const uint8_t *>(bytes.data()) + header,
                                                     bytes.size() - header, natural);
    gfx::UnlockPixels(port);
    // The clip is set to the drawn rectangle whatever the picture's own drawing left there. This
    // must come before SetGWorld, as ClipRect acts on the current port, and it holds for a
    // caller's world too.
    gfx::ClipRect(&natural);
    gfx::SetGWorld(saved, device);
    // The result is looked at only after the pixels are unlocked and the old port is back, so the
    // world disposed of below is not left as the current port by this function.
    if (res.err != gfx::noErr) {
        if (!res.message.empty())
            qib_error("%s: %s", name, res.message.c_str());
        if (made)
            gfx::DisposeGWorld(port);
        return res.err;
    }
    *gp = world;
    return 0;
}

// The box the image is drawn into, from its natural size and the options.
gfx::Rect image_box(int w, int h, const t_qti_extra *p, t_gworld existing)
{
    // The natural size is also the answer when a mode lacks what it needs, such as mode 3 with no
    // destination world or mode 2 with no rectangle.
    gfx::Rect box{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
    if (!p)
        return box;
    if (p->scalemode == 2 && p->rect)
        box = to_gfx(*p->rect);
    else if (p->scalemode == 3 && existing)
        box = static_cast<gfx::GrafPort *>(existing)->portRect;
    else if (p->scalemode == 1 && p->tmatrix) {
        // The matrix's scale and translation, in 16.16 fixed point, take the box's corners.
        double a = p->tmatrix[0] / 65536.0, d = p->tmatrix[4] / 65536.0;
        double tx = p->tmatrix[6] / 65536.0, ty = p->tmatrix[7] / 65536.0;
        auto clamp16 = [](double v) {
            // Adding a half and taking the floor rounds to the nearest whole number, halves
            // upwards. The clamp comes before the cast because converting a double outside the
            // int16_t range is undefined.
            return static_cast<int16_t>(std::clamp(std::floor(v + 0.5), -32768.0, 32767.0));
        };
        // A 100 by 50 image with a = 0.5, d = 2, tx = 10 and ty = 0 gives top 0, left 10, bottom
        // 100, right 60. The b and c entries are not used, so there is no rotation or skew, and a
        // negative scale puts right before left.
        box = {clamp16(ty), clamp16(tx), clamp16(ty + d * h), clamp16(tx + a * w)};
    }
    return box;
}

short open_decoded(const char *name, short path, t_gworld *gp, const t_qti_extra *p)
{
    std::string bytes;
    if (short err = read_whole(name, path, bytes))
        return err;
    auto *data = reinterpret_cast<const uint8_t *>(bytes.data());
    if (qib::images::image_kind(data, bytes.size()) == qib::images::ImageKind::unknown)
        return kNoMovie;
    std::string why;
    double t = p ? p->time : 0;
    // The decoded image is a temporary world owned by this function, so each path from here on has
    // to dispose of it.
    gfx::GWorldPtr image = qib::images::decode_image(data, bytes.size(), t, &why);
    if (!image) {
        qib_error("%s: %s", name, why.c_str());
        return -1;
    }
    gfx::Rect box = image_box(image->pm.width, image->pm.height, p, *gp);
    // A new world runs from the origin to the box's far edges, so the offset is kept: a box of {0,
    // 10, 100, 60} needs a world 100 high and 60 wide, with 10 empty columns at the left. Taking
    // the larger of each pair allows for a flipped box, and the floor of 1 avoids an empty world.
    gfx::Rect made_rect{0, 0, std::max<int16_t>(std::max(box.bottom, box.top), 1),
                        std::max<int16_t>(std::max(box.right, box.left), 1)};
    t_gworld world = *gp;
    bool made = false;
    if (short err = target_world(&world, made_rect, made)) {
        gfx::DisposeGWorld(image);
        return err;
    }
    auto *port = static_cast<gfx::GrafPort *>(world);
    gfx::CGrafPtr saved = nullptr;
    gfx::GDHandle device = nullptr;
    gfx::GetGWorld(&saved, &device);
    gfx::SetGWorld(port, nullptr);
    gfx::RGBColor black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF};
    // The colours come before both steps that depend on them: the erase fills with the background,
    // and CopyBits tints its result with any colours other than black and white.
    gfx::RGBForeColor(&black);
    gfx::RGBBackColor(&white);
    if (made)
        gfx::EraseRect(&port->portRect);
    // CopyBits scales the image's whole rectangle to the box, which is how each scale mode takes
    // effect.
    gfx::CopyBits(image, port, &image->portRect, &box, gfx::srcCopy, nullptr);
    gfx::SetGWorld(saved, device);
    gfx::DisposeGWorld(image);
    *gp = world;
    return 0;
}

// The option record's plain fields: 0, or -1 for a null record or result pointer.
template <auto Field, class T> long field_get(const t_qti_extra *p, T *out)
{
    if (!p || !out)
        return -1;
    *out = p->*Field;
    return 0;
}

// The field is a template argument, so one body serves scalemode, time and flags. Values are
// stored unchecked; a scale mode outside 1 to 3 draws decoded images at natural size.
template <auto Field, class T> long field_set(t_qti_extra *p, T value)
{
    if (!p)
        return -1;
    p->*Field = value;
    return 0;
}

} // namespace

extern "C" {

void qtimage_init(void)
{
    // Repeated calls change nothing. qtimage_open and qtimage_getrect call this themselves, so
    // callers needn't.
    if (!s_mode)
        s_mode = 1; // the decoders are built in
}

short qtimage_open(const char *name, short path, t_gworld *gp, t_qti_extra *p)
{
    if (!name || !gp)
        return -1;
    qtimage_init();
    t_fourcc type = type_of(name, path);
    bool straight = p && (p->flags & 1);
    if (!straight && use_picture_reader(type, p))
        return open_picture(name, path, gp, p);
    short err = open_decoded(name, path, gp, p);
    if (err == kNoMovie)
        return open_picture(name, path, gp, p);
    return err;
}

// Gives the natural size without drawing. The options only help choose the reader; their rectangle
// and matrix don't alter the result. A decoded image starts at 0, 0 with its sides capped at
// 32767, while a picture's frame keeps its own corners.
short qtimage_getrect(const char *name, short path, t_rect *r, t_qti_extra *p)
{
    if (!name || !r)
        return -1;
    qtimage_init();
    t_fourcc type = type_of(name, path);
    std::string bytes;
    if (!use_picture_reader(type, p)) {
        if (short err = read_whole(name, path, bytes))
            return err;
        int w = 0, h = 0;
        auto *data = reinterpret_cast<const uint8_t *>(bytes.data());
        if (qib::images::image_kind(data, bytes.size()) != qib::images::ImageKind::unknown) {
            std::string why;
            if (!qib::images::image_size(data, bytes.size(), w, h, &why)) {
                qib_error("%s: %s", name, why.c_str());
                return -1;
            }
            *r = {0, 0, static_cast<short>(std::min(h, 32767)), static_cast<short>(std::min(w, 32767))};
            return 0;
        }
    }
    if (type != kPict)
        return -1;
    // Bytes already read for the decoders are used again; the file is read here only if the
    // decoders were passed over or it gave no bytes.
    if (bytes.empty())
        if (short err = read_whole(name, path, bytes))
            return err;
    gfx::Rect frame;
    if (!picture_rect(bytes, kPictHeader, frame))
        return -1;
    *r = to_c(frame);
    return 0;
}

t_qti_extra *qti_extra_new(void)
{
    auto *p = new (std::nothrow) t_qti_extra;
    if (!p)
        return nullptr;
    // The identity matrix: 0x10000 is 1.0 in 16.16 and 0x40000000 is 1.0 in 2.30, so scale mode 1
    // with an untouched matrix draws at natural size.
    p->tmatrix = new (std::nothrow) int32_t[9]{0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
    p->rect = new (std::nothrow) t_rect{0, 0, 0, 0};
    // One test covers both allocations, since qti_extra_free accepts a record with either pointer
    // null.
    if (!p->tmatrix || !p->rect) {
        qti_extra_free(p);
        return nullptr;
    }
    return p;
}

void qti_extra_free(t_qti_extra *p)
{
    if (!p)
        return;
    delete[] p->tmatrix;
    delete p->rect;
    delete p;
}

long qti_extra_scalemode_get(t_qti_extra *p, long *mode)
{
    return field_get<&_qti_extra::scalemode>(p, mode);
}
long qti_extra_scalemode_set(t_qti_extra *p, long mode) { return field_set<&_qti_extra::scalemode>(p, mode); }

long qti_extra_matrix_get(t_qti_extra *p, int32_t *m)
{
    if (!p || !m || !p->tmatrix)
        return -1;
    std::memcpy(m, p->tmatrix, 9 * sizeof(int32_t));
    return 0;
}

// The caller must supply nine entries. They are copied at once but count only while the scale mode
// is 1.
long qti_extra_matrix_set(t_qti_extra *p, const int32_t *m)
{
    if (!p || !m || !p->tmatrix)
        return -1;
    std::memcpy(p->tmatrix, m, 9 * sizeof(int32_t));
    return 0;
}

long qti_extra_rect_get(t_qti_extra *p, t_rect *r)
{
    if (!p || !r || !p->rect)
        return -1;
    *r = *p->rect;
    return 0;
}

long qti_extra_rect_set(t_qti_extra *p, const t_rect *r)
{
    if (!p || !r || !p->rect)
        return -1;
    *p->rect = *r;
    return 0;
}

long qti_extra_time_get(t_qti_extra *p, double *ms) { return field_get<&_qti_extra::time>(p, ms); }
long qti_extra_time_set(t_qti_extra *p, double ms) { return field_set<&_qti_extra::time>(p, ms); }
long qti_extra_flags_get(t_qti_extra *p, long *flags) { return field_get<&_qti_extra::flags>(p, flags); }
long qti_extra_flags_set(t_qti_extra *p, long flags) { return field_set<&_qti_extra::flags>(p, flags); }

} // extern "C"
