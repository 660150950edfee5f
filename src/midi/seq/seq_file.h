// Sequence files of seq and follow: Standard MIDI Files of format 0 ('Midi'), the older headerless
// track form ('n8n9') and the text form (TEXT). Reading clears the sequence first; a failed read
// keeps the events read so far. Thread: the main thread (the file commands run from the
// low-priority queue).
#pragma once

#include "midi/seq/seq_record.h"

namespace qib::midi {

// The "read" and "write" messages: the command runs later from the low-priority queue, with a
// dialog when no name is given (or a read's name is not found).
void midiseq_read(t_midiseq *x, t_symbol *s, long argc, t_atom *argv);
void midiseq_write(t_midiseq *x, t_symbol *s, long argc, t_atom *argv);
// "dump": asks for a sequence file and shows its bytes as decimal numbers in a new text window.
void midiseq_dump(t_midiseq *x, t_symbol *s, long argc, t_atom *argv);
// Looks for a sequence file by name, first in the patcher's folder (t_vol), and reads it.
// 0 when it was found and read as its type says; 1 when not found or of another type.
long midiseq_locate(t_midiseq *x, t_symbol *name);

// The readers and writers, for the commands above, the fuzz target and the tests.
// Reads a MIDI file ('Midi' with its head, 'n8n9' without) from memory; name is for reports.
// 0 on success, else nonzero after its report.
long midiseq_readbytes(t_midiseq *x, const char *name, const unsigned char *data, size_t size,
                       bool headerless);
long midiseq_readfrom(t_midiseq *x, const char *name, short path);
long midiseq_readascii(t_midiseq *x, const char *name, short path);
long midiseq_writeto(t_midiseq *x, const char *name, short path);
long midiseq_writeascii(t_midiseq *x, const char *name, short path);

} // namespace qib::midi
