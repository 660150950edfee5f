// The sketch class: set-up, construction, rebuilding of image and context, attributes, the three
// default views, the private methods, the end of drawing and the GL error report.
#include "sketch/sketch.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "kernel/console.h"
#include "kernel/method_table.h"
#include "kernel/thread.h"

using namespace qib;
using namespace qib::sketch;

namespace {

// Set at the very end of sketch_init(), where it also marks the set-up as done; sketch_new()
// allocates from it.
t_class *s_class = nullptr;

t_symbol *sym(const char *s) { return gensym(s); }

} // namespace

namespace qib::sketch {

namespace {

void release_kept_context(void *) { gl::release_kept(); }

// The main thread keeps the context of the sketch it drew last current until it next services its
// queue: the same sketch drawing again switches nothing, and after that any thread can draw into it.
void release_at_queue()
{
    // Created on the first call and reused afterwards, so repeated drawing does not pile up queue
    // elements.
    static t_qelem *q = qelem_new(nullptr, reinterpret_cast<method>(release_kept_context));
    if (q)
        qelem_set(q);
}

} // namespace

// Makes the sketch's context current for the lifetime of the object. Without a context or an image
// no scope is opened, so callers must test ok() before any GL call.
Drawing::Drawing(t_sketch *x) : x_(x)
{
    gl::Context *c = gl_of(x);
    if (!c || !x->offscreen)
        return;
    const bool main = is_main_thread();
    scope_.emplace(c, main);
    // Only the main thread asks to keep its context, so only it has to schedule the release.
    if (main && scope_->kept())
        release_at_queue();
    ok_ = scope_->ok();
    if (ok_) {
        note_current_context(x->ctx); // the scope made it current
        // Memory and GL each hold the pixels. getoffscreen() marks the memory copy as written, and
        // this is where GL catches up before anything is drawn over it.
        sync_for_gl(x->offscreen);
    }
}

Drawing::~Drawing()
{
    // This test also guards scope_, which may never have been filled.
    if (!ok_)
        return;
    gl_drew(x_->offscreen);
    // An open glBegin belongs to this context and waits for vertices from later messages, so the
    // context has to stay current until glend() closes it.
    if (x_->inglbegin)
        scope_->keep();
}

void glend(t_sketch *x)
{
    Drawing d(x);
    // Set before the test, so the sketch counts as touched even when there is nothing to draw
    // into.
    x->touch = 1;
    if (!d.ok())
        return;
    // glEnd without a matching glBegin is itself a GL error, so it is sent only when one is open.
    if (x->inglbegin)
        glEnd();
    // Must be cleared before d is destroyed: the destructor reads this flag and would otherwise
    // keep the context.
    x->inglbegin = 0;
    // No wait for the pipeline here: whoever reads the pixels (read-back into memory, the
    // offscreen handed out, "glfinish") finishes it first.
}

// Fetches and clears one pending error, so a report names the step just before it only if the
// earlier steps were checked as well. Do not call it between glBegin and glEnd, where glGetError
// is not allowed.
void report_gl_error(t_sketch *, const char *name)
{
    GLenum e = glGetError();
    if (e == GL_NO_ERROR)
        return;
    char prefix[300];
    if (name)
        std::snprintf(prefix, sizeof prefix, "sketch - %s:", name);
    else
        std::snprintf(prefix, sizeof prefix, "sketch: ");
    const char *what = nullptr;
    switch (e) {
    case GL_INVALID_ENUM:
        what = "Invalid enumeration";
        break;
    case GL_INVALID_VALUE:
        what = "Invalid value";
        break;
    case GL_INVALID_OPERATION:
        what = "Invalid operation";
        break;
    case GL_STACK_OVERFLOW:
        what = "Stack overflow";
        break;
    case GL_STACK_UNDERFLOW:
        what = "Stack underflow";
        break;
    case GL_OUT_OF_MEMORY:
        what = "Out of memory";
        break;
    // Codes without a text here leave what null and are printed as numbers:
    // GL_INVALID_FRAMEBUFFER_OPERATION would show as 1286, hex 506.
    default:
        break;
    }
    if (what)
        qib_error("%s: GL Error: %s", prefix, what);
    else
        qib_error("%s: GL Error: %d, hex %x", prefix, static_cast<int>(e), static_cast<unsigned>(e));
}

// Always fills all n values, with 0 for those not given. Reading 3 from index 1 of a 3-atom list
// yields atoms 1 and 2, then 0.
void point_read(float *out, int n, long index, long ac, const t_atom *av)
{
    for (int i = 0; i < n; ++i) {
        long at = index + i;
        out[i] = av && at < ac ? atom_getfloat(av + at) : 0.0f;
    }
}

void answer(t_atom *rv, long ac, const t_atom *av)
{
    // With nowhere to put the result, the array is not created at all, so none is left without an
    // owner.
    if (rv)
        atom_setobj(rv, atomarray_new(ac, av));
}

// ---- views ----

namespace {

// Puts the whole GL state at a known start for one of three modes: 0 flat, 1 perspective, 2
// orthographic with depth and light. It ends by clearing the picture, so changing the view erases
// what was drawn.
void view(t_sketch *x, long mode)
{
    Drawing d(x);
    // Stored before the test so that a sketch without a context still remembers the mode for its
    // next rebuild().
    x->defaultmode = mode;
    if (!d.ok())
        return;
    // A height of 0 is divided as 1. An image of 200 by 100 has aspect 2 and shows x from -2 to 2
    // while y stays -1 to 1.
    double aspect = static_cast<double>(x->size[0]) / static_cast<double>(x->size[1] ? x->size[1] : 1);
    const bool three_d = mode != 0;
    glPolygonMode(GL_FRONT, GL_FILL);
    glPolygonMode(GL_BACK, GL_FILL);
    report_gl_error(x, "sketch poly_mode");
    // A doubled image has two pixels for each one of the sketch's size, so points and lines are
    // made twice as wide to look the same.
    float width = doubled(x) ? 2.0f : 1.0f;
    glPointSize(width);
    glLineWidth(width);
    report_gl_error(x, "pointsize/linewidth");
    if (three_d)
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
    report_gl_error(x, "depthtest");
    glDisable(GL_FOG);
    report_gl_error(x, "fog");
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Texturing ends up off. The parameters above went to the texture bound at that moment, not to
    // textures bound later.
    glDisable(GL_TEXTURE_2D);
    report_gl_error(x, "texture");
    glColor4fv(x->color);
    glShadeModel(GL_SMOOTH);
    if (!three_d) {
        glDisable(GL_LIGHTING);
        glDisable(GL_LIGHT0);
        glDisable(GL_NORMALIZE);
    } else {
        // Two-sided lighting also lights the backs of open shapes such as a partial sphere.
        // GL_NORMALIZE restores unit length to normals after scaling; without it the brightness
        // would change with the scale.
        glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        glEnable(GL_NORMALIZE);
        // Lighting takes its colour from the material rather than from glColor, so the pen colour
        // is copied over.
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, x->color);
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, x->color);
    }
    report_gl_error(x, "lighting/shading");
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The two projections agree at z = 0: the eye is 2 away, and 2 * tan(26.5 degrees) is about
    // 0.997, so the perspective view also shows y from roughly -1 to 1. The orthographic range of
    // -1 to 100, measured from the eye, covers z from 3 down to -98.
    if (mode == 1)
        gluPerspective(53.0, aspect, 0.1, 100.0);
    else
        glOrtho(-aspect, aspect, -1, 1, -1, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(0, 0, 2, 0, 0, 0, 0, 1, 0);
    report_gl_error(x, "camera/view/lookat");
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

} // namespace

void default2d(t_sketch *x) { view(x, 0); }
void default3d(t_sketch *x) { view(x, 1); }
void ortho3d(t_sketch *x) { view(x, 2); }

// Shared by rebuild() and sketch_free(). The order matters: the texture can only be deleted while
// its context exists, and the context goes before the image it draws into. Pointers and flags are
// reset, so rebuild() can start afresh.
void free_parts(t_sketch *x)
{
    if (x->stroke) {
        object_free(x->stroke);
        x->stroke = nullptr;
    }
    if (x->texturemade) {
        if (gl::Context *c = gl_of(x)) {
            gl::Scope scope(c);
            if (scope.ok()) {
                GLuint name = x->texturename;
                glDeleteTextures(1, &name);
                report_gl_error(x, "glDeleteTextures");
            }
        }
        // Reset even if the context could not be made current, because the context is destroyed
        // just below and the name would mean nothing in the next one.
        x->texturemade = 0;
        x->texturename = 0;
        x->texturesize[0] = x->texturesize[1] = 0;
        sysmem_freeptr(x->texturebytes);
        x->texturebytes = nullptr;
    }
    // An open glBegin ends with its context; no glEnd is sent.
    x->inglbegin = 0;
    sketch_destroy_context(x->ctx);
    x->ctx = nullptr;
    sketch_native_image_free(x->offscreen);
    x->offscreen = nullptr;
}

// Replaces image and context and applies the default view, so the picture, the texture and all GL
// state set by messages are lost. Attributes that shape the image or the context come through
// here.
void rebuild(t_sketch *x)
{
    long w = x->size[0], h = x->size[1];
    free_parts(x);
    // Only the local values are doubled; x->size keeps the size that was asked for.
    if (doubled(x)) {
        w *= 2;
        h *= 2;
    }
    // The new context is current only while the sketch is made: whatever was current before is
    // again afterwards, so another thread can draw into the sketch.
    gl::Restore back;
    x->offscreen = sketch_native_image_new(w, h);
    if (!x->offscreen) {
        x->ctx = nullptr;
        qib_error("sketch: could not create offscreen");
    } else {
        // Depth and quality are fixed when the context is created, which is why their setters must
        // rebuild instead of changing the live one.
        t_sketch_context_info info{(x->depthbuffer ? 2 : 0) | (x->quality > 0 ? 16 : 0), 0, 0, nullptr};
        x->ctx = sketch_create_context(x->offscreen, &info);
        // The image gets a pointer into the sketch itself, so it has to be released before the
        // sketch's memory goes, as sketch_free() does.
        if (x->ctx)
            x->offscreen->in_begin = &x->inglbegin;
    }
    // Also reached when the image failed, so that case reports two errors. The sketch stays
    // usable: Drawing is simply not ok() from then on.
    if (!x->ctx) {
        qib_error("sketch: could not create context");
        return;
    }
    // An unknown mode falls back to 2D, and view() then stores 0: setting defaultmode to 7 leaves
    // it at 0 once a context exists.
    if (x->defaultmode == 1)
        default3d(x);
    else if (x->defaultmode == 2)
        ortho3d(x);
    else
        default2d(x);
}

} // namespace qib::sketch

namespace {

// ---- attributes ----

bool has_atoms(long ac, const t_atom *av) { return ac > 0 && av; }

t_qib_err set_size(t_sketch *x, void *, long ac, t_atom *av)
{
    if (!has_atoms(ac, av))
        return QIB_ERR_NONE;
    x->size[0] = atom_getlong(av);
    // A single value makes the sketch square.
    x->size[1] = ac > 1 ? atom_getlong(av + 1) : x->size[0];
    rebuild(x);
    return QIB_ERR_NONE;
}

t_qib_err set_fsaa(t_sketch *x, void *, long ac, t_atom *av)
{
    if (!has_atoms(ac, av))
        return QIB_ERR_NONE;
    x->fsaa = atom_getlong(av) != 0;
    // While nofsaa is set the new value is only stored; the rebuild follows when nofsaa_m() lifts
    // it.
    if (!x->nofsaa)
        rebuild(x);
    return QIB_ERR_NONE;
}

// Answers whether the image really is doubled, not the stored wish, so it can differ from what
// set_fsaa() was given.
t_qib_err get_fsaa(t_sketch *x, void *, long *ac, t_atom **av)
{
    if (!ac || !av)
        return QIB_ERR_NONE;
    // A caller that brings no atoms gets a new one through *av and owns it afterwards.
    if (!*ac || !*av)
        *av = reinterpret_cast<t_atom *>(getbytes(sizeof(t_atom)));
    *ac = 1;
    if (*av)
        atom_setlong(*av, doubled(x) ? 1 : 0);
    return QIB_ERR_NONE;
}

t_qib_err set_depthbuffer(t_sketch *x, void *, long ac, t_atom *av)
{
    if (!has_atoms(ac, av))
        return QIB_ERR_NONE;
    x->depthbuffer = atom_getlong(av) != 0;
    rebuild(x);
    return QIB_ERR_NONE;
}

t_qib_err set_quality(t_sketch *x, void *, long ac, t_atom *av)
{
    if (!has_atoms(ac, av))
        return QIB_ERR_NONE;
    x->quality = atom_getlong(av) != 0;
    rebuild(x);
    return QIB_ERR_NONE;
}

t_qib_err set_defaultmode(t_sketch *x, void *, long ac, t_atom *av)
{
    if (!has_atoms(ac, av))
        return QIB_ERR_NONE;
    x->defaultmode = atom_getlong(av);
    // Goes through a full rebuild, unlike the default2d, default3d and ortho3d messages, which
    // reset the view in the existing context.
    rebuild(x);
    return QIB_ERR_NONE;
}

// ---- private and context methods ----

void *getoffscreen(t_sketch *x)
{
    // This is one of the readers that glend() leaves the waiting to: drawing must be finished
    // before the pixels are copied to memory. The image remains the sketch's own, and any rebuild
    // frees it, so a caller should ask again rather than keep the pointer.
    if (gl::Context *c = gl_of(x)) {
        gl::Scope scope(c);
        if (scope.ok())
            glFinish();
    }
    // What the caller does with the pixels is not known: read back now, give them to GL later.
    sync_for_memory(x->offscreen);
    memory_written(x->offscreen);
    return x->offscreen;
}

void *nofsaa_m(t_sketch *x, long flag)
{
    bool on = flag != 0;
    // An unchanged flag returns early because a rebuild would wipe the picture for nothing.
    if (on == (x->nofsaa != 0))
        return nullptr;
    x->nofsaa = on;
    rebuild(x);
    return nullptr;
}

// Unlike Drawing, this leaves the context current after it returns, for callers that issue their
// own GL calls.
void setcontext_m(t_sketch *x, t_symbol *, long, t_atom *)
{
    if (gl::Context *c = gl_of(x))
        gl::make_current(c);
    sketch_setcontext_sys(x->ctx);
}

void restorecontext_m(t_sketch *, t_symbol *, long, t_atom *) {}
void default2d_m(t_sketch *x, t_symbol *, long, t_atom *) { default2d(x); }
void default3d_m(t_sketch *x, t_symbol *, long, t_atom *) { default3d(x); }
void ortho3d_m(t_sketch *x, t_symbol *, long, t_atom *) { ortho3d(x); }

// ---- construction ----

void *sketch_new(t_symbol *, long ac, t_atom *av)
{
    auto *x = static_cast<t_sketch *>(object_alloc(s_class));
    if (!x)
        return nullptr;
    t_atom_long w = ac > 0 && av ? atom_getlong(av) : 32, h = ac > 1 && av ? atom_getlong(av + 1) : 32;
    // Sizes are limited to 8 to 2048 each: "4000 5" becomes 2048 by 8. Missing values count as 32.
    x->size[0] = std::clamp<t_atom_long>(w, 8, 2048);
    x->size[1] = std::clamp<t_atom_long>(h, 8, 2048);
    x->color[3] = 1;
    for (long &s : x->shapeslice)
        s = 40;
    // Matches the paired vertices the shapes send.
    x->shapeprim = GL_QUAD_STRIP;
    x->automaterial = 1;
    x->autonormal = 1;
    x->touch = 1;
    x->depthbuffer = 1;
    x->fsaa = 1;
    x->font = sym("Geneva");
    x->fontsize = 9;
    x->textalign[0] = sym("left");
    x->textalign[1] = sym("bottom");
    // Comes last because it reads size, fsaa, depthbuffer and the colour set above. If it fails,
    // the object is still returned and only its drawing does nothing.
    rebuild(x);
    return x;
}

void sketch_free(t_sketch *x) { free_parts(x); }

// Enters the names into the symbol table ahead of use. The results can be dropped, as a later
// gensym of the same text finds the same symbol.
void sym_init()
{
    for (const char *s :
         {"triangle_strip", "triangle_fan", "sketch",   "sketch_image", "getnative", "fsaa",       "left",
          "right",          "center",       "top",      "bottom",       "Geneva",    "Sans Serif", "line",
          "basic2d",        "color",        "depth",    "stencil",      "accum",     "segments",   "slices",
          "order",          "alpha",        "outcolor", "scale",        "texture",   "closed",     "outline"})
        gensym(s);
}

} // namespace

extern "C" void sketch_init(void)
{
    // Makes a repeated call harmless. As s_class is set only after registration, a failed
    // class_new leaves the way open for another try.
    if (s_class)
        return;
    sym_init();
    sketch_sys_init();
    t_class *c = class_new("sketch", to_method(sketch_new), to_method(sketch_free), sizeof(t_sketch), nullptr,
                           ARG_GIMME, 0);
    if (!c)
        return;
    class_obexoffset_set(c, offsetof(t_sketch, obex));
    auto off = [](std::size_t o) { return static_cast<long>(o); };
    // The attributes have their own setters because each change has to reach the image or the
    // context, not just the field.
    class_addattr(c, attr_offset_array_new("size", _sym_long, 2, 0, nullptr, to_method(set_size), 0,
                                           off(offsetof(t_sketch, size))));
    class_addattr(c, attr_offset_new("fsaa", _sym_long, 0, to_method(get_fsaa), to_method(set_fsaa),
                                     off(offsetof(t_sketch, fsaa))));
    class_addattr(c, attr_offset_new("depthbuffer", _sym_long, 0, nullptr, to_method(set_depthbuffer),
                                     off(offsetof(t_sketch, depthbuffer))));
    class_addattr(c, attr_offset_new("quality", _sym_long, 0, nullptr, to_method(set_quality),
                                     off(offsetof(t_sketch, quality))));
    class_addattr(c, attr_offset_new("defaultmode", _sym_long, 0, nullptr, to_method(set_defaultmode),
                                     off(offsetof(t_sketch, defaultmode))));
    // Two names for the same function.
    add_direct<&getoffscreen>(c, "getoffscreen");
    add_direct<&getoffscreen>(c, "getnative");
    add_direct<&nofsaa_m>(c, "nofsaa");
    add_method<&default2d_m>(c, "default2d");
    add_method<&default3d_m>(c, "default3d");
    add_method<&ortho3d_m>(c, "ortho3d");
    add_method<&setcontext_m>(c, "setcontext");
    add_method<&restorecontext_m>(c, "restorecontext");
    add_mapping_methods(c);
    add_pen_methods(c);
    add_shape_methods(c);
    add_text_methods(c);
    add_stroke_methods(c);
    add_pixel_methods(c);
    add_gl_methods(c);
    class_register(gensym("nobox"), c);
    s_class = c;
    sketch_image_init();
    sketch_stroke_init();
}
