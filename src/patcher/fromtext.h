// Building a patcher from its saved text without a file: the lines are lexed, evaluated as
// messages, and the patcher that the outermost "pop" leaves is the result. Patchers whose lines
// never end are closed as if a "pop" followed, and patchers that nothing holds are freed, so a
// damaged text loads what it can and leaves nothing behind. Main thread only.
#pragma once

#include <cstddef>

#include <qib/qib_message.h>

#include "patcher/patcher.h"

namespace qib {

// The loaded top-level patcher, or null when the text made none. The caller frees it.
t_patcher *patcher_fromtext(const char *text, std::size_t length);

// Evaluates a binbuf of patcher lines the same way: lines that never reach their "pop" are ended,
// and what nothing holds is freed. A document's lines take the load's arguments as they stand
// (argument 0 is the per-load counter); other text is evaluated with padded arguments. With
// loadbang set, an outermost evaluation runs the loadbang queue. The lines are evaluated in a load
// context of their own, nested in the current one (the loader's, for a file), and "#N", "#P" and
// "#B" are bound as before when it returns. Answers the top patcher (or the top object of a
// document that makes something else), or null. The binbuf stays the caller's.
void *patcher_evaluate(t_binbuf *b, short argc, t_atom *argv, bool document, bool loadbang);

// The same for the atoms of a binary document, which keep the types the stream gave them and go
// through the array evaluator (its error texts, "#i1"/"#f1" read as 0).
void *patcher_evaluate_atoms(long count, t_atom *atoms, short argc, t_atom *argv, bool loadbang);

} // namespace qib
