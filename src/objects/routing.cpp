// Objects that direct messages: route (by first element), messfilt (by message type or
// selector), select (bang when the input equals a target), gate (one inlet to one of several
// outlets), switch (one of several inlets to one outlet) and grab (send a message to another
// object and take its output).
#include <cstdlib>
#include <vector>

#include "flow/fanout.h"
#include "flow/inletoutlet.h"
#include "flow/send_list.h"
#include "objects/class_util.h"
#include "objects/named.h"
#include "objects/registry_names.h"

namespace qib::objects {
namespace {

// Each object here is a struct holding its own outlets, with a constructor that builds them and
// handlers for the message types, which compare the input with stored arguments and send from the
// chosen outlet. Outlets are created from right to left, so the reject outlet, where there is one,
// is made first and ends up rightmost. route sends to each target that matches, while select stops
// at its first match. gate and switch compare nothing: they re-aim inlets, and the traffic then
// passes without their handlers. grab lends its own result outlets to another object for the
// length of one message.
t_symbol *sym(const char *s) { return gensym(s); }

// The part of a message after what matched it: nothing is a bang, a symbol first makes a message
// of it, one number goes as itself, several atoms as a list.
[[gnu::always_inline]] inline void send_rest_inline(t_outlet *o, short argc, t_atom *argv)
{
    // A rest of several atoms starting with a number, the common case, is a list.
    if (argc > 1 && argv[0].a_type != A_SYM) [[likely]]
        tail_send_list(o, argc, argv);
    else if (argc <= 0)
        outlet_bang(o);
    else if (argv[0].a_type == A_SYM)
        outlet_anything(o, argv[0].a_w.w_sym, static_cast<short>(argc - 1), argv + 1);
    else if (argv[0].a_type == A_LONG)
        outlet_int(o, argv[0].a_w.w_long);
    else if (argv[0].a_type == A_FLOAT)
        outlet_float(o, argv[0].a_w.w_float);
    else
        tail_send_list(o, argc, argv);
}
// The loops over several targets call this copy, while the int path of route_list uses the inline
// one. As an example, the rest "bar 1 2" leaves as message bar with arguments 1 2, the rest "5" as
// an int, and an empty rest as a bang.
void send_rest(t_outlet *o, short argc, t_atom *argv) { send_rest_inline(o, argc, argv); }

// ---- route ----

struct apair {
    // The argument as typed. Its type matters as well as its value, because the symbols int, float
    // and list act as type names in the handlers below.
    t_atom b_match;
    t_outlet *b_outlet;
};

// Several targets may match one message, and their outlets then fire in argument order, leftmost
// first. The arguments are fixed at creation, which is what allows s_one to be worked out once.
struct t_route {
    t_object s_ob;
    t_outlet *s_outlet; // reject, rightmost
    // Number of targets, without the reject outlet. It is a short, so route_new caps the argument
    // count at 32767.
    short s_argc;
    apair *s_apair; // in argument order
    bool s_one;     // no message can match two targets (distinct ints, exact as floats)
    FanSite s_site; // tells the loops over the targets that a receiver freed the route
};
t_messlist *s_route_class;

// Compares symbol pointers and not text, so both sides must be interned symbols such as gensym
// returns.
bool is_sym(const t_atom &a, t_symbol *s) { return a.a_type == A_SYM && a.a_w.w_sym == s; }

// An int target that equals n gives a bang, since nothing is left after the match, while the
// symbol target int passes n on. With arguments "5 int", an input of 5 sends a bang from the first
// outlet and then 5 from the second; an input of 6 only sends 6 from the second.
void route_int(t_route *x, t_atom_long n)
{
    bool matched = false;
    FanWatch watch(&x->s_site);
    // The watch is tested before x is read, because the previous send may have run a receiver that
    // freed this route. Swapping the two conditions would read freed memory.
    for (int i = 0; !watch.gone() && i < x->s_argc; ++i) {
        const apair &p = x->s_apair[i];
        if (p.b_match.a_type == A_LONG && p.b_match.a_w.w_long == n) {
            matched = true;
            outlet_bang(p.b_outlet);
        } else if (is_sym(p.b_match, ps_int)) {
            matched = true;
            outlet_int(p.b_outlet, n);
        }
    }
    // If the route was freed during the loop, a send had taken place and matched is true, so x is
    // not touched here.
    if (!matched)
        outlet_int(x->s_outlet, n);
}

// Works like route_int with float targets. A lone float is not compared with int targets: 3.0 does
// not match the target 3 here, although it does as the first element of a list.
void route_float(t_route *x, double f)
{
    bool matched = false;
    FanWatch watch(&x->s_site);
    for (int i = 0; !watch.gone() && i < x->s_argc; ++i) {
        const apair &p = x->s_apair[i];
        // The stored float is widened to double for an exact comparison, so f must hold exactly
        // that float's value. A target of 0.5 matches 0.5, but a double 0.1 that was never rounded
        // to float differs from a stored 0.1.
        if (p.b_match.a_type == A_FLOAT && static_cast<double>(p.b_match.a_w.w_float) == f) {
            matched = true;
            outlet_bang(p.b_outlet);
        } else if (is_sym(p.b_match, ps_float)) {
            matched = true;
            outlet_float(p.b_outlet, f);
        }
    }
    if (!matched)
        outlet_float(x->s_outlet, f);
}

// Decides whether a list's first element hits a target. When one side is an int and the other a
// float, the int is converted to float: target 3 matches 3.0 but not 3.5. Above 2^24 the
// conversion rounds, so the float target 16777216 also matches the int 16777217.
bool first_matches(const t_atom &target, const t_atom &first)
{
    switch (target.a_type) {
    case A_LONG:
        if (first.a_type == A_LONG)
            return first.a_w.w_long == target.a_w.w_long;
        return first.a_type == A_FLOAT && first.a_w.w_float == static_cast<float>(target.a_w.w_long);
    case A_FLOAT:
        if (first.a_type == A_FLOAT)
            return first.a_w.w_float == target.a_w.w_float;
        return first.a_type == A_LONG && static_cast<float>(first.a_w.w_long) == target.a_w.w_float;
    case A_SYM:
        return first.a_type == A_SYM && first.a_w.w_sym == target.a_w.w_sym;
    default:
        return false;
    }
}

// The general path, for targets that are not all small distinct ints. It tries each target, so one
// list can leave from several outlets.
[[gnu::noinline]] void route_list_each(t_route *x, t_symbol *s, long argc, t_atom *argv)
{
    short n = static_cast<short>(argc);
    bool matched = false;
    FanWatch watch(&x->s_site);
    for (int i = 0; !watch.gone() && i < x->s_argc; ++i) {
        const apair &p = x->s_apair[i];
        // The symbol target list stands for a list that starts with a number and gets it whole.
        // This test comes before first_matches, so such a target is not compared with the first
        // element as a plain symbol.
        if (is_sym(p.b_match, ps_list)) {
            if (is_num(argv[0])) {
                matched = true;
                outlet_list(p.b_outlet, s, n, argv);
            }
        } else if (first_matches(p.b_match, argv[0])) {
            matched = true;
            // The matched element is dropped: target 1 with input "1 60 100" sends the list "60
            // 100", and with input "1" alone sends a bang.
            send_rest(p.b_outlet, static_cast<short>(n - 1), argv + 1);
        }
    }
    if (!matched)
        outlet_list(x->s_outlet, s, n, argv);
}

void route_list(t_route *x, t_symbol *s, long argc, t_atom *argv)
{
    // The code below reads argv[0], so an empty list ends here and nothing is sent, not even from
    // the reject outlet.
    if (argc <= 0)
        return;
    if (!x->s_one) {
        route_list_each(x, s, argc, argv);
        return;
    }
    // At most one target matches, so the first that does is the only send.
    // The targets are all ints, so an int first element matches by its value alone.
    const short n = static_cast<short>(argc);
    // No FanWatch is needed on this path: each branch makes one send and returns without reading x
    // again. Code added after a send would have to watch for the route being freed.
    const apair *p = x->s_apair;
    const apair *end = p + x->s_argc;
    // b_match is read as an int without a type check, which holds only because s_one guarantees
    // that every target is A_LONG.
    if (argv[0].a_type == A_LONG) {
        for (const t_atom_long v = argv[0].a_w.w_long; p != end; ++p)
            if (p->b_match.a_w.w_long == v) {
                send_rest_inline(p->b_outlet, static_cast<short>(n - 1), argv + 1);
                return;
            }
    } else {
        // A float first element can still match an int target: with target 3, the list "3. 7"
        // sends 7. A symbol matches none of them and falls through to the reject outlet.
        for (; p != end; ++p)
            if (first_matches(p->b_match, argv[0])) {
                send_rest(p->b_outlet, static_cast<short>(n - 1), argv + 1);
                return;
            }
    }
    outlet_list(x->s_outlet, s, n, argv);
}

// Compares the selector with the symbol targets and sends only the arguments onwards. With target
// foo, "foo 1 2" leaves as the list "1 2" and a bare "foo" as a bang; without a match the message
// leaves on the right with its selector.
void route_anything(t_route *x, t_symbol *s, long argc, t_atom *argv)
{
    bool matched = false;
    FanWatch watch(&x->s_site);
    for (int i = 0; !watch.gone() && i < x->s_argc; ++i) {
        const apair &p = x->s_apair[i];
        if (is_sym(p.b_match, s)) {
            matched = true;
            send_rest(p.b_outlet, static_cast<short>(argc), argv);
        }
    }
    if (!matched)
        outlet_anything(x->s_outlet, s, static_cast<short>(argc), argv);
}

// With no arguments, send_rest turns a match on the target bang into a bang again.
void route_bang(t_route *x) { route_anything(x, ps_bang, 0, nullptr); }

void route_free(t_route *x)
{
    // Tells a loop that is still running over this route to stop, before the targets it walks are
    // released.
    fan_site_free(&x->s_site);
    freebytes(x->s_apair, sizeof(apair) * static_cast<size_t>(x->s_argc));
}

void c_route(long)
{
    c_new(sym("route"), to_method(route_free), sizeof(t_route), 0, 0);
    add_method<&route_int>(ps_int);
    add_method<&route_list>(ps_list);
    add_method<&route_float>(ps_float);
    add_method<&route_anything>(ps_anything);
    add_method<&route_bang>(ps_bang);
    add_direct<&noassist>(ps_assist);
}

void *route_new(t_symbol *, long argc, t_atom *argv)
{
    // Without arguments the object behaves as "route 0". The atom lives on the stack, which is
    // enough because it is copied into s_apair before the constructor returns.
    t_atom zero;
    set_long(zero, 0);
    if (argc <= 0) {
        argc = 1;
        argv = &zero;
    }
    if (argc > 0x7FFF)
        argc = 0x7FFF;
    auto *x = static_cast<t_route *>(obj_new(&s_route_class, to_method(c_route)));
    if (!x)
        return nullptr;
    // Set before the allocation below, because its failure path frees the object and route_free
    // hands s_site to fan_site_free.
    x->s_site = FanSite{};
    x->s_apair = reinterpret_cast<apair *>(getbytes(sizeof(apair) * static_cast<size_t>(argc)));
    if (!x->s_apair) {
        freeobject(x);
        return nullptr;
    }
    x->s_argc = static_cast<short>(argc);
    x->s_outlet = outlet_new(x, nullptr);
    // Running backwards pairs the last argument with the outlet next to the reject outlet, and the
    // first argument with the leftmost one.
    for (long i = argc - 1; i >= 0; --i) {
        x->s_apair[i].b_match = argv[i];
        x->s_apair[i].b_outlet = outlet_new(x, nullptr);
    }
    // A list's first element matches an int target as itself or as a float equal to the
    // target's float, so distinct ints below 2^24, each its own float, never share a match.
    x->s_one = argc <= 16;
    for (long i = 0; i < argc && x->s_one; ++i) {
        const t_atom &a = x->s_apair[i].b_match;
        // The bound keeps ints that share a float out of the fast path: 16777216 and 16777217 both
        // become 16777216 as floats, so one float element would match two targets.
        if (a.a_type != A_LONG || a.a_w.w_long >= (1 << 24) || a.a_w.w_long <= -(1 << 24))
            x->s_one = false;
        // Earlier targets can be read as ints because the outer loop stops as soon as one fails
        // the test above. With at most 16 targets, comparing all pairs stays cheap.
        for (long j = 0; j < i && x->s_one; ++j)
            if (x->s_apair[j].b_match.a_w.w_long == a.a_w.w_long)
                x->s_one = false;
    }
    return x;
}

// ---- messfilt ----

constexpr int kMaxFilters = 10;

// One argument and its outlet. A null b_sym still keeps its outlet, so the outlets stay in line
// with the arguments.
struct boa {
    t_outlet *b_outlet;
    t_symbol *b_sym; // null for a number argument, which matches nothing
};

struct t_symroute {
    t_object m_ob;
    // Number of entries of m_boa in use, from 0 to kMaxFilters. With 0, whatever arrives leaves
    // from the reject outlet.
    short m_argc;
    t_outlet *m_outlet; // reject, rightmost
    boa m_boa[kMaxFilters];
};
t_messlist *s_symroute_class;

// Every outlet whose argument is s, tried from the last argument to the first.
template <class Fn> bool each_filter(t_symroute *x, t_symbol *s, Fn fn)
{
    // The result tells the caller whether to use the reject outlet. Duplicate arguments all fire,
    // the rightmost outlet first, which is the opposite order to route.
    bool matched = false;
    for (int i = x->m_argc - 1; i >= 0; --i)
        if (x->m_boa[i].b_sym == s) {
            matched = true;
            fn(x->m_boa[i].b_outlet);
        }
    return matched;
}

void symroute_bang(t_symroute *x)
{
    if (!each_filter(x, ps_bang, [](t_outlet *o) { outlet_bang(o); }))
        outlet_bang(x->m_outlet);
}
void symroute_int(t_symroute *x, t_atom_long n)
{
    if (!each_filter(x, ps_int, [n](t_outlet *o) { outlet_int(o, n); }))
        outlet_int(x->m_outlet, n);
}
void symroute_float(t_symroute *x, double f)
{
    if (!each_filter(x, ps_float, [f](t_outlet *o) { outlet_float(o, f); }))
        outlet_float(x->m_outlet, f);
}
void symroute_list(t_symroute *x, t_symbol *s, long argc, t_atom *argv)
{
    short n = static_cast<short>(argc);
    if (!each_filter(x, ps_list, [&](t_outlet *o) { outlet_list(o, s, n, argv); }))
        outlet_list(x->m_outlet, s, n, argv);
}
// A matching outlet gets the arguments without the selector, so "foo 1 2" with argument foo gives
// the list "1 2". The reject outlet gets the whole message.
void symroute_anything(t_symroute *x, t_symbol *s, long argc, t_atom *argv)
{
    short n = static_cast<short>(argc);
    if (!each_filter(x, s, [&](t_outlet *o) { send_rest(o, n, argv); }))
        outlet_anything(x->m_outlet, s, n, argv);
}

void c_symroute(long)
{
    c_new(sym("route"), nullptr, sizeof(t_symroute), 0, 0);
    add_method<&symroute_bang>(ps_bang);
    add_method<&symroute_int>(ps_int);
    add_method<&symroute_float>(ps_float);
    add_method<&symroute_list>(ps_list);
    add_method<&symroute_anything>(ps_anything);
    add_direct<&noassist>(ps_assist);
}

void *symroute_new(t_symbol *, long argc, t_atom *argv)
{
    // Arguments after the tenth are dropped and get no outlet, because m_boa has a fixed size.
    if (argc > kMaxFilters)
        argc = kMaxFilters;
    auto *x = static_cast<t_symroute *>(obj_new(&s_symroute_class, to_method(c_symroute)));
    if (!x)
        return nullptr;
    x->m_argc = static_cast<short>(argc < 0 ? 0 : argc);
    x->m_outlet = outlet_new(x, nullptr);
    for (int i = x->m_argc - 1; i >= 0; --i) {
        x->m_boa[i].b_sym = argv[i].a_type == A_SYM ? argv[i].a_w.w_sym : nullptr;
        x->m_boa[i].b_outlet = outlet_new(x, nullptr);
    }
    return x;
}

// ---- select ----

struct t_sel {
    t_object t_ob;
    t_outlet *t_reject;   // reject, rightmost
    // Runs parallel to t_triglist: target k fires outlet k. Both arrays have t_outletcount
    // elements, the size that sel_free gives back.
    t_outlet **t_outlets; // element k is the k-th outlet from the left
    t_atom *t_triglist;   // in argument order
    long t_outletcount;
};
t_messlist *s_sel_class;

// The form of select with a single int target, which the right inlet can replace. It is a class of
// its own because t_sel has no such inlet.
struct t_sel1 {
    t_object s_ob;
    t_outlet *s_out2; // reject, right
    // The target. Both the constructor and sel1_in1 store it as an int.
    t_atom s_n;
};
t_messlist *s_sel1_class;

// Only the first equal target fires, so a duplicate further right never does. Float targets are
// not considered for an int input.
void sel_int(t_sel *x, t_atom_long n)
{
    for (long i = 0; i < x->t_outletcount; ++i)
        if (x->t_triglist[i].a_type == A_LONG && x->t_triglist[i].a_w.w_long == n) {
            outlet_bang(x->t_outlets[i]);
            return;
        }
    outlet_int(x->t_reject, n);
}
void sel_float(t_sel *x, double f)
{
    // Int targets are compared with f after its fraction is cut off, float targets with f itself.
    // For "select 3 3.5" an input of 3.5 fires the first outlet, because 3.5 truncates to 3 and
    // that target is tried first.
    t_atom_long t = trunc_long(f);
    for (long i = 0; i < x->t_outletcount; ++i) {
        const t_atom &a = x->t_triglist[i];
        if ((a.a_type == A_FLOAT && static_cast<double>(a.a_w.w_float) == f) ||
            (a.a_type == A_LONG && a.a_w.w_long == t)) {
            outlet_bang(x->t_outlets[i]);
            return;
        }
    }
    outlet_float(x->t_reject, f);
}
// Sends the bang itself and returns true on a match, so a caller only has to handle the reject
// outlet, each in its own message form.
bool sel_symbol_match(t_sel *x, t_symbol *s)
{
    for (long i = 0; i < x->t_outletcount; ++i)
        if (is_sym(x->t_triglist[i], s)) {
            outlet_bang(x->t_outlets[i]);
            return true;
        }
    return false;
}
void sel_symbol(t_sel *x, opt<t_symbol *> s_arg)
{
    t_symbol *s = s_arg;
    if (sel_symbol_match(x, s))
        return;
    // The rejected symbol leaves as the message "symbol" with one argument, so it keeps the form
    // in which it came and does not become a selector.
    t_atom a;
    set_sym(a, s);
    outlet_anything(x->t_reject, ps_symbol, 1, &a);
}
void sel_bang(t_sel *x) { sel_symbol(x, {ps_bang}); }
void sel_anything(t_sel *x, t_symbol *s, long argc, t_atom *argv)
{
    if (!sel_symbol_match(x, s))
        outlet_anything(x->t_reject, s, static_cast<short>(argc), argv);
}
void sel_free(t_sel *x)
{
    freebytes(x->t_outlets, sizeof(t_outlet *) * static_cast<size_t>(x->t_outletcount));
    freebytes(x->t_triglist, sizeof(t_atom) * static_cast<size_t>(x->t_outletcount));
}

void c_sel(long)
{
    c_new(sym("select"), to_method(sel_free), sizeof(t_sel), 0, 0);
    add_method<&sel_bang>(ps_bang);
    add_method<&sel_int>(ps_int);
    add_method<&sel_float>(ps_float);
    add_method<&sel_anything>(ps_anything);
    add_method<&sel_symbol>(ps_symbol);
    add_direct<&noassist>(ps_assist);
}

void sel1_int(t_sel1 *x, t_atom_long n)
{
    if (x->s_n.a_type == A_LONG && x->s_n.a_w.w_long == n)
        outlet_bang(x->s_ob.o_outlet);
    else
        outlet_int(x->s_out2, n);
}
void sel1_in1(t_sel1 *x, t_atom_long n) { set_long(x->s_n, n); }
// As in sel_float, an int target matches by the truncated value: target 2 accepts 2.9.
void sel1_float(t_sel1 *x, double f)
{
    if ((x->s_n.a_type == A_FLOAT && static_cast<double>(x->s_n.a_w.w_float) == f) ||
        (x->s_n.a_type == A_LONG && x->s_n.a_w.w_long == trunc_long(f)))
        outlet_bang(x->s_ob.o_outlet);
    else
        outlet_float(x->s_out2, f);
}
void sel1_anything(t_sel1 *x, t_symbol *s, long argc, t_atom *argv)
{
    if (is_sym(x->s_n, s))
        outlet_bang(x->s_ob.o_outlet);
    else
        outlet_anything(x->s_out2, s, static_cast<short>(argc), argv);
}

// "bang" goes where "anything" goes: a symbol target "bang" matches, else it leaves on the right.
void sel1_bang(t_sel1 *x) { sel1_anything(x, ps_bang, 0, nullptr); }

void c_sel1(long)
{
    c_new(sym("select"), nullptr, sizeof(t_sel1), 0, 0);
    add_method<&sel1_int>(ps_int);
    add_method<&sel1_in1>(ps_in1);
    add_method<&sel1_float>(ps_float);
    add_method<&sel1_anything>(ps_anything);
    add_method<&sel1_bang>(ps_bang);
    add_direct<&noassist>(ps_assist);
}

// "#" and a digit: an abstraction's argument that was not given.
bool is_placeholder(const t_atom &a)
{
    if (a.a_type != A_SYM)
        return false;
    const char *n = a.a_w.w_sym->s_name;
    return n[0] == '#' && n[1] >= '0' && n[1] <= '9';
}

void *select_new(t_symbol *, long argc, t_atom *argv)
{
    // Picks one of two classes. No argument, a single int or a single placeholder gives t_sel1
    // with its right inlet; a single float or other symbol, or two arguments and more, gives
    // t_sel.
    if (argc <= 0 || (argc == 1 && (argv[0].a_type == A_LONG || is_placeholder(argv[0])))) {
        auto *x = static_cast<t_sel1 *>(obj_new(&s_sel1_class, to_method(c_sel1)));
        if (!x)
            return nullptr;
        // A missing argument and a placeholder such as "#1" both start with target 0.
        set_long(x->s_n, argc > 0 && argv[0].a_type == A_LONG ? argv[0].a_w.w_long : 0);
        intin(x, 1);
        // The reject outlet comes first so that the bang outlet, made next, is the leftmost and is
        // reached through o_outlet.
        x->s_out2 = outlet_new(x, nullptr);
        outlet_new(x, "bang");
        return x;
    }
    auto *x = static_cast<t_sel *>(obj_new(&s_sel_class, to_method(c_sel)));
    if (!x)
        return nullptr;
    size_t n = static_cast<size_t>(argc);
    x->t_outlets = reinterpret_cast<t_outlet **>(getbytes(sizeof(t_outlet *) * n));
    x->t_triglist = reinterpret_cast<t_atom *>(getbytes(sizeof(t_atom) * n));
    if (!x->t_outlets || !x->t_triglist) {
        // Either allocation may be the one that failed, so both pointers are released and then
        // cleared. Without the clearing, sel_free would release them a second time when the object
        // is freed.
        freebytes(x->t_outlets, sizeof(t_outlet *) * n);
        freebytes(x->t_triglist, sizeof(t_atom) * n);
        x->t_outlets = nullptr;
        x->t_triglist = nullptr;
        freeobject(x);
        return nullptr;
    }
    x->t_outletcount = argc;
    x->t_reject = outlet_new(x, nullptr);
    for (long i = argc - 1; i >= 0; --i) {
        x->t_triglist[i] = argv[i];
        x->t_outlets[i] = outlet_new(x, "bang");
    }
    return x;
}

// ---- gate ----

constexpr int kMaxGateOutlets = 100;

// The gate only decides where g_inlet points. Changing g_which alone has no effect on the traffic,
// so gate_int sets both together.
struct t_gate {
    t_object g_ob;
    t_outlet **g_outlet; // element k-1 is the k-th outlet from the left
    t_inlet *g_inlet;    // forwards whatever arrives at the right inlet
    int g_numouts;
    int g_which; // the open outlet, 0 closed
};
t_messlist *s_gate_class;

void gate_int(t_gate *x, t_atom_long k)
{
    if (k == 0) {
        inlet_to(x->g_inlet, nullptr);
        x->g_which = 0;
        return;
    }
    // Numbers that are too high open the last outlet and negative ones the first: with 3 outlets,
    // 7 opens outlet 3 and -5 opens outlet 1. After this k is at least 1, so k - 1 is a valid
    // index.
    if (k > x->g_numouts)
        k = x->g_numouts;
    else if (k < 0)
        k = 1;
    x->g_which = static_cast<int>(k);
    inlet_to(x->g_inlet, x->g_outlet[k - 1]);
}
// Reports the open outlet's number, or 0 when closed, from the leftmost outlet, whichever one is
// open. That outlet exists in every gate, as the count is at least 1.
void gate_bang(t_gate *x) { outlet_int(x->g_outlet[0], x->g_which); }
void gate_free(t_gate *x) { freebytes(x->g_outlet, sizeof(t_outlet *) * static_cast<size_t>(x->g_numouts)); }

void c_gate(long)
{
    c_new(sym("gate"), to_method(gate_free), sizeof(t_gate), 0, 0);
    add_method<&gate_int>(ps_int);
    add_method<&stdfloat>(ps_float);
    add_method<&gate_bang>(ps_bang);
    add_direct<&noassist>(ps_assist);
}

void *gate_new(opt<t_atom_long> count_arg, opt<t_atom_long> open_arg)
{
    t_atom_long n = count_arg;
    // The count ends up between 1 and 100. The initial position is limited to 0 up to that count,
    // so a negative second argument leaves the gate closed, unlike a negative int sent later.
    n = n < 2 ? 1 : n > kMaxGateOutlets ? kMaxGateOutlets : n;
    t_atom_long open = open_arg;
    open = open < 0 ? 0 : open > n ? n : open;
    auto *x = static_cast<t_gate *>(obj_new(&s_gate_class, to_method(c_gate)));
    if (!x)
        return nullptr;
    x->g_outlet = reinterpret_cast<t_outlet **>(getbytes(sizeof(t_outlet *) * static_cast<size_t>(n)));
    if (!x->g_outlet) {
        freeobject(x);
        return nullptr;
    }
    x->g_numouts = static_cast<int>(n);
    x->g_inlet = c_inlet_new(x, nullptr, nullptr, nullptr);
    for (t_atom_long i = n; i >= 1; --i)
        x->g_outlet[i - 1] = outlet_new(x, nullptr);
    // Comes last because gate_int uses the inlet, the outlets and their count.
    gate_int(x, open);
    return x;
}

// ---- switch ----

constexpr int kMaxSwitchInlets = 100;

// The mirror image of gate: many inlets, of which at most one is aimed at the single outlet.
struct t_switch {
    t_object s_ob;
    t_inlet **s_inlet; // element k-1 is the k-th extra inlet from the left
    long s_sel;        // the open inlet, 0 none
    long s_numinlets;
    t_outlet *s_outlet;
};
t_messlist *s_switch_class;

void switch_int(t_switch *x, t_atom_long k_arg)
{
    int64_t k = k_arg;
    // The sign is ignored and large values are clamped: with 3 inlets, -2 opens inlet 2 and 9
    // opens inlet 3.
    if (k < 0)
        k = -k;
    if (k > x->s_numinlets)
        k = x->s_numinlets;
    if (k == x->s_sel)
        return;
    // The old inlet is cut off before the new one is aimed at the outlet, so two inlets never feed
    // it together. s_sel still holds the old number here and must be updated last.
    if (x->s_sel)
        inlet_to(x->s_inlet[x->s_sel - 1], nullptr);
    if (k)
        inlet_to(x->s_inlet[k - 1], x->s_outlet);
    x->s_sel = static_cast<long>(k);
}
void switch_bang(t_switch *x) { outlet_int(x->s_outlet, x->s_sel); }
void switch_free(t_switch *x)
{
    freebytes(x->s_inlet, sizeof(t_inlet *) * static_cast<size_t>(x->s_numinlets));
}

void c_switch(long)
{
    c_new(sym("switch"), to_method(switch_free), sizeof(t_switch), 0, 0);
    add_method<&switch_int>(ps_int);
    add_method<&stdfloat>(ps_float);
    add_method<&switch_bang>(ps_bang);
    add_direct<&noassist>(ps_assist);
}

void *switch_new(opt<t_atom_long> count_arg, opt<t_atom_long> open_arg)
{
    t_atom_long n = count_arg;
    // A switch has between 2 and 100 extra inlets; the leftmost inlet, which takes the number, is
    // not counted.
    n = n <= 2 ? 2 : n > kMaxSwitchInlets ? kMaxSwitchInlets : n;
    t_atom_long open = open_arg;
    open = open < 0 ? 0 : open > n ? n : open;
    auto *x = static_cast<t_switch *>(obj_new(&s_switch_class, to_method(c_switch)));
    if (!x)
        return nullptr;
    x->s_inlet = reinterpret_cast<t_inlet **>(getbytes(sizeof(t_inlet *) * static_cast<size_t>(n)));
    if (!x->s_inlet) {
        freeobject(x);
        return nullptr;
    }
    x->s_numinlets = static_cast<long>(n);
    for (t_atom_long i = n; i >= 1; --i)
        x->s_inlet[i - 1] = c_inlet_new(x, nullptr, nullptr, nullptr);
    x->s_outlet = outlet_new(x, nullptr);
    switch_int(x, open);
    return x;
}

// ---- grab ----

struct t_grab {
    t_object g_ob;
    t_symbol *g_binder; // the name to send to; null when the object has a grab outlet
    // Created only when no name is given. grab_message uses it only while g_binder is null or ps_.
    t_outlet *g_outlet; // the rightmost grab outlet, or null
    void *g_thing;
    long g_numouts;
};
t_messlist *s_grab_class;

// The target is either the object bound to g_binder or whatever is connected to the grab outlet.
// In both cases sub is passed along, so that what the receiver sends out appears at grab's result
// outlets.
void grab_message(t_grab *x, t_symbol *s, short argc, t_atom *argv)
{
    // The result outlets, or none: a receiver never gets the grab outlet's own connections.
    t_outlet *sub = x->g_numouts > 0 ? x->g_ob.o_outlet : nullptr;
    if (x->g_binder && x->g_binder != ps_) {
        // The name is looked up for each message, so the target may be created or replaced after
        // the grab. While nothing is bound to the name, the message is dropped.
        t_object *to = symbol_thing(x->g_binder);
        if (!to)
            return;
        // When through_outlet gives an outlet for the bound object, the message is fanned out from
        // that outlet. Otherwise it goes to the object itself.
        if (t_outlet *carrier = through_outlet(to))
            outlet_fanmess(carrier, sub, s, argc, argv);
        else
            substmess(to, nullptr, sub, s, argc, argv);
    } else if (x->g_outlet) {
        outlet_substmess(x->g_outlet, sub, s, argc, argv);
    }
}

void grab_bang(t_grab *x) { grab_message(x, ps_bang, 0, nullptr); }
void grab_int(t_grab *x, t_atom_long n)
{
    t_atom a;
    set_long(a, n);
    grab_message(x, ps_int, 1, &a);
}
void grab_float(t_grab *x, double f)
{
    t_atom a;
    set_float(a, f);
    grab_message(x, ps_float, 1, &a);
}
// Redirects later messages to another name, even in a grab made with a grab outlet. Setting ps_
// turns such a grab back to its outlet.
void grab_set(t_grab *x, t_symbol *s) { x->g_binder = s; }
void grab_list(t_grab *x, t_symbol *, long argc, t_atom *argv)
{
    grab_message(x, ps_list, static_cast<short>(argc), argv);
}
void grab_anything(t_grab *x, t_symbol *s, long argc, t_atom *argv)
{
    grab_message(x, s, static_cast<short>(argc), argv);
}

void c_grab(long)
{
    c_new(sym("grab"), nullptr, sizeof(t_grab), 0, 0);
    add_method<&grab_bang>(ps_bang);
    add_method<&grab_int>(ps_int);
    add_method<&grab_float>(ps_float);
    add_method<&grab_set>(ps_set);
    add_method<&grab_list>(ps_list);
    add_method<&grab_anything>(ps_anything);
    add_direct<&noassist>(ps_assist);
}

void *grab_new(opt<t_atom_long> count_arg, opt<t_symbol *> name_arg)
{
    t_atom_long n = count_arg;
    if (n == 0)
        n = 1;
    t_symbol *name = name_arg;
    auto *x = static_cast<t_grab *>(obj_new(&s_grab_class, to_method(c_grab)));
    if (!x)
        return nullptr;
    // A count of 0 has already become 1, so only a negative count gives no result outlets: -1
    // without a name leaves just the grab outlet.
    x->g_numouts = n < 0 ? 0 : static_cast<long>(n);
    x->g_thing = nullptr;
    if (name && name != ps_) {
        x->g_binder = name;
        x->g_outlet = nullptr;
    } else {
        // The grab outlet is made before the result outlets, which puts it rightmost and leaves
        // o_outlet at the first result outlet whenever there is one.
        x->g_binder = nullptr;
        x->g_outlet = outlet_new(x, nullptr);
    }
    for (long i = 0; i < x->g_numouts; ++i)
        outlet_new(x, nullptr);
    return x;
}

} // namespace

void register_routing_objects()
{
    // Both "select" and "sel" use select_new, so the choice between its two classes depends on the
    // arguments and not on the name typed.
    registry_add_box<&route_new>("route");
    registry_add_box<&symroute_new>("messfilt");
    registry_add_box<&select_new>("select");
    registry_add_box<&select_new>("sel");
    registry_add_box<&gate_new>("gate");
    registry_add_box<&switch_new>("switch");
    registry_add_box<&grab_new>("grab");
}

} // namespace qib::objects
