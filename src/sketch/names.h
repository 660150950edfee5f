// The OpenGL enumerations the sketch's GL commands take by name (and, for some, by number): per
// family a converter of symbols, of numbers, and of atoms (a symbol goes to the names, any other
// atom is read as a long; a null atom gives the family's default).
#pragma once

#include <GL/gl.h>

#include <qib/qib_obex.h>

namespace qib::sketch {

struct NameRow {
    const char *name;
    GLenum value;
};
struct NumberRow {
    long number;
    GLenum value;
};

struct Family {
    const NameRow *names;
    int nnames;
    GLenum other_name;
    const NumberRow *numbers;
    int nnumbers;
    GLenum other_number;
    GLenum null_atom;

    GLenum by_sym(t_symbol *s) const;
    GLenum by_int(long n) const;
    GLenum by_atom(const t_atom *a) const;
};

extern const Family blend, clipplane, cullface, materialface, light, matrixmode, polygonmode, shademodel,
    texgencoord, texgenpname, texgenmode;
// Families taken by name only (a number counts as a name not in the table).
extern const Family enable, materialparam, fog, hinttarget, hintmode, lightmodel, lightparam, logicop, texenv,
    texenv_mode, texparameter_pname, texparameter_param, primitive, shape_primitive;

// The family's value for the atom's symbol (the empty symbol when the atom is missing).
GLenum by_name(const Family &f, const t_atom *a);

} // namespace qib::sketch
