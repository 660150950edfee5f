// The sketch image ("sketch_image" in "nobox"): one native image with file import, pixel and
// channel operations, copying and blending from other images or a sketch, a chroma key into the
// alpha channel, resampling, and exchange with a named matrix of the video extension.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include <qib/qib_files.h>
#include <qib/qib_media.h>

#include "kernel/console.h"
#include "kernel/method_table.h"
#include "platform/gfx/port.h"
#include "sketch/sketch.h"

using namespace qib;
using namespace qib::sketch;

namespace {

// The object owns native and frees it. size holds the width and height asked for. native is null
// after a failed allocation, so code that reaches into its bytes tests it first.
struct t_sketch_image {
    t_object ob;
    void *obex;
    t_atom_long size[2];
    t_sketch_native_imageptr native;
};

t_class *s_class = nullptr;

// The old picture is freed before the new one is made, so it is gone even when the allocation
// fails and native ends up null. Callers set size first and can't keep an earlier native pointer.
void rebuild(t_sketch_image *x)
{
    sketch_native_image_free(x->native);
    x->native = sketch_native_image_new(x->size[0], x->size[1]);
    if (!x->native) {
        qib_error("sketch_image: could not create image");
        return;
    }
    // Bytes lie in memory as blue, green, red, alpha, so this is opaque black.
    const unsigned char black[4] = {0, 0, 0, 255};
    sketch_native_image_clearchar(x->native, black);
}

// Needs at least one atom. A single number gives a square, and values below 1 are raised to 1: the
// atoms 0 and 20 give 1 x 20.
void size_from(t_sketch_image *x, long ac, const t_atom *av)
{
    t_atom_long w = atom_getlong(av), h = ac > 1 ? atom_getlong(av + 1) : w;
    x->size[0] = std::max<t_atom_long>(w, 1);
    x->size[1] = std::max<t_atom_long>(h, 1);
}

// An imported world (alpha, red, green, blue bytes) as a native image.
t_sketch_native_imageptr from_world(gfx::GrafPort *w)
{
    auto *im = sketch_native_image_new(w->pm.width, w->pm.height);
    if (!im)
        return nullptr;
    for (long y = 0; y < im->height; ++y) {
        const unsigned char *s = w->pm.row(static_cast<int>(y));
        unsigned char *d = im->data + y * im->stride;
        // The four bytes are reversed, from alpha, red, green, blue to blue, green, red, alpha:
        // 255, 10, 20, 30 becomes 30, 20, 10, 255.
        for (long i = 0; i < im->width; ++i, s += 4, d += 4)
            d[0] = s[3], d[1] = s[2], d[2] = s[1], d[3] = s[0];
    }
    return im;
}

long fromfile(t_sketch_image *x, t_symbol *name)
{
    char file[QIB_MAX_FILENAME_CHARS];
    std::strncpy(file, name->s_name, sizeof file - 1);
    file[sizeof file - 1] = 0;
    short path = 0;
    t_fourcc type = 0;
    if (locatefile_extended(file, &path, &type, nullptr, 0)) {
        qib_error("sketch_image: can't find file %s", name->s_name);
        return 0;
    }
    t_qti_extra *p = qti_extra_new();
    t_gworld world = nullptr;
    short err = qtimage_open(file, path, &world, p);
    qti_extra_free(p);
    long answer = 0;
    if (err) {
        answer = -1;
        if (err == -108)
            qib_error("sketch_image: not enough memory to open %s", name->s_name);
        else
            qib_error("sketch_image: %s error %d opening file", name->s_name, static_cast<int>(err));
    }
    // The world decides whether a picture is taken over, not the error code: an import that
    // reports an error but still delivers a world is used, and -1 is answered.
    if (world) {
        auto *w = static_cast<gfx::GrafPort *>(world);
        // The conversion is finished before the old picture is freed; if it fails, the old one and
        // its size stay.
        if (t_sketch_native_imageptr im = from_world(w)) {
            sketch_native_image_free(x->native);
            x->native = im;
            x->size[0] = im->width;
            x->size[1] = im->height;
        }
        gfx::DisposeGWorld(w);
    } else if (!x->native) {
        rebuild(x);
    }
    return answer;
}

long fromobject(t_sketch_image *x, void *o)
{
    if (!o)
        return -1;
    t_symbol *cls = object_classname(o);
    bool twice = false, from_sketch = false;
    t_sketch_native_imageptr src = nullptr;
    if (cls == gensym("sketch_image")) {
        src = static_cast<t_sketch_native_imageptr>(object_method(o, gensym("getnative")));
    } else if (cls == gensym("sketch")) {
        // With fsaa on, a sketch's image is treated as twice the size in both directions, so 2 x 2
        // blocks are averaged to one pixel below.
        twice = object_attr_getlong(o, gensym("fsaa")) != 0;
        from_sketch = true;
        src = static_cast<t_sketch_native_imageptr>(object_method(o, gensym("getnative")));
    }
    if (!src) {
        rebuild(x);
        return -1;
    }
    // The source's bytes are read directly below, while a sketch's newest drawing may still be in
    // its framebuffer; without this the copy could be stale.
    sync_for_memory(src);
    x->size[0] = twice ? src->width / 2 : src->width;
    x->size[1] = twice ? src->height / 2 : src->height;
    x->size[0] = std::max<t_atom_long>(x->size[0], 1);
    x->size[1] = std::max<t_atom_long>(x->size[1], 1);
    rebuild(x);
    t_sketch_native_imageptr d = x->native;
    if (!d)
        return -1;
    for (long y = 0; y < d->height; ++y)
        for (long i = 0; i < d->width; ++i) {
            unsigned char *out = d->data + y * d->stride + i * 4;
            if (twice) {
                // a is the upper left pixel of the block and b the one below it; 8 * i skips two
                // source pixels of 4 bytes per column. Values 10, 20, 30 and 41 sum to 101 and
                // give 25.
                const unsigned char *a = src->data + 2 * y * src->stride + 8 * i, *b = a + src->stride;
                for (int c = 0; c < 3; ++c)
                    out[c] = static_cast<unsigned char>((a[c] + a[4 + c] + b[c] + b[4 + c]) >> 2);
                out[3] = 255;
            } else {
                std::memcpy(out, src->data + y * src->stride + i * 4, 4);
                if (from_sketch)
                    out[3] = 255;
            }
        }
    return 0;
}

void *image_new(t_symbol *, long ac, t_atom *av)
{
    auto *x = static_cast<t_sketch_image *>(object_alloc(s_class));
    if (!x)
        return nullptr;
    x->size[0] = x->size[1] = 32;
    if (ac < 1 || !av) {
        rebuild(x);
    } else if (av->a_type == A_LONG || av->a_type == A_FLOAT) {
        size_from(x, ac, av);
        rebuild(x);
    } else if (av->a_type == A_SYM) {
        // A size after the name is stored before the import, because fromfile falls back on it
        // when no world arrives; an imported picture replaces it with its own size.
        if (ac > 1)
            size_from(x, ac - 1, av + 1);
        fromfile(x, av->a_w.w_sym);
    } else if (av->a_type == A_OBJ) {
        if (ac > 1)
            size_from(x, ac - 1, av + 1);
        fromobject(x, atom_getobj(av));
    } else {
        rebuild(x);
    }
    return x;
}

void image_free(t_sketch_image *x) { sketch_native_image_free(x->native); }

// Makes a new black picture, so setting even the same size again clears the image. One value gives
// a square.
t_qib_err set_size(t_sketch_image *x, void *, long ac, t_atom *av)
{
    if (ac < 1 || !av)
        return QIB_ERR_NONE;
    x->size[0] = atom_getlong(av);
    x->size[1] = ac > 1 ? atom_getlong(av + 1) : x->size[0];
    rebuild(x);
    return QIB_ERR_NONE;
}

float fl(long i, long ac, const t_atom *av, float fallback)
{
    return av && i < ac ? atom_getfloat(av + i) : fallback;
}
long lg(long i, long ac, const t_atom *av, long fallback)
{
    return av && i < ac ? static_cast<long>(atom_getlong(av + i)) : fallback;
}
long channel(long i, long ac, const t_atom *av)
{
    return sketch_native_image_channel_sym2int(av && i < ac ? atom_getsym(av + i) : gensym("red"));
}

long read_m(t_sketch_image *x, t_symbol *, long ac, t_atom *av)
{
    if (ac < 1 || !av)
        return -1;
    return fromfile(x, atom_getsym(av));
}

long setpixel_m(t_sketch_image *x, t_symbol *, long ac, t_atom *av)
{
    float c[4] = {fl(2, ac, av, 0), fl(3, ac, av, 0), fl(4, ac, av, 0), fl(5, ac, av, 1)};
    sketch_native_image_setpixelfloat(x->native, lg(0, ac, av, 0), lg(1, ac, av, 0), c);
    return 0;
}

// The colour starts as opaque black, so the answer is defined even if the native call writes
// nothing. It goes back through the return atom, hence no as_word when this is registered.
t_qib_err getpixel_m(t_sketch_image *x, t_symbol *, long ac, t_atom *av, t_atom *rv)
{
    float c[4] = {0, 0, 0, 1};
    sketch_native_image_getpixelfloat(x->native, lg(0, ac, av, 0), lg(1, ac, av, 0), c);
    t_atom a[4];
    for (int i = 0; i < 4; ++i)
        atom_setfloat(&a[i], c[i]);
    answer(rv, 4, a);
    return QIB_ERR_NONE;
}

long clear_m(t_sketch_image *x, t_symbol *, long ac, t_atom *av)
{
    float c[4] = {fl(0, ac, av, 0), fl(1, ac, av, 0), fl(2, ac, av, 0), fl(3, ac, av, 1)};
    return sketch_native_image_clearfloat(x->native, c);
}

long clearchannel_m(t_sketch_image *x, t_symbol *, long ac, t_atom *av)
{
    long ch = channel(0, ac, av);
    if (ch < 0)
        return -1;
    return sketch_native_image_clearchannelfloat(x->native, ch, fl(1, ac, av, 1));
}

// Writes alpha from the distance between a pixel's colour and a key colour. The atoms are the
// key's red, green and blue, tolerance, fade, then the alpha for near and for far colours, 0 and 1
// by default.
long alphachroma_m(t_sketch_image *x, t_symbol *, long ac, t_atom *av)
{
    t_sketch_native_imageptr im = x->native;
    if (!im)
        return -1;
    // NaN isn't equal to itself, so it becomes 0 here and doesn't reach the cast to long. Scaling
    // cuts off: 0.5 * 255 gives 127.
    auto unit = [](float v) { return v == v ? std::clamp(static_cast<double>(v), 0.0, 1.0) : 0.0; };
    auto kr = static_cast<long>(unit(fl(0, ac, av, 0)) * 255),
         kg = static_cast<long>(unit(fl(1, ac, av, 0)) * 255),
         kb = static_cast<long>(unit(fl(2, ac, av, 0)) * 255);
    // Distances are at most 765; tolerance and fade are held far above that, so no sum overflows.
    auto held = [](float v) {
        // Tolerance and fade count in units of 256 distance steps and their sign is ignored: -0.5
        // and 0.5 both give 128.
        double a = std::fabs(static_cast<double>(v));
        return static_cast<long>((a == a ? std::min(a, 4096.0) : 0.0) * 256.0); // NaN counts as 0
    };
    long t = held(fl(3, ac, av, 0)), f = held(fl(4, ac, av, 0));
    auto amin = static_cast<long>(unit(fl(5, ac, av, 0)) * 255),
         amax = static_cast<long>(unit(fl(6, ac, av, 1)) * 255);
    // The loop works on the bytes in memory, so they are brought up to date first and marked as
    // written afterwards, or later drawing could miss the new alpha.
    sync_for_memory(im);
    for (long y = 0; y < im->height; ++y) {
        unsigned char *p = im->data + y * im->stride;
        for (long i = 0; i < im->width; ++i, p += 4) {
            long d = std::labs(p[2] - kr) + std::labs(p[1] - kg) + std::labs(p[0] - kb);
            // Up to t the near alpha holds, from t + f the far one, with a straight ramp between.
            // When f is 0 one of the first two tests holds, so the division isn't reached. With t
            // 100, f 200 and alphas 0 and 255, distance 150 gives 50 * 256 / 200 = 64, then 64 *
            // 255 >> 8 = 63.
            long a;
            if (d <= t)
                a = amin;
            else if (d >= t + f)
                a = amax;
            else
                a = amin + (((d - t) * 256 / f) * (amax - amin) >> 8);
            p[3] = static_cast<unsigned char>(std::clamp(a, 0L, 255L));
        }
    }
    memory_written(im);
    return 0;
}

// Serves copypixels and blendpixels, told apart by the selector s. Objects of other classes, and
// null, are ignored with 0.
long copypixels_m(t_sketch_image *x, t_symbol *s, long ac, t_atom *av)
{
    if (ac < 1 || !av || av->a_type != A_OBJ)
        return 0;
    void *o = atom_getobj(av);
    t_symbol *cls = o ? object_classname(o) : nullptr;
    long flags = 0;
    if (cls == gensym("sketch"))
        flags = 8 | (object_attr_getlong(o, gensym("fsaa")) ? 1 : 0);
    else if (cls != gensym("sketch_image"))
        return 0;
    auto *src = static_cast<t_sketch_native_imageptr>(object_method(o, gensym("getnative")));
    const bool blend = s == gensym("blendpixels");
    float alpha = 1.0f;
    long first = 1;
    if (blend) {
        flags |= 4;
        alpha = fl(1, ac, av, 1.0f);
        first = 2;
    }
    long v[6];
    for (long i = 0; i < 6; ++i)
        v[i] = lg(first + i, ac, av, 0);
    // v[4] and v[5] go in twice, once after each position, so both areas get the same extent: the
    // numbers 1 2 3 4 5 6 are passed as 1, 2, 5, 6 and 3, 4, 5, 6.
    sketch_native_image_copypixels(x->native, src, flags, v[0], v[1], v[4], v[5], v[2], v[3], v[4], v[5],
                                   alpha);
    return 0;
}

long copychannel_m(t_sketch_image *x, t_symbol *s, long ac, t_atom *av)
{
    if (ac < 1 || !av || av->a_type != A_OBJ)
        return -1;
    void *o = atom_getobj(av);
    if (!o || object_classname(o) != gensym("sketch_image"))
        return -1;
    auto *src = static_cast<t_sketch_native_imageptr>(object_method(o, gensym("getnative")));
    const bool blend = s == gensym("blendchannel");
    long at = blend ? 2 : 1;
    float amount = blend ? fl(1, ac, av, 1.0f) : 1.0f;
    long sc = channel(at, ac, av), dc = channel(at + 1, ac, av);
    if (sc < 0 || dc < 0)
        return -1;
    // For blendchannel with an object, 0.5, red, alpha and 1, at is 2 and flags is 4 | 16 = 20.
    // The channels are passed on in the reverse of their order in the atoms.
    long flags = (blend ? 4 : 0) | (lg(at + 2, ac, av, 0) ? 16 : 0);
    return sketch_native_image_copychannel(x->native, src, flags, dc, sc, amount);
}

long flip_m(t_sketch_image *x, t_symbol *, long ac, t_atom *av)
{
    return sketch_native_image_flip(x->native, lg(0, ac, av, 1), lg(1, ac, av, 1));
}

long adjustchannel_m(t_sketch_image *x, t_symbol *, long ac, t_atom *av)
{
    long ch = channel(0, ac, av);
    if (ch < 0)
        return -1;
    return sketch_native_image_adjustchannel(x->native, ch, fl(1, ac, av, 1.0f), fl(2, ac, av, 0.0f));
}

// The sides may differ, so a second image with width and height exchanged is filled and takes
// over. If it can't be made, the old picture stays.
long swapxy_m(t_sketch_image *x, t_symbol *, long, t_atom *)
{
    if (!x->native)
        return -1;
    t_sketch_native_imageptr n = sketch_native_image_new(x->native->height, x->native->width);
    if (!n)
        return 0;
    sketch_native_image_swapxy(n, x->native);
    sketch_native_image_free(x->native);
    x->native = n;
    std::swap(x->size[0], x->size[1]);
    return 0;
}

long scale_m(t_sketch_image *x, t_symbol *, long ac, t_atom *av)
{
    if (ac < 1 || !av)
        return 0;
    // Sides below 4 are raised to 4, and a missing height takes the width already raised, so the
    // single atom 2 gives 4 x 4.
    long w = std::max(4L, lg(0, ac, av, 4)), h = std::max(4L, lg(1, ac, av, w));
    t_sketch_native_imageptr n = sketch_native_image_new(w, h);
    if (!n && x->native)
        return -1; // a size no image can take: the picture is kept as it was
    x->size[0] = w;
    x->size[1] = h;
    if (!n || !x->native) {
        // Nothing to scale from: the new size starts cleared.
        sketch_native_image_free(n);
        rebuild(x);
        return 0;
    }
    sync_for_memory(x->native);
    t_bitwrap a{}, b{};
    sketch_native_image_to_bitwrap(x->native, &a);
    sketch_native_image_to_bitwrap(n, &b);
    // An answer other than 0 is taken as a failure: n is cleared to opaque black and still
    // replaces the old picture, so that native matches the size stored above.
    if (bitwrap_interp(&a, &b, bitwrap_filter_default(&a, &b), 0) != 0) {
        const unsigned char black[4] = {0, 0, 0, 255};
        sketch_native_image_clearchar(n, black);
    }
    sketch_native_image_free(x->native);
    x->native = n;
    return 0;
}

// ---- named matrices of the video extension ----

struct MatrixInfo {
    // The extension fills this record through a bare pointer, so the order, types and array
    // lengths of the fields must match what it writes.
    long size;
    t_symbol *type;
    long flags;
    long dimcount;
    long dim[32];
    long dimstride[32];
    long planecount;
};

using FindFn = void *(*)(t_symbol *);
using MethodFn = void *(*)(void *, t_symbol *, void *);

struct Matrix {
    MethodFn method = nullptr;
    void *object = nullptr;
};

// The extension's functions are looked up by name at run time, so the class can exist without the
// extension; the answer is then false, as it is for a name that isn't found.
bool find_matrix(long ac, const t_atom *av, Matrix &m)
{
    t_object *ext = static_cast<t_object *>(symbol_thing(gensym("plimsk")));
    if (!ext || ac < 1 || !av)
        return false;
    auto find = reinterpret_cast<FindFn>(zgetfn(ext, gensym("exp_plk_object_findregistered")));
    m.method = reinterpret_cast<MethodFn>(zgetfn(ext, gensym("exp_plk_object_method")));
    if (!find || !m.method)
        return false;
    m.object = find(atom_getsym(av));
    return m.object != nullptr;
}

// Numbers travel in arg too: the lock message gets 1 as a pointer, and its answer is kept as the
// earlier lock state to hand back later.
void *send(Matrix &m, const char *sel, void *arg) { return m.method(m.object, gensym(sel), arg); }

bool char4(const MatrixInfo &info) { return info.type == gensym("char") && info.planecount == 4; }

// Rows of `cells` cells must not overlap or run backwards, whatever the matrix reports.
bool rows_fit(const MatrixInfo &info, long cells) { return cells > 0 && info.dimstride[1] >= cells * 4; }

// Once locked, the matrix must get its earlier lock state back whatever happens, so the code below
// sets answer and falls through instead of returning early.
long fromnamedmatrix_m(t_sketch_image *x, t_symbol *, long ac, t_atom *av)
{
    Matrix m;
    if (!find_matrix(ac, av, m))
        return -1;
    void *saved = send(m, "lock", reinterpret_cast<void *>(1));
    MatrixInfo info{};
    char *data = nullptr;
    send(m, "getinfo", &info);
    send(m, "getdata", &data);
    long answer = -1;
    // The layout is checked before the picture is touched, so an unfit matrix leaves it as it was.
    // A width of 100 needs a dimstride[1] of at least 400.
    if (data && char4(info) && info.dimcount >= 2 && info.dim[0] > 0 && info.dim[1] > 0 &&
        info.dim[0] <= 32767 && rows_fit(info, info.dim[0])) {
        x->size[0] = info.dim[0];
        x->size[1] = info.dim[1];
        rebuild(x);
        if (t_sketch_native_imageptr im = x->native) {
            for (long y = 0; y < im->height; ++y) {
                const unsigned char *s = reinterpret_cast<unsigned char *>(data) + y * info.dimstride[1];
                unsigned char *d = im->data + y * im->stride;
                for (long i = 0; i < im->width; ++i, s += 4, d += 4)
                    d[0] = s[3], d[1] = s[2], d[2] = s[1], d[3] = s[0];
            }
            memory_written(im);
            answer = 0;
        }
    }
    send(m, "lock", saved);
    return answer;
}

long tonamedmatrix_m(t_sketch_image *x, t_symbol *, long ac, t_atom *av)
{
    Matrix m;
    if (!x->native || !find_matrix(ac, av, m))
        return -1;
    t_sketch_native_imageptr im = x->native;
    sync_for_memory(im);
    MatrixInfo info{};
    send(m, "getinfo", &info);
    info.dim[0] = im->width;
    info.dim[1] = im->height;
    info.dimcount = 2;
    info.type = gensym("char");
    send(m, "setinfo", &info);
    void *saved = send(m, "lock", reinterpret_cast<void *>(1));
    char *data = nullptr;
    // The matrix may not have taken the shape asked for, so its info is read again under the lock
    // and the copy is limited to the smaller of both sizes. Unless it reports four char planes,
    // nothing is copied and the answer is -1.
    send(m, "getinfo", &info);
    send(m, "getdata", &data);
    long answer = -1;
    long rows = std::min(im->height, info.dim[1]), cols = std::min(im->width, info.dim[0]);
    if (data && char4(info) && rows > 0 && rows_fit(info, cols)) {
        // Only what the matrix reports holding is written.
        for (long y = 0; y < rows; ++y) {
            const unsigned char *s = im->data + y * im->stride;
            auto *d = reinterpret_cast<unsigned char *>(data) + y * info.dimstride[1];
            for (long i = 0; i < cols; ++i, s += 4, d += 4)
                d[0] = s[3], d[1] = s[2], d[2] = s[1], d[3] = s[0];
        }
        answer = 0;
    }
    send(m, "lock", saved);
    return answer;
}

// Lends the picture without giving it away: the pointer goes stale when this object rebuilds,
// scales, swaps or loads, so the copy methods fetch it afresh for each call.
void *getnative_m(t_sketch_image *x) { return x->native; }

// Turns a long answer into the pointer-sized word a registered method returns; going through the
// signed t_ptr_int keeps -1 as -1.
template <long (*F)(t_sketch_image *, t_symbol *, long, t_atom *)>
void *as_word(t_sketch_image *x, t_symbol *s, long ac, t_atom *av)
{
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(F(x, s, ac, av)));
}

} // namespace

void sketch_image_init()
{
    if (s_class)
        return;
    for (const char *s :
         {"sketch_image", "sketch", "fsaa", "getnative", "blendpixels", "blendchannel", "red", "green",
          "blue", "alpha", "plimsk", "exp_plk_object_findregistered", "exp_plk_object_method"})
        gensym(s);
    t_class *c = class_new("sketch_image", to_method(image_new), to_method(image_free),
                           sizeof(t_sketch_image), nullptr, ARG_GIMME, 0);
    if (!c)
        return;
    class_obexoffset_set(c, offsetof(t_sketch_image, obex));
    class_addattr(c, attr_offset_array_new("size", _sym_long, 2, 0, nullptr, to_method(set_size), 0,
                                           static_cast<long>(offsetof(t_sketch_image, size))));
    add_method<&as_word<&read_m>>(c, "read");
    add_method<&as_word<&setpixel_m>>(c, "setpixel");
    add_method<&getpixel_m>(c, "getpixel");
    add_method<&as_word<&clear_m>>(c, "clear");
    add_method<&as_word<&clearchannel_m>>(c, "clearchannel");
    add_method<&as_word<&alphachroma_m>>(c, "alphachroma");
    add_method<&as_word<&copypixels_m>>(c, "blendpixels");
    add_method<&as_word<&copypixels_m>>(c, "copypixels");
    add_method<&as_word<&copychannel_m>>(c, "blendchannel");
    add_method<&as_word<&copychannel_m>>(c, "copychannel");
    add_method<&as_word<&flip_m>>(c, "flip");
    add_method<&as_word<&adjustchannel_m>>(c, "adjustchannel");
    add_method<&as_word<&swapxy_m>>(c, "swapxy");
    add_method<&as_word<&scale_m>>(c, "scale");
    add_method<&as_word<&fromnamedmatrix_m>>(c, "fromnamedmatrix");
    add_method<&as_word<&tonamedmatrix_m>>(c, "tonamedmatrix");
    add_direct<&getnative_m>(c, "getnative");
    class_register(gensym("nobox"), c);
    // Set last, since it is what stops a second registration; if class_new fails it stays null and
    // a later call tries again.
    s_class = c;
}
