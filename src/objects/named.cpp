// Communication by name across every open patcher: send, receive and value, all resting on one
// carrier (class "through") bound to the name. A message to the name reaches the carrier, whose
// outlet is connected to the outlet of every receive of the name; value objects of the name share
// the atoms the carrier holds. Double-clicking any of them pops up a menu of every object that
// uses the same name.
#include "objects/named.h"

#include <cstdio>
#include <new>
#include <vector>

#include "flow/named_road.h"
#include "kernel/classes.h"
#include "objects/class_util.h"
#include "objects/registry_names.h"
#include "patcher/walkers.h"
#include "platform/host/host.h"
#include "toolkit/menus_system.h"

namespace qib::objects {
namespace {

// ---- through: the carrier ----

struct t_through {
    t_object t_ob;
    t_symbol *t_sym; // the name; the carrier is its s_thing while it lives
    // A new carrier starts at 0. Each constructor or join that stores a pointer to it adds one,
    // and through_release takes one away.
    long t_count;    // send, receive and value objects using it
    t_atom *t_data;  // the shared value
    // Number of atoms in t_data. It is 0 exactly when t_data is null, which value_bang takes as
    // "no value".
    size_t t_size;
    void *t_search;
    NamedSite t_site; // the road of bangs, ints and floats to the receives
};
// Null until the first carrier is made. Carriers are recognised by comparing an object's
// o_messlist with the entry after this one.
t_messlist *s_through_class;

t_outlet *carrier_out(t_through *t) { return t->t_ob.o_outlet; }

void through_bang(t_through *x) { named_bang(&x->t_site, carrier_out(x)); }
void through_int(t_through *x, t_atom_long n) { named_int(&x->t_site, carrier_out(x), n); }
void through_float(t_through *x, double f) { named_float(&x->t_site, carrier_out(x), f); }
// Lists, fixfix pairs and other messages go straight to the carrier's outlet. Bangs, ints and
// floats take the road kept in t_site instead.
void through_list(t_through *x, t_symbol *s, long argc, t_atom *argv)
{
    outlet_list(carrier_out(x), s, static_cast<short>(argc), argv);
}
void through_fixfix(t_through *x, t_atom_long a, t_atom_long b) { outlet_fixfix(carrier_out(x), a, b); }
void through_anything(t_through *x, t_symbol *s, long argc, t_atom *argv)
{
    outlet_anything(carrier_out(x), s, static_cast<short>(argc), argv);
}

void through_setdata(t_through *x, const t_atom *argv, size_t n);

// Runs when the last user is gone. The name is unbound only if it still points to this carrier, so
// a binding made by someone else is not wiped out.
void through_free(t_through *x)
{
    // Setting zero atoms allocates nothing, so this cannot fail. It frees the old block and leaves
    // t_data null.
    through_setdata(x, nullptr, 0);
    named_site_free(&x->t_site);
    if (symbol_thing(x->t_sym) == &x->t_ob)
        symbol_setthing(x->t_sym, nullptr);
}

void c_through(long)
{
    c_new(gensym("through"), to_method(through_free), sizeof(t_through), 0, 0);
    add_method<&through_bang>(ps_bang);
    add_method<&through_int>(ps_int);
    add_method<&through_float>(ps_float);
    add_method<&through_list>(ps_list);
    add_method<&through_fixfix>(gensym("fixfix"));
    add_method<&through_anything>(ps_anything);
}

bool is_through(t_object *o) { return o && s_through_class && o->o_messlist == s_through_class + 1; }

// Replaces the shared value by a copy of n atoms; false when there is no memory for them.
bool through_newdata(t_through *x, size_t n)
{
    // The new block is obtained before the old one is freed, so a failure leaves the shared value
    // as it was.
    t_atom *fresh = nullptr;
    if (n) {
        // Keeps n * sizeof(t_atom) from wrapping round to a small size, which would let the later
        // copy run past the block.
        if (n > (static_cast<size_t>(-1) >> 1) / sizeof(t_atom))
            return false;
        fresh = reinterpret_cast<t_atom *>(sysmem_newptr(n * sizeof(t_atom)));
        if (!fresh)
            return false;
    }
    if (x->t_data)
        sysmem_freeptr(x->t_data);
    x->t_data = fresh;
    x->t_size = n;
    return true;
}

// argv must not point into x->t_data: through_newdata frees that block before the atoms are
// copied.
void through_setdata(t_through *x, const t_atom *argv, size_t n)
{
    if (!through_newdata(x, n)) {
        qib_error("value: out of memory");
        return;
    }
    for (size_t i = 0; i < n; ++i)
        x->t_data[i] = argv[i];
}

// The carrier of a name: the one bound to it, or a new one. A name bound to anything else is
// refused with "CLASS: NAME: already exists".
t_through *through_find(t_symbol *name, const char *cls)
{
    // A carrier made here comes back with a count of 0. The caller must either count itself in or
    // free the carrier when its own creation fails, or the name would stay bound to a carrier
    // without users.
    t_object *bound = symbol_thing(name);
    if (is_through(bound))
        return reinterpret_cast<t_through *>(bound);
    if (bound) {
        qib_error("%s: %s: already exists", cls, name->s_name);
        return nullptr;
    }
    auto *t = static_cast<t_through *>(obj_new(&s_through_class, to_method(c_through)));
    if (!t)
        return nullptr;
    t->t_sym = name;
    t->t_count = 0;
    t->t_data = nullptr;
    t->t_size = 0;
    t->t_search = nullptr;
    // The memory comes from obj_new rather than from a C++ constructor, so the site is constructed
    // in place. through_free ends it with named_site_free.
    new (&t->t_site) NamedSite{};
    outlet_new(t, nullptr);
    // Bound last, so the name never leads to a carrier whose fields or outlet are not set up yet.
    symbol_setthing(name, &t->t_ob);
    return t;
}

// Drops one user and frees the carrier with the last one. With a send and a receive on one name
// the count is 2; deleting the send leaves 1 and the carrier stays. The caller must not use t
// afterwards.
void through_release(t_through *t)
{
    if (t && --t->t_count <= 0)
        freeobject(t);
}

// ---- the pop-up of every object that uses a name ----

constexpr int kMaxItems = 128;
constexpr short kThroughMenu = 877;

t_messlist *s_send_class;
t_messlist *s_receive_class;      // made with a name: no inlet
t_messlist *s_receive_open_class; // made without one: an inlet for "set"
t_messlist *s_value_class;

// Declared early because the menu code needs it, while its body needs the layouts of send, receive
// and value, which come later.
t_through *user_carrier(t_object *o);

// State handed through patcher_eachdo to through_collect. patchers[i] is the patcher that holds
// the box shown as menu item i + 1.
struct PopupWalk {
    t_through *carrier;
    t_menu menu;
    int count;
    t_patcher *patchers[kMaxItems];
};

long through_collect(t_patcher *p, void *arg)
{
    auto *w = static_cast<PopupWalk *>(arg);
    // The box list runs from the newest box; the menu lists boxes in the order they were made.
    std::vector<t_object *> found;
    // user_carrier gives null for unrelated objects and unassigned receives. The carrier sought is
    // never null, so those do not match.
    for (t_box *b = p->p_box; b; b = b->b_next)
        if (t_object *o = b->b_firstin; o && user_carrier(o) == w->carrier)
            found.push_back(o);
    // The limit of 128 covers the whole menu, not one patcher, because count carries on from one
    // call to the next.
    for (auto it = found.rbegin(); it != found.rend() && w->count < kMaxItems; ++it) {
        std::string pname = patcher_title(p);
        char item[256];
        std::snprintf(item, sizeof item, "%s %s (%s)", class_of(*it)->c_sym->s_name,
                      w->carrier->t_sym->s_name, pname.c_str());
        // The item and its patcher are added together. Skipping one of the two would make later
        // choices open the wrong patcher.
        sysmenu_appenditem(w->menu, item);
        w->patchers[w->count++] = p;
    }
    return 0;
}

void through_dblclick(t_through *t)
{
    if (!t)
        return;
    PopupWalk w{};
    w.carrier = t;
    w.menu = sysmenu_new(kThroughMenu, "");
    if (!w.menu)
        return;
    short font = 1, size = 10;
    sysmenu_setfont(w.menu, &font, &size);
    sysmenu_deleteallitems(w.menu);
    patcher_eachdo(through_collect, &w);
    host::Point mouse = host::host().mouse_location();
    // The menu is placed 50 to the left of the mouse, so a click at 300 gives a left position of
    // 250.
    long chosen = sysmenu_popup(w.menu, mouse.v, static_cast<short>(mouse.h - 50), 0);
    sysmenu_setfont(w.menu, &font, &size);
    sysmenu_dispose(w.menu);
    // The low 16 bits hold the item number, counted from 1. A result of 0x30002 gives item 2,
    // which is patchers[1]; 0 fails the range test below and nothing is brought to the front.
    int item = static_cast<int>(chosen & 0xFFFF);
    // The pointer was stored before the menu was shown, so ispatcher is asked before it is used.
    if (item >= 1 && item <= w.count && ispatcher(w.patchers[item - 1]))
        typedmess(&w.patchers[item - 1]->p_ob, gensym("front"), 0, nullptr);
}

// ---- send ----

struct t_send {
    t_object s_ob;
    t_through *s_through;
};

t_outlet *send_out(t_send *x) { return carrier_out(x->s_through); }

// A send has no outlet of its own: it calls the carrier's functions or writes to the carrier's
// outlet, so s_through must be set before a message arrives.
void send_bang(t_send *x) { through_bang(x->s_through); }
void send_int(t_send *x, t_atom_long n) { through_int(x->s_through, n); }
void send_float(t_send *x, double f) { through_float(x->s_through, f); }
void send_list(t_send *x, t_symbol *s, long argc, t_atom *argv)
{
    outlet_list(send_out(x), s, static_cast<short>(argc), argv);
}
void send_fixfix(t_send *x, t_atom_long a, t_atom_long b) { outlet_fixfix(send_out(x), a, b); }
void send_anything(t_send *x, t_symbol *s, long argc, t_atom *argv)
{
    outlet_anything(send_out(x), s, static_cast<short>(argc), argv);
}
void send_dblclick(t_send *x) { through_dblclick(x->s_through); }
void *send_checkin(t_send *) { return nullptr; }

// Comparing pointers is enough, since gensym returns the same symbol for the same name.
bool is_binbuf(t_object *o) { return o && class_of(o)->c_sym == gensym("binbuf"); }

// While a preset stores a slot, the receivers' lines are gathered in a buffer of our own and
// written into the preset's as lines of this send, so that recall goes through it.
void send_preset(t_send *x)
{
    static t_symbol *ps_preset = gensym("_preset");
    t_object *real = symbol_thing(ps_preset);
    // Without a binbuf bound to the name no preset is being stored, and there is nothing to do.
    if (!is_binbuf(real))
        return;
    t_binbuf *temp = binbuf_new();
    if (!temp)
        return;
    // Whatever the receivers store during the next call lands in temp. The real buffer must be
    // bound again straight after, before anything is inserted into it.
    symbol_setthing(ps_preset, reinterpret_cast<t_object *>(temp));
    outlet_anything(send_out(x), gensym("preset"), 0, nullptr);
    symbol_setthing(ps_preset, real);
    std::vector<t_atom> atoms;
    long index = 0, offset = 0;
    // Copies the atoms out one by one until binbuf_getatom reports something other than 0; index
    // and offset keep the place between calls.
    for (t_atom a; binbuf_getatom(temp, &index, &offset, &a) == 0;)
        atoms.push_back(a);
    std::vector<t_atom> line;
    for (const t_atom &a : atoms) {
        if (a.a_type != A_SEMI) {
            line.push_back(a);
            continue;
        }
        // The first two atoms are overwritten, so shorter lines are dropped. A line of four atoms
        // ending in 5 6 is written as this send object, the symbol send, 5, 6.
        if (line.size() >= 2) {
            line[0].a_type = A_OBJ;
            line[0].a_w.w_obj = &x->s_ob;
            set_sym(line[1], gensym("send"));
            binbuf_insert(reinterpret_cast<t_binbuf *>(real), nullptr, static_cast<short>(line.size()),
                          line.data());
        }
        line.clear();
    }
    freeobject(temp);
}

void send_free(t_send *x) { through_release(x->s_through); }

void c_send(long)
{
    c_new(gensym("send"), to_method(send_free), sizeof(t_send), 0, 0);
    add_method<&send_bang>(ps_bang);
    add_method<&send_int>(ps_int);
    add_method<&send_float>(ps_float);
    add_method<&send_list>(ps_list);
    add_method<&send_fixfix>(gensym("fixfix"));
    add_method<&send_preset>(gensym("preset"));
    add_direct<&send_dblclick>(ps_dblclick);
    add_method<&send_anything>(ps_anything);
    add_direct<&noassist>(ps_assist);
    add_direct<&send_checkin>(gensym("checkin"));
}

// The carrier is found first, so a refused name makes no send at all.
void *send_new(t_symbol *name)
{
    t_through *t = through_find(name, "send");
    if (!t)
        return nullptr;
    auto *x = static_cast<t_send *>(obj_new(&s_send_class, to_method(c_send)));
    if (!x) {
        // A count of 0 means the carrier was made just now for this send. One that already has
        // users is left alone.
        if (t->t_count == 0)
            freeobject(t);
        return nullptr;
    }
    x->s_through = t;
    ++t->t_count;
    return x;
}

// ---- receive ----

struct t_receive {
    t_object r_ob;
    t_through *r_through; // null when not assigned
    short r_hasinlet;     // made without a name
};

// Does nothing when unassigned, so it may be called twice. The outlet is taken off while the
// carrier still exists, and r_through is cleared before the release, which may free the carrier.
void receive_leave(t_receive *x)
{
    if (!x->r_through)
        return;
    outlet_rm(carrier_out(x->r_through), x->r_ob.o_outlet);
    t_through *t = x->r_through;
    x->r_through = nullptr;
    through_release(t);
}

// The receive is counted only once its outlet is attached. On failure both r_through and the count
// are unchanged.
bool receive_join(t_receive *x, t_through *t)
{
    if (outlet_add(carrier_out(t), x->r_ob.o_outlet) != 0)
        return false;
    x->r_through = t;
    ++t->t_count;
    return true;
}

void receive_doset(t_receive *x, t_symbol *, long argc, t_atom *argv)
{
    // A missing argument or one that is not a symbol counts as the empty name, which detaches the
    // receive.
    t_symbol *s = argc > 0 && argv[0].a_type == A_SYM ? argv[0].a_w.w_sym : ps_;
    if (x->r_through && x->r_through->t_sym == s)
        return;
    if (s == ps_) {
        receive_leave(x);
        return;
    }
    // If the new name is refused, the receive keeps its present source, because the old carrier
    // has not been left yet.
    t_through *t = through_find(s, "receive");
    if (!t)
        return;
    ++t->t_count; // keeps a fresh carrier alive while the old one is left
    receive_leave(x);
    receive_join(x, t);
    // Gives back the temporary hold. For a fresh carrier the count goes from 0 to 1 with the hold,
    // 2 with the join and 1 here. If the join failed it goes from 1 to 0, and the carrier is
    // freed.
    through_release(t);
}

// Only packs the name and passes it to defer, so the receive may still be on its old carrier when
// this returns.
void receive_set(t_receive *x, opt<t_symbol *> s_arg)
{
    t_atom a;
    set_sym(a, s_arg);
    defer(x, to_method(receive_doset), ps_set, 1, &a);
}

void receive_dblclick(t_receive *x)
{
    if (x->r_through)
        through_dblclick(x->r_through);
}

// The buffer s must have room for 256 bytes; a longer text is cut.
void receive_assist(t_receive *x, void *, long m, long, char *s)
{
    if (s && m == 1)
        std::snprintf(s, 256, "set Changes Receive Source (currently %s)",
                      x->r_through ? x->r_through->t_sym->s_name : "not assigned");
}

void receive_free(t_receive *x) { receive_leave(x); }

// Shared by the two receive classes, which answer the same messages and differ only in the last
// argument to c_new.
void receive_setup()
{
    add_direct<&receive_dblclick>(ps_dblclick);
    add_direct<&receive_assist>(ps_assist);
    add_method<&receive_set>(ps_set);
}
void c_receive(long)
{
    c_new(gensym("receive"), to_method(receive_free), sizeof(t_receive), 0, 1);
    receive_setup();
}
void c_receive_open(long)
{
    c_new(gensym("receive"), to_method(receive_free), sizeof(t_receive), 0, 0);
    receive_setup();
}

void *receive_new(opt<t_symbol *> name_arg)
{
    t_symbol *name = name_arg;
    // An empty name is treated like no name: the receive starts unassigned and gets the class with
    // an inlet.
    bool named = name && name != ps_;
    t_through *t = nullptr;
    if (named && !(t = through_find(name, "receive")))
        return nullptr;
    auto *x = named ? static_cast<t_receive *>(obj_new(&s_receive_class, to_method(c_receive)))
                    : static_cast<t_receive *>(obj_new(&s_receive_open_class, to_method(c_receive_open)));
    if (!x) {
        if (t && t->t_count == 0)
            freeobject(t);
        return nullptr;
    }
    // Set before anything can fail, because receive_free reads it.
    x->r_through = nullptr;
    x->r_hasinlet = named ? 0 : 1;
    // Must come before receive_join, which attaches this outlet to the carrier's.
    outlet_new(x, nullptr);
    // A failed join has not raised the count, so a fresh carrier is still at 0 and is freed here.
    // Freeing x then touches no carrier, since its r_through is null.
    if (t && !receive_join(x, t)) {
        if (t->t_count == 0)
            freeobject(t);
        freeobject(x);
        return nullptr;
    }
    return x;
}

// ---- value ----

struct t_value {
    t_object v_ob;
    t_through *v_through;
};

void value_bang(t_value *x)
{
    t_through *t = x->v_through;
    // Besides sending nothing for an empty value, this guards the reads of v[0] below.
    if (t->t_size == 0)
        return;
    // A copy: what the output sets off may change the shared value meanwhile.
    std::vector<t_atom> v(t->t_data, t->t_data + t->t_size);
    t_outlet *o = x->v_ob.o_outlet;
    // Outlets take the count as a short, so 40000 stored atoms go out as the first 32767.
    short n = static_cast<short>(v.size() > 0x7FFF ? 0x7FFF : v.size());
    // The first atom decides the form: foo 1 2 goes out as the message foo with 1 2, a lone 5 as
    // an int, and 1 2 as a list.
    if (v[0].a_type == A_SYM)
        outlet_anything(o, v[0].a_w.w_sym, static_cast<short>(n - 1), v.data() + 1);
    else if (n == 1 && v[0].a_type == A_LONG)
        outlet_int(o, v[0].a_w.w_long);
    else if (n == 1 && v[0].a_type == A_FLOAT)
        outlet_float(o, v[0].a_w.w_float);
    else
        outlet_list(o, ps_list, n, v.data());
}
// Storing sends nothing out. The new value is seen by each value object of the name at its next
// bang.
void value_int(t_value *x, t_atom_long n)
{
    t_atom a;
    set_long(a, n);
    through_setdata(x->v_through, &a, 1);
}
void value_float(t_value *x, double f)
{
    t_atom a;
    set_float(a, f);
    through_setdata(x->v_through, &a, 1);
}
// Stored as two atoms, the word symbol and the name, so that value_bang sends it out again as a
// symbol message.
void value_symbol(t_value *x, opt<t_symbol *> s)
{
    t_atom a[2];
    set_sym(a[0], ps_symbol);
    set_sym(a[1], s);
    through_setdata(x->v_through, a, 2);
}
// An empty list clears the shared value, after which a bang sends nothing.
void value_list(t_value *x, t_symbol *, long argc, t_atom *argv)
{
    through_setdata(x->v_through, argv, static_cast<size_t>(argc < 0 ? 0 : argc));
}
// The selector is put in front of the arguments, giving argc + 1 atoms, so a bang can rebuild the
// same message.
void value_anything(t_value *x, t_symbol *s, long argc, t_atom *argv)
{
    std::vector<t_atom> v(static_cast<size_t>(argc < 0 ? 0 : argc) + 1);
    set_sym(v[0], s);
    for (long i = 0; i < argc; ++i)
        v[static_cast<size_t>(i) + 1] = argv[i];
    through_setdata(x->v_through, v.data(), v.size());
}
void value_dblclick(t_value *x) { through_dblclick(x->v_through); }
void value_free(t_value *x) { through_release(x->v_through); }

void c_value(long)
{
    c_new(gensym("value"), to_method(value_free), sizeof(t_value), 0, 0);
    add_method<&value_bang>(ps_bang);
    add_method<&value_int>(ps_int);
    add_method<&value_float>(ps_float);
    add_method<&value_symbol>(ps_symbol);
    add_method<&value_list>(ps_list);
    add_method<&value_anything>(ps_anything);
    add_direct<&value_dblclick>(ps_dblclick);
    add_direct<&noassist>(ps_assist);
}

// The first argument is the name and the others are a starting value. With foo 1 2 the atoms 1 2
// replace what foo held for its other users too; with foo alone the present value is kept.
void *value_new(t_symbol *, long argc, t_atom *argv)
{
    if (argc < 1 || argv[0].a_type != A_SYM) {
        qib_error("value: new: missing or bad arguments");
        return nullptr;
    }
    t_through *t = through_find(argv[0].a_w.w_sym, "value");
    if (!t)
        return nullptr;
    auto *x = static_cast<t_value *>(obj_new(&s_value_class, to_method(c_value)));
    if (!x) {
        if (t->t_count == 0)
            freeobject(t);
        return nullptr;
    }
    x->v_through = t;
    ++t->t_count;
    outlet_new(x, nullptr);
    if (argc > 1)
        through_setdata(t, argv + 1, static_cast<size_t>(argc - 1));
    return x;
}

// Recognises the class by o_messlist and only then casts to that layout. Null means either another
// kind of object or a receive without a source. o must not be null.
t_through *user_carrier(t_object *o)
{
    if (!s_send_class && !s_receive_class && !s_receive_open_class && !s_value_class)
        return nullptr;
    t_messlist *m = o->o_messlist;
    if (s_send_class && m == s_send_class + 1)
        return reinterpret_cast<t_send *>(o)->s_through;
    if ((s_receive_class && m == s_receive_class + 1) ||
        (s_receive_open_class && m == s_receive_open_class + 1))
        return reinterpret_cast<t_receive *>(o)->r_through;
    if (s_value_class && m == s_value_class + 1)
        return reinterpret_cast<t_value *>(o)->v_through;
    return nullptr;
}

} // namespace

// Accepts any object, null included, because is_through checks before the cast.
t_outlet *through_outlet(t_object *o)
{
    return is_through(o) ? carrier_out(reinterpret_cast<t_through *>(o)) : nullptr;
}

void register_named_objects()
{
    // The short names use the same constructors, so a box typed as s is still of class send and is
    // shown that way in the pop-up menu.
    registry_add_box<&send_new>("send");
    registry_add_box<&send_new>("s");
    registry_add_box<&receive_new>("receive");
    registry_add_box<&receive_new>("r");
    registry_add_box<&value_new>("value");
    registry_add_box<&value_new>("v");
}

} // namespace qib::objects
