// Font numbers and names as patcher files carry them, until the drawing layer's font table and
// the preference font map take over: the classic numbers of the common families, and a font map
// that answers every name unchanged.
#pragma once

#include <qib/qib_kernel.h>

namespace qib {

// The font number of a family name, or -1 when there is no such font.
short font_number(t_symbol *name);
// The family name of a font number, or null when there is none.
t_symbol *font_name(short number);
// Name mapping for reading and for saving (the font map, app/fontmap.cpp).
t_symbol *fontmap_getmapping(t_symbol *name);
t_symbol *fontmap_getsavemapping(t_symbol *name);

} // namespace qib
