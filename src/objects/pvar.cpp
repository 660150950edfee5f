// [pvar name N]: stands for the box named "name" in its own patcher. What it receives goes to
// that box's object; what the object sends out of its first N outlets also comes out of the
// pvar's N outlets, without cords. The patcher attaches, detaches and clears its pvars as names
// come and go; a pvar made before its box exists attaches at loadbang.
#include <cstdio>

#include <qib/qib_script.h>

#include "files/load_context.h"
#include "flow/inletoutlet.h"
#include "kernel/console.h"
#include "objects/class_util.h"
#include "objects/registry_names.h"
#include "patcher/patcher.h"

namespace qib::objects {
namespace {

constexpr long kMaxOutlets = 255;

struct t_pvar {
    t_object p_obj;
    t_symbol *p_varname;
    t_outlet **p_tab;     // for each own outlet, the named object's outlet it follows, or null
    void *p_assoc;        // the named object attached, or null
    long p_tabsize;       // number of outlets
    t_outlet **p_outlets; // the pvar's own outlets, left to right
    long p_pending;       // the name was not found when made: try again at loadbang
    t_patcher *p_patcher; // the patcher that holds the pvar
};

t_messlist *s_pvar_class = nullptr;

t_symbol *sym(const char *s) { return gensym(s); }

void debug_post(const char *what, t_pvar *x)
{
    if (g_qib_debug)
        post("%s %s", what, x->p_varname->s_name);
}

void pvar_settabsize(t_pvar *x, long n)
{
    if (n < 0 || n > kMaxOutlets) {
        qib_error("pvar: bad outlet count argument");
        n = n < 0 ? 0 : kMaxOutlets;
    }
    x->p_tabsize = n;
}

void *pvar_lookup(t_pvar *x)
{
    if (!ispatcher(x->p_patcher) || x->p_varname == ps_)
        return nullptr;
    t_box *b = patcher_getnamedbox(x->p_patcher, x->p_varname);
    if (!b)
        return nullptr;
    return b->b_firstin ? static_cast<void *>(b->b_firstin) : static_cast<void *>(b);
}

void pvar_clearconnect(t_pvar *x)
{
    debug_post("clearconnect", x);
    x->p_assoc = nullptr;
    for (long i = 0; i < x->p_tabsize; ++i)
        x->p_tab[i] = nullptr;
}

// Detaching touches the named object's outlets only while that object is alive.
void pvar_disconnect(t_pvar *x)
{
    debug_post("disconnect", x);
    bool alive = x->p_assoc && is_live_object(x->p_assoc);
    for (long i = 0; i < x->p_tabsize; ++i) {
        if (x->p_tab[i] && alive && is_live_object(x->p_tab[i]))
            outlet_rm(x->p_tab[i], x->p_outlets[i]);
        x->p_tab[i] = nullptr;
    }
    x->p_assoc = nullptr;
}

void pvar_connect(t_pvar *x, void *object)
{
    if (x->p_assoc)
        pvar_disconnect(x);
    debug_post("pvar_connect", x);
    x->p_assoc = object;
    t_outlet *o = static_cast<t_object *>(object)->o_outlet;
    for (long i = 0; i < x->p_tabsize && o; ++i, o = o->o_next) {
        x->p_tab[i] = o;
        if (outlet_add(o, x->p_outlets[i]))
            x->p_tab[i] = nullptr;
    }
    x->p_pending = 0;
}

long pvar_connectsym(void *p, void *name, void *object)
{
    auto *x = static_cast<t_pvar *>(p);
    if (x->p_varname == name && object)
        pvar_connect(x, object);
    return 0;
}

long pvar_disconnectsym(void *p, void *name, void *)
{
    auto *x = static_cast<t_pvar *>(p);
    if (x->p_varname == name && x->p_assoc)
        pvar_disconnect(x);
    return 0;
}

long pvar_clearconnectsym(void *p, void *name, void *)
{
    auto *x = static_cast<t_pvar *>(p);
    if (x->p_varname == name && x->p_assoc)
        pvar_clearconnect(x);
    return 0;
}

void pvar_send(t_pvar *x, t_symbol *s, long argc, t_atom *argv)
{
    if (void *o = pvar_lookup(x))
        typedmess(o, s, static_cast<short>(argc), argv);
}

void pvar_int(t_pvar *x, long n)
{
    t_atom a;
    set_long(a, n);
    pvar_send(x, ps_int, 1, &a);
}

void pvar_float(t_pvar *x, double f)
{
    t_atom a;
    set_float(a, f);
    pvar_send(x, ps_float, 1, &a);
}

void pvar_bang(t_pvar *x) { pvar_send(x, ps_bang, 0, nullptr); }
void pvar_list(t_pvar *x, t_symbol *, long argc, t_atom *argv) { pvar_send(x, ps_list, argc, argv); }
void pvar_anything(t_pvar *x, t_symbol *s, long argc, t_atom *argv) { pvar_send(x, s, argc, argv); }

void pvar_loadbang(t_pvar *x)
{
    if (!x->p_pending)
        return;
    debug_post("pvar_loadbang", x);
    if (void *o = pvar_lookup(x))
        pvar_connect(x, o);
}

void pvar_setname(t_pvar *x, opt<t_symbol *> name)
{
    t_symbol *s = name;
    if (!s || s == x->p_varname)
        return;
    if (x->p_assoc)
        pvar_disconnect(x);
    x->p_varname = s;
    if (void *o = pvar_lookup(x))
        pvar_connect(x, o);
}

void pvar_assist(t_pvar *x, void *, long kind, long index, char *text)
{
    if (!text)
        return;
    const char *state = x->p_assoc ? "Connected" : "Disconnected";
    if (kind == 1)
        std::snprintf(text, 256, "Messages for Object %s (%s)", x->p_varname->s_name, state);
    else
        std::snprintf(text, 256, "Object %s (%s) output %ld (%s)", x->p_varname->s_name, state, index + 1,
                      index >= 0 && index < x->p_tabsize && x->p_tab[index] ? "In Use" : "Not In Use");
}

void pvar_free(t_pvar *x)
{
    if (x->p_assoc && is_live_object(x->p_assoc))
        pvar_disconnect(x);
    delete[] x->p_tab;
    delete[] x->p_outlets;
    x->p_tab = x->p_outlets = nullptr;
    x->p_tabsize = 0;
    if (ispatcher(x->p_patcher))
        patcher_deletepvar(x->p_patcher, x);
}

void c_pvar(long)
{
    c_new(sym("pvar"), to_method(pvar_free), sizeof(t_pvar), 0, 0);
    add_method<&pvar_int>(ps_int);
    add_method<&pvar_float>(ps_float);
    add_method<&pvar_bang>(ps_bang);
    add_method<&pvar_list>(ps_list);
    add_method<&pvar_anything>(ps_anything);
    add_method<&pvar_loadbang>(sym("loadbang"));
    add_method<&pvar_setname>(sym("setname"));
    add_direct<&pvar_assist>(ps_assist);
}

void *pvar_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = static_cast<t_pvar *>(obj_new(&s_pvar_class, to_method(c_pvar)));
    if (!x)
        return nullptr;
    x->p_varname = ps_;
    x->p_tab = x->p_outlets = nullptr;
    x->p_assoc = nullptr;
    x->p_tabsize = 1;
    x->p_pending = 0;
    if (argc > 0 && argv[0].a_type == A_SYM) {
        x->p_varname = argv[0].a_w.w_sym;
        if (argc > 1 && argv[1].a_type == A_LONG)
            pvar_settabsize(x, static_cast<long>(argv[1].a_w.w_long));
    } else if (argc > 0 && argv[0].a_type == A_LONG) {
        pvar_settabsize(x, static_cast<long>(argv[0].a_w.w_long));
    }
    t_object *p = symbol_thing(sym_P());
    x->p_patcher = ispatcher(p) ? reinterpret_cast<t_patcher *>(p) : nullptr;
    patcher_addpvar(x->p_patcher, x);
    x->p_tab = new t_outlet *[static_cast<std::size_t>(x->p_tabsize) + 1]();
    x->p_outlets = new t_outlet *[static_cast<std::size_t>(x->p_tabsize) + 1]();
    // Each new outlet goes to the left of the others.
    for (long i = x->p_tabsize - 1; i >= 0; --i)
        x->p_outlets[i] = outlet_new(x, nullptr);
    if (x->p_varname != ps_) {
        if (void *o = pvar_lookup(x))
            pvar_connect(x, o);
        else
            x->p_pending = 1;
    }
    return x;
}

} // namespace

void register_pvar_object() { registry_add_box<&pvar_new>("pvar"); }

long pvar_connectsym_up(void *pvar, void *name, void *object) { return pvar_connectsym(pvar, name, object); }
long pvar_disconnectsym_up(void *pvar, void *name, void *b) { return pvar_disconnectsym(pvar, name, b); }
long pvar_clearconnectsym_up(void *pvar, void *name, void *b) { return pvar_clearconnectsym(pvar, name, b); }

} // namespace qib::objects
