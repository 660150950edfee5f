// Typed dispatch: a selector and atoms reach a method, checked and converted against the
// method's argument type codes, and the method is called through its real prototype.
#include "kernel/dispatch.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>

#include "kernel/classes.h"
#include "kernel/live.h"
#include "kernel/trampolines.h"
#include "kernel/trunc_long.h"
#include "kernel/upcalls.h"

namespace qib {

// Turns C arguments into atoms, one for each letter l, f, s or o; any other letter is skipped and
// takes no argument. Types "lf" with 3 and 0.5 fill a long 3 and a float 0.5, and answer 2. A null
// types gives 0. Filling stops at kTypedAtomsMax, so out needs room for that many.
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
            // A float passed through an ellipsis arrives as a double, so it must be read as one
            // and narrowed here.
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

// Hands over the atoms unconverted. When x is g_qib_qnewobj the function gets no receiver
// argument, and its result is recorded in g_qib_newest; typedmess_converted follows the same rule
// for its own calls.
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

// Matches symbols beginning with '#', which the number conversions read as 0 where they refuse
// other symbols.
bool is_hash_symbol(const t_atom &a)
{
    return a.a_type == A_SYM && a.a_w.w_sym && a.a_w.w_sym->s_name[0] == '#';
}

} // namespace

} // namespace qib

using namespace qib;

extern "C" {

// Given out by the getfn family so that a caller can call the result without testing it for null.
void *nullfn(void) { return nullptr; }

// Finds the first entry with exactly this selector, stopping at the entry whose m_sym is null. It
// reads x at once, so callers check that x is live beforehand.
t_messlist *getml(void *x, t_symbol *sel)
{
    for (t_messlist *m = static_cast<t_object *>(x)->o_messlist; m->m_sym; ++m)
        if (m->m_sym == sel)
            return m;
    return nullptr;
}

} // extern "C"

namespace {

// The class's last found entry, when it is the one a search of x's own method table would find
// first for sel. The cache serves objects whose table is the class's own (the one c_messcount
// counts): entries are only ever appended to it, so an entry once found stays its first match.
inline bool in_class_table(const t_object *o, const t_class *c, const t_messlist *m)
{
    if (!c->c_messlist)
        return false;
    // Messages start one slot into c_messlist. With c_messcount at 5 the range below spans 5 - 2 =
    // 3 entries, slots 1 to 3.
    const t_messlist *first = c->c_messlist + 1;
    if (o->o_messlist != first)
        return false;
    // Compared as integers because m may point into some other table, and ordering pointers into
    // different arrays has no specified result.
    const auto at = reinterpret_cast<std::uintptr_t>(m), from = reinterpret_cast<std::uintptr_t>(first);
    return at >= from && at < from + static_cast<std::uintptr_t>(c->c_messcount - 2) * sizeof(t_messlist);
}

inline t_messlist *hot_method(const t_object *o, const t_class *c, t_symbol *sel)
{
    // Another thread may replace the cached entry at any moment, so it is loaded once and the
    // tests and the result all use that one copy. Null from here means only that the full search
    // is needed.
    t_messlist *hot = std::atomic_ref<t_messlist *const>(c->c_hot).load(std::memory_order_relaxed);
    if (!hot || hot->m_sym != sel || !in_class_table(o, c, hot))
        return nullptr;
    return hot;
}

// Resolves a selector in a fixed order: an exact entry, an attribute's method, the "anything"
// entry, and last the int entry for "fix". One pass over the table looks for the exact match and
// notes the fallbacks on the way.
[[gnu::noinline]] t_messlist *search_method(void *x, t_class *c, t_symbol *sel)
{
    auto *o = static_cast<t_object *>(x);
    t_messlist *anything = nullptr;
    t_messlist *intm = nullptr;
    for (t_messlist *m = o->o_messlist; m->m_sym; ++m) {
        if (m->m_sym == sel) {
            if (m->m_type[0] == ARG_DIRECT) {
                // A direct-only entry can be reached by a message only through its wrapper.
                // Without one the entry itself is returned, and typedmess_converted refuses it.
                // Neither is put in the class's cache.
                if (t_messlist *w = g_kernel_up.typedwrapper(c, sel))
                    return w;
            } else if (std::atomic_ref<t_messlist *>(c->c_hot).load(std::memory_order_relaxed) != m &&
                       in_class_table(o, c, m)) {
                std::atomic_ref<t_messlist *>(c->c_hot).store(m, std::memory_order_relaxed);
            }
            return m;
        }
        if (!anything && m->m_sym == ps_anything)
            anything = m;
        if (!intm && m->m_sym == ps_int)
            intm = m;
    }
    // Attributes are asked before "anything", so a class that catches every message still lets its
    // attributes be reached.
    if (!(c->c_flags & CLASS_FLAG_NOATTRIBUTES)) {
        bool refused = false;
        if (t_messlist *m = g_kernel_up.attr_method(x, sel, &refused))
            return m;
        // A refused attribute ends the search: the message must not fall through to "anything",
        // and no error is posted here.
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

[[gnu::noinline]] void corrupt_object(t_symbol *sel)
{
    bug("typedmess: %s: corrupt object", sel ? sel->s_name : "");
}

inline t_messlist *find_method(void *x, t_symbol *sel)
{
    // Must come before x is read in any way, since class_of and the table search follow pointers
    // inside the object.
    if (!live_contains(x)) {
        corrupt_object(sel);
        return nullptr;
    }
    auto *o = static_cast<t_object *>(x);
    t_class *c = class_of(o);
    t_messlist *m = hot_method(o, c, sel);
    if (!m)
        m = search_method(x, c, sel);
    // The entry of x's own table that this selector reaches (never a wrapper or an attribute's),
    // for the next message this thread sends to x.
    live_detail::Hit &h = live_detail::t_hit;
    // The record is compared with x again after the search. Storing the entry beside another
    // object's address would let quick_int_method call the wrong class's method.
    if (m && h.x == x && in_class_table(o, c, m))
        h.entry = m;
    return m;
}

// One number to a method that takes just that number: the call the trampoline would make,
// without the frame the conversion of arguments needs. False when the message is not that.
inline bool one_number(void *x, t_messlist *m, short argc, t_atom *argv, void *&result)
{
    // A second type code means the method takes more than one argument, and a g_qib_qnewobj call
    // passes no receiver; neither fits the prototypes used below.
    if (argc != 1 || m->m_type[1] != 0 || x == g_qib_qnewobj)
        return false;
    const char t = m->m_type[0];
    // The atom must already have the wanted type. A long 3 sent to a float method is left to
    // typedmess_converted, which makes it 3.0.
    if ((t == ARG_LONG || t == ARG_LONG_OPT) && argv[0].a_type == A_LONG) {
        result = call_method<void *(void *, std::intptr_t)>(m->m_fun, x, argv[0].a_w.w_long);
        return true;
    }
    if ((t == ARG_FLOAT || t == ARG_FLOAT_OPT) && argv[0].a_type == A_FLOAT) {
        result = call_method<void *(void *, double)>(m->m_fun, x, static_cast<double>(argv[0].a_w.w_float));
        return true;
    }
    return false;
}

} // namespace

extern "C" {

t_messlist *typedmess_lookup(void *x, t_symbol *sel) { return find_method(x, sel); }

static void *typedmess_converted(void *x, t_messlist *m, t_symbol *sel, short argc, t_atom *argv);

// Calls an entry already found, so a caller can look it up once with typedmess_lookup and use it
// again. Neither x nor m is checked here: x must still be live and m non-null.
void *typedmess_fun(void *x, t_messlist *m, t_symbol *sel, short argc, t_atom *argv)
{
    void *r;
    if (one_number(x, m, argc, argv, r))
        return r;
    return typedmess_converted(x, m, sel, argc, argv);
}

// Every other message: each atom converted to what the method's argument codes ask for.
[[gnu::noinline]] static void *typedmess_converted(void *x, t_messlist *m, t_symbol *sel, short argc,
                                                   t_atom *argv)
{
    t_class *c = class_of(x);
    const char *cname = c->c_sym ? c->c_sym->s_name : "?";
    CallArg args[kMaxCallArgs];
    // Bit k of doubles marks args[k] as a double, which is how the trampoline is chosen. Arguments
    // of int, float and symbol give n = 3, doubles = 2 (bit 1) and words = 1 + 2 + 1 = 4.
    unsigned n = 0, doubles = 0;
    int words = 0;
    int i = 0;
    int ti = 0;
    if (argc < 0)
        argc = 0;
    // Reads past the eighth code answer 0, so a method using all eight needs no terminator.
    auto type_at = [&](int k) -> int { return k < 8 ? static_cast<unsigned char>(m->m_type[k]) : 0; };
    // A method callable directly only is the class's own business: a message cannot reach it,
    // and is refused as one the class does not have.
    if (type_at(0) == ARG_DIRECT) {
        qib_error("%s: doesn't understand \"%s\"", cname, sel ? sel->s_name : "");
        return nullptr;
    }

    // ti walks the type codes in step with the atoms; the loop after this one carries on from
    // wherever it stops.
    for (; i < argc; ++i, ++ti) {
        int code = type_at(ti);
        const t_atom &a = argv[i];
        switch (code) {
        case 0:
            // Surplus atoms cost only a warning. A method taking one long that is sent 5 6 is
            // still called with 5. No defaults are due, since a zero code means the list has
            // ended, hence the jump past them.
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
            // Set before n moves on, so the bit belongs to the slot filled on the next line.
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
                // A symbol stands for the object bound to it. The binding alone does not prove
                // that the object still exists, so its address is looked up among the live ones
                // before a method receives it.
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
            // A code of this group takes over wherever it stands in the list: the method gets the
            // original atoms from the first one, and anything converted so far is dropped.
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
        // Optional codes without an atom still fill a slot, because the method's prototype expects
        // the argument. A long followed by an optional long, sent just 5, is called with 5 and 0.
        if (code == ARG_LONG_OPT) {
            args[n++].w = 0;
            words += 1;
        } else if (code == ARG_FLOAT_OPT) {
            doubles |= 1u << n;
            args[n++].d = 0.0;
            words += 2;
        } else if (code == ARG_SYM_OPT) {
            // An omitted symbol becomes ps_ and not a null pointer, so the method can read its
            // name without a test.
            args[n++].w = reinterpret_cast<std::intptr_t>(ps_);
            words += 1;
        } else if (code == ARG_GIMME || (code >= 65 && code <= 68)) {
            // Reached when such a method is sent no atoms, or fewer than the codes before this
            // one; argc and argv go through unchanged.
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
    // The limit counts words, not arguments, and a float takes two. Six floats make 12 and pass;
    // seven make 14 and are refused.
    if (words >= kPackWords) {
        qib_error("%s: message too long (\"%s\")", cname, sel->s_name);
        return nullptr;
    }
    bool registry = x == g_qib_qnewobj;
    // The function must really have the prototype that n and doubles describe, with a leading
    // receiver unless x is g_qib_qnewobj; a mismatch would put arguments in the wrong registers.
    void *r = trampoline(!registry, n, doubles)(m->m_fun, x, args);
    if (registry)
        g_qib_newest = static_cast<t_object *>(r);
    return r;
}

} // extern "C"

namespace {

[[gnu::noinline]] void *typedmess_general(void *x, t_symbol *sel, short argc, t_atom *argv)
{
    t_messlist *m = find_method(x, sel);
    // The lookup has dealt with any reporting, so the message simply ends here.
    if (!m)
        return nullptr;
    void *r;
    if (one_number(x, m, argc, argv, r))
        return r;
    return typedmess_converted(x, m, sel, argc, argv);
}

// The method of a message of one int when it can be called at once: x is the object this thread
// found live last (and nothing was removed since), and sel the selector of the entry the last
// message to x took.
inline method quick_int_method(void *x, t_symbol *sel, short argc, const t_atom *argv)
{
    const live_detail::Hit &h = live_detail::t_hit;
    // Only the address of x is compared, so nothing is read through x before it is known to be
    // live.
    if (h.x != x || argc != 1 || argv[0].a_type != A_LONG || x == g_qib_qnewobj)
        return nullptr;
    const auto *m = static_cast<const t_messlist *>(h.entry);
    // Once any object has been removed, the remembered address may be freed or reused. A changed
    // removal count therefore sends the message down the general road, which checks x afresh.
    if (!m || m->m_sym != sel || h.removals != live_detail::g_removals.load(std::memory_order_acquire))
        return nullptr;
    // find_method records entries of every argument type, so the codes must still show a method
    // taking exactly one int.
    if (m->m_type[1] != 0 || (m->m_type[0] != ARG_LONG && m->m_type[0] != ARG_LONG_OPT))
        return nullptr;
    return m->m_fun;
}
} // namespace

extern "C" {

void *typedmess(void *x, t_symbol *sel, short argc, t_atom *argv)
{
    // The quick road, with no frame of its own: one int to the method the class found last for
    // this selector, on the object this thread last found live. Anything else takes the general one.
    if (method f = quick_int_method(x, sel, argc, argv))
        return call_method<void *(void *, std::intptr_t)>(f, x, argv[0].a_w.w_long);
    return typedmess_general(x, sel, argc, argv);
}

// Calls fn with one to three long, float or symbol atoms, at least one of them a float; other
// combinations are reported and answer null. Nothing is converted, so fn's parameters must match
// the atoms' types, with floats received as doubles.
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
            // sig serves just the error text: each argument has four bits, holding 1 for long, 2
            // for float and 3 for symbol. Two longs give 1 + 16 = 17, which is refused for lack of
            // a float and printed as 17.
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
    // The null is never passed on: without a receiver, fn gets the atoms' values alone.
    return funcall_atoms(fn, nullptr, false, sel, argc, argv);
}

void *ob_funcall(method fn, void *x, t_symbol *sel, short argc, t_atom *argv)
{
    return funcall_atoms(fn, x, true, sel, argc, argv);
}

// Looks only in the object's own table, so attributes, wrappers and "anything" are not considered,
// unlike typedmess. A missing selector is reported and answered with nullfn; egetfn and zgetfn
// differ only in how they treat that case.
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

// As getfn, but a missing selector gives nullfn without a report, for callers to whom the method
// is optional.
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

// A missing selector gives null, so the caller can tell it apart and must test before calling. An
// object that is not live still gives nullfn, not null.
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

// Packs the arguments into atoms and calls fn in the form that takes receiver, selector, count and
// atoms, whatever types says. x is passed along unchecked. The atoms live on this stack frame, so
// fn must copy any it wants to keep.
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
