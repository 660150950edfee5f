// [thisobject]: the box inside an inspector that stands for the inspected object. It forwards
// what it receives to the object, sends the object's saved state out as "state" (and the saved
// lines that begin with its argument words out of its right outlet), answers the object's class
// and box name, and bangs its middle outlet when the object changes. It attaches to the object
// through the bindings the inspector sets while its file loads. Once the object has gone away it
// answers nothing and posts nothing.
#include <cstring>
#include <vector>

#include "kernel/live.h"
#include "objects/class_util.h"
#include "objects/registry_names.h"
#include "patcher/inspector.h"
#include "patcher/notify.h"

namespace qib::objects {
namespace {

// Bounds the loop in thisobject_setmatch, so t_matchsym cannot be overrun however many arguments
// arrive.
constexpr int kMatchMax = 16;

struct t_thisobject {
    t_object t_ob;
    // Borrowed, as are the patcher and box below. Methods test these pointers through has_owner or
    // has_box before they use them.
    void *t_owner;
    t_patcher *t_ownerpatcher;
    t_box *t_ownerbox;
    t_outlet *t_out;
    t_outlet *t_notifyout;
    t_symbol *t_matchsym[kMatchMax];
    long t_matchcount;
    t_outlet *t_matchout;
    // Owned by this struct and freed in thisobject_free. It stays null until the first successful
    // thisobject_dogetstate.
    t_binbuf *t_initialstate;
    t_binbuf *t_redostate;
    // Raised while the state is being sent, which makes forwarding() refuse messages. Without it,
    // controls fed by the outlets would echo each value straight back into the object.
    char t_inloop;
    char t_undoset;
};

t_messlist *s_thisobject_class = nullptr;

t_symbol *sym(const char *s) { return gensym(s); }

bool has_owner(const t_thisobject *x) { return x->t_owner && live_contains(x->t_owner); }
// Patcher and box are tested as well as the object, because the name and image methods hand those
// pointers to other code. After thisobject_notify has cleared the object, this fails even though
// t_ownerpatcher is still set.
bool has_box(const t_thisobject *x)
{
    return has_owner(x) && x->t_ownerpatcher && live_contains(x->t_ownerpatcher) && x->t_ownerbox &&
           live_contains(x->t_ownerbox);
}

void thisobject_clearundo(t_thisobject *x) { x->t_undoset = 0; }

// Replaces the whole list, so a call with no arguments empties it. Arguments that are not symbols
// are skipped without leaving a gap but still count towards the limit: "a 1 b" stores a and b with
// a count of 2, while a symbol in seventeenth place is ignored.
void thisobject_setmatch(t_thisobject *x, t_symbol *, long argc, t_atom *argv)
{
    x->t_matchcount = 0;
    for (long i = 0; i < argc && i < kMatchMax; ++i)
        if (argv[i].a_type == A_SYM)
            x->t_matchsym[x->t_matchcount++] = argv[i].a_w.w_sym;
}

bool thisobject_matches(const t_thisobject *x, t_symbol *s)
{
    // Comparing pointers is enough, since gensym gives equal names the same symbol.
    for (long i = 0; i < x->t_matchcount; ++i)
        if (x->t_matchsym[i] == s)
            return true;
    return false;
}

// Flattens the buffer, semicolons included. The two offsets carry the reading position from call
// to call and must start at 0; a nonzero result ends the loop, and a null buffer gives an empty
// vector.
std::vector<t_atom> atoms_of(t_binbuf *b)
{
    std::vector<t_atom> v;
    long ti = 0, vo = 0;
    t_atom a;
    while (b && !binbuf_getatom(b, &ti, &vo, &a))
        v.push_back(a);
    return v;
}

void send_message(t_outlet *o, t_symbol *s, std::vector<t_atom> &args)
{
    outlet_anything(o, s, static_cast<short>(args.size()), args.empty() ? nullptr : args.data());
}

// Skips to the first symbol equal to the object's class name and sends what follows, up to the
// semicolon, as "state". With class foo and match word color, "#P user foo 10 20; color 3;" gives
// "state 10 20" at t_out and then "color 3" at t_matchout. If the class name is not found, the
// index reaches the end and nothing is sent.
void thisobject_outputstate(t_thisobject *x, t_binbuf *b, bool loop)
{
    if (!has_owner(x) || !b)
        return;
    // Kept so that a nested call puts back the value it found instead of clearing the flag under
    // an outer one.
    char was = x->t_inloop;
    if (loop)
        x->t_inloop = 1;
    // The atoms are copied before anything is sent, so the walk below no longer depends on the
    // buffer.
    std::vector<t_atom> v = atoms_of(b);
    t_symbol *cls = ob_name(x->t_owner);
    std::size_t i = 0;
    while (i < v.size() && !(v[i].a_type == A_SYM && v[i].a_w.w_sym == cls))
        ++i;
    // Steps over the class name itself, which is not part of the state.
    if (i < v.size())
        ++i;
    std::vector<t_atom> state;
    for (; i < v.size() && v[i].a_type != A_SEMI; ++i) {
        t_atom a = v[i];
        atom_dedollar(&a);
        state.push_back(a);
    }
    if (!state.empty())
        send_message(x->t_out, sym("state"), state);
    // The lines after it that begin with one of the match words.
    while (i < v.size()) {
        // Here i is on a semicolon, because the loops above and below stop only there or at the
        // end. After the last semicolon the line comes out empty and is passed over; a last line
        // without a semicolon is still handled.
        ++i; // past the semicolon
        std::vector<t_atom> line;
        for (; i < v.size() && v[i].a_type != A_SEMI; ++i) {
            t_atom a = v[i];
            atom_dedollar(&a);
            line.push_back(a);
        }
        if (!line.empty() && line[0].a_type == A_SYM && thisobject_matches(x, line[0].a_w.w_sym)) {
            t_symbol *s = line[0].a_w.w_sym;
            // The first word becomes the message name, so it must not be repeated among the
            // arguments.
            line.erase(line.begin());
            send_message(x->t_matchout, s, line);
        }
        // Whatever received the message may have made the object go away, in which case the
        // remaining lines are dropped.
        if (!has_owner(x))
            break;
    }
    x->t_inloop = was;
}

// The object's state: its "pstate", else "psave", else "save", written into a new buffer.
t_binbuf *thisobject_acquirestate(t_thisobject *x)
{
    // The caller takes over the buffer. If the object has none of the three methods it comes back
    // empty, and thisobject_outputstate then sends nothing.
    t_binbuf *b = binbuf_new();
    if (!b)
        return nullptr;
    t_object *o = static_cast<t_object *>(x->t_owner);
    for (const char *s : {"pstate", "psave", "save"})
        if (method m = zgetfn(o, sym(s))) {
            call_method<void *(void *, t_binbuf *)>(m, o, b);
            break;
        }
    return b;
}

// Runs later from the queue, so the object is tested again although thisobject_getstate tested it
// before queuing.
void thisobject_dogetstate(t_thisobject *x, t_symbol *, short, t_atom *)
{
    if (!has_owner(x))
        return;
    t_binbuf *b = thisobject_acquirestate(x);
    if (!b)
        return;
    thisobject_outputstate(x, b, true);
    if (!live_contains(x))
        return;
    // Only the first buffer is kept, so thisobject_restorestate goes back to the state first read,
    // however often "getstate" is sent afterwards.
    if (!x->t_initialstate)
        x->t_initialstate = b;
    else
        freeobject(b);
}

void thisobject_getstate(t_thisobject *x)
{
    // Queued at low priority, so the outlets fire after the caller has returned.
    if (has_owner(x))
        defer_low(x, to_method(thisobject_dogetstate), nullptr, 0, nullptr);
}

// The common gate for every message passed to the object: no state output in progress, and the
// object still alive.
bool forwarding(const t_thisobject *x) { return !x->t_inloop && has_owner(x); }

// Hands the message to the object and then marks its patcher as changed, since the message may
// have altered what would be saved.
void forward(t_thisobject *x, t_symbol *s, long argc, t_atom *argv)
{
    if (!forwarding(x))
        return;
    typedmess(static_cast<t_object *>(x->t_owner), s, static_cast<short>(argc), argv);
    // The object's method can run arbitrary patch code, so this box and the patcher are both
    // looked up again before they are touched.
    if (live_contains(x) && x->t_ownerpatcher && live_contains(x->t_ownerpatcher))
        patcher_dirty(x->t_ownerpatcher);
}

void thisobject_anything(t_thisobject *x, t_symbol *s, long argc, t_atom *argv) { forward(x, s, argc, argv); }
void thisobject_list(t_thisobject *x, t_symbol *s, long argc, t_atom *argv) { forward(x, s, argc, argv); }
void thisobject_int(t_thisobject *x, long n)
{
    t_atom a;
    set_long(a, static_cast<t_atom_long>(n));
    forward(x, ps_int, 1, &a);
}
void thisobject_float(t_thisobject *x, double f)
{
    t_atom a;
    set_float(a, f);
    forward(x, ps_float, 1, &a);
}
// Goes past forward(), so a bang reaches the object without marking the patcher dirty.
void thisobject_bang(t_thisobject *x)
{
    if (forwarding(x))
        typedmess(static_cast<t_object *>(x->t_owner), ps_bang, 0, nullptr);
}

// Handles two cases. A null argument means the object changed and bangs the middle outlet; the
// object's own pointer means it is going away. Other pointers are ignored.
void *thisobject_notify(t_thisobject *x, void *object)
{
    if (!object) {
        if (has_owner(x))
            outlet_bang(x->t_notifyout);
        return nullptr;
    }
    if (object != x->t_owner)
        return nullptr;
    thisobject_clearundo(x);
    // Cleared before inspector_ownergone runs, so anything that call sets off already finds no
    // object here.
    x->t_owner = nullptr;
    x->t_ownerbox = nullptr;
    inspector_ownergone(object);
    return nullptr;
}

// Passes false so that t_inloop is not raised: values that come back from the inspector's controls
// are then forwarded, and that is how the object gets its old state again. Before the first state
// has been read this does nothing.
void thisobject_restorestate(t_thisobject *x)
{
    if (x->t_initialstate)
        thisobject_outputstate(x, x->t_initialstate, false);
}

void thisobject_objectname(t_thisobject *x, t_symbol *, long argc, t_atom *argv)
{
    if (!has_box(x))
        return;
    if (argc == 0) {
        t_symbol *name = nullptr;
        patcher_boxname(x->t_ownerpatcher, x->t_ownerbox, &name);
        t_atom a;
        set_sym(a, name ? name : sym("<none>"));
        outlet_anything(x->t_out, sym("objectname"), 1, &a);
    } else if (argv[0].a_type == A_SYM) {
        if (argv[0].a_w.w_sym == sym("<none>"))
            patcher_deleteboxname(x->t_ownerpatcher, x->t_ownerbox);
        else
            patcher_setboxname(x->t_ownerpatcher, x->t_ownerbox, argv[0].a_w.w_sym);
    }
}

void *thisobject_rebind(t_thisobject *x, void *object, t_patcher *p, t_box *b)
{
    x->t_owner = object;
    x->t_ownerpatcher = p;
    x->t_ownerbox = b;
    return nullptr;
}

void thisobject_classname(t_thisobject *x)
{
    if (!has_owner(x))
        return;
    t_atom a;
    set_sym(a, ob_name(x->t_owner));
    outlet_anything(x->t_out, sym("classname"), 1, &a);
}

// Makes the inspector fill itself in once its patch has loaded.
void thisobject_loadbang(t_thisobject *x) { thisobject_getstate(x); }

void thisobject_imagefilename(t_thisobject *x, t_symbol *, long argc, t_atom *argv)
{
    if (!has_box(x))
        return;
    if (argc == 0) {
        t_symbol *name = nullptr;
        box_imagefilename(x->t_ownerbox, &name);
        t_atom a;
        set_sym(a, name && *name->s_name ? name : sym("<none>"));
        outlet_anything(x->t_out, sym("imagefilename"), 1, &a);
    } else if (argv[0].a_type == A_SYM) {
        t_symbol *s = argv[0].a_w.w_sym == sym("<none>") ? sym("") : argv[0].a_w.w_sym;
        box_setimagefilename(x->t_ownerbox, s);
        // The new image shows only after a redraw, which is requested here.
        box_redraw(x->t_ownerbox);
    }
}

// One symbol asks for a setting, and a value of 0 gives no answer at all. With a second argument
// the setting is changed: 2.7 is cut to 2, and an atom that is no number counts as 0.
void thisobject_imagesettings(t_thisobject *x, t_symbol *, long argc, t_atom *argv)
{
    if (!has_box(x) || argc < 1 || argv[0].a_type != A_SYM)
        return;
    if (argc == 1) {
        if (long v = box_getimagesetting(x->t_ownerbox, argv[0].a_w.w_sym)) {
            t_atom a[2];
            set_sym(a[0], argv[0].a_w.w_sym);
            set_long(a[1], static_cast<t_atom_long>(v));
            outlet_anything(x->t_out, sym("imagesettings"), 2, a);
        }
    } else
        box_changeimagesetting(x->t_ownerbox, argv[0].a_w.w_sym,
                               static_cast<long>(argv[1].a_type == A_LONG    ? argv[1].a_w.w_long
                                                 : argv[1].a_type == A_FLOAT ? argv[1].a_w.w_float
                                                                             : 0));
}

// Prototypes are not kept by this program.
void thisobject_saveprototype(t_thisobject *, t_symbol *, long, t_atom *) {}

void thisobject_free(t_thisobject *x)
{
    thisobject_clearundo(x);
    // Unregisters only if this box is still the registered dependent, so that another box's
    // registration is left alone.
    if (x->t_owner && notify_dependent(x->t_owner) == &x->t_ob)
        notify_enlist(nullptr, x->t_owner);
    for (t_binbuf **b : {&x->t_initialstate, &x->t_redostate})
        if (*b) {
            freeobject(*b);
            *b = nullptr;
        }
}

void c_thisobject(long)
{
    c_new(sym("thisobject"), to_method(thisobject_free), sizeof(t_thisobject), 0, 0);
    add_method<&thisobject_getstate>(sym("getstate"));
    add_method<&thisobject_anything>(ps_anything);
    add_method<&thisobject_float>(ps_float);
    add_method<&thisobject_int>(ps_int);
    add_method<&thisobject_list>(ps_list);
    add_method<&thisobject_bang>(ps_bang);
    add_direct<&thisobject_notify>(sym("notify"));
    add_method<&thisobject_restorestate>(sym("restorestate"));
    add_method<&thisobject_objectname>(sym("objectname"));
    add_direct<&thisobject_rebind>(sym("rebind"));
    add_method<&thisobject_classname>(sym("classname"));
    add_method<&thisobject_setmatch>(sym("setmatch"));
    add_method<&thisobject_loadbang>(sym("loadbang"));
    add_method<&thisobject_imagefilename>(sym("imagefilename"));
    add_method<&thisobject_imagesettings>(sym("imagesettings"));
    add_method<&thisobject_saveprototype>(sym("saveprototype"));
    add_direct<&noassist>(ps_assist);
}

void *thisobject_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = static_cast<t_thisobject *>(obj_new(&s_thisobject_class, to_method(c_thisobject)));
    if (!x)
        return nullptr;
    // The bindings are read once, here, so they must be in place before the box is created.
    x->t_owner = symbol_thing(sym_insp());
    t_object *p = symbol_thing(sym_insp_pat());
    t_object *b = symbol_thing(sym_insp_box());
    // Checked because a symbol can be bound to any kind of object.
    x->t_ownerpatcher = p && ispatcher(p) ? reinterpret_cast<t_patcher *>(p) : nullptr;
    x->t_ownerbox = b ? reinterpret_cast<t_box *>(b) : nullptr;
    if (x->t_owner && !live_contains(x->t_owner))
        x->t_owner = nullptr;
    // The box's typed arguments are its first match words.
    thisobject_setmatch(x, nullptr, argc, argv);
    x->t_initialstate = x->t_redostate = nullptr;
    x->t_inloop = x->t_undoset = 0;
    // Outlets are made from right to left: the first one created is the rightmost, and t_out ends
    // up leftmost.
    x->t_matchout = outlet_new(x, nullptr);
    x->t_notifyout = bangout(x);
    x->t_out = outlet_new(x, nullptr);
    // Registers for the calls that thisobject_notify answers.
    if (x->t_owner)
        notify_enlist(x, x->t_owner);
    return x;
}

} // namespace

void register_inspector_objects() { registry_add_box<&thisobject_new>("thisobject"); }

} // namespace qib::objects
