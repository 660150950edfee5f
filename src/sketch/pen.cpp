// The sketch's pen, its flat primitives (points, lines, triangles, quadrilaterals) and the four
// commands that hand a stroke to a stroke object.
#include <GL/gl.h>

#include <cmath>

#include "kernel/method_table.h"
#include "sketch/sketch.h"

using namespace qib;
using namespace qib::sketch;

namespace {

t_point_3d add(t_point_3d a, t_point_3d b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

void vertex(const t_point_3d &p) { glVertex3f(p.x, p.y, p.z); }

// The unit normal of the turn a -> b -> c: (b - a) x (c - b); zero stays zero.
t_point_3d normal_of(t_point_3d a, t_point_3d b, t_point_3d c)
{
    // For (0,0,0), (1,0,0), (1,1,0) the edges are (1,0,0) and (0,1,0), and the normal is (0,0,1):
    // a counterclockwise turn points towards +z.
    t_point_3d u{b.x - a.x, b.y - a.y, b.z - a.z}, v{c.x - b.x, c.y - b.y, c.z - b.z};
    t_point_3d n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // Points that coincide or lie on one line give length 0, and dividing by it would put
    // non-finite numbers in the normal.
    if (len != 0.0f) {
        float k = 1.0f / len;
        n = {n.x * k, n.y * k, n.z * k};
    }
    return n;
}

// End of drawing, then one primitive of its own.
template <class F> void primitive(t_sketch *x, GLenum mode, F body)
{
    Drawing d(x); // the end of drawing inside it: the context made current once
    // GL refuses a glBegin inside an open one, so a primitive still open is ended first.
    glend(x);
    if (!d.ok())
        return;
    // GL accepts few calls between glBegin and glEnd, so a body sends just normals and vertices.
    glBegin(mode);
    body();
    glEnd();
}

// Moves relative to the pen and draws nothing.
void move_m(t_sketch *x, t_symbol *, long ac, t_atom *av) { x->turtle = add(x->turtle, point3(0, ac, av)); }
void moveto_m(t_sketch *x, t_symbol *, long ac, t_atom *av) { x->turtle = point3(0, ac, av); }

void point_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    t_point_3d p = point3(0, ac, av);
    primitive(x, GL_POINTS, [&] { vertex(p); });
    // The pen moves even when the context could not be made current and nothing was drawn.
    x->turtle = p;
}

void line_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    // The arguments are an offset from the pen: from (1,0,0), an offset of (0,2,0) ends at
    // (1,2,0), where the next line begins.
    t_point_3d a = x->turtle, b = add(a, point3(0, ac, av));
    primitive(x, GL_LINES, [&] {
        vertex(a);
        vertex(b);
    });
    x->turtle = b;
}

void lineto_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    t_point_3d a = x->turtle, b = point3(0, ac, av);
    primitive(x, GL_LINES, [&] {
        vertex(a);
        vertex(b);
    });
    x->turtle = b;
}

void linesegment_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    // Both ends are given, so the old pen position plays no part.
    t_point_3d a = point3(0, ac, av), b = point3(3, ac, av);
    primitive(x, GL_LINES, [&] {
        vertex(a);
        vertex(b);
    });
    x->turtle = b;
}

void triangle(t_sketch *x, GLenum mode, long ac, t_atom *av)
{
    t_point_3d p[3] = {point3(0, ac, av), point3(3, ac, av), point3(6, ac, av)};
    // A triangle is flat, so one normal, taken at the first corner, serves all three.
    t_point_3d n = normal_of(p[2], p[0], p[1]);
    primitive(x, mode, [&] {
        for (auto &q : p) {
            // GL attaches the current normal when a vertex is sent, so it must be set first.
            // Without autonormal the normal already set in GL stands.
            if (x->autonormal)
                glNormal3f(n.x, n.y, n.z);
            vertex(q);
        }
    });
    x->turtle = p[2];
}
void tri_m(t_sketch *x, t_symbol *, long ac, t_atom *av) { triangle(x, GL_TRIANGLES, ac, av); }
void frametri_m(t_sketch *x, t_symbol *, long ac, t_atom *av) { triangle(x, GL_LINE_LOOP, ac, av); }

void quadrilateral(t_sketch *x, GLenum mode, long ac, t_atom *av)
{
    t_point_3d p[4] = {point3(0, ac, av), point3(3, ac, av), point3(6, ac, av), point3(9, ac, av)};
    primitive(x, mode, [&] {
        for (int i = 0; i < 4; ++i) {
            if (x->autonormal) {
                // Four points need not lie in one plane, so the normal is worked out per corner
                // from its two neighbours, wrapping around: corner 0 uses 3, 0, 1 and corner 3
                // uses 2, 3, 0.
                t_point_3d n = normal_of(p[(i + 3) % 4], p[i], p[(i + 1) % 4]);
                glNormal3f(n.x, n.y, n.z);
            }
            vertex(p[i]);
        }
    });
    x->turtle = p[3];
}
void quad_m(t_sketch *x, t_symbol *, long ac, t_atom *av) { quadrilateral(x, GL_QUADS, ac, av); }
void framequad_m(t_sketch *x, t_symbol *, long ac, t_atom *av) { quadrilateral(x, GL_LINE_LOOP, ac, av); }

// ---- strokes ----

void endstroke_m(t_sketch *x, t_symbol *, long, t_atom *)
{
    if (!x->stroke)
        return;
    // Ends an open primitive before the stroke object is asked to finish.
    glend(x);
    {
        // The inner block closes the drawing scope before the stroke object is freed. Without a
        // context the message is skipped, but the object is still freed.
        Drawing d(x);
        if (d.ok())
            object_method(x->stroke, gensym("endstroke"));
    }
    object_free(x->stroke);
    // Cleared so that later stroke messages are ignored and the next beginstroke does not end it
    // twice.
    x->stroke = nullptr;
}

void beginstroke_m(t_sketch *x, t_symbol *s, long ac, t_atom *av)
{
    // One stroke is open at a time; an unfinished one is completed rather than dropped.
    if (x->stroke)
        endstroke_m(x, s, 0, nullptr);
    t_symbol *kind = ac > 0 && av ? atom_getsym(av) : gensym("line");
    // A kind other than basic2d, or none, gives a line stroke.
    const char *cls = kind == gensym("basic2d") ? "sketch_stroke_basic2d" : "sketch_stroke_line";
    x->stroke = static_cast<t_object *>(object_new(gensym("nobox"), gensym(cls)));
}

void forward(t_sketch *x, t_symbol *s, long ac, t_atom *av)
{
    // The selector is passed twice: as the method to look up, then as the message's own symbol.
    // Without an open stroke the message is dropped.
    if (x->stroke)
        object_method(x->stroke, s, s, ac, av);
}
void strokepoint_m(t_sketch *x, t_symbol *s, long ac, t_atom *av) { forward(x, s, ac, av); }
void strokeparam_m(t_sketch *x, t_symbol *s, long ac, t_atom *av) { forward(x, s, ac, av); }

} // namespace

namespace qib::sketch {

void add_pen_methods(t_class *c)
{
    add_method<&move_m>(c, "move");
    add_method<&moveto_m>(c, "moveto");
    add_method<&point_m>(c, "point");
    add_method<&line_m>(c, "line");
    add_method<&lineto_m>(c, "lineto");
    add_method<&linesegment_m>(c, "linesegment");
    add_method<&quad_m>(c, "quad");
    add_method<&framequad_m>(c, "framequad");
    add_method<&tri_m>(c, "tri");
    add_method<&frametri_m>(c, "frametri");
}

// The four share x->stroke, so the other three do nothing until beginstroke has run.
void add_stroke_methods(t_class *c)
{
    add_method<&beginstroke_m>(c, "beginstroke");
    add_method<&endstroke_m>(c, "endstroke");
    add_method<&strokepoint_m>(c, "strokepoint");
    add_method<&strokeparam_m>(c, "strokeparam");
}

} // namespace qib::sketch
