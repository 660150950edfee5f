// The operator boxes: a left operand that triggers output and a right operand that is stored.
// Each operator has an integer class, and eleven also have a float class chosen by a float
// argument. The classes are built once at start-up and live in no name space.
#include <cmath>
#include <cstring>
#include <utility>

#include "objects/class_util.h"
#include "objects/registry_names.h"
#include "flow/send_inline.h"
#include "kernel/classes.h"

namespace qib::objects {
namespace {

// The left operand i_n1 is kept so that a bang can repeat the result with the current i_n2. This
// struct comes first in t_imod, which lets the "%" class share these methods through a t_ibinop
// pointer.
struct t_ibinop {
    t_object i_ob;
    t_atom_long i_n1;
    t_atom_long i_n2;
    t_outlet *i_out;
};

struct t_fbinop {
    t_object f_ob;
    double f_x1;
    double f_x2; // for "/" the reciprocal of the right operand
    t_outlet *f_out;
};

// "%" keeps beside its right operand d the reciprocal that takes a remainder with two multiplies
// instead of a division: |d| and the magic number ceil(2^64 / |d|) (0 for |d| = 1, which gives 0).
struct t_imod {
    t_ibinop m_b;
    uint32_t m_abs;
    uint64_t m_magic;
};

// The three fields must change together, so the right operand of "%" is set through here. d must
// not be 0, because it divides below; both callers put 1 in its place.
void mod_set_right(t_imod *x, t_atom_long d)
{
    x->m_b.i_n2 = d;
    // Negating as unsigned gives the right size even for the lowest 32-bit integer, whose signed
    // negation would overflow.
    x->m_abs = d < 0 ? 0u - static_cast<uint32_t>(d) : static_cast<uint32_t>(d);
    // For d = 3 this is 0x5555555555555555 + 1 = 0x5555555555555556. For |d| = 1 the sum wraps
    // round to 0.
    x->m_magic = UINT64_C(0xFFFFFFFFFFFFFFFF) / x->m_abs + 1;
}

// The remainder of a truncating division, its sign that of a: exact for every 32-bit a and d.
[[gnu::always_inline]] inline t_atom_long mod_by_magic(const t_imod *x, t_atom_long a)
{
    const uint32_t aa = a < 0 ? 0u - static_cast<uint32_t>(a) : static_cast<uint32_t>(a);
    // The product keeps the fraction of aa / |d|, scaled by 2^64, and lets the quotient overflow
    // away. Multiplying that by |d| leaves the remainder above bit 64. For 7 % 3, low is
    // 0x555555555555555A, three times that is 2^64 + 14, and the shift gives 1.
    const uint64_t low = x->m_magic * aa;
    const auto r = static_cast<uint32_t>((static_cast<unsigned __int128>(low) * x->m_abs) >> 64);
    // The work is done on sizes, so the sign of a is put back here: -7 % 3 gives -1.
    return a < 0 ? static_cast<t_atom_long>(0u - r) : static_cast<t_atom_long>(r);
}

using IntOp = t_atom_long (*)(t_atom_long, t_atom_long);
using FloatOp = double (*)(double, double);

// Integer arithmetic wraps at 32 bits; division and remainder never see a zero divisor.
t_atom_long op_plus(t_atom_long a, t_atom_long b) { return wrap_add(a, b); }
t_atom_long op_minus(t_atom_long a, t_atom_long b) { return wrap_sub(a, b); }
t_atom_long op_times(t_atom_long a, t_atom_long b) { return wrap_mul(a, b); }
t_atom_long op_div(t_atom_long a, t_atom_long b) { return safe_div(a, b ? b : 1); }
t_atom_long op_gt(t_atom_long a, t_atom_long b) { return a > b; }
t_atom_long op_ge(t_atom_long a, t_atom_long b) { return a >= b; }
t_atom_long op_lt(t_atom_long a, t_atom_long b) { return a < b; }
t_atom_long op_le(t_atom_long a, t_atom_long b) { return a <= b; }
t_atom_long op_ee(t_atom_long a, t_atom_long b) { return a == b; }
t_atom_long op_ne(t_atom_long a, t_atom_long b) { return a != b; }
t_atom_long op_band(t_atom_long a, t_atom_long b) { return a & b; }
t_atom_long op_bor(t_atom_long a, t_atom_long b) { return a | b; }
t_atom_long op_land(t_atom_long a, t_atom_long b) { return a && b; }
t_atom_long op_lor(t_atom_long a, t_atom_long b) { return a || b; }
t_atom_long op_mod(t_atom_long a, t_atom_long b) { return safe_mod(a, b ? b : 1); }
// Shifts as unsigned so that bits may move into or past the sign bit. The count is taken modulo
// 32: 33 shifts by 1, and -1 shifts by 31.
t_atom_long op_shl(t_atom_long a, t_atom_long b)
{
    return static_cast<t_atom_long>(static_cast<uint32_t>(a) << (static_cast<uint32_t>(b) & 31u));
}
// A signed shift, so the sign is kept: -8 >> 1 is -4. The count is masked as in op_shl.
t_atom_long op_shr(t_atom_long a, t_atom_long b) { return a >> (static_cast<uint32_t>(b) & 31u); }

double fop_plus(double a, double b) { return a + b; }
double fop_minus(double a, double b) { return a - b; }
double fop_times(double a, double b) { return a * b; }
// rb is already the reciprocal; binop_new and fbinop_div_ft1 store it that way.
double fop_div(double a, double rb) { return a * rb; }
double fop_gt(double a, double b) { return a > b; }
double fop_ge(double a, double b) { return a >= b; }
double fop_lt(double a, double b) { return a < b; }
double fop_le(double a, double b) { return a <= b; }
double fop_ee(double a, double b) { return a == b; }
double fop_ne(double a, double b) { return !(a == b); }
double fop_mod(double a, double b) { return std::fmod(a, b); }

struct Operator {
    const char *name;
    const char *help; // help-file group, kept as the class's file name
    IntOp iop;
    FloatOp fop;        // null for the integer-only operators
    bool float_result;  // the float class sends floats ("+", "-", "*", "/", "%")
    bool guarded_right; // "/" and "%": a right operand of 0 becomes 1
};

constexpr Operator kOperators[] = {
    {"+", "binop1", op_plus, fop_plus, true, false},   {"-", "binop1", op_minus, fop_minus, true, false},
    {"*", "binop1", op_times, fop_times, true, false}, {"/", "binop1", op_div, fop_div, true, true},
    {">", "binop2", op_gt, fop_gt, false, false},      {">=", "binop2", op_ge, fop_ge, false, false},
    {"<", "binop2", op_lt, fop_lt, false, false},      {"<=", "binop2", op_le, fop_le, false, false},
    {"==", "binop2", op_ee, fop_ee, false, false},     {"!=", "binop2", op_ne, fop_ne, false, false},
    {"&", "logic", op_band, nullptr, false, false},    {"|", "logic", op_bor, nullptr, false, false},
    {"&&", "logic", op_land, nullptr, false, false},   {"||", "logic", op_lor, nullptr, false, false},
    {"%", "modulo", op_mod, fop_mod, true, true},      {"<<", "shift", op_shl, nullptr, false, false},
    {">>", "shift", op_shr, nullptr, false, false},
};
constexpr int kOperatorCount = sizeof kOperators / sizeof kOperators[0];
// Tests just the first character, so no other operator name may begin with "%".
constexpr bool is_mod(int i) { return kOperators[i].name[0] == '%'; }

// The methods fill entries 1 to 6 of a class's table. Entry 0 points back to the class and entry 7
// stays zero, hence the + 2.
constexpr int kMethods = 6;
struct OperatorClass {
    t_class cls{};
    t_messlist table[kMethods + 2]{};
};
OperatorClass s_int_classes[kOperatorCount];
// The slots of integer-only operators stay zeroed; binop_new turns a float argument away before it
// would use one.
OperatorClass s_float_classes[kOperatorCount];

// Each class gets its own copies of the methods with its operator built in, chosen once when the
// classes are built, so a result costs the operation alone.
template <int I> void ibinop_bang(t_ibinop *x)
{
    // The cast holds because build_class gives the integer "%" class the size of t_imod, and
    // binop_new fills in its extra fields.
    if constexpr (is_mod(I))
        tail_send_int(x->i_out, mod_by_magic(reinterpret_cast<t_imod *>(x), x->i_n1));
    else
        tail_send_int(x->i_out, kOperators[I].iop(x->i_n1, x->i_n2));
}
template <int I> void ibinop_int(t_ibinop *x, t_atom_long n)
{
    x->i_n1 = n;
    ibinop_bang<I>(x);
}
template <int I> void ibinop_float(t_ibinop *x, double f) { ibinop_int<I>(x, trunc_long(f)); }
void ibinop_set(t_ibinop *x, t_atom_long n) { x->i_n1 = n; }
void ibinop_in1(t_ibinop *x, t_atom_long n) { x->i_n2 = n; }
void ibinop_guarded_in1(t_ibinop *x, t_atom_long n) { x->i_n2 = n ? n : 1; }
// The reciprocal depends on the right operand, so "%" cannot use ibinop_guarded_in1, which would
// leave the old one in place.
void imod_in1(t_imod *x, t_atom_long n) { mod_set_right(x, n ? n : 1); }

template <int I> void fbinop_bang(t_fbinop *x)
{
    constexpr const Operator &op = kOperators[I];
    // build_class takes is_float at run time and so instantiates this for integer-only operators
    // too; for them the body is empty.
    if constexpr (op.fop != nullptr) {
        double r = op.fop(x->f_x1, x->f_x2);
        // Comparisons give 1.0 or 0.0 and leave as the int 1 or 0, while the arithmetic operators
        // send the float itself.
        if constexpr (op.float_result)
            tail_send_float(x->f_out, r);
        else
            tail_send_int(x->f_out, static_cast<t_atom_long>(r != 0.0));
    }
}
template <int I> void fbinop_float(t_fbinop *x, double f)
{
    x->f_x1 = f;
    fbinop_bang<I>(x);
}
template <int I> void fbinop_int(t_fbinop *x, t_atom_long n) { fbinop_float<I>(x, n); }
void fbinop_set(t_fbinop *x, double f) { x->f_x1 = f; }
void fbinop_ft1(t_fbinop *x, double f) { x->f_x2 = f; }
// Divides once here so that each result needs only a multiply: 4 is stored as 0.25, and 10 then
// gives 2.5.
void fbinop_div_ft1(t_fbinop *x, double f) { x->f_x2 = 1.0 / f; }

void operator_assist(t_object *, void *, long, long, char *) {}

template <int I> void build_class(OperatorClass &oc, bool is_float)
{
    constexpr const Operator &op = kOperators[I];
    oc.cls.c_sym = gensym(op.name);
    oc.cls.c_filename = gensym(op.help);
    // The size must match the struct that the chosen methods work on.
    oc.cls.c_size = is_float ? sizeof(t_fbinop) : is_mod(I) ? sizeof(t_imod) : sizeof(t_ibinop);
    oc.cls.c_flags = CLASS_FLAG_NOATTRIBUTES;
    oc.cls.c_messcount = kMethods + 2;
    oc.cls.c_messlist = oc.table;
    // The first entry holds the class pointer in its symbol field, so methods are written from the
    // second entry on.
    oc.table[0].m_sym = reinterpret_cast<t_symbol *>(&oc.cls);
    t_messlist *m = oc.table + 1;
    if (is_float) {
        m[0] = method_entry<&fbinop_int<I>>(ps_int);
        m[1] = method_entry<&fbinop_bang<I>>(ps_bang);
        m[2] = method_entry<&fbinop_set>(ps_set);
        m[3] = method_entry<&fbinop_float<I>>(ps_float);
        m[4] = op.iop == op_div ? method_entry<&fbinop_div_ft1>(ps_ft1) : method_entry<&fbinop_ft1>(ps_ft1);
    } else {
        m[0] = method_entry<&ibinop_int<I>>(ps_int);
        m[1] = method_entry<&ibinop_bang<I>>(ps_bang);
        m[2] = method_entry<&ibinop_set>(ps_set);
        m[3] = method_entry<&ibinop_float<I>>(ps_float);
        if constexpr (is_mod(I))
            m[4] = method_entry<&imod_in1>(ps_in1);
        else
            m[4] = op.guarded_right ? method_entry<&ibinop_guarded_in1>(ps_in1)
                                    : method_entry<&ibinop_in1>(ps_in1);
    }
    m[5] = direct_entry<&operator_assist>(ps_assist);
    oc.cls.c_newmess = oc.table;
}

// One constructor serves all the operators, and the name it was called by picks the entry. An
// unknown name gives null.
void *binop_new(t_symbol *sel, long argc, t_atom *argv)
{
    int i = 0;
    while (i < kOperatorCount && std::strcmp(kOperators[i].name, sel->s_name) != 0)
        ++i;
    if (i == kOperatorCount)
        return nullptr;
    const Operator &op = kOperators[i];
    // The type of the first argument decides, not its value: "+ 1.0" makes a float box, while "+
    // 1" and a bare "+" make integer ones.
    if (argc > 0 && argv[0].a_type == A_FLOAT) {
        if (!op.fop) {
            qib_error("%s: int only", op.name);
            return nullptr;
        }
        auto *x = static_cast<t_fbinop *>(c_newobject(s_float_classes[i].table));
        if (!x)
            return nullptr;
        x->f_x1 = 0;
        x->f_x2 = argv[0].a_w.w_float;
        // Must agree with fbinop_div_ft1, since fop_div multiplies by whatever is stored.
        if (op.iop == op_div)
            x->f_x2 = 1.0 / x->f_x2;
        floatin(x, 1);
        x->f_out = outlet_new(x, op.float_result ? "float" : "int");
        return x;
    }
    auto *x = static_cast<t_ibinop *>(c_newobject(s_int_classes[i].table));
    if (!x)
        return nullptr;
    x->i_n1 = 0;
    // A missing or symbol argument counts as 0, which the next step turns into 1 for "/" and "%".
    x->i_n2 = (argc > 0 && argv[0].a_type == A_LONG) ? argv[0].a_w.w_long : 0;
    if (op.guarded_right && x->i_n2 == 0)
        x->i_n2 = 1;
    // Comes after the zero check, because mod_set_right divides by the operand.
    if (is_mod(i))
        mod_set_right(reinterpret_cast<t_imod *>(x), x->i_n2);
    intin(x, 1);
    x->i_out = outlet_new(x, "int");
    return x;
}

template <int I> void build_both()
{
    build_class<I>(s_int_classes[I], false);
    if constexpr (kOperators[I].fop != nullptr)
        build_class<I>(s_float_classes[I], true);
}

template <int... I> void build_classes(std::integer_sequence<int, I...>) { (build_both<I>(), ...); }

} // namespace

void register_operator_objects()
{
    // The classes come before the names, since binop_new makes its boxes from these tables.
    build_classes(std::make_integer_sequence<int, kOperatorCount>{});
    for (const Operator &op : kOperators)
        registry_add_box<&binop_new>(op.name);
}

} // namespace qib::objects
