// Atoms back into message text, and the re-typing of symbols into separators and dollar atoms.
// The writer puts in every escape the lexer needs to read a symbol back as the same symbol;
// only symbols that look like numbers and the empty symbol have no text form. Any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <qib/qib_message.h>

namespace qib {

// The shortest fixed-notation text that reads back as the same float, with a trailing "."
// for integral values; infinities are written as the largest finite float, NaN as "0.".
void append_float_text(std::string &out, float f);
// A long in decimal.
void append_long_text(std::string &out, t_atom_long n);

// The escaped form of a name as `slash` makes it: a backslash before ";", "," and "\", and
// one before a leading "$" that is followed by a digit.
std::string slash_name(std::string_view name);

// Builds message text: one atom at a time, with the spacing rules (no blank before the first
// atom, before ";" or ",", nor after ";", which is followed by a carriage return).
class TextWriter {
public:
    explicit TextWriter(std::string &out) : out_(out) {}
    void atom(const t_atom &a);

private:
    std::string &out_;
    bool first_ = true;
    bool after_semi_ = false;
};

// The text of n atoms.
std::string atoms_to_message_text(const t_atom *atoms, std::size_t n);
// One atom as appendatom writes it, with its trailing blank: what postatom shows.
std::string atom_text_with_blank(const t_atom *a);

// Re-typing applied when atoms are stored by set and append: ";" and "," symbols become
// separators, "$" forms dollar atoms, other symbols lose their escapes.
void retype_for_set(t_atom &a);
// Re-typing of a message inserted as one line: "#" forms become dollar atoms.
void retype_for_insert(t_atom &a);

// The savable form of an atom in a box line: symbols in their escaped form, separators as the
// symbols ";" and ",", dollar atoms as "$" symbols. False for atoms that have none (objects).
bool atom_saved_form(const t_atom &a, t_atom &out);

// The value size of an atom in a binbuf's packed memory.
std::size_t packed_value_size(int type);

} // namespace qib
