// Sequence files of seq and follow: Standard MIDI Files of format 0 ('Midi'), the older headerless
// track form ('n8n9') and the text form (TEXT). Reading clears the sequence first; a failed read
// keeps the events read so far. Thread: the main thread (the file commands run from the
// low-priority queue).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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

// The file types of sequence files.
inline constexpr t_fourcc kTypeMidiFile = QIB_FOURCC('M', 'i', 'd', 'i');
inline constexpr t_fourcc kTypeTrackFile = QIB_FOURCC('n', '8', 'n', '9');
inline constexpr t_fourcc kTypeTextFile = QIB_FOURCC('T', 'E', 'X', 'T');
// The longest sequence the readers take (about 24.8 days: the text form's times are 32-bit).
inline constexpr uint64_t kMaxSequenceMs = 2147483647;
// Maps the suffixes ".mid", ".midi" and ".smf" to 'Midi' (once; main thread).
void midiseq_fileformats();
// The deferred file command: t_filecmd 0 reads, 1 writes; the first atom, a symbol, names the file.
void midiseq_file(t_midiseq *x, t_symbol *s, long argc, t_atom *argv);
// The bytes of the sequence as a MIDI file (with the 22-byte head unless headerless). `left_out`,
// when given, counts the events that have no place in the file (system messages other than
// system exclusive), whose time runs on into the next event.
std::vector<unsigned char> midiseq_smfbytes(const t_midiseq *x, bool headerless, long *left_out);
// Reads the text form from message text already parsed; name is for reports. 0 on success.
long midiseq_readtext(t_midiseq *x, const char *name, t_binbuf *b);
// The text form of the sequence, one message per event.
void midiseq_textlines(const t_midiseq *x, t_binbuf *b);
// An event time of t ms in 1/1024 ticks (0.192 ticks a ms), as the writer counts it.
inline uint64_t midiseq_ms_to_subticks(uint64_t t)
{
    return t > 60000 ? (t * 1024 / 125) * 24 : t * 24576 / 125;
}

} // namespace qib::midi
