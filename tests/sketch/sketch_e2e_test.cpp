// The sketch engine end to end: sketches and sketch images made with object_new in "nobox" after
// the program's own start-up, driven with object_method, their pixels read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <qib/qib_sketch.h>

#include "flow/qelem.h"
#include "platform/gl/context.h"
#include "sketch/names.h"
#include "sketch/sketch.h"
#include "program_fixture.h"

namespace qib::test {
namespace {

t_symbol *s(const char *name) { return gensym(name); }

// Builds an atom list from left to right. The C++ type of each operand picks the atom's type, so 1
// becomes a long, 1.0 a float, a string literal a symbol and a void pointer an object.
struct Args {
    std::vector<t_atom> a;
    Args &operator<<(double v)
    {
        t_atom x;
        atom_setfloat(&x, v);
        a.push_back(x);
        return *this;
    }
    Args &operator<<(int v)
    {
        t_atom x;
        atom_setlong(&x, v);
        a.push_back(x);
        return *this;
    }
    Args &operator<<(const char *v)
    {
        t_atom x;
        atom_setsym(&x, gensym(v));
        a.push_back(x);
        return *this;
    }
    Args &operator<<(void *o)
    {
        t_atom x;
        atom_setobj(&x, o);
        a.push_back(x);
        return *this;
    }
};

class SketchTest : public ProgramTest {
protected:
    void TearDown() override
    {
        // The objects go before the base class tears down what they were made in. A test must
        // therefore not free what sketch() or image() returned.
        for (void *o : made_)
            object_free(o);
        ProgramTest::TearDown();
    }
    void *sketch(long w, long h)
    {
        Args a;
        a << double(w) << double(h);
        void *o = object_new_typed(s("nobox"), s("sketch"), static_cast<long>(a.a.size()), a.a.data());
        // Only an object that was really made is recorded; a failed creation returns null to the
        // test and leaves nothing to free.
        if (o)
            made_.push_back(o);
        return o;
    }
    void *image(Args a)
    {
        void *o = object_new_typed(s("nobox"), s("sketch_image"), static_cast<long>(a.a.size()), a.a.data());
        if (o)
            made_.push_back(o);
        return o;
    }
    static void send(void *x, const char *sel, Args a = {})
    {
        // The null result pointer drops both the answer and any error, so tests see a failure only
        // through the pixels, the state or text().
        object_method_typed(x, s(sel), static_cast<long>(a.a.size()), a.a.data(), nullptr);
    }
    // A query's answer as floats.
    static std::vector<double> ask(void *x, const char *sel, Args a = {}, t_qib_err *err = nullptr)
    {
        t_atom rv;
        // Preset because a method may leave the result untouched; without it the type check below
        // would read an uninitialised atom.
        atom_setlong(&rv, 0);
        t_qib_err e = object_method_typed(x, s(sel), static_cast<long>(a.a.size()), a.a.data(), &rv);
        if (err)
            *err = e;
        std::vector<double> out;
        if (rv.a_type == A_FLOAT) {
            out.push_back(rv.a_w.w_float);
            return out;
        }
        // An answer of several numbers comes as an atom array that now belongs to the caller. Its
        // values are copied out before it is freed, since `av` points into it.
        auto *arr = static_cast<t_atomarray *>(atom_getobj(&rv));
        if (!arr)
            return out;
        long ac = 0;
        t_atom *av = nullptr;
        atomarray_getatoms(arr, &ac, &av);
        for (long i = 0; i < ac; ++i)
            out.push_back(atom_getfloat(av + i));
        object_free(arr);
        return out;
    }
    static t_sketch_native_imageptr native(void *x)
    {
        return static_cast<t_sketch_native_imageptr>(object_method(x, s("getnative")));
    }
    // Pixel (x, y) of a native image as red, green, blue, alpha bytes.
    static std::vector<int> bytes_at(t_sketch_native_imageptr im, long x, long y)
    {
        // Zeroed, so that a read the image refuses does not show leftover stack bytes.
        unsigned char c[4] = {};
        sketch_native_image_getpixelchar(im, x, y, c);
        return {c[0], c[1], c[2], c[3]};
    }
    std::vector<void *> made_;
};

using sketch_e2e = SketchTest;

TEST_F(sketch_e2e, a_red_rectangle_on_white_through_doubled_drawing)
{
    void *x = sketch(64, 64);
    ASSERT_NE(x, nullptr);
    ASSERT_NE(native(x), nullptr) << text();
    send(x, "glclearcolor", Args() << 1 << 1 << 1 << 1);
    send(x, "glclear");
    send(x, "glcolor", Args() << 1 << 0 << 0);
    // The rectangle runs from (-1, 0) to (1, 1), which is the upper half of the view. Pixel row 0
    // is at the top, so row 10 is red and row 50 is white.
    send(x, "glrect", Args() << -1 << 0 << 1 << 1);
    send(x, "glfinish");
    EXPECT_EQ(ask(x, "getpixel", Args() << 32 << 10), (std::vector<double>{1, 0, 0, 1}));
    EXPECT_EQ(ask(x, "getpixel", Args() << 32 << 50), (std::vector<double>{1, 1, 1, 1}));
    t_sketch_native_imageptr im = native(x);
    ASSERT_EQ(sketch_native_image_getwidth(im), 128);
    // The native image has twice the sketch's size, so the colours meet at row 64. The sampled
    // rows stay at least two rows away from that edge and from the image's borders, where
    // smoothing could mix colours.
    for (long row : {2L, 61L})
        EXPECT_EQ(bytes_at(im, 64, row), (std::vector<int>{255, 0, 0, 255})) << row;
    for (long row : {66L, 125L})
        EXPECT_EQ(bytes_at(im, 64, row), (std::vector<int>{255, 255, 255, 255})) << row;
}

TEST_F(sketch_e2e, a_new_sketch_is_white_and_sizes_are_clamped)
{
    void *x = sketch(32, 32);
    for (auto [px, py] : {std::pair{0, 0}, {31, 31}, {16, 5}})
        EXPECT_EQ(ask(x, "getpixel", Args() << px << py), (std::vector<double>{1, 1, 1, 1}));
    // A sketch 32 wide ends at column 31; the pixel past it reads as opaque black instead of
    // giving an error.
    EXPECT_EQ(ask(x, "getpixel", Args() << 32 << 0), (std::vector<double>{0, 0, 0, 1})); // outside
    // Creation holds each side within limits: 4 is raised to 8 and 5000 lowered to 2048.
    void *y = sketch(4, 5000);
    t_atom_long size[2] = {0, 0};
    object_attr_getlong_array(y, s("size"), 2, size);
    EXPECT_EQ(size[0], 8);
    EXPECT_EQ(size[1], 2048);
    // The attribute is not clamped, and reading fsaa follows nofsaa.
    object_attr_setlong(y, s("size"), 4);
    object_attr_getlong_array(y, s("size"), 2, size);
    // One number given to the attribute sets both sides.
    EXPECT_EQ(size[0], 4);
    EXPECT_EQ(size[1], 4);
    // Drawn doubled, a side of 4 has 8 native pixels. Once nofsaa is on, the native image has the
    // sketch's own size, 4.
    EXPECT_EQ(sketch_native_image_getwidth(native(y)), 8);
    EXPECT_EQ(object_attr_getlong(y, s("fsaa")), 1);
    object_method(y, s("nofsaa"), 1L);
    EXPECT_EQ(object_attr_getlong(y, s("fsaa")), 0);
    EXPECT_EQ(sketch_native_image_getwidth(native(y)), 4);
    // The mode 7 is not kept: it reads back as 0.
    object_attr_setlong(y, s("defaultmode"), 7);
    EXPECT_EQ(object_attr_getlong(y, s("defaultmode")), 0);
}

// Each of the four texels fills one quarter of the 64 x 64 sketch, so one sample near the middle
// of each quarter, such as (16, 16) or (48, 16), shows both the colours and that the picture is
// neither flipped nor turned.
TEST_F(sketch_e2e, a_texture_from_a_picture_file_covers_a_plane)
{
    // The picture's bytes contain zeros, which is why each pixel row below is given with its
    // length of 6; a plain C string would stop at the first zero.
    short path = scratch_folder();
    ASSERT_NE(path, 0);
    // red, green / blue, white
    spill(dir_ + "/tex.ppm", std::string("P6\n2 2\n255\n") + std::string("\xff\x00\x00\x00\xff\x00", 6) +
                                 std::string("\x00\x00\xff\xff\xff\xff", 6));
    // Needs the pnmtopng tool on the machine; the test fails here without it.
    ASSERT_EQ(std::system(("pnmtopng '" + dir_ + "/tex.ppm' > '" + dir_ + "/tex.png'").c_str()), 0);
    // The image is asked for by its bare file name, so its folder must be on the search path. It
    // is taken off again at the end, because the path list outlives this test.
    path_addsearchpath(path, 0);
    void *img = image(Args() << "tex.png");
    ASSERT_NE(img, nullptr);
    ASSERT_EQ(sketch_native_image_getwidth(native(img)), 2) << text();
    void *x = sketch(64, 64);
    // The image object itself is the argument, passed as an object atom and not by name.
    send(x, "glbindtexture", Args() << img);
    // Nearest filtering keeps each quarter one flat colour; linear filtering would blend
    // neighbouring texels and the exact comparisons would fail.
    send(x, "gltexparameter",
         Args() << "mag_filter"
                << "nearest");
    send(x, "glcolor", Args() << 1 << 1 << 1);
    send(x, "plane", Args() << 1 << 1);
    send(x, "glfinish");
    EXPECT_EQ(ask(x, "getpixel", Args() << 16 << 16), (std::vector<double>{1, 0, 0, 1}));
    EXPECT_EQ(ask(x, "getpixel", Args() << 48 << 16), (std::vector<double>{0, 1, 0, 1}));
    EXPECT_EQ(ask(x, "getpixel", Args() << 16 << 48), (std::vector<double>{0, 0, 1, 1}));
    EXPECT_EQ(ask(x, "getpixel", Args() << 48 << 48), (std::vector<double>{1, 1, 1, 1}));
    path_remove(&g_path_pathlist_search, path, 0);
}

TEST_F(sketch_e2e, a_set_pixel_reads_back_and_gl_draws_over_it)
{
    void *x = sketch(32, 32);
    // The atoms are x, y and then red, green, blue, alpha: one opaque blue pixel at (3, 3).
    send(x, "setpixel", Args() << 3 << 3 << 0 << 0 << 1 << 1);
    EXPECT_EQ(ask(x, "getpixel", Args() << 3 << 3), (std::vector<double>{0, 0, 1, 1}));
    // A half-transparent red quad over the whole sketch blends with the blue pixel.
    send(x, "glcolor", Args() << 1 << 0 << 0 << 0.5);
    send(x, "glrect", Args() << -1 << -1 << 1 << 1);
    send(x, "glfinish");
    std::vector<double> c = ask(x, "getpixel", Args() << 3 << 3);
    ASSERT_EQ(c.size(), 4u);
    // Over blue, red is 1 * 0.5 + 0 * 0.5 and blue is 0 * 0.5 + 1 * 0.5, both 0.5. Over the white
    // around it, red stays 1 and green falls to 0.5. The tolerance is there because a byte cannot
    // hold exactly one half: 127 / 255 is 0.498 and 128 / 255 is 0.502.
    EXPECT_NEAR(c[0], 0.5, 0.01);
    EXPECT_NEAR(c[2], 0.5, 0.01);
    std::vector<double> w = ask(x, "getpixel", Args() << 20 << 20);
    EXPECT_NEAR(w[0], 1.0, 0.01);
    EXPECT_NEAR(w[1], 0.5, 0.01);
}

TEST_F(sketch_e2e, text_paints_right_of_the_pen_and_is_measured)
{
    void *x = sketch(64, 32);
    send(x, "glcolor", Args() << 0 << 0 << 0);
    send(x, "moveto", Args() << 0 << 0 << 0);
    send(x, "text", Args() << "Hello");
    t_sketch_native_imageptr im = native(x);
    int dark_right = 0, dark_left = 0;
    // The sketch is 64 wide and the native image 128, so the pen at world x 0 stands at column 64.
    // Black text on white counts as dark below 128, and it must lie entirely at or right of that
    // column.
    for (long y = 0; y < sketch_native_image_getheight(im); ++y)
        for (long i = 0; i < sketch_native_image_getwidth(im); ++i)
            if (bytes_at(im, i, y)[0] < 128)
                (i >= 64 ? dark_right : dark_left)++;
    EXPECT_GT(dark_right, 10);
    EXPECT_EQ(dark_left, 0);
    std::vector<double> info = ask(x, "gettextinfo", Args() << "Hello");
    ASSERT_EQ(info.size(), 2u);
    EXPECT_GT(info[0], 10);
    EXPECT_EQ(info[1], 9); // the font size, whatever the text
    // Left-aligned text moves the pen by its width.
    std::vector<double> pen = ask(x, "worldtoscreen", Args() << 0 << 0 << 0);
    EXPECT_EQ(pen[0], 32);
}

TEST_F(sketch_e2e, mapping_between_world_and_screen)
{
    void *x = sketch(100, 100);
    // The world's origin is the middle of the sketch, so in 100 x 100 it lands on 50, 50.
    std::vector<double> p = ask(x, "worldtoscreen", Args() << 0 << 0 << 0);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0], 50);
    EXPECT_EQ(p[1], 50);
    // Without atoms the answer is a point at the world's origin in x and y, not the one under the
    // sketch's top left corner.
    std::vector<double> w = ask(x, "screentoworld");
    ASSERT_EQ(w.size(), 3u);
    EXPECT_NEAR(w[0], 0, 1e-3);
    EXPECT_NEAR(w[1], 0, 1e-3);
}

TEST_F(sketch_e2e, a_failed_context_is_reported_and_commands_fail_softly)
{
    // Must come before the sketch is made, because the context is created along with it. The
    // object is still returned, and the failure shows only in the printed text.
    gl::fail_next_create("eglCreateContext");
    void *x = sketch(16, 16);
    ASSERT_NE(x, nullptr);
    EXPECT_NE(text().find("sketch_create_context: eglCreateContext failed - EGL_BAD_ALLOC"),
              std::string::npos)
        << text();
    EXPECT_NE(text().find("sketch: could not create context"), std::string::npos);
    // None of these has a context to draw with. The test is that each returns, including the
    // stroke commands, which build up state over several calls.
    send(x, "glclear");
    send(x, "glrect", Args() << 0 << 0 << 1 << 1);
    send(x, "text", Args() << "x");
    send(x, "sphere");
    send(x, "beginstroke", Args() << "basic2d");
    send(x, "strokepoint", Args() << 0 << 0);
    send(x, "endstroke");
    // The answer keeps its four numbers even without a context; their values are left open.
    EXPECT_EQ(ask(x, "getpixel", Args() << 1 << 1).size(), 4u);
}

TEST_F(sketch_e2e, strokes_and_shapes_draw)
{
    void *x = sketch(64, 64);
    send(x, "glcolor", Args() << 0 << 0 << 0);
    send(x, "beginstroke", Args() << "basic2d");
    send(x, "strokeparam", Args() << "scale" << 0.2);
    // The stroke runs along world y 0 with a scale of 0.2, so it darkens the middle row. Row 5,
    // near world y 0.83, must stay white.
    for (double px : {-0.8, 0.0, 0.8})
        send(x, "strokepoint", Args() << px << 0);
    send(x, "endstroke");
    EXPECT_LT(ask(x, "getpixel", Args() << 32 << 32)[0], 0.5);
    EXPECT_EQ(ask(x, "getpixel", Args() << 32 << 5)[0], 1);
    // Wipes the stroke, so the blue found in the middle afterwards can only come from the shapes.
    send(x, "glclear");
    send(x, "shapeslice", Args() << 8);
    send(x, "glcolor", Args() << 0 << 0 << 1);
    // All are drawn around the same point, one over another. The single pixel shows that something
    // filled the middle; that each command ran without a GL error is what text() shows.
    for (const char *shape :
         {"circle", "framecircle", "ellipse", "sphere", "cylinder", "torus", "cube", "roundedplane"})
        send(x, shape, Args() << 0.3);
    send(x, "glfinish");
    EXPECT_EQ(ask(x, "getpixel", Args() << 32 << 32), (std::vector<double>{0, 0, 1, 1}));
    EXPECT_EQ(text().find("GL Error"), std::string::npos) << text();
}

// Drawing commands do not wait for the pipeline; whoever reads the pixels does. Shapes drawn one
// after another give the pixels they give when the pipeline is finished after each.
TEST_F(sketch_e2e, shapes_drawn_without_waiting_read_back_the_same_pixels)
{
    void *waited = sketch(48, 48), *unwaited = sketch(48, 48);
    // Both sketches get the same 60 shapes in the same order, and only `waited` is finished after
    // each one.
    for (void *x : {waited, unwaited}) {
        send(x, "shapeslice", Args() << 12);
        for (int i = 0; i < 60; ++i) {
            send(x, "glcolor", Args() << (i % 3) / 2.0 << (i % 5) / 4.0 << (i % 7) / 6.0);
            send(x, "glpushmatrix");
            // Places the shapes in ten columns and six rows; i / 10 is an integer division and
            // gives the row. For i = 37, x is 7 / 5.0 - 0.9 = 0.5 and y is 3 / 3.0 - 0.9 = 0.1.
            // The push and pop keep one move from adding to the next.
            send(x, "gltranslate", Args() << (i % 10) / 5.0 - 0.9 << (i / 10) / 3.0 - 0.9);
            send(x, i % 2 ? "framecircle" : "circle", Args() << 0.05 + (i % 4) * 0.05);
            send(x, "glpopmatrix");
            if (x == waited)
                send(x, "glfinish");
        }
    }
    int dark = 0;
    for (int py = 0; py < 48; py += 3)
        for (int px = 0; px < 48; px += 3) {
            std::vector<double> a = ask(waited, "getpixel", Args() << px << py);
            // Compared exactly, without a tolerance: leaving out the waits may not change even the
            // last bit of a colour.
            ASSERT_EQ(ask(unwaited, "getpixel", Args() << px << py), a) << px << " " << py;
            // Two blank sketches would also be equal, so this counts samples clearly darker than
            // white, whose sum is 3. More than 20 of the 256 samples must be.
            dark += a[0] + a[1] + a[2] < 2.5 ? 1 : 0;
        }
    EXPECT_GT(dark, 20); // the shapes are there
    EXPECT_EQ(text().find("GL Error"), std::string::npos) << text();
}

// Each command makes its sketch's context current, and gives back what was current before or, on
// the main thread, keeps it until its queue is served: two sketches drawn in turn keep their own
// pixels, another thread draws into the sketch the main thread drew last once the main thread has
// served its queue, and a context made current with "setcontext" is current again after a command
// to another sketch.
TEST_F(sketch_e2e, sketches_in_turn_another_thread_and_a_held_context_keep_their_own_drawing)
{
    void *a = sketch(32, 32), *b = sketch(32, 32);
    ASSERT_TRUE(a && b);
    // The colours are set for both sketches before either circle is drawn, so a colour that leaked
    // from one context to the other would show in the circles.
    send(a, "glcolor", Args() << 1.0 << 0.0 << 0.0);
    send(b, "glcolor", Args() << 0.0 << 0.0 << 1.0);
    send(a, "circle", Args() << 0.5);
    send(b, "circle", Args() << 0.5);
    sched_dequeue(); // the main thread services its queue: it gives up the context it kept
    // Joined before the main thread asks for pixels, so the two threads never use the sketch at
    // the same time.
    std::thread([b] {
        send(b, "glcolor", Args() << 0.0 << 1.0 << 0.0);
        send(b, "circle", Args() << 0.2);
    }).join();
    EXPECT_EQ(ask(a, "getpixel", Args() << 16 << 16), (std::vector<double>{1, 0, 0, 1}));
    EXPECT_EQ(ask(b, "getpixel", Args() << 16 << 16), (std::vector<double>{0, 1, 0, 1}));
    // Row 10 lies about 0.34 above the middle: outside the thread's green circle of 0.2 but inside
    // the blue one of 0.5. Blue here shows that the thread drew on top of the earlier picture and
    // did not start a new one.
    EXPECT_EQ(ask(b, "getpixel", Args() << 16 << 10), (std::vector<double>{0, 0, 1, 1}));

    send(a, "setcontext");
    send(b, "glcolor", Args() << 1.0 << 1.0 << 0.0);
    GLfloat current[4] = {};
    // A direct GL call reads whichever context is current. Red means that the one held for `a`
    // came back after the command to `b`; yellow would mean that `b`'s was left current.
    glGetFloatv(GL_CURRENT_COLOR, current);
    EXPECT_EQ(std::vector<float>(current, current + 3), (std::vector<float>{1, 0, 0}));
    EXPECT_EQ(text().find("GL Error"), std::string::npos) << text();
}

// GL state as the commands leave it, read with the sketch's context current.
template <class F> void with_gl(void *x, F read)
{
    // The scope keeps the sketch's context current while `read` runs. A failed ASSERT returns from
    // this helper only: `read` is skipped, but the calling test goes on.
    qib::gl::Scope scope(qib::sketch::gl_of(static_cast<t_sketch *>(x)));
    ASSERT_TRUE(scope.ok());
    read();
}

TEST_F(sketch_e2e, gl_commands_set_what_their_atoms_and_defaults_say)
{
    void *x = sketch(100, 100); // drawn doubled
    GLint i4[4] = {}, v = 0;
    GLfloat f = 0, c[4] = {};
    GLdouble m[16] = {};
    // Only the source factor is given; the destination factor takes its default, one minus the
    // source's alpha.
    send(x, "glblendfunc", Args() << "one");
    with_gl(x, [&] {
        glGetIntegerv(GL_BLEND_SRC, &v);
        EXPECT_EQ(v, GL_ONE);
        glGetIntegerv(GL_BLEND_DST, &v);
        EXPECT_EQ(v, GL_ONE_MINUS_SRC_ALPHA);
    });
    // In a doubled sketch the line width and the viewport are scaled, 1 to 2 and 100 to 200, while
    // the scissor box keeps the numbers it was given.
    send(x, "gllinewidth", Args() << 1);
    send(x, "glviewport", Args() << 0 << 0 << 100 << 100);
    send(x, "glscissor", Args() << 0 << 0 << 100 << 100);
    with_gl(x, [&] {
        glGetFloatv(GL_LINE_WIDTH, &f);
        EXPECT_EQ(f, 2);
        glGetIntegerv(GL_VIEWPORT, i4);
        EXPECT_EQ(i4[2], 200);
        glGetIntegerv(GL_SCISSOR_BOX, i4);
        EXPECT_EQ(i4[2], 100);
    });
    send(x, "glmatrixmode", Args() << "modelview");
    // One atom replaces only the first element; the others keep the values of the identity matrix,
    // so m[5] and m[15] are 1.
    send(x, "glloadmatrix", Args() << 2);
    with_gl(x, [&] {
        glGetDoublev(GL_MODELVIEW_MATRIX, m);
        EXPECT_EQ(m[0], 2);
        EXPECT_EQ(m[5], 1);
        EXPECT_EQ(m[15], 1);
    });
    send(x, "gltexparameter",
         Args() << "min_filter"
                << "nearest");
    send(x, "gltexparameter", Args() << "wrap_s");
    send(x, "glhint",
         Args() << "fog"
                << "nicest");
    // 0.5 has an exact float form, so the density can be compared without a tolerance.
    send(x, "glfog", Args() << "exp" << 0.5);
    // Missing atoms count as 0 here, which turns off writing of all four channels.
    send(x, "glcolormask");
    with_gl(x, [&] {
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &v);
        EXPECT_EQ(v, GL_NEAREST);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &v);
        EXPECT_EQ(v, GL_REPEAT); // the lone name called nothing
        glGetIntegerv(GL_FOG_HINT, &v);
        EXPECT_EQ(v, GL_NICEST);
        glGetIntegerv(GL_FOG_MODE, &v);
        EXPECT_EQ(v, GL_EXP);
        glGetFloatv(GL_FOG_DENSITY, &f);
        EXPECT_EQ(f, 0.5f);
        // Preset to 1, so a query that wrote nothing could not pass for a mask that is off.
        GLboolean b[4] = {1, 1, 1, 1};
        glGetBooleanv(GL_COLOR_WRITEMASK, b);
        EXPECT_EQ(b[0] | b[1] | b[2] | b[3], GL_FALSE);
    });
    // Writing is turned on again so that the commands after this do not run with the mask off.
    send(x, "glcolormask", Args() << 1 << 1 << 1 << 1);
    send(x, "glcolor", Args() << 1 << 0 << 0);
    with_gl(x, [&] {
        // glcolor also sets the front material's diffuse colour, and with three atoms the alpha is
        // 1.
        glGetMaterialfv(GL_FRONT, GL_DIFFUSE, c);
        EXPECT_EQ(std::vector<float>(c, c + 4), (std::vector<float>{1, 0, 0, 1}));
    });
    // "glvertex" moves the pen: a following "line" starts there.
    send(x, "glbegin", Args() << "points");
    send(x, "glvertex", Args() << 1 << 2 << 3);
    send(x, "glend");
    // Read straight from the sketch's structure; y is the second of the three coordinates.
    EXPECT_EQ(static_cast<t_sketch *>(x)->turtle.y, 2);
    EXPECT_EQ(text().find("GL Error"), std::string::npos) << text();
}

using sketch_e2e_native = SketchTest;

TEST_F(sketch_e2e_native, native_image_cases)
{
    t_sketch_native_imageptr im = sketch_native_image_new(10, 3);
    ASSERT_NE(im, nullptr);
    // Rows are padded: ten pixels take 40 bytes but the stride is 48. Code that walks the memory
    // must use the stride and not width * 4.
    EXPECT_EQ(sketch_native_image_getrowstride(im), 48);
    const unsigned char c[4] = {10, 20, 30, 40};
    ASSERT_EQ(sketch_native_image_setpixelchar(im, 1, 1, c), 0);
    // Pixel (1, 1) starts at 1 * 48 + 1 * 4 = 52. In memory the order is blue, green, red, alpha,
    // while the get and set calls use red, green, blue, alpha.
    const unsigned char *mem = sketch_native_image_getdata(im) + 48 + 4;
    EXPECT_EQ(std::vector<int>(mem, mem + 4), (std::vector<int>{30, 20, 10, 40}));
    EXPECT_EQ(bytes_at(im, 1, 1), (std::vector<int>{10, 20, 30, 40}));
    const float f[4] = {0.5f, 1.5f, -1.0f, 0.999f};
    sketch_native_image_setpixelfloat(im, 2, 2, f);
    // Floats are held to 0..1 and then truncated, not rounded: 0.5 * 255 = 127.5 gives 127 and
    // 0.999 * 255 = 254.7 gives 254, while 1.5 gives 255 and -1 gives 0.
    EXPECT_EQ(bytes_at(im, 2, 2), (std::vector<int>{127, 255, 0, 254}));
    float out[4] = {7, 7, 7, 7};
    // Column 10 is the first one outside. The call fails and leaves the caller's buffer as it was,
    // which the sevens show.
    EXPECT_EQ(sketch_native_image_getpixelfloat(im, 10, 0, out), -1);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(sketch_native_image_getpixelfloat(nullptr, 0, 0, out), -1);
    EXPECT_EQ(sketch_native_image_getwidth(nullptr), -1);
    sketch_native_image_free(im);

    // Halving a 4 x 4 block area into 2 x 2: the floor of each mean.
    t_sketch_native_imageptr src = sketch_native_image_new(4, 4), dst = sketch_native_image_new(2, 2);
    for (long y = 0; y < 4; ++y)
        for (long i = 0; i < 4; ++i) {
            // Red encodes the position as 10 * column + row, so a wrong source pixel shows in the
            // value.
            unsigned char v[4] = {static_cast<unsigned char>(i * 10 + y), 0, 0, 255};
            sketch_native_image_setpixelchar(src, i, y, v);
        }
    // The zero sizes stand for the whole of each image, so 4 x 4 is squeezed into 2 x 2 and each
    // result pixel covers four source pixels: 22 / 4 gives 5 and 110 / 4 gives 27.
    ASSERT_EQ(sketch_native_image_copypixels(dst, src, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1.0f), 0);
    EXPECT_EQ(bytes_at(dst, 0, 0)[0], (0 + 10 + 1 + 11) / 4);
    EXPECT_EQ(bytes_at(dst, 1, 1)[0], (22 + 32 + 23 + 33) / 4);
    // A blend by the source's own alpha 255 at alpha 1 replaces the destination exactly.
    unsigned char d0[4] = {1, 2, 3, 4};
    sketch_native_image_clearchar(dst, d0);
    sketch_native_image_copypixels(dst, src, 4, 0, 0, 0, 0, 0, 0, 0, 0, 1.0f);
    EXPECT_EQ(bytes_at(dst, 0, 0), (std::vector<int>{0, 0, 0, 4})); // the destination keeps its alpha
    // dstx -3 skips the first three source columns.
    t_sketch_native_imageptr wide = sketch_native_image_new(4, 1);
    sketch_native_image_clearchar(wide, d0);
    sketch_native_image_copypixels(wide, src, 0, -3, 0, 0, 0, 0, 0, 0, 0, 1.0f);
    // Source column 3, whose red is 30, lands in column 0. Columns from 1 on have no source left
    // and keep the red of 1 they were cleared to.
    EXPECT_EQ(bytes_at(wide, 0, 0)[0], 30);
    EXPECT_EQ(bytes_at(wide, 1, 0)[0], 1);
    // copychannel with a blend amount of 1.5 wraps modulo 256.
    unsigned char full[4] = {200, 0, 0, 255}, low[4] = {0, 0, 0, 255};
    sketch_native_image_clearchar(dst, low);
    t_sketch_native_imageptr red = sketch_native_image_new(2, 2);
    sketch_native_image_clearchar(red, full);
    sketch_native_image_copychannel(dst, red, 4, 2, 2, 1.5f);
    // The amount 1.5 becomes 384 in 256ths, so 200 * 384 / 256 = 300, and the byte keeps 300 - 256
    // = 44.
    EXPECT_EQ(bytes_at(dst, 0, 0)[0], ((200 * 384) >> 8) & 0xFF);
    // Channel names are case-sensitive, and an unknown one gives -1. Red is 2, its byte offset
    // within a pixel.
    EXPECT_EQ(sketch_native_image_channel_sym2int(gensym("Red")), -1);
    EXPECT_EQ(sketch_native_image_channel_sym2int(gensym("red")), 2);
    // Channel 4 is one past the last of a pixel's four bytes, so the copy is refused.
    EXPECT_EQ(sketch_native_image_copychannel(dst, red, 0, 4, 0, 1), -1);
    // Flipping an image one pixel wide leaves it unchanged.
    t_sketch_native_imageptr thin = sketch_native_image_new(1, 3);
    sketch_native_image_clearchar(thin, full);
    EXPECT_EQ(sketch_native_image_flip(thin, 1, 0), 0);
    EXPECT_EQ(bytes_at(thin, 0, 1)[0], 200);
    EXPECT_EQ(sketch_native_image_flip(nullptr, 1, 1), -1);
    for (auto *p : {src, dst, wide, red, thin})
        sketch_native_image_free(p);
}

TEST_F(sketch_e2e_native, sketch_images_import_key_scale_and_copy)
{
    // A single number also sets the height.
    void *a = image(Args() << 100);
    EXPECT_EQ(sketch_native_image_getheight(native(a)), 100);
    // A width of 0 is raised to 1 here, whereas sketch_native_image_new refuses a 0.
    void *b = image(Args() << 0 << 5);
    EXPECT_EQ(sketch_native_image_getwidth(native(b)), 1);
    EXPECT_EQ(sketch_native_image_getheight(native(b)), 5);
    // The number is a target size and not a factor: 2 leaves a picture 4 pixels wide, where a
    // factor would have given hundreds.
    send(a, "scale", Args() << 2);
    EXPECT_EQ(sketch_native_image_getwidth(native(a)), 4);
    send(a, "scale", Args() << 100000); // no image that large: the picture stays
    EXPECT_EQ(sketch_native_image_getwidth(native(a)), 4);
    send(a, "clear", Args() << 1 << 1 << 1 << 1);
    send(a, "setpixel", Args() << 0 << 0 << 0 << 0 << 0 << 1);
    // The first three numbers are the key colour, white, and 0.1 is how far a colour may be from
    // it. White pixels turn transparent; the one black pixel, set just before, is too far away and
    // stays opaque.
    send(a, "alphachroma", Args() << 1 << 1 << 1 << 0.1 << 0);
    EXPECT_EQ(bytes_at(native(a), 1, 1)[3], 0);
    EXPECT_EQ(bytes_at(native(a), 0, 0)[3], 255);
    void *sk = sketch(64, 48);
    void *c = image(Args() << sk);
    // The image takes the sketch's own size, 64 x 48, and not that of its doubled native image.
    EXPECT_EQ(sketch_native_image_getwidth(native(c)), 64);
    EXPECT_EQ(sketch_native_image_getheight(native(c)), 48);
    EXPECT_EQ(bytes_at(native(c), 5, 5), (std::vector<int>{255, 255, 255, 255}));
    // Not found: an error, the image unchanged.
    send(a, "read", Args() << "no-such-picture.png");
    EXPECT_NE(text().find("sketch_image: can't find file no-such-picture.png"), std::string::npos);
    EXPECT_EQ(sketch_native_image_getwidth(native(a)), 4);
}

// Plug-ins can send any numbers: sizes, coordinates and sample counts far out of range are
// refused or held, never overflowed into a huge allocation or a read outside an image.
TEST_F(sketch_e2e_native, out_of_range_numbers_are_refused_or_held)
{
    EXPECT_EQ(sketch_native_image_new(32767, 32767), nullptr); // 4 GB of pixels
    EXPECT_EQ(sketch_native_image_new(0, 5), nullptr);

    t_sketch_native_imageptr src = sketch_native_image_new(4, 4), dst = sketch_native_image_new(4, 4);
    const unsigned char red[4] = {255, 0, 0, 255}, blue[4] = {0, 0, 255, 255};
    sketch_native_image_clearchar(src, red);
    sketch_native_image_clearchar(dst, blue);
    // One above the minimum, because the minimum itself has no positive counterpart in a long.
    // This makes `tiny` equal to -huge.
    const long huge = std::numeric_limits<long>::max(), tiny = std::numeric_limits<long>::min() + 1;
    struct Case {
        long dstx, dsty, dw, dh, srcx, srcy, sw, sh;
    } const cases[] = {{tiny + 2, 0, huge, 4, 2, 0, huge - 2, 4},
                       {0, tiny, 4, huge, 0, 0, 4, huge},
                       {huge, huge, huge, huge, huge, huge, huge, huge},
                       {-huge, -huge, huge, huge, 0, 0, huge, huge}};
    // None of the rectangles reaches pixel (3, 3), worked out without overflow. The first starts
    // at tiny + 2 and is `huge` wide, so it ends at column 2. The second and the fourth end at 0,
    // and the third starts far past the image. Each call still answers 0, since copying nothing is
    // not an error.
    for (const Case &c : cases) {
        EXPECT_EQ(sketch_native_image_copypixels(dst, src, 4 | 8, c.dstx, c.dsty, c.dw, c.dh, c.srcx, c.srcy,
                                                 c.sw, c.sh, 1.0f),
                  0);
        EXPECT_EQ(bytes_at(dst, 3, 3), (std::vector<int>{0, 0, 255, 255}));
    }
    // A not-a-number alpha blends with weight 0; a huge channel amount wraps without overflowing.
    sketch_native_image_copypixels(dst, src, 4 | 8, 0, 0, 0, 0, 0, 0, 0, 0, std::nanf(""));
    EXPECT_EQ(bytes_at(dst, 0, 0), (std::vector<int>{0, 0, 255, 255}));
    // Only the return value is checked, as the wrapped byte has no useful meaning at this size.
    EXPECT_EQ(sketch_native_image_copychannel(dst, src, 4, 2, 2, 1e30f), 0);
    t_bitwrap bw{};
    EXPECT_EQ(sketch_native_image_to_bitwrap(src, &bw), 0);
    EXPECT_EQ(bw.width, 4);
    // Four pixels take 16 bytes and need no padding, unlike the ten-pixel row in the test above.
    EXPECT_EQ(bw.rowbytes, 16);
    EXPECT_EQ(bw.planes, 4);
    EXPECT_EQ(sketch_native_image_to_bitwrap(nullptr, &bw), -1);
    sketch_native_image_free(src);
    sketch_native_image_free(dst);

    // A sketch's copypixels with extreme numbers between two doubled sketches copies nothing.
    void *a = sketch(16, 16), *b = sketch(16, 16);
    // `b` is red and `a` is still white, so even one copied pixel at the place sampled would show.
    send(b, "glclearcolor", Args() << 1 << 0 << 0 << 1);
    send(b, "glclear");
    send(a, "copypixels", Args() << b << 1e18 << 1e18 << -1e18 << -1e18 << 1e18 << 1e18);
    EXPECT_EQ(ask(a, "getpixel", Args() << 8 << 8), (std::vector<double>{1, 1, 1, 1}));

    // A stroke asking for two billion samples per interval is held to a sane count and drawn.
    send(a, "beginstroke", Args() << "line");
    // The number still fits a 32-bit int, so it arrives as asked and it is the stroke code that
    // has to limit it.
    send(a, "strokeparam", Args() << "segments" << 2000000000);
    send(a, "strokepoint", Args() << -1.0 << 0.0 << 0.0);
    send(a, "strokepoint", Args() << 1.0 << 0.0 << 0.0);
    send(a, "endstroke");
    send(a, "glfinish");
    // The line lies at world y 0, exactly between rows 7 and 8 of 16. Either row may receive it,
    // so the darker of the two is taken.
    EXPECT_LT(std::min(ask(a, "getpixel", Args() << 8 << 7)[0], ask(a, "getpixel", Args() << 8 << 8)[0]), 1);

    // The spline evaluator refuses a sample count whose size would overflow.
    t_spline_curve *c = spline_curve_new(1, 3);
    for (double v : {0.0, 1.0}) {
        t_spline_curve_point *p = spline_curve_point_new(1, nullptr);
        p->data[0] = v;
        linklist_append(c->points, p);
    }
    // Starts as a non-null pointer that is never followed, so the null found afterwards can only
    // have been written by the evaluator when it refused.
    t_spline_curve_eval *e = reinterpret_cast<t_spline_curve_eval *>(&c);
    spline_curve_evaluate(c, std::numeric_limits<int32_t>::max(), &e);
    EXPECT_EQ(e, nullptr);
    spline_curve_free(c);
}

// A stand-in for the video extension: one registered matrix, driven through the two functions
// the extension publishes. Its information record is laid out as the extension's.
struct FakeInfo {
    // The code under test reads and writes this record through an untyped pointer, so the order
    // and types of the fields are part of the contract and must not change.
    long size;
    t_symbol *type;
    long flags;
    long dimcount;
    long dim[32];
    long dimstride[32];
    long planecount;
};
struct FakeMatrix {
    FakeInfo info{};
    std::vector<unsigned char> cells;
    // `lock` is the present state, which a caller must put back; `locks` counts the lock calls.
    long lock = 0, locks = 0;
};
// Shared by the two functions below, which can carry no state of their own, and by the test, which
// refills it before each exchange.
FakeMatrix g_matrix;

void *fake_find(t_symbol *name) { return name == gensym("frames") ? &g_matrix : nullptr; }
void *fake_method(void *o, t_symbol *sel, void *arg)
{
    auto *m = static_cast<FakeMatrix *>(o);
    if (sel == gensym("lock")) {
        long was = m->lock;
        // For "lock" the pointer argument is the new state itself, not an address. The old state
        // is returned in the same way, so that the caller can restore it later.
        m->lock = reinterpret_cast<t_ptr_int>(arg);
        ++m->locks;
        return reinterpret_cast<void *>(static_cast<t_ptr_int>(was));
    }
    if (sel == gensym("getinfo"))
        *static_cast<FakeInfo *>(arg) = m->info;
    else if (sel == gensym("setinfo")) {
        m->info = *static_cast<FakeInfo *>(arg);
        // The matrix chooses its own row stride and gets fresh zeroed cells, so a data pointer
        // obtained before "setinfo" is no longer valid after it.
        m->info.dimstride[1] = m->info.dim[0] * 4;
        m->cells.assign(static_cast<std::size_t>(m->info.dim[0] * m->info.dim[1] * 4), 0);
    } else if (sel == gensym("getdata"))
        *static_cast<unsigned char **>(arg) = m->cells.empty() ? nullptr : m->cells.data();
    return nullptr;
}

TEST_F(sketch_e2e_native, named_matrices_exchange_pixels_within_their_rows)
{
    t_class *c = class_new("plimsk_stand_in", nullptr, nullptr, sizeof(t_object), nullptr, 0, 0);
    ASSERT_NE(c, nullptr);
    class_addmethod(c, reinterpret_cast<method>(fake_find), "exp_plk_object_findregistered", A_CANT, 0);
    class_addmethod(c, reinterpret_cast<method>(fake_method), "exp_plk_object_method", A_CANT, 0);
    class_register(gensym("nobox"), c);
    auto *ext = static_cast<t_object *>(object_alloc(c));
    // Code that looks for the extension finds it as the object bound to this symbol. The binding
    // must be undone before the object is freed, or the symbol would point at freed memory.
    symbol_setthing(gensym("plimsk"), ext);

    void *img = image(Args() << 2 << 2);
    // A 3 x 2 matrix of cells alpha, red, green, blue.
    auto char_matrix = [](long stride) {
        // `stride` only changes what the record claims: the cells are always laid out with rows of
        // 12 bytes, three cells of four.
        g_matrix.info = {};
        g_matrix.info.type = gensym("char");
        g_matrix.info.planecount = 4;
        g_matrix.info.dimcount = 2;
        g_matrix.info.dim[0] = 3;
        g_matrix.info.dim[1] = 2;
        g_matrix.info.dimstride[0] = 4;
        g_matrix.info.dimstride[1] = stride;
        g_matrix.cells.assign(24, 0);
        g_matrix.cells[12 + 4 + 0] = 200; // cell (1, 1): alpha 200, red 10, green 20, blue 30
        g_matrix.cells[12 + 4 + 1] = 10;
        g_matrix.cells[12 + 4 + 2] = 20;
        g_matrix.cells[12 + 4 + 3] = 30;
        // An unusual value, so that a caller which simply sets the lock to 0 or 1 at the end is
        // noticed.
        g_matrix.lock = 5;
    };
    // Calls the method untyped with a selector, an atom count and the atoms, and gets its return
    // code back as a pointer-sized integer.
    auto from = [&] {
        t_atom a;
        atom_setsym(&a, gensym("frames"));
        return reinterpret_cast<t_ptr_int>(object_method(
            img, gensym("fromnamedmatrix"), gensym("fromnamedmatrix"), reinterpret_cast<void *>(1), &a));
    };
    char_matrix(12);
    EXPECT_EQ(from(), 0);
    // The image was made 2 x 2 and takes the matrix's width. The cell's bytes 200, 10, 20, 30,
    // alpha first, come out as red 10, green 20, blue 30, alpha 200.
    EXPECT_EQ(sketch_native_image_getwidth(native(img)), 3);
    EXPECT_EQ(bytes_at(native(img), 1, 1), (std::vector<int>{10, 20, 30, 200}));
    EXPECT_EQ(g_matrix.lock, 5); // its lock state is given back

    // A float matrix, or rows that overlap or run backwards, are refused with the image unchanged.
    for (long stride : {12L, 0L, -12L, 8L}) {
        // The stride of 12 is valid, so that round is spoiled by its type instead. 0 and 8 are
        // shorter than the 12 bytes of a row, and -12 runs backwards. The image still holds the
        // pixels of the successful import above.
        char_matrix(stride);
        if (stride == 12)
            g_matrix.info.type = gensym("float32");
        EXPECT_EQ(from(), -1) << stride;
        EXPECT_EQ(bytes_at(native(img), 1, 1), (std::vector<int>{10, 20, 30, 200})) << stride;
        EXPECT_EQ(g_matrix.lock, 5) << stride;
    }

    // Out to the matrix: it takes the image's size and its cells alpha, red, green, blue.
    g_matrix.info = {};
    // No dimensions are given, so the export has to set them through "setinfo". That call also
    // clears the cells, so the bytes compared below can only come from the image: 3 * 2 * 4 = 24
    // of them, with cell (1, 1) at 12 + 4 = 16.
    g_matrix.info.type = gensym("char");
    g_matrix.info.planecount = 4;
    t_atom a;
    atom_setsym(&a, gensym("frames"));
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(img, gensym("tonamedmatrix"), gensym("tonamedmatrix"),
                                                        reinterpret_cast<void *>(1), &a)),
              0);
    ASSERT_EQ(g_matrix.cells.size(), 24u);
    EXPECT_EQ(std::vector<int>(g_matrix.cells.begin() + 16, g_matrix.cells.begin() + 20),
              (std::vector<int>{200, 10, 20, 30}));

    symbol_setthing(gensym("plimsk"), nullptr);
    EXPECT_EQ(from(), -1); // no extension
    object_free(ext);
}

// The GL name tables: names, numbers (floats truncated), missing atoms and the values for
// anything else, as the GL commands convert them.
TEST(sketch_e2e_names, each_family_converts_names_numbers_and_missing_atoms)
{
    using namespace qib::sketch;
    auto sym = [](const char *n) {
        t_atom a;
        atom_setsym(&a, gensym(n));
        return a;
    };
    // Numbers are float atoms even when whole, which lets the table show truncation: 7.9 selects
    // entry 7.
    auto num = [](double v) {
        t_atom a;
        atom_setfloat(&a, v);
        return a;
    };
    struct Case {
        const Family *family;
        t_atom atom;
        // With this set the family is asked with a null atom, which is how a command passes on an
        // argument it was not given. That is a case apart from an unknown name or a number out of
        // range.
        bool missing;
        GLenum want;
    } const cases[] = {
        {&blend, num(6), false, GL_SRC_ALPHA},
        {&blend, num(7.9), false, GL_ONE_MINUS_SRC_ALPHA},
        {&blend, sym("one"), false, GL_ONE},
        {&blend, num(11), false, GL_ZERO},
        {&blend, {}, true, GL_ZERO},
        {&cullface, num(1), false, GL_BACK},
        {&cullface, num(2), false, GL_FRONT},
        {&cullface, sym("front_and_back"), false, GL_FRONT_AND_BACK},
        {&cullface, {}, true, GL_BACK},
        {&materialface, num(1), false, GL_BACK},
        {&materialface, num(0), false, GL_FRONT_AND_BACK},
        {&materialface, sym("front_and_back"), false, GL_FRONT_AND_BACK},
        {&shademodel, num(0), false, GL_FLAT},
        {&shademodel, num(5), false, GL_SMOOTH},
        {&shademodel, sym("flat"), false, GL_FLAT},
        {&shademodel, {}, true, GL_FLAT},
        {&texgencoord, num(4), false, 0},
        {&texgencoord, sym("q"), false, GL_Q},
        {&texgencoord, sym("w"), false, GL_S},
        {&texgenmode, num(3), false, GL_EYE_LINEAR},
        {&clipplane, num(5), false, GL_CLIP_PLANE5},
        {&clipplane, num(6), false, GL_CLIP_PLANE0},
        {&light, sym("light7"), false, GL_LIGHT7},
        {&matrixmode, num(2), false, GL_TEXTURE},
        {&polygonmode, sym("point"), false, GL_POINT},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.family->by_atom(c.missing ? nullptr : &c.atom), c.want)
            << (c.missing                ? "missing"
                : c.atom.a_type == A_SYM ? c.atom.a_w.w_sym->s_name
                                         : "a number");

    // Families taken by name only: a number is a name not in the table.
    t_atom seven = num(7), and_ = sym("and"), and_inverse = sym("and_inverse"), tri = sym("triangle_strip");
    // 0 means that the family has no constant for the atom. Other families answer with a default
    // constant instead, such as GL_COPY for a logic operation given as a number.
    EXPECT_EQ(by_name(enable, &and_), 0u); // "glenable" "and" does nothing
    EXPECT_EQ(by_name(logicop, &and_inverse), static_cast<GLenum>(GL_AND_REVERSE));
    EXPECT_EQ(by_name(logicop, &seven), static_cast<GLenum>(GL_COPY));
    EXPECT_EQ(by_name(primitive, &tri), static_cast<GLenum>(GL_TRIANGLE_STRIP));
    // The same name gives different constants in two families: shapes turn "triangle_strip" into a
    // quad strip, while "glbegin" primitives keep it.
    EXPECT_EQ(by_name(shape_primitive, &tri), static_cast<GLenum>(GL_QUAD_STRIP));
    EXPECT_EQ(by_name(primitive, nullptr), static_cast<GLenum>(GL_LINES));
    EXPECT_EQ(by_name(hintmode, nullptr), static_cast<GLenum>(GL_FASTEST));
    EXPECT_EQ(by_name(hinttarget, nullptr), 0u);
    EXPECT_EQ(by_name(texenv, &seven), static_cast<GLenum>(GL_TEXTURE_ENV_MODE));
    EXPECT_EQ(by_name(materialparam, &seven), static_cast<GLenum>(GL_AMBIENT_AND_DIFFUSE));
    EXPECT_EQ(by_name(texparameter_param, &seven), 0u);
}

TEST(sketch_e2e_spline, the_parts_samples)
{
    auto samples = [](std::vector<double> pts, int degree, int steps) {
        t_spline_curve *c = spline_curve_new(1, degree);
        for (double v : pts) {
            t_spline_curve_point *p = spline_curve_point_new(1, nullptr);
            p->data[0] = v;
            // The curve takes over the point: from here it is released with the curve and must not
            // be freed on its own.
            linklist_append(c->points, p);
        }
        t_spline_curve_eval *e = nullptr;
        spline_curve_evaluate(c, steps, &e);
        std::vector<double> out;
        if (e)
            for (long i = 0; i < e->data[0]->count; ++i)
                out.push_back(e->data[0]->vals[i]);
        spline_curve_eval_free(e);
        spline_curve_free(c);
        return out;
    };
    // Four steps give five samples, both ends included. They follow 1 - (1 - t)^3: at t = 0.25
    // that is 1 - 0.421875 = 0.578125.
    EXPECT_EQ(samples({0, 1}, 3, 4), (std::vector<double>{0, 0.578125, 0.875, 0.984375, 1}));
    // Each interval is sampled by itself with both its ends, so three points give 2 * 3 = 6 values
    // and the middle point appears twice.
    EXPECT_EQ(samples({0, 1, 0}, 1, 2), (std::vector<double>{0, 0.5, 1, 1, 0.5, 0}));
    // With degree 2 the intervals meet at 0.5: the curve is pulled towards the middle point, 1,
    // without passing through it.
    EXPECT_EQ(samples({0, 1, 0}, 2, 2), (std::vector<double>{0, 0.625, 0.5, 0.5, 0.125, 0}));
    EXPECT_TRUE(samples({7}, 3, 4).empty());
    t_spline_curve *c = spline_curve_new(2, 0);
    // A degree of 0 is not kept as given; the dimension gets 3.
    EXPECT_EQ(c->order[0], 3);
    // Each dimension has its own order. With -1 the second one hands out the point's stored value,
    // 5, even for a single point, while the first needs more than one point and gives no samples.
    c->order[1] = -1;
    t_spline_curve_point *p = spline_curve_point_new(2, nullptr);
    p->data[1] = 5;
    linklist_append(c->points, p);
    t_spline_curve_eval *e = nullptr;
    spline_curve_evaluate(c, 4, &e);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->data[0]->count, 0);
    EXPECT_EQ(e->data[1]->vals[0], 5);
    spline_curve_eval_free(e);
    spline_curve_free(c);
    t_spline_curve_point *small = spline_curve_point_new(1, nullptr);
    small->data[0] = 3;
    small->flags = 1;
    // The source has one dimension and the new point two. Neither its value 3 nor its flag is
    // taken over.
    t_spline_curve_point *big = spline_curve_point_new(2, small);
    EXPECT_EQ(big->data[0], 0);
    EXPECT_EQ(big->flags, 0);
    // These two were never put into a curve's list, so each is freed on its own.
    spline_curve_point_free(small);
    spline_curve_point_free(big);
}

} // namespace
} // namespace qib::test
