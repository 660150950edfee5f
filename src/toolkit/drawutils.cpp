#include "toolkit/drawutils.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <qib/qib_kernel.h>

#include "platform/gfx/draw.h"
#include "platform/host/host.h"
#include "platform/text/text.h"
#include "toolkit/tempres.h"

namespace qib {

gfx::Pattern g_qib_pat_gray, g_qib_pat_white, g_qib_pat_black;

namespace {

constexpr unsigned char kEllipsis = 0xC9;
constexpr int16_t kPictSwapId = 25000;

using gfx::Rect;

Rect g(const t_rect *r) { return Rect{r->top, r->left, r->bottom, r->right}; }

const unsigned char *u(const char *s) { return reinterpret_cast<const unsigned char *>(s); }

int text_width(const char *s, size_t n)
{
    gfx::GrafPtr p = gfx::GetQDPort();
    if (!p)
        return gfx::text::width(0, 0, 0, u(s), n);
    return gfx::text::width(p->txFont, p->txSize, p->txFace, u(s), n);
}

void draw_pieces(const char *s, size_t n)
{
    for (size_t at = 0; at < n; at += 255)
        gfx::DrawText(s + at, 0, static_cast<int16_t>(std::min<size_t>(255, n - at)));
}

// Draws s cut to `width` with the ellipsis, allowing `allow` pixels for it.
template <class Ellipsis> void cut_draw(const char *s, short width, int allow, Ellipsis draw_ellipsis)
{
    if (!s)
        return;
    size_t n = std::strlen(s);
    if (n > 255)
        n = 255;
    if (text_width(s, n) <= width) {
        draw_pieces(s, n);
        return;
    }
    int sum = 0;
    size_t k = 0;
    for (; k < n; ++k) {
        int cw = text_width(s + k, 1);
        if (sum + cw + allow > width)
            break;
        sum += cw;
    }
    draw_pieces(s, k);
    draw_ellipsis();
}

void place(const char *s, const t_rect *r, int which)
{
    if (!s || !r)
        return;
    size_t n = std::min<size_t>(std::strlen(s), 255);
    int w = text_width(s, n);
    int base = r->bottom - (r->bottom - r->top - 16) / 2 - 4;
    int x = which == 0 ? r->left + (r->right - r->left - w) / 2 : which == 1 ? r->right - w - 2 : r->left + 3;
    gfx::MoveTo(static_cast<int16_t>(x), static_cast<int16_t>(base));
    gfx::DrawText(s, 0, static_cast<int16_t>(n));
}

void boxed(const char *s, const t_rect *r, int16_t just)
{
    if (!s || !r)
        return;
    Rect b = g(r);
    gfx::TETextBox(s, static_cast<int32_t>(std::strlen(s)), &b, just);
}

// The dimmed and the dulled copy of a port's colour table, made on first use.
std::vector<gfx::RGBColor> s_dimmed, s_dulled;

void colour_disable(const t_rect *r, short flag, std::vector<gfx::RGBColor> &table,
                    void (*change)(t_rgbcolor *))
{
    if (!r)
        return;
    Rect b = g(r);
    if (!flag) {
        gfx::InvertRect(&b);
        return;
    }
    gfx::GrafPtr p = gfx::GetQDPort();
    if (!p)
        return;
    if (table.empty()) {
        table = p->pm.depth == 8 ? p->pm.ctab : std::vector<gfx::RGBColor>{};
        for (gfx::RGBColor &c : table) {
            t_rgbcolor t{c.red, c.green, c.blue};
            change(&t);
            c = gfx::RGBColor{t.red, t.green, t.blue};
        }
    }
    if (table.size() < 16) {
        // Direct pixels: mid-grey in the mode that keeps the smaller of source and destination.
        gfx::RGBColor saved;
        gfx::GetForeColor(&saved);
        gfx::PenState pen;
        gfx::GetPenState(&pen);
        gfx::RGBColor grey{32768, 32768, 32768};
        gfx::RGBForeColor(&grey);
        gfx::PenMode(gfx::adMin);
        gfx::PaintRect(&b);
        gfx::SetPenState(&pen);
        gfx::RGBForeColor(&saved);
        return;
    }
    gfx::GWorldPtr world = nullptr;
    if (gfx::NewGWorld(&world, 8, &b, &p->pm.ctab) != gfx::noErr || !world)
        return;
    gfx::CopyBits(p, world, &b, &b, gfx::srcCopy, nullptr);
    world->pm.ctab = table;
    gfx::CopyBits(world, p, &b, &b, gfx::srcCopy, nullptr);
    gfx::DisposeGWorld(world);
}

gfx::PicHandle picture_of(short id)
{
    std::string bytes;
    if (!picture_bytes(id, bytes))
        return nullptr;
    return gfx::picture_from_bytes(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

gfx::Region s_visrgn, s_cliprgn;

} // namespace

void restoreclip(gfx::RgnHandle r)
{
    if (!r)
        return;
    gfx::SetClip(r);
    gfx::DisposeRgn(r);
}

void DrawGrayRgn(gfx::RgnHandle r)
{
    if (!r)
        return;
    gfx::PenPat(&gfx::kGrayPat);
    gfx::PenMode(gfx::patXor);
    gfx::FrameRgn(r);
    gfx::PenNormal();
}

gfx::PixMap *ThePortPixMap(gfx::GrafPtr port) { return port ? gfx::GetPortPixMap(port) : nullptr; }
gfx::GrafPtr ThePortBits(gfx::GrafPtr port) { return port; }

gfx::RgnHandle ThePortVisRgn(gfx::GrafPtr port)
{
    if (!port)
        return nullptr;
    s_visrgn = port->visRgn;
    return &s_visrgn;
}

gfx::RgnHandle ThePortClipRgn(gfx::GrafPtr port)
{
    if (!port)
        return nullptr;
    s_cliprgn = port->clipRgn;
    return &s_cliprgn;
}

gfx::RgnHandle TheWindowVisRgn(host::NativeWindow *w)
{
    return w && host::host().is_window(w) ? ThePortVisRgn(host::host().drawing_port(w)) : nullptr;
}

void TheControlRect(host::Control *c, t_rect *r)
{
    if (c && r)
        *r = host::host().control_bounds(c);
}

void TheRegionRect(gfx::RgnHandle rgn, t_rect *r)
{
    if (!rgn || !r)
        return;
    Rect b = rgn->bounds();
    *r = t_rect{b.top, b.left, b.bottom, b.right};
}

host::NativeWindow *TheDialogWindow(host::NativeWindow *dialog) { return dialog; }

void GWorldFromScreen(gfx::GWorldPtr *world, const t_rect *in, t_rect *out, t_rect *outsrc,
                      const std::vector<gfx::RGBColor> *ctab)
{
    if (!world)
        return;
    *world = nullptr;
    gfx::GrafPtr p = gfx::GetQDPort();
    if (!p || !in)
        return;
    gfx::RequestPortPixels(p);
    Rect part;
    Rect want = g(in);
    if (!gfx::SectRect(&want, &p->portRect, &part))
        return;
    Rect at{0, 0, static_cast<int16_t>(part.height()), static_cast<int16_t>(part.width())};
    bool deep = gfx::kScreenDepth > 8;
    gfx::GWorldPtr w = nullptr;
    if (gfx::NewGWorld(&w, deep ? 8 : gfx::kScreenDepth, &at, deep ? ctab : nullptr) != gfx::noErr || !w)
        return;
    gfx::CopyBits(p, w, &part, &at, gfx::srcCopy, nullptr);
    *world = w;
    if (out)
        *out = t_rect{at.top, at.left, at.bottom, at.right};
    if (outsrc)
        *outsrc = t_rect{part.top, part.left, part.bottom, part.right};
}

void AppendOtherDeviceRects(gfx::RgnHandle rgn)
{
    if (!rgn)
        return;
    const auto &screens = host::host().screens();
    for (size_t i = 1; i < screens.size(); ++i) {
        gfx::Region r = gfx::Region::rect(Rect{screens[i].bounds.top, screens[i].bounds.left,
                                               screens[i].bounds.bottom, screens[i].bounds.right});
        *rgn = gfx::Region::unite(*rgn, r);
    }
}

void patterns_init()
{
    g_qib_pat_gray = gfx::kGrayPat;
    g_qib_pat_white = gfx::kWhitePat;
    g_qib_pat_black = gfx::kBlackPat;
}

bool picture_bytes(short id, std::string &bytes)
{
    return resource_bytes(resources::kTypePicture, id, &bytes);
}

void DrawPicAt(gfx::PicHandle pic, short left, short top, short slopOffset)
{
    if (!pic)
        return;
    Rect r = pic->picFrame;
    gfx::OffsetRect(&r, static_cast<int16_t>(left - slopOffset - r.left),
                    static_cast<int16_t>(top - slopOffset - r.top));
    gfx::DrawPicture(pic, &r);
}

void DrawPicAtRelRes(gfx::PicHandle pic, short left, short top, short slopOffset, t_rect *res)
{
    if (!pic)
        return;
    Rect r = pic->picFrame;
    gfx::OffsetRect(&r, static_cast<int16_t>(left - slopOffset), static_cast<int16_t>(top - slopOffset));
    gfx::DrawPicture(pic, &r);
    if (res)
        *res = t_rect{r.top, r.left, r.bottom, r.right};
}

void DrawPicAtRel(gfx::PicHandle pic, short left, short top, short slopOffset)
{
    DrawPicAtRelRes(pic, left, top, slopOffset, nullptr);
}

void GWorldFromPict(gfx::GWorldPtr *world, short picID)
{
    if (!world)
        return;
    *world = nullptr;
    gfx::PicHandle pic = picture_of(picID);
    if (!pic)
        return;
    Rect frame = pic->picFrame;
    Rect at{0, 0, static_cast<int16_t>(frame.height()), static_cast<int16_t>(frame.width())};
    gfx::GWorldPtr w = nullptr;
    if (!gfx::EmptyRect(&at) && gfx::NewGWorld(&w, gfx::kScreenDepth, &at) == gfx::noErr && w) {
        gfx::GrafPtr saved;
        gfx::GetPort(&saved);
        gfx::SetPort(w);
        gfx::EraseRect(&at);
        gfx::DrawPicture(pic, &at);
        gfx::SetPort(saved);
        *world = w;
    }
    gfx::KillPicture(pic);
}

void CopyFromGWorld(gfx::GWorldPtr world, gfx::GrafPtr port, const t_rect *src, const t_rect *dst)
{
    if (!world || !port || !src || !dst)
        return;
    Rect s = g(src), d = g(dst);
    gfx::CopyBits(world, port, &s, &d, gfx::srcCopy, nullptr);
}

void CopyFromGWorldMask(gfx::GWorldPtr world, gfx::GrafPtr port, const gfx::BitMap *mask, const t_rect *src,
                        const t_rect *dst)
{
    if (!world || !port || !src || !dst || !mask)
        return;
    Rect s = g(src), d = g(dst);
    Rect m{0, 0, static_cast<int16_t>(s.height()), static_cast<int16_t>(s.width())};
    gfx::CopyMask(world, mask, port, &s, &m, &d);
}

namespace {

void put16(std::string &o, int v)
{
    o += static_cast<char>((v >> 8) & 0xFF);
    o += static_cast<char>(v & 0xFF);
}
void put32(std::string &o, uint32_t v)
{
    put16(o, static_cast<int>(v >> 16));
    put16(o, static_cast<int>(v & 0xFFFF));
}
void put_rect(std::string &o, int w, int h)
{
    put16(o, 0);
    put16(o, 0);
    put16(o, h);
    put16(o, w);
}

} // namespace

void GWorldToCICN(gfx::GWorldPtr gw, gfx::PixMap *pm, const uint8_t *maskData, const t_rect *bounds,
                  short dstID)
{
    if (!gw || !bounds) {
        if (gw)
            gfx::DisposeGWorld(gw);
        return;
    }
    if (!pm)
        pm = gfx::GetGWorldPixMap(gw);
    if (tempres_refnum() < 0) {
        if (!tempres_get(kTypeColorIcon, dstID, nullptr))
            post("no temp file, not making cicn %ld", static_cast<long>(dstID));
        gfx::DisposeGWorld(gw);
        return;
    }
    if (tempres_get(kTypeColorIcon, dstID, nullptr)) {
        gfx::DisposeGWorld(gw);
        return;
    }
    int w = std::max(0, bounds->right - bounds->left), h = std::max(0, bounds->bottom - bounds->top);
    int depth = pm->depth == 8 ? 8 : 32;
    int maskRow = (w + 15) / 16 * 2;
    int pixRow = depth == 8 ? (w + 1) / 2 * 2 : w * 4;
    std::string o;
    // The pixel map record.
    put32(o, 0);
    put16(o, 0x8000 | pixRow);
    put_rect(o, w, h);
    put16(o, 0);
    put16(o, 0);
    put32(o, 0);
    put32(o, 72u << 16);
    put32(o, 72u << 16);
    put16(o, depth == 8 ? 0 : 16);
    put16(o, depth);
    put16(o, depth == 8 ? 1 : 3);
    put16(o, 8);
    put32(o, 0);
    put32(o, 0);
    put32(o, 0);
    // The mask and the one-bit bitmap records, and the icon data handle.
    for (int i = 0; i < 2; ++i) {
        put32(o, 0);
        put16(o, maskRow);
        put_rect(o, w, h);
    }
    put32(o, 0);
    std::string mask(static_cast<size_t>(maskRow) * static_cast<size_t>(h), '\xFF');
    if (maskData)
        mask.assign(reinterpret_cast<const char *>(maskData), mask.size());
    o += mask;
    o += mask;
    // The colour table, then the pixels.
    const std::vector<gfx::RGBColor> &ctab = pm->ctab;
    put32(o, 0);
    put16(o, 0);
    put16(o, depth == 8 ? static_cast<int>(ctab.size()) - 1 : -1);
    if (depth == 8)
        for (size_t i = 0; i < ctab.size(); ++i) {
            put16(o, static_cast<int>(i));
            put16(o, ctab[i].red);
            put16(o, ctab[i].green);
            put16(o, ctab[i].blue);
        }
    for (int y = 0; y < h; ++y) {
        int sy = bounds->top + y;
        std::string row(static_cast<size_t>(pixRow), '\0');
        if (sy >= 0 && sy < pm->height)
            for (int x = 0; x < w; ++x) {
                int sx = bounds->left + x;
                if (sx < 0 || sx >= pm->width)
                    continue;
                const uint8_t *p = pm->row(sy);
                if (depth == 8)
                    row[static_cast<size_t>(x)] = static_cast<char>(p[sx]);
                else
                    for (int k = 0; k < 4; ++k)
                        row[static_cast<size_t>(x * 4 + k)] = static_cast<char>(p[sx * 4 + k]);
            }
        o += row;
    }
    if (short err = tempres_add(kTypeColorIcon, dstID, "", std::move(o), true))
        post("cicn add resource failed %d", static_cast<int>(err));
    gfx::DisposeGWorld(gw);
}

void ICSToCICNRsrc(short, short dst, short scale)
{
    int side = 16 * std::clamp<int>(scale, 1, 16);
    Rect b{0, 0, static_cast<int16_t>(side), static_cast<int16_t>(side)};
    gfx::GWorldPtr w = nullptr;
    if (gfx::NewGWorld(&w, 8, &b) != gfx::noErr || !w)
        return;
    t_rect r{0, 0, static_cast<short>(side), static_cast<short>(side)};
    GWorldToCICN(w, nullptr, nullptr, &r, dst); // no icon family: the whole square is in the mask
}

void superslow_hack_pictswap(gfx::PicHandle *pic)
{
    if (!pic || !*pic || tempres_refnum() < 0)
        return;
    const std::vector<uint8_t> &data = (*pic)->data;
    if (tempres_add(resources::kTypePicture, kPictSwapId, "", std::string(data.begin(), data.end()), true))
        return;
    std::string bytes;
    tempres_get(resources::kTypePicture, kPictSwapId, &bytes);
    tempres_remove(resources::kTypePicture, kPictSwapId);
    gfx::PicHandle fresh =
        gfx::picture_from_bytes(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    if (!fresh)
        return;
    gfx::KillPicture(*pic);
    *pic = fresh;
}

} // namespace qib

using namespace qib;

extern "C" {

void drawstr(const char *s)
{
    if (s)
        draw_pieces(s, std::strlen(s));
}

void CopyFromGWorld(void *world, void *port, const t_rect *src, const t_rect *dst)
{
    qib::CopyFromGWorld(static_cast<gfx::GWorldPtr>(world), static_cast<gfx::GrafPtr>(port), src, dst);
}

void GWorldFromPict(void **world, short picID)
{
    gfx::GWorldPtr w = nullptr;
    qib::GWorldFromPict(&w, picID);
    if (world)
        *world = w;
}

void drawlong(long n)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld", n);
    drawstr(buf);
}

short swidth(const char *s)
{
    if (!s)
        return 0;
    return static_cast<short>(text_width(s, std::min<size_t>(std::strlen(s), 255)));
}

void c_textbox(const char *s, const t_rect *r) { boxed(s, r, gfx::teFlushLeft); }
void textbox_right(const char *s, const t_rect *r) { boxed(s, r, gfx::teFlushRight); }

void CheckDrawString(const char *s, short width)
{
    int allow = text_width(reinterpret_cast<const char *>(&kEllipsis), 1);
    cut_draw(s, width, allow, [] { gfx::DrawChar(kEllipsis); });
}

void checkdrawstr(const char *s, short width) { CheckDrawString(s, width); }

void DotDrawString(const char *s, short width)
{
    cut_draw(s, width, 4, [] {
        gfx::GrafPtr p = gfx::GetQDPort();
        if (!p)
            return;
        int16_t font = p->txFont, size = p->txSize, face = p->txFace;
        gfx::TextFont(4);
        gfx::TextSize(9);
        gfx::TextFace(0);
        gfx::DrawChar(kEllipsis);
        gfx::TextFont(font);
        gfx::TextSize(size);
        gfx::TextFace(face);
    });
}

void dotdrawstr(const char *s, short width) { DotDrawString(s, width); }

void CenterString(const char *s, const t_rect *r) { place(s, r, 0); }
void RightString(const char *s, const t_rect *r) { place(s, r, 1); }
void LeftString(const char *s, const t_rect *r) { place(s, r, 2); }

void setsysfont(short *font, short *size)
{
    if (!font || !size)
        return;
    int16_t f = *font, z = *size;
    gfx::SwapSystemFont(&f, &z);
    *font = f;
    *size = z;
}

void SetTextParams(short font, short face, short size)
{
    gfx::TextFont(font);
    gfx::TextFace(face);
    gfx::TextSize(size);
}

void GetTextParams(void *port, short *font, short *face, short *size)
{
    auto *p = static_cast<gfx::GrafPtr>(port);
    if (!p)
        return;
    if (font)
        *font = p->txFont;
    if (face)
        *face = static_cast<short>(p->txFace & 0xFF);
    if (size)
        *size = p->txSize;
}

void GetTextState(t_textstate *s)
{
    gfx::GrafPtr p = gfx::GetQDPort();
    if (!s || !p)
        return;
    *s = t_textstate{p->txFont, p->txSize, p->txFace, p->txMode};
}

void SetTextState(const t_textstate *s)
{
    if (!s || !gfx::GetQDPort())
        return;
    gfx::TextFont(s->font);
    gfx::TextSize(s->size);
    gfx::TextFace(s->face);
    gfx::TextMode(s->mode);
}

void t_drawrect(short left, short top, short right, short bottom)
{
    Rect r{top, left, bottom, right};
    gfx::FrameRect(&r);
}
void t_eraserect(short left, short top, short right, short bottom)
{
    Rect r{top, left, bottom, right};
    gfx::EraseRect(&r);
}
void t_invertrect(short left, short top, short right, short bottom)
{
    Rect r{top, left, bottom, right};
    gfx::InvertRect(&r);
}
void t_paintrect(short left, short top, short right, short bottom)
{
    Rect r{top, left, bottom, right};
    gfx::PaintRect(&r);
}

void FrameShadowRect(const t_rect *r)
{
    if (!r)
        return;
    Rect b = g(r);
    gfx::FrameRect(&b);
    gfx::MoveTo(static_cast<int16_t>(b.left + 2), b.bottom);
    gfx::LineTo(b.right, b.bottom);
    gfx::LineTo(b.right, static_cast<int16_t>(b.top + 2));
}

void DrawGrayRect(const t_rect *r)
{
    if (!r)
        return;
    Rect b = g(r);
    gfx::PenPat(&gfx::kGrayPat);
    gfx::PenMode(gfx::patXor);
    gfx::FrameRect(&b);
    gfx::PenNormal();
}

void SetHilite(void *) {}

void GlobalRect(t_rect *r)
{
    if (!r)
        return;
    gfx::Point a{r->top, r->left}, b{r->bottom, r->right};
    gfx::LocalToGlobal(&a);
    gfx::LocalToGlobal(&b);
    *r = t_rect{a.v, a.h, b.v, b.h};
}

void LocalRect(t_rect *r)
{
    if (!r)
        return;
    gfx::Point a{r->top, r->left}, b{r->bottom, r->right};
    gfx::GlobalToLocal(&a);
    gfx::GlobalToLocal(&b);
    *r = t_rect{a.v, a.h, b.v, b.h};
}

void CenterOfRect(const t_rect *r, t_point *pt)
{
    if (!r || !pt)
        return;
    pt->h = static_cast<short>(r->left + (r->right - r->left) / 2);
    pt->v = static_cast<short>(r->top + (r->bottom - r->top) / 2);
}

short MidVRect(const t_rect *r) { return r ? static_cast<short>(r->top + ((r->bottom - r->top) >> 1)) : 0; }
short MidHRect(const t_rect *r) { return r ? static_cast<short>(r->left + ((r->right - r->left) >> 1)) : 0; }
long AreaRect(const t_rect *r)
{
    return r ? static_cast<long>(r->right - r->left) * static_cast<long>(r->bottom - r->top) : 0;
}

void CenterRectInRect(t_rect *in, const t_rect *of)
{
    if (!in || !of)
        return;
    int w = in->right - in->left, h = in->bottom - in->top;
    int left = of->left + (of->right - of->left - w) / 2, top = of->top + (of->bottom - of->top - h) / 2;
    *in = host::make_rect(top, left, top + h, left + w);
}

void DiffRect(const t_rect *a, const t_rect *b, t_rect *res)
{
    if (!a || !b || !res)
        return;
    *res = *a;
    auto within = [](int x, int lo, int hi) { return x >= lo && x <= hi; };
    if (b->top <= a->top && b->bottom >= a->bottom) {
        bool r_in = within(b->right, a->left, a->right), l_in = within(b->left, a->left, a->right);
        if (r_in && !l_in)
            res->left = b->right;
        else if (l_in && !r_in)
            res->right = b->left;
    } else if (b->left <= a->left && b->right >= a->right) {
        bool t_in = within(b->top, a->top, a->bottom), b_in = within(b->bottom, a->top, a->bottom);
        if (t_in && !b_in)
            res->bottom = b->top;
        else if (b_in && !t_in)
            res->top = b->bottom;
    }
}

short DiffSizeRects(const t_rect *r1, const t_rect *r2)
{
    if (!r1 || !r2)
        return 0;
    return host::width(*r1) != host::width(*r2) || host::height(*r1) != host::height(*r2) ? 1 : 0;
}

short IsEmptyRect(const t_rect *r) { return !r || r->left >= r->right || r->top >= r->bottom ? 1 : 0; }
void SetEmptyRect(t_rect *r)
{
    if (r)
        *r = t_rect{};
}

short RectInRect(const t_rect *r1, const t_rect *r2)
{
    if (!r1 || !r2)
        return 0;
    t_point a{r1->top, r1->left}, b{r1->bottom, r1->right};
    return host::contains(*r2, a) && host::contains(*r2, b) ? 1 : 0;
}

short AboutEqualRect(const t_rect *r1, const t_rect *r2, short margin)
{
    if (!r1 || !r2)
        return 0;
    auto near = [margin](int x, int y) { return std::abs(x - y) < margin; };
    return near(r1->top, r2->top) && near(r1->left, r2->left) && near(r1->bottom, r2->bottom) &&
                   near(r1->right, r2->right)
               ? 1
               : 0;
}

short PtNearPt(t_point a, t_point b, short err)
{
    t_rect sq = host::make_rect(b.v - err, b.h - err, b.v + err, b.h + err);
    return host::contains(sq, a) ? 1 : 0;
}

void ConstrainPoint(t_point *pt, const t_rect *r)
{
    if (!pt || !r)
        return;
    pt->h = std::clamp(pt->h, r->left, std::max(r->left, r->right));
    pt->v = std::clamp(pt->v, r->top, std::max(r->top, r->bottom));
}

long ConstrainL(long v, long l, long h) { return v < l ? l : v > h ? h : v; }

void ConstrainLine(t_point *pt, short x, short y, short delta)
{
    if (!pt)
        return;
    int dx = std::abs(pt->h - x), dy = std::abs(pt->v - y);
    if (dy < dx && dy < delta)
        pt->v = y;
    else if (dx < dy && dx < delta)
        pt->h = x;
}

void ConstrainRect(t_rect *a, const t_rect *b, short margin)
{
    if (!a || !b)
        return;
    int l = b->left + margin, t = b->top + margin, r = b->right - margin, bt = b->bottom - margin;
    auto axis = [](int &lo, int &hi, int alo, int ahi) {
        int w = hi - lo;
        if (lo < alo) {
            lo = alo;
            hi = lo + w;
        }
        if (hi > ahi) {
            hi = ahi;
            lo = std::max(hi - w, alo);
        }
    };
    int al = a->left, ar = a->right, at = a->top, ab = a->bottom;
    axis(al, ar, l, r);
    axis(at, ab, t, bt);
    *a = host::make_rect(at, al, ab, ar);
}

void FutzRect(t_rect *a, const t_rect *b)
{
    if (!a || !b)
        return;
    int w = a->right - a->left, h = a->bottom - a->top;
    int left = a->left, top = a->top;
    if (a->right <= b->left + 10)
        left = b->left + 80 - w;
    if (top >= b->bottom)
        top = b->bottom - 30;
    if (left >= b->right - 10)
        left = b->right - 80;
    *a = host::make_rect(top, left, top + h, left + w);
}

long CompareComponents(long a, long b)
{
    long d = a - b;
    return d < -511 || d > 511 ? d : 0;
}

void DimColor(t_rgbcolor *c)
{
    if (!c)
        return;
    c->red /= 2;
    c->green /= 2;
    c->blue /= 2;
    if (!CompareComponents(c->red, c->green) && !CompareComponents(c->green, c->blue) &&
        !CompareComponents(c->red, c->blue))
        return;
    unsigned short m = std::max({c->red, c->green, c->blue});
    if (c->red != m)
        c->red /= 2;
    if (c->green != m)
        c->green /= 2;
    if (c->blue != m)
        c->blue /= 2;
}

void DullColor(t_rgbcolor *c)
{
    if (!c || (c->red == c->green && c->green == c->blue))
        return;
    unsigned m = std::max({c->red, c->green, c->blue});
    if (m < 40000)
        m = std::min(m * 2, 65535u);
    c->red = c->green = c->blue = static_cast<unsigned short>(m);
}

void Lighten(unsigned short *c)
{
    if (c)
        *c = static_cast<unsigned short>(std::min(65535u, *c + *c / 2u));
}

void ColorInvertRect(const t_rect *r, short flag) { colour_disable(r, flag, s_dimmed, DimColor); }
void ColorDisableRect(const t_rect *r, short flag) { colour_disable(r, flag, s_dulled, DullColor); }

short NumSICNsIn(char **h) { return h ? static_cast<short>(sysmem_handlesize(h) / 32) : 0; }

short PlotSICN(char **sicn, short index, short h, short v)
{
    if (!sicn || !*sicn)
        return -108;
    if (index < 0 || index >= NumSICNsIn(sicn))
        return -1;
    Rect dst{v, h, static_cast<int16_t>(v + 16), static_cast<int16_t>(h + 16)};
    gfx::PlotSICN16(reinterpret_cast<const uint8_t *>(*sicn) + 32 * index, &dst, gfx::srcCopy);
    return 0;
}

void AppendSICN(char **hnew, char **to)
{
    if (!hnew || !to || sysmem_handlesize(hnew) < 32)
        return;
    sysmem_ptrandhand(*hnew, to, 32);
}

short SICNToCursor(char **sicn, short index, t_cursrecord *curs)
{
    if (!sicn || !*sicn || !curs || index < 0 || index >= NumSICNsIn(sicn))
        return -1;
    const auto *b = reinterpret_cast<const uint8_t *>(*sicn) + 32 * index;
    for (int i = 0; i < 16; ++i) {
        auto row = static_cast<unsigned short>(b[2 * i] << 8 | b[2 * i + 1]);
        curs->data[i] = curs->mask[i] = row;
    }
    return 0;
}

void Copy9by9Bits(const unsigned char *which, const t_rect *dst, short mode)
{
    if (!which || !dst)
        return;
    Rect d = g(dst);
    gfx::InsetRect(&d, 1, 1);
    gfx::CopySmallBits(which, 9, 9, 2, &d, mode);
}

void Copy8by8Bits(void *port, const unsigned char *which, const t_rect *dst, short mode)
{
    if (!port || !which || !dst)
        return;
    gfx::GrafPtr saved;
    gfx::GetPort(&saved);
    gfx::SetPort(static_cast<gfx::GrafPtr>(port));
    Rect d = g(dst);
    gfx::CopySmallBits(which, 8, 8, 2, &d, mode);
    gfx::SetPort(saved);
}

void ThePortRect(void *port, t_rect *r)
{
    auto *p = static_cast<gfx::GrafPtr>(port);
    if (p && r)
        *r = t_rect{p->portRect.top, p->portRect.left, p->portRect.bottom, p->portRect.right};
}

void ThePortVisRegionBox(void *port, t_rect *r)
{
    auto *p = static_cast<gfx::GrafPtr>(port);
    if (!p || !r)
        return;
    Rect b = p->visRgn.bounds();
    *r = t_rect{b.top, b.left, b.bottom, b.right};
}

void SetTheWindowPort(void *nativewindow)
{
    auto *w = static_cast<host::NativeWindow *>(nativewindow);
    if (w && host::host().is_window(w))
        gfx::SetPort(host::host().drawing_port(w));
}

void TheWindowRect(void *nativewindow, t_rect *r)
{
    auto *w = static_cast<host::NativeWindow *>(nativewindow);
    if (w && r && host::host().is_window(w))
        ThePortRect(host::host().drawing_port(w), r);
}

short TheWindowKind(void *nativewindow)
{
    auto *w = static_cast<host::NativeWindow *>(nativewindow);
    return w && host::host().is_window(w) ? static_cast<short>(host::host().window_class(w)) : 0;
}

void TheInvalRect(void *nativewindow, const t_rect *r)
{
    auto *w = static_cast<host::NativeWindow *>(nativewindow);
    if (w && r && host::host().is_window(w))
        host::host().invalidate(w, *r);
}

void *TheNextWindow(void *nativewindow)
{
    std::vector<host::NativeWindow *> list = host::host().window_list();
    auto it = std::find(list.begin(), list.end(), static_cast<host::NativeWindow *>(nativewindow));
    if (it == list.end() || ++it == list.end())
        return nullptr;
    return *it;
}

void PicAt(short picID, short slopOffset, short top, short left, short eraseFlag)
{
    gfx::PicHandle pic = picture_of(picID);
    if (!pic)
        return;
    Rect r = pic->picFrame;
    gfx::OffsetRect(&r, static_cast<int16_t>(left - slopOffset - r.left),
                    static_cast<int16_t>(top - slopOffset - r.top));
    if (eraseFlag)
        gfx::EraseRect(&r);
    gfx::DrawPicture(pic, &r);
    gfx::KillPicture(pic);
}

void drawpic(short picID, short slopOffset, short left, short top, short erase)
{
    PicAt(picID, slopOffset, top, left, erase);
}

void GetPictSize(short picID, short *width, short *height)
{
    std::string bytes;
    Rect frame{};
    if (picture_bytes(picID, bytes))
        gfx::picture_frame(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &frame);
    if (width)
        *width = static_cast<short>(frame.width());
    if (height)
        *height = static_cast<short>(frame.height());
}

} // extern "C"
