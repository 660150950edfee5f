// Helpers shared by the built-in classes: the lazy class pattern in a typed form, and small
// conversions every object needs.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

#include <qib/qib.h>

#include "kernel/method_table.h"
#include "kernel/trunc_long.h"

namespace qib::objects {

// Float to message integer: truncates toward zero, saturates outside the 32-bit range, NaN is 0.
using qib::trunc_long;

// 32-bit wrapping arithmetic without undefined behaviour.
inline t_atom_long wrap_add(t_atom_long a, t_atom_long b)
{
    return static_cast<t_atom_long>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline t_atom_long wrap_sub(t_atom_long a, t_atom_long b)
{
    return static_cast<t_atom_long>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline t_atom_long wrap_mul(t_atom_long a, t_atom_long b)
{
    return static_cast<t_atom_long>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline t_atom_long wrap_neg(t_atom_long a) { return static_cast<t_atom_long>(0u - static_cast<uint32_t>(a)); }
// Truncating division; the most negative integer divided by -1 gives itself.
inline t_atom_long safe_div(t_atom_long a, t_atom_long b)
{
    if (b == 0)
        return 0;
    if (b == -1)
        return wrap_neg(a);
    return a / b;
}
inline t_atom_long safe_mod(t_atom_long a, t_atom_long b)
{
    if (b == 0 || b == -1)
        return 0;
    return a % b;
}

inline bool is_num(const t_atom &a) { return a.a_type == A_LONG || a.a_type == A_FLOAT; }
inline double atom_num(const t_atom &a)
{
    return a.a_type == A_LONG ? a.a_w.w_long : a.a_type == A_FLOAT ? a.a_w.w_float : 0.0;
}
inline void set_long(t_atom &a, t_atom_long n)
{
    a.a_type = A_LONG;
    a.a_w.w_long = n;
}
inline void set_float(t_atom &a, double f)
{
    a.a_type = A_FLOAT;
    a.a_w.w_float = static_cast<float>(f);
}
inline void set_sym(t_atom &a, t_symbol *s)
{
    a.a_type = A_SYM;
    a.a_w.w_sym = s;
}

// An "assist" method that does nothing.
void noassist(t_object *x, void *b, long m, long a, char *s);

} // namespace qib::objects
