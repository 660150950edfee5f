// The native image record. Its pixels live in memory; a sketch's image also has a GL framebuffer
// holding the same picture, and the two are kept in step by two marks: after GL drawing the
// memory is read back before any pixel of it is read or written, and after a write to memory the
// framebuffer is given the new pixels before GL draws again.
#pragma once

#include <qib/qib_sketch.h>

namespace qib::gl {
struct Context;
}

struct _sketch_native_image {
    long width = 0, height = 0, stride = 0;
    unsigned char *data = nullptr;  // height * stride bytes from sysmem_newptr
    qib::gl::Context *gl = nullptr; // the framebuffer drawn into, or null
    bool gl_newer = false;          // GL drew since the memory was read back
    bool memory_newer = false;      // the memory was written since the framebuffer was given it
    const char *in_begin = nullptr; // the drawing sketch's open-glBegin flag: no sync inside it
};

namespace qib::sketch {

// Before a read or write of the memory: reads back what GL drew (not inside an open glBegin,
// where the last synced pixels stand).
void sync_for_memory(t_sketch_native_image *image);
// After a write to the memory.
void memory_written(t_sketch_native_image *image);
// Before GL draws, with the image's context current: gives the framebuffer what memory holds.
void sync_for_gl(t_sketch_native_image *image);
// After GL drew.
inline void gl_drew(t_sketch_native_image *image)
{
    if (image && image->gl)
        image->gl_newer = true;
}

} // namespace qib::sketch
