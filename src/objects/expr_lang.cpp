// Compiling and evaluating expressions: tokenizing, bracket matching with name classification,
// parsing into prefix order, and the evaluator with its typing rules.
#include "objects/expr_lang.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "objects/class_util.h"

namespace qib::objects {
namespace {

// The precedence fills the upper 16 bits and the operator code the lower ones. A higher precedence
// binds tighter: 12 for multiplication against 11 for addition.
constexpr int32_t op_word(int prec, int code) { return prec * 65536 + code; }

// One compile: the tokens, the copies of names, the text cursor.
struct Compile {
    // Compiling also writes here: inlet_token records the type of each inlet used in exp_var.
    t_expr *x = nullptr;
    const char *cur = nullptr;
    // After a successful ex_lex the last cell is EX_END, which lets the later passes look one cell
    // ahead without a bounds check.
    std::vector<ex_ex> tok;
    // Name cells point into these strings, so they must not move as more are added. A deque keeps
    // its elements in place; a vector would relocate them and leave the pointers dangling.
    std::deque<std::string> names;
};

ex_ex cell_of(int32_t type)
{
    ex_ex c{};
    c.ex_type = type;
    return c;
}

ex_ex op_cell(int prec, int code)
{
    ex_ex c = cell_of(EX_OP);
    c.ex_cont.v_op = op_word(prec, code);
    return c;
}

bool is_name_char(char c)
{
    return c == '_' || c == '#' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_hex_letter(char c) { return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A number literal at s: answers the position after it, or null after reporting.
const char *atoif(const char *s, int32_t *ival, float *fval, int32_t *kind)
{
    const char *p = s;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        // Digits gather in an unsigned value, so overflow wraps by definition and 0xFFFFFFFF
        // becomes -1.
        uint32_t v = 0;
        p += 2;
        for (;; ++p) {
            char c = *p;
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else if (c == '.') {
                qib_error("expr: syntax error %s", s);
                return nullptr;
            } else
                break;
            v = v * 16u + static_cast<uint32_t>(d);
        }
        *ival = static_cast<int32_t>(v);
        *kind = EX_INT;
        return p;
    }
    uint32_t v = 0;
    double whole = 0.0; // the integer part without wrapping, for a float literal
    bool isfloat = false;
    float f = 0.0f, divisor = 10.0f;
    for (;; ++p) {
        char c = *p;
        if (c >= '0' && c <= '9') {
            int d = c - '0';
            if (isfloat) {
                // Each decimal digit is divided by the next power of ten: .25 adds 2 / 10 and then
                // 5 / 100.
                f = f + static_cast<float>(d) / divisor;
                divisor = divisor * 10.0f;
            } else {
                // The integer wraps at 32 bits, so 4294967297 gives 1, while whole keeps the true
                // magnitude in case a point follows.
                v = v * 10u + static_cast<uint32_t>(d);
                whole = whole * 10.0 + d;
            }
        } else if (c == '.') {
            if (isfloat) {
                qib_error("expr: syntax error %s", s);
                return nullptr;
            }
            isfloat = true;
            // The fraction is added on top of the integer part; a point with no digits around it
            // reads as 0.0.
            f = ex_to_float(whole);
        } else if (is_hex_letter(c)) {
            // A letter from a to f straight after the digits is an error, so 12a is refused, and
            // so is 1e5: there is no exponent form. Any other character just ends the number.
            qib_error("expr: syntax error %s", s);
            return nullptr;
        } else {
            break;
        }
    }
    if (isfloat) {
        *fval = f;
        *kind = EX_FLOAT;
    } else {
        *ival = static_cast<int32_t>(v);
        *kind = EX_INT;
    }
    return p;
}

// Declared early because quoted_token and getoken call each other.
bool getoken(Compile &c, ex_ex &t, bool quoted);

// "$" and a kind letter and an inlet number.
bool inlet_token(Compile &c, ex_ex &t)
{
    const char *start = c.cur;
    int32_t kind;
    switch (start[1]) {
    case 'i':
    case 'I':
        kind = EX_IIN;
        break;
    case 'f':
    case 'F':
        kind = EX_FIN;
        break;
    case 's':
    case 'S':
        kind = EX_SIN;
        break;
    case '~':
        kind = EX_TIN;
        break;
    default:
        qib_error("expr: syntax error %s", start);
        return false;
    }
    int32_t n = 0, nk = 0;
    float fv = 0;
    const char *after = atoif(start + 2, &n, &fv, &nk);
    if (!after)
        return false;
    // Without a digit atoif succeeds with 0 and does not move, so the position has to be compared
    // to refuse a bare "$i". The kind test refuses "$i1.5".
    if (nk != EX_INT || after == start + 2) {
        qib_error("expr: syntax error %s", start);
        return false;
    }
    if (n < 1 || n > kExInlets) {
        qib_error("expr: inlet out of range: %s", start);
        return false;
    }
    ex_ex &var = c.x->exp_var[n - 1];
    // The first use fixes an inlet's type, so "$i1 + $f1" is refused. ex_new does not reset
    // exp_var, so types left there by an earlier compile still count.
    if (var.ex_type && var.ex_type != kind) {
        qib_error("expr: inlets can only have one type: %s", start);
        return false;
    }
    var.ex_type = kind;
    t = cell_of(kind);
    // The text counts inlets from 1, the cells and exp_var from 0: "$i1" is index 0.
    t.ex_cont.v_index = n - 1;
    c.cur = after;
    return true;
}

bool quoted_token(Compile &c, ex_ex &t)
{
    const char *start = c.cur;
    ++c.cur;
    if (*c.cur == 0 || *c.cur == '"') {
        qib_error("expr: empty symbol: %s", start);
        return false;
    }
    // Exactly one token may stand between the quotes.
    ex_ex in{};
    if (!getoken(c, in, true))
        return false;
    if (in.ex_type == EX_NAME) {
        t = cell_of(EX_SYM);
        t.ex_cont.v_sym = gensym(in.ex_cont.v_name);
    } else if (in.ex_type == EX_SIN) {
        // The symbol of a quoted "$s1" is not known yet, so the cell keeps the inlet's index and
        // ex_eval_at looks the symbol up.
        t = cell_of(EX_QSYMIN);
        t.ex_cont.v_index = in.ex_cont.v_index;
    } else {
        qib_error("expr: bad symbol name: %s", start);
        return false;
    }
    // The closing quote must follow the token at once: in "foo bar" the cursor stands on the blank
    // after foo, and the symbol is refused.
    if (*c.cur != '"') {
        qib_error("expr: missing '\"'");
        return false;
    }
    ++c.cur;
    return true;
}

bool getoken(Compile &c, ex_ex &t, bool quoted)
{
    if (!c.cur) {
        qib_error("getoken: expression string not set\n");
        return false;
    }
    // Only blanks and tabs are skipped; a line break ends up as a syntax error below.
    while (*c.cur == ' ' || *c.cur == '\t')
        ++c.cur;
    const char *s = c.cur;
    // The second character is read only if the first is not the terminator, so the look-ahead
    // stays inside the string.
    char ch = *s, nx = ch ? s[1] : 0;
    if (ch == 0) {
        t = cell_of(EX_END);
        return true;
    }
    auto op = [&](int prec, int code, int len) {
        t = op_cell(prec, code);
        c.cur += len;
        return true;
    };
    // Reached when only blanks stand between the quotes, since quoted_token has already refused a
    // quote that follows directly.
    if (quoted && ch == '"') {
        qib_error("expr: bad symbol name: %s", s - 1);
        return false;
    }
    switch (ch) {
    case '!':
        // Two-character operators are tested before their one-character beginnings, or "!=" would
        // split into "!" and a refused "=".
        return nx == '=' ? op(8, OP_NE, 2) : op(13, OP_LNOT, 1);
    case '%':
        return op(12, OP_MOD, 1);
    case '&':
        return nx == '&' ? op(4, OP_LAND, 2) : op(7, OP_BAND, 1);
    case '(':
        return op(14, OP_LP, 1);
    case ')':
        return op(14, OP_RP, 1);
    case '[':
        return op(14, OP_LB, 1);
    case ']':
        return op(14, OP_RB, 1);
    case '*':
        return op(12, OP_MUL, 1);
    case '+':
        return op(11, OP_ADD, 1);
    case ',':
        return op(2, OP_COMMA, 1);
    case '-':
        // A minus is lexed as subtraction at first; ex_match turns it into negation where its
        // position calls for that.
        return op(11, OP_SUB, 1);
    case '/':
        return op(12, OP_DIV, 1);
    case '<':
        return nx == '<' ? op(10, OP_SL, 2) : nx == '=' ? op(9, OP_LE, 2) : op(9, OP_LT, 1);
    case '=':
        if (nx == '=')
            return op(8, OP_EQ, 2);
        qib_error("expr: =");
        return false;
    case '>':
        return nx == '=' ? op(9, OP_GE, 2) : nx == '>' ? op(10, OP_SR, 2) : op(9, OP_GT, 1);
    case '^':
        return op(6, OP_BXOR, 1);
    case '|':
        return nx == '|' ? op(3, OP_LOR, 2) : op(5, OP_BOR, 1);
    case '~':
        return op(13, OP_NOT, 1);
    case ';':
        qib_error("expr: ';' not implemented\n");
        return false;
    case '$':
        return inlet_token(c, t);
    case '"':
        return quoted_token(c, t);
    default:
        break;
    }
    // Numbers come before names because is_name_char accepts digits too; a name therefore cannot
    // start with one.
    if ((ch >= '0' && ch <= '9') || ch == '.') {
        int32_t iv = 0, kind = 0;
        float fv = 0;
        const char *after = atoif(s, &iv, &fv, &kind);
        if (!after)
            return false;
        t = cell_of(kind);
        if (kind == EX_INT)
            t.ex_cont.v_int = iv;
        else
            t.ex_cont.v_flt = fv;
        c.cur = after;
        return true;
    }
    const char *e = s;
    while (is_name_char(*e))
        ++e;
    if (e == s) {
        qib_error("expr: syntax error %s", s);
        return false;
    }
    c.names.emplace_back(s, static_cast<size_t>(e - s));
    t = cell_of(EX_NAME);
    t.ex_cont.v_name = c.names.back().c_str();
    c.cur = e;
    return true;
}

bool ex_lex(Compile &c)
{
    try {
        c.tok.reserve(200);
        for (;;) {
            ex_ex t{};
            if (!getoken(c, t, false))
                return false;
            if (c.tok.size() == c.tok.capacity())
                c.tok.reserve(c.tok.size() + 200);
            c.tok.push_back(t);
            // The end cell is stored before the loop ends, so the later passes can rely on it.
            if (t.ex_type == EX_END)
                return true;
        }
    } catch (const std::bad_alloc &) {
        // A capacity of zero means that the first reserve failed; otherwise memory ran out while
        // the tokens were growing.
        qib_error(c.tok.capacity() ? "expr out of memory" : "expr: out of memory");
        return false;
    }
}

void nesting_error() { qib_error("expr: expression nested too deeply"); }

// Bracket matching from index i; `closer` is OP_RP, OP_RB or 0 at the top level. Answers the
// index of the closer (or of the end cell at the top level), or -1.
long ex_match(Compile &c, long i, int closer, int depth)
{
    if (depth > kExMaxDepth) {
        nesting_error();
        return -1;
    }
    // The group's first index is kept because a minus standing there has no left operand.
    long first = i;
    for (;; ++i) {
        // The reference stays valid across the recursion, since matching changes cells but never
        // resizes the vector.
        ex_ex &t = c.tok[static_cast<size_t>(i)];
        switch (t.ex_type) {
        case EX_END:
            if (closer) {
                qib_error("expr: an open %s not matched", closer == OP_RP ? "parenthesis" : "bracket");
                return -1;
            }
            return i;
        case EX_INT:
        case EX_FLOAT:
        case EX_SYM:
        case EX_QSYMIN:
        case EX_IIN:
        case EX_FIN:
        case EX_SIN:
        case EX_TIN:
            continue;
        case EX_OP: {
            int code = ex_opcode(t);
            if (closer && code == closer)
                return i;
            if ((code == OP_RP && closer == OP_RB) || (code == OP_RB && closer == OP_RP)) {
                qib_error("expr: prenthesis or brackets not matched");
                return -1;
            }
            if (code == OP_LP || code == OP_LB) {
                long end = ex_match(c, i + 1, code == OP_LP ? OP_RP : OP_RB, depth + 1);
                if (end < 0)
                    return -1;
                // The opening cell now holds the index of its closer, so ex_parse can step over a
                // group in one move. In "(1+2)*3" cell 0 becomes EX_PAREN with index 4.
                t.ex_type = code == OP_LP ? EX_PAREN : EX_BRACKET;
                t.ex_cont.v_index = static_cast<int32_t>(end);
                i = end;
                continue;
            }
            if (code == OP_SUB) {
                bool neg = i == first;
                if (!neg) {
                    const ex_ex &prev = c.tok[static_cast<size_t>(i - 1)];
                    // A minus negates at the start of a group or after an operator other than a
                    // closing bracket: "2*-3" negates, "(1)-2" subtracts.
                    neg = prev.ex_type == EX_OP && ex_opcode(prev) != OP_RP && ex_opcode(prev) != OP_RB;
                }
                if (neg)
                    t.ex_cont.v_op = op_word(13, OP_NEG);
            }
            continue;
        }
        case EX_NAME: {
            // A name is never the last cell, because the end cell follows it at the latest.
            const ex_ex &next = c.tok[static_cast<size_t>(i + 1)];
            if (next.ex_type != EX_OP) {
                qib_error("expr: bad string '%s'", t.ex_cont.v_name);
                return -1;
            }
            // The character after the name decides what it is: "[" makes it a table, "(" a
            // built-in function, and anything else is an error. Afterwards the cell holds a symbol
            // or a function entry and no pointer into Compile::names, so the program can outlive
            // the compile.
            if (ex_opcode(next) == OP_LB) {
                t.ex_cont.v_sym = gensym(t.ex_cont.v_name);
                t.ex_type = EX_TABLE;
            } else if (ex_opcode(next) == OP_LP) {
                const ex_funcs *f = find_func(t.ex_cont.v_name);
                if (!f) {
                    qib_error("expr: function %s not found", t.ex_cont.v_name);
                    return -1;
                }
                t.ex_cont.v_func = f;
                t.ex_type = EX_FUNC;
            } else {
                qib_error("expr: bad string '%s'", t.ex_cont.v_name);
                return -1;
            }
            continue;
        }
        case EX_TABLE:
        case EX_FUNC:
        case EX_PAREN:
        case EX_BRACKET:
            // getoken makes none of these types, so they could appear only if the same cells were
            // matched twice.
            qib_error("ex_match: unexpected type, %ld", static_cast<long>(t.ex_type));
            return -1;
        default:
            qib_error("ex_match: bad type\n");
            return -1;
        }
    }
}

// The diagnostic listing of the cells from i up to the end cell.
void ex_print_cells(const ex_ex *e)
{
    // The operator code is the index, so the order of these strings must follow the OP_ codes up
    // to OP_LP. The minus stands twice because subtraction and negation have separate codes.
    static const char *const ops[] = {
        "",   ";",  ",", "||", "&&", "|", "^", "&", "!=", "==", ">=", ">", "<=", "<",
        ">>", "<<", "-", "+",  "%",  "/", "*", "-", "~",  "!",  "]",  "[", ")",  "("};
    for (; e->ex_type != EX_END; ++e) {
        switch (e->ex_type) {
        case EX_INT:
            post("%ld ", static_cast<long>(e->ex_cont.v_int));
            break;
        case EX_FLOAT:
            post("%f ", static_cast<double>(e->ex_cont.v_flt));
            break;
        case EX_NAME:
            post("%s ", e->ex_cont.v_name);
            break;
        case EX_FUNC:
            post("%s ", e->ex_cont.v_func->f_name);
            break;
        case EX_TABLE:
        case EX_SYM:
            post(e->ex_type == EX_SYM ? "\"%s\" " : "%s ", e->ex_cont.v_sym->s_name);
            break;
        case EX_QSYMIN:
            post("\"$s%ld\" ", static_cast<long>(e->ex_cont.v_index));
            break;
        case EX_PAREN:
            post("(");
            break;
        case EX_BRACKET:
            post("[");
            break;
        case EX_IIN:
            post("$i%ld ", static_cast<long>(e->ex_cont.v_index));
            break;
        case EX_FIN:
            post("$f%ld ", static_cast<long>(e->ex_cont.v_index));
            break;
        case EX_SIN:
            post("$s%ld ", static_cast<long>(e->ex_cont.v_index));
            break;
        case EX_TIN:
            post("$~%ld ", static_cast<long>(e->ex_cont.v_index));
            break;
        case EX_OP: {
            int code = ex_opcode(*e);
            if (code >= 1 && code <= OP_LP)
                post("%s ", ops[code]);
            else
                post("ex_print: bad op 0x%lx", static_cast<unsigned long>(code));
            break;
        }
        default:
            post("ex_print: bad type 0x%lx", static_cast<unsigned long>(e->ex_type));
            break;
        }
    }
    post("%s", "");
}

// Reports a parse error and lists the part in question.
long listed_error(const ex_ex *part, const char *text)
{
    qib_error("%s", text);
    ex_print_cells(part);
    return -1;
}

bool is_operand(int32_t k)
{
    // Table names and string inlets are absent because they need a bracketed index, and symbols
    // because they are allowed only as function arguments.
    return k == EX_INT || k == EX_FLOAT || k == EX_IIN || k == EX_FIN || k == EX_TIN;
}

// Parses the cells from `from` up to an end cell into out[o...]: answers the next output index,
// or -1. argc is null outside a function's argument list.
long ex_parse(Compile &c, long from, ex_ex *out, long o, long *argc, int depth)
{
    std::vector<ex_ex> &tk = c.tok;
    auto at = [&](long i) -> ex_ex & { return tk[static_cast<size_t>(i)]; };
    if (depth > kExMaxDepth) {
        nesting_error();
        return -1;
    }
    if (at(from).ex_type == EX_END)
        return -1;
    // The scan counts operands, operators and whole bracketed groups as one item each and notes
    // the weakest operator. A range that is a single item is written out at once; a longer one is
    // split at that operator and both sides are parsed in turn.
    long items = 0, low = -1;
    int lowest = 100;
    long i = from;
    while (at(i).ex_type != EX_END) {
        ex_ex &t = at(i);
        int32_t k = t.ex_type;
        if (is_operand(k) || k == EX_SYM || k == EX_QSYMIN) {
            if ((k == EX_SYM || k == EX_QSYMIN) && !argc)
                return listed_error(&at(from), "expr: symbols allowed for functions only");
            if (items == 0 && at(i + 1).ex_type == EX_END) {
                out[o] = t;
                return o + 1;
            }
            ++items;
            ++i;
        } else if (k == EX_OP) {
            if (ex_opcode(t) == OP_COMMA) {
                if (!argc || items == 0 || at(i + 1).ex_type == EX_END)
                    return listed_error(&at(from), "expr: illegal comma");
            } else if (at(i + 1).ex_type == EX_END) {
                return listed_error(&at(from), "expr: missing operand");
            }
            // On equal precedence the later operator wins, which makes operators group to the
            // left: "8-4-2" splits at the second minus and becomes - - 8 4 2, which is 2.
            if (ex_prec(t) <= lowest) {
                lowest = ex_prec(t);
                low = i;
            }
            ++items;
            ++i;
        } else if (k == EX_TABLE || k == EX_SIN) {
            if (at(i + 1).ex_type != EX_BRACKET)
                return listed_error(&at(from), "expr: tables need left bracket");
            long close = at(i + 1).ex_cont.v_index;
            if (items == 0 && at(close + 1).ex_type == EX_END) {
                out[o++] = t;
                ex_ex saved = at(close);
                // The closing bracket is replaced by an end cell for the time of the call, so the
                // recursion sees the index as a complete expression. It is restored afterwards
                // because the enclosing scans still need the closer.
                at(close) = cell_of(EX_END);
                long r = ex_parse(c, i + 2, out, o, nullptr, depth + 1);
                at(close) = saved;
                return r;
            }
            // As part of a longer expression the group is skipped whole, so the operators inside
            // do not compete for the split.
            ++items;
            i = close + 1;
        } else if (k == EX_FUNC) {
            if (at(i + 1).ex_type != EX_PAREN) {
                qib_error("ex_parse: no parenthesis\n");
                return -1;
            }
            long close = at(i + 1).ex_cont.v_index;
            if (items == 0 && at(close + 1).ex_type == EX_END) {
                // The cell after the opening parenthesis is already the closer, so the call has no
                // arguments.
                if (close == i + 2)
                    return listed_error(&at(from), "expr: missing argument");
                out[o++] = t;
                long count = 0;
                ex_ex saved = at(close);
                at(close) = cell_of(EX_END);
                long r = ex_parse(c, i + 2, out, o, &count, depth + 1);
                at(close) = saved;
                if (r < 0)
                    return -1;
                // The nested parse counted commas, and there is one argument more than commas:
                // "pow(2,3)" has one comma and two arguments.
                if (count + 1 != t.ex_cont.v_func->f_argc) {
                    qib_error("expr: function '%s' needs %ld arguments", t.ex_cont.v_func->f_name,
                              static_cast<long>(t.ex_cont.v_func->f_argc));
                    return -1;
                }
                return r;
            }
            ++items;
            i = close + 1;
        } else if (k == EX_PAREN || k == EX_BRACKET) {
            long close = t.ex_cont.v_index;
            if (items == 0 && at(close + 1).ex_type == EX_END) {
                if (close == i + 1) {
                    qib_error("expr: empty '%s'", k == EX_PAREN ? "()" : "[]");
                    ex_print_cells(&at(from));
                    return -1;
                }
                ex_ex saved = at(close);
                at(close) = cell_of(EX_END);
                // The parentheses leave no cell behind, since prefix order already fixes the
                // grouping. The null argc means that commas and symbols are refused inside them,
                // even within a function's argument.
                long r = ex_parse(c, i + 1, out, o, nullptr, depth + 1);
                at(close) = saved;
                return r;
            }
            ++items;
            i = close + 1;
        } else {
            qib_error("ex_parse: type = 0x%lx\n", static_cast<unsigned long>(k));
            return -1;
        }
    }
    // Several items without an operator between them, such as "1 2", end here.
    if (low < 0)
        return listed_error(&at(from), "expr: missing operation");
    if (items == 1)
        return listed_error(&at(from), "expr: mission operand");
    // Two items can only be a unary operator and its operand. The operator goes out first and the
    // rest is parsed behind it.
    if (items == 2) {
        if (low != from) {
            qib_error("ex_paprse: unary operator should be first");
            return -1;
        }
        int code = ex_opcode(at(low));
        if (code != OP_NEG && code != OP_NOT && code != OP_LNOT)
            return listed_error(&at(from), "expr: not a uniary operator");
        out[o++] = at(low);
        return ex_parse(c, low + 1, out, o, argc, depth + 1);
    }
    if (low == from)
        return listed_error(&at(from), "expr: missing operand");
    ex_ex split = at(low);
    // Overwriting the operator with an end cell cuts the range in two: the left part stops here
    // and the right part runs to the old end.
    at(low) = cell_of(EX_END);
    // A comma is only counted and writes no cell, so the arguments simply follow the function's
    // cell. Other operators go out before their operands: "1+2*3" becomes + 1 * 2 3.
    if (ex_opcode(split) == OP_COMMA)
        ++*argc;
    else
        out[o++] = split;
    long r = ex_parse(c, from, out, o, argc, depth + 1);
    if (r >= 0)
        r = ex_parse(c, low + 1, out, r, argc, depth + 1);
    // The operator is put back on failure too, so an enclosing part still finds its cells intact.
    at(low) = split;
    return r;
}

// ---- evaluation ----

bool int_like(const ex_ex &e) { return e.ex_type == EX_INT || e.ex_type == EX_SYM; }

// expr_funcs.cpp has its own copy of this conversion, and a change to one belongs in the other, or
// operators and functions would read the same value differently.
int32_t int_of(const ex_ex &e)
{
    if (e.ex_type == EX_SYM)
        return static_cast<int32_t>(reinterpret_cast<uintptr_t>(e.ex_cont.v_sym));
    if (e.ex_type == EX_FLOAT)
        return trunc_long(e.ex_cont.v_flt);
    return e.ex_cont.v_int;
}

float float_of(const ex_ex &e)
{
    return e.ex_type == EX_FLOAT ? e.ex_cont.v_flt : static_cast<float>(int_of(e));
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

bool same_symbol(const ex_ex &a, const ex_ex &b)
{
    return a.ex_type == EX_SYM && b.ex_type == EX_SYM && a.ex_cont.v_sym == b.ex_cont.v_sym;
}

} // namespace

// Two operands by the typing rules.
bool ex_binary(int code, const ex_ex &l, const ex_ex &r, ex_ex *res)
{
    // Integer arithmetic needs both operands to be integers or symbols; one float turns the
    // operation into float arithmetic. The integer values are taken in any case because modulo,
    // the bit operators and the logical ones use them for floats as well.
    const bool ints = int_like(l) && int_like(r);
    const int32_t a = int_of(l), b = int_of(r);
    switch (code) {
    case OP_ADD:
    case OP_SUB:
    case OP_MUL:
        if (ints)
            set_int(res, code == OP_ADD ? wrap_add(a, b) : code == OP_SUB ? wrap_sub(a, b) : wrap_mul(a, b));
        else {
            float fa = float_of(l), fb = float_of(r);
            set_flt(res, code == OP_ADD ? fa + fb : code == OP_SUB ? fa - fb : fa * fb);
        }
        return true;
    case OP_DIV:
        if (ints) {
            int32_t d = b;
            // A zero divisor is reported and replaced by 1, so 7 / 0 gives 7 and the evaluation
            // goes on.
            if (d == 0) {
                run_err("divide by zero detected");
                d = 1;
            }
            set_int(res, safe_div(a, d));
        } else {
            float fb = float_of(r);
            // A zero float divisor is replaced in the same way, but the message appears only if
            // the left operand is an integer or a symbol.
            if (fb == 0.0f) {
                if (int_like(l))
                    run_err("divide by zero detected");
                fb = 1.0f;
            }
            set_flt(res, float_of(l) / fb);
        }
        return true;
    case OP_MOD: {
        int32_t d = b;
        if (d == 0) {
            run_err("divide by zero detected");
            d = 1;
        }
        // The result is an integer even for float operands: 7.5 % 2 computes 7 % 2 and gives 1.
        set_int(res, safe_mod(a, d));
        return true;
    }
    case OP_BAND:
        set_int(res, a & b);
        return true;
    case OP_BOR:
        set_int(res, a | b);
        return true;
    case OP_BXOR:
        set_int(res, a ^ b);
        return true;
    case OP_SL:
        // The count is cut to its low five bits, because a shift by 32 or more is undefined: 1 <<
        // 33 gives 2. Shifting the unsigned value lets bits pass through the sign position.
        set_int(res, static_cast<int32_t>(static_cast<uint32_t>(a) << (static_cast<uint32_t>(b) & 31u)));
        return true;
    case OP_SR:
        // The left operand stays signed, so the sign is kept: -8 >> 1 gives -4.
        set_int(res, a >> (static_cast<uint32_t>(b) & 31u));
        return true;
    case OP_LT:
    case OP_LE:
    case OP_GT:
    case OP_GE:
    case OP_EQ:
    case OP_NE: {
        bool t;
        if (ints) {
            // Two symbols are compared by their full pointers, since int_of keeps only the low 32
            // bits of an address and could make different symbols look equal.
            bool eq = (l.ex_type == EX_SYM && r.ex_type == EX_SYM) ? same_symbol(l, r) : a == b;
            t = code == OP_LT   ? a < b
                : code == OP_LE ? a <= b
                : code == OP_GT ? a > b
                : code == OP_GE ? a >= b
                : code == OP_EQ ? eq
                                : !eq;
            set_int(res, t ? 1 : 0);
        } else {
            float fa = float_of(l), fb = float_of(r);
            t = code == OP_LT   ? fa < fb
                : code == OP_LE ? fa <= fb
                : code == OP_GT ? fa > fb
                : code == OP_GE ? fa >= fb
                : code == OP_EQ ? fa == fb
                                : fa != fb;
            // A comparison involving a float answers 1.0 or 0.0, so its type carries on into the
            // surrounding expression.
            set_flt(res, t ? 1.0f : 0.0f);
        }
        return true;
    }
    case OP_LAND:
        // Both operands were evaluated before this call, so nothing is short-circuited. The
        // integer values are tested, which makes 0.5 && 1 give 0.
        set_int(res, (a != 0 && b != 0) ? 1 : 0);
        return true;
    case OP_LOR:
        set_int(res, (a != 0 || b != 0) ? 1 : 0);
        return true;
    default:
        qib_error("ex_print: bad op 0x%x", static_cast<unsigned>(code));
        return false;
    }
}

void run_err(const char *fmt, ...)
{
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // The message is cut to 255 characters. It is then posted as an argument of "%s", so percent
    // signs in a table name are not taken as formats.
    buf[255] = 0;
    post("%s", buf);
}

void ex_release(t_expr *x)
{
    ex_flat_free(x->exp_flat);
    x->exp_flat = nullptr;
    if (!x->exp_stack)
        return;
    size_t n = 1;
    // The end cell is what stops this count, so a program must be terminated before it is stored
    // in exp_stack.
    while (x->exp_stack[n - 1].ex_type != EX_END)
        ++n;
    freebytes(x->exp_stack, sizeof(ex_ex) * n);
    x->exp_stack = nullptr;
}

int ex_new(t_expr *x, const char *text)
{
    // The old program goes first, so a failed compile leaves x without a program rather than with
    // the previous one. Null text simply clears it and returns 1, the failure value.
    ex_release(x);
    if (!text)
        return 1;
    Compile c;
    c.x = x;
    c.cur = text;
    bool lexed = ex_lex(c);
    c.cur = nullptr;
    if (!lexed)
        return 1;
    auto *stack = reinterpret_cast<ex_ex *>(getbytes(sizeof(ex_ex) * c.tok.size()));
    if (!stack) {
        qib_error("expr: out of memory");
        return 1;
    }
    x->exp_stack = nullptr;
    long end = -1;
    // Matching has to run before parsing, which relies on the closer indexes and on names already
    // sorted into tables and functions.
    if (ex_match(c, 0, 0, 0) >= 0)
        end = ex_parse(c, 0, stack, 0, nullptr, 0);
    if (end < 0) {
        // The new block is not yet attached to x at this point, so freeing it here leaves no
        // pointer to it behind.
        freebytes(stack, sizeof(ex_ex) * c.tok.size());
        return 1;
    }
    // The program is never longer than the tokens; the end cell takes the last place at most.
    stack[end] = cell_of(EX_END);
    x->exp_stack = stack;
    // The flat form is built from the stack, so the end cell must already be in place.
    x->exp_flat = ex_flatten(stack);
    return 0;
}

const ex_ex *ex_eval_at(t_expr *x, const ex_ex *e, ex_ex *res, int depth)
{
    if (!e)
        return nullptr;
    // Operators, function arguments and table indexes each add one to the depth, which bounds the
    // recursion.
    if (depth > kExMaxDepth) {
        nesting_error();
        return nullptr;
    }
    switch (e->ex_type) {
    case EX_INT:
    case EX_FLOAT:
    case EX_SYM:
        *res = *e;
        return e + 1;
    case EX_IIN:
        // The inlet's value is read at each evaluation, and the type comes from the cell, not from
        // the inlet's own tag.
        set_int(res, x->exp_var[e->ex_cont.v_index].ex_cont.v_int);
        return e + 1;
    case EX_FIN:
        set_flt(res, x->exp_var[e->ex_cont.v_index].ex_cont.v_flt);
        return e + 1;
    case EX_QSYMIN:
        res->ex_type = EX_SYM;
        res->ex_cont.v_sym = x->exp_var[e->ex_cont.v_index].ex_cont.v_sym;
        return e + 1;
    case EX_TABLE:
    case EX_SIN:
        return eval_tab(x, e, res, depth);
    case EX_FUNC:
        return eval_func(x, e, res, depth);
    case EX_OP:
        break;
    default:
        qib_error("ex_eval: unexpected type %d", static_cast<int>(e->ex_type));
        return nullptr;
    }
    const int code = ex_opcode(*e);
    const bool unary = code == OP_NEG || code == OP_NOT || code == OP_LNOT;
    // These checks keep the look-ahead inside the program: a unary operator needs at least one
    // more cell before the end and a binary one at least two.
    if (e[1].ex_type == EX_END) {
        qib_error("ex_eval: not enough nodes 1\n");
        return nullptr;
    }
    if (!unary && e[2].ex_type == EX_END) {
        qib_error("ex_eval: not enough nodes 2\n");
        return nullptr;
    }
    ex_ex left{};
    // Evaluating the left operand also finds where the right one starts. For + 1 * 2 3 the first
    // call answers the cell of *, and the second the cell after 3.
    const ex_ex *next = ex_eval_at(x, e + 1, &left, depth + 1);
    if (!next)
        return nullptr;
    if (left.ex_type != EX_INT && left.ex_type != EX_FLOAT && left.ex_type != EX_SYM) {
        qib_error("ex_eval(%d): bad left type %ld", code, static_cast<long>(left.ex_type));
        return nullptr;
    }
    if (unary) {
        if (code == OP_NEG) {
            if (int_like(left))
                set_int(res, wrap_neg(int_of(left)));
            else
                set_flt(res, -left.ex_cont.v_flt);
        } else if (code == OP_NOT) {
            set_int(res, ~int_of(left));
        } else {
            // A float is compared with zero directly, so !0.5 is 0; the result is an integer in
            // both cases.
            set_int(res, int_like(left) ? (int_of(left) == 0) : (left.ex_cont.v_flt == 0.0f));
        }
        return next;
    }
    ex_ex right{};
    // The right operand is evaluated whatever the left one gave, so a store on the right of ||
    // still takes effect.
    next = ex_eval_at(x, next, &right, depth + 1);
    if (!next)
        return nullptr;
    if (right.ex_type != EX_INT && right.ex_type != EX_FLOAT && right.ex_type != EX_SYM) {
        qib_error("ex_eval(%d): bad right type %ld", code, static_cast<long>(right.ex_type));
        return nullptr;
    }
    return ex_binary(code, left, right, res) ? next : nullptr;
}

const ex_ex *ex_eval(t_expr *x, const ex_ex *e, ex_ex *res)
{
    // The flat form stands for the whole program, so it is used only when evaluation begins at the
    // first cell. On this path e + 1 just signals success and need not be the cell after the
    // program; callers should only test the answer for null.
    if (x->exp_flat && e == x->exp_stack) [[likely]]
        return ex_flat_eval(x->exp_flat, x, res) ? e + 1 : nullptr;
    return ex_eval_at(x, e, res, 0);
}

} // namespace qib::objects
