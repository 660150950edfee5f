// Ports, worlds and the current port.
#include "platform/gfx/port.h"

#include "platform/gfx/picture.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

namespace qib::gfx {

struct GDevice {
    int16_t depth = kScreenDepth;
};

namespace {

// The only device there is: GetGDevice, GetMainDevice and GetGWorld hand out its address, so
// callers must not free it.
GDevice g_main_device;
// The current port, borrowed rather than owned. It is null until one is set and again when the
// current world is disposed of, so functions that work on it test it first. Unlike the live set,
// it is not covered by g_live_mutex.
GrafPtr g_port = nullptr;

// Every world made and not yet disposed of, so a port pointer can be checked without reading it.
// Worlds may be made off the main thread (image import), hence the lock.
std::mutex g_live_mutex;
// Holds addresses only: hand_out adds them, DisposeGWorld takes them out, and IsValidPort looks
// them up. Every access takes g_live_mutex.
std::unordered_set<const GrafPort *> g_live_ports;

// Worlds above this many bytes are refused with memFullErr rather than attempted.
constexpr int64_t kMaxWorldBytes = int64_t(1) << 30;

Region wide_open() { return Region::rect(-32768, -32768, 32767, 32767); }

// Gives pm a zeroed buffer and a matching description. The sizes and depth are written only after
// the buffer exists, so a failed call doesn't leave pm claiming dimensions it has no pixels for.
OSErr alloc_pixmap(PixMap &pm, int16_t depth, int width, int height, const std::vector<RGBColor> *ctab)
{
    if ((depth != 32 && depth != 8) || width <= 0 || height <= 0)
        return paramErr;
    // Rows are padded to a multiple of 16 bytes: width 5 at depth 32 needs 20 bytes and gets 32,
    // at depth 8 it needs 5 and gets 16. The sums are 64-bit because 40000 by 40000 at depth 32
    // comes to 6.4 billion bytes.
    int64_t row = (int64_t(width) * (depth / 8) + 15) / 16 * 16;
    int64_t total = row * int64_t(height);
    if (total > kMaxWorldBytes)
        return memFullErr;
    try {
        pm.pixels.assign(size_t(total), 0);
    } catch (const std::bad_alloc &) {
        return memFullErr;
    }
    pm.depth = depth;
    pm.width = width;
    pm.height = height;
    pm.rowBytes = int32_t(row);
    // An 8-bit pixmap must have a colour table, so a null or empty one is replaced by the default.
    // At depth 32 the table is kept empty.
    if (depth == 8)
        pm.ctab = ctab && !ctab->empty() ? *ctab : default_ctab256();
    else
        pm.ctab.clear();
    return noErr;
}

void erase_all(PixMap &pm, const RGBColor &bg)
{
    uint32_t rgb = uint32_t(c16to8(bg.red)) << 16 | uint32_t(c16to8(bg.green)) << 8 | c16to8(bg.blue);
    if (pm.depth == 8) {
        // The index is looked up once and the fill covers the row padding too, as all bytes get
        // the same value.
        std::fill(pm.pixels.begin(), pm.pixels.end(), uint8_t(nearest_index(pm.ctab, rgb)));
        return;
    }
    // In memory a 32-bit pixel is 0xFF, red, green, blue. GetPixelRGB, SetPixelRGB and
    // UpdateGWorld rely on this same byte order.
    uint8_t px[4] = {0xFF, uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)};
    if (pm.height <= 0)
        return;
    // One row is filled and copied to the others (a world's rows are all alike when erased).
    uint8_t *first = pm.row(0);
    for (int x = 0; x < pm.width; ++x)
        std::memcpy(first + 4 * x, px, 4);
    const size_t used = size_t(pm.width) * 4;
    for (int y = 1; y < pm.height; ++y)
        std::memcpy(pm.row(y), first, used);
}

} // namespace

// Takes pixel coordinates, with right and bottom exclusive, not local ones. The area is clamped to
// the pixmap and then merged into one bounding box: marking 0,0,10,10 and then 50,50,60,60 gives
// 0,0,60,60.
void GrafPort::mark_dirty(int l, int t, int r, int b)
{
    l = std::max(l, 0);
    t = std::max(t, 0);
    r = std::min(r, pm.width);
    b = std::min(b, pm.height);
    if (l >= r || t >= b)
        return;
    // A clean port has its box zeroed, so merging with it would stretch the area to the top left
    // corner. The first rectangle therefore replaces the box.
    if (!dirty()) {
        dirtyL = l, dirtyT = t, dirtyR = r, dirtyB = b;
        return;
    }
    dirtyL = std::min(dirtyL, l);
    dirtyT = std::min(dirtyT, t);
    dirtyR = std::max(dirtyR, r);
    dirtyB = std::max(dirtyB, b);
}

namespace {

// A port over the bounds, its pixels (if any) already made: registered live and handed out.
OSErr hand_out(GWorldPtr *out, std::unique_ptr<GrafPort> port, const Rect &bounds)
{
    port->portRect = bounds;
    // pixOrigin is the local coordinate of pixel 0,0, so a pixel is found as local minus
    // pixOrigin. With bounds starting at left 10, local h 10 is column 0.
    port->pixOrigin = {bounds.top, bounds.left};
    port->globalPos = {0, 0};
    port->clipRgn = wide_open();
    port->visRgn = Region::rect(bounds);
    {
        std::lock_guard lock(g_live_mutex);
        // Registered while the unique_ptr still owns the port, so if the insert throws, the port
        // is freed and the caller's pointer stays null.
        g_live_ports.insert(port.get());
    }
    *out = port.release();
    return noErr;
}

} // namespace

// On success the caller owns the world and gives it back through DisposeGWorld; on failure *out is
// null. Depth 0 means the screen depth. The device and the flags are ignored.
OSErr NewGWorld(GWorldPtr *out, int16_t depth, const Rect *bounds, const std::vector<RGBColor> *ctab,
                GDHandle, uint32_t)
{
    if (!out)
        return paramErr;
    *out = nullptr;
    if (!bounds)
        return paramErr;
    if (depth == 0)
        depth = kScreenDepth;
    auto port = std::make_unique<GrafPort>();
    if (OSErr err = alloc_pixmap(port->pm, depth, bounds->width(), bounds->height(), ctab))
        return err;
    erase_all(port->pm, port->bg);
    return hand_out(out, std::move(port), *bounds);
}

OSErr NewGWorldWithoutPixels(GWorldPtr *out, const Rect *bounds)
{
    if (!out)
        return paramErr;
    *out = nullptr;
    if (!bounds || bounds->width() <= 0 || bounds->height() <= 0)
        return paramErr;
    auto port = std::make_unique<GrafPort>();
    // The depth is set although the buffer is empty; it is the depth MakePortPixels will allocate.
    port->pm.depth = 32;
    return hand_out(out, std::move(port), *bounds);
}

// An empty buffer is the sole sign of a port without pixels. alloc_pixmap refuses zero sizes, so a
// successful allocation is never mistaken for one.
bool PortHasPixels(const GrafPort *port) { return port && !port->pm.pixels.empty(); }

// Does nothing for a port that already has pixels, so it can be called repeatedly. The size comes
// from portRect as it stands now, including changes made by PortSize or SetOrigin since the port
// was created.
OSErr MakePortPixels(GrafPort *port)
{
    if (!port)
        return paramErr;
    if (PortHasPixels(port))
        return noErr;
    const Rect &b = port->portRect;
    if (OSErr err = alloc_pixmap(port->pm, 32, b.width(), b.height(), nullptr))
        return err;
    port->pixOrigin = {b.top, b.left};
    erase_all(port->pm, port->bg);
    port->mark_dirty(0, 0, port->pm.width, port->pm.height);
    return noErr;
}

void RequestPortPixels(GrafPort *port)
{
    if (!port || PortHasPixels(port) || !port->pixelsHook)
        return;
    // The hook may draw into the port; it is called once.
    auto hook = std::move(port->pixelsHook);
    // Cleared before the call, so that if drawing in the hook leads back here, the test above
    // returns instead of running it again.
    port->pixelsHook = nullptr;
    hook(*port);
}

void DisposeGWorld(GWorldPtr world)
{
    if (!world)
        return;
    if (g_port == world)
        g_port = nullptr;
    {
        std::lock_guard lock(g_live_mutex);
        // Taken out of the live set before the delete, so IsValidPort never approves a world that
        // is already freed.
        g_live_ports.erase(world);
    }
    delete world;
}

// Rebuilds the world in place: *world keeps its address, so pointers to the port stay good. The
// new image is made in a separate pixmap, and if that allocation fails the old pixels and
// rectangles remain. The clip region and globalPos are not changed.
OSErr UpdateGWorld(GWorldPtr *world, int16_t depth, const Rect *bounds, const std::vector<RGBColor> *ctab,
                   GDHandle, uint32_t)
{
    if (!world || !*world || !bounds)
        return paramErr;
    GrafPort &p = **world;
    if (depth == 0)
        depth = p.pm.depth;
    if (!PortHasPixels(&p)) {
        // Still without pixels: only the rectangles follow.
        if (bounds->width() <= 0 || bounds->height() <= 0)
            return paramErr;
        p.portRect = *bounds;
        p.pixOrigin = {bounds->top, bounds->left};
        p.visRgn = Region::rect(*bounds);
        return noErr;
    }
    PixMap next;
    if (OSErr err = alloc_pixmap(next, depth, bounds->width(), bounds->height(), ctab ? ctab : &p.pm.ctab))
        return err;
    // Erased first, because the copy below skips pixels that the old image doesn't cover; those
    // keep the background colour.
    erase_all(next, p.bg);
    // Keep the pixels at the same local coordinates.
    int dx = bounds->left - p.pixOrigin.h, dy = bounds->top - p.pixOrigin.v;
    for (int y = 0; y < next.height; ++y) {
        // If the old origin was at v 0 and the new top is 10, dy is 10 and new row 0 takes old row
        // 10.
        int sy = y + dy;
        if (sy < 0 || sy >= p.pm.height)
            continue;
        for (int x = 0; x < next.width; ++x) {
            int sx = x + dx;
            if (sx < 0 || sx >= p.pm.width)
                continue;
            // Going through RGB lets the copy change depth or colour table: an index is resolved
            // in the old table and matched again in the new one.
            uint32_t rgb = GetPixelRGB(&p, sx, sy);
            if (next.depth == 8)
                next.row(y)[x] = uint8_t(nearest_index(next.ctab, rgb));
            else {
                uint8_t *d = next.row(y) + 4 * x;
                d[0] = 0xFF, d[1] = uint8_t(rgb >> 16), d[2] = uint8_t(rgb >> 8), d[3] = uint8_t(rgb);
            }
        }
    }
    // Moved only after the loop, which still reads the old pixels through p. mark_dirty clamps to
    // the pixmap's size, so it has to follow this.
    p.pm = std::move(next);
    p.portRect = *bounds;
    p.pixOrigin = {bounds->top, bounds->left};
    p.visRgn = Region::rect(*bounds);
    p.mark_dirty(0, 0, p.pm.width, p.pm.height);
    return noErr;
}

// The pixels sit in an ordinary vector, so there is nothing to lock. True says only that the port
// isn't null; PortHasPixels tells whether it has pixels.
bool LockPixels(GrafPort *p) { return p != nullptr; }
void UnlockPixels(GrafPort *) {}
// Points into the world itself, so the result is valid only until DisposeGWorld.
PixMap *GetGWorldPixMap(GWorldPtr world) { return world ? &world->pm : nullptr; }
PixMap *GetPortPixMap(CGrafPtr port) { return port ? &port->pm : nullptr; }

void SetPort(GrafPtr port) { g_port = port; }
void GetPort(GrafPtr *port)
{
    if (port)
        *port = g_port;
}
GrafPtr GetQDPort() { return g_port; }
bool IsValidPort(const GrafPort *port)
{
    if (!port)
        return false;
    std::lock_guard lock(g_live_mutex);
    return g_live_ports.count(port) != 0;
}
void SetGWorld(CGrafPtr port, GDHandle) { g_port = port; }
void GetGWorld(CGrafPtr *port, GDHandle *device)
{
    if (port)
        *port = g_port;
    if (device)
        *device = &g_main_device;
}
GDHandle GetGDevice() { return &g_main_device; }
GDHandle GetMainDevice() { return &g_main_device; }

// Renumbers the local coordinates without moving pixels. With left 0, right 100 and pixOrigin.h 0,
// SetOrigin(20, 0) gives left 20, right 120 and pixOrigin.h 20, so local h 20 is now column 0. The
// dirty box is in pixel coordinates and needs no change.
void SetOrigin(int16_t h, int16_t v)
{
    if (!g_port)
        return;
    GrafPort &p = *g_port;
    int dh = h - p.portRect.left, dv = v - p.portRect.top;
    p.portRect = {v, h, int16_t(p.portRect.bottom + dv), int16_t(p.portRect.right + dh)};
    p.pixOrigin = {int16_t(p.pixOrigin.v + dv), int16_t(p.pixOrigin.h + dh)};
    // The visible region moves with the origin; the clip region stays in local terms.
    p.visRgn.offset(dh, dv);
}

void SetPortGlobalPosition(GrafPtr port, Point pixel0_global)
{
    if (port)
        port->globalPos = pixel0_global;
}

// Goes by way of the pixel position: with pixOrigin.h 10 and globalPos.h 100, local h 30 is column
// 20 and global h 120. GlobalToLocal undoes exactly this.
void LocalToGlobal(Point *pt)
{
    if (!g_port || !pt)
        return;
    pt->h = int16_t(pt->h - g_port->pixOrigin.h + g_port->globalPos.h);
    pt->v = int16_t(pt->v - g_port->pixOrigin.v + g_port->globalPos.v);
}

void GlobalToLocal(Point *pt)
{
    if (!g_port || !pt)
        return;
    pt->h = int16_t(pt->h + g_port->pixOrigin.h - g_port->globalPos.h);
    pt->v = int16_t(pt->v + g_port->pixOrigin.v - g_port->globalPos.v);
}

Rect *GetPortBounds(CGrafPtr port, Rect *r)
{
    if (r)
        *r = port ? port->portRect : Rect{};
    return r;
}

// Changes portRect alone. The existing pixels and the visible region keep their size.
void PortSize(int16_t width, int16_t height)
{
    if (!g_port)
        return;
    g_port->portRect.right = int16_t(g_port->portRect.left + width);
    g_port->portRect.bottom = int16_t(g_port->portRect.top + height);
}

void ClipRect(const Rect *r)
{
    if (g_port && r)
        g_port->clipRgn = Region::rect(*r);
}
void SetClip(RgnHandle rgn)
{
    if (g_port && rgn)
        g_port->clipRgn = *rgn;
}
void GetClip(RgnHandle rgn)
{
    if (g_port && rgn)
        *rgn = g_port->clipRgn;
}
// Returns out even if the port is null, in which case the region is left untouched.
RgnHandle GetPortVisibleRegion(CGrafPtr port, RgnHandle out)
{
    if (port && out)
        *out = port->visRgn;
    return out;
}
RgnHandle GetPortClipRegion(CGrafPtr port, RgnHandle out)
{
    if (port && out)
        *out = port->clipRgn;
    return out;
}
void SetPortVisibleRegion(CGrafPtr port, RgnHandle rgn)
{
    if (port && rgn)
        port->visRgn = *rgn;
}
void SetPortClipRegion(CGrafPtr port, RgnHandle rgn)
{
    if (port && rgn)
        port->clipRgn = *rgn;
}

void InvalPortRect(GrafPtr port, const Rect *local)
{
    if (!port || !local)
        return;
    port->mark_dirty(local->left - port->pixOrigin.h, local->top - port->pixOrigin.v,
                     local->right - port->pixOrigin.h, local->bottom - port->pixOrigin.v);
}

void QDFlushPortBuffer(CGrafPtr port, RgnHandle)
{
    if (!port || !port->dirty())
        return;
    Rect r{int16_t(port->dirtyT), int16_t(port->dirtyL), int16_t(port->dirtyB), int16_t(port->dirtyR)};
    // Cleared before the hook runs, so anything the hook marks dirty is kept for the next flush.
    // The area is dropped even when there is no hook. The hook gets pixel coordinates, not local
    // ones.
    port->dirtyL = port->dirtyT = port->dirtyR = port->dirtyB = 0;
    if (port->flushHook)
        port->flushHook(*port, r);
}

bool QDIsPortBufferDirty(CGrafPtr port) { return port && port->dirty(); }

// Takes pixel coordinates and returns 0xRRGGBB. Outside the pixmap it returns 0, which can't be
// told from black.
uint32_t GetPixelRGB(const GrafPort *port, int x, int y)
{
    if (!port || x < 0 || y < 0 || x >= port->pm.width || y >= port->pm.height)
        return 0;
    const uint8_t *r = port->pm.row(y);
    if (port->pm.depth == 8) {
        // A table supplied by the caller may hold fewer than 256 colours, so the index is checked
        // before use.
        size_t i = r[x];
        if (i >= port->pm.ctab.size())
            return 0;
        const RGBColor &c = port->pm.ctab[i];
        return uint32_t(c16to8(c.red)) << 16 | uint32_t(c16to8(c.green)) << 8 | c16to8(c.blue);
    }
    const uint8_t *p = r + 4 * x;
    return uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Writes straight to the pixmap, without consulting the clip or visible region. At depth 8 the
// nearest table colour is stored, so reading back may give a different value.
void SetPixelRGB(GrafPort *port, int x, int y, uint32_t rgb)
{
    if (!port || x < 0 || y < 0 || x >= port->pm.width || y >= port->pm.height)
        return;
    uint8_t *r = port->pm.row(y);
    if (port->pm.depth == 8)
        r[x] = uint8_t(nearest_index(port->pm.ctab, rgb));
    else {
        uint8_t *p = r + 4 * x;
        p[0] = 0xFF, p[1] = uint8_t(rgb >> 16), p[2] = uint8_t(rgb >> 8), p[3] = uint8_t(rgb);
    }
    port->mark_dirty(x, y, x + 1, y + 1);
}

void GetCPixel(int16_t h, int16_t v, RGBColor *c)
{
    if (!g_port || !c)
        return;
    uint32_t rgb = GetPixelRGB(g_port, h - g_port->pixOrigin.h, v - g_port->pixOrigin.v);
    *c = {c8to16(uint8_t(rgb >> 16)), c8to16(uint8_t(rgb >> 8)), c8to16(uint8_t(rgb))};
}

void SetCPixel(int16_t h, int16_t v, const RGBColor *c)
{
    if (!g_port || !c)
        return;
    uint32_t rgb = uint32_t(c16to8(c->red)) << 16 | uint32_t(c16to8(c->green)) << 8 | c16to8(c->blue);
    SetPixelRGB(g_port, h - g_port->pixOrigin.h, v - g_port->pixOrigin.v, rgb);
    // Recording doesn't depend on the write above: a point outside the pixmap is still recorded.
    if (g_port->recording) {
        // A picture has no pixel of its own: the pixel goes in as a one-pixel rectangle filled in
        // its colour, and the port's colour stays what it was.
        const RGBColor fg = g_port->fg;
        g_port->fg = *c;
        const Rect one{v, h, int16_t(v + 1), int16_t(h + 1)};
        picture_record_shape(*g_port, 0x34, one, 0, 0, &kBlackPat);
        g_port->fg = fg;
    }
}

// Picks the smallest squared distance over 8-bit channels. Between black and white, 0x808080 is
// 49152 from black and 48387 from white, so white wins. On a tie the lower index is kept, and an
// empty table gives 0.
int nearest_index(const std::vector<RGBColor> &ctab, uint32_t rgb)
{
    int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
    int best = 0;
    long bestd = LONG_MAX;
    for (size_t i = 0; i < ctab.size(); ++i) {
        long dr = r - c16to8(ctab[i].red), dg = g - c16to8(ctab[i].green), db = b - c16to8(ctab[i].blue);
        long d = dr * dr + dg * dg + db * db;
        if (d < bestd) {
            bestd = d;
            best = int(i);
        }
    }
    return best;
}

std::vector<RGBColor> default_ctab256()
{
    // The classic 8-bit system table: a 6x6x6 cube from white down, then ramps of red,
    // green, blue and grey without the cube's values, black last.
    std::vector<RGBColor> t;
    t.reserve(256);
    // The cube gives 215 entries, as black is left out here and added at the end. White is index 0
    // and pure red is 35 (0 * 36 + 5 * 6 + 5).
    for (int r = 5; r >= 0; --r)
        for (int g = 5; g >= 0; --g)
            for (int b = 5; b >= 0; --b)
                if (!(r == 0 && g == 0 && b == 0))
                    t.push_back({uint16_t(r * 0x3333), uint16_t(g * 0x3333), uint16_t(b * 0x3333)});
    static const uint8_t ramp[10] = {0xEE, 0xDD, 0xBB, 0xAA, 0x88, 0x77, 0x55, 0x44, 0x22, 0x11};
    // Ten entries per ramp: red from index 215, green from 225, blue from 235 and grey from 245,
    // which leaves 255 for black.
    for (int ch = 0; ch < 4; ++ch)
        for (uint8_t v : ramp) {
            uint16_t c = c8to16(v);
            if (ch == 0)
                t.push_back({c, 0, 0});
            else if (ch == 1)
                t.push_back({0, c, 0});
            else if (ch == 2)
                t.push_back({0, 0, c});
            else
                t.push_back({c, c, c});
        }
    t.push_back({0, 0, 0});
    return t;
}

int16_t Color2Index(const RGBColor *c)
{
    if (!c)
        return 0;
    uint32_t rgb = uint32_t(c16to8(c->red)) << 16 | uint32_t(c16to8(c->green)) << 8 | c16to8(c->blue);
    // Only an 8-bit current port has its own table; otherwise the index refers to the default one.
    // Index2Color chooses the same way, so the two agree as long as the current port stays the
    // same.
    if (g_port && g_port->pm.depth == 8)
        return int16_t(nearest_index(g_port->pm.ctab, rgb));
    return int16_t(nearest_index(default_ctab256(), rgb));
}

void Index2Color(int32_t index, RGBColor *c)
{
    if (!c)
        return;
    // Kept in a named local because t is a reference and may refer to it until the end of the
    // function.
    const std::vector<RGBColor> fallback = default_ctab256();
    const std::vector<RGBColor> &t = g_port && g_port->pm.depth == 8 ? g_port->pm.ctab : fallback;
    *c = index >= 0 && size_t(index) < t.size() ? t[size_t(index)] : RGBColor{};
}

} // namespace qib::gfx
