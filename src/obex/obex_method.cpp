// Sending by selector to any object: object_method with pointer-sized words, and typed sending
// with atoms through the methods' real prototypes.
#include <cstdarg>

#include "kernel/live.h"
#include "obex/attribute.h"
#include "obex/obex.h"
#include "obex/registration.h"
#include "obex/upcalls.h"

namespace qib {

namespace {

constexpr std::uint32_t kPlkMarker = 0x504C4B21; // 'PLK!'

void *(*s_plk_method)(void *x, t_symbol *s, long n, const t_ptr_int *w) = nullptr;
method s_plk_getmethod = nullptr;

std::uint32_t type_word(const void *x)
{
    return static_cast<std::uint32_t>(class_marker(static_cast<const t_object *>(x)->o_messlist));
}

// Step 2 of object_method for objects of the newer model; false when nothing answered.
bool obex_send(void *x, t_symbol *s, const t_ptr_int *w, void *&result)
{
    t_class *c = class_of(x);
    if (t_messlist *m = class_mess(c, s)) {
        result = call_direct(m->m_fun, x, w);
        return true;
    }
    {
        void *attr = nullptr;
        bool getter = false;
        if (method fn = attribute_accessor(x, s, &attr, &getter)) {
            t_ptr_int shifted[kMethodWords];
            shifted[0] = reinterpret_cast<t_ptr_int>(attr);
            for (long i = 1; i < kMethodWords; ++i)
                shifted[i] = w[i - 1];
            result = call_direct(fn, x, shifted);
            if (!getter)
                registration_notify(x, _sym_attr_modified, attr);
            return true;
        }
    }
    if (t_messlist *deco = class_mess(c, _sym_decorator)) {
        void *target = call_method<void *(void *, t_symbol *)>(deco->m_fun, x, s);
        if (target) {
            result = object_method_w(target, s, kMethodWords, w);
            return true;
        }
    }
    if (s == _sym_getvalueof) {
        result = reinterpret_cast<void *>(static_cast<t_ptr_int>(
            object_getvalueof_default(x, reinterpret_cast<long *>(w[0]), reinterpret_cast<t_atom **>(w[1]))));
        return true;
    }
    result = nullptr;
    return true;
}

} // namespace

// An uncounted call takes every word a method can have, as the classic calls did: the words past
// the caller's own come from the caller's stack, and the method reads only those it declares. That
// read lies outside what the caller passed, so the address checker is told to let it be.
__attribute__((no_sanitize_address)) long words_from_va(t_ptr_int *w, long n, va_list ap)
{
    for (long i = 0; i < n && i < kMethodWords; ++i)
        w[i] = va_arg(ap, t_ptr_int);
    return n < kMethodWords ? n : kMethodWords;
}

} // namespace qib

using namespace qib;

extern "C" {} // extern "C"

namespace {

// object_method with all 16 words in place.
void *send_words(void *x, t_symbol *s, const t_ptr_int *w)
{
    if (!s) {
        qib_warn("trying to call NULL method");
        return nullptr;
    }
    void *visited = nullptr;
    for (;;) {
        if (!live_contains(x) || !static_cast<t_object *>(x)->o_messlist) {
            if (!visited)
                qib_warn("method %s called on invalid object", s->s_name);
            return nullptr;
        }
        std::uint32_t type = type_word(x);
        if (type == static_cast<std::uint32_t>(kClassMarkerObex)) {
            void *r = nullptr;
            obex_send(x, s, w, r);
            return r;
        }
        if (type == kPlkMarker) {
            obex_plk_init();
            if (s_plk_method)
                return s_plk_method(x, s, kMethodWords, w);
        }
        if (s == _sym_free) {
            freeobject(x);
            return nullptr;
        }
        if (method fn = zgetfn(x, s))
            return call_direct(fn, x, w);
        void *inner = g_obex_up.box_inner(x);
        if (!inner || inner == x || inner == visited)
            return nullptr;
        visited = x;
        x = inner;
    }
}

} // namespace

extern "C" {

void *object_method_w(void *x, t_symbol *s, long n, const t_ptr_int *words)
{
    t_ptr_int w[kMethodWords] = {};
    for (long i = 0; i < n && i < kMethodWords; ++i)
        w[i] = words[i];
    return send_words(x, s, w);
}

void *object_method_n(void *x, t_symbol *s, long n, ...)
{
    t_ptr_int w[kMethodWords] = {};
    va_list ap;
    va_start(ap, n);
    words_from_va(w, n, ap);
    va_end(ap);
    return send_words(x, s, w);
}

// The uncounted form: the header's macro counts the words and calls object_method_n; a caller
// reaching this one passes no count, so all 16 words are taken (those not passed are the
// caller's, which a method declaring fewer parameters never reads).
void *(object_method)(void *x, t_symbol *s, ...)
{
    t_ptr_int w[kMethodWords] = {};
    va_list ap;
    va_start(ap, s);
    words_from_va(w, kMethodWords, ap);
    va_end(ap);
    return send_words(x, s, w);
}

method object_getmethod(void *x, t_symbol *s)
{
    if (!live_contains(x))
        return reinterpret_cast<method>(method_false);
    std::uint32_t type = type_word(x);
    if (type == static_cast<std::uint32_t>(kClassMarkerObex)) {
        method fn = class_method(class_of(x), s);
        if (fn == reinterpret_cast<method>(method_false)) {
            void *attr = nullptr;
            bool getter = false;
            if (method a = attribute_accessor(x, s, &attr, &getter))
                return a;
        }
        return fn;
    }
    if (type == kPlkMarker) {
        obex_plk_init();
        if (s_plk_getmethod)
            return call_method<method(void *, t_symbol *)>(s_plk_getmethod, x, s);
    }
    if (s == _sym_free)
        return reinterpret_cast<method>(freeobject);
    return zgetfn(x, s);
}

t_qib_err object_method_typed(void *x, t_symbol *s, long ac, t_atom *av, t_atom *rv)
{
    if (rv) {
        rv->a_type = A_NOTHING;
        rv->a_w.w_ptr = nullptr;
    }
    if (!s || !live_contains(x))
        return QIB_ERR_INVALID_PTR;
    t_messlist *m = typedmess_lookup(x, s);
    return object_method_typedfun(x, m, s, ac, av, rv);
}

t_qib_err object_method_typedfun(void *x, t_messlist *m, t_symbol *s, long ac, t_atom *av, t_atom *rv)
{
    if (rv) {
        rv->a_type = A_NOTHING;
        rv->a_w.w_ptr = nullptr;
    }
    if (!m)
        return QIB_ERR_GENERIC;
    if (ac < 0)
        ac = 0;
    switch (static_cast<unsigned char>(m->m_type[0])) {
    case ARG_GIMMEBACK:
        if (!rv)
            return QIB_ERR_GENERIC;
        return reinterpret_cast<method_gimmeback>(m->m_fun)(x, s, ac, av, rv);
    case ARG_GIMME:
    case 65:
    case 66:
    case 67:
    case 68:
        reinterpret_cast<method_gimme>(m->m_fun)(x, s, ac, av);
        return QIB_ERR_NONE;
    case ARG_DIRECT:
        return QIB_ERR_GENERIC;
    default:
        typedmess_fun(x, m, s, static_cast<short>(ac > 32767 ? 32767 : ac), av);
        return QIB_ERR_NONE;
    }
}

void obex_plk_init(void)
{
    if (s_plk_method)
        return;
    t_object *plk = symbol_thing(gensym("plimsk"));
    if (!plk || !live_contains(plk))
        return;
    method m = zgetfn(plk, gensym("exp_plk_object_method"));
    method g = zgetfn(plk, gensym("exp_plk_object_getmethod"));
    s_plk_getmethod = g;
    s_plk_method = method_as<void *(void *, t_symbol *, long, const t_ptr_int *)>(m);
}

} // extern "C"
