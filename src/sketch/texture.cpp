// The sketch's one texture: "glbindtexture" loads a sketch image into it, grown to power-of-two
// sides by repeating the edge pixels, and scales the texture matrix so that 0..1 covers the image.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "kernel/console.h"
#include "kernel/method_table.h"
#include "sketch/sketch.h"

using namespace qib;
using namespace qib::sketch;

namespace {

// The smallest power of two not below n, and at least 4. Sides are at most 32767.
long larger_power_of_two(long n)
{
    long p = 4;
    // The test is strict, so a side of 256 stays 256 and 257 becomes 512.
    while (p < n)
        p <<= 1;
    return p;
}

void glbindtexture_m(t_sketch *x, t_symbol *, long ac, t_atom *av)
{
    if (ac < 1 || !av || av->a_type != A_OBJ)
        return;
    void *image = atom_getobj(av);
    // The class is checked before "getnative" is sent, so other objects are ignored without a
    // message.
    if (!image || object_classname(image) != gensym("sketch_image"))
        return;
    auto *native = static_cast<t_sketch_native_imageptr>(object_method(image, gensym("getnative")));
    if (!native)
        return;
    Drawing d(x);
    const unsigned char *data = sketch_native_image_getdata(native);
    if (!d.ok() || !data)
        return;
    long w = native->width, h = native->height, stride = native->stride;
    long tw = larger_power_of_two(w), th = larger_power_of_two(h);
    glEnable(GL_TEXTURE_2D);
    // The texture name is made once per sketch and reused; later images replace its contents.
    if (!x->texturemade) {
        GLuint name = 0;
        glGenTextures(1, &name);
        x->texturename = name;
        report_gl_error(x, "bindtexture: glGenTextures");
        x->texturemade = 1;
    }
    // The buffer is kept while the padded size is the same: 300 x 200 and 400 x 250 both need 512
    // x 256. If allocation fails the pointer stays null, so the next call tries again.
    if (tw != x->texturesize[0] || th != x->texturesize[1]) {
        sysmem_freeptr(x->texturebytes);
        x->texturebytes = nullptr;
        x->texturesize[0] = tw;
        x->texturesize[1] = th;
    }
    if (!x->texturebytes) {
        x->texturebytes = sysmem_newptr(static_cast<std::size_t>(tw) * static_cast<std::size_t>(th) * 4);
        if (!x->texturebytes) {
            qib_error("sketch: could not allocate memory for texture");
            return;
        }
    }
    auto *buf = reinterpret_cast<unsigned char *>(x->texturebytes);
    const std::size_t row = static_cast<std::size_t>(tw) * 4;
    for (long y = 0; y < h; ++y) {
        unsigned char *out = buf + static_cast<std::size_t>(y) * row;
        std::memcpy(out, data + y * stride, static_cast<std::size_t>(w) * 4);
        // With w = 300 and tw = 512, columns 300 to 511 repeat pixel 299, so linear filtering at
        // the image's edge blends with its own colour and not with stale bytes.
        for (long c = w; c < tw; ++c)
            std::memcpy(out + c * 4, out + (w - 1) * 4, 4);
    }
    // Goes downwards because each row copies the one above it, padding included.
    for (long y = h; y < th; ++y)
        std::memcpy(buf + static_cast<std::size_t>(y) * row, buf + static_cast<std::size_t>(y - 1) * row,
                    row);
    glBindTexture(GL_TEXTURE_2D, x->texturename);
    report_gl_error(x, "bindtexture: glBindTexture");
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // Only level 0 is loaded, and GL's default minifying filter expects mipmaps; without this line
    // the texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    report_gl_error(x, "bindtexture: glTexParameteri");
    // Saves the caller's pixel-store settings, which the two calls below change for a tightly
    // packed buffer.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(tw), static_cast<GLsizei>(th), 0, GL_BGRA,
                 GL_UNSIGNED_INT_8_8_8_8_REV, buf);
    glPopClientAttrib();
    report_gl_error(x, "bindtexture: glTexImage2D");
    glMatrixMode(GL_TEXTURE);
    // Starting from identity keeps the scales of successive images from multiplying. A 300-pixel
    // side padded to 512 gives 300 / 512 = 0.586, so coordinate 1 lands on the image's edge.
    glLoadIdentity();
    glScaled(static_cast<double>(w) / static_cast<double>(tw),
             static_cast<double>(h) / static_cast<double>(th), 1.0);
    glMatrixMode(GL_MODELVIEW);
}

} // namespace

namespace qib::sketch {

void add_texture_method(t_class *c) { add_method<&glbindtexture_m>(c, "glbindtexture"); }

} // namespace qib::sketch
