// The one float-to-integer rule of messages: truncate toward zero, saturate outside the 32-bit
// range, NaN is 0. Used wherever a float meets an integer (arguments, inlets, time in ms).
#pragma once

#include <cstdint>

#include <qib/qib_types.h>

namespace qib {

inline t_atom_long trunc_long(double f)
{
    if (!(f == f))
        return 0;
    if (f >= 2147483647.0)
        return INT32_MAX;
    if (f <= -2147483648.0)
        return INT32_MIN;
    return static_cast<t_atom_long>(f);
}

} // namespace qib
