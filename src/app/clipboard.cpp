// Clipboard flavours, the held picture and the foreground state.
#include "app/clipboard.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/gfx/draw.h"
#include "platform/host/host.h"
#include "platform/images/png.h"
#include "message/binbuf.h"
#include "kernel/console.h"
#include "platform/text/macroman.h"
#include "toolkit/cursors.h"
#include "toolkit/textbox.h"

namespace qib {

// Starts at 1 so that a t_resume with no t_suspend before it returns early and leaves the held
// picture alone.
short g_qib_resumed = 1;

namespace {

constexpr uint32_t kText = 0x54455854;   // 'TEXT'
constexpr uint32_t kPict = 0x50494354;   // 'PICT'
constexpr uint32_t kBinbuf = 0x71696242; // 'qibB'
// Text and pictures also travel in their own form, so that the program's own copies come back
// exactly (another program's copy replaces every flavour).
constexpr const char *kMimePict = "application/x-qib-pict";
constexpr const char *kMimeMacText = "application/x-qib-text";
constexpr const char *kMimeBinbuf = "application/x-qib-binbuf";
// 64 MiB (67108864 bytes), checked both when data is put and when it is fetched.
constexpr long kMaxScrap = 64L << 20;
// A picture's frame comes from outside bytes: no world larger than this is made for it.
constexpr long kMaxPixels = 1L << 24;

// Owned here: freed by drop_picture, which runs on a clear, on a new recording and on return to
// the foreground.
gfx::PicHandle s_scrap_pict_buf = nullptr;
bool s_scrap_have_text = false;
// Whether pictbuf_toscrap may publish the held picture. t_resume turns it off, since the clipboard
// may hold another program's newer copy by then; clearcpybuf turns it on again.
bool s_scrap_put_back = true;

host::Host &H() { return host::host(); }

// The type is written as eight hex digits, so 0x41424344 gives application/x-qib-type-41424344.
// That is 31 characters and a terminator, within the buffer.
std::string private_mime(uint32_t type)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "application/x-qib-type-%08x", type);
    return buf;
}

std::string text_out(std::string macroman)
{
    // Callers may hand over the C string's terminator too; text outside carries none.
    while (!macroman.empty() && macroman.back() == 0)
        macroman.pop_back();
    // Line ends are changed after the conversion; this is sound bytewise because in UTF-8 a 0x0D
    // byte is never part of a longer character. "a\rb" with a trailing zero goes out as "a\nb".
    std::string utf8 = macroman_to_utf8(macroman);
    for (char &c : utf8)
        if (c == '\r')
            c = '\n';
    return utf8;
}

// A picture as a PNG of its frame; false when it cannot be drawn.
bool picture_to_png(const std::string &bytes, std::string &png)
{
    const auto *data = reinterpret_cast<const uint8_t *>(bytes.data());
    gfx::Rect frame;
    // The frame is checked before any world is made. 4096 by 4096 is exactly the limit and passes.
    if (!gfx::picture_frame(data, bytes.size(), &frame) || frame.width() <= 0 || frame.height() <= 0 ||
        long(frame.width()) * frame.height() > kMaxPixels)
        return false;
    // Moves the frame to the origin: top 10, left 20, bottom 110, right 220 becomes 0, 0, 100,
    // 200, so the world is only as large as the picture.
    gfx::Rect r{0, 0, frame.bottom, frame.right};
    r.bottom = static_cast<int16_t>(frame.height());
    r.right = static_cast<int16_t>(frame.width());
    gfx::GWorldPtr world = nullptr;
    if (gfx::NewGWorld(&world, 32, &r) != gfx::noErr)
        return false;
    gfx::CGrafPtr saved = nullptr;
    gfx::GDHandle dev = nullptr;
    gfx::GetGWorld(&saved, &dev);
    gfx::SetGWorld(world, nullptr);
    gfx::PictureResult res = gfx::draw_picture_bytes(data, bytes.size(), r);
    // The caller's world comes back before the temporary one is disposed, so the current port
    // never points at freed memory.
    gfx::SetGWorld(saved, dev);
    bool ok = res.err == gfx::noErr && images::encode_png(*world, png);
    gfx::DisposeGWorld(world);
    return ok;
}

// A PNG from outside as a picture that copies its pixels.
bool png_to_picture(const std::string &png, std::string &bytes)
{
    gfx::GWorldPtr image = images::decode_png(png.data(), png.size());
    if (!image)
        return false;
    gfx::Rect r;
    gfx::GetPortBounds(image, &r);
    gfx::GWorldPtr target = nullptr;
    bool ok = false;
    if (gfx::NewGWorld(&target, 32, &r) == gfx::noErr) {
        gfx::CGrafPtr saved = nullptr;
        gfx::GDHandle dev = nullptr;
        gfx::GetGWorld(&saved, &dev);
        // The target has to be current before OpenPicture, because recording belongs to the
        // current port; the CopyBits between open and close is what puts the pixels into the
        // picture.
        gfx::SetGWorld(target, nullptr);
        gfx::PicHandle pic = gfx::OpenPicture(&r);
        gfx::CopyBits(image, target, &r, &r, gfx::srcCopy, nullptr);
        gfx::ClosePicture();
        gfx::SetGWorld(saved, dev);
        if (pic) {
            bytes.assign(reinterpret_cast<const char *>(pic->data.data()), pic->data.size());
            gfx::KillPicture(pic);
            ok = !bytes.empty();
        }
        gfx::DisposeGWorld(target);
    }
    gfx::DisposeGWorld(image);
    return ok;
}

// Tries the program's own form first and converts the outside form only when that is absent.
bool get_flavour(uint32_t type, std::string &out)
{
    std::string raw;
    switch (type) {
    case kText:
        if (H().clipboard_get(kMimeMacText, out))
            return true;
        if (!H().clipboard_get(host::kMimeText, raw))
            return false;
        out = utf8_to_macroman(raw);
        return true;
    case kPict:
        if (H().clipboard_get(kMimePict, out))
            return true;
        return H().clipboard_get(host::kMimePng, raw) && png_to_picture(raw, out);
    case kBinbuf:
        return H().clipboard_get(kMimeBinbuf, out);
    default:
        return H().clipboard_get(private_mime(type), out);
    }
}

void drop_picture()
{
    if (s_scrap_pict_buf)
        gfx::KillPicture(s_scrap_pict_buf);
    // Nulled so that a second drop does not free the same picture again.
    s_scrap_pict_buf = nullptr;
}

} // namespace

void clipboard_put_console_text(const char *bytes, std::size_t size)
{
    // ThePutScrap only adds a flavour, so the old contents are cleared first or they would remain
    // beside the new text.
    TheZeroScrap();
    ThePutScrap(static_cast<long>(size), kText, bytes);
}

void clipboard_put_binbuf(const std::string &bytes)
{
    TheZeroScrap();
    ThePutScrap(static_cast<long>(bytes.size()), kBinbuf, bytes.data());
}

bool clipboard_get_binbuf(std::string &bytes) { return get_flavour(kBinbuf, bytes); }

void clipboard_puttext(const std::string &text)
{
    TheZeroScrap();
    ThePutScrap(static_cast<long>(text.size()), kText, text.data());
}

bool clipboard_gettext(std::string &text) { return get_flavour(kText, text); }

long TheGetScrap(t_handle h, uint32_t type, long *offset)
{
    std::string data;
    // Empty data counts as absent, and both answer 0. A null handle skips the copy and only asks
    // for the size.
    if (!get_flavour(type, data) || data.empty() || data.size() > size_t(kMaxScrap))
        return 0;
    if (h) {
        if (sysmem_resizehandle(h, data.size()) != 0)
            return 0;
        std::memcpy(*h, data.data(), data.size());
        if (offset)
            *offset = 0;
    }
    return static_cast<long>(data.size());
}

short ThePutScrap(long size, uint32_t type, const void *data)
{
    if (size < 0 || size > kMaxScrap || (size && !data))
        return -1;
    std::string bytes(static_cast<const char *>(data), static_cast<size_t>(size));
    switch (type) {
    case kText:
        // text_out gets its own copy, so this line has to come before the one that moves bytes
        // away.
        H().clipboard_put(host::kMimeText, text_out(bytes));
        H().clipboard_put(kMimeMacText, std::move(bytes));
        break;
    case kPict: {
        std::string png;
        // Converted before either put, so a picture that cannot be drawn adds neither flavour.
        if (!picture_to_png(bytes, png))
            return -1;
        H().clipboard_put(host::kMimePng, std::move(png));
        H().clipboard_put(kMimePict, std::move(bytes));
        break;
    }
    case kBinbuf:
        H().clipboard_put(kMimeBinbuf, std::move(bytes));
        break;
    default:
        H().clipboard_put(private_mime(type), std::move(bytes));
        break;
    }
    return 0;
}

void TheZeroScrap() { H().clipboard_clear(); }

gfx::PicHandle pictbuf_open(const t_rect *rect)
{
    // Clearing first frees the earlier picture and allows publishing again; with a null rect that
    // is all that happens. The returned handle stays owned here.
    clearcpybuf();
    if (!rect)
        return nullptr;
    gfx::Rect r{rect->top, rect->left, rect->bottom, rect->right};
    s_scrap_pict_buf = gfx::OpenPicture(&r);
    return s_scrap_pict_buf;
}

void pictbuf_toscrap()
{
    if (!s_scrap_put_back || !s_scrap_pict_buf || s_scrap_pict_buf->data.empty())
        return;
    TheZeroScrap();
    ThePutScrap(static_cast<long>(s_scrap_pict_buf->data.size()), kPict, s_scrap_pict_buf->data.data());
}

void clearcpybuf()
{
    drop_picture();
    s_scrap_have_text = false;
    s_scrap_put_back = true;
}

void t_suspend() { g_qib_resumed = 0; }

void t_resume()
{
    if (g_qib_resumed)
        return;
    // Set before the rest so that a repeated resume does nothing. The copied-text flag is left as
    // it was, since only clearcpybuf resets it.
    g_qib_resumed = 1;
    s_scrap_put_back = false;
    drop_picture();
    textbox_loadscrap(); // the text widgets paste what another program copied meanwhile
    arrowcursor();
}

// Borrowed: the handle is valid until the next clearcpybuf, pictbuf_open or effective t_resume.
gfx::PicHandle clipboard_held_picture() { return s_scrap_pict_buf; }
bool clipboard_have_text() { return s_scrap_have_text; }
bool clipboard_put_back() { return s_scrap_put_back; }

} // namespace qib

extern "C" void t_cpytext(void) { qib::s_scrap_have_text = true; }
