// Kernel-internal side of binbufs: decoding the packed memory and building saved lines. What
// later layers do for binbufs (binary patcher format, clipboard, loadbang queue, tables) goes
// through the message layer's upcalls (message/upcalls.h).
// A binbuf belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <qib/qib_message.h>

namespace qib {

constexpr int kBinbufInsertMax = 256; // atoms of one inserted message and of one box line
constexpr int kBinbufTextChunk = 256;

// Reports a file that could not be made to be written: "%s: can't write, the file is read-only"
// when the file being replaced exists and may not be written, else "%s: error %d creating file".
void binbuf_report_create_error(const char *name, short vol, short err);

// The largest document a load reads into memory. A larger one is refused before it is read:
// binbuf_refuse_size posts "%s: can't load, the file is %lld bytes, larger than 64 MB" and
// answers true for a size over the limit.
constexpr long long kMaxDocumentBytes = 64LL * 1024 * 1024;
bool binbuf_refuse_size(const char *name, long long size);
// A document is read only from a regular file: a FIFO would hold the load until someone wrote
// to it, a device might never end. Anything else that stands at the name (after links) is
// refused before it is opened, posting "%s: can't load, not a regular file"; true when refused.
// A missing file is left to the open, which reports it.
bool refuse_special_file(const char *name, short vol);

// Appends the atoms from a type index and value offset (relative to b_onset) to the end.
// Returns false when the offsets do not meet an atom boundary.
bool binbuf_decode(const t_binbuf *x, std::vector<t_atom> &out, long from_type = 0, long from_data = 0);
// The value offset (relative to b_onset) of the atom at a type index, or -1 past the end.
long binbuf_value_offset(const t_binbuf *x, long type_index);

// Whether atoms make a document: the first is the symbol qib, "#N", "new" or "table".
bool atoms_are_document(const t_atom *atoms, std::size_t n);
// Evaluates a document held as an atom array (a binary document), as binbuf_loadeval does a
// binbuf: the atoms go through the array evaluator, and av holds ac argument entries whose entry
// 0 is the load's argument 0 ("#0"). With table set, a "table" message of longs becomes a table
// window instead.
void *atoms_loadeval(long count, t_atom *atoms, short ac, t_atom *av, bool table);

// Reads n bytes of message text into x as binbuf_text does, giving the pages of text read back to
// the system as the reading goes: for text that only the caller holds and nothing reads again.
short binbuf_text_spending(t_binbuf *x, char **text, long n);

// Appends one message with a final semicolon, with no atom limit (box lines).
void binbuf_insert_unbounded(t_binbuf *x, const t_atom *atoms, std::size_t n);

// A message of a symbol and whole numbers ("table 1 2 3") as a handle of the numbers. 1 when the
// atoms do not begin with s; -1 when the handle cannot be had (posting nomem, when given); 0 on
// success, warning of atoms after the numbers as "extra baggage after <baggage>". h and n may be
// null.
short longs_to_handle(const t_atom *mv, long count, t_symbol *s, t_atom_long ***h, long *n,
                      const char *baggage, const char *nomem);
// The same for a binbuf's atoms, read where they lie: a document is read past its first atom only
// when that atom is s.
short binbuf_longs_to_handle(const t_binbuf *x, t_symbol *s, t_atom_long ***h, long *n, const char *baggage,
                             const char *nomem);

// Building a saved line atom by atom. A number is written with its whole word cleared first,
// so saved bytes never carry what the word held before.
void line_add_sym(std::vector<t_atom> &line, t_symbol *s);
void line_add_long(std::vector<t_atom> &line, long v);
// The words a box line begins with: "#P", then "hidden" and "user" when they apply, then the
// box's class word.
void box_line_head(std::vector<t_atom> &line, t_symbol *what, bool hidden, bool user);

} // namespace qib
