// The sketch's commands between the GL world and its pixels: mapping points between world and
// screen, the depth at a pixel, text drawn with the drawing layer into the image at the pen, and
// reading, writing and copying pixels of the image.
#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/method_table.h"
#include "kernel/trunc_long.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/port.h"
#include "platform/text/text.h"
#include "sketch/sketch.h"

using namespace qib;
using namespace qib::sketch;

namespace {

// Reads GL state with the sketch's context current; nothing is drawn.
struct Reading {
    explicit Reading(t_sketch *x)
    {
        // ok stays false when the sketch has no context or it could not be made current; callers
        // must test it before asking GL for anything. The optional lets the object exist without a
        // scope, and the context is held as long as the object lives.
        if (gl::Context *c = gl_of(x)) {
            scope.emplace(c);
            ok = scope->ok();
        }
    }
    std::optional<gl::Scope> scope;
    bool ok = false;
};

// Needs a current context. The arrays are filled in the layout that gluProject and gluUnProject
// take, so they pass straight on.
void matrices(GLint vp[4], GLdouble mv[16], GLdouble pr[16])
{
    glGetIntegerv(GL_VIEWPORT, vp);
    glGetDoublev(GL_MODELVIEW_MATRIX, mv);
    glGetDoublev(GL_PROJECTION_MATRIX, pr);
}

} // namespace

namespace qib::sketch {

long world_to_screen(t_sketch *x, const double in[3], double out[3])
{
    // Cleared first, so a failure leaves zeros that callers can still answer with.
    out[0] = out[1] = out[2] = 0;
    Reading r(x);
    if (!r.ok)
        return -1;
    GLint vp[4];
    GLdouble mv[16], pr[16], wx, wy, wz;
    matrices(vp, mv, pr);
    if (gluProject(in[0], in[1], in[2], mv, pr, vp, &wx, &wy, &wz) != GL_TRUE)
        return -1;
    // GL counts y up from the bottom and the screen counts down from the top: with height 480,
    // GL's 100 becomes 380.
    const double H = vp[3];
    if (!doubled(x)) {
        out[0] = wx;
        out[1] = H - wy;
    } else {
        // For a doubled sketch x comes out whole and y in halves: wx 101 gives trunc(50.75) = 50,
        // and with H 480, wy 99 gives 381 * 0.5 = 190.5.
        out[0] = std::trunc((wx + 0.5) * 0.5);
        out[1] = std::trunc(H - wy + 0.5) * 0.5;
    }
    // Depth has no pixel unit, so doubling leaves it alone.
    out[2] = wz;
    return 0;
}

long screen_to_world(t_sketch *x, const double in[3], double out[3])
{
    out[0] = out[1] = out[2] = 0;
    Reading r(x);
    if (!r.ok)
        return -1;
    GLint vp[4];
    GLdouble mv[16], pr[16];
    matrices(vp, mv, pr);
    const double H = vp[3];
    // Undoes the doubling and the flip before unprojecting. in[2] is the window depth, 0 at the
    // near plane and 1 at the far one.
    double wx = doubled(x) ? 2 * in[0] : in[0];
    double wy = static_cast<float>(doubled(x) ? H - 2 * in[1] : H - in[1]);
    // Fails when the matrices cannot be inverted; the output then goes back to zeros.
    if (gluUnProject(wx, wy, in[2], mv, pr, vp, &out[0], &out[1], &out[2]) != GL_TRUE) {
        out[0] = out[1] = out[2] = 0;
        return -1;
    }
    return 0;
}

} // namespace qib::sketch

namespace {

void answer_floats(t_atom *rv, std::initializer_list<double> v)
{
    std::vector<t_atom> a(v.size());
    std::size_t i = 0;
    for (double d : v)
        atom_setfloat(&a[i++], d);
    answer(rv, static_cast<long>(a.size()), a.data());
}

t_qib_err worldtoscreen_m(t_sketch *x, t_symbol *, long ac, t_atom *av, t_atom *rv)
{
    t_point_3d p = point3(0, ac, av);
    double in[3] = {p.x, p.y, p.z}, out[3];
    long err = world_to_screen(x, in, out);
    // Answers even on failure, with the zeros world_to_screen left, and reports the error through
    // the return value.
    answer_floats(rv, {out[0], out[1], out[2]});
    return static_cast<t_qib_err>(err);
}

t_qib_err screentoworld_m(t_sketch *x, t_symbol *, long ac, t_atom *av, t_atom *rv)
{
    double origin[3] = {0, 0, 0}, screen[3];
    // The world origin's screen position supplies the missing arguments. With just x and y given,
    // the depth is the origin's, so the answer lies at that depth.
    world_to_screen(x, origin, screen);
    for (long i = 0; i < 3 && i < ac && av; ++i)
        screen[i] = atom_getfloat(av + i);
    double out[3];
    long err = screen_to_world(x, screen, out);
    answer_floats(rv, {out[0], out[1], out[2]});
    return static_cast<t_qib_err>(err);
}

t_qib_err depthatpixel_m(t_sketch *x, t_symbol *, long ac, t_atom *av, t_atom *rv)
{
    float p[2];
    point_read(p, 2, 0, ac, av);
    // The answer when there is no context to read from.
    float depth = 0;
    {
        Reading r(x);
        if (r.ok) {
            GLint vp[4];
            glGetIntegerv(GL_VIEWPORT, vp);
            // The arguments are in the sketch's undoubled units and GL reads real pixels, so they
            // are scaled before the flip of y.
            if (doubled(x)) {
                p[0] *= 2;
                p[1] *= 2;
            }
            // Any number a plug-in sends: saturated, so a huge one reads nothing outside the window.
            glReadPixels(trunc_long(p[0]), trunc_long(static_cast<double>(vp[3]) - p[1]), 1, 1,
                         GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        }
    }
    if (rv)
        atom_setfloat(rv, depth);
    return QIB_ERR_NONE;
}

// ---- text ----

// Runs drawing-layer calls with a world holding the image's pixels as the current port, then
// gives the image the world's pixels back.
template <class F> void in_world(t_sketch_native_image *im, F body)
{
    if (!im || !im->data)
        return;
    // The whole image is written back at the end, so GL's latest drawing must be in memory first
    // or it would be replaced by old pixels.
    sync_for_memory(im);
    // The fields run top, left, bottom, right, so height comes before width.
    gfx::Rect r{0, 0, static_cast<int16_t>(im->height), static_cast<int16_t>(im->width)};
    gfx::GWorldPtr w = nullptr;
    // Without a world the body does not run and the image stays as it was.
    if (gfx::NewGWorld(&w, 32, &r) != gfx::noErr)
        return;
    // The world keeps alpha first and the image keeps blue first, so the four bytes are reversed;
    // the same reversal brings them back below. Copying by rows lets the two strides differ.
    for (long y = 0; y < im->height; ++y) {
        const unsigned char *s = im->data + y * im->stride;
        unsigned char *d = w->pm.row(static_cast<int>(y));
        for (long i = 0; i < im->width; ++i, s += 4, d += 4)
            d[0] = s[3], d[1] = s[2], d[2] = s[1], d[3] = s[0];
    }
    gfx::CGrafPtr port = nullptr;
    gfx::GDHandle device = nullptr;
    // The current port is shared state: it is saved here and put back after the body, before the
    // world is disposed of.
    gfx::GetGWorld(&port, &device);
    gfx::SetGWorld(w, nullptr);
    body();
    gfx::SetGWorld(port, device);
    for (long y = 0; y < im->height; ++y) {
        const unsigned char *s = w->pm.row(static_cast<int>(y));
        unsigned char *d = im->data + y * im->stride;
        for (long i = 0; i < im->width; ++i, s += 4, d += 4)
            d[0] = s[3], d[1] = s[2], d[2] = s[1], d[3] = s[0];
    }
    gfx::DisposeGWorld(w);
    memory_written(im);
}

int16_t font_size(const t_sketch *x)
{
    // Text in a doubled sketch is drawn at twice the size, since the image has twice the pixels.
    double size = doubled(x) ? 2.0 * x->fontsize : x->fontsize;
    // Truncates after doubling, so 9.7 gives 9, or 19 when doubled. A size under 1, zero or
    // negative becomes 1.
    return static_cast<int16_t>(std::clamp(std::trunc(size), 1.0, 512.0));
}

// Sets the font of the current port, so it must be called after SetGWorld has chosen the world to
// draw or measure in.
void set_font(const t_sketch *x)
{
    gfx::TextFont(gfx::font_number(x->font ? x->font->s_name : "Geneva"));
    gfx::TextSize(font_size(x));
}

int16_t text_width(const std::string &s)
{
    // The count is a signed 16-bit number, so longer text is measured by its first 32767 bytes;
    // DrawText below has the same limit.
    return gfx::TextWidth(s.data(), 0, static_cast<int16_t>(std::min<std::size_t>(s.size(), 32767)));
}

// Draws the text at the position in image pixels; moves its x past left-aligned text.
void platform_text(t_sketch *x, t_symbol *text, double pos[2])
{
    long px = trunc_long(pos[0]), py = trunc_long(pos[1]);
    // Opaque black, used when the GL colour cannot be read.
    float c[4] = {0, 0, 0, 1};
    {
        // The colour is fetched in its own block, so the context is released before the drawing
        // layer starts work.
        Reading r(x);
        if (r.ok)
            glGetFloatv(GL_CURRENT_COLOR, c);
    }
    std::string s = text ? text->s_name : "";
    in_world(x->offscreen, [&] {
        // Scales 0..1 to the 16-bit range, so 0.5 gives 32767. The alpha is not used for text.
        gfx::RGBColor fore{static_cast<uint16_t>(c[0] * 65535), static_cast<uint16_t>(c[1] * 65535),
                           static_cast<uint16_t>(c[2] * 65535)};
        gfx::RGBForeColor(&fore);
        set_font(x);
        gfx::FontInfo fi;
        gfx::GetFontInfo(&fi);
        long width = text_width(s), h = fi.ascent - fi.descent;
        t_symbol *ha = x->textalign[0], *va = x->textalign[1];
        // Moves the start left by the whole width or by half of it: width 15 centred moves 7. Only
        // the remaining case advances pos[0], so repeated left-aligned texts follow one another.
        if (ha == gensym("right"))
            px -= width;
        else if (ha == gensym("center"))
            px -= static_cast<long>((width + 0.5) * 0.5);
        else
            pos[0] += width;
        // py is the baseline and grows downwards, so hanging the text from the pen lowers the
        // baseline by h, and centring by half of that. Other words leave the baseline at the pen.
        if (va == gensym("top"))
            py += h;
        else if (va == gensym("center"))
            py += static_cast<long>((h + 0.5) * 0.5);
        // Held to the drawing layer's coordinates: a pen far outside draws outside, not wrapped in.
        gfx::MoveTo(static_cast<int16_t>(std::clamp<long>(px, INT16_MIN, INT16_MAX)),
                    static_cast<int16_t>(std::clamp<long>(py, INT16_MIN, INT16_MAX)));
        gfx::DrawText(s.data(), 0, static_cast<int16_t>(std::min<std::size_t>(s.size(), 32767)));
    });
}

void text_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    // Ends an open primitive first: the GL state could not be queried inside one, and
    // sync_for_memory would skip its read-back.
    glend(x);
    if (!x->offscreen)
        return;
    t_symbol *text = ac > 0 && av ? atom_getsym(av) : gensym("");
    double world[3] = {x->turtle.x, x->turtle.y, x->turtle.z}, screen[3];
    world_to_screen(x, world, screen);
    double pos[2] = {screen[0], screen[1]};
    // world_to_screen answers in undoubled units while platform_text works in image pixels, hence
    // the scaling here and its reverse after drawing.
    if (doubled(x)) {
        pos[0] *= 2;
        pos[1] *= 2;
    }
    platform_text(x, text, pos);
    if (doubled(x)) {
        pos[0] *= 0.5;
        pos[1] *= 0.5;
    }
    // Reuses the depth found for the pen, so the trip back to world space moves it along the text
    // and not nearer or farther.
    double back[3] = {pos[0], pos[1], screen[2]}, moved[3];
    screen_to_world(x, back, moved);
    x->turtle = {static_cast<float>(moved[0]), static_cast<float>(moved[1]), static_cast<float>(moved[2])};
}

void textalign_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    // The first word is horizontal and the second vertical; one left out keeps its earlier value.
    // Unknown words are stored and act as left and baseline.
    for (long i = 0; i < 2 && i < ac && av; ++i)
        x->textalign[i] = atom_getsym(av + i);
}

t_qib_err gettextinfo_m(t_sketch *x, t_symbol *, long ac, t_atom *av, t_atom *rv)
{
    std::string s = ac > 0 && av ? atom_getsym(av)->s_name : "";
    long width = 0;
    gfx::CGrafPtr port = nullptr;
    gfx::GDHandle device = nullptr;
    gfx::GetGWorld(&port, &device);
    // A tiny world serves only as a port to measure in; the sketch's image is not touched. If it
    // cannot be made, the width stays 0.
    gfx::Rect r{0, 0, 1, 1};
    gfx::GWorldPtr w = nullptr;
    if (gfx::NewGWorld(&w, 32, &r) == gfx::noErr) {
        gfx::SetGWorld(w, nullptr);
        set_font(x);
        width = text_width(s);
        gfx::SetGWorld(port, device);
        gfx::DisposeGWorld(w);
    }
    // The height is the font size truncated, not a measurement, and so is already in undoubled
    // units.
    long height = static_cast<long>(x->fontsize);
    // The text was measured at double size, so its width is brought back: 31 gives trunc(15.75) =
    // 15.
    if (doubled(x))
        width = static_cast<long>((width + 0.5) * 0.5);
    t_atom a[2];
    atom_setlong(&a[0], width);
    atom_setlong(&a[1], height);
    answer(rv, 2, a);
    return QIB_ERR_NONE;
}

void font_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    t_symbol *name = ac > 0 && av ? atom_getsym(av) : gensym("Sans Serif");
    // "Sans Serif" is an alias that stands for Geneva, and also the choice when no name is given.
    x->font = name == gensym("Sans Serif") ? gensym("Geneva") : name;
}

void fontsize_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    // Stored as given; font_size holds it to its range when text is drawn or measured.
    x->fontsize = ac > 0 && av ? atom_getfloat(av) : 9.0f;
}

// ---- pixels ----

t_qib_err getpixel_m(t_sketch *x, t_symbol *, long ac, t_atom *av, t_atom *rv)
{
    long px = ac > 0 && av ? atom_getlong(av) : 0, py = ac > 1 && av ? atom_getlong(av + 1) : 0;
    // The answer for a pixel outside the image, since the read then leaves c alone.
    float c[4] = {0, 0, 0, 1};
    if (!doubled(x)) {
        sketch_native_image_getpixelfloat(x->offscreen, px, py, c);
    } else {
        float sum[4] = {0, 0, 0, 0};
        // One sketch pixel is a 2x2 block of the image, so its colour is the mean of four: (3, 5)
        // reads (6, 10), (7, 10), (6, 11) and (7, 11).
        for (int k = 0; k < 4; ++k) {
            sketch_native_image_getpixelfloat(x->offscreen, 2 * px + (k & 1), 2 * py + (k >> 1), c);
            for (int i = 0; i < 4; ++i)
                sum[i] += c[i];
        }
        for (int i = 0; i < 4; ++i)
            c[i] = sum[i] * 0.25f;
    }
    answer_floats(rv, {c[0], c[1], c[2], c[3]});
    return QIB_ERR_NONE;
}

void setpixel_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    long px = ac > 0 && av ? atom_getlong(av) : 0, py = ac > 1 && av ? atom_getlong(av + 1) : 0;
    float c[4] = {0, 0, 0, 1};
    // Colour starts at the third argument. Missing components keep opaque black's values, so two
    // arguments alone set a black pixel.
    for (long i = 0; i < 4 && i + 2 < ac && av; ++i)
        c[i] = atom_getfloat(av + 2 + i);
    if (!doubled(x)) {
        sketch_native_image_setpixelfloat(x->offscreen, px, py, c);
        return;
    }
    // Fills the same 2x2 block that getpixel_m averages.
    for (int k = 0; k < 4; ++k)
        sketch_native_image_setpixelfloat(x->offscreen, 2 * px + (k & 1), 2 * py + (k >> 1), c);
}

void copypixels_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    if (ac < 1 || !av)
        return;
    void *src = atom_getobj(av);
    if (!src)
        return;
    // The class name decides how src may be cast; an object of another class is ignored.
    t_symbol *cls = object_classname(src);
    t_sketch_native_imageptr image = nullptr;
    bool from_sketch = false;
    if (cls == gensym("sketch_image")) {
        image = static_cast<t_sketch_native_imageptr>(object_method(src, gensym("getnative")));
    } else if (cls == gensym("sketch")) {
        image = static_cast<t_sketch *>(src)->offscreen;
        from_sketch = true;
    } else {
        return;
    }
    // Order of the arguments: destination x and y, source x and y, then width and height. Left at
    // 0, the size means the whole source.
    long v[6] = {0, 0, 0, 0, 0, 0};
    // Held far beyond any image, so doubling cannot overflow; the copy clips them anyway.
    for (long i = 0; i < 6 && i + 1 < ac; ++i)
        v[i] = static_cast<long>(std::clamp<t_atom_long>(atom_getlong(av + 1 + i), -(1L << 29), 1L << 29));
    bool blending = false;
    float colour[4] = {0, 0, 0, 1};
    {
        // The copy does not go through GL, so the blending switch and the current alpha are read
        // here and passed on as flags and a number.
        Reading r(x);
        if (r.ok) {
            blending = glIsEnabled(GL_BLEND);
            glGetFloatv(GL_CURRENT_COLOR, colour);
        }
    }
    long flags = 0;
    if (from_sketch) {
        bool a = doubled(static_cast<t_sketch *>(src)), b = doubled(x);
        // Two doubled sketches match pixel for pixel, so the numbers are doubled instead of the
        // pixels being resampled. If one side is doubled, the copy halves or doubles.
        if (a && b)
            for (long &n : v)
                n *= 2;
        else if (a)
            flags = 1;
        else if (b)
            flags = 2;
        // From a sketch the current alpha alone is the weight and the source pixels' alpha is
        // ignored; from an image, below, the two are multiplied.
        if (blending)
            flags |= 4 | 8;
    } else {
        flags = doubled(x) ? 2 : 0;
        if (blending)
            flags |= 4;
    }
    // Width and height are passed for both rectangles, as the copy does not stretch.
    sketch_native_image_copypixels(x->offscreen, image, flags, v[0], v[1], v[4], v[5], v[2], v[3], v[4], v[5],
                                   colour[3]);
}

} // namespace

namespace qib::sketch {

void add_mapping_methods(t_class *c)
{
    add_method<&worldtoscreen_m>(c, "worldtoscreen");
    add_method<&screentoworld_m>(c, "screentoworld");
    add_method<&depthatpixel_m>(c, "depthatpixel");
}

// Text starts at the pen that the commands in pen.cpp move, and left-aligned text leaves the pen
// at its end.
void add_text_methods(t_class *c)
{
    add_method<&text_m>(c, "text");
    add_method<&textalign_m>(c, "textalign");
    add_method<&gettextinfo_m>(c, "gettextinfo");
    add_method<&font_m>(c, "font");
    add_method<&fontsize_m>(c, "fontsize");
}

void add_pixel_methods(t_class *c)
{
    add_method<&copypixels_m>(c, "copypixels");
    add_method<&getpixel_m>(c, "getpixel");
    add_method<&setpixel_m>(c, "setpixel");
}

} // namespace qib::sketch
