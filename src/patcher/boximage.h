// Box images: an object box that shows a picture from a file in place of its text. The picture
// is drawn stretched at once; 250 ms after the box last changed size a resampled copy is made on
// a thread of its own and drawn instead. Main thread only, except the resampling thread, which
// only reads the two pictures and writes the job's result.
#pragma once

#include <qib/qib_message.h>
#include <qib/qib_patcher.h>
#include <qib/qib_window.h>

namespace qib {

struct BoxImage;

// Sizes from a file line are held to this many pixels on a side.
constexpr long kBoxImageMaxSide = 4096;

// "#P objectimage NAME W H FLAGS": gives the patcher's newest box the picture.
void *patcher_objectimage(t_patcher *p, t_symbol *s, long argc, t_atom *argv);
// Draws the picture into the box's rectangle in the current port.
void boximage_update(BoxImage *im);
// Stops and joins a running resampling, then frees the pictures and the record.
void boximage_free(BoxImage *im);
// The "#P objectimage" line of a box that shows a picture.
void boximage_save(BoxImage *im, t_binbuf *x);
// A new file name: the empty one frees the record (the box shows its text again).
void boximage_setfilename(BoxImage *im, t_symbol *name);

// Sizes the box to the picture's own size and waits again before resampling.
void boximage_fixwidth(BoxImage *im);
// The pixel bounds of the loaded picture (empty without one).
void boximage_portbounds(BoxImage *im, t_rect *r);
// How the box is going away: freed itself, and whether it keeps its picture size.
void boximage_freeing(BoxImage *im, short freeing, short nofreesize);
// The box goes back to the size it had before the picture (unless it asked not to be resized).
void boximage_totext(BoxImage *im);

// For tests: resampling threads started so far, and waiting for the one running to finish.
long boximage_threads_started();
void boximage_join(BoxImage *im);

} // namespace qib
