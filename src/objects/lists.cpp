// Objects that build, split, order and collect values: pack (one value per inlet into a list),
// unpack (a list over its outlets), trigger (one input out of several outlets, right to left,
// each converted to its kind), swap and fswap (exchange two numbers) and bag (an unordered
// collection of ints).
#include <cstdio>
#include <vector>

#include "flow/fanout.h"
#include "flow/proxy.h"
#include "flow/send_inline.h"
#include "flow/send_list.h"
#include "kernel/classes.h"
#include "objects/class_util.h"
#include "objects/registry_names.h"

namespace qib::objects {
namespace {

// Turns messages into stored values and stored values back into messages. Creation arguments fix
// how many elements or outlets an object has and of what type, and later input is converted to fit
// them. The left inlet sets off output, while the other inlets only store or switch something.
// Outlets fire from right to left, and because a receiver may send back into the same object or
// free it, several methods copy their data or watch for that before they go on. Unpack and trigger
// share one record, one constructor helper and one free method.
constexpr long kMaxElements = 0x7FFF; // a list's atom count travels as a short

t_symbol *sym(const char *s) { return gensym(s); }
bool is_letter(const t_atom &a, char c)
{
    // Both the letter and the end of the string are tested, so "i" matches and "int" doesn't.
    return a.a_type == A_SYM && a.a_w.w_sym->s_name[0] == c && a.a_w.w_sym->s_name[1] == 0;
}
// "i" and "f" stand for a long and a float 0.
t_atom element_of(const t_atom &arg)
{
    t_atom a = arg;
    if (is_letter(arg, 'i'))
        set_long(a, 0);
    else if (is_letter(arg, 'f'))
        set_float(a, 0);
    return a;
}

// Sends a symbol as a message of that selector, a number as itself.
void outlet_atom(t_outlet *o, const t_atom &a)
{
    // An atom that is neither a number nor a symbol sends nothing.
    if (a.a_type == A_LONG)
        outlet_int(o, a.a_w.w_long);
    else if (a.a_type == A_FLOAT)
        outlet_float(o, a.a_w.w_float);
    else if (a.a_type == A_SYM)
        outlet_anything(o, a.a_w.w_sym, 0, nullptr);
}

// ---- pack ----

struct t_pack {
    t_object p_ob;
    short p_argc;
    // Owned array of p_argc atoms, whose types are set at creation and kept by pack_store.
    t_atom *p_argv;
    // Entry 0 stays null, since the left inlet belongs to the object itself.
    void **p_proxy; // for elements 1 onward
    long p_id;      // the inlet the current message came through, written by the proxies
};
t_messlist *s_pack_class;

// An atom stored into an element keeps the element's type.
void pack_store(t_atom &e, const t_atom &a)
{
    // The element's type decides, not the incoming one. A symbol sent to a number element stores
    // 0, and a number sent to a symbol element stores ps_.
    switch (e.a_type) {
    case A_LONG:
        e.a_w.w_long = a.a_type == A_LONG    ? a.a_w.w_long
                       : a.a_type == A_FLOAT ? trunc_long(a.a_w.w_float)
                                             : 0;
        break;
    case A_FLOAT:
        e.a_w.w_float = a.a_type == A_FLOAT  ? a.a_w.w_float
                        : a.a_type == A_LONG ? static_cast<float>(a.a_w.w_long)
                                             : 0.0f;
        break;
    default:
        e.a_type = A_SYM;
        e.a_w.w_sym = a.a_type == A_SYM ? a.a_w.w_sym : ps_;
        break;
    }
}

// An inlet number outside the elements counts as the left inlet, so callers may use the result as
// an index.
long pack_inlet(t_pack *x) { return x->p_id < 0 || x->p_id >= x->p_argc ? 0 : x->p_id; }

// A leading symbol becomes the selector: elements foo, 1, 2 leave as the message foo with 1 and 2,
// while 1, 2, 3 leave as a list.
void pack_output(t_pack *x)
{
    if (x->p_argv[0].a_type == A_SYM)
        outlet_anything(x->p_ob.o_outlet, x->p_argv[0].a_w.w_sym, static_cast<short>(x->p_argc - 1),
                        x->p_argv + 1);
    else
        tail_send_list(x->p_ob.o_outlet, x->p_argc, x->p_argv);
}

void pack_store_from(t_pack *x, long from, long argc, const t_atom *argv)
{
    // Atoms past the last element are dropped. With three elements, a list of three stored from
    // element 1 fills elements 1 and 2 and loses its third atom.
    for (long i = 0; i < argc && from + i < x->p_argc; ++i)
        pack_store(x->p_argv[from + i], argv[i]);
}

void pack_bang(t_pack *x)
{
    // A bang through any other inlet does nothing.
    if (pack_inlet(x) == 0)
        pack_output(x);
}
void pack_int(t_pack *x, t_atom_long n)
{
    // The inlet picks the element to store into, and only element 0 sends the whole list on, after
    // the store, so that the output has the new value.
    long i = pack_inlet(x);
    t_atom a;
    set_long(a, n);
    pack_store(x->p_argv[i], a);
    if (i == 0)
        pack_output(x);
}
void pack_float(t_pack *x, double f)
{
    long i = pack_inlet(x);
    t_atom a;
    set_float(a, f);
    pack_store(x->p_argv[i], a);
    if (i == 0)
        pack_output(x);
}
void pack_symbol(t_pack *x, opt<t_symbol *> s)
{
    long i = pack_inlet(x);
    t_atom a;
    set_sym(a, s);
    pack_store(x->p_argv[i], a); // a number element becomes 0
    if (i == 0)
        pack_output(x);
}
void pack_list(t_pack *x, t_symbol *, long argc, t_atom *argv)
{
    long i = pack_inlet(x);
    // A list shorter than the remaining elements leaves the rest as they were. One that arrives at
    // inlet 2 starts filling at element 2 and sends nothing.
    pack_store_from(x, i, argc, argv);
    if (i == 0)
        pack_output(x);
}
// A number into a cold inlet is only stored: the proxies hand it over directly.
void *pack_int_store(t_object *o, long i, std::intptr_t n)
{
    // The object header is the first member of t_pack, so both pointers name the same address.
    auto *x = reinterpret_cast<t_pack *>(o);
    t_atom a;
    set_long(a, static_cast<t_atom_long>(n));
    pack_store(x->p_argv[i], a);
    return nullptr;
}
void *pack_float_store(t_object *o, long i, double f)
{
    auto *x = reinterpret_cast<t_pack *>(o);
    t_atom a;
    set_float(a, f);
    pack_store(x->p_argv[i], a);
    return nullptr;
}
void pack_set(t_pack *x, t_symbol *, long argc, t_atom *argv)
{
    // Stores like a list but never sends, not even through the left inlet.
    pack_store_from(x, pack_inlet(x), argc, argv);
}
void pack_anything(t_pack *x, t_symbol *s, long argc, t_atom *argv)
{
    // A message named list that comes in this way is treated as a plain list, so that its selector
    // isn't stored as a value.
    if (s == ps_list) {
        pack_list(x, s, argc, argv);
        return;
    }
    long i = pack_inlet(x);
    // The selector counts as the first value and its arguments follow it. With foo 3 4 at the left
    // inlet, elements 1 and 2 get 3 and 4, and element 0 gets foo if it holds a symbol, or 0 if it
    // holds a number.
    pack_store_from(x, i + 1, argc, argv);
    t_atom a;
    set_sym(a, s);
    pack_store(x->p_argv[i], a);
    if (i == 0)
        pack_output(x);
}
void pack_nth(t_pack *x, t_atom_long n)
{
    // Counts from 1, so nth 1 sends the first element. Numbers outside the range send nothing.
    if (n >= 1 && n <= x->p_argc)
        outlet_atom(x->p_ob.o_outlet, x->p_argv[n - 1]);
}
void pack_send(t_pack *x, t_symbol *, long argc, t_atom *argv)
{
    if (argc < 1 || argv[0].a_type != A_SYM) {
        qib_error("pack: missing or incorrect arguments to send");
        return;
    }
    if (pack_inlet(x) != 0)
        return;
    t_object *to = symbol_thing(argv[0].a_w.w_sym);
    if (!to)
        return;
    // The receiver gets a copy, because its answer may change this object's elements while the
    // message is still being handled.
    std::vector<t_atom> v(x->p_argv, x->p_argv + x->p_argc);
    // Follows the same rule as pack_output: a leading symbol is the selector, anything else goes
    // as a list.
    if (v[0].a_type == A_SYM)
        typedmess(to, v[0].a_w.w_sym, static_cast<short>(v.size() - 1), v.data() + 1);
    else
        typedmess(to, ps_list, static_cast<short>(v.size()), v.data());
}

// The name looked up by pack_preset could be bound to an object of another class, so the class is
// checked before the cast to a binbuf.
bool is_binbuf(t_object *o) { return o && class_of(o)->c_sym == gensym("binbuf"); }

// While a preset stores a slot: this object, its class name and "list" with the elements.
void pack_preset(t_pack *x)
{
    t_object *buf = symbol_thing(gensym("_preset"));
    if (!is_binbuf(buf))
        return;
    // Three atoms of heading come before the elements.
    std::vector<t_atom> v(3 + static_cast<size_t>(x->p_argc));
    v[0].a_type = A_OBJ;
    v[0].a_w.w_obj = &x->p_ob;
    set_sym(v[1], class_of(x)->c_sym);
    set_sym(v[2], ps_list);
    for (short i = 0; i < x->p_argc; ++i)
        v[3 + static_cast<size_t>(i)] = x->p_argv[i];
    long n = static_cast<long>(v.size());
    // The heading can push the count past a short: 32767 elements make 32770 atoms, so the count
    // is cut to 32767 and the last three elements are left out.
    binbuf_insert(reinterpret_cast<t_binbuf *>(buf), nullptr,
                  static_cast<short>(n > kMaxElements ? kMaxElements : n), v.data());
}

void pack_free(t_pack *x)
{
    if (x->p_proxy) {
        // Starts at 1, as inlet 0 has no proxy. The sizes freed here come from p_argc, so it must
        // not change after creation.
        for (short i = 1; i < x->p_argc; ++i)
            if (x->p_proxy[i])
                freeobject(static_cast<t_object *>(x->p_proxy[i]));
        freebytes(x->p_proxy, sizeof(void *) * static_cast<size_t>(x->p_argc));
    }
    freebytes(x->p_argv, sizeof(t_atom) * static_cast<size_t>(x->p_argc));
}

void c_pack(long)
{
    c_new(sym("pack"), to_method(pack_free), sizeof(t_pack), 0, 0);
    add_method<&pack_bang>(ps_bang);
    add_method<&pack_int>(ps_int);
    add_method<&pack_float>(ps_float);
    add_method<&pack_send>(sym("send"));
    add_method<&pack_nth>(sym("nth"));
    add_method<&pack_set>(ps_set);
    add_method<&pack_symbol>(ps_symbol);
    add_method<&pack_list>(ps_list);
    add_method<&pack_anything>(ps_anything);
    add_method<&pack_preset>(sym("preset"));
    add_direct<&noassist>(ps_assist);
}

void *pack_new(t_symbol *, long argc, t_atom *argv)
{
    // Declared for the whole function, because argv may point here until the elements have been
    // copied.
    t_atom two[2];
    set_long(two[0], 0);
    set_long(two[1], 0);
    if (argc <= 0) {
        argc = 2;
        argv = two;
    }
    if (argc > kMaxElements)
        argc = kMaxElements;
    auto *x = static_cast<t_pack *>(obj_new(&s_pack_class, to_method(c_pack)));
    if (!x)
        return nullptr;
    size_t n = static_cast<size_t>(argc);
    x->p_id = 0;
    x->p_argv = reinterpret_cast<t_atom *>(getbytes(sizeof(t_atom) * n));
    x->p_proxy = reinterpret_cast<void **>(getbytes(sizeof(void *) * n));
    if (!x->p_argv || !x->p_proxy) {
        freebytes(x->p_argv, sizeof(t_atom) * n);
        freebytes(x->p_proxy, sizeof(void *) * n);
        // freeobject runs pack_free, which must find no arrays and a count of 0, or it would free
        // the same memory again.
        x->p_argv = nullptr;
        x->p_proxy = nullptr;
        x->p_argc = 0;
        freeobject(x);
        return nullptr;
    }
    x->p_argc = static_cast<short>(argc);
    for (size_t i = 0; i < n; ++i) {
        x->p_argv[i] = element_of(argv[i]);
        x->p_proxy[i] = nullptr;
        // Elements must be an int, a float or a symbol; any other kind of argument starts as an
        // int 0.
        if (x->p_argv[i].a_type != A_LONG && x->p_argv[i].a_type != A_FLOAT && x->p_argv[i].a_type != A_SYM)
            set_long(x->p_argv[i], 0);
    }
    // Proxies are made from right to left, so that inlet 1 ends up next to the left inlet. Each is
    // given its own number and the shared p_id to write it to.
    for (long i = argc - 1; i >= 1; --i) {
        x->p_proxy[i] = proxy_new(x, i, &x->p_id);
        // Numbers to these inlets then go straight to the store functions and don't pass through
        // pack_int or pack_float.
        proxy_set_stores(x->p_proxy[i], &pack_int_store, &pack_float_store);
    }
    outlet_new(x, nullptr);
    return x;
}

// ---- unpack and trigger ----

enum Kind : short { kLong = 1, kFloat = 2, kSymbol = 3, kList, kBang, kPass, kConstant };

// One outlet of an unpack or a trigger, with what is needed to convert a value for it.
struct boo {
    t_atom b_val;     // unpack: the element's last value; trigger: the constant
    short b_wanttype; // unpack: kLong, kFloat or kSymbol; trigger: its kind
    t_outlet *b_outlet;
};

struct t_unpack {
    t_object u_ob;
    short u_argc;
    boo *u_boo;
    // trigger with only int, float and bang outlets: its outlets in firing order and what each
    // sends, for the fan-out road; null otherwise.
    t_outlet **u_outs;
    FanKind *u_kinds;
    // Ties the object to the FanWatch guards of its running loops, which is how they learn that it
    // has been freed.
    FanSite u_fan;
    bool u_ints; // unpack: every element an int, every outlet there
};
t_messlist *s_unpack_class;
t_messlist *s_trigger_class;

// What outlet_int and outlet_float do, their quick road inline.
[[gnu::always_inline]] inline void send_element_int(t_outlet *o, t_atom_long n)
{
    if (o) [[likely]]
        send_int(o, n);
}
[[gnu::always_inline]] inline void send_element_float(t_outlet *o, double f)
{
    if (o) [[likely]]
        send_float(o, f);
}

[[gnu::always_inline]] inline void unpack_element(t_unpack *x, short i, const t_atom &a)
{
    boo &b = x->u_boo[i];
    // The value is kept before it is sent, so a bang that comes back during the send repeats the
    // new value. It is kept as it came, and converted only on the way out.
    b.b_val = a;
    switch (b.b_wanttype) {
    case kLong:
        send_element_int(b.b_outlet, a.a_type == A_LONG ? a.a_w.w_long : atom_toint(&a));
        break;
    case kFloat:
        send_element_float(b.b_outlet,
                           a.a_type == A_FLOAT ? static_cast<double>(a.a_w.w_float) : atom_tofloat(&a));
        break;
    default:
        // A symbol outlet converts nothing, so a number that reaches it leaves as a number.
        outlet_atom(b.b_outlet, a);
        break;
    }
}

// The loops over the outlets stop reading x once a receiver has freed it.
void unpack_bang(t_unpack *x)
{
    // The guard is asked before each element is touched, since the send before it may have freed
    // the object.
    FanWatch watch(&x->u_fan);
    for (short i = static_cast<short>(x->u_argc - 1); i >= 0 && !watch.gone(); --i)
        unpack_element(x, i, x->u_boo[i].b_val);
}
// An element of an all-int unpack the quick way, once the stack is known to have room: what
// unpack_element does when its outlet is an int outlet.
[[gnu::always_inline]] inline void unpack_int_quick(boo &b, const t_atom &a)
{
    b.b_val = a;
    const t_atom_long v = a.a_type == A_LONG ? a.a_w.w_long : atom_toint(&a);
    // No null test is needed here: u_ints is set only when every outlet exists.
    t_outlet *o = b.b_outlet;
    // The quick send is for outlets marked with ps_int; one marked otherwise takes the ordinary
    // call.
    if (o->o_s2 != ps_int) [[unlikely]] {
        outlet_int(o, v);
        return;
    }
    send_int_quick(o, v);
}
void unpack_list(t_unpack *x, t_symbol *, long argc, t_atom *argv)
{
    FanWatch watch(&x->u_fan);
    // Extra atoms are dropped, and a short list reaches only the left outlets. With three outlets,
    // the list 10 20 sends 20 from the second, then 10 from the first, and the third stays silent.
    long n = argc < x->u_argc ? argc : x->u_argc;
    // The sends all start at this depth, so one stack check serves them all until a chain is
    // abandoned.
    if (x->u_ints && send_position() > tl_stack_guard) [[likely]] {
        for (long i = n - 1; i >= 0 && !watch.gone(); --i) {
            // Once a chain has been abandoned the one stack check no longer holds, so the
            // remaining elements take the send that does its own checking.
            if (send_detail::abandoned()) [[unlikely]]
                unpack_element(x, static_cast<short>(i), argv[i]);
            else
                unpack_int_quick(x->u_boo[i], argv[i]);
        }
        return;
    }
    for (long i = n - 1; i >= 0 && !watch.gone(); --i)
        unpack_element(x, static_cast<short>(i), argv[i]);
}
// A single number is the first element only; the other outlets neither send nor change.
void unpack_int(t_unpack *x, t_atom_long n)
{
    t_atom a;
    set_long(a, n);
    unpack_element(x, 0, a);
}
void unpack_float(t_unpack *x, double f)
{
    t_atom a;
    set_float(a, f);
    unpack_element(x, 0, a);
}
void unpack_anything(t_unpack *x, t_symbol *s, long argc, t_atom *argv)
{
    FanWatch watch(&x->u_fan);
    // One outlet is kept back for the selector. With three outlets, foo 1 2 sends 2, then 1, then
    // foo from the left.
    long n = argc < x->u_argc - 1 ? argc : x->u_argc - 1;
    for (long i = n - 1; i >= 0 && !watch.gone(); --i)
        unpack_element(x, static_cast<short>(i + 1), argv[i]);
    // The last send in the loop may have freed the object, so this is asked once more before the
    // left element is used.
    if (watch.gone())
        return;
    t_atom a;
    set_sym(a, s);
    unpack_element(x, 0, a);
}
void unpack_free(t_unpack *x)
{
    fan_site_free(&x->u_fan);
    // u_outs and u_kinds are set together or not at all, so one test covers both.
    if (x->u_outs) {
        freebytes(x->u_outs, sizeof(t_outlet *) * static_cast<size_t>(x->u_argc));
        freebytes(x->u_kinds, sizeof(FanKind) * static_cast<size_t>(x->u_argc));
    }
    freebytes(x->u_boo, sizeof(boo) * static_cast<size_t>(x->u_argc));
}

void c_unpack(long)
{
    c_new(sym("unpack"), to_method(unpack_free), sizeof(t_unpack), 0, 0);
    add_method<&unpack_bang>(ps_bang);
    add_method<&unpack_list>(ps_list);
    add_method<&unpack_int>(ps_int);
    add_method<&unpack_float>(ps_float);
    add_method<&unpack_anything>(ps_anything);
    add_direct<&noassist>(ps_assist);
}

// Makes the record of unpack or trigger with n outlets; kind_of gives each element's kind, its
// stored atom and its outlet type.
template <class KindOf> t_unpack *unpack_make(t_messlist **cls, method setup, long argc, KindOf kind_of)
{
    if (argc > kMaxElements)
        argc = kMaxElements;
    auto *x = static_cast<t_unpack *>(obj_new(cls, setup));
    if (!x)
        return nullptr;
    // These fields are set before the allocation that may fail, because freeobject then runs
    // unpack_free, which reads them.
    x->u_outs = nullptr;
    x->u_kinds = nullptr;
    x->u_fan = FanSite{};
    x->u_ints = false;
    x->u_boo = reinterpret_cast<boo *>(getbytes(sizeof(boo) * static_cast<size_t>(argc)));
    if (!x->u_boo) {
        // With a count of 0 unpack_free has no elements to account for.
        x->u_argc = 0;
        freeobject(x);
        return nullptr;
    }
    x->u_argc = static_cast<short>(argc);
    // From right to left, so that element 0 gets the leftmost outlet.
    for (long i = argc - 1; i >= 0; --i) {
        boo &b = x->u_boo[i];
        // Must come before the outlet is made, since it supplies the outlet's type as well as
        // filling in the element.
        const char *type = kind_of(i, b);
        b.b_outlet = outlet_new(x, type);
    }
    return x;
}

void *unpack_new(t_symbol *, long argc, t_atom *argv)
{
    t_atom two[2];
    set_long(two[0], 0);
    set_long(two[1], 0);
    if (argc <= 0) {
        argc = 2;
        argv = two;
    }
    t_unpack *x =
        unpack_make(&s_unpack_class, to_method(c_unpack), argc, [argv](long i, boo &b) -> const char * {
            b.b_val = element_of(argv[i]);
            if (b.b_val.a_type == A_LONG) {
                b.b_wanttype = kLong;
                return "int";
            }
            if (b.b_val.a_type == A_FLOAT) {
                b.b_wanttype = kFloat;
                return "float";
            }
            // An argument that is neither a number nor a symbol makes a symbol element with ps_ in
            // it.
            if (b.b_val.a_type != A_SYM)
                set_sym(b.b_val, ps_);
            b.b_wanttype = kSymbol;
            // A null type makes an outlet that isn't limited to one kind of message.
            return nullptr;
        });
    if (!x)
        return nullptr;
    // Starts as true and is lost with the first element that isn't an int or has no outlet.
    // unpack_int_quick depends on both conditions.
    x->u_ints = true;
    for (short i = 0; i < x->u_argc; ++i)
        if (x->u_boo[i].b_wanttype != kLong || !x->u_boo[i].b_outlet)
            x->u_ints = false;
    return x;
}

// What trigger makes of its input.
struct Input {
    // The number members stay 0 and the symbols stay ps_ unless the input supplies them, so each
    // kind of outlet has something to send.
    t_atom_long l = 0;
    float f = 0;
    t_symbol *s = ps_;   // the symbol
    t_symbol *sel = ps_; // the selector
    long argc = 0;       // -1 an int, -2 a float
    t_atom *argv = nullptr;
    bool list = false;
};

void trigger_iterate(t_unpack *x, const Input &in)
{
    // Lists, symbols and bangs come this way too. The fan-out road needs only the two numbers, so
    // foo into int outlets sends 0 from each.
    if (x->u_outs) {
        fan_numbers(&x->u_fan, x->u_outs, x->u_kinds, x->u_argc, in.l, in.f);
        return;
    }
    FanWatch watch(&x->u_fan);
    for (short i = static_cast<short>(x->u_argc - 1); i >= 0 && !watch.gone(); --i) {
        const boo &b = x->u_boo[i];
        t_outlet *o = b.b_outlet;
        // The negative marks for a lone number must not be passed on as an atom count, so they
        // become 0.
        short argc = static_cast<short>(in.argc > 0 ? in.argc : 0);
        switch (b.b_wanttype) {
        case kLong:
            outlet_int(o, in.l);
            break;
        case kFloat:
            outlet_float(o, in.f);
            break;
        case kBang:
            outlet_bang(o);
            break;
        case kConstant:
            // The input has no influence on a constant outlet beyond its timing.
            outlet_atom(o, b.b_val);
            break;
        case kSymbol:
            if (in.argc > 0)
                outlet_anything(o, in.sel, argc, in.argv);
            else
                outlet_anything(o, in.s, 0, nullptr);
            break;
        case kList: {
            // A lone number is wrapped as a list of one atom, built on the stack for the length of
            // the call.
            if (in.argc == -1 || in.argc == -2) {
                t_atom a;
                if (in.argc == -1)
                    set_long(a, in.l);
                else
                    set_float(a, in.f);
                outlet_list(o, ps_list, 1, &a);
            } else if (in.list) {
                outlet_list(o, ps_list, argc, in.argv);
            } else {
                outlet_anything(o, in.sel, argc, in.argv);
            }
            break;
        }
        case kPass:
            // A lone number passes in its own type. A list that starts with a number sends just
            // that number, so 5 6 7 leaves as the int 5, while a list with another start goes on
            // whole.
            if (in.argc == -1)
                outlet_int(o, in.l);
            else if (in.argc == -2)
                outlet_float(o, in.f);
            else if (in.list && in.argv[0].a_type == A_LONG)
                outlet_int(o, in.argv[0].a_w.w_long);
            else if (in.list && in.argv[0].a_type == A_FLOAT)
                outlet_float(o, in.argv[0].a_w.w_float);
            else if (in.list)
                outlet_list(o, ps_list, argc, in.argv);
            else
                outlet_anything(o, in.sel, argc, in.argv);
            break;
        }
    }
}

// A trigger whose outlets all send ints, floats or bangs fires through the fan-out road: its
// outlets in firing order (the rightmost first) and what each sends. Left without when memory
// runs out, so it takes the plain loop.
void trigger_fan_setup(t_unpack *x)
{
    const auto n = static_cast<size_t>(x->u_argc);
    // One outlet of another kind, or one that is missing, keeps the whole trigger on the plain
    // loop, with u_outs still null.
    for (size_t i = 0; i < n; ++i)
        if (short t = x->u_boo[i].b_wanttype;
            (t != kLong && t != kFloat && t != kBang) || !x->u_boo[i].b_outlet)
            return;
    auto *outs = reinterpret_cast<t_outlet **>(getbytes(sizeof(t_outlet *) * n));
    auto *kinds = reinterpret_cast<FanKind *>(getbytes(sizeof(FanKind) * n));
    // Both tables or neither: whichever was obtained is given back, which keeps the single test of
    // u_outs enough elsewhere.
    if (!outs || !kinds) {
        if (outs)
            freebytes(outs, sizeof(t_outlet *) * n);
        if (kinds)
            freebytes(kinds, sizeof(FanKind) * n);
        return;
    }
    for (size_t j = 0; j < n; ++j) {
        // Turns positions from the left into firing order. With three outlets, j = 0 reads element
        // 2, and j = 2 reads element 0.
        const boo &b = x->u_boo[n - 1 - j];
        outs[j] = b.b_outlet;
        kinds[j] = b.b_wanttype == kLong ? kFanInt : b.b_wanttype == kFloat ? kFanFloat : kFanBang;
    }
    x->u_outs = outs;
    x->u_kinds = kinds;
}

// A number into a trigger on the fan-out road: l and f are what its int and float outlets send.
// A single outlet sends itself, which is the walk the table stands for.
[[gnu::always_inline]] inline void trigger_numbers(t_unpack *x, t_atom_long l, float f)
{
    // With one outlet nothing is left to do after the send, so it can be a tail send that needs
    // neither table walk nor guard.
    if (x->u_argc == 1) {
        switch (x->u_kinds[0]) {
        case kFanInt:
            tail_send_int(x->u_outs[0], l);
            return;
        case kFanFloat:
            tail_send_float(x->u_outs[0], f);
            return;
        case kFanBang:
            tail_send_bang(x->u_outs[0]);
            return;
        }
    }
    fan_numbers(&x->u_fan, x->u_outs, x->u_kinds, x->u_argc, l, f);
}

void trigger_int(t_unpack *x, t_atom_long n)
{
    // A non-null u_outs means that every outlet sends an int, a float or a bang, so no Input has
    // to be built.
    if (x->u_outs) [[likely]] {
        trigger_numbers(x, n, static_cast<float>(n));
        return;
    }
    Input in;
    in.l = n;
    in.f = static_cast<float>(n);
    in.argc = -1;
    trigger_iterate(x, in);
}
void trigger_float(t_unpack *x, double f)
{
    if (x->u_outs) [[likely]] {
        // Both forms are worked out once from the incoming double, and each outlet picks the one
        // for its type.
        trigger_numbers(x, trunc_long(f), static_cast<float>(f));
        return;
    }
    Input in;
    in.l = trunc_long(f);
    in.f = static_cast<float>(f);
    in.argc = -2;
    trigger_iterate(x, in);
}
void trigger_list(t_unpack *x, t_symbol *, long argc, t_atom *argv)
{
    // An empty list sends nothing, and the code below may rely on a first atom.
    if (argc <= 0)
        return;
    Input in;
    in.list = true;
    in.argc = argc;
    in.argv = argv;
    // Int and float outlets send the first atom only. A leading symbol leaves both numbers at 0.
    const t_atom &a = argv[0];
    if (a.a_type == A_LONG) {
        in.l = a.a_w.w_long;
        in.f = static_cast<float>(a.a_w.w_long);
    } else if (a.a_type == A_FLOAT) {
        in.l = trunc_long(a.a_w.w_float);
        in.f = a.a_w.w_float;
    } else if (a.a_type == A_SYM) {
        in.s = a.a_w.w_sym;
    }
    trigger_iterate(x, in);
}
void trigger_anything(t_unpack *x, t_symbol *s, long argc, t_atom *argv)
{
    Input in;
    // The selector is also the symbol, so a symbol outlet can send it when there are no arguments.
    in.s = in.sel = s;
    in.argc = argc;
    in.argv = argv;
    trigger_iterate(x, in);
}
// A bang is handled as a message with no arguments: int and float outlets send 0, and bang outlets
// send a bang.
void trigger_bang(t_unpack *x) { trigger_anything(x, ps_bang, 0, nullptr); }

void trigger_assist(t_unpack *x, void *, long m, long a, char *s)
{
    if (!s)
        return;
    if (m == 1) {
        std::snprintf(s, 256, "Message to be Fanned to Multiple Outputs");
        return;
    }
    if (a < 0 || a >= x->u_argc)
        return;
    const char *kind = "bang";
    switch (x->u_boo[a].b_wanttype) {
    case kPass:
        kind = "anything";
        break;
    case kLong:
        kind = "int";
        break;
    case kFloat:
        kind = "float";
        break;
    case kSymbol:
        kind = "symbol";
        break;
    case kList:
        kind = "list";
        break;
    case kConstant:
        kind = x->u_boo[a].b_val.a_type == A_SYM     ? "symbol"
               : x->u_boo[a].b_val.a_type == A_LONG  ? "int"
               : x->u_boo[a].b_val.a_type == A_FLOAT ? "float"
                                                     : "bang";
        break;
    }
    // Outlets are counted from the left but fire from the right. Of three, outlet 0 is shown as
    // order 3 and outlet 2 as order 1.
    std::snprintf(s, 256, "Output Order %ld (%s)", static_cast<long>(x->u_argc - a), kind);
}

void c_trigger(long)
{
    c_new(sym("trigger"), to_method(unpack_free), sizeof(t_unpack), 0, 0);
    add_method<&trigger_int>(ps_int);
    add_method<&trigger_float>(ps_float);
    add_method<&trigger_list>(ps_list);
    add_method<&trigger_bang>(ps_bang);
    add_method<&trigger_anything>(ps_anything);
    add_direct<&trigger_assist>(ps_assist);
}

void *trigger_new(t_symbol *, long argc, t_atom *argv)
{
    t_atom two[2];
    // The default is two letters and not two numbers, because a number argument would make a
    // constant outlet.
    set_sym(two[0], sym("i"));
    set_sym(two[1], sym("i"));
    if (argc <= 0) {
        argc = 2;
        argv = two;
    }
    t_unpack *x =
        unpack_make(&s_trigger_class, to_method(c_trigger), argc, [argv](long i, boo &b) -> const char * {
            const t_atom &a = argv[i];
            b.b_val = a;
            // A number argument is sent as it stands on every input, with an outlet of the
            // matching type.
            if (a.a_type == A_LONG) {
                b.b_wanttype = kConstant;
                return "int";
            }
            if (a.a_type == A_FLOAT) {
                b.b_wanttype = kConstant;
                return "float";
            }
            if (a.a_type != A_SYM) {
                // The remaining atom types can't be sent as constants, so an int 0 takes their
                // place.
                set_long(b.b_val, 0);
                b.b_wanttype = kConstant;
                return "int";
            }
            const char *n = a.a_w.w_sym->s_name;
            // Only names of exactly one character are looked up. Other letters fall through and
            // become constants like longer names.
            if (n[0] && !n[1]) {
                switch (n[0]) {
                case 'i':
                    b.b_wanttype = kLong;
                    return "int";
                case 'f':
                    b.b_wanttype = kFloat;
                    return "float";
                case 'l':
                    b.b_wanttype = kList;
                    return nullptr;
                case 's':
                    b.b_wanttype = kSymbol;
                    return nullptr;
                case 'b':
                    b.b_wanttype = kBang;
                    return "bang";
                default:
                    break;
                }
            }
            // A "#" followed by a digit is an argument placeholder that was never filled in, and
            // it makes an outlet that passes the input on.
            if (n[0] == '#' && n[1] >= '0' && n[1] <= '9') {
                b.b_wanttype = kPass;
                return nullptr;
            }
            b.b_wanttype = kConstant;
            // Any other symbol is a constant, and its name also serves as the outlet's type.
            return n;
        });
    // Comes after unpack_make, since the tables hold the finished outlets and their kinds.
    if (x)
        trigger_fan_setup(x);
    return x;
}

// ---- swap and fswap ----

struct t_swap {
    t_object s_ob;
    // Which member holds the value depends on s_float1 and s_float2. They are set once at
    // creation, and every read and write must test them.
    union {
        t_atom_long l;
        float f;
    } s_un1, s_un2;
    t_outlet *s_outlet; // right
    char s_float1;      // the left value is a float (fswap)
    char s_float2;      // the right value is a float (a float argument)
};
t_messlist *s_swap_class;

// The exchange lies in the outlets: the left value leaves on the right, first, and then the right
// value leaves on the left. With 1 at the left and 2 at the right, the right outlet sends 1 and
// then the left sends 2.
void swap_bang(t_swap *x)
{
    if (x->s_float1)
        outlet_float(x->s_outlet, x->s_un1.f);
    else
        outlet_int(x->s_outlet, x->s_un1.l);
    if (x->s_float2)
        outlet_float(x->s_ob.o_outlet, x->s_un2.f);
    else
        outlet_int(x->s_ob.o_outlet, x->s_un2.l);
}
void swap_int(t_swap *x, t_atom_long n)
{
    // The number is stored in the form chosen at creation, then both values go out.
    if (x->s_float1)
        x->s_un1.f = static_cast<float>(n);
    else
        x->s_un1.l = n;
    swap_bang(x);
}
void swap_float(t_swap *x, double f)
{
    if (x->s_float1)
        x->s_un1.f = static_cast<float>(f);
    else
        x->s_un1.l = trunc_long(f);
    swap_bang(x);
}
// The right inlet only stores; the new value goes out with the next message to the left one.
void swap_in1(t_swap *x, t_atom_long n)
{
    if (x->s_float2)
        x->s_un2.f = static_cast<float>(n);
    else
        x->s_un2.l = n;
}
void swap_ft1(t_swap *x, double f)
{
    if (x->s_float2)
        x->s_un2.f = static_cast<float>(f);
    else
        x->s_un2.l = trunc_long(f);
}

void c_swap(long)
{
    // No free method is given, since the object allocates nothing of its own.
    c_new(sym("swap"), nullptr, sizeof(t_swap), 0, 0);
    add_method<&swap_bang>(ps_bang);
    add_method<&swap_int>(ps_int);
    add_method<&swap_float>(ps_float);
    add_method<&swap_in1>(ps_in1);
    add_method<&swap_ft1>(ps_ft1);
    add_direct<&noassist>(ps_assist);
}

// Serves both swap and fswap, which share one class. They differ only in float1, the type of the
// left value.
void *xswap_new(bool float1, long argc, t_atom *argv)
{
    if (argc > 1)
        qib_warn("swap: too many arguments");
    auto *x = static_cast<t_swap *>(obj_new(&s_swap_class, to_method(c_swap)));
    if (!x)
        return nullptr;
    x->s_float1 = float1 ? 1 : 0;
    // Only a float argument makes the right value a float. An int argument sets its start value,
    // and anything else leaves it an int 0.
    x->s_float2 = argc > 0 && argv[0].a_type == A_FLOAT ? 1 : 0;
    if (x->s_float1)
        x->s_un1.f = 0;
    else
        x->s_un1.l = 0;
    if (x->s_float2)
        x->s_un2.f = argv[0].a_w.w_float;
    else
        x->s_un2.l = argc > 0 && argv[0].a_type == A_LONG ? argv[0].a_w.w_long : 0;
    // The inlet's type selects the method behind it: swap_ft1 for a float, swap_in1 for an int.
    if (x->s_float2)
        c_inlet_new(x, x, ps_float, ps_ft1);
    else
        c_inlet_new(x, x, ps_int, ps_in1);
    const char *type = x->s_float2 ? "float" : "int";
    // The right outlet is made first and kept in its own field, and the left one is reached
    // through o_outlet.
    x->s_outlet = outlet_new(x, type);
    outlet_new(x, type);
    return x;
}
void *swap_new(t_symbol *, long argc, t_atom *argv) { return xswap_new(false, argc, argv); }
void *fswap_new(t_symbol *, long argc, t_atom *argv) { return xswap_new(true, argc, argv); }

// ---- bag ----

struct blink {
    t_atom_long l_shit;
    blink *l_prev; // newer
    blink *l_next; // older
};

struct t_bag {
    t_object b_ob;
    t_atom_long b_in; // 0 removes, nonzero adds
    blink *b_blink;   // newest
    short b_multi;    // duplicates allowed
};
t_messlist *s_bag_class;

// Takes one entry out of the list and frees it. If the entry is the newest, b_blink moves on to
// the next older one.
void bag_unlink(t_bag *x, blink *n)
{
    if (n->l_prev)
        n->l_prev->l_next = n->l_next;
    else
        x->b_blink = n->l_next;
    if (n->l_next)
        n->l_next->l_prev = n->l_prev;
    freebytes(n, sizeof(blink));
}

// Searches from the newest entry, so among duplicates the one added last is found.
blink *bag_find(t_bag *x, t_atom_long n)
{
    for (blink *b = x->b_blink; b; b = b->l_next)
        if (b->l_shit == n)
            return b;
    return nullptr;
}

std::vector<t_atom_long> bag_values(t_bag *x)
{
    std::vector<t_atom_long> v;
    for (blink *b = x->b_blink; b; b = b->l_next)
        v.push_back(b->l_shit);
    return v;
}

void bag_int(t_bag *x, t_atom_long n)
{
    // In removing mode one number takes out one entry: a bag with 5 twice still has one 5
    // afterwards. A number that isn't there is ignored.
    if (x->b_in == 0) {
        if (blink *b = bag_find(x, n))
            bag_unlink(x, b);
        return;
    }
    // Without duplicates, adding a number already present does nothing, and the entry keeps its
    // place in the order.
    if (!x->b_multi && bag_find(x, n))
        return;
    auto *b = reinterpret_cast<blink *>(getbytes(sizeof(blink)));
    if (!b) {
        qib_error("bag: out of memory");
        return;
    }
    b->l_shit = n;
    b->l_prev = nullptr;
    b->l_next = x->b_blink;
    if (x->b_blink)
        x->b_blink->l_prev = b;
    x->b_blink = b;
}
void bag_clear(t_bag *x)
{
    while (x->b_blink)
        bag_unlink(x, x->b_blink);
}
// The values are copied first: what the output sets off may change the bag.
void bag_bang(t_bag *x)
{
    for (t_atom_long v : bag_values(x))
        outlet_int(x->b_ob.o_outlet, v);
}
void bag_cut(t_bag *x)
{
    // Walks to the far end, because the list has a pointer to its newest entry only.
    blink *oldest = x->b_blink;
    if (!oldest)
        return;
    while (oldest->l_next)
        oldest = oldest->l_next;
    // The value is read before bag_unlink frees its entry, and sent afterwards, when the list is
    // whole again and may be changed by what the output sets off.
    t_atom_long v = oldest->l_shit;
    bag_unlink(x, oldest);
    outlet_int(x->b_ob.o_outlet, v);
}
// Only switches the mode for the numbers that follow; what is in the bag stays.
void bag_in1(t_bag *x, t_atom_long n) { x->b_in = n; }
void bag_length(t_bag *x) { outlet_int(x->b_ob.o_outlet, static_cast<t_atom_long>(bag_values(x).size())); }
void bag_send(t_bag *x, t_symbol *, long argc, t_atom *argv)
{
    if (argc < 1 || argv[0].a_type != A_SYM) {
        qib_error("bag: missing or incorrect arguments to send");
        return;
    }
    t_object *to = symbol_thing(argv[0].a_w.w_sym);
    if (!to)
        return;
    // Taken before anything is sent, so a receiver that changes this bag doesn't disturb the loop.
    std::vector<t_atom_long> values = bag_values(x);
    if (argc == 1) {
        // Each value travels as its own int message, newest first, not as one list.
        for (t_atom_long v : values) {
            t_atom a;
            set_long(a, v);
            typedmess(to, ps_int, 1, &a);
        }
    } else if (argv[1].a_type == A_SYM && argv[1].a_w.w_sym == sym("length")) {
        t_atom a;
        set_long(a, static_cast<t_atom_long>(values.size()));
        typedmess(to, ps_int, 1, &a);
    }
}
void bag_free(t_bag *x) { bag_clear(x); }

void c_bag(long)
{
    c_new(sym("bag"), to_method(bag_free), sizeof(t_bag), 0, 0);
    add_method<&bag_int>(ps_int);
    add_method<&stdfloat>(ps_float);
    add_method<&bag_clear>(sym("clear"));
    add_method<&bag_bang>(ps_bang);
    add_method<&bag_cut>(sym("cut"));
    add_method<&bag_in1>(ps_in1);
    add_method<&bag_length>(sym("length"));
    add_method<&bag_send>(sym("send"));
    add_direct<&noassist>(ps_assist);
}

void *bag_new(opt<t_symbol *> multi)
{
    auto *x = static_cast<t_bag *>(obj_new(&s_bag_class, to_method(c_bag)));
    if (!x)
        return nullptr;
    // A new bag starts in removing mode, so numbers are added only after the right inlet has had a
    // nonzero value.
    x->b_in = 0;
    x->b_blink = nullptr;
    t_symbol *m = multi;
    // It is enough that a symbol other than ps_ is given; which one makes no difference.
    x->b_multi = m && m != ps_ ? 1 : 0;
    intin(x, 1);
    outlet_new(x, "int");
    return x;
}

} // namespace

void register_list_objects()
{
    registry_add_box<&pack_new>("pack");
    // The second name leads to the same constructor, so both names create objects of one class.
    registry_add_box<&pack_new>("list");
    registry_add_box<&unpack_new>("unpack");
    registry_add_box<&trigger_new>("trigger");
    registry_add_box<&trigger_new>("t");
    registry_add_box<&swap_new>("swap");
    registry_add_box<&fswap_new>("fswap");
    registry_add_box<&bag_new>("bag");
}

} // namespace qib::objects
