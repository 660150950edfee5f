// The sequencer's methods, shared by the seq box and the score follower, which is built on the
// same record. Thread: the main thread, or the timer thread when overdrive runs clocks there (the
// file commands hand their work to the main thread themselves).
#pragma once

#include "midi/seq/seq_record.h"

namespace qib::midi {

// Sets up a record made by obj_new: an empty sequence in no mode, the player's clock, the
// file-name argument and the path of the patcher being loaded. Outlets are made by the caller.
void midiseq_setup(t_midiseq *x, t_symbol *name);
// Frees the blocks and the clock.
void midiseq_teardown(t_midiseq *x);

// Recording: one MIDI byte (its low 8 bits).
void midiseq_byte_in(t_midiseq *x, long b);
void midiseq_float(t_midiseq *x, double f);
// "record": clears and records; "append": records after the last event.
void midiseq_record(t_midiseq *x);
void midiseq_append(t_midiseq *x);
// Ends a system-exclusive message being recorded with 0xF7.
void midiseq_close_recorded_sysex(t_midiseq *x);

// Playing: "start" n (1024 normal speed, negative: locked to "tick"), "bang", "tick", "stop".
void midiseq_start(t_midiseq *x, long n);
void midiseq_bang(t_midiseq *x);
void midiseq_tick(t_midiseq *x);
void midiseq_stop(t_midiseq *x);
// The player's clock function.
void midiseq_clk(t_midiseq *x);

// Editing and showing: "delay" n, "hook" f, "print".
void midiseq_delay(t_midiseq *x, long n);
void midiseq_hook(t_midiseq *x, double f);
void midiseq_print(t_midiseq *x);
// "dump" without arguments: the file is chosen in a dialog.
void midiseq_dumpfile(t_midiseq *x);

// The rate of the player in tick mode for an interval between two ticks, in whole ms.
long midiseq_tickrate(long interval);

// The scheduler's time now, in ms.
double midiseq_now();

// Registers the seq and follow box names with the "#N" registry. Main thread, at start-up after
// the registry is made; calling it again does nothing.
void seq_objects_init();
void follow_register();

} // namespace qib::midi
