/*
 * Keeps caller-owned linked lists of symbols, changed through a pointer to their head, and one
 * process-wide table of shortcuts. An entry's replacement words are flattened to a single symbol
 * when added, so a lookup only lexes the typed text's first word and compares it with each entry
 * through atom_equal.
 */
#include "patcher/recent.h"

#include <cstring>
#include <string>
#include <vector>

#include <qib/qib_message.h>

namespace qib {

namespace {

struct Shortcut {
    t_atom match;
    t_symbol *text;
};

std::vector<Shortcut> &shortcuts()
{
    static std::vector<Shortcut> v;
    return v;
}

// Only the first word matters; a bounded lex keeps long typed text cheap.
constexpr long kLexBound = 256;

} // namespace

void symlist_insert(SymList **list, t_symbol *s, long limit)
{
    if (!list || !s || limit < 1)
        return;
    if (*list && (*list)->s_sym == s)
        return;
    long n = 0;
    // Looks one node ahead so a match can be unlinked without a back pointer; otherwise n ends as
    // the list's length. With limit 3, inserting D into C B A drops A and gives D C B, while
    // inserting A relinks its node as A C B.
    for (SymList **pp = list; *pp; pp = &(*pp)->s_next, ++n)
        if ((*pp)->s_next && (*pp)->s_next->s_sym == s) {
            SymList *node = (*pp)->s_next;
            (*pp)->s_next = node->s_next;
            node->s_next = *list;
            *list = node;
            return;
        }
    // Since limit is at least 1, the list has a node here to drop.
    if (n >= limit) {
        SymList **pp = list;
        while ((*pp)->s_next)
            pp = &(*pp)->s_next;
        delete *pp;
        *pp = nullptr;
    }
    *list = new SymList{s, *list};
}

t_symbol *symlist_get(SymList *list, long n)
{
    if (n < 0)
        n = 0;
    for (; list && n > 0; --n)
        list = list->s_next;
    return list ? list->s_sym : nullptr;
}

void symlist_free(SymList **list)
{
    while (list && *list) {
        SymList *next = (*list)->s_next;
        delete *list;
        *list = next;
    }
}

bool atom_equal(const t_atom &a, const t_atom &b)
{
    auto number = [](const t_atom &x, double &v) {
        if (x.a_type == A_LONG)
            v = x.a_w.w_long;
        else if (x.a_type == A_FLOAT)
            v = x.a_w.w_float;
        else
            return false;
        // False only for NaN, which then equals nothing, itself included.
        return v == v;
    };
    double va, vb;
    // Compares by value across types, so long 1 matches float 1.0.
    if (number(a, va) && number(b, vb))
        return va == vb;
    return a.a_type == A_SYM && b.a_type == A_SYM && a.a_w.w_sym == b.a_w.w_sym;
}

void shortcut_addentry(long argc, const t_atom *argv)
{
    if (argc < 2 || !argv)
        return;
    // The first call only measures; the extra byte holds the terminator.
    std::vector<char> buf(static_cast<std::size_t>(atoms_totext_sized(nullptr, 0, argc - 1, argv + 1)) + 1);
    atoms_totext_sized(buf.data(), static_cast<long>(buf.size()), argc - 1, argv + 1);
    shortcuts().push_back({argv[0], gensym(buf.data())});
}

long shortcut_interrogate(const char *text, t_symbol **replacement)
{
    if (!text)
        return 0;
    t_atom first[1];
    long n = strtoatoms_sized(text, static_cast<long>(strnlen(text, kLexBound)), first, 1);
    if (n < 1)
        return 0;
    // The earliest entry wins, so a later duplicate is not reached.
    for (const Shortcut &s : shortcuts())
        if (atom_equal(s.match, first[0])) {
            if (replacement)
                *replacement = s.text;
            return 1;
        }
    return 0;
}

void shortcut_clear() { shortcuts().clear(); }

} // namespace qib
