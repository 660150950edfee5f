// Sequence files: placeholders until the readers and writers land.
#include "midi/seq/seq_file.h"

namespace qib::midi {

// The message entries just print an error and leave the record as it was; the functions with a
// result return 1 without reading or writing anything. Callers take 1 as failure, so seq_new and
// follow_new report the name and still return their box.
void midiseq_read(t_midiseq *, t_symbol *, long, t_atom *)
{
    qib_error("seq: reading files is not available yet");
}
void midiseq_write(t_midiseq *, t_symbol *, long, t_atom *)
{
    qib_error("seq: writing files is not available yet");
}
void midiseq_dump(t_midiseq *, t_symbol *, long, t_atom *) { qib_error("seq: dump is not available yet"); }
long midiseq_locate(t_midiseq *, t_symbol *) { return 1; }
long midiseq_readbytes(t_midiseq *, const char *, const unsigned char *, size_t, bool) { return 1; }
long midiseq_readfrom(t_midiseq *, const char *, short) { return 1; }
long midiseq_readascii(t_midiseq *, const char *, short) { return 1; }
long midiseq_writeto(t_midiseq *, const char *, short) { return 1; }
long midiseq_writeascii(t_midiseq *, const char *, short) { return 1; }

} // namespace qib::midi
