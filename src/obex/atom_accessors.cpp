// Typed access to atoms. Numbers in symbols are read without the locale: leading blanks and a
// sign are accepted and reading stops at the first character that does not belong ("12abc" is
// 12); values out of range are clamped.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include <qib/qib_obex.h>

#include "kernel/trunc_long.h"

namespace {

// The list of blanks is written out so that the result does not depend on the locale; the closing
// null is not in it, so the scan ends there.
const char *skip_blanks(const char *p)
{
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
        ++p;
    return p;
}

// As "%ld" reads: false when no digit could be read.
bool read_long(const char *text, t_atom_long &out)
{
    const char *p = skip_blanks(text);
    bool negative = false;
    // The sign is taken by hand because from_chars does not accept a plus. The digits are then
    // read as unsigned, so a second sign, as in "+-5", leaves nothing to read and the call fails.
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    const char *end = p + std::strlen(p);
    std::uint64_t magnitude = 0;
    auto [next, ec] = std::from_chars(p, end, magnitude);
    if (next == p)
        return false;
    constexpr std::uint64_t kMaxPos = static_cast<std::uint64_t>(std::numeric_limits<t_atom_long>::max());
    // On overflow from_chars leaves magnitude at 0, so the error code has to be tested as well as
    // the value: "99999999999999999999" gives the largest number.
    if (ec == std::errc::result_out_of_range || magnitude > kMaxPos + (negative ? 1 : 0))
        out = negative ? std::numeric_limits<t_atom_long>::min() : std::numeric_limits<t_atom_long>::max();
    else
        out = negative ? static_cast<t_atom_long>(-static_cast<std::int64_t>(magnitude))
                       : static_cast<t_atom_long>(magnitude);
    return true;
}

// As "%f" reads: decimal, exponent, hexadecimal ("0x1p3"), inf and nan.
bool read_float(const char *text, float &out)
{
    const char *p = skip_blanks(text);
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    const char *end = p + std::strlen(p);
    double v = 0;
    // Starts out as a failure at p, which stands if neither branch below runs, as after a second
    // sign.
    std::from_chars_result r{p, std::errc::invalid_argument};
    // from_chars wants hexadecimal without its prefix, so two characters are skipped and "0x1p3"
    // gives 8. Without a hexadecimal digit after the x, the text is read as decimal and yields the
    // leading 0. The other branch refuses a minus, which from_chars would accept as a second sign.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit(static_cast<unsigned char>(p[2])))
        r = std::from_chars(p + 2, end, v, std::chars_format::hex);
    else if (*p != '-' && *p != '+')
        r = std::from_chars(p, end, v, std::chars_format::general);
    if (r.ptr == p)
        return false;
    if (r.ec == std::errc::result_out_of_range) {
        // Too large clamps to the largest float; too small is zero.
        bool huge = false;
        // v was left at 0, so the direction comes from the exponent: "1e999" is too large,
        // "1e-999" too small. The scan stays within the characters that from_chars took.
        for (const char *q = p; q < r.ptr; ++q)
            if (*q == 'e' || *q == 'E' || *q == 'p' || *q == 'P') {
                huge = q[1] != '-';
                break;
            }
        v = huge ? DBL_MAX : 0.0;
    }
    // Works on the size alone, as the sign is applied afterwards: "-1e300" ends as minus FLT_MAX.
    // An infinity or a nan that was spelled out passes unchanged.
    if (std::isfinite(v) && std::fabs(v) > FLT_MAX)
        v = FLT_MAX;
    out = static_cast<float>(negative ? -v : v);
    return true;
}

// Shared by the atom_arg_ functions, which form av + index only after this holds; an index equal
// to count is already outside.
bool arg_ok(const void *out, long index, long count, const t_atom *av)
{
    return out && av && count > 0 && index >= 0 && index < count;
}

} // namespace

extern "C" {

t_qib_err atom_setlong(t_atom *a, t_atom_long v)
{
    if (!a)
        return QIB_ERR_INVALID_PTR;
    a->a_type = A_LONG;
    a->a_w.w_ptr = nullptr;
    a->a_w.w_long = v;
    return QIB_ERR_NONE;
}

t_qib_err atom_setfloat(t_atom *a, double v)
{
    if (!a)
        return QIB_ERR_INVALID_PTR;
    a->a_type = A_FLOAT;
    // Clears the whole pointer-sized value first, since a float may cover only part of it and the
    // rest would keep old bytes.
    a->a_w.w_ptr = nullptr;
    a->a_w.w_float = static_cast<float>(v);
    return QIB_ERR_NONE;
}

t_qib_err atom_setsym(t_atom *a, t_symbol *s)
{
    if (!a)
        return QIB_ERR_INVALID_PTR;
    a->a_type = A_SYM;
    // The pointer is stored as given, null included; the readers below allow for a null symbol.
    a->a_w.w_sym = s;
    return QIB_ERR_NONE;
}

t_qib_err atom_setobj(t_atom *a, void *o)
{
    if (!a)
        return QIB_ERR_INVALID_PTR;
    a->a_type = A_OBJ;
    a->a_w.w_obj = static_cast<t_object *>(o);
    return QIB_ERR_NONE;
}

// Reads any atom as a whole number. Text that does not begin with a number gives a warning and 0,
// while an atom of another type gives 0 silently.
t_atom_long atom_getlong(const t_atom *a)
{
    if (!a)
        return 0;
    switch (a->a_type) {
    case A_LONG:
        return a->a_w.w_long;
    case A_FLOAT:
        return qib::trunc_long(a->a_w.w_float);
    case A_SYM: {
        t_atom_long v = 0;
        // A null symbol is replaced by a literal, so that s_name is not read through it.
        const char *text = a->a_w.w_sym ? a->a_w.w_sym->s_name : "";
        if (!read_long(text, v)) {
            qib_warn("%s: bad number", text);
            return 0;
        }
        return v;
    }
    default:
        return 0;
    }
}

t_atom_float atom_getfloat(const t_atom *a)
{
    if (!a)
        return 0;
    switch (a->a_type) {
    case A_LONG:
        return static_cast<t_atom_float>(a->a_w.w_long);
    case A_FLOAT:
        return a->a_w.w_float;
    case A_SYM: {
        float v = 0;
        const char *text = a->a_w.w_sym ? a->a_w.w_sym->s_name : "";
        // Reads more of the text than atom_getlong does: the symbol "1e3" is 1000 here but 1
        // there, where reading stops at the e.
        if (!read_float(text, v)) {
            qib_warn("%s: bad number", text);
            return 0;
        }
        return v;
    }
    default:
        return 0;
    }
}

// Does not turn numbers into text: an atom that is not a symbol gives the same fallback symbol as
// a null atom.
t_symbol *atom_getsym(const t_atom *a)
{
    if (!a || a->a_type != A_SYM || !a->a_w.w_sym)
        return gensym("");
    return a->a_w.w_sym;
}

void *atom_getobj(const t_atom *a) { return a && a->a_type == A_OBJ ? a->a_w.w_obj : nullptr; }

// The two number types are scaled differently: a long is taken as 0-255 directly, a float as 0-1
// times 255. So the long 1 gives 1, the float 1.0 gives 255 and 0.5 gives 127.
long atom_getcharfix(const t_atom *a)
{
    if (!a)
        return 0;
    if (a->a_type == A_LONG)
        return std::clamp<long>(a->a_w.w_long, 0, 255);
    if (a->a_type == A_FLOAT) {
        float f = a->a_w.w_float * 255.0f;
        // Must come before the clamp, which does not bound a nan; converting one to long is
        // undefined.
        if (std::isnan(f))
            return 0;
        return static_cast<long>(std::clamp(std::trunc(f), 0.0f, 255.0f));
    }
    return 0;
}

// On an error `out` is left untouched, so a caller can put a default there first. A wrong atom
// type is not an error: the value is converted, or becomes 0.
t_qib_err atom_arg_getlong(t_atom_long *out, long index, long count, const t_atom *av)
{
    if (!arg_ok(out, index, count, av))
        return QIB_ERR_GENERIC;
    *out = atom_getlong(av + index);
    return QIB_ERR_NONE;
}

t_qib_err atom_arg_getfloat(float *out, long index, long count, const t_atom *av)
{
    if (!arg_ok(out, index, count, av))
        return QIB_ERR_GENERIC;
    *out = atom_getfloat(av + index);
    return QIB_ERR_NONE;
}

// Goes through atom_getfloat, so the double has no more precision than that function returns.
t_qib_err atom_arg_getdouble(double *out, long index, long count, const t_atom *av)
{
    if (!arg_ok(out, index, count, av))
        return QIB_ERR_GENERIC;
    *out = static_cast<double>(atom_getfloat(av + index));
    return QIB_ERR_NONE;
}

// A number at this index still counts as success and gives the fallback symbol of atom_getsym.
t_qib_err atom_arg_getsym(t_symbol **out, long index, long count, const t_atom *av)
{
    if (!arg_ok(out, index, count, av))
        return QIB_ERR_GENERIC;
    *out = atom_getsym(av + index);
    return QIB_ERR_NONE;
}

} // extern "C"
