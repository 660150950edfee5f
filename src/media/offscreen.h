// The off-screen buffer record: a world the size of a destination port, for objects that draw in
// memory and copy the result to the screen. The fields other than dest, screenRect, world and the
// saved port belong to the graphics objects that draw through it. Main thread.
#pragma once

#include <qib/qib_media.h>

#include "platform/gfx/port.h"
#include "platform/gfx/region.h"

struct _offscreen {
    t_object *o_ob = nullptr;
    void *offPix = nullptr, *offMem = nullptr, *offBits = nullptr, *curBits = nullptr, *curPix = nullptr;
    qib::gfx::Rect imageClip;
    qib::gfx::Rect screenRect; // the destination's rectangle when the buffer was made
    qib::gfx::Rect temp;
    qib::gfx::GrafPort *dest = nullptr;
    char realityChecked = 0;
    qib::gfx::Region *saveVisRgn = nullptr, *wholeRgn = nullptr, *mRgn = nullptr, *invisRgn = nullptr,
                     *visCopy = nullptr;
    t_sprite *spriteList = nullptr, *lastSprite = nullptr;
    qib::gfx::GrafPort *world = nullptr;
    qib::gfx::GrafPort *savePort = nullptr;
    qib::gfx::GDevice *saveDevice = nullptr;
};

// Detaches every sprite of the buffer (their calls then do nothing); off_free calls it.
void offscreen_detach_sprites(t_offscreen *o);
