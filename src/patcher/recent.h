// Typing shortcuts of object boxes and the bounded most-recent-first lists of box texts.
// Main thread only.
#pragma once

#include <qib/qib_kernel.h>

namespace qib {

struct SymList {
    t_symbol *s_sym;
    SymList *s_next;
};

// Moves the symbol to the front, adding it when new; a full list drops its last node first.
void symlist_insert(SymList **list, t_symbol *s, long limit);
// Node n's symbol (0 the most recent, negative the first), or null past the end.
t_symbol *symlist_get(SymList *list, long n);
void symlist_free(SymList **list);

// The application object's "shortcut": the first atom is matched, the rest is its text.
void shortcut_addentry(long argc, const t_atom *argv);
// Whether the typed text's first word has a shortcut; *replacement receives its text.
long shortcut_interrogate(const char *text, t_symbol **replacement);
bool atom_equal(const t_atom &a, const t_atom &b);
void shortcut_clear();

} // namespace qib
