// The calls the object model makes into the layers above it, in one table. Every entry starts at
// a default that answers what the object model does without that layer; start-up fills the
// table (wire_upcalls in src/app/startup.cpp). Filled on the main thread before other threads
// start; read from any thread.
#pragma once

namespace qib {

struct ObexUpcalls {
    // The object inside an object box (the patcher's boxes), or null when x is no object box.
    void *(*box_inner)(void *x);
    // Sets up the sketch engine's classes; obex_init runs it after the test class.
    void (*sketch_init)();
};

extern ObexUpcalls g_obex_up;

} // namespace qib
