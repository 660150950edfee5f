// Kernel-internal side of the atom array: its class, built by the object model's start-up.
#pragma once

#include <qib/qib_containers.h>

namespace qib {

// Builds the class "atomarray" and files it in "nobox". Main thread; once.
void atomarray_init();
t_class *atomarray_class();

} // namespace qib
