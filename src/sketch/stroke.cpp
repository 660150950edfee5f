// The two stroke classes a sketch draws strokes with: "sketch_stroke_line", a 3-D line strip, and
// "sketch_stroke_basic2d", a 2-D ribbon of varying width with an optional outline, colour gradients
// and a texture coordinate along it. Both keep their points in a spline curve.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "kernel/method_table.h"
#include "sketch/sketch.h"

using namespace qib;
using namespace qib::sketch;

namespace {

// Collects the points of a stroke and draws them with immediate-mode OpenGL. strokeparam writes
// the current colour, width and other values into buildpoint, strokepoint puts the coordinates in
// and appends a copy of it to the curve, and endstroke evaluates the curve and draws the samples.
// A parameter therefore has to be sent before the points it is meant for. Both classes share this
// record and are told apart by the curve's dimension count. An order of -1 marks a dimension as
// constant; a value given once points exist turns it into a spline.
struct t_stroke {
    t_object ob;
    long flags; // basic2d: 1 closed, 2 outline, 4 outline colour of its own
    long pointcount;
    long segments;
    t_spline_curve *curve;
    t_spline_curve_point *buildpoint;
};

t_class *s_line = nullptr, *s_basic = nullptr;

constexpr int kLineDims = 7, kBasicDims = 13;
// Samples per interval are held to this many, so one parameter cannot ask for gigabytes.
constexpr long kMaxSegments = 4096;
// Each colour takes four neighbouring dimensions with alpha last, so bA is bR + 3 and bOA is bOR +
// 3. set_values and the drawing code count on that.
enum { bX = 0, bY = 1, bR = 2, bA = 5, bOR = 6, bOA = 9, bW = 10, bT = 11 };

bool is_basic(const t_stroke *x) { return x->curve && x->curve->dim == kBasicDims; }

t_stroke *make(t_class *c, int dims)
{
    auto *x = static_cast<t_stroke *>(object_alloc(c));
    if (!x)
        return nullptr;
    x->curve = spline_curve_new(dims, 0);
    x->buildpoint = spline_curve_point_new(dims, nullptr);
    if (!x->curve || !x->buildpoint) {
        object_free(x);
        return nullptr;
    }
    x->segments = 20;
    double *b = x->buildpoint->data;
    if (dims == kLineDims) {
        // Colour starts out constant; only the position dimensions keep the order the curve was
        // made with.
        for (int d = 3; d < 7; ++d)
            x->curve->order[d] = -1;
        b[6] = 1;
    } else {
        for (int d = 2; d < kBasicDims; ++d)
            x->curve->order[d] = -1;
        b[bA] = 1;
        b[bOA] = 1;
        b[bW] = 0.001;
        // A ribbon starts open, with its outline on and drawn in the fill colour.
        x->flags = 2;
    }
    return x;
}

void *line_new() { return make(s_line, kLineDims); }
void *basic_new() { return make(s_basic, kBasicDims); }

void stroke_free(t_stroke *x)
{
    spline_curve_free(x->curve);
    // The curve's list holds copies, so buildpoint belongs to the stroke alone and is freed
    // separately.
    spline_curve_point_free(x->buildpoint);
}

float fval(const t_atom *a) { return atom_getfloat(a); }

void *strokepoint(t_stroke *x, t_symbol *, long ac, t_atom *av)
{
    const int n = is_basic(x) ? 2 : 3;
    // Coordinates left out keep their last value: on a line, 1 2 3 followed by a lone 5 appends
    // (5, 2, 3).
    for (int i = 0; i < n && i < ac && av; ++i)
        x->buildpoint->data[i] = static_cast<double>(fval(av + i));
    t_spline_curve_point *copy = spline_curve_point_new(static_cast<int32_t>(x->curve->dim), x->buildpoint);
    if (!copy)
        return nullptr;
    // The list's "append" answers its new size, or -1 when the point could not be added (then it is
    // freed here rather than lost).
    t_atom_long at = linklist_append(x->curve->points, copy);
    if (at < 0) {
        spline_curve_point_free(copy);
        return reinterpret_cast<void *>(static_cast<t_ptr_int>(at));
    }
    // Counted only after a successful append, because to_spline takes a count above zero to mean
    // that the curve has points.
    ++x->pointcount;
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(at));
}

// The dimensions become splines of the degree of dimension 0, once points exist.
void to_spline(t_stroke *x, int from, int to, long given)
{
    // A colour or width set before the first point is just the starting value, so its dimension
    // stays constant and is drawn with a single sample.
    if (given < 1 || x->pointcount < 1)
        return;
    for (int d = from; d <= to; ++d)
        x->curve->order[d] = x->curve->order[0];
}

void set_values(t_stroke *x, int from, long ac, t_atom *av)
{
    // av[0] is the parameter's name, so the values start at av[1]. Values left out stay as they
    // were: "color 1 0 0" changes three components and keeps the alpha.
    for (long i = 0; i < 4 && i + 1 < ac; ++i)
        x->buildpoint->data[from + i] = static_cast<double>(fval(av + 1 + i));
}

void *strokeparam(t_stroke *x, t_symbol *, long ac, t_atom *av)
{
    if (ac < 1 || !av)
        return nullptr;
    t_symbol *name = atom_getsym(av);
    const long given = ac - 1;
    const bool basic = is_basic(x);
    if (name == gensym("segments") || name == gensym("slices")) {
        // The clamp works on the wide integer before the cast to long, so a huge argument ends at
        // 4096 instead of wrapping.
        if (given >= 1)
            x->segments = static_cast<long>(std::clamp<t_atom_long>(atom_getlong(av + 1), 1, kMaxSegments));
        x->segments = std::clamp(x->segments, 1L, kMaxSegments);
    } else if (name == gensym("order")) {
        long k = given >= 1 ? std::clamp<long>(atom_getlong(av + 1), 1, 64) : x->curve->order[0];
        // Constant dimensions keep their -1. Giving them an order here would make the drawing code
        // treat them as varying.
        for (long d = 0; d < x->curve->dim; ++d)
            if (x->curve->order[d] > 0)
                x->curve->order[d] = k;
    } else if (name == gensym("color")) {
        int at = basic ? bR : 3;
        set_values(x, at, ac, av);
        to_spline(x, at, at + 3, given);
        // Until the outline has a colour of its own, its dimensions shadow the fill. An "outcolor"
        // with fewer than four values then completes itself from the fill: after "color 1 0 0 1",
        // "outcolor 0 1" gives 0 1 0 1.
        if (basic && !(x->flags & 4))
            for (int i = 0; i < 4; ++i)
                x->buildpoint->data[bOR + i] = x->buildpoint->data[bR + i];
    } else if (name == gensym("alpha")) {
        if (given < 1)
            return nullptr;
        int at = basic ? bR : 3;
        x->buildpoint->data[at + 3] = static_cast<double>(fval(av + 1));
        // All four components switch together although only alpha changed, since the drawing code
        // looks at the order of the first component to decide whether the colour varies.
        to_spline(x, at, at + 3, given);
    } else if (!basic) {
        // The parameters below exist only for the ribbon, whose dimensions the line's curve
        // doesn't have.
        return nullptr;
    } else if (name == gensym("outcolor")) {
        // Set even when no values follow; from here on "color" leaves the outline's dimensions
        // alone.
        x->flags |= 4;
        set_values(x, bOR, ac, av);
        to_spline(x, bOR, bOA, given);
    } else if (name == gensym("scale")) {
        if (given < 1)
            return nullptr;
        x->buildpoint->data[bW] = static_cast<double>(fval(av + 1));
        to_spline(x, bW, bW, given);
    } else if (name == gensym("texture")) {
        if (given < 1)
            return nullptr;
        x->buildpoint->data[bT] = static_cast<double>(fval(av + 1));
        to_spline(x, bT, bT, given);
    } else if (name == gensym("closed")) {
        x->flags |= 1;
        // The curve needs the flag for its evaluation, the stroke needs its own to leave out the
        // end lines of the outline.
        x->curve->flags |= 1;
    } else if (name == gensym("outline")) {
        // Without a value the setting stays as it is; zero turns the outline off and any other
        // number turns it on.
        if (given >= 1) {
            if (fval(av + 1) == 0.0f)
                x->flags &= ~2L;
            else
                x->flags |= 2;
        }
    }
    return nullptr;
}

// Owns the result of one evaluation, so every early return in the endstroke methods releases it.
struct Eval {
    t_spline_curve_eval *e = nullptr;
    ~Eval() { spline_curve_eval_free(e); }
    // Sample i of dimension d (a constant has one sample).
    double at(long d, long i) const
    {
        const t_spline_curve_dim_eval *de = e->data[d];
        if (de->count < 1)
            return 0;
        // Holding i to the last sample lets callers index each dimension with the sample number of
        // dimension 0. For a constant with one sample, i = 7 reads vals[0].
        return de->vals[std::min(i, de->count - 1)];
    }
    long count(long d) const { return e->data[d]->count; }
};

void *line_endstroke(t_stroke *x)
{
    Eval ev;
    spline_curve_evaluate(x->curve, static_cast<int32_t>(x->segments), &ev.e);
    if (!ev.e)
        return nullptr;
    long n = ev.count(0);
    bool varies = x->curve->order[3] > 0;
    auto colour = [&](long i) {
        glColor4f(float(ev.at(3, i)), float(ev.at(4, i)), float(ev.at(5, i)), float(ev.at(6, i)));
    };
    // Set once before the strip, which is enough for a constant colour; a varying one is set again
    // ahead of each vertex.
    colour(0);
    glBegin(GL_LINE_STRIP);
    for (long i = 0; i < n; ++i) {
        if (varies)
            colour(i);
        glVertex3f(float(ev.at(0, i)), float(ev.at(1, i)), float(ev.at(2, i)));
    }
    glEnd();
    return nullptr;
}

void *basic_endstroke(t_stroke *x)
{
    Eval ev;
    spline_curve_evaluate(x->curve, static_cast<int32_t>(x->segments), &ev.e);
    if (!ev.e)
        return nullptr;
    const long n = ev.count(0);
    // At least one interval is needed: the code below reads the offsets at n - 2.
    if (n < 2)
        return nullptr;
    const bool fill_varies = x->curve->order[bR] > 0, width_varies = x->curve->order[bW] > 0,
               tex_varies = x->curve->order[bT] > 0, own_outline = x->flags & 4, outline = x->flags & 2,
               closed = x->flags & 1;
    // Without a colour of its own the outline reads the fill's dimensions directly, and then
    // varies exactly when the fill does.
    const int oc = own_outline ? bOR : bR;
    const bool out_varies = own_outline ? x->curve->order[bOR] > 0 : fill_varies;
    std::vector<double> ox, oy;
    try {
        ox.assign(static_cast<std::size_t>(n), 0);
        oy.assign(static_cast<std::size_t>(n), 0);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    // The direction starts as pointing right and is kept across intervals of zero length, so
    // coinciding samples never cause a division by zero.
    double s = 0, c = 1, w = ev.at(bW, 0);
    for (long i = 0; i + 1 < n; ++i) {
        if (width_varies)
            w = ev.at(bW, i);
        double dx = ev.at(bX, i + 1) - ev.at(bX, i), dy = ev.at(bY, i + 1) - ev.at(bY, i);
        double len = std::sqrt(dx * dx + dy * dy);
        if (len != 0) {
            s = dy / len;
            c = dx / len;
        }
        // The offset is the interval's direction turned a quarter and scaled to half the width.
        // From (0, 0) to (3, 4) at width 2, s is 0.8 and c is 0.6, so the left edge starts at
        // (-0.8, 0.6) and the right edge at (0.8, -0.6).
        ox[std::size_t(i)] = s * w * 0.5;
        oy[std::size_t(i)] = c * w * 0.5;
    }
    ox[std::size_t(n - 1)] = ox[std::size_t(n - 2)];
    oy[std::size_t(n - 1)] = oy[std::size_t(n - 2)];
    // The last sample has no interval after it and borrows the offset before it, which carries the
    // previous width. The ratio corrects that: going from width 2 to 3 multiplies it by 1.5. A
    // previous width of zero gives a ratio of 0.
    if (width_varies) {
        double before = ev.at(bW, n - 2);
        double k = before != 0 ? ev.at(bW, n - 1) / before : 0;
        ox[std::size_t(n - 1)] *= k;
        oy[std::size_t(n - 1)] *= k;
    }
    GLint tex = 0;
    // Texture coordinates are sent only while 2-D texturing is enabled in the current GL state.
    glGetIntegerv(GL_TEXTURE_2D, &tex);
    const bool texturing = tex != 0;
    auto T = [&](long i) { return float(tex_varies ? ev.at(bT, i) : ev.at(bT, 0)); };
    // The texture runs along the stroke in its first coordinate and across it in the second, 0 on
    // the left edge and 1 on the right.
    auto left = [&](long i, double a, double b, bool coords = true) {
        if (texturing && coords)
            glTexCoord2f(T(i), 0);
        glVertex3f(float(ev.at(bX, i) - a), float(ev.at(bY, i) + b), 0);
    };
    auto right = [&](long i, double a, double b, bool coords = true) {
        if (texturing && coords)
            glTexCoord2f(T(i), 1);
        glVertex3f(float(ev.at(bX, i) + a), float(ev.at(bY, i) - b), 0);
    };
    auto fill_colour = [&](long i) {
        glColor4f(float(ev.at(bR, i)), float(ev.at(bR + 1, i)), float(ev.at(bR + 2, i)), float(ev.at(bA, i)));
    };
    auto out_colour = [&](long i) {
        glColor4f(float(ev.at(oc, i)), float(ev.at(oc + 1, i)), float(ev.at(oc + 2, i)),
                  float(ev.at(oc + 3, i)));
    };
    // Averages the offsets of the intervals on both sides of a sample so the edges bend smoothly:
    // 0.8 and 0.4 give 0.6. Sample 0 has only the interval after it.
    auto mean = [&](long i, double &a, double &b) {
        std::size_t k = std::size_t(i);
        a = i == 0 ? ox[k] : (ox[k] + ox[k - 1]) * 0.5;
        b = i == 0 ? oy[k] : (oy[k] + oy[k - 1]) * 0.5;
    };
    // One strip with one colour is enough unless the fill varies, or an outline has to be drawn
    // over a texture or in its own colour. Those cases are drawn interval by interval.
    const bool segment_mode = fill_varies || (texturing && outline) || (!texturing && outline && own_outline);
    if (!segment_mode) {
        fill_colour(0);
        glBegin(GL_TRIANGLE_STRIP);
        for (long i = 0; i + 1 < n; ++i) {
            double a, b;
            mean(i, a, b);
            left(i, a, b);
            right(i, a, b);
        }
        left(n - 1, ox[std::size_t(n - 1)], oy[std::size_t(n - 1)]);
        right(n - 1, ox[std::size_t(n - 1)], oy[std::size_t(n - 1)]);
        glEnd();
        // No colour is set here: an outline reaches this branch only when it shares the fill's
        // constant colour, which is still current.
        if (outline) {
            glBegin(GL_LINE_LOOP);
            for (long i = 0; i < n; ++i) {
                double a, b;
                mean(i, a, b);
                right(i, a, b, false);
            }
            // Running back along the left edge makes a single contour, which the line loop closes
            // across the start.
            for (long i = n - 1; i >= 0; --i) {
                double a, b;
                mean(i, a, b);
                left(i, a, b, false);
            }
            glEnd();
        }
    } else {
        for (long i = 0; i + 1 < n; ++i) {
            const long a = i, b = i + 1;
            const std::size_t ka = std::size_t(a), kb = std::size_t(b);
            if (fill_varies) {
                glBegin(GL_TRIANGLE_STRIP);
                fill_colour(a);
            } else {
                // Repeated for each interval because the outline drawn after the previous one may
                // have changed the current colour.
                fill_colour(0);
                glBegin(GL_TRIANGLE_STRIP);
            }
            left(a, ox[ka], oy[ka]);
            right(a, ox[ka], oy[ka]);
            if (fill_varies)
                fill_colour(b);
            // The far corners use the offset of sample b, the same one the next interval starts
            // from, so neighbouring pieces share an edge.
            left(b, ox[kb], oy[kb]);
            right(b, ox[kb], oy[kb]);
            glEnd();
            if (outline) {
                if (!out_varies)
                    out_colour(0);
                // An open stroke gets a line across its start, and one across its end after the
                // loop; a closed one has no ends to mark.
                if (i == 0 && !closed) {
                    out_colour(0);
                    glBegin(GL_LINES);
                    left(0, ox[0], oy[0]);
                    right(0, ox[0], oy[0]);
                    glEnd();
                }
                glBegin(GL_LINES);
                // GL_LINES takes vertices in pairs, left edge then right edge, so the colours go
                // a, b, a, b to shade each line from one sample to the next.
                if (out_varies)
                    out_colour(a);
                left(a, ox[ka], oy[ka]);
                if (out_varies)
                    out_colour(b);
                left(b, ox[kb], oy[kb]);
                if (out_varies)
                    out_colour(a);
                right(a, ox[ka], oy[ka]);
                if (out_varies)
                    out_colour(b);
                right(b, ox[kb], oy[kb]);
                glEnd();
            }
        }
        if (outline && !closed) {
            out_colour(out_varies ? n - 1 : 0);
            glBegin(GL_LINES);
            left(n - 1, ox[std::size_t(n - 1)], oy[std::size_t(n - 1)]);
            right(n - 1, ox[std::size_t(n - 1)], oy[std::size_t(n - 1)]);
            glEnd();
            report_gl_error(nullptr, "YOWSER2");
        }
    }
    return nullptr;
}

// The two classes differ only in their constructor and in End; the point and parameter methods are
// shared and ask is_basic where it matters.
template <void *(*End)(t_stroke *)> t_class *stroke_class(const char *name, method mnew)
{
    t_class *c = class_new(name, mnew, to_method(stroke_free), sizeof(t_stroke), nullptr, 0);
    if (!c)
        return nullptr;
    add_direct<&strokepoint>(c, "strokepoint");
    add_direct<&strokeparam>(c, "strokeparam");
    add_direct<End>(c, "endstroke");
    class_register(gensym("nobox"), c);
    return c;
}

} // namespace

void sketch_stroke_init()
{
    // A class that could not be made stays null, so a later call tries again, while an existing
    // one is not registered twice.
    if (!s_line)
        s_line = stroke_class<&line_endstroke>("sketch_stroke_line", to_method(line_new));
    if (!s_basic)
        s_basic = stroke_class<&basic_endstroke>("sketch_stroke_basic2d", to_method(basic_new));
}
