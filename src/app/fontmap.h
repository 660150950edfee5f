// The font map: name substitutions applied when a patcher's font name is read and when a box's
// font is saved, set by the application object's "fontmap", "genericfontmap", "savefontmap" and
// "genericsavefontmap". Entries live for the whole run. Main thread only.
#pragma once

#include <qib/qib_kernel.h>

namespace qib {

struct t_fontmap {
    t_symbol *f_from;
    t_symbol *f_to;
    int32_t f_flags; // 1 generic
};

void fontmap_init();
t_fontmap *fontmap_new(t_symbol *from, t_symbol *to, long flags);
// Reading list: an entry for `from` takes the new substitute; else a new entry is appended.
void fontmap_add(void *x, t_symbol *from, t_symbol *to);
void fontmap_addgeneric(void *x, t_symbol *from, t_symbol *to);
// Saving list: always appended (the first entry for a name wins).
void fontmap_addsave(void *x, t_symbol *from, t_symbol *to);
void fontmap_addsavegeneric(void *x, t_symbol *from, t_symbol *to);
long fontmap_find(const t_fontmap *entry, t_symbol *name);
// Counts of the two lists, for tests and diagnostics.
size_t fontmap_count(bool saving);
// Empties both lists (shut-down and tests).
void fontmap_clear();

// fontmap_getmapping and fontmap_getsavemapping are declared in patcher/fontnames.h.

} // namespace qib
