// Placeholders for a class that cannot be made: "bogus" stands in for the object of an object
// box, "uibogus" for a whole user-interface box. Both accept every message and do nothing, and
// grow inlets and outlets on demand so that the cords of a file still connect. Main thread only.
#pragma once

#include <qib/qib_patcher.h>

#include <vector>

namespace qib {

// The most inlets or outlets a placeholder grows; a cord past it is refused with a message.
constexpr long kPlaceholderMaxIo = 256;

t_messlist *bogus_getclass();
t_messlist *uibogus_getclass();
// The receiver for inlet n of a placeholder box, counted as the box counts its inlets, adding
// plain inlets as needed; null past the cap.
void *bogus_makeinlet(t_box *b, long n);
struct outlet *bogus_makeoutlet(t_box *b, long n);
t_box *uibogus_new(t_patcher *p, t_symbol *name, long argc, t_atom *argv);
// The user-interface keywords of "#P" lines ("button", "toggle", "slider", "number", "flonum",
// "vpicture", "preset", "bpatcher"): each one no box class has claimed yet gets a method of the
// patcher class that makes a placeholder keeping the line's words, saved back as the same line.
// Called last while the patcher class is built, so a real box class's method for a keyword,
// added before, is the one dispatch finds.
void add_placeholder_keywords();

struct UiBogus {
    t_box b_box;
    t_symbol *b_name;
    t_atom *b_argv;
    short b_argc;
    bool b_keyword; // made from a "#P" keyword line of its own (saved so), not a "user" line
    // A "bpatcher" line that embeds its patcher: the lines of that patcher follow it, ended by
    // "#BP pop", and are kept and saved back with it.
    bool b_embedding;           // between the line and its "#BP pop"
    t_object *b_bppushed;       // what "#BP" named before
    short b_savedx, b_savedy;   // the loader's box offsets, put back at "#BP pop"
    t_patcher *b_sub;           // the embedded patcher, or null
    std::vector<t_atom> *b_pop; // the words of its "#BP pop" line, or null
    t_object *b_lines;          // a "preset" line's "#N vpreset" and "#X" lines, or null
};

// "#N vpreset" in a document's lines while no class makes presets: an object bound to "#X" that
// keeps the "#X" lines after it, for the "preset" placeholder that follows to save back before
// its own line.
void *vpreset_lines_new(t_symbol *s, long argc, t_atom *argv);

} // namespace qib
