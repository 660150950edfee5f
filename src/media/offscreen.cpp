// Off-screen buffers: a world kept the size of a destination port, erased when made, and copied
// onto the destination in source-copy mode with black and white as the colours, so nothing is
// tinted. Main thread.
#include "media/offscreen.h"

#include <algorithm>
#include <new>

#include "kernel/console.h"
#include "platform/gfx/draw.h"
#include "platform/host/host.h"

namespace gfx = qib::gfx;

namespace {

// The depth of the deepest screen under the port's rectangle in global coordinates: worlds are 32
// or 8 bits, and any screen deeper than 8 bits gives 32.
int16_t depth_under(const gfx::GrafPort *port)
{
    gfx::Rect r = port->portRect;
    // The shift takes the port's local coordinates to global ones: globalPos less pixOrigin. With
    // globalPos.h 300 and pixOrigin.h 0, a rectangle from 0 to 200 becomes 300 to 500 and can be
    // compared with the screens' bounds.
    int dh = port->globalPos.h - port->pixOrigin.h, dv = port->globalPos.v - port->pixOrigin.v;
    gfx::Rect g{static_cast<int16_t>(r.top + dv), static_cast<int16_t>(r.left + dh),
                static_cast<int16_t>(r.bottom + dv), static_cast<int16_t>(r.right + dh)};
    int deepest = 0;
    for (const auto &s : qib::host::host().screens()) {
        gfx::Rect screen{s.bounds.top, s.bounds.left, s.bounds.bottom, s.bounds.right}, meet;
        if (gfx::SectRect(&screen, &g, &meet))
            deepest = std::max(deepest, s.depth);
    }
    // A port that meets no screen leaves deepest at 0 and gets a 32-bit world. One lying across an
    // 8-bit and a 16-bit screen gives 16, so also 32; only screens of 8 bits or less give 8.
    return deepest > 8 || deepest == 0 ? 32 : 8;
}

void plain_colours()
{
    gfx::RGBColor black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF};
    gfx::RGBForeColor(&black);
    gfx::RGBBackColor(&white);
}

// Copies with the destination current and plain colours, restoring the previous port.
void copy_to(const gfx::GrafPort *src, gfx::GrafPort *dst, const gfx::Rect &from, const gfx::Rect &to,
             bool keep_dest_current)
{
    gfx::CGrafPtr saved = nullptr;
    gfx::GDHandle device = nullptr;
    // The port and device are saved as a pair before the switch. The colours are set after it,
    // because they belong to the current port and would otherwise change the caller's.
    gfx::GetGWorld(&saved, &device);
    gfx::SetGWorld(dst, nullptr);
    plain_colours();
    gfx::CopyBits(src, dst, &from, &to, gfx::srcCopy, nullptr);
    if (!keep_dest_current)
        gfx::SetGWorld(saved, device);
}

} // namespace

extern "C" {

// The record returned belongs to the caller, who releases it with off_free. Each failure path
// deletes the record made so far and returns null, so a half-built buffer never gets out.
t_offscreen *off_new(t_gworld port)
{
    auto *dest = static_cast<gfx::GrafPort *>(port);
    auto *o = new (std::nothrow) t_offscreen;
    if (!o) {
        qib_error("out of memory!");
        return nullptr;
    }
    o->dest = dest;
    if (!dest) {
        delete o;
        return nullptr;
    }
    o->screenRect = dest->portRect;
    gfx::Rect r = dest->portRect;
    gfx::GWorldPtr w = nullptr;
    gfx::OSErr err = gfx::NewGWorld(&w, depth_under(dest), &r);
    if (err != gfx::noErr) {
        qib_error("NewGWorld err %d", static_cast<int>(err));
        delete o;
        return nullptr;
    }
    o->world = w;
    // The new world is erased while it is current, since EraseRect draws in the current port with
    // that port's background, here white. The caller's port is put back before returning.
    gfx::CGrafPtr saved = nullptr;
    gfx::GDHandle device = nullptr;
    gfx::GetGWorld(&saved, &device);
    gfx::SetGWorld(w, nullptr);
    plain_colours();
    gfx::EraseRect(&w->portRect);
    gfx::SetGWorld(saved, device);
    return o;
}

void off_free(t_offscreen *o)
{
    if (!o)
        return;
    // Sprites are detached first, while the record and its world still exist. Disposing the world
    // or deleting the record earlier would leave them tied to freed memory.
    offscreen_detach_sprites(o);
    if (o->world)
        gfx::DisposeGWorld(o->world);
    delete o;
}

void off_size(t_offscreen *o)
{
    if (!o || !o->world || !o->dest)
        return;
    gfx::Rect r = o->dest->portRect;
    // UpdateGWorld works on a local copy of the pointer, which is stored back only on success, so
    // after an error the record still holds its old pointer.
    gfx::GWorldPtr w = o->world;
    gfx::OSErr err = gfx::UpdateGWorld(&w, depth_under(o->dest), &r);
    if (err != gfx::noErr) {
        qib_error("UpdateGWorld err %d", static_cast<int>(err));
        return;
    }
    o->world = w;
}

// Only the pointer changes here: the world keeps its size until off_size is called, and until then
// off_copy scales the world to the new destination's rectangle.
void off_setdest(t_offscreen *o, t_gworld dest)
{
    if (o)
        o->dest = static_cast<gfx::GrafPort *>(dest);
}

void PreparePort(t_offscreen *o)
{
    if (!o || !o->world)
        return;
    // The record has room for one saved port, so each PreparePort needs its CleanupPort before the
    // next one. A nested call would overwrite the caller's port with the world itself.
    gfx::GetGWorld(&o->savePort, &o->saveDevice);
    gfx::SetGWorld(o->world, nullptr);
}

void CleanupPort(t_offscreen *o)
{
    if (!o || !o->world)
        return;
    gfx::SetGWorld(o->savePort, o->saveDevice);
}

void EraseOffScreen(t_offscreen *o)
{
    // The port isn't switched here: the erase goes to whatever port is current, so PreparePort has
    // to come first for it to reach the world.
    if (o && o->world)
        gfx::EraseRect(&o->world->portRect);
}

void off_copy(t_offscreen *o)
{
    if (o && o->world && o->dest)
        copy_to(o->world, o->dest, o->world->portRect, o->dest->portRect, false);
}

void off_copyrect(t_offscreen *o, const t_rect *r)
{
    if (!o || !o->world || !o->dest || !r)
        return;
    gfx::Rect g{r->top, r->left, r->bottom, r->right};
    // One rectangle serves as source and target, so nothing is scaled or moved. The destination
    // stays the current port afterwards, unlike off_copy and off_tooff, which put the caller's
    // port back.
    copy_to(o->world, o->dest, g, g, true);
}

void off_tooff(t_offscreen *o, t_gworld src, const t_rect *srcr, const t_rect *dstr)
{
    if (!o || !o->world || !src || !srcr || !dstr)
        return;
    gfx::Rect a{srcr->top, srcr->left, srcr->bottom, srcr->right};
    gfx::Rect b{dstr->top, dstr->left, dstr->bottom, dstr->right};
    copy_to(static_cast<gfx::GrafPort *>(src), o->world, a, b, false);
}

void off_maxrect(t_offscreen *o, const t_rect *a, const t_rect *b, t_rect *maxRect)
{
    if (!o || !a || !b || !maxRect)
        return;
    gfx::Rect ga{a->top, a->left, a->bottom, a->right}, gb{b->top, b->left, b->bottom, b->right}, u, m;
    // The two rectangles are joined, then cut to screenRect. As top, left, bottom, right,
    // {10,10,20,20} and {15,30,40,50} join to {10,10,40,50}; a screenRect of {0,0,30,40} cuts that
    // to {10,10,30,40}.
    gfx::UnionRect(&ga, &gb, &u);
    gfx::SectRect(&u, &o->screenRect, &m);
    *maxRect = {m.top, m.left, m.bottom, m.right};
}

t_gworld off_world(t_offscreen *o) { return o ? o->world : nullptr; }

} // extern "C"
