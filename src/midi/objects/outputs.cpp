// The channel-message outputs: noteout, ctlout, polyout, touchout, bendout, pgmout.
#include "kernel/method_table.h"
#include "kernel/registry.h"
#include "midi/objects/bases.h"
#include "midi/objects/midi_objects.h"

namespace qib::midi {

namespace {

t_messlist *s_noteout_class, *s_ctlout_class, *s_polyout_class, *s_touchout_class, *s_bendout_class,
    *s_pgmout_class;

// Programs are counted from 1 in patchers: 0 and 1 both send program byte 0.
void pgmout_int(t_stdout *x, t_atom_long v) { stdout_int(x, v == INT32_MIN ? v : v - 1); }

// Int is the class's own handler for "int". It is added here because stdout_addmess leaves that
// message to the class and routes "float" through it. DataInlet has to agree with the inlet count
// the constructor passes in OutKind: true goes with 2, false with 1.
template <auto Int, bool DataInlet> void c_output(const char *name)
{
    c_new(gensym(name), nullptr, sizeof(t_stdout), 0, 0);
    add_method<Int>(ps_int);
    stdout_addmess(DataInlet);
}

void c_noteout(long) { c_output<&stdout_int, true>("noteout"); }
void c_ctlout(long) { c_output<&stdout_int, true>("ctlout"); }
void c_polyout(long) { c_output<&stdout_int, true>("polyout"); }
void c_touchout(long) { c_output<&stdout_int, false>("touchout"); }
void c_bendout(long) { c_output<&stdout_int, false>("bendout"); }
// The only output with its own "int" handler: 5 becomes 4 before it reaches stdout_int.
void c_pgmout(long) { c_output<&pgmout_int, false>("pgmout"); }

// What sets one output class apart from another. The status has its low 4 bits clear, leaving room
// for the channel, and rev and bytes have the meaning of s_rev and s_bytes in t_stdout.
struct OutKind {
    int status, rev, bytes, inlets;
    bool stored_arg; // [port] [data byte] [channel]
    long bare = 0;   // the data byte when no number follows the port
};

void *make_output(t_messlist **cls, method setup, const char *name, OutKind k, long argc, t_atom *argv)
{
    MidiArgs a;
    if (!getmidiargs(false, gensym(name), argc, argv, a))
        return nullptr;
    auto *x = static_cast<t_stdout *>(obj_new(cls, setup));
    if (!x)
        return nullptr;
    // Which number is the channel depends on the class: "noteout 3" takes channel 3 from the first
    // number, while "ctlout 7 3" takes controller 7 from the first and channel 3 from the second.
    stdout_setup(x, a.id, k.stored_arg ? a.n2 : a.n1, a.abbrev, a.match, k.status, k.rev, k.bytes, k.inlets);
    // The count separates no number from a typed 0: "ctlout" stores the bare value 1, but "ctlout
    // 0" stores controller 0.
    if (k.stored_arg)
        stdout_data(x, a.count == 0 ? k.bare : a.n1);
    return x;
}

void *noteout_new(t_symbol *, long argc, t_atom *argv)
{
    // With rev 0 the incoming key goes first and the stored velocity follows it, so an int at the
    // left inlet sends the note with the last velocity received.
    return make_output(&s_noteout_class, to_method(c_noteout), "noteout", {0x90, 0, 3, 2, false}, argc, argv);
}
void *ctlout_new(t_symbol *, long argc, t_atom *argv)
{
    // Without a controller: 1, the modulation wheel.
    return make_output(&s_ctlout_class, to_method(c_ctlout), "ctlout", {0xB0, 1, 3, 2, true, 1}, argc, argv);
}
void *polyout_new(t_symbol *, long argc, t_atom *argv)
{
    // The key is the stored byte and goes first, and the incoming value is the pressure. Without a
    // number the key is 0, the default of bare.
    return make_output(&s_polyout_class, to_method(c_polyout), "polyout", {0xA0, 1, 3, 2, true}, argc, argv);
}
void *touchout_new(t_symbol *, long argc, t_atom *argv)
{
    // A two-byte message has no place for the stored byte, so there is no data inlet and the only
    // number is the channel.
    return make_output(&s_touchout_class, to_method(c_touchout), "touchout", {0xD0, 0, 2, 1, false}, argc,
                       argv);
}
void *bendout_new(t_symbol *, long argc, t_atom *argv)
{
    // A bend is three bytes but has one inlet. With rev 1 the stored byte goes out first, as the
    // least significant one, and the incoming value is the most significant, so 64 is the centre.
    return make_output(&s_bendout_class, to_method(c_bendout), "bendout", {0xE0, 1, 3, 1, false}, argc, argv);
}
void *pgmout_new(t_symbol *, long argc, t_atom *argv)
{
    return make_output(&s_pgmout_class, to_method(c_pgmout), "pgmout", {0xC0, 0, 2, 1, false}, argc, argv);
}

} // namespace

void register_midi_outputs()
{
    registry_add<&noteout_new>("noteout");
    registry_add<&ctlout_new>("ctlout");
    registry_add<&polyout_new>("polyout");
    registry_add<&touchout_new>("touchout");
    registry_add<&bendout_new>("bendout");
    registry_add<&pgmout_new>("pgmout");
}

} // namespace qib::midi
