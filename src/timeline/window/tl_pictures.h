// The small pictures of the timeline window (the transport strip, the pop-up buttons, the
// readout frames, the play-position and zoom handles, the mute icons and the marker icon), drawn
// into the current port by our own code. Numbers are the window's picture numbers; the even one
// of each pair is the colour variant. Main thread only.
#pragma once

#include <cstdint>

#include "platform/gfx/types.h"

namespace qib::tlw {

enum : int16_t {
    kPicHandle = 4200,     // 4200 colour, 4201 black and white: 9 by 5
    kPicNewTrack = 4202,   // 4203: 43 by 22
    kPicDisplay = 4204,    // 4205: 42 by 22
    kPicClockFrame = 4206, // the clock box and the current-time readout: 83 by 14
    kPicTimeFrame = 4207,  // the pointer-time and drag readouts: 138 by 14
    kPicTransport = 4210,  // 4211: seven buttons, 125 by 17
    kPicZoomHandle = 4212, // 4213: 9 by 8
    kPicMuted = 4214,      // 4214 muted, 4216 unmuted (colour); 4215, 4217 black and white: 12 by 12
    kPicMarkerIcon = 4218, // 16 by 16
};

// The picture's size (width in h, height in v); 0 by 0 for a number that is not one of these.
gfx::Point picture_size(int16_t id);
// Draws the picture with its top-left corner at (h, v).
void picture_draw(int16_t id, int16_t h, int16_t v);
// Draws it into a rectangle (its top-left corner there).
void picture_in(int16_t id, const gfx::Rect &r);
// Erases the picture's bounds one pixel up and left of (h, v) and draws it there: how the window
// places its buttons and frames.
void picture_at(int16_t id, int16_t h, int16_t v);

} // namespace qib::tlw
