/* qib plug-in interface: the sketch engine's native images, off-screen contexts and spline curves.
 *
 * A sketch ("sketch" in the "nobox" name space) draws with OpenGL into a native image: 4-byte
 * pixels in blue, green, red, alpha order, rows from the top, each row a multiple of 16 bytes.
 * A sketch image ("sketch_image") holds one native image. Both answer "getnative" with theirs.
 * Whole colours are given and taken in red, green, blue, alpha order (bytes 0..255, floats 0..1).
 *
 * Threads: one thread at a time drives a sketch; each command makes the sketch's context current
 * and gives back the previous one before it returns.
 */
#ifndef QIB_SKETCH_H
#define QIB_SKETCH_H

#include "qib_containers.h"
#include "qib_media.h"
#include "qib_obex.h"

QIB_EXTERN_C_BEGIN

typedef struct _sketch_native_image t_sketch_native_image;
typedef t_sketch_native_image *t_sketch_native_imageptr;
typedef struct _sketch_context_struct *t_sketch_context;

typedef struct _sketch_context_info {
    long flags;       /* 2 a depth buffer, 16 the software renderer */
    long targettype;  /* nonzero: no drawing port is current afterwards */
    long renderer_id; /* out: the renderer's id */
    t_sketch_context share;
} t_sketch_context_info;

/* Makes the classes "sketch", "sketch_image" and the two stroke classes; run at start-up. */
QIB_API void sketch_init(void);

/* ---- Native images ---- */
QIB_API t_sketch_native_imageptr sketch_native_image_new(long width, long height);
QIB_API void sketch_native_image_free(t_sketch_native_imageptr image);
QIB_API unsigned char *sketch_native_image_getdata(t_sketch_native_imageptr image);
QIB_API long sketch_native_image_getformat(t_sketch_native_imageptr image);
QIB_API long sketch_native_image_getwidth(t_sketch_native_imageptr image);
QIB_API long sketch_native_image_getheight(t_sketch_native_imageptr image);
QIB_API long sketch_native_image_getrowstride(t_sketch_native_imageptr image);
QIB_API long sketch_native_image_getpixelchar(t_sketch_native_imageptr image, long x, long y,
                                              unsigned char *rgba);
QIB_API long sketch_native_image_setpixelchar(t_sketch_native_imageptr image, long x, long y,
                                              const unsigned char *rgba);
QIB_API long sketch_native_image_getpixelfloat(t_sketch_native_imageptr image, long x, long y, float *rgba);
QIB_API long sketch_native_image_setpixelfloat(t_sketch_native_imageptr image, long x, long y,
                                               const float *rgba);
QIB_API long sketch_native_image_clearchar(t_sketch_native_imageptr image, const unsigned char *rgba);
QIB_API long sketch_native_image_clearfloat(t_sketch_native_imageptr image, const float *rgba);
QIB_API long sketch_native_image_clearchannelchar(t_sketch_native_imageptr image, long channel,
                                                  unsigned char value);
QIB_API long sketch_native_image_clearchannelfloat(t_sketch_native_imageptr image, long channel, float value);
/* flags: 1 the source is doubled, 2 the destination is doubled, 4 blend, 8 alpha replaces the source's */
QIB_API long sketch_native_image_copypixels(t_sketch_native_imageptr dst, t_sketch_native_imageptr src,
                                            long flags, long dstx, long dsty, long dstwidth, long dstheight,
                                            long srcx, long srcy, long srcwidth, long srcheight, float alpha);
/* flags: 4 blend, 16 invert */
QIB_API long sketch_native_image_copychannel(t_sketch_native_imageptr dst, t_sketch_native_imageptr src,
                                             long flags, long dstchannel, long srcchannel, float amount);
QIB_API long sketch_native_image_adjustchannel(t_sketch_native_imageptr image, long channel, float scale,
                                               float offset);
QIB_API long sketch_native_image_channel_sym2int(t_symbol *s);
QIB_API long sketch_native_image_flip(t_sketch_native_imageptr image, long horizontal, long vertical);
QIB_API long sketch_native_image_swapxy(t_sketch_native_imageptr dst, t_sketch_native_imageptr src);
/* Describes the image to the resampler (4 planes of 8 bits, its own row stride); -1 for a null
 * image or record, else 0. */
QIB_API long sketch_native_image_to_bitwrap(t_sketch_native_imageptr image, t_bitwrap *bw);

/* ---- Off-screen contexts ---- */
QIB_API void sketch_sys_init(void);
QIB_API long which_apple_sw_renderer(void);
QIB_API t_sketch_context sketch_create_context(t_sketch_native_imageptr target, t_sketch_context_info *info);
QIB_API long sketch_destroy_context(t_sketch_context ctx);
QIB_API long sketch_setcontext_sys(t_sketch_context ctx);
QIB_API t_sketch_context sketch_getcontext_sys(void);
QIB_API long sketch_update_context(t_sketch_context ctx);
QIB_API long sketch_swap_buffers(t_sketch_context ctx);

/* ---- Spline curves ---- */
typedef struct _spline_curve {
    long flags; /* 1 closed */
    long dim;
    long *order; /* per dimension: the degree, or below 1 for a constant */
    t_linklist *points;
    void *auxdata;
} t_spline_curve;

typedef struct _spline_curve_point {
    long flags;
    long dim;
    double *data;
    void *auxdata;
} t_spline_curve_point;

typedef struct _spline_curve_dim_eval {
    long size;
    long count;
    double *vals;
} t_spline_curve_dim_eval;

typedef struct _spline_curve_eval {
    long dim;
    t_spline_curve_dim_eval **data;
} t_spline_curve_eval;

typedef struct _spline_curve_point_iter_data {
    long dim;
    long size;
    long index;
    double *data;
} t_spline_curve_point_iter_data;

QIB_API t_spline_curve *spline_curve_new(int32_t dim, int32_t order);
QIB_API void spline_curve_free(t_spline_curve *curve);
QIB_API t_spline_curve_point *spline_curve_point_new(int32_t dim, const t_spline_curve_point *src);
QIB_API void spline_curve_point_free(t_spline_curve_point *point);
QIB_API long spline_curve_point_iter(t_spline_curve_point *point, t_spline_curve_point_iter_data *iter);
QIB_API void spline_curve_evaluate(t_spline_curve *curve, int32_t steps, t_spline_curve_eval **result);
QIB_API void spline_curve_eval_free(t_spline_curve_eval *eval);
QIB_API void bspl_to_points(int32_t k, int32_t n, const double *coeff, const double *knots, int32_t steps,
                            double *out, int32_t *count);
QIB_API double deboor(int32_t k, const double *coeff, const double *knots, double u, int32_t i);

QIB_EXTERN_C_END

#endif
