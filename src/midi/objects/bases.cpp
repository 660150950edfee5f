// The bases of the MIDI objects: box arguments, the class lists, port and channel filtering,
// following a port, and output through the MIDI system.
#include "midi/objects/bases.h"

#include <cctype>
#include <cstddef>

#include "kernel/console.h"
#include "kernel/critical.h"
#include "kernel/method_table.h"
#include "kernel/trunc_long.h"
#include "midi/sysmidi.h"

namespace qib::midi {

namespace {

constexpr long kIn = 1, kOut = 0;

// One head per kind of input, each the newest object of its list. Changed only inside the timer
// critical region (taken while overdrive is on); the walks happen inside it or on the main thread.
void *s_heads[9] = {};

// Returns a reference so that link and unlink can assign the head through it. There is no range
// check, so kind must name one of the nine lists.
void *&head(MidiInputs kind) { return s_heads[static_cast<int>(kind)]; }

// Puts x at the front. The heads are untyped, so the objects of one kind must all be of the same
// T, or walking the list through Next would read the wrong field.
template <class T, T *T::*Next> void link(T *x, MidiInputs kind)
{
    CriticalGuard region(nullptr);
    x->*Next = static_cast<T *>(head(kind));
    head(kind) = x;
}

template <class T, T *T::*Next> void unlink(T *x, MidiInputs kind)
{
    CriticalGuard region(nullptr);
    midi_list_unlink(x); // a walk about to visit x moves on to what follows it
    void *&first = head(kind);
    if (first == x) {
        first = x->*Next;
    } else {
        for (T *p = static_cast<T *>(first); p; p = p->*Next)
            if (p->*Next == x) {
                p->*Next = x->*Next;
                break;
            }
    }
    x->*Next = nullptr;
}

// One digit after the "#" is enough, so "#1" and "#12" both count. The cast keeps isdigit's
// argument from being negative, where its behavior is undefined.
bool is_placeholder(t_symbol *s)
{
    return s && s->s_name[0] == '#' && std::isdigit(static_cast<unsigned char>(s->s_name[1]));
}

// The port that follows a deleted one: the port with the kept letter, else the first port.
t_midiportinfo *successor(long abbrev, long io)
{
    if (abbrev >= 1)
        if (t_midiportinfo *p = sysmidi_abbrevtoport(abbrev, io))
            return p;
    return sysmidi_indextoport(0, io);
}

long inchans() { return sysmidi_inchans(); }

// ---- t_stdin messages ----

void stdin_enable(t_stdin *x, t_atom_long on) { x->s_enabled = on != 0; }

// A name that matches no port leaves the object as it was. The parsing is done before the region
// is entered, which then covers port and letter together.
void stdin_port(t_stdin *x, t_symbol *s)
{
    long abbrev = 0, match = 0;
    long id = sysmidi_parseport(s, kIn, &abbrev, &match);
    if (!match)
        return;
    CriticalGuard region(nullptr);
    x->s_setport = sysmidi_idtoport(id, kIn);
    x->s_abbrev = static_cast<char>(abbrev);
}

// An unknown selector is itself taken as the port name, and its arguments are ignored.
void stdin_anything(t_stdin *x, t_symbol *s, long, t_atom *) { stdin_port(x, s); }

// The dialog works on a local pointer and runs outside this function's region. A null choice
// clears the port, after which stdin_accept takes messages from any port.
void stdin_dblclick(t_stdin *x)
{
    t_midiportinfo *p = x->s_setport;
    if (!sysmidi_inputdialog(ob_name(x), 0, &p))
        return;
    CriticalGuard region(nullptr);
    x->s_setport = p;
    if (p)
        x->s_abbrev = static_cast<char>(p->p_abbrev);
}

// s_abbrev is kept, so if the successor is deleted too, the search starts again from the original
// letter.
void stdin_inportdeleted(t_stdin *x, t_midiportinfo *port)
{
    if (!port || port != x->s_setport)
        return;
    CriticalGuard region(nullptr);
    x->s_setport = successor(x->s_abbrev, kIn);
}

// The channel as the filter sees it, or false when the message is not for this object.
bool stdin_accept(t_stdin *x, void *port, long &chan)
{
    if (!x->s_enabled)
        return false;
    if (x->s_setport) {
        if (port != x->s_setport)
            return false;
        // chan becomes relative to the port: with an offset of 16, channel 18 is seen as 2.
        chan -= x->s_setport->p_chanoffset;
    }
    if (x->s_chanout)
        return true;
    // s_n may hold a channel counted over all ports, so it is folded to 1..16 here: 18 gives (17 &
    // 15) + 1 = 2. Without a port the two are compared unfolded.
    if (x->s_setport)
        return chan == ((x->s_n - 1) & 15) + 1;
    return chan == x->s_n;
}

void stdin_input1(t_stdin *x, void *port, long value, long chan)
{
    if (!stdin_accept(x, port, chan))
        return;
    // The channel leaves first and the value last, from the right outlet to the left, so a
    // receiver has the channel when the value arrives.
    if (x->s_chanout)
        outlet_int(x->s_chanout, chan);
    outlet_int(x->s_outlet, x->s_kind == MidiInputs::pgm ? value + 1 : value);
}

void stdin_input2(t_stdin *x, void *port, long d1, long d2, long chan)
{
    // s_match is -1 when no first data value is singled out; otherwise d1 has to equal it and d2
    // alone goes out as the value.
    if (x->s_match != -1 && d1 != x->s_match)
        return;
    if (!stdin_accept(x, port, chan))
        return;
    if (x->s_chanout)
        outlet_int(x->s_chanout, chan);
    if (x->s_match != -1) {
        outlet_int(x->s_outlet, d2);
        return;
    }
    // With d1 60 and d2 100 the second outlet sends 100 and then the first 60; s_rev swaps the
    // two.
    if (x->s_outlet2)
        outlet_int(x->s_outlet2, x->s_rev ? d1 : d2);
    outlet_int(x->s_outlet, x->s_rev ? d2 : d1);
}

// ---- t_midiin messages ----

void midiin_enable(t_midiin *x, t_atom_long on) { x->m_enabled = on != 0; }

void midiin_port(t_midiin *x, t_symbol *s)
{
    long abbrev = 0, match = 0;
    long id = sysmidi_parseport(s, kIn, &abbrev, &match);
    if (!match)
        return;
    CriticalGuard region(nullptr);
    x->m_port = sysmidi_idtoport(id, kIn);
    x->m_abbrev = static_cast<char>(abbrev);
    x->m_portbychan = 0;
}

void midiin_anything(t_midiin *x, t_symbol *s, long, t_atom *) { midiin_port(x, s); }

void midiin_dblclick(t_midiin *x)
{
    t_midiportinfo *p = x->m_port;
    // Unlike in stdin_dblclick a null port is ignored, since midiin_input1 passes nothing without
    // a port.
    if (!sysmidi_inputdialog(ob_name(x), 1, &p) || !p)
        return;
    CriticalGuard region(nullptr);
    x->m_port = p;
    x->m_abbrev = static_cast<char>(p->p_abbrev);
    x->m_portbychan = 0;
}

void midiin_inportdeleted(t_midiin *x, t_midiportinfo *port)
{
    if (!port || port != x->m_port)
        return;
    CriticalGuard region(nullptr);
    x->m_port = successor(x->m_abbrev, kIn);
}

void midiin_input1(t_midiin *x, void *port, const unsigned char *bytes, long len)
{
    if (!x->m_enabled || !x->m_port || port != x->m_port || !bytes)
        return;
    for (long i = 0; i < len; ++i)
        outlet_int(x->m_outlet, bytes[i]);
}

// ---- t_stdout messages ----

void stdout_chan(t_stdout *x, t_atom_long v)
{
    long outchans = sysmidi_outchans();
    long chan = v;
    if (chan >= outchans)
        chan = outchans;
    if (chan <= 1) // also without output ports: a channel is never below 1
        chan = 1;
    x->s_chan = static_cast<int16_t>(chan);
    // For channel 18 and a base status of 0x90, 17 & 15 = 1 gives status 0x91, and 17 & ~15 = 16
    // is the offset at which the port is looked up. A port chosen by name stays.
    x->s_status = static_cast<uint16_t>(x->s_setstatus + ((chan - 1) & 15));
    if (!x->s_setport)
        x->s_port = sysmidi_offsettoport((chan - 1) & ~15L, kOut);
}

void stdout_enable(t_stdout *x, t_atom_long on) { x->s_enabled = on != 0; }

void stdout_port(t_stdout *x, t_symbol *s)
{
    long abbrev = 0, match = 0;
    long id = sysmidi_parseport(s, kOut, &abbrev, &match);
    if (!match)
        return;
    x->s_port = sysmidi_idtoport(id, kOut);
    x->s_abbrev = static_cast<char>(abbrev);
    x->s_setport = 1;
}

void stdout_anything(t_stdout *x, t_symbol *s, long, t_atom *) { stdout_port(x, s); }

void stdout_dblclick(t_stdout *x)
{
    t_midiportinfo *p = x->s_setport ? x->s_port : nullptr;
    if (!sysmidi_outputdialog(ob_name(x), 0, &p))
        return;
    if (p) {
        x->s_port = p;
        x->s_abbrev = static_cast<char>(p->p_abbrev);
        x->s_setport = 1;
    } else { // by channel again
        // s_setport has to be cleared first, because stdout_chan looks for a port by channel only
        // when it is 0.
        x->s_setport = 0;
        x->s_port = nullptr;
        stdout_chan(x, x->s_chan);
    }
}

void stdout_outportdeleted(t_stdout *x, t_midiportinfo *port)
{
    if (port && port == x->s_port)
        x->s_port = successor(x->s_abbrev, kOut);
}

void stdout_float(t_stdout *x, double f)
{
    // Goes through the object's int method, so whatever a class has bound to int gets the
    // truncated value; without one nothing happens.
    t_atom_long v = trunc_long(f);
    if (method m = zgetfn(&x->s_ob, ps_int))
        call_method<void(void *, t_atom_long)>(m, x, v);
}

} // namespace

void midi_noassist(t_object *, void *, long, long, char *) {}

void *midi_inputs(MidiInputs kind)
{
    int k = static_cast<int>(kind);
    return k >= 0 && k < 9 ? s_heads[k] : nullptr;
}

// Splits the arguments into an optional port and up to two numbers: "a 5" gives the port in id, 5
// in n1 and a count of 1. count takes in arguments past the second number, which are not checked.
bool getmidiargs(bool input, t_symbol *cls, long argc, const t_atom *argv, MidiArgs &out)
{
    out = MidiArgs{};
    long i = 0;
    if (argc > 0 && argv[0].a_type == A_SYM) {
        t_symbol *s = argv[0].a_w.w_sym;
        // A plain symbol in first place is used up as the port even when it matches none. A
        // placeholder fills the port's place only if more than two arguments were given; otherwise
        // it falls through to the loop and counts as the number 1.
        if (!is_placeholder(s)) {
            out.id = sysmidi_parseport(s, input ? kIn : kOut, &out.abbrev, &out.match);
            i = 1;
        } else if (argc > 2) { // an unresolved placeholder where the port goes
            out.id = 1;
            i = 1;
        }
    }
    out.count = argc - i;
    long *nums[2] = {&out.n1, &out.n2};
    for (int k = 0; k < 2 && i < argc; ++k, ++i) {
        const t_atom &a = argv[i];
        if (a.a_type == A_LONG)
            *nums[k] = a.a_w.w_long;
        else if (a.a_type == A_FLOAT)
            *nums[k] = trunc_long(a.a_w.w_float);
        else if (a.a_type == A_SYM && is_placeholder(a.a_w.w_sym))
            *nums[k] = 1;
        else {
            qib_error("%s: bad argument", cls ? cls->s_name : "midi");
            return false;
        }
    }
    return true;
}

void stdin_new(t_stdin *x, MidiInputs kind, long id, long n, long abbrev, long match, bool two)
{
    sysmidi_openports();
    CriticalGuard region(nullptr);
    x->s_setport = nullptr;
    if (match) {
        x->s_setport = sysmidi_idtoport(id, kIn);
        // With a named port, channel 2 and an offset of 16 become 18. A channel out of range
        // becomes 0, which gives the object a channel outlet below and lets all channels through.
        if (n >= 1 && n <= inchans())
            n = ((n - 1) & 15) + (x->s_setport ? x->s_setport->p_chanoffset : 0) + 1;
        else
            n = 0;
    }
    x->s_enabled = 1;
    x->s_n = static_cast<int32_t>(n);
    x->s_match = -1;
    x->s_kind = kind;
    // Made right to left: channel, second data, data.
    x->s_chanout = (n >= 1 && n <= inchans()) ? nullptr : outlet_new(x, "int");
    x->s_outlet2 = two ? outlet_new(x, "int") : nullptr;
    x->s_outlet = outlet_new(x, "int");
    x->s_abbrev = static_cast<char>(abbrev);
    x->s_rev = 0;
    // Linked last, when the fields and outlets that input needs are in place.
    link<t_stdin, &t_stdin::s_next>(x, kind);
}

void stdin_free(t_stdin *x) { unlink<t_stdin, &t_stdin::s_next>(x, x->s_kind); }

void stdin_register(t_symbol *cls) { midi_list_register(cls, offsetof(t_stdin, s_next)); }

void stdin_addmess(bool two, bool assist)
{
    add_method<&stdin_enable>(ps_enable);
    if (assist)
        add_direct<&midi_noassist>(ps_assist);
    add_method<&stdin_port>("port");
    add_direct<&stdin_dblclick>(ps_dblclick);
    add_method<&stdin_anything>(ps_anything);
    add_direct<&stdin_input1>("input1");
    if (two)
        add_direct<&stdin_input2>("input2");
    add_direct<&stdin_inportdeleted>("inportdeleted");
}

void midiin_setup(t_midiin *x, MidiInputs kind, long id, long n, long abbrev, long match)
{
    sysmidi_openports();
    CriticalGuard region(nullptr);
    if (match) {
        x->m_port = sysmidi_idtoport(id, kIn);
        x->m_portbychan = 0;
    } else {
        // Without a named port, n itself selects one through sysmidi_rawport.
        x->m_port = sysmidi_idtoport(sysmidi_rawport(kIn, n), kIn);
        x->m_portbychan = 1;
    }
    x->m_enabled = 1;
    x->m_n = static_cast<int16_t>(n);
    x->m_kind = kind;
    x->m_outlet = outlet_new(x, "int");
    x->m_abbrev = static_cast<char>(abbrev);
    link<t_midiin, &t_midiin::m_next>(x, kind);
}

void midiin_free(t_midiin *x) { unlink<t_midiin, &t_midiin::m_next>(x, x->m_kind); }

void midiin_register(t_symbol *cls) { midi_list_register(cls, offsetof(t_midiin, m_next)); }

void midiin_addmess()
{
    add_method<&midiin_enable>(ps_enable);
    add_direct<&midi_noassist>(ps_assist);
    add_method<&midiin_port>("port");
    add_direct<&midiin_dblclick>(ps_dblclick);
    add_method<&midiin_anything>(ps_anything);
    add_direct<&midiin_input1>("input1");
    add_direct<&midiin_inportdeleted>("inportdeleted");
}

void stdout_setup(t_stdout *x, long id, long chan, long abbrev, long match, int status, int rev, int bytes,
                  int inlets)
{
    sysmidi_openports();
    x->s_setport = match ? 1 : 0;
    x->s_port = match ? sysmidi_idtoport(id, kOut) : nullptr;
    x->s_enabled = 1;
    x->s_bytes = static_cast<char>(bytes);
    x->s_setstatus = static_cast<unsigned char>(status);
    x->s_rev = static_cast<char>(rev);
    x->s_data = 0;
    if (inlets == 2) { // made right to left: channel, data
        intin(x, 2);
        intin(x, 1);
    } else if (inlets == 1) {
        intin(x, 1);
    }
    // stdout_chan reads s_setport and s_setstatus, so both have to be set before this call.
    stdout_chan(x, chan);
    x->s_abbrev = static_cast<char>(abbrev);
}

// Clamps and stores; nothing is sent until stdout_int runs.
void stdout_data(t_stdout *x, t_atom_long v)
{
    x->s_data = static_cast<int16_t>(v < 0 ? 0 : v > 127 ? 127 : v);
}

void stdout_int(t_stdout *x, t_atom_long v)
{
    if (!x->s_enabled)
        return;
    long value = v < 0 ? 0 : v > 127 ? 127 : v;
    // The port is looked up again here, so an object that found none earlier can use one that has
    // appeared since.
    if (!x->s_port)
        x->s_port = sysmidi_offsettoport((x->s_chan - 1) & ~15L, kOut);
    if (!x->s_port)
        return;
    // With 60 coming in and 100 stored, the data values are passed as 60, 100, or as 100, 60 when
    // s_rev is set.
    if (x->s_rev)
        sysmidi_sendbytes(x->s_port, x->s_bytes, x->s_status, x->s_data, value);
    else
        sysmidi_sendbytes(x->s_port, x->s_bytes, x->s_status, value, x->s_data);
}

void stdout_addmess(bool data_inlet)
{
    // The choice must agree with the inlets made in stdout_setup: with two, the first is data and
    // the second the channel.
    if (data_inlet) {
        add_method<&stdout_chan>(ps_in2);
        add_method<&stdout_data>(ps_in1);
    } else {
        add_method<&stdout_chan>(ps_in1);
    }
    add_method<&stdout_float>(ps_float);
    add_method<&stdout_enable>(ps_enable);
    add_method<&stdout_port>("port");
    add_direct<&midi_noassist>(ps_assist);
    add_direct<&stdout_dblclick>(ps_dblclick);
    add_method<&stdout_anything>(ps_anything);
    add_direct<&stdout_outportdeleted>("outportdeleted");
}

} // namespace qib::midi
