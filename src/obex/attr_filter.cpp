// Ready-made attribute filters: clip-and-scale, and one that calls a function.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "obex/attribute.h"
#include "obex/obex.h"
#include "kernel/trunc_long.h"

namespace qib {
namespace {

// Builds two kinds of filter object that an attribute can run over its atoms on a read or a write:
// one scales and clips numbers, the other passes the atoms to a C function. attr_filter_init
// registers both classes and must run after attribute_init, since the clip settings are themselves
// attributes. The attr_addfilter functions then create a filter, fill in its settings and hand it
// to attr_filterset or attr_filterget. From then on the attribute owns the filter and reaches it
// through its "filter" method.
struct Clip {
    t_object ob;
    void *obex;
    t_symbol *type;
    double scale;
    double min;
    double max;
    unsigned char usescale;
    unsigned char usemin;
    unsigned char usemax;
};

struct Proc {
    t_object ob;
    attr_filter_procfn proc;
};

t_class *s_clip = nullptr;
t_class *s_proc = nullptr;

// The defaults clip to 0..1 without scaling and treat the attribute as a double; add_clip
// overwrites the type, the bounds and their switches.
void *clip_new()
{
    auto *x = static_cast<Clip *>(object_alloc(s_clip));
    if (!x)
        return nullptr;
    x->type = _sym_float64;
    x->scale = 1.0;
    x->min = 0.0;
    x->max = 1.0;
    x->usescale = 0;
    x->usemin = 1;
    x->usemax = 1;
    return x;
}

void nothing_free(void *) {}

// Rewrites the atoms in place. Scaling comes before clipping, so the bounds apply to the scaled
// value: with scale 0.01 and bounds 0..1, an input of 250 becomes 2.5 and is then cut to 1.
t_ptr_int clip_filter(Clip *x, long ac, t_atom *av, void *, void *)
{
    if (!x)
        return QIB_ERR_INVALID_PTR;
    bool integer = x->type == _sym_char || x->type == _sym_long;
    bool real = x->type == _sym_float32 || x->type == _sym_float64;
    // Symbols, objects and other non-numeric types pass through unchanged, and this counts as
    // success.
    if (!integer && !real)
        return 0;
    for (long i = 0; i < ac && av; ++i) {
        float v = atom_getfloat(av + i);
        if (x->usescale)
            v = static_cast<float>(v * x->scale);
        if (x->usemin && v < x->min)
            v = static_cast<float>(x->min);
        if (x->usemax && v > x->max)
            v = static_cast<float>(x->max);
        // The result goes back in the atom kind that matches the attribute's type, so integer
        // attributes do not receive float atoms.
        if (integer)
            atom_setlong(av + i, qib::trunc_long(v));
        else
            atom_setfloat(av + i, v);
    }
    return 0;
}

void *proc_new(attr_filter_procfn proc)
{
    auto *x = static_cast<Proc *>(object_alloc(s_proc));
    if (x)
        x->proc = proc;
    return x;
}

// The filter message carries the atoms first and the object and attribute after them, while the C
// function expects object and attribute first; this method reorders them. A filter without a
// function returns an error and leaves the atoms as they were.
t_ptr_int proc_filter(Proc *x, long ac, t_atom *av, void *obj, void *attr)
{
    if (!x || !x->proc || !obj || !attr)
        return QIB_ERR_INVALID_PTR;
    return x->proc(obj, attr, ac, av);
}

t_ptr_int proc_setproc(Proc *x, attr_filter_procfn proc)
{
    if (x)
        x->proc = proc;
    return 0;
}

// Shared worker behind the clip functions: set chooses between the write and the read filter, and
// scaled decides whether scale is used at all.
t_qib_err add_clip(t_attr *a, bool set, bool scaled, double scale, double lower, double upper, long usemin,
                   long usemax)
{
    if (!a)
        return QIB_ERR_GENERIC;
    void *f = object_new(gensym("nobox"), gensym("attr_filter_clip"));
    if (!f)
        return QIB_ERR_GENERIC;
    // The filter copies the attribute's type at this point, and clip_filter later picks integer,
    // float or no action from that copy.
    object_attr_setsym(f, gensym("type"), attr_gettype(a));
    object_attr_setfloat(f, gensym("min"), lower);
    object_attr_setfloat(f, gensym("max"), upper);
    object_attr_setchar(f, gensym("usemin"), static_cast<unsigned char>(usemin != 0));
    object_attr_setchar(f, gensym("usemax"), static_cast<unsigned char>(usemax != 0));
    if (scaled) {
        // Stored as doubles directly: the scale must not pass through a 32-bit atom float.
        static_cast<Clip *>(f)->scale = scale;
        object_attr_setchar(f, gensym("usescale"), 1);
    }
    // Ownership moves to the attribute only on success. After a failure the filter still belongs
    // to this function and has to be freed here.
    if ((set ? attr_filterset(a, f) : attr_filterget(a, f)) != 0) {
        object_free(f);
        return QIB_ERR_GENERIC;
    }
    return QIB_ERR_NONE;
}

t_qib_err add_proc(t_attr *a, attr_filter_procfn proc, bool set)
{
    if (!a)
        return QIB_ERR_GENERIC;
    void *f = object_new(gensym("nobox"), gensym("attr_filter_proc"), proc);
    if (!f)
        return QIB_ERR_GENERIC;
    if ((set ? attr_filterset(a, f) : attr_filterget(a, f)) != 0) {
        object_free(f);
        return QIB_ERR_GENERIC;
    }
    return QIB_ERR_NONE;
}

} // namespace

void attr_filter_init()
{
    s_clip = class_new("attr_filter_clip", reinterpret_cast<method>(clip_new),
                       reinterpret_cast<method>(nothing_free), sizeof(Clip), nullptr, ARG_DIRECT, 0);
    if (s_clip) {
        // The Clip struct reserves a pointer for the obex, and the class must be told where that
        // pointer sits.
        class_obexoffset_set(s_clip, offsetof(Clip, obex));
        add_direct<&clip_filter>(s_clip, "filter");
        class_addattr(s_clip,
                      attr_offset_new("type", _sym_symbol, 0, nullptr, nullptr, offsetof(Clip, type)));
        class_addattr(s_clip,
                      attr_offset_new("scale", _sym_float64, 0, nullptr, nullptr, offsetof(Clip, scale)));
        class_addattr(s_clip, attr_offset_new("min", _sym_float64, 0, nullptr, nullptr, offsetof(Clip, min)));
        class_addattr(s_clip, attr_offset_new("max", _sym_float64, 0, nullptr, nullptr, offsetof(Clip, max)));
        // The three switches are single bytes, so they are declared as char; a wider type would
        // overwrite the neighbouring fields.
        class_addattr(s_clip,
                      attr_offset_new("usescale", _sym_char, 0, nullptr, nullptr, offsetof(Clip, usescale)));
        class_addattr(s_clip,
                      attr_offset_new("usemin", _sym_char, 0, nullptr, nullptr, offsetof(Clip, usemin)));
        class_addattr(s_clip,
                      attr_offset_new("usemax", _sym_char, 0, nullptr, nullptr, offsetof(Clip, usemax)));
        class_register(gensym("nobox"), s_clip);
    }
    s_proc = class_new("attr_filter_proc", reinterpret_cast<method>(proc_new),
                       reinterpret_cast<method>(nothing_free), sizeof(Proc), nullptr, ARG_DIRECT, 0);
    if (s_proc) {
        add_direct<&proc_filter>(s_proc, "filter");
        add_direct<&proc_setproc>(s_proc, "setproc");
        class_register(gensym("nobox"), s_proc);
    }
}

} // namespace qib

extern "C" {

void *attr_filter_clip_new(void) { return object_new(gensym("nobox"), gensym("attr_filter_clip")); }

void *attr_filter_proc_new(attr_filter_procfn proc) { return qib::proc_new(proc); }

t_qib_err attr_addfilterset_clip(t_attr *a, double lower, double upper, long usemin, long usemax)
{
    return qib::add_clip(a, true, false, 1.0, lower, upper, usemin, usemax);
}
t_qib_err attr_addfilterget_clip(t_attr *a, double lower, double upper, long usemin, long usemax)
{
    return qib::add_clip(a, false, false, 1.0, lower, upper, usemin, usemax);
}
t_qib_err attr_addfilterset_clip_scale(t_attr *a, double scale, double lower, double upper, long usemin,
                                       long usemax)
{
    return qib::add_clip(a, true, true, scale, lower, upper, usemin, usemax);
}
t_qib_err attr_addfilterget_clip_scale(t_attr *a, double scale, double lower, double upper, long usemin,
                                       long usemax)
{
    return qib::add_clip(a, false, true, scale, lower, upper, usemin, usemax);
}
t_qib_err attr_addfilter_clip(t_attr *a, double lower, double upper, long usemin, long usemax)
{
    return attr_addfilterset_clip(a, lower, upper, usemin, usemax);
}
t_qib_err attr_addfilter_clip_scale(t_attr *a, double scale, double lower, double upper, long usemin,
                                    long usemax)
{
    // The write filter scales and clips, while the read filter only undoes the scale, with both
    // bounds switched off. With scale 2, writing 0.25 stores 0.5 and reading multiplies by 0.5 to
    // give 0.25 again. A scale of 0 has no inverse, so no read filter is added.
    t_qib_err r = attr_addfilterset_clip_scale(a, scale, lower, upper, usemin, usemax);
    if (r == 0 && scale != 0)
        r = attr_addfilterget_clip_scale(a, 1.0 / scale, 0, 0, 0, 0);
    return r;
}
t_qib_err attr_addfilterset_proc(t_attr *a, attr_filter_procfn proc) { return qib::add_proc(a, proc, true); }
t_qib_err attr_addfilterget_proc(t_attr *a, attr_filter_procfn proc) { return qib::add_proc(a, proc, false); }

} // extern "C"
