// The two small editors of a box: "Name Object" (its box name) and "Object Image" (its image
// file). One editor patcher is open at a time; opening it for another box moves it there.
// Main thread only.
#pragma once

#include <qib/qib_patcher.h>

namespace qib {

void objectnamer_open(void *object, t_patcher *p, t_box *b);
void objectimage_open(void *object, t_patcher *p, t_box *b);
// Opens the editor file for the box (or moves the open editor to it); the editor patcher or null
// ("no FILE for CLASS").
t_patcher *objectsetter_open(void *object, t_patcher *p, t_box *b, const char *filename);
// The open editor patcher, or null.
t_patcher *objectsetter_patcher();

} // namespace qib
