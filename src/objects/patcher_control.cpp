// Patcher control: thispatcher forwards what it receives to the patcher it sits in, so a patch
// can script its own window, and saves and restores that window's settings with the patcher;
// pcontrol enables, opens and closes the subpatchers wired to its outlet and loads patcher files
// by name. The work goes through the low-priority queue or a deferred call, so that it happens on
// the main thread and, for the window, after the message that asked for it.
#include <cstring>

#include "files/load_context.h"
#include "files/loader.h"
#include "objects/class_util.h"
#include "objects/registry_names.h"
#include "patcher/patcher.h"
#include "patcher/window_settings.h"

namespace qib::objects {
namespace {

t_symbol *sym(const char *s) { return gensym(s); }
t_symbol *sym_Q()
{
    static t_symbol *s = gensym("#Q");
    return s;
}

// ---- thispatcher ----

struct t_thispatcher {
    t_object b_ob;
    t_object *b_patcher; // bound to "#P" when the object was made
    t_outlet *b_out;
    t_outlet *b_pathout;
    short b_state;
    short b_savewindow;
};
t_messlist *s_thispatcher_class;

void thispatcher_end(t_thispatcher *x)
{
    if (symbol_thing(sym_Q()) == &x->b_ob)
        symbol_setthing(sym_Q(), nullptr);
}
void thispatcher_savewindow(t_thispatcher *x, t_atom_long on) { x->b_savewindow = on ? 1 : 0; }

// The patcher answers through the object's outlets while it handles the message.
void *thispatcher_doanything(t_thispatcher *x, t_symbol *s, long argc, t_atom *argv)
{
    if (!ispatcher(x->b_patcher))
        return nullptr;
    t_outlet *was_out = g_thispatcher_out, *was_out2 = g_thispatcher_out2;
    g_thispatcher_out = x->b_out;
    g_thispatcher_out2 = x->b_pathout;
    typedmess(x->b_patcher, s, static_cast<short>(argc), argv);
    g_thispatcher_out = was_out;
    g_thispatcher_out2 = was_out2;
    return nullptr;
}

// Window work waits until the message that asked for it has finished, except for the window
// lines read with the patcher; "replace" and "patcher" always wait.
void thispatcher_anything(t_thispatcher *x, t_symbol *s, long argc, t_atom *argv)
{
    static t_symbol *ps_window = sym("window"), *ps_replace = sym("replace"), *ps_patcher = sym("patcher");
    // "#Q" stays bound to an object whose file has no "#Q" "end" line: the patcher's lines having
    // ended says the reading is over.
    bool reading = symbol_thing(sym_Q()) == &x->b_ob && ispatcher(x->b_patcher) &&
                   !reinterpret_cast<t_patcher *>(x->b_patcher)->p_popped;
    method fn = to_method(thispatcher_doanything);
    if ((s == ps_window && !reading) || s == ps_replace || s == ps_patcher)
        defer_low(x, fn, s, static_cast<short>(argc), argv);
    else
        defer_medium(x, fn, s, static_cast<short>(argc), argv);
}

t_atom sym_atom(t_symbol *s)
{
    t_atom a;
    set_sym(a, s);
    return a;
}

void thispatcher_save(t_thispatcher *x, t_binbuf *b)
{
    t_atom n[2] = {sym_atom(sym("#N")), sym_atom(sym("thispatcher"))};
    binbuf_insert(b, nullptr, 2, n);
    if (x->b_savewindow && ispatcher(x->b_patcher)) {
        patcher_savewindow(reinterpret_cast<t_patcher *>(x->b_patcher), b, sym_Q());
        t_atom sw[3] = {sym_atom(sym_Q()), sym_atom(sym("savewindow")), {}};
        set_long(sw[2], 1);
        binbuf_insert(b, nullptr, 3, sw);
    }
    t_atom end[2] = {sym_atom(sym_Q()), sym_atom(sym("end"))};
    binbuf_insert(b, nullptr, 2, end);
}

void thispatcher_free(t_thispatcher *x) { thispatcher_end(x); }

void c_thispatcher(long)
{
    c_new(sym("thispatcher"), to_method(thispatcher_free), sizeof(t_thispatcher), 0, 0);
    add_method<&thispatcher_end>(sym("end"));
    add_method<&thispatcher_savewindow>(sym("savewindow"));
    add_method<&thispatcher_anything>(ps_anything);
    add_direct<&thispatcher_save>(sym("save"));
    add_direct<&noassist>(ps_assist);
}

void *thispatcher_new(t_symbol *, long, t_atom *)
{
    auto *x = static_cast<t_thispatcher *>(obj_new(&s_thispatcher_class, to_method(c_thispatcher)));
    if (!x)
        return nullptr;
    x->b_patcher = symbol_thing(sym_P());
    x->b_state = 0;
    x->b_savewindow = 0;
    x->b_pathout = outlet_new(x, nullptr);
    x->b_out = outlet_new(x, nullptr);
    symbol_setthing(sym_Q(), &x->b_ob);
    return x;
}

// ---- pcontrol ----

struct t_pcontrol {
    t_object c_ob;
    t_outlet *c_outlet;
};
t_messlist *s_pcontrol_class;

// Sends a message to every patcher that owns an inlet wired to the outlet, under lockout.
void to_subpatchers(t_pcontrol *x, const char *what, short argc, long a = 0, long b = 0)
{
    long was = lockout_set(1);
    outlet_msg(x->c_outlet, patcher_class(), sym(what), argc, static_cast<intptr_t>(a),
               static_cast<intptr_t>(b));
    lockout_set(was);
}

void *pcontrol_doenable(t_pcontrol *x, t_symbol *, long argc, t_atom *argv)
{
    long on = argc > 0 && atom_toint(&argv[0]) != 0 ? 1 : 0;
    long recurse = argc > 1 ? static_cast<long>(atom_toint(&argv[1])) : 0;
    to_subpatchers(x, "setrock", 2, on, recurse);
    return nullptr;
}
void *pcontrol_doclose(t_pcontrol *x, t_symbol *, long, t_atom *)
{
    to_subpatchers(x, "wclose", 0);
    return nullptr;
}
void *pcontrol_doopen(t_pcontrol *x, t_symbol *, long, t_atom *)
{
    to_subpatchers(x, "dblclick", 0);
    return nullptr;
}
void *pcontrol_doload(t_pcontrol *x, t_symbol *s, long argc, t_atom *argv)
{
    if (argc > 0 && argv[0].a_type == A_SYM) {
        lockout_set(1);
        short status = 0;
        nameload(argv[0].a_w.w_sym->s_name, static_cast<short>(argc - 1), argv + 1, s == sym("load") ? 1 : 0,
                 &status);
    }
    lockout_set(0);
    return nullptr;
}

void pcontrol_enable(t_pcontrol *x, t_atom_long on, opt<t_atom_long> recurse)
{
    t_atom a[2];
    set_long(a[0], on);
    set_long(a[1], recurse);
    defer_low(x, to_method(pcontrol_doenable), sym("enable"), 2, a);
}
void pcontrol_close(t_pcontrol *x, t_symbol *s, long argc, t_atom *argv)
{
    defer_low(x, to_method(pcontrol_doclose), s, static_cast<short>(argc), argv);
}
void pcontrol_load(t_pcontrol *x, t_symbol *s, long argc, t_atom *argv)
{
    defer_low(x, to_method(pcontrol_doload), s, static_cast<short>(argc), argv);
}
void pcontrol_open(t_pcontrol *x, t_symbol *s, long argc, t_atom *argv)
{
    defer_low(x, to_method(pcontrol_doopen), s, static_cast<short>(argc), argv);
}
// Help files are not part of this system.
void pcontrol_help(t_pcontrol *, t_symbol *) {}

void c_pcontrol(long)
{
    c_new(sym("pcontrol"), nullptr, sizeof(t_pcontrol), 0, 0);
    add_method<&pcontrol_enable>(sym("enable"));
    add_method<&pcontrol_close>(sym("close"));
    add_method<&pcontrol_load>(sym("load"));
    add_method<&pcontrol_open>(sym("open"));
    add_method<&pcontrol_help>(sym("help"));
    add_method<&pcontrol_load>(sym("shroud"));
    add_direct<&noassist>(ps_assist);
}

void *pcontrol_new(t_symbol *, long, t_atom *)
{
    auto *x = static_cast<t_pcontrol *>(obj_new(&s_pcontrol_class, to_method(c_pcontrol)));
    if (!x)
        return nullptr;
    x->c_outlet = outlet_new(x, nullptr);
    return x;
}

} // namespace

void register_patcher_control_objects()
{
    registry_add_box<&pcontrol_new>("pcontrol");
    registry_add_box<&thispatcher_new>("thispatcher");
}

} // namespace qib::objects
