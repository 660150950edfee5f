// The expression language of the "expr" and "if" boxes: one line of infix text compiled once into
// typed cells in prefix order, evaluated on demand against up to nine typed inlet values.
//
// Threads: compiling runs on the main thread when an object is made; an evaluation may run on
// whichever thread delivers the triggering message, one at a time per expression.
#pragma once

#include <cstdint>

#include <qib/qib.h>
#include <qib/qib_tables.h>

namespace qib::objects {

// Cell kinds.
enum : int32_t {
    EX_END = 0,
    EX_INT = 1,
    EX_FLOAT = 2,
    EX_OP = 3,
    EX_NAME = 4,
    EX_TABLE = 5,
    EX_FUNC = 6,
    EX_SYM = 7,
    EX_QSYMIN = 8, // "$s<n>" in double quotes
    EX_PAREN = 9,
    EX_BRACKET = 16,
    EX_IIN = 17,
    EX_FIN = 18,
    EX_SIN = 19,
    EX_TIN = 20,
};

// Operator codes; the operator word is precedence * 65536 + code.
enum : int32_t {
    OP_SEMI = 1,
    OP_COMMA = 2,
    OP_LOR = 3,
    OP_LAND = 4,
    OP_BOR = 5,
    OP_BXOR = 6,
    OP_BAND = 7,
    OP_NE = 8,
    OP_EQ = 9,
    OP_GE = 10,
    OP_GT = 11,
    OP_LE = 12,
    OP_LT = 13,
    OP_SR = 14,
    OP_SL = 15,
    OP_SUB = 16,
    OP_ADD = 17,
    OP_MOD = 18,
    OP_DIV = 19,
    OP_MUL = 20,
    OP_NEG = 21,
    OP_NOT = 22,  // "~"
    OP_LNOT = 23, // "!"
    OP_RB = 24,
    OP_LB = 25,
    OP_RP = 26,
    OP_LP = 27,
};

struct ex_funcs;
struct t_tabwind;
struct ExFlat;

} // namespace qib::objects

// The cell and the compiled expression; plug-ins see them through include/qib/qib_expr.h.
union qib_ex_cont {
    int32_t v_int;
    float v_flt;
    int32_t v_op;
    t_symbol *v_sym;
    const char *v_name;
    const qib::objects::ex_funcs *v_func;
    int32_t v_index; // inlet index, or the token index of a group's closer while compiling
};

struct qib_ex_ex {
    qib_ex_cont ex_cont;
    int32_t ex_type;
};

struct qib_expr {
    t_object exp_ob;
    t_outlet *exp_outlet;
    qib_ex_ex *exp_stack;           // the program, ended by an end cell; null until compiled
    qib::objects::ExFlat *exp_flat; // the same program as a flat sequence, when it has one
    qib_ex_ex exp_var[9];
    qib_ex_ex exp_res;
};

namespace qib::objects {

using ex_ex = ::qib_ex_ex;
using t_expr = ::qib_expr;
constexpr int kExInlets = 9;

// Double to single precision without undefined behaviour: values that round beyond the float
// range give infinity, as the conversion does in hardware.
inline float ex_to_float(double d)
{
    constexpr double kFltMax = 3.4028234663852886e38; // the largest float
    constexpr double kToInf = 3.4028235677973366e38;  // halfway to the next power: rounds to infinity
    if (d >= kToInf)
        return __builtin_inff();
    if (d <= -kToInf)
        return -__builtin_inff();
    if (d > kFltMax)
        return static_cast<float>(kFltMax);
    if (d < -kFltMax)
        return static_cast<float>(-kFltMax);
    return static_cast<float>(d);
}

using ex_fn = void (*)(t_expr *x, long argc, ex_ex *argv, ex_ex *result);

struct ex_funcs {
    const char *f_name;
    ex_fn f_func;
    int32_t f_argc;
};

extern const ex_funcs g_ex_funcs[];

inline int32_t ex_opcode(const ex_ex &c) { return c.ex_cont.v_op & 0xFFFF; }
inline int32_t ex_prec(const ex_ex &c) { return c.ex_cont.v_op >> 16; }

// Compiles a zero-terminated text into x->exp_stack (replacing any program it held): 0 on
// success, 1 on failure (reported).
// The caller clears exp_var first; compiling sets the declared kinds.
int ex_new(t_expr *x, const char *text);
// Releases the compiled program (exp_stack becomes null).
void ex_release(t_expr *x);
// Evaluates the subtree at `cell` into `result`; answers the cell after it, or null on failure.
const ex_ex *ex_eval(t_expr *x, const ex_ex *cell, ex_ex *result);
// Two evaluated operands by the typing rules of the operator `code`; false (reported) for a code
// that is no binary operator.
bool ex_binary(int code, const ex_ex &l, const ex_ex &r, ex_ex *res);

// A program of numbers, number inlets and operators only, nested no deeper than kExMaxDepth, is
// also compiled to a flat sequence with the type of every value worked out once, evaluated
// without walking the cells (expr_flat.cpp). ex_flatten answers null for any other program (or
// when memory runs out); the cells are then walked as before.
ExFlat *ex_flatten(const ex_ex *program);
void ex_flat_free(ExFlat *f);
// The result the walk of the program would give, with the same console lines; false where the
// walk fails.
bool ex_flat_eval(const ExFlat *f, const t_expr *x, ex_ex *result);

// A plain console line (no error prefix), cut at 255 characters.
void run_err(const char *fmt, ...) QIB_PRINTF(1, 2);

// Nesting deeper than this (brackets, operators, calls) is refused at compile time and stops an
// evaluation, so no text can exhaust the stack.
constexpr int kExMaxDepth = 100;

// Function calls and table reads (expr_funcs.cpp).
const ex_funcs *find_func(const char *name);
const ex_ex *eval_func(t_expr *x, const ex_ex *cell, ex_ex *result, int depth);
const ex_ex *eval_tab(t_expr *x, const ex_ex *cell, ex_ex *result, int depth);
// The sum of a run of a table's values (from 0 when negative; to -1 or past the end: the size).
t_atom_long ex_tablesum(t_tabwind *w, t_atom_long from, t_atom_long to);
// One table element by an evaluated index cell: 0 on success, 1 on failure.
int qib_ex_tab(t_symbol *name, const ex_ex *index, ex_ex *result);
// Evaluation with an explicit depth (the recursion the functions and tables continue).
const ex_ex *ex_eval_at(t_expr *x, const ex_ex *cell, ex_ex *result, int depth);

} // namespace qib::objects
