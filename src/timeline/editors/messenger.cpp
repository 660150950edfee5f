// Message and marker events ("messenger" for the data types "message" and "list", "marker" for
// "marker"): an event holds a list of atoms, sent with the event's message when it plays; a
// marker's text is its name, listed by "markers" and found by "search".
#include <cstring>
#include <string>

#include "kernel/method_table.h"
#include "message/atomtext.h"
#include "timeline/editors/editors.h"
#include "timeline/tl_window.h"

namespace qib::tl {
namespace {

// Makes, saves and plays events that hold a list of atoms, with one class for messages, lists and
// markers. make builds an event from a list of atoms, and setup composes such a list for a click.
// Both end in messenger_setatoms, the one place that replaces the atoms and derives the label from
// them. A null m_atombuf stands for an empty list, which the methods here check for. Markers
// follow the same path but are told apart by m_type and send nothing when played.
t_messlist *s_class = nullptr;

constexpr std::size_t kLabelMax = 254;
constexpr long kPrefix = 10; // track, message, start, duration, top, bottom, inset, size, font, fixHeight

long atom_long(const t_atom &a)
{
    return a.a_type == A_LONG ? a.a_w.w_long : a.a_type == A_FLOAT ? static_cast<long>(a.a_w.w_float) : 0;
}

// gensym gives one symbol per name, so comparing pointers is enough.
bool is_marker(const t_messenger *x) { return x->m_type == gensym("marker"); }

void *messenger_eventStart(t_messenger *x, t_object *o)
{
    if (!o || is_marker(x))
        return nullptr;
    t_atombuf *ab = x->m_atombuf;
    // An event without atoms still sends its message, with a count of 0.
    typedmess(o, x->m_event.e_message, static_cast<short>(ab ? ab->a_argc : 0), ab ? ab->a_argv : nullptr);
    return nullptr;
}

void *messenger_psave(t_messenger *x, t_binbuf *b)
{
    if (!b)
        return nullptr;
    const long n = x->m_atombuf ? x->m_atombuf->a_argc : 0;
    // Nine atoms come from event_save and four are the display settings, so the event's own atoms
    // start at 13.
    std::vector<t_atom> a(13 + static_cast<std::size_t>(n));
    event_save(&x->m_event, a.data());
    long v[] = {x->m_inset, x->m_fsize, x->m_fontindex, x->m_fixHeight ? 1 : 0};
    for (int i = 0; i < 4; ++i) {
        a[9 + i].a_type = A_LONG;
        a[9 + i].a_w.w_long = v[i];
    }
    for (long i = 0; i < n; ++i)
        a[13 + static_cast<std::size_t>(i)] = x->m_atombuf->a_argv[i];
    // The count is held to 256, which leaves room for 243 of the event's own atoms after the 13
    // fixed ones.
    binbuf_insert(b, nullptr, static_cast<short>(std::min<std::size_t>(a.size(), 256)), a.data());
    return nullptr;
}

void *messenger_set(t_messenger *x, t_symbol *, long argc, t_atom *argv)
{
    messenger_setatoms(x, argc, argv);
    return nullptr;
}

void *messenger_describe(t_messenger *x, char *text)
{
    if (!text)
        return nullptr;
    std::string s = messenger_text(x);
    // Only the first 40 characters are shown, and one more character marks the cut.
    if (s.size() > 40)
        s = s.substr(0, 40) + "\xC9";
    if (is_marker(x))
        std::snprintf(text, 256, "%s (marker)", s.c_str());
    else
        std::snprintf(text, 256, "%s %s", x->m_event.e_message->s_name, s.c_str());
    return nullptr;
}

void *messenger_free(t_messenger *x)
{
    // The atoms and the text record belong to the event and are released before event_free takes
    // the event itself.
    if (x->m_atombuf)
        atombuf_free(x->m_atombuf);
    x->m_atombuf = nullptr;
    if (x->m_teh) {
        te::TEDispose(x->m_teh);
        x->m_teh = nullptr;
    }
    event_free(&x->m_event);
    return nullptr;
}

void c_messenger(long)
{
    c_new(gensym("messenger"), to_method(messenger_free), sizeof(t_messenger), 0, 0);
    add_method<&messenger_eventStart>(gensym("eventStart"));
    add_direct<&messenger_psave>("psave");
    add_method<&messenger_set>(gensym("set"));
    add_direct<&messenger_describe>("describe");
    editor_window_methods("messenger");
}

t_messenger *make(t_symbol *datatype, long argc, t_atom *argv, bool marker)
{
    // Needs at least track, message, start, duration, top and bottom; the display settings and the
    // atoms may be missing.
    if (argc < 6 || argv[0].a_type != A_OBJ || !is_track(argv[0].a_w.w_obj) || argv[1].a_type != A_SYM)
        return nullptr;
    auto *t = reinterpret_cast<t_tltrack *>(argv[0].a_w.w_obj);
    auto *x = static_cast<t_messenger *>(obj_new(&s_class, to_method(c_messenger)));
    if (!x)
        return nullptr;
    event_new(&x->m_event, t, datatype, argv[1].a_w.w_sym, gensym(marker ? "marker" : "messenger"), nullptr,
              atom_long(argv[2]), atom_long(argv[3]), marker ? EVENT_CONSTANTWIDTH : 0, nullptr);
    // A missing box means that event_new did not succeed, so the object is given back before any
    // field of its own is filled.
    if (!x->m_event.e_box) {
        freeobject(x);
        return nullptr;
    }
    x->m_inColor = c_usecolor() != 0;
    x->m_type = gensym(marker ? "marker" : "messenger");
    x->m_teh = nullptr;
    x->m_start = nullptr;
    // Editor atoms a saved line left out take their defaults.
    x->m_inset = static_cast<unsigned short>(argc > 6 ? atom_long(argv[6]) : 2);
    x->m_fsize = static_cast<unsigned short>(argc > 7 ? atom_long(argv[7]) : 9);
    x->m_fontindex = static_cast<short>(argc > 8 ? atom_long(argv[8]) : 3);
    x->m_fixHeight = argc > 9 ? atom_long(argv[9]) != 0 : true;
    // Off only for "list" events; messages and markers have it on.
    x->m_dtDisplay = marker || datatype != gensym("list");
    x->m_textDirty = false;
    // Must be null before messenger_setatoms runs, because that function frees whatever buffer it
    // finds.
    x->m_atombuf = nullptr;
    event_box(&x->m_event, atom_long(argv[4]), atom_long(argv[5]));
    // With argc = 12 the event gets two atoms, argv[10] and argv[11]. A line that ends earlier
    // gives an empty event.
    if (argc > kPrefix)
        messenger_setatoms(x, argc - kPrefix, argv + kPrefix);
    else
        messenger_setatoms(x, 0, nullptr);
    // messenger_setatoms has just set the label from the text; here a marker keeps it, while a
    // message event starts without one.
    if (!marker)
        x->m_event.e_label = nullptr;
    return x;
}

t_event *setup(t_symbol *datatype, t_symbol *message, t_tltrack *track, long time, t_point pt, bool marker)
{
    t_atom a[11];
    a[0].a_type = A_OBJ;
    a[0].a_w.w_obj = &track->tr_ob;
    a[1].a_type = A_SYM;
    a[1].a_w.w_sym = message;
    // A track without a window is treated as 450 pixels wide.
    const long width = track->tr_wind ? track->tr_wind->w_x2 - track->tr_wind->w_x1 : 450;
    // The event reaches from the click to 30 pixels before the right edge: at width 450 it ends at
    // the time of position 420. It is 20 high, and 2, 9, 3, 1 are the same settings make uses when
    // a saved line leaves them out.
    long v[] = {time, track_posToMS(track, width - 30) - time, pt.v, pt.v + 20, 2, 9, 3, 1};
    for (int i = 0; i < 8; ++i) {
        a[2 + i].a_type = A_LONG;
        a[2 + i].a_w.w_long = v[i];
    }
    a[10].a_type = A_SYM;
    a[10].a_w.w_sym = gensym("");
    t_messenger *x = make(datatype, 11, a, marker);
    return x ? &x->m_event : nullptr;
}

} // namespace

std::string messenger_text(const t_messenger *x)
{
    // Events without atoms give an empty string, which messenger_setatoms turns into a null label.
    if (!x->m_atombuf)
        return {};
    return atoms_to_message_text(x->m_atombuf->a_argv, static_cast<std::size_t>(x->m_atombuf->a_argc));
}

void messenger_setatoms(t_messenger *x, long argc, const t_atom *argv)
{
    // The old buffer is freed before the new one is made, so argv must not point into this event's
    // own atoms.
    if (x->m_atombuf)
        atombuf_free(x->m_atombuf);
    x->m_atombuf = nullptr;
    // The empty symbol a new event starts with is no atom.
    if (argc == 1 && argv[0].a_type == A_SYM && argv[0].a_w.w_sym && !argv[0].a_w.w_sym->s_name[0])
        argc = 0;
    if (argc > 0)
        x->m_atombuf = atombuf_new(argc, argv);
    std::string text = messenger_text(x);
    // Only the label is shortened to 254 characters; the atoms keep the full text.
    if (text.size() > kLabelMax)
        text.resize(kLabelMax);
    x->m_event.e_label = text.empty() ? nullptr : gensym(text.c_str());
}

t_event *messenger_new(t_symbol *datatype, long argc, t_atom *argv)
{
    // The data type is passed through, since make treats "list" and "message" differently.
    t_messenger *x = make(datatype, argc, argv, false);
    return x ? &x->m_event : nullptr;
}

t_event *marker_new(t_symbol *datatype, long argc, t_atom *argv)
{
    t_messenger *x = make(datatype, argc, argv, true);
    return x ? &x->m_event : nullptr;
}

t_event *messenger_menu(t_symbol *datatype, t_symbol *message, t_tltrack *track, t_object *, long time,
                        t_point pt, t_symbol *)
{
    return setup(datatype, message, track, time, pt, false);
}

t_event *marker_menu(t_symbol *datatype, t_symbol *message, t_tltrack *track, t_object *, long time,
                     t_point pt, t_symbol *)
{
    return setup(datatype, message, track, time, pt, true);
}

void messenger_init()
{
    // Both data types use the same three functions, and "list" is registered with "message" as its
    // second symbol too.
    editor_register(gensym("message"), gensym("message"), messenger_new, messenger_menu, messenger_update);
    editor_register(gensym("list"), gensym("message"), messenger_new, messenger_menu, messenger_update);
}

void marker_init()
{
    // Markers have their own constructor and menu function, which differ from the message ones
    // only in the flag they hand to make and setup.
    editor_register(gensym("marker"), gensym("message"), marker_new, marker_menu, marker_update);
}

} // namespace qib::tl
