// The raw-byte objects: midiin, rtin and sysexin (every byte of what they receive, one at a
// time) and midiout (each number sent as one byte).
#include "kernel/method_table.h"
#include "kernel/registry.h"
#include "kernel/trunc_long.h"
#include "midi/objects/bases.h"
#include "midi/objects/midi_objects.h"
#include "midi/sysmidi.h"

namespace qib::midi {

namespace {

t_messlist *s_midiin_class, *s_rtin_class, *s_sysexin_class, *s_midiout_class;

// A setup function receives no name, so the name is a template argument and each raw class gets
// its own instance.
template <const char *Name> void c_raw(long)
{
    t_symbol *name = gensym(Name);
    c_new(name, to_method(midiin_free), sizeof(t_midiin), 0, 0);
    midiin_addmess();
    midiin_register(name);
}

// Named arrays are needed because a string literal cannot be a template argument.
constexpr char kMidiin[] = "midiin", kRtin[] = "rtin", kSysexin[] = "sysexin";

void *raw_new(t_messlist **cls, method setup, const char *name, MidiInputs kind, long argc, t_atom *argv)
{
    MidiArgs a;
    if (!getmidiargs(true, gensym(name), argc, argv, a))
        return nullptr;
    auto *x = static_cast<t_midiin *>(obj_new(cls, setup));
    if (!x)
        return nullptr;
    // Only the first number is used. The three raw classes share all of this code and differ in
    // their name, class pointer and the kind given here, which selects the list they join.
    midiin_setup(x, kind, a.id, a.n1, a.abbrev, a.match);
    return x;
}

void *midiin_new(t_symbol *, long argc, t_atom *argv)
{
    return raw_new(&s_midiin_class, to_method(c_raw<kMidiin>), kMidiin, MidiInputs::midi, argc, argv);
}
void *rtin_new(t_symbol *, long argc, t_atom *argv)
{
    return raw_new(&s_rtin_class, to_method(c_raw<kRtin>), kRtin, MidiInputs::rt, argc, argv);
}
void *sysexin_new(t_symbol *, long argc, t_atom *argv)
{
    return raw_new(&s_sysexin_class, to_method(c_raw<kSysexin>), kSysexin, MidiInputs::sysex, argc, argv);
}

// ---- midiout ----

struct t_midiout {
    t_object m_ob;
    t_midiportinfo *m_port;
    int16_t m_enabled;
    int16_t m_abbrev;
};

// Bytes are sent as they are: a status byte, a data byte or anything a driver makes of it.
void midiout_int(t_midiout *x, t_atom_long v)
{
    // The port can be null, since lookups are stored unchecked, and then the byte is dropped
    // without a message. The count of 1 means only v is sent, and the two zeros fill the places of
    // further bytes.
    if (x->m_enabled && x->m_port)
        sysmidi_sendbytes(x->m_port, 1, v, 0, 0);
}
void midiout_float(t_midiout *x, double f) { midiout_int(x, trunc_long(f)); }
void midiout_enable(t_midiout *x, t_atom_long on) { x->m_enabled = on != 0; }

void midiout_port(t_midiout *x, t_symbol *s)
{
    long abbrev = 0, match = 0;
    long id = sysmidi_parseport(s, 0, &abbrev, &match);
    // A name that matches no port leaves the current port and abbreviation as they were.
    if (!match)
        return;
    x->m_port = sysmidi_idtoport(id, 0);
    x->m_abbrev = static_cast<int16_t>(abbrev);
}
// A message with no handler of its own is read as a port name, so a patch can switch ports by
// sending just the name. Its arguments are ignored.
void midiout_anything(t_midiout *x, t_symbol *s, long, t_atom *) { midiout_port(x, s); }

void midiout_dblclick(t_midiout *x)
{
    // The dialog works on a local copy, so cancelling it, or getting no port back, leaves the
    // object unchanged.
    t_midiportinfo *p = x->m_port;
    if (!sysmidi_outputdialog(ob_name(x), 1, &p) || !p)
        return;
    x->m_port = p;
    // Kept in step with the port, because midiout_outportdeleted uses it to find a replacement.
    x->m_abbrev = p->p_abbrev;
}

void midiout_info(t_midiout *)
{
    if (sysmidi_hasdriver())
        sysmidi_listinfo();
}

// Sends the ints in order, one byte each. Floats and symbols in the list are skipped, unlike a
// lone float, which is truncated and sent: 240 1.5 247 sends 240 and 247.
void midiout_list(t_midiout *x, t_symbol *, long argc, t_atom *argv)
{
    for (long i = 0; i < argc; ++i)
        if (argv[i].a_type == A_LONG)
            midiout_int(x, argv[i].a_w.w_long);
}

void midiout_outportdeleted(t_midiout *x, t_midiportinfo *port)
{
    // Objects on another port are not affected by the deletion.
    if (!port || port != x->m_port)
        return;
    // The object first looks for a port that now has the same abbreviation, then falls back to the
    // one at index 0. If that is null too, midiout_int sends nothing until another port is chosen.
    t_midiportinfo *p = x->m_abbrev >= 1 ? sysmidi_abbrevtoport(x->m_abbrev, 0) : nullptr;
    x->m_port = p ? p : sysmidi_indextoport(0, 0);
}

void c_midiout(long)
{
    c_new(gensym("midiout"), nullptr, sizeof(t_midiout), 0, 0);
    add_method<&midiout_int>(ps_int);
    add_method<&midiout_float>(ps_float);
    add_method<&midiout_enable>(ps_enable);
    add_method<&midiout_port>("port");
    add_direct<&midi_noassist>(ps_assist);
    add_direct<&midiout_dblclick>(ps_dblclick);
    add_direct<&midiout_info>("info");
    add_method<&midiout_list>(ps_list);
    add_method<&midiout_anything>(ps_anything);
    add_direct<&midiout_outportdeleted>("outportdeleted");
}

void *midiout_new(t_symbol *, long argc, t_atom *argv)
{
    MidiArgs a;
    if (!getmidiargs(false, gensym("midiout"), argc, argv, a))
        return nullptr;
    auto *x = static_cast<t_midiout *>(obj_new(&s_midiout_class, to_method(c_midiout)));
    if (!x)
        return nullptr;
    sysmidi_openports();
    // A named port, else the first port for a name that matches none, else the first block.
    bool named = argc > 0 && argv[0].a_type == A_SYM;
    // Only a symbol selects a port here. For "midiout 5" the number is not used, and the object
    // gets the same port as a bare "midiout".
    long id = named ? a.id : sysmidi_offsettoid(0, 0);
    x->m_port = sysmidi_idtoport(id, 0);
    x->m_enabled = 1;
    x->m_abbrev = static_cast<int16_t>(a.abbrev);
    return x;
}

} // namespace

void register_midi_raw()
{
    registry_add<&midiin_new>("midiin");
    registry_add<&rtin_new>("rtin");
    registry_add<&sysexin_new>("sysexin");
    registry_add<&midiout_new>("midiout");
}

} // namespace qib::midi
