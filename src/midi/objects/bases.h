// The three bases of the MIDI objects: t_stdin (channel-message inputs), t_midiin (raw-byte
// inputs) and t_stdout (channel-message outputs). They parse the box arguments, choose and follow
// a port, keep each input class's objects in the list the scheduler walks, filter by port and
// channel, and send bytes through the MIDI system.
//
// Threads: objects are made and freed on the main thread; the scheduler walks the lists and
// calls "input1"/"input2" on the main thread, or on the timer thread with overdrive on. Lists
// change inside the timer critical region, which the timer thread holds while it polls.
#pragma once

#include <cstdint>

#include <qib/qib.h>

#include "flow/upcalls.h"

namespace qib::midi {

struct t_stdin {
    t_object s_ob;
    t_midiportinfo *s_setport; // null: every port ("All Devices by Channel")
    int32_t s_n;               // system-wide channel filter, 0 for none
    t_outlet *s_outlet;
    t_outlet *s_outlet2; // two-data classes without a fixed first byte
    t_outlet *s_chanout; // only without a channel filter
    t_stdin *s_next;
    char s_enabled;
    char s_abbrev;
    char s_rev;
    int32_t s_match; // fixed first data byte, -1 for any
    MidiInputs s_kind;
};

struct t_midiin {
    t_object m_ob;
    t_outlet *m_outlet;
    char m_enabled;
    t_midiportinfo *m_port;
    t_midiin *m_next;
    int16_t m_n;
    char m_abbrev;
    int16_t m_portbychan; // 1: chosen by block number, 0: named
    MidiInputs m_kind;
};

struct t_stdout {
    t_object s_ob;
    uint16_t s_status; // s_setstatus plus the channel's low 4 bits
    int16_t s_data;    // the stored data byte, 0-127
    t_midiportinfo *s_port;
    int16_t s_setport; // the port was chosen explicitly: the channel does not move it
    int16_t s_chan;    // system-wide, 1 to the number of output channels
    char s_enabled;
    unsigned char s_setstatus;
    char s_bytes; // 2 or 3
    char s_rev;   // 1: the stored byte goes before the incoming value
    char s_abbrev;
};

// The box arguments of every MIDI object: [port] [number] [number].
struct MidiArgs {
    long id = 0;    // port id (of the first port when the name matched none)
    long n1 = 0;    // first number
    long n2 = 0;    // second number
    long count = 0; // atoms after the port
    long abbrev = 0;
    long match = 0; // the port argument named a port
};
// False (after "CLASS: bad argument") when an atom where a number belongs is no number.
bool getmidiargs(bool input, t_symbol *cls, long argc, const t_atom *argv, MidiArgs &out);

// The heads the scheduler walks, by kind; null when the list is empty.
void *midi_inputs(MidiInputs kind);

// t_stdin: makes the outlets and links the object (two: a second data outlet).
void stdin_new(t_stdin *x, MidiInputs kind, long id, long n, long abbrev, long match, bool two);
// Registers the common messages of the channel inputs (two: "input2" as well; assist: the
// shared "assist").
void stdin_addmess(bool two, bool assist);
void stdin_free(t_stdin *x);
// Registers the class's list field with the seam.
void stdin_register(t_symbol *cls);

void midiin_setup(t_midiin *x, MidiInputs kind, long id, long n, long abbrev, long match);
void midiin_addmess();
void midiin_free(t_midiin *x);
void midiin_register(t_symbol *cls);

void stdout_setup(t_stdout *x, long id, long chan, long abbrev, long match, int status, int rev, int bytes,
                  int inlets);
void stdout_int(t_stdout *x, t_atom_long v);
void stdout_data(t_stdout *x, t_atom_long v);
// Registers the messages after the class's own "int" (data_inlet: "in1" data and "in2" channel,
// else "in1" channel); "float" calls the class's "int" with the truncated value.
void stdout_addmess(bool data_inlet);

// An "assist" that says nothing.
void midi_noassist(t_object *x, void *b, long m, long a, char *s);

} // namespace qib::midi
