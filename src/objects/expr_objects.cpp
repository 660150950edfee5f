// The "expr" and "if" boxes, and the functions through which plug-ins compile and evaluate
// expressions.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "objects/class_util.h"
#include "objects/expr_lang.h"
#include "objects/registry_names.h"
#include "kernel/classes.h"

namespace qib::objects {
namespace {

// Turns the words typed into an "expr" or "if" box into compiled expressions and runs them as
// messages arrive. Box words are joined to text, ex_new compiles it and marks in exp_var which
// inlets it uses and their kinds, and the inlets are then built from those kinds. Values sent to
// the right inlets are only stored, while the left inlet stores and then evaluates. The "if" box
// owns an expression made with expr_new, keeps its inlet values as atoms in i_args, and lets the
// result of expr_eval choose between two prepared messages. The class pointer saved by expr_make
// is what expr_eval later checks its argument against.
t_messlist *s_expr_class = nullptr;
t_messlist *s_if_class = nullptr;
t_class *s_expr_tclass = nullptr;

// Prefix "sm" with 2 gives the symbol "sm2". Method registration and the creation of symbol inlets
// both build their names here, so the two must keep using the same prefixes.
t_symbol *sel(const char *prefix, int k)
{
    char name[16];
    std::snprintf(name, sizeof name, "%s%d", prefix, k);
    return gensym(name);
}

// The expression text of box words: at most 255 characters.
std::string argstostr(long argc, const t_atom *argv)
{
    std::string text;
    for (long i = 0; i < argc; ++i) {
        const t_atom &a = argv[i];
        char word[64];
        const char *w = word;
        switch (a.a_type) {
        case A_LONG:
            std::snprintf(word, sizeof word, "%ld", static_cast<long>(a.a_w.w_long));
            break;
        case A_FLOAT:
            // Six decimals and no exponent: 0.5 becomes "0.500000". The largest float has 39
            // digits before the point, so with sign, point and decimals it takes 47 characters and
            // fits the 64 of word.
            std::snprintf(word, sizeof word, "%f", static_cast<double>(a.a_w.w_float));
            break;
        case A_SYM:
        case A_DOLLSYM:
            w = a.a_w.w_sym ? a.a_w.w_sym->s_name : "";
            break;
        case A_SEMI:
            w = ";";
            break;
        case A_COMMA:
            w = ",";
            break;
        case A_DOLLAR:
            w = "$";
            break;
        // An empty atom adds nothing, not even a space; an unknown type is reported and skipped in
        // the same way, and the words after it are still used.
        case A_NOTHING:
            continue;
        default:
            qib_error("argstostr: wrong type %ld", static_cast<long>(a.a_type));
            continue;
        }
        std::string piece = std::string(w) + " ";
        // The trailing space counts towards the limit. With 250 characters held and a piece of 10,
        // the first 5 are added, the cut is reported and the remaining words are dropped; the
        // shortened text is still returned and compiled.
        if (text.size() + piece.size() > 255) {
            text += piece.substr(0, 255 - text.size());
            qib_error("expr: args truncated");
            break;
        }
        text += piece;
    }
    return text;
}

// Gives up the compiled program but not the object itself. It is the free method of the class and
// also the body of c_expr_free.
void expr_free(t_expr *x) { ex_release(x); }

// A failed evaluation sends nothing. Only integer and float results can leave the box; a symbol
// result is reported instead.
void expr_output(t_expr *x)
{
    if (!ex_eval(x, x->exp_stack, &x->exp_res))
        return;
    // The outlet is null for expressions made through expr_new, and in a box until c_expr_new has
    // finished; the result then just stays in exp_res.
    if (!x->exp_outlet)
        return;
    if (x->exp_res.ex_type == EX_INT)
        outlet_int(x->exp_outlet, x->exp_res.ex_cont.v_int);
    else if (x->exp_res.ex_type == EX_FLOAT)
        outlet_float(x->exp_outlet, static_cast<double>(x->exp_res.ex_cont.v_flt));
    else
        qib_error("expr_bang: unrecognized result %ld", static_cast<long>(x->exp_res.ex_type));
}

// The kind of an inlet is fixed by the expression, so the number is converted to it and the kind
// is left alone. A mismatch is reported for the right inlets only: the left inlet also serves as a
// trigger, so a number sent to an expression that uses no first inlet passes silently and still
// evaluates.
void expr_integer(t_expr *x, int k, t_atom_long n)
{
    // Selectors run up to "in9", which arrives here as k = 9, one past the last cell (8). The null
    // pointer sends it to the error branch instead of beyond exp_var.
    ex_ex *v = k < kExInlets ? &x->exp_var[k] : nullptr;
    if (v && v->ex_type == EX_IIN)
        v->ex_cont.v_int = n;
    else if (v && v->ex_type == EX_FIN)
        v->ex_cont.v_flt = static_cast<float>(n);
    else if (k > 0)
        qib_error("expr_integer: bad type for inlet %d", k + 1);
}

void expr_flt(t_expr *x, int k, double f)
{
    ex_ex *v = k < kExInlets ? &x->exp_var[k] : nullptr;
    // Doubles beyond the float range become infinity here, for example 1e39, rather than an
    // undefined conversion.
    if (v && v->ex_type == EX_FIN)
        v->ex_cont.v_flt = ex_to_float(f);
    else if (v && v->ex_type == EX_IIN)
        v->ex_cont.v_int = trunc_long(f);
    else if (k > 0)
        qib_error("expr_flt: bad type for inlet %d", k + 1);
}

// Only the first atom is used. An empty list or a non-symbol is reported even for the left inlet
// and leaves the earlier symbol in place, and expr_list then evaluates with that earlier symbol.
void expr_lst(t_expr *x, int k, long argc, const t_atom *argv)
{
    ex_ex *v = k < kExInlets ? &x->exp_var[k] : nullptr;
    if (v && v->ex_type == EX_SIN) {
        if (argc > 0 && argv[0].a_type == A_SYM)
            v->ex_cont.v_sym = argv[0].a_w.w_sym;
        else
            qib_error("expr: list: inlet %d expects a symbol", k + 1);
    } else if (k > 0) {
        qib_error("expr: list: bad type for inlet %d", k + 1);
    }
}

// The value must be stored first, because the evaluation reads it from exp_var[0].
void expr_int(t_expr *x, t_atom_long n)
{
    expr_integer(x, 0, n);
    expr_output(x);
}
void expr_float(t_expr *x, double f)
{
    expr_flt(x, 0, f);
    expr_output(x);
}
void expr_bang(t_expr *x) { expr_output(x); }
void expr_list(t_expr *x, t_symbol *, long argc, t_atom *argv)
{
    expr_lst(x, 0, argc, argv);
    expr_output(x);
}
// Stores the symbol for the left inlet without evaluating, unlike expr_list.
void expr_set(t_expr *x, t_symbol *, long argc, t_atom *argv) { expr_lst(x, 0, argc, argv); }
// The method signature has no room for an inlet number, so each inlet gets its own instantiation
// with the number built in.
template <int K> void expr_in(t_expr *x, t_atom_long n) { expr_integer(x, K, n); }
template <int K> void expr_ft(t_expr *x, double f) { expr_flt(x, K, f); }
template <int K> void expr_sm(t_expr *x, t_symbol *, long argc, t_atom *argv) { expr_lst(x, K, argc, argv); }

// The sequence counts from 0, so K + 1 registers "in1" to "in9" and likewise for "ft" and "sm";
// the left inlet has its own methods.
template <int... K> void add_inlet_methods(std::integer_sequence<int, K...>)
{
    (add_method<&expr_in<K + 1>>(sel("in", K + 1)), ...);
    (add_method<&expr_ft<K + 1>>(sel("ft", K + 1)), ...);
    (add_method<&expr_sm<K + 1>>(sel("sm", K + 1)), ...);
}

void c_expr(long)
{
    c_new(gensym("expr"), to_method(expr_free), sizeof(t_expr), 0, 0);
    add_method<&expr_int>(ps_int);
    add_method<&expr_float>(ps_float);
    add_method<&expr_bang>(ps_bang);
    add_method<&expr_list>(gensym("symbol"));
    add_inlet_methods(std::make_integer_sequence<int, 9>{});
    add_method<&expr_set>(ps_set);
    add_direct<&noassist>(ps_assist);
}

t_expr *expr_make()
{
    auto *x = static_cast<t_expr *>(obj_new(&s_expr_class, to_method(c_expr)));
    if (!x)
        return nullptr;
    // Saved on each creation, since expr_getclass has no other source for the class pointer.
    s_expr_tclass = class_of(x);
    // The fields are cleared before compiling because a failed compile frees the object, and
    // expr_free then works on these pointers. The zeroed cells also mean "inlet not used" until
    // ex_new declares a kind.
    x->exp_outlet = nullptr;
    x->exp_stack = nullptr;
    x->exp_flat = nullptr;
    for (ex_ex &v : x->exp_var)
        v = ex_ex{};
    x->exp_res = ex_ex{};
    return x;
}

void *c_expr_new(t_symbol *, long argc, t_atom *argv)
{
    if (argc <= 0) {
        qib_error("expr: missing an expression");
        return nullptr;
    }
    t_expr *x = expr_make();
    if (!x)
        return nullptr;
    std::string text = argstostr(argc, argv);
    // Compiling has to come before the inlets are made: it fills in the kinds that the loop below
    // reads.
    if (ex_new(x, text.c_str())) {
        freeobject(x);
        return nullptr;
    }
    bool made = false;
    // Runs from right to left and stops at 1, since the left inlet belongs to the box itself. Once
    // an inlet has been made, unused ones to its left get an integer inlet as filler so positions
    // match numbers. If only exp_var[3] is declared, as a float, then k = 8 to 4 add nothing, 3
    // adds a float inlet, and 2 and 1 add fillers.
    for (int k = kExInlets - 1; k >= 1; --k) {
        switch (x->exp_var[k].ex_type) {
        case EX_IIN:
            intin(x, static_cast<short>(k));
            made = true;
            break;
        case EX_FIN:
            floatin(x, static_cast<short>(k));
            made = true;
            break;
        case EX_SIN:
            c_inlet_new(x, x, gensym("symbol"), sel("sm", k));
            made = true;
            break;
        case EX_TIN:
            qib_error("expr: bad type (%lx) inlet = %d\n", static_cast<unsigned long>(EX_TIN), k);
            break;
        default:
            if (made)
                intin(x, static_cast<short>(k));
            break;
        }
    }
    x->exp_outlet = outlet_new(x, nullptr);
    return x;
}

// ---- if ----

struct t_ifthen {
    t_object i_ob;
    // Owned by this box and released in ifthen_free. It has no outlet, so evaluating it sends
    // nothing by itself.
    t_expr *i_expr;
    t_binbuf *i_then;
    // May be the same outlet as i_elseout when both messages go to the same side, and is null for
    // a "send" message.
    t_outlet *i_thenout;
    t_binbuf *i_else;
    t_outlet *i_elseout;
    t_atom i_exres;
    // Highest inlet number used by the condition or either message, at least 1. It sets both the
    // number of inlets and how many values expr_eval receives.
    short i_argc;
    // The codes are those expr_new writes into its types array.
    char i_types[kExInlets]; // 0 none, 1 integer, 2 float, 3 symbol, 4 tilde
    t_atom i_args[kExInlets];
};

// Where a message goes.
enum class Dest { left, right, send };

// Spreads a list over neighbouring inlets beginning at start. With start 7 and three atoms, inlets
// 7 and 8 are filled and the third atom is dropped without a message. A type conflict is reported,
// leaves that slot unchanged, and the rest of the list carries on.
void ifthen_lst(t_ifthen *x, int start, long argc, const t_atom *argv)
{
    for (int k = start, i = 0; k < kExInlets && i < argc; ++k, ++i) {
        const t_atom &a = argv[i];
        t_atom &slot = x->i_args[k];
        int kind = x->i_types[k];
        // An inlet without a kind takes any atom as it comes. Kind 4 matches no branch, so a value
        // for it is reported as a conflict.
        if (kind == 0 || (kind == 1 && a.a_type == A_LONG) || (kind == 2 && a.a_type == A_FLOAT) ||
            (kind == 3 && a.a_type == A_SYM))
            slot = a;
        else if (kind == 1 && a.a_type == A_FLOAT)
            set_long(slot, trunc_long(a.a_w.w_float));
        else if (kind == 2 && a.a_type == A_LONG)
            set_float(slot, static_cast<double>(a.a_w.w_long));
        else
            qib_error("if: type conflict, %d, if %d, in %d", k, kind, static_cast<int>(a.a_type));
    }
}

void ifthen_bang(t_ifthen *x)
{
    if (!expr_eval(x->i_expr, x->i_argc, x->i_args, &x->i_exres))
        return;
    const t_atom &r = x->i_exres;
    // A symbol result counts as true whatever its text is.
    bool yes = r.a_type == A_SYM || (r.a_type == A_LONG && r.a_w.w_long != 0);
    if (r.a_type == A_FLOAT) {
        uint32_t bits;
        // Tests the bit pattern, not the value: only +0.0 has all bits clear and counts as false.
        // -0.0 is 0x80000000 and so picks the then-message, as does a NaN.
        std::memcpy(&bits, &r.a_w.w_float, sizeof bits);
        yes = bits != 0;
    }
    t_binbuf *b = yes ? x->i_then : x->i_else;
    t_outlet *o = yes ? x->i_thenout : x->i_elseout;
    if (!b)
        return;
    // A symbol inlet that has had no symbol yet gives the empty symbol.
    t_atom args[kExInlets];
    for (int k = 0; k < kExInlets; ++k) {
        // Works on a copy, so i_args keeps its null symbols, and a message that comes back to this
        // box while being sent cannot change the arguments in use.
        args[k] = x->i_args[k];
        if (args[k].a_type == A_SYM && !args[k].a_w.w_sym)
            args[k].a_w.w_sym = gensym("");
    }
    binbuf_eval(b, kExInlets, args, o);
}

// A number for a symbol or tilde inlet is ignored without a report, yet the condition is still
// evaluated with the values already held.
void ifthen_int(t_ifthen *x, t_atom_long n)
{
    int kind = x->i_types[0];
    if (kind == 0 || kind == 1)
        set_long(x->i_args[0], n);
    else if (kind == 2)
        set_float(x->i_args[0], static_cast<double>(n));
    ifthen_bang(x);
}

void ifthen_float(t_ifthen *x, double f)
{
    int kind = x->i_types[0];
    if (kind == 0 || kind == 2)
        set_float(x->i_args[0], ex_to_float(f));
    else if (kind == 1)
        set_long(x->i_args[0], trunc_long(f));
    ifthen_bang(x);
}

void ifthen_list(t_ifthen *x, t_symbol *, long argc, t_atom *argv)
{
    ifthen_lst(x, 0, argc, argv);
    ifthen_bang(x);
}
void ifthen_set(t_ifthen *x, t_symbol *, long argc, t_atom *argv) { ifthen_lst(x, 0, argc, argv); }
// Goes through ifthen_lst as a list of one, so it gets the same conversions. "in9" gives K = 9,
// which has no slot and is dropped silently.
template <int K> void ifthen_in(t_ifthen *x, t_atom_long n)
{
    t_atom a;
    set_long(a, n);
    if (K < kExInlets)
        ifthen_lst(x, K, 1, &a);
}
template <int K> void ifthen_ft(t_ifthen *x, double f)
{
    t_atom a;
    set_float(a, ex_to_float(f));
    if (K < kExInlets)
        ifthen_lst(x, K, 1, &a);
}
template <int K> void ifthen_sm(t_ifthen *x, t_symbol *, long argc, t_atom *argv)
{
    if (K < kExInlets)
        ifthen_lst(x, K, argc, argv);
}

// Also runs on a half-built box, when the condition did not compile, so any of the three pointers
// may still be null.
void ifthen_free(t_ifthen *x)
{
    if (x->i_then)
        freeobject(x->i_then);
    if (x->i_else)
        freeobject(x->i_else);
    if (x->i_expr)
        freeobject(x->i_expr);
}

template <int... K> void add_if_inlet_methods(std::integer_sequence<int, K...>)
{
    (add_method<&ifthen_in<K + 1>>(sel("in", K + 1)), ...);
    (add_method<&ifthen_ft<K + 1>>(sel("ft", K + 1)), ...);
    (add_method<&ifthen_sm<K + 1>>(sel("sm", K + 1)), ...);
}

void c_ifthen(long)
{
    c_new(gensym("if"), to_method(ifthen_free), sizeof(t_ifthen), 0, 0);
    add_method<&ifthen_int>(ps_int);
    add_method<&ifthen_float>(ps_float);
    add_method<&ifthen_bang>(ps_bang);
    add_method<&ifthen_list>(gensym("symbol"));
    add_if_inlet_methods(std::make_integer_sequence<int, 9>{});
    add_method<&ifthen_set>(ps_set);
    add_direct<&noassist>(ps_assist);
}

// Prepares a then- or else-message: the destination from its first word, "$i<n>", "$f<n>" and
// "$s<n>" words into arguments (giving an inlet without a kind its kind).
t_binbuf *ifthen_initmsg(t_ifthen *x, long argc, const t_atom *argv, Dest &dest)
{
    // The words are rewritten below, so this works on a copy and the caller's atoms stay as typed.
    std::vector<t_atom> words(argv, argv + argc);
    dest = Dest::left;
    if (!words.empty() && words[0].a_type == A_SYM) {
        if (words[0].a_w.w_sym == gensym("out2")) {
            dest = Dest::right;
            words.erase(words.begin());
        } else if (words[0].a_w.w_sym == gensym("send")) {
            dest = Dest::send;
            // The word "send" turns into a semicolon and the receiver name after it stays, so
            // "send foo 1" becomes "; foo 1". By contrast "out2" only names the outlet and is
            // removed.
            words[0].a_type = A_SEMI;
            words[0].a_w.w_long = 0;
        }
    }
    for (t_atom &a : words) {
        if (a.a_type != A_SYM || !a.a_w.w_sym)
            continue;
        const char *s = a.a_w.w_sym->s_name;
        // The tests run from left to right and fail on the terminator, so a word as short as "$"
        // or "$i" is not read past its end.
        if (s[0] != '$' || (s[1] != 'i' && s[1] != 'f' && s[1] != 's') || s[2] < '1' || s[2] > '9')
            continue;
        int n = s[2] - '0';
        char &kind = x->i_types[n - 1];
        // The first mention decides: a kind set by the condition wins over one in a message, and
        // the then-message over the else-message.
        if (!kind)
            kind = s[1] == 'i' ? 1 : s[1] == 'f' ? 2 : 3;
        // With a condition that uses only the first inlet, "$s4" in a message raises the count
        // from 1 to 4, so inlets 2 and 3 are made as well.
        if (n > x->i_argc)
            x->i_argc = static_cast<short>(n);
        a.a_type = A_DOLLAR;
        a.a_w.w_long = n;
    }
    t_binbuf *b = binbuf_new();
    // An empty message still gives a buffer, which is distinct from the null that stands for no
    // else part.
    if (b && !words.empty())
        binbuf_set(b, nullptr, static_cast<short>(words.size()), words.data());
    return b;
}

// Splits the words at the first "then" and at the first "else" after it. For "$i1 > 5 then out2
// big else small", then_at is 3 and else_at is 6: three condition words, a then-message of two
// words from index 4, and an else-message of one from index 7.
void *ifthen_new(t_symbol *, long argc, t_atom *argv)
{
    static t_symbol *const ps_then = gensym("then"), *const ps_else = gensym("else");
    long then_at = -1;
    for (long i = 0; i < argc; ++i)
        if (argv[i].a_type == A_SYM && argv[i].a_w.w_sym == ps_then) {
            then_at = i;
            break;
        }
    if (then_at < 0) {
        qib_error("if: missing then");
        return nullptr;
    }
    auto *x = static_cast<t_ifthen *>(obj_new(&s_if_class, to_method(c_ifthen)));
    if (!x)
        return nullptr;
    // Cleared before anything can fail, because freeobject runs ifthen_free on these fields.
    x->i_expr = nullptr;
    x->i_then = x->i_else = nullptr;
    x->i_thenout = x->i_elseout = nullptr;
    t_atom types[kExInlets]{};
    x->i_expr = expr_new(then_at, argv, types);
    if (!x->i_expr) {
        freeobject(x);
        return nullptr;
    }
    x->i_argc = 1;
    // The kinds found in the condition must be in place before the messages are prepared, since
    // ifthen_initmsg fills only the empty ones.
    for (int k = 0; k < kExInlets; ++k) {
        x->i_types[k] = static_cast<char>(types[k].a_type);
        if (x->i_types[k])
            x->i_argc = static_cast<short>(k + 1);
    }
    long else_at = -1;
    for (long i = then_at + 1; i < argc; ++i)
        if (argv[i].a_type == A_SYM && argv[i].a_w.w_sym == ps_else) {
            else_at = i;
            break;
        }
    long then_end = else_at < 0 ? argc : else_at;
    Dest then_dest = Dest::left, else_dest = Dest::left;
    x->i_then = ifthen_initmsg(x, then_end - then_at - 1, argv + then_at + 1, then_dest);
    if (else_at >= 0)
        x->i_else = ifthen_initmsg(x, argc - else_at - 1, argv + else_at + 1, else_dest);
    // Each inlet starts with the zero of its kind, whether the condition or a message gave it.
    for (int k = 0; k < kExInlets; ++k) {
        if (x->i_types[k] == 2)
            set_float(x->i_args[k], 0.0);
        else if (x->i_types[k] == 3 || x->i_types[k] == 4)
            set_sym(x->i_args[k], nullptr);
        else
            set_long(x->i_args[k], 0);
    }
    // Without an else part else_dest keeps its default of left, so has_else has to guard it or
    // "then out2" alone would also gain a left outlet.
    const bool has_else = else_at >= 0;
    t_outlet *right = nullptr, *left = nullptr;
    // The right outlet is made before the left, and each at most once, even when both messages go
    // to it. If every message is a "send", the box has no outlet.
    if (then_dest == Dest::right || (has_else && else_dest == Dest::right))
        right = outlet_new(x, nullptr);
    if (then_dest == Dest::left || (has_else && else_dest == Dest::left))
        left = outlet_new(x, nullptr);
    x->i_thenout = then_dest == Dest::right ? right : then_dest == Dest::left ? left : nullptr;
    x->i_elseout = else_dest == Dest::right ? right : else_dest == Dest::left ? left : nullptr;
    // An inlet below the highest used number gets an integer inlet if nothing gave it a kind,
    // which keeps the positions in step with the numbers.
    for (int k = x->i_argc - 1; k >= 1; --k) {
        switch (x->i_types[k]) {
        case 2:
            floatin(x, static_cast<short>(k));
            break;
        case 3:
            c_inlet_new(x, x, gensym("symbol"), sel("sm", k));
            break;
        case 4:
            break;
        default:
            intin(x, static_cast<short>(k));
            break;
        }
    }
    return x;
}

} // namespace

void register_expr_objects()
{
    registry_add_box<&c_expr_new>("expr");
    registry_add_box<&ifthen_new>("if");
}

} // namespace qib::objects

using namespace qib::objects;

QIB_EXTERN_C_BEGIN

t_qib_expr *expr_new(long argc, t_atom *argv, t_atom *types)
{
    // Compiles as the box does but adds neither inlets nor an outlet; the values come in through
    // expr_eval. The caller owns the returned object.
    t_expr *x = expr_make();
    if (!x)
        return nullptr;
    std::string text = argstostr(argc, argv);
    if (ex_new(x, text.c_str())) {
        qib_error("bad expression %s", text.c_str());
        freeobject(x);
        return nullptr;
    }
    // The array is optional and, when given, must hold nine atoms. Only a_type is written, and it
    // carries a small kind code, 0 to 4, rather than an atom type.
    if (types)
        for (int i = 0; i < kExInlets; ++i) {
            switch (x->exp_var[i].ex_type) {
            case EX_IIN:
                types[i].a_type = 1;
                break;
            case EX_FIN:
                types[i].a_type = 2;
                break;
            case EX_SIN:
                types[i].a_type = 3;
                break;
            case EX_TIN:
                types[i].a_type = 4;
                break;
            default:
                types[i].a_type = 0;
                break;
            }
        }
    return x;
}

t_class *expr_getclass(void)
{
    // The class is known only once an expression has been made, so a throwaway one is created and
    // freed. If that fails too, the answer is null.
    if (!s_expr_tclass)
        if (t_expr *x = expr_make())
            freeobject(x);
    return s_expr_tclass;
}

short expr_eval(t_qib_expr *x, long argc, t_atom *argv, t_atom *result)
{
    if (!x || !is_live_object(x) || qib::class_of(&x->exp_ob) != expr_getclass()) {
        qib_error("invalid object for expr_eval");
        return 0;
    }
    // All nine cells are set on each call, and inlets beyond argc go back to zero or a null
    // symbol, so that values from an earlier call do not linger there. The declared kinds are
    // kept.
    for (int i = 0; i < kExInlets; ++i) {
        ex_ex &v = x->exp_var[i];
        if (i < argc && argv)
            atoex(&argv[i], &v, 1);
        else if (v.ex_type == EX_FIN)
            v.ex_cont.v_flt = 0.0f;
        else if (v.ex_type == EX_SIN || v.ex_type == EX_TIN)
            v.ex_cont.v_sym = nullptr;
        else
            v.ex_cont.v_int = 0;
    }
    if (!ex_eval(x, x->exp_stack, &x->exp_res))
        return 0;
    // Reached only on success, so a failed evaluation leaves the caller's atom untouched. With a
    // null result the value can still be read from exp_res.
    extoa(&x->exp_res, result);
    return 1;
}

short atoex(const t_atom *a, t_qib_ex_ex *e, long force)
{
    if (!a || !e)
        return 0;
    // Without force the cell takes on the type of the atom, so an integer 5 makes it an EX_INT
    // cell. With force the cell's own type stands and only a matching atom is stored; otherwise
    // the cell is unchanged and the answer is 0.
    if (!force) {
        switch (a->a_type) {
        case A_LONG:
            e->ex_type = EX_INT;
            e->ex_cont.v_int = a->a_w.w_long;
            return 1;
        case A_FLOAT:
            e->ex_type = EX_FLOAT;
            e->ex_cont.v_flt = a->a_w.w_float;
            return 1;
        case A_SYM:
            e->ex_type = EX_SIN;
            e->ex_cont.v_sym = a->a_w.w_sym;
            return 1;
        default:
            return 0;
        }
    }
    if (a->a_type == A_LONG && (e->ex_type == EX_INT || e->ex_type == EX_IIN)) {
        e->ex_cont.v_int = a->a_w.w_long;
        return 1;
    }
    if (a->a_type == A_FLOAT && (e->ex_type == EX_FLOAT || e->ex_type == EX_FIN)) {
        e->ex_cont.v_flt = a->a_w.w_float;
        return 1;
    }
    if (a->a_type == A_SYM && (e->ex_type == EX_SYM || e->ex_type == EX_SIN)) {
        e->ex_cont.v_sym = a->a_w.w_sym;
        return 1;
    }
    return 0;
}

short extoa(const t_qib_ex_ex *e, t_atom *a)
{
    if (!e || !a)
        return 0;
    switch (e->ex_type) {
    case EX_INT:
    case EX_IIN:
        set_long(*a, e->ex_cont.v_int);
        return 1;
    case EX_FLOAT:
    case EX_FIN:
        a->a_type = A_FLOAT;
        a->a_w.w_float = e->ex_cont.v_flt;
        return 1;
    case EX_SYM:
    case EX_SIN:
        set_sym(*a, e->ex_cont.v_sym);
        return 1;
    // An end cell gives an empty atom, and an unknown kind gives an integer 0. Both answer 0, but
    // the atom is filled in either way.
    case EX_END:
        a->a_type = A_NOTHING;
        a->a_w.w_long = 0;
        return 0;
    default:
        qib_error("extoa: unknown expr type %ld", static_cast<long>(e->ex_type));
        set_long(*a, 0);
        return 0;
    }
}

// Null is accepted. The object itself remains and only its program is released, so it cannot be
// evaluated again without being compiled anew.
void c_expr_free(t_qib_expr *x)
{
    if (x)
        expr_free(x);
}

QIB_EXTERN_C_END
