// Weak handles to objects: an address and the serial number the object was given when its first
// handle was made. Freeing the object forgets the serial, so a handle made before never names
// another object that later comes to live at the same address. Any thread.
#pragma once

#include <cstdint>

namespace qib {

struct ObjectHandle {
    const void *x = nullptr;
    std::uint64_t serial = 0;
};

// A handle to a live object; the empty handle for null or an object that is not live.
ObjectHandle handle_of(const void *x);
// The object, while it is the one the handle was made for and still lives; else null.
void *handle_get(const ObjectHandle &h);
// Called as an object is freed: its handles no longer find it.
void handle_forget(const void *x);
// The number of objects that have handles, for the tests.
long handle_count();

} // namespace qib
