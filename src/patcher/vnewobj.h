// The object box ("newobj"). Main thread only.
#pragma once

#include <qib/qib_boxes.h>
#include <qib/qib_patcher.h>

namespace qib {

struct NewObj {
    t_box n_box;
};
// A patcher holds one for each object box: the header alone, in the header's own pool class. The
// image few boxes show and the line count few boxes are made with are kept beside them.
static_assert(sizeof(NewObj) == sizeof(t_box));

// The box image shown in place of the box's text, or null; setting one replaces the last
// (without freeing it).
void *newobj_image(const NewObj *x);
void newobj_set_image(NewObj *x, void *image);

t_messlist *newobj_class();
// The working object of an object box (what a message to the box that it does not answer goes
// on to), or null when x is no object box or holds nothing.
void *newobj_inner(void *x);
// Whether the first word of the box text is "patcher" or "p".
bool newobj_containspatcher(t_box *b);
// Makes the box's object again from its text, keeping its cords where the new object has room.
void *vnewobj_eval(NewObj *x, long addrecent);

} // namespace qib
