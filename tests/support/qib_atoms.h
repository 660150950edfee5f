// Atoms made in one line through the atom setters plug-ins use.
#pragma once

#include <qib/qib.h>

namespace qib::test {

inline t_atom sym(const char *s)
{
    t_atom a;
    atom_setsym(&a, gensym(s));
    return a;
}

inline t_atom lng(t_atom_long v)
{
    t_atom a;
    atom_setlong(&a, v);
    return a;
}

inline t_atom flt(double f)
{
    t_atom a;
    atom_setfloat(&a, f);
    return a;
}

} // namespace qib::test
