// The expression language's built-in functions and its reads of tables.
#include <cmath>
#include <cstring>

#include "objects/class_util.h"
#include "objects/expr_lang.h"
#include "objects/table_record.h"

namespace qib::objects {
namespace {

// A symbol ranks with the integers, so a function given one takes its integer path and int_of
// supplies the number.
bool int_like(const ex_ex &e) { return e.ex_type == EX_INT || e.ex_type == EX_SYM; }

// The type tag picks the field: a symbol gives the low 32 bits of its address, a float goes
// through trunc_long, and anything else is read as v_int. Callers therefore pass evaluated values,
// not inlet or operator cells.
int32_t int_of(const ex_ex &e)
{
    if (e.ex_type == EX_SYM)
        return static_cast<int32_t>(reinterpret_cast<uintptr_t>(e.ex_cont.v_sym));
    if (e.ex_type == EX_FLOAT)
        return trunc_long(e.ex_cont.v_flt);
    return e.ex_cont.v_int;
}

void set_int(ex_ex *r, int32_t v)
{
    r->ex_type = EX_INT;
    r->ex_cont.v_int = v;
}

void set_flt(ex_ex *r, float v)
{
    r->ex_type = EX_FLOAT;
    r->ex_cont.v_flt = v;
}

// min and max: an integer against a float compares as floats; a tie gives the second argument.
double cmp_value(const ex_ex &e)
{
    // An integer is rounded to float before it widens to double, so 16777217 is compared as
    // 16777216 and ties with the float 16777216.0.
    return e.ex_type == EX_FLOAT ? e.ex_cont.v_flt : static_cast<float>(int_of(e));
}

bool less(const ex_ex &a, const ex_ex &b)
{
    // Two integers skip the float path, so large neighbours such as 16777216 and 16777217 still
    // compare as different.
    if (int_like(a) && int_like(b))
        return int_of(a) < int_of(b);
    return cmp_value(a) < cmp_value(b);
}
// The chosen cell is copied whole, type included: min(1, 1.5) gives the integer 1, and min(2, 1.5)
// gives the float 1.5.
void ex_min(t_expr *, long, ex_ex *a, ex_ex *r) { *r = less(a[0], a[1]) ? a[0] : a[1]; }
// The operands of less are swapped rather than the test negated, which keeps the tie rule: max(3,
// 3.0) finds 3.0 < 3 false and gives the second argument, the float 3.0.
void ex_max(t_expr *, long, ex_ex *a, ex_ex *r) { *r = less(a[1], a[0]) ? a[0] : a[1]; }
void ex_toint(t_expr *, long, ex_ex *a, ex_ex *r) { set_int(r, int_of(a[0])); }
void ex_tofloat(t_expr *, long, ex_ex *a, ex_ex *r)
{
    set_flt(r, a[0].ex_type == EX_FLOAT ? a[0].ex_cont.v_flt : static_cast<float>(int_of(a[0])));
}

void ex_pow(t_expr *, long, ex_ex *a, ex_ex *r)
{
    // Both branches of the conditional meet in the type float, so an integer is rounded to float
    // before it is widened to double.
    double x = a[0].ex_type == EX_FLOAT ? a[0].ex_cont.v_flt : int_of(a[0]);
    double y = a[1].ex_type == EX_FLOAT ? a[1].ex_cont.v_flt : int_of(a[1]);
    double p = std::pow(x, y);
    // The result is an integer only if both arguments are: pow(2, 3) gives 8 and pow(2, -1) cuts
    // 0.5 to 0. The range must be tested before the cast, which is undefined outside it; the
    // negated form also catches NaN, for which both comparisons are false. pow(2, 31) is
    // 2147483648 and so gives INT32_MIN.
    if (int_like(a[0]) && int_like(a[1])) {
        // Outside the 32-bit range (or NaN) the result is the most negative integer.
        if (!(p >= -2147483648.0 && p < 2147483648.0))
            set_int(r, INT32_MIN);
        else
            set_int(r, static_cast<int32_t>(p));
    } else {
        set_flt(r, ex_to_float(p));
    }
}

// The one-argument float functions: single precision for a float, double for an integer.
template <float (*F)(float), double (*D)(double)> void ex_math(t_expr *, long, ex_ex *a, ex_ex *r)
{
    // Both branches store a float, so sqrt(4) gives 2.0 and not an integer.
    if (a[0].ex_type == EX_FLOAT)
        set_flt(r, F(a[0].ex_cont.v_flt));
    else
        set_flt(r, ex_to_float(D(static_cast<double>(int_of(a[0])))));
}

// The functions come in float and double pairs that serve as the template arguments of ex_math.
// Arguments outside a function's domain are not tested, so the square root of -1 is NaN.
float f_sqrt(float x) { return std::sqrt(x); }
double d_sqrt(double x) { return std::sqrt(x); }
float f_exp(float x) { return std::exp(x); }
double d_exp(double x) { return std::exp(x); }
float f_log10(float x) { return std::log10(x); }
double d_log10(double x) { return std::log10(x); }
float f_log(float x) { return std::log(x); }
double d_log(double x) { return std::log(x); }
float f_sin(float x) { return std::sin(x); }
double d_sin(double x) { return std::sin(x); }
float f_cos(float x) { return std::cos(x); }
double d_cos(double x) { return std::cos(x); }
float f_tan(float x) { return std::tan(x); }
double d_tan(double x) { return std::tan(x); }
float f_asin(float x) { return std::asin(x); }
double d_asin(double x) { return std::asin(x); }
float f_acos(float x) { return std::acos(x); }
double d_acos(double x) { return std::acos(x); }
float f_atan(float x) { return std::atan(x); }
double d_atan(double x) { return std::atan(x); }
float f_sinh(float x) { return std::sinh(x); }
double d_sinh(double x) { return std::sinh(x); }
float f_cosh(float x) { return std::cosh(x); }
double d_cosh(double x) { return std::cosh(x); }
float f_tanh(float x) { return std::tanh(x); }
double d_tanh(double x) { return std::tanh(x); }

// The first argument is y and the second x, as in std::atan2, so atan2(1, 0) is about 1.5708.
void ex_atan2(t_expr *, long, ex_ex *a, ex_ex *r)
{
    double y = a[0].ex_type == EX_FLOAT ? a[0].ex_cont.v_flt : int_of(a[0]);
    double x = a[1].ex_type == EX_FLOAT ? a[1].ex_cont.v_flt : int_of(a[1]);
    set_flt(r, ex_to_float(std::atan2(y, x)));
}

void ex_fact(t_expr *, long, ex_ex *a, ex_ex *r)
{
    int32_t n = int_of(a[0]);
    if (n <= 0 || n >= 34) {
        set_int(r, 0); // 0 by definition here; 34 factors or more (or a negative n) wrap to 0
        return;
    }
    // The product is unsigned so that overflow wraps instead of being undefined. Results are exact
    // up to 12 (479001600); for 13 the low 32 bits of 6227020800 remain, which is 1932053504.
    uint32_t p = 1;
    for (uint32_t k = static_cast<uint32_t>(n); k > 1; --k)
        p *= k;
    set_int(r, static_cast<int32_t>(p));
}

void ex_random(t_expr *, long, ex_ex *a, ex_ex *r)
{
    // Both bounds are cut to signed 16 bits, so 40000 becomes -25536. This keeps the product below
    // in range: at most 65535 * 32767 = 2147385345, which fits in 32 bits.
    auto lo = static_cast<int32_t>(static_cast<int16_t>(int_of(a[0])));
    auto hi = static_cast<int32_t>(static_cast<int16_t>(int_of(a[1])));
    int32_t n = static_cast<int32_t>(rerand() & 0x7FFF);
    // With lo below hi the upper bound is not reached: random(0, 10) with n = 32767 computes
    // 327670 >> 15 = 9. With the bounds reversed the shift rounds down, so random(10, 0) can give
    // both 10 and 0.
    set_int(r, lo + (((hi - lo) * n) >> 15));
}

// The argument is copied first, so the result keeps its type and a symbol comes back unchanged.
void ex_abs(t_expr *, long, ex_ex *a, ex_ex *r)
{
    *r = a[0];
    if (a[0].ex_type == EX_INT)
        r->ex_cont.v_int = a[0].ex_cont.v_int < 0 ? wrap_neg(a[0].ex_cont.v_int) : a[0].ex_cont.v_int;
    else if (a[0].ex_type == EX_FLOAT)
        r->ex_cont.v_flt = std::fabs(a[0].ex_cont.v_flt);
}

// The record named by a whole-table function's first argument, or null after reporting.
t_tabwind *table_arg(const char *fn, const ex_ex &a)
{
    if (a.ex_type != EX_SYM || !a.ex_cont.v_sym || a.ex_cont.v_sym == gensym("")) {
        run_err("expr: %s: need a table name", fn);
        return nullptr;
    }
    // Neither failure stops the evaluation: the callers test for null, leave 0 as their result,
    // and the rest of the expression goes on.
    t_tabwind *w = tabwind_named(a.ex_cont.v_sym);
    if (!w)
        run_err("no such table '%s'", a.ex_cont.v_sym->s_name);
    return w;
}

void ex_size(t_expr *, long, ex_ex *a, ex_ex *r)
{
    t_tabwind *w = table_arg("size", a[0]);
    set_int(r, w ? tabwind_size(w) : 0);
}

void ex_sum(t_expr *, long, ex_ex *a, ex_ex *r)
{
    t_tabwind *w = table_arg("sum", a[0]);
    set_int(r, w ? tabwind_sum(w, 0, -1) : 0);
}

void ex_Sum(t_expr *, long, ex_ex *a, ex_ex *r)
{
    // The result is set before any check, so each early return leaves a valid integer 0. eval_func
    // holds the arguments in an array of its own, so this write does not disturb them.
    set_int(r, 0);
    t_tabwind *w = table_arg("Sum", a[0]);
    if (!w)
        return;
    // The bounds must be integers already; a float such as 4.0 is refused here and not converted.
    if (a[1].ex_type != EX_INT || a[2].ex_type != EX_INT) {
        run_err("expr: Sum: boundries have to be int values");
        return;
    }
    set_int(r, ex_tablesum(w, a[1].ex_cont.v_int, a[2].ex_cont.v_int));
}

void ex_avg(t_expr *, long, ex_ex *a, ex_ex *r)
{
    set_int(r, 0);
    t_tabwind *w = table_arg("avg", a[0]);
    if (!w)
        return;
    t_atom_long n = tabwind_size(w);
    // An empty table keeps the result 0 and never becomes the divisor.
    if (n > 0)
        set_int(r, safe_div(tabwind_sum(w, 0, -1), n));
}

void ex_Avg(t_expr *, long, ex_ex *a, ex_ex *r)
{
    set_int(r, 0);
    t_tabwind *w = table_arg("Avg", a[0]);
    if (!w)
        return;
    if (a[1].ex_type != EX_INT || a[2].ex_type != EX_INT) {
        run_err("expr: Avg: boundries have to be int values");
        return;
    }
    int32_t from = a[1].ex_cont.v_int, to = a[2].ex_cont.v_int;
    // The difference is taken in 64 bits because two valid bounds can lie further apart than 32
    // bits hold, such as -2 and 2147483647. Bounds 2 and 6 divide by 4; equal or reversed bounds
    // leave 0.
    int64_t span = static_cast<int64_t>(to) - from;
    if (span < 1)
        return;
    set_int(r, static_cast<int32_t>(ex_tablesum(w, from, to) / span));
}

void ex_store(t_expr *, long, ex_ex *a, ex_ex *r)
{
    set_int(r, 0);
    t_tabwind *w = table_arg("store", a[0]);
    if (!w)
        return;
    if (a[1].ex_type != EX_INT || a[2].ex_type != EX_INT) {
        run_err("expr: store: arguments have to be integer");
        return;
    }
    t_atom_long n = tabwind_size(w);
    if (n > 0) {
        // A negative index goes to element 0 and one past the end wraps: with 8 elements, 10
        // stores at 2. Reads in qib_ex_tab place an index the same way, except that -1 has a
        // meaning of its own there.
        int32_t i = a[1].ex_cont.v_int;
        tabwind_fixfix(w, i < 0 ? 0 : i % n, a[2].ex_cont.v_int);
    }
    // The value stored is the result, even when the table is empty and nothing was written.
    set_int(r, a[2].ex_cont.v_int);
}

void ex_checksum(t_expr *, long, ex_ex *a, ex_ex *r)
{
    set_int(r, 0);
    // The object is found through whatever is bound to this symbol at the moment of evaluation, so
    // the binding must be in place before the expression runs.
    t_object *o = symbol_thing(gensym("__sxformat__"));
    if (!o) {
        qib_error("checksum: no current object");
        return;
    }
    // The method answers through this byte, so the result lies in 0 to 255, and stays 0 if the
    // method writes nothing. The signature given to call_method must match the method's real one,
    // since nothing checks it here.
    unsigned char byte = 0;
    method f = getfn(o, gensym("checksum"));
    call_method<void *(void *, intptr_t, intptr_t, intptr_t, unsigned char *)>(
        f, o, int_of(a[0]), int_of(a[1]), int_of(a[2]), &byte);
    set_int(r, byte);
}

// Only the lowest bit counts: 3 gives 127 and 2 gives 0.
void ex_bitfill(t_expr *, long, ex_ex *a, ex_ex *r) { set_int(r, (int_of(a[0]) & 1) ? 127 : 0); }

} // namespace

// Names are case-sensitive, so sum takes a table alone while Sum also takes bounds. The third
// column is the exact number of arguments ex_parse demands and must not exceed the 10 that
// eval_func can hold. The null row ends the search in find_func and has to stay last.
const ex_funcs g_ex_funcs[] = {
    {"min", ex_min, 2},
    {"max", ex_max, 2},
    {"int", ex_toint, 1},
    {"float", ex_tofloat, 1},
    {"pow", ex_pow, 2},
    {"sqrt", ex_math<f_sqrt, d_sqrt>, 1},
    {"exp", ex_math<f_exp, d_exp>, 1},
    {"log10", ex_math<f_log10, d_log10>, 1},
    {"ln", ex_math<f_log, d_log>, 1},
    {"log", ex_math<f_log, d_log>, 1},
    {"sin", ex_math<f_sin, d_sin>, 1},
    {"cos", ex_math<f_cos, d_cos>, 1},
    {"tan", ex_math<f_tan, d_tan>, 1},
    {"asin", ex_math<f_asin, d_asin>, 1},
    {"acos", ex_math<f_acos, d_acos>, 1},
    {"atan", ex_math<f_atan, d_atan>, 1},
    {"atan2", ex_atan2, 2},
    {"sinh", ex_math<f_sinh, d_sinh>, 1},
    {"cosh", ex_math<f_cosh, d_cosh>, 1},
    {"tanh", ex_math<f_tanh, d_tanh>, 1},
    {"fact", ex_fact, 1},
    {"random", ex_random, 2},
    {"abs", ex_abs, 1},
    {"size", ex_size, 1},
    {"sum", ex_sum, 1},
    {"Sum", ex_Sum, 3},
    {"avg", ex_avg, 1},
    {"Avg", ex_Avg, 3},
    {"store", ex_store, 3},
    {"checksum", ex_checksum, 3},
    {"bitfill", ex_bitfill, 1},
    {nullptr, nullptr, 0},
};

t_atom_long ex_tablesum(t_tabwind *w, t_atom_long from, t_atom_long to) { return tabwind_sum(w, from, to); }

// The answer points into the static table, so a compiled cell may keep it for good.
const ex_funcs *find_func(const char *name)
{
    for (const ex_funcs *f = g_ex_funcs; f->f_name; ++f)
        if (std::strcmp(f->f_name, name) == 0)
            return f;
    return nullptr;
}

const ex_ex *eval_func(t_expr *x, const ex_ex *e, ex_ex *result, int depth)
{
    const ex_funcs *f = e->ex_cont.v_func;
    // This limit matches the size of args below; the two must change together.
    if (f->f_argc > 10) {
        qib_error("eval_func: asking too many arguments");
        return nullptr;
    }
    ex_ex args[10]{};
    const ex_ex *next = e + 1;
    // The arguments follow the function's cell in prefix order, and each evaluation answers the
    // cell where the next one starts. For pow 2 3, next moves from 2 to 3 and then past the call.
    // If an argument fails, the function is not called.
    for (int i = 0; i < f->f_argc; ++i) {
        next = ex_eval_at(x, next, &args[i], depth + 1);
        if (!next)
            return nullptr;
    }
    f->f_func(x, f->f_argc, args, result);
    return next;
}

int qib_ex_tab(t_symbol *name, const ex_ex *index, ex_ex *result)
{
    t_tabwind *w = tabwind_named(name);
    if (!w) {
        run_err("no such table '%s'", name->s_name);
        set_int(result, 0);
        return 1;
    }
    // The size and the data pointer are read only after the lock is taken, and it is held until
    // return, so both belong to the same state of the table.
    TabLock lock(w);
    const t_atom_long n = w->w_size;
    // An empty table reads as 0 without an error; leaving here also keeps n from being a zero
    // divisor in the index wrapping below.
    if (n <= 0) {
        set_int(result, 0);
        return 0;
    }
    const t_atom_long *v = *w->w_tab;
    if (index->ex_type == EX_INT) {
        int32_t i = index->ex_cont.v_int;
        // Index -1 gives the table's name as a symbol instead of an element, which is the kind of
        // value table_arg accepts.
        if (i == -1) {
            result->ex_type = EX_SYM;
            result->ex_cont.v_sym = name;
            return 0;
        }
        set_int(result, v[i < 0 ? 0 : i % n]);
        return 0;
    }
    if (index->ex_type == EX_FLOAT) {
        float xv = index->ex_cont.v_flt;
        int32_t t = trunc_long(xv);
        int32_t i = (t < 0 ? 0 : t) % n;
        float frac = xv - static_cast<float>(t);
        int32_t value = v[i];
        // Between two elements the value is interpolated: with v[1] = 10 and v[2] = 20, index 1.5
        // adds 0.5 * 10 and gives 15. The last element has no right neighbour and is taken as it
        // is, or v[i + 1] would read past the end. The 64-bit difference cannot overflow for
        // 32-bit elements.
        if (i != n - 1)
            value =
                wrap_add(value, trunc_long(frac * static_cast<float>(static_cast<int64_t>(v[i + 1]) - v[i])));
        set_int(result, value);
        return 0;
    }
    run_err("bad argument for table '%s'", name->s_name);
    return 1;
}

const ex_ex *eval_tab(t_expr *x, const ex_ex *e, ex_ex *result, int depth)
{
    t_symbol *name = nullptr;
    if (e->ex_type == EX_TABLE) {
        name = e->ex_cont.v_sym;
    } else if (e->ex_type == EX_SIN) {
        // The name comes from the inlet at each evaluation, so one compiled expression can read
        // different tables over time.
        name = x->exp_var[e->ex_cont.v_index].ex_cont.v_sym;
        if (!name) {
            qib_error("expr: no string for inlet %ld", static_cast<long>(e->ex_cont.v_index));
            return nullptr;
        }
    } else {
        qib_error("eval_tbl: bad type %ld", static_cast<long>(e->ex_type));
        return nullptr;
    }
    ex_ex index{};
    const ex_ex *next = ex_eval_at(x, e + 1, &index, depth + 1);
    if (!next)
        return nullptr;
    // A missing table ends the evaluation here, unlike in the whole-table functions, which give 0
    // and let it continue.
    return qib_ex_tab(name, &index, result) ? nullptr : next;
}

} // namespace qib::objects
