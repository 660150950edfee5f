// Typed dispatch: a selector and atoms reach a method, checked and converted against the
// method's argument type codes, and the method is called through its real prototype.
#include "kernel/dispatch.h"

#include <cstdarg>

#include "kernel/classes.h"
#include "kernel/live.h"
#include "kernel/trampolines.h"
#include "kernel/trunc_long.h"
#include "kernel/upcalls.h"

namespace qib {

short atoms_from_types(const char *types, va_list ap, t_atom *out)
{
    short n = 0;
    for (const char *t = types; t && *t && n < kTypedAtomsMax; ++t) {
        switch (*t) {
        case 'l':
            out[n].a_type = A_LONG;
            out[n++].a_w.w_long = static_cast<t_atom_long>(va_arg(ap, long));
            break;
        case 'f':
            out[n].a_type = A_FLOAT;
            out[n++].a_w.w_float = static_cast<float>(va_arg(ap, double));
            break;
        case 's':
            out[n].a_type = A_SYM;
            out[n++].a_w.w_sym = va_arg(ap, t_symbol *);
            break;
        case 'o':
            out[n].a_type = A_OBJ;
            out[n++].a_w.w_obj = va_arg(ap, t_object *);
            break;
        default:
            break;
        }
    }
    return n;
}

namespace {

constexpr int kPackWords = 14;

void *call_gimme(void *x, method fn, t_symbol *sel, short argc, t_atom *argv)
{
    void *r;
    if (x == g_qib_qnewobj) {
        r = call_method<void *(t_symbol *, std::intptr_t, t_atom *)>(fn, sel, argc, argv);
        g_qib_newest = static_cast<t_object *>(r);
    } else {
        r = call_method<void *(void *, t_symbol *, std::intptr_t, t_atom *)>(fn, x, sel, argc, argv);
    }
    return r;
}

bool is_hash_symbol(const t_atom &a)
{
    return a.a_type == A_SYM && a.a_w.w_sym && a.a_w.w_sym->s_name[0] == '#';
}

} // namespace

} // namespace qib

using namespace qib;

extern "C" {

void *nullfn(void) { return nullptr; }

t_messlist *getml(void *x, t_symbol *sel)
{
    for (t_messlist *m = static_cast<t_object *>(x)->o_messlist; m->m_sym; ++m)
        if (m->m_sym == sel)
            return m;
    return nullptr;
}

t_messlist *typedmess_lookup(void *x, t_symbol *sel)
{
    if (!live_contains(x)) {
        bug("typedmess: %s: corrupt object", sel ? sel->s_name : "");
        return nullptr;
    }
    auto *o = static_cast<t_object *>(x);
    t_messlist *anything = nullptr;
    t_messlist *intm = nullptr;
    for (t_messlist *m = o->o_messlist; m->m_sym; ++m) {
        if (m->m_sym == sel) {
            if (m->m_type[0] == ARG_DIRECT)
                if (t_messlist *w = g_kernel_up.typedwrapper(class_of(o), sel))
                    return w;
            return m;
        }
        if (!anything && m->m_sym == ps_anything)
            anything = m;
        if (!intm && m->m_sym == ps_int)
            intm = m;
    }
    t_class *c = class_of(o);
    if (!(c->c_flags & CLASS_FLAG_NOATTRIBUTES)) {
        bool refused = false;
        if (t_messlist *m = g_kernel_up.attr_method(x, sel, &refused))
            return m;
        if (refused)
            return nullptr;
    }
    if (anything)
        return anything;
    static t_symbol *ps_fix = gensym("fix");
    if (sel == ps_fix && intm)
        return intm;
    qib_error("%s: doesn't understand \"%s\"", c->c_sym ? c->c_sym->s_name : "?", sel->s_name);
    return nullptr;
}

static void *typedmess_converted(void *x, t_messlist *m, t_symbol *sel, short argc, t_atom *argv);

void *typedmess_fun(void *x, t_messlist *m, t_symbol *sel, short argc, t_atom *argv)
{
    // One number to a method that takes just that number: the call the trampoline would make,
    // without the frame the conversion of arguments needs.
    if (argc == 1 && m->m_type[1] == 0 && x != g_qib_qnewobj) {
        const char t = m->m_type[0];
        if ((t == ARG_LONG || t == ARG_LONG_OPT) && argv[0].a_type == A_LONG)
            return call_method<void *(void *, std::intptr_t)>(m->m_fun, x, argv[0].a_w.w_long);
        if ((t == ARG_FLOAT || t == ARG_FLOAT_OPT) && argv[0].a_type == A_FLOAT)
            return call_method<void *(void *, double)>(m->m_fun, x, static_cast<double>(argv[0].a_w.w_float));
    }
    return typedmess_converted(x, m, sel, argc, argv);
}

// Every other message: each atom converted to what the method's argument codes ask for.
[[gnu::noinline]] static void *typedmess_converted(void *x, t_messlist *m, t_symbol *sel, short argc,
                                                   t_atom *argv)
{
    t_class *c = class_of(x);
    const char *cname = c->c_sym ? c->c_sym->s_name : "?";
    CallArg args[kMaxCallArgs];
    unsigned n = 0, doubles = 0;
    int words = 0;
    int i = 0;
    int ti = 0;
    if (argc < 0)
        argc = 0;
    auto type_at = [&](int k) -> int { return k < 8 ? static_cast<unsigned char>(m->m_type[k]) : 0; };

    for (; i < argc; ++i, ++ti) {
        int code = type_at(ti);
        const t_atom &a = argv[i];
        switch (code) {
        case 0:
            qib_warn("%s: extra arguments for message \"%s\"", cname, sel->s_name);
            i = argc;
            --ti;
            goto packed;
        case ARG_LONG:
        case ARG_LONG_OPT: {
            t_atom_long v;
            if (a.a_type == A_LONG)
                v = a.a_w.w_long;
            else if (a.a_type == A_FLOAT)
                v = qib::trunc_long(a.a_w.w_float);
            else if (is_hash_symbol(a))
                v = 0;
            else {
                qib_error("%s: bad arguments for message \"%s\"", cname, sel->s_name);
                return nullptr;
            }
            args[n++].w = v;
            words += 1;
            break;
        }
        case ARG_FLOAT:
        case ARG_FLOAT_OPT: {
            double v;
            if (a.a_type == A_FLOAT)
                v = a.a_w.w_float;
            else if (a.a_type == A_LONG)
                v = a.a_w.w_long;
            else if (is_hash_symbol(a))
                v = 0.0;
            else {
                post("%s: bad arguments for message \"%s\"", cname, sel->s_name);
                return nullptr;
            }
            doubles |= 1u << n;
            args[n++].d = v;
            words += 2;
            break;
        }
        case ARG_SYM:
        case ARG_SYM_OPT:
            if (a.a_type != A_SYM) {
                post("%s: bad arguments for message \"%s\"", cname, sel->s_name);
                return nullptr;
            }
            args[n++].w = reinterpret_cast<std::intptr_t>(a.a_w.w_sym);
            words += 1;
            break;
        case ARG_OBJ: {
            t_object *obj;
            if (a.a_type == A_OBJ)
                obj = a.a_w.w_obj;
            else if (a.a_type == A_SYM) {
                obj = symbol_thing(a.a_w.w_sym);
                if (!obj) {
                    qib_error("%s: no such object", a.a_w.w_sym->s_name);
                    return nullptr;
                }
                if (!live_contains(obj)) {
                    bug("%s: garbage object", a.a_w.w_sym->s_name);
                    return nullptr;
                }
            } else {
                qib_error("%s: bad arguments for message \"%s\"", cname, sel->s_name);
                return nullptr;
            }
            args[n++].w = reinterpret_cast<std::intptr_t>(obj);
            words += 1;
            break;
        }
        case ARG_GIMME:
        case 65:
        case 66:
        case 67:
        case 68:
            return call_gimme(x, m->m_fun, sel, argc, argv);
        default:
            bug("unknown message argument type");
            return nullptr;
        }
    }
    // Atoms used up: the remaining codes give defaults or are missing.
    for (;; ++ti) {
        int code = type_at(ti);
        if (code == 0)
            break;
        if (code == ARG_LONG_OPT) {
            args[n++].w = 0;
            words += 1;
        } else if (code == ARG_FLOAT_OPT) {
            doubles |= 1u << n;
            args[n++].d = 0.0;
            words += 2;
        } else if (code == ARG_SYM_OPT) {
            args[n++].w = reinterpret_cast<std::intptr_t>(ps_);
            words += 1;
        } else if (code == ARG_GIMME || (code >= 65 && code <= 68)) {
            return call_gimme(x, m->m_fun, sel, argc, argv);
        } else if (code >= 1 && code <= 4) {
            qib_error("%s: missing arguments for message \"%s\"", cname, sel->s_name);
            return nullptr;
        } else {
            bug("unknown message argument type");
            return nullptr;
        }
        if (ti >= 7)
            break;
    }
packed:
    if (words >= kPackWords) {
        qib_error("%s: message too long (\"%s\")", cname, sel->s_name);
        return nullptr;
    }
    bool registry = x == g_qib_qnewobj;
    void *r = trampoline(!registry, n, doubles)(m->m_fun, x, args);
    if (registry)
        g_qib_newest = static_cast<t_object *>(r);
    return r;
}

void *typedmess(void *x, t_symbol *sel, short argc, t_atom *argv)
{
    t_messlist *m = typedmess_lookup(x, sel);
    if (!m)
        return nullptr;
    return typedmess_fun(x, m, sel, argc, argv);
}

static void *funcall_atoms(method fn, void *x, bool with_receiver, t_symbol *sel, short argc, t_atom *argv)
{
    CallArg args[3];
    unsigned doubles = 0;
    int sig = 0;
    bool has_float = false;
    bool ok = argc >= 1 && argc <= 3;
    for (int i = 0; ok && i < argc; ++i) {
        switch (argv[i].a_type) {
        case A_LONG:
            args[i].w = argv[i].a_w.w_long;
            sig |= 1 << (4 * i);
            break;
        case A_FLOAT:
            args[i].d = argv[i].a_w.w_float;
            doubles |= 1u << i;
            has_float = true;
            sig |= 2 << (4 * i);
            break;
        case A_SYM:
            args[i].w = reinterpret_cast<std::intptr_t>(argv[i].a_w.w_sym);
            sig |= 3 << (4 * i);
            break;
        default:
            ok = false;
        }
    }
    if (!ok || !has_float) {
        qib_error("%s: %d: unknown argument combination", sel ? sel->s_name : "", sig);
        return nullptr;
    }
    return trampoline(with_receiver, static_cast<unsigned>(argc), doubles)(fn, x, args);
}

void *funcall(method fn, t_symbol *sel, short argc, t_atom *argv)
{
    return funcall_atoms(fn, nullptr, false, sel, argc, argv);
}

void *ob_funcall(method fn, void *x, t_symbol *sel, short argc, t_atom *argv)
{
    return funcall_atoms(fn, x, true, sel, argc, argv);
}

method getfn(void *x, t_symbol *sel)
{
    if (!live_contains(x)) {
        bug("getfn (%s): corrupt object", sel->s_name);
        return reinterpret_cast<method>(nullfn);
    }
    if (t_messlist *m = getml(x, sel))
        return m->m_fun;
    qib_error("%s: doesn't understand \"%s\"", class_of(x)->c_sym->s_name, sel->s_name);
    return reinterpret_cast<method>(nullfn);
}

method egetfn(void *x, t_symbol *sel)
{
    if (!live_contains(x)) {
        bug("egetfn (%s): corrupt object", sel->s_name);
        return reinterpret_cast<method>(nullfn);
    }
    if (t_messlist *m = getml(x, sel))
        return m->m_fun;
    return reinterpret_cast<method>(nullfn);
}

method zgetfn(void *x, t_symbol *sel)
{
    if (!live_contains(x)) {
        bug("zgetfn (%s): corrupt object", sel->s_name);
        return reinterpret_cast<method>(nullfn);
    }
    if (t_messlist *m = getml(x, sel))
        return m->m_fun;
    return nullptr;
}

void *vfun(void *x, method fn, t_symbol *sel, const char *types, ...)
{
    t_atom atoms[kTypedAtomsMax];
    va_list ap;
    va_start(ap, types);
    short n = atoms_from_types(types, ap, atoms);
    va_end(ap);
    return call_method<void *(void *, t_symbol *, std::intptr_t, t_atom *)>(fn, x, sel, n, atoms);
}

} // extern "C"
