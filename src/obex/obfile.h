// The object file "obfile" (class in "nobox"): typed access to one file through object_method.
// Main thread, or one thread at a time per object.
#pragma once

#include <qib/qib_containers.h>

typedef struct _obfile t_obfile;

extern "C" {
// Whole-message constructor: [file name [access [types...]]], then opens.
t_obfile *obfile_new(t_symbol *s, long ac, t_atom *av);
// 0, or the lookup's or the file layer's error code (the object is then closed).
t_qib_err obfile_open(t_obfile *x);
t_qib_err obfile_close(t_obfile *x);
}

namespace qib {

// Builds the class with its attributes and methods. Run by the object model's start-up.
void obfile_init();

} // namespace qib
