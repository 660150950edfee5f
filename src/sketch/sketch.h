// The sketch object: an OpenGL drawing surface for plug-ins ("sketch" in "nobox"), its record and
// the helpers its command files share. Each command that draws runs inside a Drawing, which makes
// the sketch's context current, gives the framebuffer what was written to memory, marks the
// framebuffer newer afterwards and gives the previous context back.
#pragma once

#include <optional>

#include <qib/qib_sketch.h>

#include "platform/gl/context.h"
#include "sketch/native_image.h"

struct t_point_3d {
    float x, y, z;
};
struct t_point_2d {
    float x, y;
};

struct _sketch_context_struct {
    qib::gl::Context *context;
    t_sketch_native_imageptr drawable;
    t_sketch_native_imageptr target;
    long targettype;
    long renderer_id;
    long flags;
    void *auxdata;
};

struct t_sketch {
    t_object ob;
    void *obex;
    t_sketch_native_imageptr offscreen;
    t_sketch_context ctx;
    t_atom_long size[2];
    t_atom_long defaultmode;
    t_atom_long depthbuffer;
    t_atom_long fsaa;
    t_atom_long nofsaa;
    t_atom_long quality;
    float color[4];
    t_point_3d turtle;
    t_point_3d shapeorient;
    long shapeslice[4];
    long shapeprim;
    char automaterial;
    char autonormal;
    char inglbegin;
    char touch;
    char dimorient;
    t_symbol *font;
    float fontsize;
    t_symbol *textalign[2];
    long texturemade;
    unsigned int texturename;
    long texturesize[2];
    char *texturebytes;
    t_object *stroke;
};

namespace qib::sketch {

inline bool doubled(const t_sketch *x) { return x->fsaa && !x->nofsaa; }
inline qib::gl::Context *gl_of(const t_sketch *x) { return x->ctx ? x->ctx->context : nullptr; }

// One command's hold on the sketch's context (see the file comment). `ok()` is false when the
// sketch has no context; the command then draws nothing.
class Drawing {
public:
    explicit Drawing(t_sketch *x);
    ~Drawing();
    Drawing(const Drawing &) = delete;
    Drawing &operator=(const Drawing &) = delete;
    bool ok() const { return ok_; }

private:
    t_sketch *x_;
    std::optional<qib::gl::Scope> scope_;
    bool ok_ = false;
};

// Records ctx as the context made current last (sketch_getcontext_sys), once it is current.
void note_current_context(t_sketch_context ctx);

// End of drawing: closes a glBegin left open and waits for GL (the image then holds everything).
void glend(t_sketch *x);
// Reports one pending GL error under the name ("sketch - NAME: GL Error: ..."), or "sketch: ".
void report_gl_error(t_sketch *x, const char *name);

// Point readers: coordinates from consecutive atoms starting at `index`; missing ones are 0.
void point_read(float *out, int n, long index, long ac, const t_atom *av);
inline t_point_3d point3(long index, long ac, const t_atom *av)
{
    float p[3];
    point_read(p, 3, index, ac, av);
    return {p[0], p[1], p[2]};
}

// Answers through the return atom of a query (an atom array of the given atoms).
void answer(t_atom *rv, long ac, const t_atom *av);

// The command groups, each registering its methods on the class in the table's order.
void add_mapping_methods(t_class *c);
void add_pen_methods(t_class *c);
void add_shape_methods(t_class *c);
void add_text_methods(t_class *c);
void add_stroke_methods(t_class *c);
void add_pixel_methods(t_class *c);
void add_gl_methods(t_class *c);
void add_texture_method(t_class *c);

// Views used by rebuilds and the view commands.
void default2d(t_sketch *x);
void default3d(t_sketch *x);
void ortho3d(t_sketch *x);
void rebuild(t_sketch *x);
void free_parts(t_sketch *x);

// World and screen (user pixels, origin top left); 0, or -1 when the projection failed.
long world_to_screen(t_sketch *x, const double in[3], double out[3]);
long screen_to_world(t_sketch *x, const double in[3], double out[3]);

} // namespace qib::sketch

void sketch_image_init();
void sketch_stroke_init();
