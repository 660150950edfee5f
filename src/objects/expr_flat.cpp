// The flat form of an expression program: the cells in prefix order become a sequence in the
// order the walk finishes them (operands before their operator), each value's type decided once
// from the types of the numbers and inlets it comes from, evaluated on a stack of plain values.
// An operator on two integers or two floats is done inline; any other mix goes through the same
// typing rules the walk uses (ex_binary), so results, types and console lines are the walk's.
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "objects/class_util.h"
#include "objects/expr_lang.h"

namespace qib::objects {

namespace {

enum Code : unsigned char {
    F_INT, // push a number
    F_FLOAT,
    F_IIN, // push an inlet's value
    F_FIN,
    F_FF,    // an operator on two floats: + - * / and the comparisons
    F_MIXED, // any other pair, by the walk's rules
    F_NEG_I, // the unary operators
    F_NEG_F,
    F_NOT_I,
    F_NOT_F,
    F_LNOT_I,
    F_LNOT_F,
    F_II,            // F_II + operator code: an operator on two integers
    F_IK = F_II + 32 // F_IK + operator code: on an integer and the number in the step
};
union Value {
    int32_t i;
    float f;
};

struct Step {
    Code code;
    unsigned char left_float; // F_MIXED: the types of its operands
    unsigned char right_float;
    unsigned char op; // the operator code
    Value v;          // F_INT, F_FLOAT: the number; F_IIN, F_FIN: the inlet (v.i)
};

} // namespace

struct ExFlat {
    bool result_float;
    int count;
    int depth; // the most values on the stack at once

    Step *steps() { return reinterpret_cast<Step *>(this + 1); }
    const Step *steps() const { return reinterpret_cast<const Step *>(this + 1); }
};

namespace {

static_assert(sizeof(ExFlat) % alignof(Step) == 0);

// Operators whose result is always an integer; the others give an integer from two integers and a
// float otherwise.
bool int_result(int code)
{
    switch (code) {
    case OP_MOD:
    case OP_BAND:
    case OP_BOR:
    case OP_BXOR:
    case OP_SL:
    case OP_SR:
    case OP_LAND:
    case OP_LOR:
        return true;
    default:
        return false;
    }
}

bool binary_code(int code)
{
    switch (code) {
    case OP_ADD:
    case OP_SUB:
    case OP_MUL:
    case OP_DIV:
    case OP_LT:
    case OP_LE:
    case OP_GT:
    case OP_GE:
    case OP_EQ:
    case OP_NE:
        return true;
    default:
        return int_result(code);
    }
}

// Whether two floats are done inline (the rest go through ex_binary).
bool inline_floats(int code)
{
    return code == OP_ADD || code == OP_SUB || code == OP_MUL || code == OP_DIV || code == OP_LT ||
           code == OP_LE || code == OP_GT || code == OP_GE || code == OP_EQ || code == OP_NE;
}

struct Flattener {
    std::vector<Step> out;
    int sp = 0, most = 0;

    void push(const Step &s)
    {
        out.push_back(s);
        if (++sp > most)
            most = sp;
    }

    // The subtree at e; the cell after it, or null when the program is not one the flat form
    // takes (the walk then reports what it finds). `is_float` is the subtree's type.
    const ex_ex *tree(const ex_ex *e, int depth, bool &is_float)
    {
        if (depth > kExMaxDepth)
            return nullptr;
        switch (e->ex_type) {
        case EX_INT:
            is_float = false;
            push({F_INT, 0, 0, 0, Value{.i = e->ex_cont.v_int}});
            return e + 1;
        case EX_FLOAT:
            is_float = true;
            push({F_FLOAT, 0, 0, 0, Value{.f = e->ex_cont.v_flt}});
            return e + 1;
        case EX_IIN:
            is_float = false;
            push({F_IIN, 0, 0, 0, Value{.i = e->ex_cont.v_index}});
            return e + 1;
        case EX_FIN:
            is_float = true;
            push({F_FIN, 0, 0, 0, Value{.i = e->ex_cont.v_index}});
            return e + 1;
        case EX_OP:
            break;
        default:
            return nullptr; // symbols, tables and functions are left to the walk
        }
        const int code = ex_opcode(*e);
        const auto op = static_cast<unsigned char>(code);
        const bool unary = code == OP_NEG || code == OP_NOT || code == OP_LNOT;
        if (e[1].ex_type == EX_END || (!unary && e[2].ex_type == EX_END))
            return nullptr;
        if (!unary && !binary_code(code))
            return nullptr;
        bool lf = false, rf = false;
        const ex_ex *next = tree(e + 1, depth + 1, lf);
        if (!next)
            return nullptr;
        if (unary) {
            Code c = code == OP_NEG   ? (lf ? F_NEG_F : F_NEG_I)
                     : code == OP_NOT ? (lf ? F_NOT_F : F_NOT_I)
                                      : (lf ? F_LNOT_F : F_LNOT_I);
            out.push_back({c, 0, 0, op, Value{.i = 0}});
            is_float = code == OP_NEG && lf;
            return next;
        }
        next = tree(next, depth + 1, rf);
        if (!next)
            return nullptr;
        --sp;
        if (!lf && !rf && out.back().code == F_INT) {
            // The right operand is a number: it goes with the operator.
            const Value k = out.back().v;
            out.pop_back();
            out.push_back({static_cast<Code>(int(F_IK) + code), 0, 0, op, k});
        } else if (!lf && !rf)
            out.push_back({static_cast<Code>(int(F_II) + code), 0, 0, op, Value{.i = 0}});
        else if (lf && rf && inline_floats(code))
            out.push_back({F_FF, 1, 1, op, Value{.i = 0}});
        else
            out.push_back(
                {F_MIXED, static_cast<unsigned char>(lf), static_cast<unsigned char>(rf), op, Value{.i = 0}});
        is_float = !int_result(code) && (lf || rf);
        return next;
    }
};

ex_ex cell(bool is_float, Value v)
{
    ex_ex e{};
    if (is_float) {
        e.ex_type = EX_FLOAT;
        e.ex_cont.v_flt = v.f;
    } else {
        e.ex_type = EX_INT;
        e.ex_cont.v_int = v.i;
    }
    return e;
}

// Two integers, as ex_binary does them.
[[gnu::always_inline]] inline int32_t ints(int code, int32_t a, int32_t b)
{
    switch (code) {
    case OP_ADD:
        return static_cast<int32_t>(wrap_add(a, b));
    case OP_SUB:
        return static_cast<int32_t>(wrap_sub(a, b));
    case OP_MUL:
        return static_cast<int32_t>(wrap_mul(a, b));
    case OP_DIV:
        if (b == 0) [[unlikely]] {
            run_err("divide by zero detected");
            b = 1;
        }
        return static_cast<int32_t>(safe_div(a, b));
    case OP_MOD:
        if (b == 0) [[unlikely]] {
            run_err("divide by zero detected");
            b = 1;
        }
        return static_cast<int32_t>(safe_mod(a, b));
    case OP_BAND:
        return a & b;
    case OP_BOR:
        return a | b;
    case OP_BXOR:
        return a ^ b;
    case OP_SL:
        return static_cast<int32_t>(static_cast<uint32_t>(a) << (static_cast<uint32_t>(b) & 31u));
    case OP_SR:
        return a >> (static_cast<uint32_t>(b) & 31u);
    case OP_LT:
        return a < b;
    case OP_LE:
        return a <= b;
    case OP_GT:
        return a > b;
    case OP_GE:
        return a >= b;
    case OP_EQ:
        return a == b;
    case OP_NE:
        return a != b;
    case OP_LAND:
        return a != 0 && b != 0;
    default: // OP_LOR: the flattener takes no other code
        return a != 0 || b != 0;
    }
}

// Two floats, as ex_binary does them (a zero divisor of a float is taken as 1, silently).
[[gnu::always_inline]] inline float floats(int code, float a, float b)
{
    switch (code) {
    case OP_ADD:
        return a + b;
    case OP_SUB:
        return a - b;
    case OP_MUL:
        return a * b;
    case OP_DIV:
        return a / (b == 0.0f ? 1.0f : b);
    case OP_LT:
        return a < b ? 1.0f : 0.0f;
    case OP_LE:
        return a <= b ? 1.0f : 0.0f;
    case OP_GT:
        return a > b ? 1.0f : 0.0f;
    case OP_GE:
        return a >= b ? 1.0f : 0.0f;
    case OP_EQ:
        return a == b ? 1.0f : 0.0f;
    default: // OP_NE
        return a != b ? 1.0f : 0.0f;
    }
}

int32_t float_to_int(float f) { return static_cast<int32_t>(trunc_long(f)); }

} // namespace

ExFlat *ex_flatten(const ex_ex *program)
{
    if (!program)
        return nullptr;
    Flattener fl;
    bool is_float = false;
    try {
        const ex_ex *end = fl.tree(program, 0, is_float);
        if (!end || end->ex_type != EX_END)
            return nullptr;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    void *block = std::malloc(sizeof(ExFlat) + fl.out.size() * sizeof(Step));
    if (!block)
        return nullptr;
    auto *f = new (block) ExFlat{is_float, static_cast<int>(fl.out.size()), fl.most};
    for (std::size_t i = 0; i < fl.out.size(); ++i)
        f->steps()[i] = fl.out[i];
    return f;
}

void ex_flat_free(ExFlat *f) { std::free(f); }

bool ex_flat_eval(const ExFlat *f, const t_expr *x, ex_ex *result)
{
    Value stack[kExMaxDepth + 2];
    Value *top = stack - 1; // the newest value
    const Step *s = f->steps();
    for (const Step *end = s + f->count; s < end; ++s) {
        switch (static_cast<int>(s->code)) {
        case F_INT:
        case F_FLOAT:
            *++top = s->v;
            break;
        case F_IIN:
            (++top)->i = x->exp_var[s->v.i].ex_cont.v_int;
            break;
        case F_FIN:
            (++top)->f = x->exp_var[s->v.i].ex_cont.v_flt;
            break;
#define QIB_EX_INTS(c)                                                                                       \
    case int(F_II) + c:                                                                                      \
        top[-1].i = ints(c, top[-1].i, top[0].i);                                                            \
        --top;                                                                                               \
        break;                                                                                               \
    case int(F_IK) + c:                                                                                      \
        top->i = ints(c, top->i, s->v.i);                                                                    \
        break;
            QIB_EX_INTS(OP_LOR)
            QIB_EX_INTS(OP_LAND)
            QIB_EX_INTS(OP_BOR)
            QIB_EX_INTS(OP_BXOR)
            QIB_EX_INTS(OP_BAND)
            QIB_EX_INTS(OP_NE)
            QIB_EX_INTS(OP_EQ)
            QIB_EX_INTS(OP_GE)
            QIB_EX_INTS(OP_GT)
            QIB_EX_INTS(OP_LE)
            QIB_EX_INTS(OP_LT)
            QIB_EX_INTS(OP_SR)
            QIB_EX_INTS(OP_SL)
            QIB_EX_INTS(OP_SUB)
            QIB_EX_INTS(OP_ADD)
            QIB_EX_INTS(OP_MOD)
            QIB_EX_INTS(OP_DIV)
            QIB_EX_INTS(OP_MUL)
#undef QIB_EX_INTS
        case F_FF:
            top[-1].f = floats(s->op, top[-1].f, top[0].f);
            --top;
            break;
        case F_MIXED: {
            ex_ex r{};
            if (!ex_binary(s->op, cell(s->left_float, top[-1]), cell(s->right_float, top[0]), &r))
                return false;
            --top;
            if (r.ex_type == EX_FLOAT)
                top->f = r.ex_cont.v_flt;
            else
                top->i = r.ex_cont.v_int;
            break;
        }
        case F_NEG_I:
            top->i = static_cast<int32_t>(wrap_neg(top->i));
            break;
        case F_NEG_F:
            top->f = -top->f;
            break;
        case F_NOT_I:
            top->i = ~top->i;
            break;
        case F_NOT_F:
            top->i = ~float_to_int(top->f);
            break;
        case F_LNOT_I:
            top->i = top->i == 0;
            break;
        case F_LNOT_F:
            top->i = top->f == 0.0f;
            break;
        }
    }
    *result = cell(f->result_float, *top);
    return true;
}

} // namespace qib::objects
