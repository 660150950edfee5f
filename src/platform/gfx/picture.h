// Pictures: recording the drawing of a port into the classic picture format (version 2)
// and playing pictures back, from recordings or from outside bytes (files, resources).
// The reader checks every length and count against the buffer and stops with an error
// at the first fault. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/port.h"

namespace qib::gfx {

struct Polygon;

struct Picture {
    std::vector<uint8_t> data; // the picture bytes, from the size word on
    Rect picFrame;
    virtual ~Picture() = default; // a picture being recorded carries the recorder's state
};
using PicHandle = Picture *;

// Starts recording the current port's drawing (in the frame's coordinates); drawing
// still reaches the port. ClosePicture ends it; KillPicture frees the picture.
PicHandle OpenPicture(const Rect *picFrame);
// The same for a printed page: the port's origin and clip are recorded too as they change (the
// picture format's origin and clip opcodes), so the page plays back as it was drawn.
PicHandle open_page_recording(const Rect *picFrame);
void ClosePicture();
void KillPicture(PicHandle pic);
void DrawPicture(PicHandle pic, const Rect *dstRect);
// A picture from outside bytes (no 512-byte file header); null with err set when the
// header cannot be read. The bytes are copied.
PicHandle picture_from_bytes(const uint8_t *data, size_t size, OSErr *err = nullptr);
// Reads the frame of picture bytes.
bool picture_frame(const uint8_t *data, size_t size, Rect *frame);

struct PictureResult {
    OSErr err = noErr;
    std::string message; // why the picture stopped, for the console
};
// Draws picture bytes into the current port, the frame mapped onto dstRect. Stops at
// the first malformed opcode, answering pictureDataErr and a message; what was drawn
// before stays drawn.
PictureResult draw_picture_bytes(const uint8_t *data, size_t size, const Rect &dstRect);
// The same with the pen's size scaled as the frame is, for drawing a page at a printer's
// resolution (a picture's pen keeps its size otherwise).
PictureResult draw_picture_scaled(const uint8_t *data, size_t size, const Rect &dstRect);
// A picture file: a 512-byte header, then the picture.
PictureResult draw_picture_file_bytes(const uint8_t *data, size_t size, const Rect *dstRect);

// Recording hooks called by the drawing calls (each does nothing unless the port has an
// open picture).
void picture_record_shape(GrafPort &p, int opcode, const Rect &r, int a, int b, const Pattern *fill);
void picture_record_poly(GrafPort &p, int opcode, const Polygon &poly, const Pattern *fill);
void picture_record_region(GrafPort &p, int opcode, const Region &rgn, const Pattern *fill);
void picture_record_line(GrafPort &p, Point from, Point to);
void picture_record_color(GrafPort &p, int opcode, const RGBColor &c);
void picture_record_text(GrafPort &p, Point at, const uint8_t *text, size_t len);
void picture_record_copybits(GrafPort &dst, const GrafPort &src, const Rect &sr, const Rect &dr,
                             int16_t mode);

} // namespace qib::gfx
