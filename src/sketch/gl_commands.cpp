// The sketch's commands that each stand for one OpenGL or GLU call.
#include <GL/gl.h>
#include <GL/glu.h>

#include <cstring>

#include "kernel/method_table.h"
#include "sketch/names.h"
#include "sketch/sketch.h"

using namespace qib;
using namespace qib::sketch;

namespace {

using Gimme = void (*)(t_sketch *, t_symbol *, long, t_atom *);

// The bounds check behind the readers below: null when the list is null or too short, which they
// turn into a default.
const t_atom *arg(long i, long ac, const t_atom *av) { return av && i < ac ? av + i : nullptr; }
float f(long i, long ac, const t_atom *av) { return arg(i, ac, av) ? atom_getfloat(av + i) : 0.0f; }
// The fallback is used only for a missing atom, so an explicit 0 stays 0.
long l(long i, long ac, const t_atom *av, long fallback = 0)
{
    return arg(i, ac, av) ? static_cast<long>(atom_getlong(av + i)) : fallback;
}
// Goes through f, so the value has float precision even where GL takes a double.
double d(long i, long ac, const t_atom *av) { return static_cast<double>(f(i, ac, av)); }

// Runs `body` with the sketch's context current (nothing without a context).
template <class F> void gl_call(t_sketch *x, F body)
{
    // The guard is a local so that it lasts for the whole of body. The body runs before gl_call
    // returns, which is why the handlers can capture their local arrays by reference.
    Drawing dr(x);
    if (dr.ok())
        body();
}

// The primitive is looked up before the context is touched; a missing or unknown name draws
// GL_LINES.
void glbegin_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    GLenum prim = by_name(primitive, arg(0, ac, av));
    gl_call(x, [&] {
        // GL rejects a glBegin inside another, so a primitive still open is closed first. The flag
        // is set inside the call, so it stays unchanged when there is no context.
        if (x->inglbegin)
            glEnd();
        x->inglbegin = 1;
        glBegin(prim);
    });
}

// Missing factors are looked up as the numbers 6 and 7, which the blend table maps to source alpha
// and one minus source alpha, the usual transparency. Passing null instead would give GL_ZERO for
// both.
void glblendfunc_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    t_atom six, seven;
    atom_setlong(&six, 6);
    atom_setlong(&seven, 7);
    GLenum src = blend.by_atom(arg(0, ac, av) ? av : &six),
           dst = blend.by_atom(arg(1, ac, av) ? av + 1 : &seven);
    gl_call(x, [&] { glBlendFunc(src, dst); });
}

void glclear_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    // Used with no argument and also with a name that is not listed below, so either clears colour
    // and depth together.
    GLbitfield bits = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT;
    if (arg(0, ac, av)) {
        const char *n = atom_getsym(av)->s_name;
        if (!std::strcmp(n, "color"))
            bits = GL_COLOR_BUFFER_BIT;
        else if (!std::strcmp(n, "depth"))
            bits = GL_DEPTH_BUFFER_BIT;
        else if (!std::strcmp(n, "stencil"))
            bits = GL_STENCIL_BUFFER_BIT;
        else if (!std::strcmp(n, "accum"))
            bits = GL_ACCUM_BUFFER_BIT;
    }
    gl_call(x, [&] { glClear(bits); });
}

// Missing components are 0, alpha included, unlike glcolor, which fills in an alpha of 1.
void glclearcolor_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    gl_call(x, [&] { glClearColor(f(0, ac, av), f(1, ac, av), f(2, ac, av), f(3, ac, av)); });
}

// These five read their first atom; without one they do nothing.
void glcleardepth_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    if (!arg(0, ac, av))
        return;
    gl_call(x, [&] { glClearDepth(d(0, ac, av)); });
}

// The first atom selects the plane and the equation is read from the atoms after it, then widened
// because GL takes doubles. GL transforms the equation by the modelview matrix in force at this
// moment, so later matrix changes do not move the plane.
void glclipplane_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    float e[4];
    point_read(e, 4, 1, ac, av);
    GLdouble eq[4] = {e[0], e[1], e[2], e[3]};
    GLenum plane = clipplane.by_atom(arg(0, ac, av));
    gl_call(x, [&] { glClipPlane(plane, eq); });
}

// Sets the drawing colour and remembers it in x->color. With fewer than four atoms the colour is
// opaque.
void glcolor_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    float c[4];
    point_read(c, 4, 0, ac, av);
    // Has to follow point_read, which fills all four places, so that a short list ends with alpha
    // 1 in the stored colour as well.
    if (ac < 4)
        c[3] = 1.0f;
    gl_call(x, [&] {
        if (ac < 4)
            glColor3fv(c);
        else
            glColor4fv(c);
        // Copied before the material calls below, because they read x->color and not c.
        std::memcpy(x->color, c, sizeof c);
        if (x->automaterial) {
            glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, x->color);
            glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, x->color);
        }
    });
    // Repeated outside the GL call so that the colour is remembered even when there is no context
    // to draw in.
    std::memcpy(x->color, c, sizeof c);
}

void glcolormask_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    // A missing atom counts as 0, so "1 1 1" without a fourth value switches writing to alpha off.
    auto b = [&](long i) { return f(i, ac, av) != 0.0f ? GL_TRUE : GL_FALSE; };
    gl_call(x, [&] { glColorMask(b(0), b(1), b(2), b(3)); });
}

// With no arguments the current colour drives ambient and diffuse on both faces, from the
// fallbacks of the two lookups.
void glcolormaterial_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    GLenum face = materialface.by_atom(arg(0, ac, av));
    GLenum param = arg(1, ac, av) ? by_name(materialparam, av + 1) : GL_AMBIENT_AND_DIFFUSE;
    gl_call(x, [&] { glColorMaterial(face, param); });
}

void glcullface_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    GLenum face = cullface.by_atom(arg(0, ac, av));
    gl_call(x, [&] { glCullFace(face); });
}

void gldepthmask_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    if (!arg(0, ac, av))
        return;
    // Only the low byte is kept: 1 enables depth writes, while 256 & 0xFF is 0 and disables them.
    auto v = static_cast<GLboolean>(l(0, ac, av) & 0xFF);
    gl_call(x, [&] { glDepthMask(v); });
}

void gldepthrange_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    gl_call(x, [&] { glDepthRange(d(0, ac, av), d(1, ac, av)); });
}

// Shared by glenable and gldisable. A name that is not in the enable table comes back as 0, and
// the command then does nothing instead of raising a GL error.
void able(t_sketch *x, long ac, t_atom *av, bool on)
{
    GLenum cap = by_name(enable, arg(0, ac, av));
    if (!cap)
        return;
    gl_call(x, [&] {
        if (on)
            glEnable(cap);
        else
            glDisable(cap);
    });
}
void gldisable_m(t_sketch *x, t_symbol *, long ac, t_atom *av) { able(x, ac, av, false); }
void glenable_m(t_sketch *x, t_symbol *, long ac, t_atom *av) { able(x, ac, av, true); }

void gledgeflag_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    if (!arg(0, ac, av))
        return;
    auto v = static_cast<GLboolean>(l(0, ac, av) & 0xFF);
    gl_call(x, [&] { glEdgeFlag(v); });
}

void glend_m(t_sketch *x, t_symbol *, long, t_atom *) { glend(x); }

// Calls glend first because GL does not accept glFinish between glBegin and glEnd; glflush does
// the same for glFlush.
void glfinish_m(t_sketch *x, t_symbol *, long, t_atom *)
{
    glend(x);
    gl_call(x, [] { glFinish(); });
}

void glflush_m(t_sketch *x, t_symbol *, long, t_atom *)
{
    glend(x);
    gl_call(x, [] { glFlush(); });
}

// The fog mode and density go to the two calls that set them.
void glfog_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    // Any name other than exp or exp2 also means linear fog. Density matters only in the two
    // exponential modes, where a missing second atom makes it 0 and the fog has no effect.
    GLenum mode = arg(0, ac, av) ? by_name(fog, av) : GL_LINEAR;
    float value = f(1, ac, av);
    gl_call(x, [&] {
        glFogi(GL_FOG_MODE, static_cast<GLint>(mode));
        glFogf(GL_FOG_DENSITY, value);
    });
}

// Left, right, bottom, top, near and far, in that order. All six are needed: missing ones are 0,
// and GL refuses a frustum whose near or far is not positive, leaving the matrix as it was.
void glfrustum_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    gl_call(x, [&] {
        glFrustum(d(0, ac, av), d(1, ac, av), d(2, ac, av), d(3, ac, av), d(4, ac, av), d(5, ac, av));
    });
}

// An unknown target becomes 0, which GL rejects, while an unknown mode becomes GL_FASTEST.
void glhint_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    GLenum target = by_name(hinttarget, arg(0, ac, av)), mode = by_name(hintmode, arg(1, ac, av));
    gl_call(x, [&] { glHint(target, mode); });
}

// The vector form serves all the parameters: the ambient colour uses four values, the other two
// read only v[0].
void gllightmodel_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    float v[4];
    point_read(v, 4, 1, ac, av);
    GLenum p = by_name(lightmodel, arg(0, ac, av));
    gl_call(x, [&] { glLightModelfv(p, v); });
}

// The first atom is the light, the second the parameter, and values start at the third. GL reads
// as many of the four as the parameter needs. A position is transformed by the modelview matrix
// current now, so the order relative to matrix commands matters.
void gllight_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    float v[4];
    point_read(v, 4, 2, ac, av);
    GLenum which = light.by_atom(arg(0, ac, av));
    GLenum p = arg(1, ac, av) ? by_name(lightparam, av + 1) : GL_AMBIENT;
    gl_call(x, [&] { glLightfv(which, p, v); });
}

// The default pattern 240 is binary 11110000, so four pixels in every sixteen are drawn. The
// factor stretches each bit over that many pixels and defaults to 1.
void gllinestipple_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    GLint factor = static_cast<GLint>(l(0, ac, av, 1));
    auto pattern = static_cast<GLushort>(l(1, ac, av, 240) & 0xFFFF);
    gl_call(x, [&] { glLineStipple(factor, pattern); });
}

// The width doubles when doubled(x) holds, as point sizes and viewports do, so that sizes keep
// their proportion: 1.5 becomes 3.
void gllinewidth_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    if (!arg(0, ac, av))
        return;
    float w = atom_getfloat(av);
    if (doubled(x))
        w *= 2;
    gl_call(x, [&] { glLineWidth(w); });
}

void glpointsize_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    if (!arg(0, ac, av))
        return;
    float w = atom_getfloat(av);
    if (doubled(x))
        w *= 2;
    gl_call(x, [&] { glPointSize(w); });
}

void glloadidentity_m(t_sketch *x, t_symbol *, long, t_atom *)
{
    gl_call(x, [] { glLoadIdentity(); });
}

// Starts from the identity, whose ones sit at 0, 5, 10 and 15, and overwrites from the front, so a
// short list leaves the rest as identity. Atoms past the sixteenth are ignored. GL takes the
// values column by column, which puts a translation at 12, 13 and 14.
void read_matrix(GLdouble m[16], long ac, const t_atom *av)
{
    for (int i = 0; i < 16; ++i)
        m[i] = i % 5 == 0 ? 1.0 : 0.0;
    for (long k = 0; k < ac && k < 16 && av; ++k)
        m[k] = static_cast<double>(atom_getfloat(av + k));
}

void glloadmatrix_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    GLdouble m[16];
    read_matrix(m, ac, av);
    gl_call(x, [&] { glLoadMatrixd(m); });
}

// With an empty list this multiplies by the identity and so changes nothing.
void glmultmatrix_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    GLdouble m[16];
    read_matrix(m, ac, av);
    gl_call(x, [&] { glMultMatrixd(m); });
}

// Falls back to GL_COPY, which writes the colour unchanged. The operation takes effect only while
// color_logic_op is enabled.
void gllogicop_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    GLenum op = by_name(logicop, arg(0, ac, av));
    gl_call(x, [&] { glLogicOp(op); });
}

// Face, parameter, then values from the third atom. An unknown face means both faces and an
// unknown parameter means ambient and diffuse; for shininess GL reads only v[0].
void glmaterial_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    float v[4];
    point_read(v, 4, 2, ac, av);
    GLenum face = materialface.by_atom(arg(0, ac, av));
    GLenum p = arg(1, ac, av) ? by_name(materialparam, av + 1) : GL_AMBIENT_AND_DIFFUSE;
    gl_call(x, [&] { glMaterialfv(face, p, v); });
}

// Selects the stack that the later matrix commands work on, glpushmatrix and glpopmatrix included;
// without a known mode it is the modelview one.
void glmatrixmode_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    GLenum mode = matrixmode.by_atom(arg(0, ac, av));
    gl_call(x, [&] { glMatrixMode(mode); });
}

void glnormal_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    float n[3];
    point_read(n, 3, 0, ac, av);
    gl_call(x, [&] { glNormal3fv(n); });
}

void glortho_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    gl_call(x, [&] {
        glOrtho(d(0, ac, av), d(1, ac, av), d(2, ac, av), d(3, ac, av), d(4, ac, av), d(5, ac, av));
    });
}

// The first atom is always taken as the face, so the mode has to come second: "front line"
// outlines front faces, while a single atom sets GL_FILL.
void glpolygonmode_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    GLenum face = materialface.by_atom(arg(0, ac, av));
    GLenum mode = ac >= 2 ? polygonmode.by_atom(av + 1) : GL_FILL;
    gl_call(x, [&] { glPolygonMode(face, mode); });
}

void glpolygonoffset_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    gl_call(x, [&] { glPolygonOffset(f(0, ac, av), f(1, ac, av)); });
}

void glpopattrib_m(t_sketch *x, t_symbol *, long, t_atom *)
{
    gl_call(x, [] { glPopAttrib(); });
}
void glpopmatrix_m(t_sketch *x, t_symbol *, long, t_atom *)
{
    gl_call(x, [] { glPopMatrix(); });
}
void glpushattrib_m(t_sketch *x, t_symbol *, long, t_atom *)
{
    // The mask covers the bits from GL_CURRENT_BIT (0x1) to GL_SCISSOR_BIT (0x80000). Each push
    // needs a matching glpopattrib, because the stack has a limited depth.
    gl_call(x, [] { glPushAttrib(0xFFFFF); });
}
void glpushmatrix_m(t_sketch *x, t_symbol *, long, t_atom *)
{
    gl_call(x, [] { glPushMatrix(); });
}

void glrect_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    gl_call(x, [&] { glRectf(f(0, ac, av), f(1, ac, av), f(2, ac, av), f(3, ac, av)); });
}

// The angle in degrees comes first, then the axis as x, y, z. The axis has to be given, since
// missing parts of it are 0.
void glrotate_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    gl_call(x, [&] { glRotatef(f(0, ac, av), f(1, ac, av), f(2, ac, av), f(3, ac, av)); });
}

// Missing factors are 0, not 1, so an even scale has to be written out, as in "2 2 2".
void glscale_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    gl_call(x, [&] { glScalef(f(0, ac, av), f(1, ac, av), f(2, ac, av)); });
}

void glscissor_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    gl_call(x, [&] {
        glScissor(static_cast<GLint>(l(0, ac, av)), static_cast<GLint>(l(1, ac, av)),
                  static_cast<GLsizei>(l(2, ac, av)), static_cast<GLsizei>(l(3, ac, av)));
    });
}

// A missing atom gives flat shading, and so does a name other than "smooth"; among numbers only 0
// is flat.
void glshademodel_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    GLenum m = shademodel.by_atom(arg(0, ac, av));
    gl_call(x, [&] { glShadeModel(m); });
}

void gltexcoord_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    float t[2];
    point_read(t, 2, 0, ac, av);
    gl_call(x, [&] { glTexCoord2fv(t); });
}

// The lookup falls back to the environment mode, so any first name but "color" leads to the mode
// branch.
void gltexenv_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    GLenum p = by_name(texenv, arg(0, ac, av));
    float v[4] = {0, 0, 0, 0};
    // The mode is an enum sent through the float call, in v[0]. The colour takes its four values
    // from the atoms after the name.
    if (p == GL_TEXTURE_ENV_MODE)
        v[0] = static_cast<float>(ac >= 2 ? by_name(texenv_mode, av + 1) : GL_MODULATE);
    else
        point_read(v, 4, 1, ac, av);
    gl_call(x, [&] { glTexEnvfv(GL_TEXTURE_ENV, p, v); });
}

// Takes a coordinate, a parameter and then a value, which is either a plane or a generation mode.
void gltexgen_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    GLenum coord = texgencoord.by_atom(arg(0, ac, av));
    float v[4] = {0, 0, 0, 0};
    if (ac >= 2) {
        GLenum p = texgenpname.by_atom(av + 1);
        // Planes need four coefficients, read from the third atom on, and are finished here.
        // Whatever else the second atom holds is treated as the generation mode below.
        if (p == GL_OBJECT_PLANE || p == GL_EYE_PLANE) {
            point_read(v, 4, 2, ac, av);
            gl_call(x, [&] { glTexGenfv(coord, p, v); });
            return;
        }
    }
    if (ac >= 3)
        v[0] = static_cast<float>(texgenmode.by_atom(av + 2));
    else
        point_read(v, 4, 2, ac, av);
    gl_call(x, [&] { glTexGenfv(coord, GL_TEXTURE_GEN_MODE, v); });
}

void gltexparameter_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    GLenum p = by_name(texparameter_pname, arg(0, ac, av));
    // The border colour is the one parameter with four float values; the others take a single name
    // and are skipped if it is missing.
    if (p == GL_TEXTURE_BORDER_COLOR) {
        float v[4];
        point_read(v, 4, 1, ac, av);
        gl_call(x, [&] { glTexParameterfv(GL_TEXTURE_2D, p, v); });
        return;
    }
    if (ac < 2)
        return;
    auto value = static_cast<GLint>(by_name(texparameter_param, av + 1));
    gl_call(x, [&] { glTexParameteri(GL_TEXTURE_2D, p, value); });
}

void gltranslate_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    gl_call(x, [&] { glTranslatef(f(0, ac, av), f(1, ac, av), f(2, ac, av)); });
}

// Moves the turtle to the vertex outside the GL call, so its position follows even when there is
// no context.
void glvertex_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    t_point_3d p = point3(0, ac, av);
    x->turtle = p;
    gl_call(x, [&] { glVertex3f(p.x, p.y, p.z); });
}

void glviewport_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    // Scales the origin as well as the size: with doubling, "10 10 320 240" becomes 20 20 640 480.
    long k = doubled(x) ? 2 : 1;
    gl_call(x, [&] {
        glViewport(static_cast<GLint>(l(0, ac, av) * k), static_cast<GLint>(l(1, ac, av) * k),
                   static_cast<GLsizei>(l(2, ac, av) * k), static_cast<GLsizei>(l(3, ac, av) * k));
    });
}

// Nine values: the eye, the point looked at and the up direction. Give all of them, because a
// missing up vector reads as zero and then defines no orientation.
void glulookat_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    gl_call(x, [&] {
        gluLookAt(d(0, ac, av), d(1, ac, av), d(2, ac, av), d(3, ac, av), d(4, ac, av), d(5, ac, av),
                  d(6, ac, av), d(7, ac, av), d(8, ac, av));
    });
}

void gluortho2d_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    gl_call(x, [&] { gluOrtho2D(d(0, ac, av), d(1, ac, av), d(2, ac, av), d(3, ac, av)); });
}

// Vertical angle in degrees, aspect ratio, near and far. Near and far must be positive, and
// missing values are 0, so all four are needed.
void gluperspective_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    gl_call(x, [&] { gluPerspective(d(0, ac, av), d(1, ac, av), d(2, ac, av), d(3, ac, av)); });
}

} // namespace

namespace qib::sketch {

// Binds each message name to its handler. The handlers are local to this file, so a new one cannot
// be reached until it has a line here. The string is the command's public name and should change
// only together with its users.
void add_gl_methods(t_class *c)
{
    add_method<&glbegin_m>(c, "glbegin");
    add_texture_method(c);
    add_method<&glblendfunc_m>(c, "glblendfunc");
    add_method<&glclear_m>(c, "glclear");
    add_method<&glclearcolor_m>(c, "glclearcolor");
    add_method<&glcleardepth_m>(c, "glcleardepth");
    add_method<&glclipplane_m>(c, "glclipplane");
    add_method<&glcolor_m>(c, "glcolor");
    add_method<&glcolormask_m>(c, "glcolormask");
    add_method<&glcolormaterial_m>(c, "glcolormaterial");
    add_method<&glcullface_m>(c, "glcullface");
    add_method<&gldepthmask_m>(c, "gldepthmask");
    add_method<&gldepthrange_m>(c, "gldepthrange");
    add_method<&gldisable_m>(c, "gldisable");
    add_method<&gledgeflag_m>(c, "gledgeflag");
    add_method<&glenable_m>(c, "glenable");
    add_method<&glend_m>(c, "glend");
    add_method<&glfinish_m>(c, "glfinish");
    add_method<&glflush_m>(c, "glflush");
    add_method<&glfog_m>(c, "glfog");
    add_method<&glfrustum_m>(c, "glfrustum");
    add_method<&glhint_m>(c, "glhint");
    add_method<&gllightmodel_m>(c, "gllightmodel");
    add_method<&gllight_m>(c, "gllight");
    add_method<&gllinestipple_m>(c, "gllinestipple");
    add_method<&gllinewidth_m>(c, "gllinewidth");
    add_method<&glloadidentity_m>(c, "glloadidentity");
    add_method<&glloadmatrix_m>(c, "glloadmatrix");
    add_method<&gllogicop_m>(c, "gllogicop");
    add_method<&glmaterial_m>(c, "glmaterial");
    add_method<&glmatrixmode_m>(c, "glmatrixmode");
    add_method<&glmultmatrix_m>(c, "glmultmatrix");
    add_method<&glnormal_m>(c, "glnormal");
    add_method<&glortho_m>(c, "glortho");
    add_method<&glpointsize_m>(c, "glpointsize");
    add_method<&glpolygonmode_m>(c, "glpolygonmode");
    add_method<&glpolygonoffset_m>(c, "glpolygonoffset");
    add_method<&glpopattrib_m>(c, "glpopattrib");
    add_method<&glpopmatrix_m>(c, "glpopmatrix");
    add_method<&glpushattrib_m>(c, "glpushattrib");
    add_method<&glpushmatrix_m>(c, "glpushmatrix");
    add_method<&glrect_m>(c, "glrect");
    add_method<&glrotate_m>(c, "glrotate");
    add_method<&glscale_m>(c, "glscale");
    add_method<&glscissor_m>(c, "glscissor");
    add_method<&glshademodel_m>(c, "glshademodel");
    add_method<&gltexcoord_m>(c, "gltexcoord");
    add_method<&gltexenv_m>(c, "gltexenv");
    add_method<&gltexgen_m>(c, "gltexgen");
    add_method<&gltexparameter_m>(c, "gltexparameter");
    add_method<&gltranslate_m>(c, "gltranslate");
    add_method<&glvertex_m>(c, "glvertex");
    add_method<&glviewport_m>(c, "glviewport");
    add_method<&glulookat_m>(c, "glulookat");
    add_method<&gluortho2d_m>(c, "gluortho2d");
    add_method<&gluperspective_m>(c, "gluperspective");
}

} // namespace qib::sketch
