// The channel-message inputs: notein, ctlin, polyin, touchin, bendin, pgmin.
#include "kernel/method_table.h"
#include "kernel/registry.h"
#include "midi/objects/bases.h"
#include "midi/objects/midi_objects.h"

namespace qib::midi {

namespace {

t_messlist *s_notein_class, *s_ctlin_class, *s_polyin_class, *s_touchin_class, *s_bendin_class,
    *s_pgmin_class;

// Stores the number as given, so -1 means any controller. The 128-means-0 rule of the box argument
// is not applied here, and the outlets stay as they were made.
void ctlin_set(t_stdin *x, t_atom_long n) { x->s_match = static_cast<int32_t>(n); }

// Class setup shared by the inputs. stdin_free has to be the free function because stdin_new links
// each object into a list the scheduler walks, and a freed object must not stay there.
template <bool Two, bool Assist> void c_input(t_symbol *name)
{
    c_new(name, to_method(stdin_free), sizeof(t_stdin), 0, 0);
    stdin_addmess(Two, Assist);
    stdin_register(name);
}

void c_notein(long) { c_input<true, true>(gensym("notein")); }
void c_touchin(long) { c_input<false, true>(gensym("touchin")); }
void c_bendin(long) { c_input<false, true>(gensym("bendin")); }
void c_pgmin(long) { c_input<false, true>(gensym("pgmin")); }
void c_ctlin(long)
{
    // The shared "assist" is left out because ctlin adds the silent one itself, as polyin does.
    c_input<true, false>(gensym("ctlin"));
    add_method<&ctlin_set>(ps_set);
    add_direct<&midi_noassist>(ps_assist);
}
void c_polyin(long)
{
    t_symbol *name = gensym("polyin");
    c_new(name, to_method(stdin_free), sizeof(t_stdin), 0, 0);
    add_direct<&midi_noassist>(ps_assist);
    stdin_addmess(true, false);
    stdin_register(name);
}

// An input with [port] [channel].
void *one_data(t_messlist **cls, method setup, const char *name, MidiInputs kind, bool two, long argc,
               t_atom *argv)
{
    MidiArgs a;
    // Arguments are checked before the object is made, so a bad one leaves nothing to free.
    if (!getmidiargs(true, gensym(name), argc, argv, a))
        return nullptr;
    auto *x = static_cast<t_stdin *>(obj_new(cls, setup));
    if (!x)
        return nullptr;
    // The first number is the channel here, and a second number is not used.
    stdin_new(x, kind, a.id, a.n1, a.abbrev, a.match, two);
    return x;
}

// ctlin and polyin, [port] [controller or key] [channel]: 128 means 0, 0 means 0 only when a
// number was given, anything else outside 0-127 means any.
void *fixed_first(t_messlist **cls, method setup, const char *name, MidiInputs kind, long argc, t_atom *argv)
{
    MidiArgs a;
    if (!getmidiargs(true, gensym(name), argc, argv, a))
        return nullptr;
    long match = a.n1;
    // n1 is 0 both when no number was given and when 0 was typed, so only the count tells them
    // apart. Without this test a bare "ctlin" would listen to controller 0 alone. "ctlin 7 2"
    // gives match 7 on channel 2, and "ctlin 200" gives any controller.
    if (a.count == 0)
        match = -1;
    else if (match == 128)
        match = 0;
    else if (match < 0 || match > 127)
        match = -1;
    auto *x = static_cast<t_stdin *>(obj_new(cls, setup));
    if (!x)
        return nullptr;
    // The channel is the second number here. A second data outlet is asked for only when any first
    // byte is accepted, since with a fixed one its value is already known.
    stdin_new(x, kind, a.id, a.n2, a.abbrev, a.match, match == -1);
    // Written after stdin_new, so these values stand whatever the common setup stored.
    x->s_match = static_cast<int32_t>(match);
    x->s_rev = 1;
    return x;
}

void *notein_new(t_symbol *, long argc, t_atom *argv)
{
    // The true asks for a second data outlet, as a note carries both key and velocity. Touch, bend
    // and program inputs report a single value and pass false.
    return one_data(&s_notein_class, to_method(c_notein), "notein", MidiInputs::note, true, argc, argv);
}
void *touchin_new(t_symbol *, long argc, t_atom *argv)
{
    return one_data(&s_touchin_class, to_method(c_touchin), "touchin", MidiInputs::touch, false, argc, argv);
}
void *bendin_new(t_symbol *, long argc, t_atom *argv)
{
    return one_data(&s_bendin_class, to_method(c_bendin), "bendin", MidiInputs::bend, false, argc, argv);
}
void *pgmin_new(t_symbol *, long argc, t_atom *argv)
{
    return one_data(&s_pgmin_class, to_method(c_pgmin), "pgmin", MidiInputs::pgm, false, argc, argv);
}
void *ctlin_new(t_symbol *, long argc, t_atom *argv)
{
    return fixed_first(&s_ctlin_class, to_method(c_ctlin), "ctlin", MidiInputs::ctl, argc, argv);
}
void *polyin_new(t_symbol *, long argc, t_atom *argv)
{
    return fixed_first(&s_polyin_class, to_method(c_polyin), "polyin", MidiInputs::poly, argc, argv);
}

} // namespace

void register_midi_inputs()
{
    registry_add<&notein_new>("notein");
    registry_add<&ctlin_new>("ctlin");
    registry_add<&polyin_new>("polyin");
    registry_add<&touchin_new>("touchin");
    registry_add<&bendin_new>("bendin");
    registry_add<&pgmin_new>("pgmin");
}

} // namespace qib::midi
