// midiformat builds MIDI bytes from numbers and midiparse takes them apart; neither touches a
// port.
#include "kernel/method_table.h"
#include "kernel/registry.h"
#include "kernel/trunc_long.h"
#include "midi/objects/bases.h"
#include "midi/objects/midi_objects.h"

namespace qib::midi {

namespace {

// ---- midiformat ----

struct t_midiformat {
    t_object u_obj;
    t_outlet *u_outlet;
    // The six status bytes with the channel in their low 4 bits.
    int32_t u_poly, u_noteon, u_ctl, u_prog, u_touch, u_bend;
};
t_messlist *s_midiformat_class;

// Anything that is neither an int nor a float, such as a symbol, counts as 0, and floats lose
// their fraction. The result is not limited to 0-127, so an out-of-range number goes out
// unchanged.
t_atom_long atom_byte(const t_atom &a)
{
    return a.a_type == A_LONG ? a.a_w.w_long : a.a_type == A_FLOAT ? trunc_long(a.a_w.w_float) : 0;
}

void send3(t_midiformat *x, t_atom_long a, t_atom_long b, t_atom_long c)
{
    outlet_int(x->u_outlet, a);
    outlet_int(x->u_outlet, b);
    outlet_int(x->u_outlet, c);
}

// Serves the three messages with two data bytes. A list of fewer than two atoms sends nothing, and
// atoms after the second are ignored. With channel 1, the list 60 100 at "in1" comes out as 144,
// 60, 100.
void pair(t_midiformat *x, int32_t status, long argc, t_atom *argv)
{
    if (argc >= 2)
        send3(x, status, atom_byte(argv[0]), atom_byte(argv[1]));
}

void midiformat_in1(t_midiformat *x, t_symbol *, long argc, t_atom *argv)
{
    pair(x, x->u_noteon, argc, argv);
}
void midiformat_in2(t_midiformat *x, t_symbol *, long argc, t_atom *argv) { pair(x, x->u_poly, argc, argv); }
void midiformat_in3(t_midiformat *x, t_symbol *, long argc, t_atom *argv) { pair(x, x->u_ctl, argc, argv); }
// A program change has one data byte, so only two numbers go out. The value is sent as it came,
// without the count from 1 that pgmout uses.
void midiformat_in4(t_midiformat *x, t_atom_long v)
{
    outlet_int(x->u_outlet, x->u_prog);
    outlet_int(x->u_outlet, v);
}
void midiformat_in5(t_midiformat *x, t_atom_long v)
{
    outlet_int(x->u_outlet, x->u_touch);
    outlet_int(x->u_outlet, v);
}
// The least significant byte follows the value, so 64 is the centre and 127 the top.
void midiformat_in6(t_midiformat *x, t_atom_long v)
{
    // Up to 65 the low byte is 0. Above that it climbs by 2 for each step, so 66 gives 4, 100
    // gives 72 and 127 gives 126, which keeps it in data-byte range for values up to 127. Doubling
    // in 64 bits keeps a large 32-bit value from overflowing.
    t_atom_long low = v <= 65 ? 0 : static_cast<t_atom_long>(2 * static_cast<int64_t>(v) - 128);
    send3(x, x->u_bend, low, v);
}

// Takes the channel counted from 0 and replaces only the low 4 bits, so the message type in the
// high bits stays: 0x90 with low 2 becomes 0x92. The mask makes channels wrap, so 17 at "in7"
// arrives as 16 and selects channel 1.
void set_channel(t_midiformat *x, long low)
{
    for (int32_t *s : {&x->u_poly, &x->u_noteon, &x->u_ctl, &x->u_prog, &x->u_touch, &x->u_bend})
        *s = (*s & ~15) | static_cast<int32_t>(low & 15);
}
void midiformat_in7(t_midiformat *x, t_atom_long v) { set_channel(x, static_cast<long>(v) - 1); }

void c_midiformat(long)
{
    c_new(gensym("midiformat"), nullptr, sizeof(t_midiformat), 0, 1); // no left inlet of its own
    add_method<&midiformat_in1>(ps_in1);
    add_method<&midiformat_in2>(ps_in2);
    add_method<&midiformat_in3>("in3");
    add_method<&midiformat_in4>("in4");
    add_method<&midiformat_in5>("in5");
    add_method<&midiformat_in6>("in6");
    add_method<&midiformat_in7>("in7");
    add_direct<&midi_noassist>(ps_assist);
}

void *midiformat_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = static_cast<t_midiformat *>(obj_new(&s_midiformat_class, to_method(c_midiformat)));
    if (!x)
        return nullptr;
    // Made right to left: in7 ... in1.
    for (short n = 7; n >= 4; --n)
        intin(x, n);
    // A list at one of these three inlets reaches the object as "in3", "in2" or "in1", so the
    // names must match those added in c_midiformat.
    for (const char *s : {"in3", "in2", "in1"})
        c_inlet_new(x, x, ps_list, gensym(s));
    x->u_outlet = outlet_new(x, "int");
    // The bare message types must be in place before set_channel runs, because it keeps whatever
    // the high bits hold.
    x->u_poly = 0xA0;
    x->u_noteon = 0x90;
    x->u_ctl = 0xB0;
    x->u_prog = 0xC0;
    x->u_touch = 0xD0;
    x->u_bend = 0xE0;
    // A missing argument, a symbol and an explicit 0 all end up as 0, which the next line turns
    // into channel 1.
    t_atom_long c = argc > 0 ? atom_byte(argv[0]) : 0;
    set_channel(x, (c == 0 ? 1 : static_cast<long>(c)) - 1);
    return x;
}

// ---- midiparse ----

struct t_midiparse {
    t_object m_obj;
    t_outlet *m_outlet1, *m_outlet1a, *m_outlet2;            // note, poly pressure, control lists
    t_outlet *m_outlet3, *m_outlet4, *m_outlet5, *m_outlet6; // program, pressure, bend, channel
    int32_t m_status;                                        // running status, -1 for none
    int32_t m_byte1;                                         // first data byte held, -1 for none
};
t_messlist *s_midiparse_class;

// Drops the running status and any half-received message. Data bytes are then ignored until the
// next status byte. The constructor also calls this to set the starting state.
void midiparse_bang(t_midiparse *x)
{
    x->m_status = -1;
    x->m_byte1 = -1;
}

// The channel leaves before the list, so a patch already has it when the list arrives. The atoms
// live on the stack and last only for this call.
void send_list(t_midiparse *x, t_outlet *o, long chan, long a, long b)
{
    t_atom l[2];
    l[0].a_type = A_LONG;
    l[0].a_w.w_long = a;
    l[1].a_type = A_LONG;
    l[1].a_w.w_long = b;
    outlet_int(x->m_outlet6, chan);
    outlet_list(o, ps_list, 2, l);
}

// Takes one byte per call and keeps its place between calls in m_status and m_byte1. The status
// stays after a message is complete, so 144 60 100 62 90 gives two notes, the second under the
// same status.
void midiparse_int(t_midiparse *x, t_atom_long b)
{
    // Any value above 127 counts as a status byte and is cut to 8 bits. Clearing the held byte
    // abandons an unfinished message, so its first half cannot pair with data of the new one.
    if (b > 127) {
        x->m_status = static_cast<int32_t>(b & 255);
        x->m_byte1 = -1;
        return;
    }
    if (x->m_status < 0)
        return;
    // Negative input also gets this far and keeps its low 7 bits. The channel is reported from 1,
    // so status 0x92 gives channel 3.
    long d = b & 127;
    long chan = (x->m_status & 15) + 1;
    switch (x->m_status & 0xF0) {
    case 0x80:
    case 0x90:
    case 0xA0:
    case 0xB0: {
        if (x->m_byte1 < 0) {
            x->m_byte1 = static_cast<int32_t>(d);
            break;
        }
        long first = x->m_byte1;
        // Cleared before anything is sent, so the next data byte starts a new message, even if it
        // comes back through the patch while the outlets are still firing.
        x->m_byte1 = -1;
        int kind = x->m_status & 0xF0;
        t_outlet *o = kind == 0xA0 ? x->m_outlet1a : kind == 0xB0 ? x->m_outlet2 : x->m_outlet1;
        // A note-off is reported as a note with velocity 0, whatever its release velocity: 128 60
        // 64 comes out as the list 60 0.
        send_list(x, o, chan, first, kind == 0x80 ? 0 : d);
        break;
    }
    // Program and channel pressure messages are complete after one data byte, so m_byte1 plays no
    // part and every further data byte reports again.
    case 0xC0:
        outlet_int(x->m_outlet6, chan);
        outlet_int(x->m_outlet3, d);
        break;
    case 0xD0:
        outlet_int(x->m_outlet6, chan);
        outlet_int(x->m_outlet4, d);
        break;
    case 0xE0:
        // Here m_byte1 is only a mark that the low byte has gone by. For 224 0 64 the 0 sets the
        // mark, and the 64 is sent as the bend value.
        if (x->m_byte1 < 0) {
            x->m_byte1 = 1; // the least significant byte is not reported
            break;
        }
        x->m_byte1 = -1;
        outlet_int(x->m_outlet6, chan);
        outlet_int(x->m_outlet5, d);
        break;
    // System statuses, 0xF0 and up, end here, so data bytes after them are dropped until a channel
    // status arrives.
    default:
        break;
    }
}

void midiparse_float(t_midiparse *x, double f) { midiparse_int(x, trunc_long(f)); }

void c_midiparse(long)
{
    c_new(gensym("midiparse"), nullptr, sizeof(t_midiparse), 0, 0);
    add_method<&midiparse_bang>(ps_bang);
    add_method<&midiparse_int>(ps_int);
    add_method<&midiparse_float>(ps_float);
    add_direct<&midi_noassist>(ps_assist);
}

void *midiparse_new(t_symbol *, long, t_atom *)
{
    auto *x = static_cast<t_midiparse *>(obj_new(&s_midiparse_class, to_method(c_midiparse)));
    if (!x)
        return nullptr;
    // Made right to left.
    x->m_outlet6 = outlet_new(x, "int");
    x->m_outlet5 = outlet_new(x, "int");
    x->m_outlet4 = outlet_new(x, "int");
    x->m_outlet3 = outlet_new(x, "int");
    x->m_outlet2 = outlet_new(x, "list");
    x->m_outlet1a = outlet_new(x, "list");
    x->m_outlet1 = outlet_new(x, "list");
    midiparse_bang(x);
    return x;
}

} // namespace

void register_midi_format()
{
    registry_add<&midiformat_new>("midiformat");
    registry_add<&midiparse_new>("midiparse");
}

} // namespace qib::midi
