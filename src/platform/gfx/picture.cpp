// Picture recording and playback (placeholder until the reader lands).
#include "platform/gfx/picture.h"

namespace qib::gfx {

void picture_record_shape(GrafPort &, int, const Rect &, int, int, const Pattern *) {}
void picture_record_poly(GrafPort &, int, const Polygon &, const Pattern *) {}
void picture_record_region(GrafPort &, int, const Region &, const Pattern *) {}
void picture_record_line(GrafPort &, Point, Point) {}
void picture_record_color(GrafPort &, int, const RGBColor &) {}
void picture_record_text(GrafPort &, Point, const uint8_t *, size_t) {}
void picture_record_copybits(GrafPort &, const GrafPort &, const Rect &, const Rect &, int16_t) {}

} // namespace qib::gfx
