/* qib plug-in interface: sound-file headers, image import, off-screen buffers and image resampling.
 *
 * Sound files: sndfile_info reads what a WAVE, AIFF/AIFC, NeXT/Sun or Sound Designer II file holds
 * (rate, channels, sample size, encoding, byte order, where the samples are) without reading them.
 * Image import draws a PNG, JPEG, GIF or classic picture file into an off-screen world. The
 * resampler scales four-plane 8-bit bitmaps with a separable filter.
 *
 * Threads: sound-file and image calls and off-screen buffers are main-thread only; bitwrap_interp
 * touches only its arguments and may run on any thread once bitwrap_init has run.
 */
#ifndef QIB_MEDIA_H
#define QIB_MEDIA_H

#include "qib_files.h"
#include "qib_window.h"

QIB_EXTERN_C_BEGIN

/* ---- Sound-file headers ---- */

typedef struct _sndfileinfo {
    int32_t sr;        /* sample rate in whole hertz */
    int32_t length;    /* bytes of sample data */
    int32_t sampsize;  /* bytes per sample */
    t_fourcc filetype; /* the type that chose the reader */
    t_fourcc comptype; /* "NONE", "UNSN", "FL32", "FL64", "ULAW", "ALAW" or "????" */
    t_fourcc format;   /* not set by the readers */
    char name[128];
    int32_t byteswap; /* 1: samples stored most significant byte first */
    int32_t nchans;
    int32_t frames; /* length / (sampsize * nchans) */
    /* AIFF only. Set either to any non-null value to ask for a copy of the INST or MARK chunk;
     * the AIFF reader sets both to null, then to blocks made with sysmem_newptr (the caller frees
     * them) when the file holds the chunks. Other readers leave both as they were passed. */
    char *inst;
    char *markers;
    int32_t framesize; /* sampsize * nchans */
    int32_t offset;    /* file offset of the first sample byte */
} t_sndfileinfo;

/* 0 when a sample size and channel count were found, else -1 or the file layer's error. A type of
 * 0 asks the file's type first; a file with neither a stored type nor a known suffix is sniffed. */
QIB_API short soundfile_info(const char *name, short path, t_fourcc type, t_sndfileinfo *info);
QIB_API short soundfile_getinfo(const t_fspec *fs, t_fourcc type, t_sndfileinfo *info);
QIB_API short sndfile_info(const char *filename, short vol, t_fourcc type, t_sndfileinfo *info);

/* The readers over a file opened for reading; the caller closes it. */
QIB_API short wave_getinfo(t_filehandle fh, t_sndfileinfo *info);
QIB_API short aiff_getinfo(t_filehandle fh, t_sndfileinfo *info);
QIB_API short au_getinfo(t_filehandle fh, t_sndfileinfo *info);
QIB_API short sd2_getinfo(t_filehandle fh, const char *name, short path, t_sndfileinfo *info);

QIB_API double aiff_extended80ToDouble(const unsigned char *ext80); /* 10 bytes, big-endian */
QIB_API short sf_guid_equal(const unsigned char *a, const unsigned char *b);
QIB_API void sf_guid_swapbyteorder(unsigned char *guid);
QIB_API void sf_guid_fixbyteorder(unsigned char *guid);

/* ---- Image import ---- */

typedef struct _qti_extra t_qti_extra;
typedef void *t_gworld; /* a port or off-screen world of the drawing layer */

QIB_API short qtimage_open(const char *name, short path, t_gworld *gp, t_qti_extra *p);
QIB_API short qtimage_getrect(const char *name, short path, t_rect *r, t_qti_extra *p);
QIB_API void qtimage_init(void);
QIB_API t_qti_extra *qti_extra_new(void);
QIB_API void qti_extra_free(t_qti_extra *p);
QIB_API long qti_extra_scalemode_get(t_qti_extra *p, long *mode);
QIB_API long qti_extra_scalemode_set(t_qti_extra *p, long mode);
QIB_API long qti_extra_matrix_get(t_qti_extra *p, int32_t *matrix9);
QIB_API long qti_extra_matrix_set(t_qti_extra *p, const int32_t *matrix9);
QIB_API long qti_extra_rect_get(t_qti_extra *p, t_rect *r);
QIB_API long qti_extra_rect_set(t_qti_extra *p, const t_rect *r);
QIB_API long qti_extra_time_get(t_qti_extra *p, double *ms);
QIB_API long qti_extra_time_set(t_qti_extra *p, double ms);
QIB_API long qti_extra_flags_get(t_qti_extra *p, long *flags);
QIB_API long qti_extra_flags_set(t_qti_extra *p, long flags);
/* Writes the handle to a new temporary file and names it in *fs; 0 or an error code. */
QIB_API short handle2tempfile(t_fspec *fs, t_fourcc type, t_handle h, const char *filename);

/* ---- Off-screen buffers ---- */

typedef struct _offscreen t_offscreen;

QIB_API t_offscreen *off_new(t_gworld port);
QIB_API void off_free(t_offscreen *o);
QIB_API void off_size(t_offscreen *o);
QIB_API void off_setdest(t_offscreen *o, t_gworld dest);
QIB_API void PreparePort(t_offscreen *o);
QIB_API void CleanupPort(t_offscreen *o);
QIB_API void EraseOffScreen(t_offscreen *o);
QIB_API void off_copy(t_offscreen *o);
QIB_API void off_copyrect(t_offscreen *o, const t_rect *r);
QIB_API void off_tooff(t_offscreen *o, t_gworld src, const t_rect *srcr, const t_rect *dstr);
QIB_API void off_maxrect(t_offscreen *o, const t_rect *a, const t_rect *b, t_rect *maxRect);
QIB_API t_gworld off_world(t_offscreen *o);

/* ---- Sprites ----
 * A sprite owns a rectangle of an off-screen buffer (in the window's coordinates), a priority
 * and a drawing function of its owner's; the buffer keeps its sprites sorted by priority, lowest
 * first, and draws them in that order, so a higher number is on top. A sprite of a buffer that
 * was freed is detached: its calls do nothing. While the buffer has no destination (its window
 * is closed) sprites draw into the buffer only. Main thread only. */

typedef struct _sprt t_sprite;
typedef void (*t_spriteproc)(void *assoc, t_sprite *s); /* draws into the current port */

struct _sprt {
    t_object s_ob;
    t_gworld s_dest; /* the buffer's destination when the sprite was made */
    t_rect s_rect;
    void *s_mask;   /* not used */
    void *s_rgn;    /* null */
    short s_number; /* the priority */
    char s_drawn;
    char s_change; /* set by the owner when it moves the sprite; cleared after each drawing */
    t_spriteproc s_proc;
    int32_t s_frame;      /* for the owner's drawing function */
    int32_t s_misc;       /* free for the owner */
    void *s_assoc;        /* the owner, passed to s_proc */
    t_offscreen *s_owner; /* null once the buffer is freed */
    t_sprite *s_prev, *s_next;
};

/* Makes a sprite on the buffer and links it by priority; nothing is drawn. Null without a buffer. */
QIB_API t_sprite *sprite_new(void *assoc, t_offscreen *owner, short priority, const t_rect *r,
                             t_spriteproc proc);
/* Moves the sprite to r; frame -1 keeps its frame. */
QIB_API void sprite_rect(t_sprite *s, const t_rect *r, long frame, long change);
/* Links the sprite again at a new priority and redraws the whole buffer. */
QIB_API void sprite_newpriority(t_sprite *s, short priority);
QIB_API void sprite_draw(t_sprite *s);
QIB_API void sprite_erase(t_sprite *s);
QIB_API void sprite_moveto(t_sprite *s, short h, short v);
QIB_API void sprite_move(t_sprite *s, short dh, short dv);
QIB_API void sprite_redraw(t_sprite *s, short dh, short dv, long frame, long change);
QIB_API void sprite_smartfill(t_sprite *s, const t_rect *r);
/* Erases the buffer, draws every sprite in order and copies the buffer to its destination. */
QIB_API void offscreen_update(t_offscreen *o);

/* ---- Graphic windows ----
 * A named drawing window ("graphic NAME") whose contents are kept in an off-screen buffer that
 * plug-ins draw into with sprites. Several graphic objects of one name share the window and the
 * buffer; the name is bound to the first of them. Main thread only. */

typedef struct _gwind {
    t_object g_ob;
    t_wind *g_wind;
    short g_style; /* 0 plain; nonzero: the window can be resized */
    t_point g_last;
    void *g_palette;
    char g_inited;
    char g_mousein;
    t_symbol *g_sym;
    t_object *g_assoc;  /* the object that made it through gwind_new, or null */
    t_offscreen *g_off; /* null when the window was not visible to make it */
    struct _gwind *g_next;
} t_gwind;

/* A graphic without buffer, bound to the name without a check (left, top, bottom, right). */
QIB_API t_gwind *gwind_new(t_object *assoc, t_symbol *name, short style, short left, short top, short bottom,
                           short right);
/* The graphic bound to the name, or null when the name is null, unbound or names something else. */
QIB_API t_gwind *gwind_get(t_symbol *name);
/* Makes the window's port current; answers the previous port, or null when the window is hidden. */
QIB_API void *gwind_setport(t_gwind *g);
/* Whether the window's owner is a graphic. */
QIB_API long isgwind(t_wind *w);

/* ---- Image resampling ---- */

typedef struct _bitwrap {
    unsigned char *data; /* the top-left pixel's first byte */
    int32_t width;
    int32_t height;
    int32_t rowbytes;
    int32_t planes; /* bytes per pixel */
    int32_t bits;   /* bits per plane */
    int32_t format; /* 0; not interpreted */
    void *reserved;
} t_bitwrap;

typedef struct _bitwrap_contrib {
    int32_t pixel;
    double weight;
} t_bitwrap_contrib;

typedef struct _bitwrap_clist {
    int32_t n;
    t_bitwrap_contrib *p;
} t_bitwrap_clist;

typedef double (*t_bitwrap_filterfun)(double t);

QIB_API long bitwrap_set(t_bitwrap *bw, unsigned char *data, long width, long height, long rowbytes,
                         long planes, long bits);
QIB_API long bitwrap_data_set(t_bitwrap *bw, unsigned char *data);
QIB_API unsigned char *bitwrap_data_get(t_bitwrap *bw);
QIB_API long bitwrap_width_set(t_bitwrap *bw, long v);
QIB_API long bitwrap_width_get(t_bitwrap *bw);
QIB_API long bitwrap_height_set(t_bitwrap *bw, long v);
QIB_API long bitwrap_height_get(t_bitwrap *bw);
QIB_API long bitwrap_rowbytes_set(t_bitwrap *bw, long v);
QIB_API long bitwrap_rowbytes_get(t_bitwrap *bw);
QIB_API long bitwrap_planecount_set(t_bitwrap *bw, long v);
QIB_API long bitwrap_planecount_get(t_bitwrap *bw);
QIB_API long bitwrap_bitdepth_set(t_bitwrap *bw, long v);
QIB_API long bitwrap_bitdepth_get(t_bitwrap *bw);
QIB_API long bitwrap_wrap_gworld(t_bitwrap *bw, t_gworld gw, const t_rect *r);
/* 0, or -1 for descriptors that differ or are not four 8-bit planes, a 1-pixel side, or no filter. */
QIB_API long bitwrap_interp(const t_bitwrap *src, t_bitwrap *dst, t_bitwrap_filterfun filterfun,
                            double fwidth);
QIB_API t_bitwrap_filterfun bitwrap_filter_default(const t_bitwrap *src, const t_bitwrap *dst);
QIB_API void bitwrap_init(void);
QIB_API void bitwrap_quit(void);

QIB_API double bitwrap_filter_filter(double t);
QIB_API double bitwrap_box_filter(double t);
QIB_API double bitwrap_triangle_filter(double t);
QIB_API double bitwrap_bell_filter(double t);
QIB_API double bitwrap_bspline_filter(double t);
QIB_API double bitwrap_mitchell_filter(double t);
QIB_API double bitwrap_lanczos3_filter(double t);
QIB_API double bitwrap_sinc(double x);

QIB_EXTERN_C_END

#endif
