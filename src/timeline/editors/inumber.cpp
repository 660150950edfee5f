// Number events: "inumber" for the data type "int" and "fnumber" for "float". An event holds one
// number, sent with the event's message when it plays, with optional limits and the display
// flags of a number box.
#include <cstring>

#include "kernel/method_table.h"
#include "timeline/editors/editors.h"
#include "timeline/tl_window.h"

namespace qib::tl {
namespace {

// Makes, saves, describes and plays events that hold one number. inumber_new builds an event from
// a list of atoms, and inumber_menu only composes such a list for a click and passes it on. The
// type of the current value settles whether an event is an integer or a float one, and
// enumber_setdata converts whatever it is given to that type. Reads and writes of the value go
// through n_val, so that pointer must be set before any other method runs.
t_messlist *s_inumber = nullptr;
t_messlist *s_fnumber = nullptr;

// These bits of n_flags decide whether enumber_setdata stores a limit at all.
constexpr short kMinOn = 0x1, kMaxOn = 0x2;

void *inumber_eventStart(t_inumber *x, t_object *o)
{
    if (o)
        typedmess(o, x->n_event.e_message, 1, x->n_val);
    return nullptr;
}

void put_number(t_atom &a, const t_atom &v)
{
    a = v;
    // A limit that is off is A_NOTHING. It is saved as 0 so the atoms after it keep their
    // positions; the flags tell on loading that it does not count.
    if (a.a_type != A_LONG && a.a_type != A_FLOAT) {
        a.a_type = A_LONG;
        a.a_w.w_long = 0;
    }
}

void *inumber_psave(t_inumber *x, t_binbuf *b)
{
    if (!b)
        return nullptr;
    t_atom a[13];
    // event_save fills the first nine atoms. The four after them are value, minimum, maximum and
    // flags, the order in which inumber_new reads them from argv[6] on.
    event_save(&x->n_event, a);
    put_number(a[9], *x->n_val);
    put_number(a[10], x->n_min);
    put_number(a[11], x->n_max);
    a[12].a_type = A_LONG;
    a[12].a_w.w_long = x->n_flags;
    binbuf_insert(b, nullptr, 13, a);
    return nullptr;
}

void *inumber_chkmenu(t_inumber *, t_menuinfo *m)
{
    if (m)
        m->i_range = 1;
    return nullptr;
}

void *inumber_describe(t_inumber *x, char *text)
{
    if (!text)
        return nullptr;
    // The caller's buffer must hold at least 256 characters; longer text is cut there.
    if (x->n_val->a_type == A_FLOAT)
        std::snprintf(text, 256, "%s %g", x->n_event.e_message->s_name, x->n_val->a_w.w_float);
    else
        std::snprintf(text, 256, "%s %ld", x->n_event.e_message->s_name,
                      static_cast<long>(x->n_val->a_w.w_long));
    return nullptr;
}

void *inumber_free(t_inumber *x)
{
    // The window side goes first, while the event it belongs to is still whole.
    inumber_window_free(x);
    event_free(&x->n_event);
    return nullptr;
}

// Both kinds get the same methods and differ only in the class name, with a separate class pointer
// for each.
template <bool Float> void c_number(long)
{
    const char *name = Float ? "fnumber" : "inumber";
    c_new(gensym(name), to_method(inumber_free), sizeof(t_inumber), 0, 0);
    add_direct<&inumber_chkmenu>("chkmenu");
    add_method<&inumber_eventStart>(gensym("eventStart"));
    add_direct<&inumber_psave>("psave");
    add_direct<&inumber_describe>("describe");
    editor_window_methods(name);
}

long atom_long(const t_atom &a)
{
    // A float is cut towards zero, so 2.9 gives 2 and -2.9 gives -2; an atom that is no number
    // gives 0.
    return a.a_type == A_LONG ? a.a_w.w_long : a.a_type == A_FLOAT ? static_cast<long>(a.a_w.w_float) : 0;
}

} // namespace

void enumber_setdata(t_inumber *x, const t_atom *value, const t_atom *min, const t_atom *max)
{
    // Read once at the start, so the event's own kind decides and not that of the arguments: 2.7
    // put into an integer event becomes 2, and 2 put into a float event becomes 2.0.
    const bool is_float = x->n_val->a_type == A_FLOAT;
    auto as_kind = [&](const t_atom &a) {
        t_atom r;
        if (is_float) {
            r.a_type = A_FLOAT;
            r.a_w.w_float = a.a_type == A_FLOAT ? a.a_w.w_float : static_cast<t_atom_float>(atom_long(a));
        } else {
            r.a_type = A_LONG;
            r.a_w.w_long = a.a_type == A_LONG ? a.a_w.w_long : atom_long(a);
        }
        return r;
    };
    // A null argument or a limit whose flag is off leaves the stored atom untouched, so the flags
    // have to be set before this call.
    if (min && (x->n_flags & kMinOn))
        x->n_min = as_kind(*min);
    if (max && (x->n_flags & kMaxOn))
        x->n_max = as_kind(*max);
    if (value)
        *x->n_val = as_kind(*value);
}

t_event *inumber_new(t_symbol *datatype, long argc, t_atom *argv)
{
    static t_symbol *ps_int = gensym("int");
    // The first six atoms are required: track, message, start, duration, top and bottom.
    if (argc < 6 || argv[0].a_type != A_OBJ || !is_track(argv[0].a_w.w_obj) || argv[1].a_type != A_SYM)
        return nullptr;
    auto *t = reinterpret_cast<t_tltrack *>(argv[0].a_w.w_obj);
    // Any data type other than "int" makes a float event.
    const bool is_int = datatype == ps_int;
    auto *x = static_cast<t_inumber *>(is_int ? obj_new(&s_inumber, to_method(c_number<false>))
                                              : obj_new(&s_fnumber, to_method(c_number<true>)));
    if (!x)
        return nullptr;
    event_new(&x->n_event, t, datatype, argv[1].a_w.w_sym, datatype, argv[1].a_w.w_sym, atom_long(argv[2]),
              atom_long(argv[3]), EVENT_CONSTANTWIDTH, nullptr);
    if (!x->n_event.e_box) {
        freeobject(x);
        return nullptr;
    }
    // Editor atoms a saved line left out take their defaults.
    t_atom zero;
    zero.a_type = A_LONG;
    zero.a_w.w_long = 0;
    const t_atom &value = argc > 6 ? argv[6] : zero;
    const t_atom &min = argc > 7 ? argv[7] : zero;
    const t_atom &max = argc > 8 ? argv[8] : zero;
    // Flags, n_val and the type of n_value are set ahead of enumber_setdata, which reads all
    // three.
    x->n_flags = static_cast<short>(argc > 9 ? atom_long(argv[9]) : 0);
    x->n_val = &x->n_value;
    x->n_value.a_type = is_int ? A_LONG : A_FLOAT;
    x->n_value.a_w.w_long = 0;
    if (!is_int)
        x->n_value.a_w.w_float = 0;
    // Stays A_NOTHING unless the flag is on. With flags 0x2, minimum 0 and maximum 10, n_min
    // remains A_NOTHING and only n_max is filled.
    x->n_min.a_type = x->n_max.a_type = A_NOTHING;
    x->n_min.a_w.w_long = x->n_max.a_w.w_long = 0;
    x->n_box = nullptr;
    event_box(&x->n_event, atom_long(argv[4]), atom_long(argv[5]));
    enumber_setdata(x, &value, &min, &max);
    return &x->n_event;
}

t_event *inumber_menu(t_symbol *datatype, t_symbol *message, t_tltrack *track, t_object *, long time,
                      t_point pt, t_symbol *)
{
    static t_symbol *ps_int = gensym("int");
    t_atom a[10];
    a[0].a_type = A_OBJ;
    a[0].a_w.w_obj = &track->tr_ob;
    a[1].a_type = A_SYM;
    a[1].a_w.w_sym = message;
    // The new event is as long as 35 pixels of the track and reaches 15 down from the clicked
    // point.
    long v[] = {time, track_pixToMS(track, 35), pt.v, pt.v + 15};
    for (int i = 0; i < 4; ++i) {
        a[2 + i].a_type = A_LONG;
        a[2 + i].a_w.w_long = v[i];
    }
    if (datatype == ps_int) {
        a[6].a_type = A_LONG;
        a[6].a_w.w_long = 0;
    } else {
        a[6].a_type = A_FLOAT;
        a[6].a_w.w_float = 0;
    }
    // Minimum, maximum and flags are all zero, so a new event starts without limits.
    for (int i = 7; i < 10; ++i) {
        a[i].a_type = A_LONG;
        a[i].a_w.w_long = 0;
    }
    return inumber_new(datatype, 10, a);
}

void inumber_init()
{
    // Both types share their constructor and menu function, which tell them apart by the data
    // type; only the update function differs.
    editor_register(gensym("int"), gensym("int"), inumber_new, inumber_menu, inumber_update);
    editor_register(gensym("float"), gensym("float"), inumber_new, inumber_menu, fnumber_update);
}

} // namespace qib::tl
