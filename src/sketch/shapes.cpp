// The sketch's ready-made shapes, drawn at the pen and turned by the shape orientation: circle and
// ellipse, sphere, cylinder, torus, cube, plane and rounded plane, with normals and texture
// coordinates, and the three commands that set the shape state.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "kernel/method_table.h"
#include "sketch/names.h"
#include "sketch/sketch.h"

using namespace qib;
using namespace qib::sketch;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double rad(double deg) { return deg * kPi / 180.0; }

struct V {
    double x, y, z;
};

void normal(const V &n) { glNormal3f(float(n.x), float(n.y), float(n.z)); }
void texcoord(double s, double t) { glTexCoord2f(float(s), float(t)); }
void vertex(const V &p) { glVertex3f(float(p.x), float(p.y), float(p.z)); }

// The fallback goes in by address, so it is what comes back when the call stores nothing.
double arg_or(long i, long ac, const t_atom *av, double fallback)
{
    double v = fallback;
    atom_arg_getdouble(&v, i, ac, av);
    return v;
}

// The frame every shape is drawn in: end of drawing, the modelview matrix pushed, moved to the
// pen and turned; popped afterwards. The end of drawing runs inside the shape's own hold on the
// context, so the context is made current once.
template <class F> void shape(t_sketch *x, F body)
{
    // Held until the shape is finished. The Drawing that glend() makes for itself nests inside
    // this one, and the popped matrix still reaches the right context because d is destroyed last.
    Drawing d(x);
    // Runs before the ok() test because it also marks the sketch as touched when there is no
    // context. With one, it closes a glBegin left open by earlier messages, since GL refuses
    // matrix calls between glBegin and glEnd.
    glend(x);
    if (!d.ok())
        return;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // GL applies the last matrix call to a vertex first: a point is turned about z, then y, then
    // x, and only then moved to the pen. Putting the translation after the rotations would swing
    // the shape around the origin instead of turning it in place.
    glTranslatef(x->turtle.x, x->turtle.y, x->turtle.z);
    glRotatef(x->shapeorient.x, 1, 0, 0);
    glRotatef(x->shapeorient.y, 0, 1, 0);
    glRotatef(x->shapeorient.z, 0, 0, 1);
    // A return inside the body leaves only the lambda, so a shape that gives up early still
    // reaches glPopMatrix and the matrix stack stays balanced.
    body();
    glPopMatrix();
}

// Slice counts are held to this many, so a shape cannot ask for millions of vertices; a count of
// 0 (or below) draws nothing.
constexpr long kMaxSlices = 4096;
// Only the upper bound is applied here: 5000 becomes 4096, but 0 and negative counts pass through.
// Every shape therefore tests the count before dividing by it.
long n0(const t_sketch *x) { return std::min(x->shapeslice[0], kMaxSlices); }
long n1(const t_sketch *x) { return std::min(x->shapeslice[1], kMaxSlices); }
// Covers the first count only. Shapes that also divide by n1() test that one themselves.
bool slices_ok(const t_sketch *x) { return n0(x) >= 1; }

// The values are degrees about x, y and z, as shape() hands them to glRotatef.
void shapeorient_m(t_sketch *x, t_symbol *, long ac, t_atom *av) { x->shapeorient = point3(0, ac, av); }

void shapeslice_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    // Starting from zeros means that the message without arguments sets every count to 0, after
    // which the shapes draw nothing.
    long v[4] = {0, 0, 0, 0};
    for (long i = 0; i < 4 && i < ac && av; ++i)
        v[i] = atom_getlong(av + i);
    // Missing counts are filled from the first one, not the last: "20 10" is stored as 20 10 20
    // 20. The values are kept as given and limited only when n0() and n1() read them.
    if (ac == 1)
        v[1] = v[2] = v[3] = v[0];
    else if (ac == 2)
        v[2] = v[3] = v[0];
    else if (ac == 3)
        v[3] = v[0];
    for (int i = 0; i < 4; ++i)
        x->shapeslice[i] = v[i];
}

void shapeprim_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    // The stored value goes straight to glBegin in the strip-building shapes. Circles, ellipses
    // and the corners of the rounded plane choose their own primitive and ignore it.
    x->shapeprim = static_cast<long>(by_name(shape_primitive, ac > 0 ? av : nullptr));
}

// One handler serves four messages and tells them apart by the selector. Comparing pointers is
// enough because gensym gives equal names the same symbol. Circles read radius, start and end;
// ellipses have a second radius in between, which moves the angles along by one argument.
void circular(t_sketch *x, t_symbol *s, long ac, t_atom *av)
{
    const bool ellipse = s == gensym("ellipse") || s == gensym("frameellipse");
    const bool frame = s == gensym("framecircle") || s == gensym("frameellipse");
    double rx = arg_or(0, ac, av, 1), ry = rx, start, end;
    if (ellipse) {
        ry = arg_or(1, ac, av, rx);
        start = arg_or(2, ac, av, 0);
        end = arg_or(3, ac, av, 360);
    } else {
        start = arg_or(1, ac, av, 0);
        end = arg_or(2, ac, av, 360);
    }
    shape(x, [&] {
        if (!slices_ok(x))
            return;
        // A fan needs the centre as its first vertex. The frame leaves it out, so a partial arc is
        // drawn as an open curve without lines to the middle.
        glBegin(frame ? GL_LINE_STRIP : GL_TRIANGLE_FAN);
        if (!frame) {
            if (x->autonormal)
                normal({0, 0, 1});
            vertex({0, 0, 0});
        }
        // n slices need n + 1 points, hence the <=; on a full turn the last point falls on the
        // first and closes the outline. With 40 slices from 0 to 360, i = 10 gives 90 degrees, the
        // point (0, ry).
        for (long i = 0; i <= n0(x); ++i) {
            double t = rad(start + i * (end - start) / n0(x));
            if (x->autonormal)
                normal({0, 0, 1});
            vertex({rx * std::cos(t), ry * std::sin(t), 0});
        }
        glEnd();
    });
}

// Builds the sphere from n1() bands stacked along z, each a separate primitive of n0() steps
// around the axis. The first pair of angles limits the turn about z; the second is measured from
// the +z pole, so 0 to 180 runs from pole to pole.
void sphere_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    double r = arg_or(0, ac, av, 1), t0 = arg_or(1, ac, av, 0), t1 = arg_or(2, ac, av, 360);
    double p0 = arg_or(3, ac, av, 0), p1 = arg_or(4, ac, av, 180);
    shape(x, [&] {
        if (!slices_ok(x) || n1(x) < 1)
            return;
        // With 40 by 40 slices and default angles, dt is 9 and dp is 4.5 degrees, so band 20
        // starts at 90 degrees, on the equator.
        double dt = (t1 - t0) / n0(x), dp = (p1 - p0) / n1(x);
        for (long i = 0; i < n1(x); ++i) {
            double a = rad(p0 + i * dp), b = rad(p0 + i * dp + dp);
            // Vertices are sent in pairs, one from each border of the band, which is the order
            // GL_QUAD_STRIP, the default set in sketch_new(), expects. Another primitive joins the
            // same points differently.
            glBegin(static_cast<GLenum>(x->shapeprim));
            for (long j = 0; j <= n0(x); ++j) {
                double t = rad(t0 + j * dt);
                // Points of the unit sphere: they serve unchanged as normals and, multiplied by r,
                // as positions.
                V na{std::sin(a) * std::cos(t), std::sin(a) * std::sin(t), std::cos(a)};
                V nb{std::sin(b) * std::cos(t), std::sin(b) * std::sin(t), std::cos(b)};
                normal(na);
                // Texture coordinates follow the step numbers, not the angles, so a partial sphere
                // still shows the whole texture.
                texcoord(double(j) / n0(x), double(i) / n1(x));
                vertex({r * na.x, r * na.y, r * na.z});
                normal(nb);
                texcoord(double(j) / n0(x), double(i + 1) / n1(x));
                vertex({r * nb.x, r * nb.y, r * nb.z});
            }
            glEnd();
        }
    });
}

void cylinder_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    // The third argument is half the height: the wall runs from z = h down to z = -h, with r1 at
    // the top and r2 at the bottom. No caps are drawn. A missing r2 repeats r1.
    double r1 = arg_or(0, ac, av, 1), r2 = arg_or(1, ac, av, r1), h = std::fabs(arg_or(2, ac, av, 1));
    double t0 = arg_or(3, ac, av, 0), t1 = arg_or(4, ac, av, 360);
    shape(x, [&] {
        if (!slices_ok(x) || n1(x) < 1)
            return;
        double dt = (t1 - t0) / n0(x), dz = 2 * h / n1(x);
        double nz = r1 > r2 ? 1 - r2 / r1 : r2 > r1 ? r1 / r2 - 1 : 0;
        for (long i = 0; i < n1(x); ++i) {
            double a = double(i) / n1(x), b = double(i + 1) / n1(x);
            // The radius changes linearly from top to bottom. With r1 = 1, r2 = 0, h = 1 and 4
            // bands, band 1 goes from radius 0.75 at z = 0.5 to radius 0.5 at z = 0.
            double ra = (1 - a) * r1 + a * r2, rb = (1 - b) * r1 + b * r2;
            double z0 = h - i * dz, z1 = z0 - dz;
            glBegin(static_cast<GLenum>(x->shapeprim));
            for (long j = 0; j <= n0(x); ++j) {
                double t = rad(t0 + j * dt);
                V n{std::cos(t), std::sin(t), nz};
                normal(n);
                texcoord(double(j) / n0(x), a);
                vertex({ra * std::cos(t), ra * std::sin(t), z0});
                normal(n);
                texcoord(double(j) / n0(x), b);
                vertex({rb * std::cos(t), rb * std::sin(t), z1});
            }
            glEnd();
        }
    });
}

// The first slice count divides the tube's cross-section and the second the way around the ring.
// The angle arguments come in the same order: tube start and end, then ring start and end.
void torus_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    double rr = arg_or(0, ac, av, 1), rt = arg_or(1, ac, av, 0.25);
    double b0 = arg_or(2, ac, av, 0), b1 = arg_or(3, ac, av, 360), a0 = arg_or(4, ac, av, 0),
           a1 = arg_or(5, ac, av, 360);
    shape(x, [&] {
        if (!slices_ok(x) || n1(x) < 1)
            return;
        double db = (b1 - b0) / n0(x), da = (a1 - a0) / n1(x);
        for (long i = 0; i < n1(x); ++i) {
            double p = rad(a0 + i * da), q = rad(a0 + i * da + da);
            glBegin(static_cast<GLenum>(x->shapeprim));
            for (long j = 0; j <= n0(x); ++j) {
                // rho is the distance from the z axis. With the default radii 1 and 0.25 it is
                // 1.25 at b = 0, the outer rim, and 0.75 at b = 180, the inner one. Both borders
                // of the band share b, hence also rho and height.
                double b = rad(b0 + j * db), rho = rr + rt * std::cos(b);
                normal({std::cos(p) * std::cos(b), std::sin(p) * std::cos(b), std::sin(b)});
                texcoord(double(j) / n0(x), double(i) / n1(x));
                vertex({rho * std::cos(p), rho * std::sin(p), rt * std::sin(b)});
                normal({std::cos(q) * std::cos(b), std::sin(q) * std::cos(b), std::sin(b)});
                texcoord(double(j) / n0(x), double(i + 1) / n1(x));
                vertex({rho * std::cos(q), rho * std::sin(q), rt * std::sin(b)});
            }
            glEnd();
        }
    });
}

void cube_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    // These are half-sizes, because the faces span -1 to 1 times each value: "cube 1" is 2 units
    // wide. Missing ones repeat the first.
    double sx = arg_or(0, ac, av, 1), sy = arg_or(1, ac, av, sx), sz = arg_or(2, ac, av, sx);
    shape(x, [&] {
        // Each face is an n by n grid with n half the first slice count, so 40 gives 20 cells a
        // side. A count of 1 halves to 0 and draws nothing, which also keeps the division below
        // from meeting zero.
        long n = n0(x) / 2;
        if (n < 1)
            return;
        double step = 1.0 / n;
        // A face is its normal and a function from the grid position (u, v), both -1 to 1, to a
        // point. The table is static and its lambdas must capture nothing to become function
        // pointers, so the sizes travel as parameters.
        struct Face {
            V normal;
            V (*at)(double u, double v, double sx, double sy, double sz);
        };
        // Opposite faces flip the sign of u. With positive sizes and quad strips this keeps every
        // face counterclockwise seen from outside; dropping a sign would turn that face inside
        // out.
        static const Face faces[6] = {
            {{0, 0, 1},
             [](double u, double v, double a, double b, double c) {
                 return V{u * a, v * b, c};
             }},
            {{0, 0, -1},
             [](double u, double v, double a, double b, double c) {
                 return V{-u * a, v * b, -c};
             }},
            {{0, -1, 0},
             [](double u, double v, double a, double b, double c) {
                 return V{u * a, -b, v * c};
             }},
            {{0, 1, 0},
             [](double u, double v, double a, double b, double c) {
                 return V{-u * a, b, v * c};
             }},
            {{-1, 0, 0},
             [](double u, double v, double a, double b, double c) {
                 return V{-a, -u * b, v * c};
             }},
            {{1, 0, 0},
             [](double u, double v, double a, double b, double c) {
                 return V{a, u * b, v * c};
             }},
        };
        for (const Face &f : faces)
            for (long i = 0; i < n; ++i) {
                glBegin(static_cast<GLenum>(x->shapeprim));
                for (long j = 0; j <= n; ++j) {
                    double s = j * step;
                    for (double t : {i * step, (i + 1) * step}) {
                        normal(f.normal);
                        texcoord(s, t);
                        // u runs against s, so texture s = 0 lies at u = 1; v rises with t.
                        vertex(f.at(1 - 2 * s, 2 * t - 1, sx, sy, sz));
                    }
                }
                glEnd();
            }
    });
}

// The point at (s, t) of the patch with the four corners.
V patch(const V &tl, const V &tr, const V &bl, const V &br, double s, double t)
{
    // Bilinear mix whose four weights add up to 1: (0, 0) gives tl, (1, 0) tr, (0, 1) bl, and
    // (0.5, 0.5) the average of all corners.
    auto mix = [&](double a, double b, double c, double d) {
        return (1 - s) * (1 - t) * a + s * (1 - t) * b + (1 - s) * t * c + s * t * d;
    };
    return {mix(tl.x, tr.x, bl.x, br.x), mix(tl.y, tr.y, bl.y, br.y), 0};
}

// Must run inside a shape() body after both counts were tested, as it divides by them. The
// callback is a plain function pointer, so k and r are handed through for its use.
void patch_rows(t_sketch *x, const V &tl, const V &tr, const V &bl, const V &br,
                void (*tex)(double s, double t, double k, double r), double k, double r)
{
    for (long i = 0; i < n1(x); ++i) {
        glBegin(static_cast<GLenum>(x->shapeprim));
        for (long j = 0; j <= n0(x); ++j) {
            double s = double(j) / n0(x);
            // The lower border of one row and the upper border of the next come from the same
            // expression, so neighbouring rows meet without gaps.
            for (double t : {double(i) / n1(x), double(i + 1) / n1(x)}) {
                normal({0, 0, 1});
                tex(s, t, k, r);
                vertex(patch(tl, tr, bl, br, s, t));
            }
        }
        glEnd();
    }
}

void plane_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    // Half-sizes again: a and c are the half-widths of the top and bottom edges, b and d the
    // half-heights at the left and right. One argument gives a square of side 2a; unequal ones a
    // general four-sided figure.
    double a = arg_or(0, ac, av, 1), b = arg_or(1, ac, av, a), c = arg_or(2, ac, av, a),
           d = arg_or(3, ac, av, b);
    shape(x, [&] {
        if (!slices_ok(x) || n1(x) < 1)
            return;
        patch_rows(
            x, {-a, b, 0}, {a, d, 0}, {-c, -b, 0}, {c, -d, 0},
            [](double s, double t, double, double) { texcoord(s, t); }, 0, 0);
    });
}

void roundedplane_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    double r = arg_or(0, ac, av, 0.2), w = arg_or(1, ac, av, 1), h = arg_or(2, ac, av, w);
    if (r < 0)
        r = 0;
    // The radius may not exceed a half-size, or the inner corners would pass each other: r = 0.2
    // with h = 0.1 becomes 0.1.
    if (w >= 0 && r > w)
        r = w;
    if (h >= 0 && r > h)
        r = h;
    shape(x, [&] {
        if (!slices_ok(x) || n1(x) < 1)
            return;
        // Texture positions use a frame in which the inner rectangle is 0 to 1 and the border
        // reaches r beyond it. Adding r and scaling by k brings -r to 0 and 1 + r to 1; with r =
        // 0.2, the inner edge p = 0 lands at 0.2 / 1.4, about 0.143.
        const double k = 1.0 / (2 * r + 1);
        auto tex = [&](double p, double q) { texcoord((r + p) * k, (r + q) * k); };
        auto put = [&](double px, double py, double p, double q) {
            normal({0, 0, 1});
            tex(p, q);
            vertex({px, py, 0});
        };
        // Corners of the inner rectangle, which are also the centres of the four corner arcs.
        const V tl{r - w, h - r, 0}, tr{w - r, h - r, 0}, br{w - r, r - h, 0}, bl{r - w, r - h, 0};
        // A corner fan: centre at frame (fp, fq), its arc from theta0 clockwise through 90 degrees.
        auto corner = [&](const V &c, double fp, double fq, double theta0) {
            glBegin(GL_TRIANGLE_FAN);
            put(c.x, c.y, fp, fq);
            // 2 * n1 steps of 45 / n1 degrees always make 90: with 40 slices, 80 steps of 1.125.
            for (long m = 0; m <= 2 * n1(x); ++m) {
                double t = rad(theta0 - m * 45.0 / n1(x));
                double dx = r * std::cos(t), dy = r * std::sin(t);
                // dy is subtracted in the texture frame because q grows downwards while y grows
                // upwards.
                put(c.x + dx, c.y + dy, fp + dx, fq - dy);
            }
            glEnd();
        };
        // One border strip between the inner rectangle and the outer edge. Callers pass n0() for
        // horizontal sides and n1() for vertical ones, so its points match those of the middle
        // patch.
        auto edge = [&](long n, auto inner, auto outer) {
            glBegin(static_cast<GLenum>(x->shapeprim));
            for (long j = 0; j <= n; ++j) {
                double s = double(j) / n;
                inner(s);
                outer(s);
            }
            glEnd();
        };
        corner(tl, 0, 0, 180);
        edge(
            n0(x), [&](double s) { put(tl.x + s * (tr.x - tl.x), h - r, s, 0); },
            [&](double s) { put(tl.x + s * (tr.x - tl.x), h, s, -r); });
        corner(tr, 1, 0, 90);
        edge(
            n1(x), [&](double s) { put(w - r, tr.y + s * (br.y - tr.y), 1, s); },
            [&](double s) { put(w, tr.y + s * (br.y - tr.y), 1 + r, s); });
        corner(br, 1, 1, 0);
        edge(
            n0(x), [&](double s) { put(br.x + s * (bl.x - br.x), r - h, 1 - s, 1); },
            [&](double s) { put(br.x + s * (bl.x - br.x), -h, 1 - s, 1 + r); });
        corner(bl, 0, 1, -90);
        edge(
            n1(x), [&](double s) { put(r - w, bl.y + s * (tl.y - bl.y), 0, 1 - s); },
            [&](double s) { put(-w, bl.y + s * (tl.y - bl.y), -r, 1 - s); });
        // The middle, laid out row by row like patch_rows() but sent through put(), so its texture
        // joins that of the border.
        for (long i = 0; i < n1(x); ++i) {
            glBegin(static_cast<GLenum>(x->shapeprim));
            for (long j = 0; j <= n0(x); ++j) {
                double s = double(j) / n0(x);
                for (double t : {double(i) / n1(x), double(i + 1) / n1(x)}) {
                    V p = patch(tl, tr, bl, br, s, t);
                    put(p.x, p.y, s, t);
                }
            }
            glEnd();
        }
    });
}

} // namespace

namespace qib::sketch {

void add_shape_methods(t_class *c)
{
    add_method<&shapeorient_m>(c, "shapeorient");
    add_method<&shapeslice_m>(c, "shapeslice");
    add_method<&shapeprim_m>(c, "shapeprim");
    // circular() compares the selector with these names, so a name changed here must change there
    // too; an unknown one would draw a filled circle.
    add_method<&circular>(c, "circle");
    add_method<&circular>(c, "framecircle");
    add_method<&circular>(c, "ellipse");
    add_method<&circular>(c, "frameellipse");
    add_method<&sphere_m>(c, "sphere");
    add_method<&cylinder_m>(c, "cylinder");
    add_method<&torus_m>(c, "torus");
    add_method<&cube_m>(c, "cube");
    add_method<&plane_m>(c, "plane");
    add_method<&roundedplane_m>(c, "roundedplane");
}

} // namespace qib::sketch
