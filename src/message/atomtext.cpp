// Writing atoms as message text, the escaping and quoting of names, the re-typing of symbols,
// and the small atom utilities (single-atom text, conversion, clamping).
#include "message/atomtext.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>

#include "kernel/classes.h"
#include "message/cmdlex.h"
#include "kernel/trunc_long.h"

// Writes atoms as text and moves them between typed and symbol forms. TextWriter builds message
// text one atom at a time and keeps the spacing state between calls, while atom_string, attostr
// and the appendatom group give plain display text without escapes, in per-thread buffers or in
// memory the caller supplies. dollarprocess and dollarprocess2 turn "$" and "#" symbols into
// dollar atoms; atom_saved_form and atom_dedollar go the other way. g_qib_macsmartquotes is read
// at each quoting and picks straight or curly marks.
char g_qib_macsmartquotes = 0;
char g_qib_floatcorrect = 1;

namespace qib {

namespace {

// Characters the lexer would not copy as they are.
bool needs_backslash(unsigned char c)
{
    return c == ';' || c == ',' || c == '\\' || c == kQuote || c == kOpenCurly || c == kCloseCurly;
}

void append_fixed(std::string &out, double v, int precision)
{
    // The longest number fits: DBL_MAX has 309 digits before the point, and with a sign, the point
    // and six decimals that makes 317 characters.
    char buf[400];
    // Done before the conversion, because to_chars would write the words inf and nan.
    if (!std::isfinite(v))
        v = std::isnan(v) ? 0.0 : (v > 0 ? DBL_MAX : -DBL_MAX);
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision);
    out.append(buf, r.ptr);
}

const char *object_class_name(const t_object *o)
{
    // An object that is_live_object rejects is never passed to class_of; it prints as "?".
    if (o && is_live_object(o)) {
        t_class *c = class_of(o);
        if (c && c->c_sym)
            return c->c_sym->s_name;
    }
    return "?";
}

// Blanks call for quotes round the whole name, special characters for a backslash inside it, and
// one name can need both: a;b c is written as "a\;b c".
void write_symbol(std::string &out, std::string_view name)
{
    bool blank = false;
    for (unsigned char c : name)
        if (is_lex_space(c))
            blank = true;
    if (blank)
        out.push_back(static_cast<char>(g_qib_macsmartquotes ? kOpenCurly : kQuote));
    // Without this backslash a symbol named $1 would look the same as the dollar atom $1.
    if (name.size() >= 2 && name[0] == '$' && is_digit(static_cast<unsigned char>(name[1])))
        out.push_back('\\');
    for (unsigned char c : name) {
        if (needs_backslash(c))
            out.push_back('\\');
        out.push_back(static_cast<char>(c));
    }
    if (blank)
        out.push_back(static_cast<char>(g_qib_macsmartquotes ? kCloseCurly : kQuote));
}

// The name is held without its "$", which goes in unescaped here. Blanks get a backslash each
// instead of quotes round the whole.
void write_dollar_symbol(std::string &out, std::string_view name)
{
    out.push_back('$');
    for (unsigned char c : name) {
        if (needs_backslash(c) || is_lex_space(c))
            out.push_back('\\');
        out.push_back(static_cast<char>(c));
    }
}

// The per-thread result buffers of atom_string and attostr.
thread_local char t_atom_string[2048];
// A separate buffer lets a result of atom_string outlive a call to attostr. Each function
// overwrites its own last result on the same thread.
thread_local char t_attostr[256];

// Cuts s to size - 1 bytes and ends it with a zero, so 300 characters in attostr's buffer of 256
// become 255.
const char *into(char *buf, std::size_t size, std::string_view s)
{
    std::size_t n = s.size() < size - 1 ? s.size() : size - 1;
    std::memcpy(buf, s.data(), n);
    buf[n] = 0;
    return buf;
}

} // namespace

void append_long_text(std::string &out, t_atom_long n)
{
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, r.ptr);
}

void append_float_text(std::string &out, float f)
{
    if (std::isnan(f))
        f = 0.0f;
    else if (std::isinf(f))
        f = f > 0 ? FLT_MAX : -FLT_MAX;
    // Fixed notation fits: FLT_MAX has 39 digits, and the smallest float, 1e-45, takes 47
    // characters.
    char buf[96];
    auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
    out.append(buf, r.ptr);
    if (!std::memchr(buf, '.', static_cast<std::size_t>(r.ptr - buf)))
        out.push_back('.'); // an integral value keeps its point, or it would read back as an int
}

// Quotes and blanks stay as they are, unlike in write_symbol. The result is a name that unslash
// can undo, not text ready for the lexer.
std::string slash_name(std::string_view name)
{
    std::string out;
    out.reserve(name.size() + 4);
    if (name.size() >= 2 && name[0] == '$' && is_digit(static_cast<unsigned char>(name[1])))
        out.push_back('\\');
    for (char c : name) {
        if (c == ';' || c == ',' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// The flags carry over between calls, so one writer must get all atoms of a text in order. The
// atoms 1, comma, 2, semicolon, 3 give "1, 2;", a carriage return, then "3" with no blank before
// it.
void TextWriter::atom(const t_atom &a)
{
    const bool separator = a.a_type == A_SEMI || a.a_type == A_COMMA;
    if (!separator && !first_ && !after_semi_)
        out_.push_back(' ');
    // Both flags change only after the blank is decided, since that test needs the state left by
    // the previous atom.
    first_ = false;
    after_semi_ = a.a_type == A_SEMI;
    switch (a.a_type) {
    case A_LONG:
        append_long_text(out_, a.a_w.w_long);
        break;
    case A_FLOAT:
        append_float_text(out_, a.a_w.w_float);
        break;
    case A_SYM:
        write_symbol(out_, a.a_w.w_sym ? a.a_w.w_sym->s_name : "");
        break;
    case A_OBJ:
        out_.push_back('(');
        out_ += object_class_name(a.a_w.w_obj);
        out_.push_back(')');
        break;
    case A_SEMI:
        out_.push_back(';');
        out_.push_back('\r');
        break;
    case A_COMMA:
        out_.push_back(',');
        break;
    case A_DOLLAR:
        out_.push_back('$');
        append_long_text(out_, a.a_w.w_long);
        break;
    case A_DOLLSYM:
        write_dollar_symbol(out_, a.a_w.w_sym ? a.a_w.w_sym->s_name : "");
        break;
    default:
        out_ += "???";
        break;
    }
}

std::string atoms_to_message_text(const t_atom *atoms, std::size_t n)
{
    std::string out;
    out.reserve(n * 6);
    TextWriter w(out);
    for (std::size_t i = 0; i < n; ++i)
        w.atom(atoms[i]);
    return out;
}

// The first character picks the case. A symbol written \; therefore reaches the default branch,
// where unslash makes it the plain symbol ";" and not a separator.
void retype_for_set(t_atom &a)
{
    if (a.a_type != A_SYM || !a.a_w.w_sym)
        return;
    const char *name = a.a_w.w_sym->s_name;
    switch (name[0]) {
    case ';':
        a.a_type = A_SEMI;
        a.a_w.w_long = 0;
        break;
    case ',':
        a.a_type = A_COMMA;
        a.a_w.w_long = 0;
        break;
    case '$':
        dollarprocess(name, &a);
        break;
    default:
        unslash(&a.a_w.w_sym);
        break;
    }
}

// Makes no separators and removes no escapes, unlike retype_for_set: a symbol ";" stays a symbol
// here.
void retype_for_insert(t_atom &a)
{
    if (a.a_type == A_SYM && a.a_w.w_sym && a.a_w.w_sym->s_name[0] == '#')
        dollarprocess2(a.a_w.w_sym->s_name, &a);
}

// Escaping keeps lookalikes apart: the dollar atom 1 is saved as $1 but a symbol named $1 as \$1,
// and a separator as ";" but a symbol of that name as "\;". retype_for_set turns each back into
// what it was.
bool atom_saved_form(const t_atom &a, t_atom &out)
{
    out = a;
    switch (a.a_type) {
    case A_LONG:
    case A_FLOAT:
        return true;
    case A_SYM:
        if (a.a_w.w_sym) {
            std::string_view name = a.a_w.w_sym->s_name;
            bool dollar = name.size() >= 2 && name[0] == '$' && is_digit(static_cast<unsigned char>(name[1]));
            // Only names that slash_name would change need a new symbol; the others keep the one
            // copied from a.
            if (dollar || name.find_first_of(";,\\") != std::string_view::npos)
                out.a_w.w_sym = gensym(slash_name(name).c_str());
        }
        return true;
    case A_SEMI:
        out.a_type = A_SYM;
        out.a_w.w_sym = gensym(";");
        return true;
    case A_COMMA:
        out.a_type = A_SYM;
        out.a_w.w_sym = gensym(",");
        return true;
    case A_DOLLAR: {
        std::string s = "$";
        append_long_text(s, a.a_w.w_long);
        out.a_type = A_SYM;
        out.a_w.w_sym = gensym(s.c_str());
        return true;
    }
    case A_DOLLSYM: {
        std::string s = "$";
        s += slash_name(a.a_w.w_sym ? a.a_w.w_sym->s_name : "");
        out.a_type = A_SYM;
        out.a_w.w_sym = gensym(s.c_str());
        return true;
    }
    // out is by now a plain copy of a, so callers must go by the result and not by out.
    default:
        return false;
    }
}

// These sizes must agree with what encode_value and decode_value copy, or every later value in a
// binbuf is read from the wrong place. A float takes 8 bytes because it is stored as a double;
// separators take none and exist only as a type byte.
std::size_t packed_value_size(int type)
{
    switch (type) {
    case A_LONG:
    case A_DOLLAR:
        return 4;
    case A_FLOAT:
        return 8;
    case A_SYM:
    case A_OBJ:
    case A_DOLLSYM:
        return sizeof(void *);
    default:
        return 0;
    }
}

} // namespace qib

using namespace qib;

extern "C" {

// Returns 0 and leaves dst untouched when nothing needs escaping, so the caller must then go on
// with src. dst needs up to twice the length of src plus one byte, as every character may gain a
// backslash.
short slash(char *dst, const char *src)
{
    if (!dst || !src)
        return 0;
    std::string_view name(src);
    bool needed = name.size() >= 2 && name[0] == '$' && is_digit(static_cast<unsigned char>(name[1]));
    if (!needed && name.find_first_of(";,\\") == std::string_view::npos)
        return 0;
    std::string out = slash_name(name);
    std::memcpy(dst, out.c_str(), out.size() + 1);
    return 1;
}

// Each backslash is dropped and the character after it is kept whatever it is, so two backslashes
// leave one. The symbol is replaced only if its name holds a backslash.
void unslash(t_symbol **spp)
{
    if (!spp || !*spp)
        return;
    const char *name = (*spp)->s_name;
    if (!std::strchr(name, '\\'))
        return;
    std::string out;
    for (const char *p = name; *p; ++p) {
        if (*p == '\\') {
            // A lone backslash at the end has nothing to protect and is dropped; stepping past it
            // would run over the terminator.
            if (!p[1])
                break;
            ++p;
        }
        out.push_back(*p);
    }
    *spp = gensym(out.c_str());
}

// Works in place, so s must have room for two more characters: "foo bar" grows from 8 bytes to 10,
// terminator included. Only a space triggers the quotes, not other blanks.
void requote(char *s)
{
    if (!s || !*s || !std::strchr(s, ' '))
        return;
    std::size_t n = std::strlen(s);
    // The ranges overlap, hence memmove. The old terminator is not moved; a new one is written
    // after the closing quote.
    std::memmove(s + 1, s, n);
    s[0] = static_cast<char>(g_qib_macsmartquotes ? kOpenCurly : kQuote);
    s[n + 1] = static_cast<char>(g_qib_macsmartquotes ? kCloseCurly : kQuote);
    s[n + 2] = 0;
}

// Reads a name into ap: $1 becomes the dollar atom 1, and $1x the dollar symbol 1x. Names that
// match neither form, such as $x, leave the type of ap alone and only lose their escapes.
void dollarprocess(const char *name, t_atom *ap)
{
    if (!name || !ap)
        return;
    if (name[0] == '$' && name[1] >= '1' && name[1] <= '9') {
        if (!name[2]) {
            ap->a_type = A_DOLLAR;
            ap->a_w.w_long = name[1] - '0';
            return;
        }
        if (!(name[2] >= '1' && name[2] <= '9')) {
            ap->a_type = A_DOLLSYM;
            ap->a_w.w_sym = gensym(name + 1);
        }
    }
    // A dollar symbol made just above passes through here too, so escapes after its digit are
    // removed as well.
    if (ap->a_type == A_SYM || ap->a_type == A_DOLLSYM)
        unslash(&ap->a_w.w_sym);
}

// The "#" counterpart: #1 gives the dollar atom 1, #1x the dollar symbol 1x. Two digits, as in
// #12, match neither branch and ap stays as it was. Escapes are not touched.
void dollarprocess2(const char *name, t_atom *ap)
{
    if (!name || !ap || name[0] != '#' || !is_digit(static_cast<unsigned char>(name[1])))
        return;
    if (!name[2]) {
        ap->a_type = A_DOLLAR;
        ap->a_w.w_long = name[1] - '0';
    } else if (!is_digit(static_cast<unsigned char>(name[2]))) {
        ap->a_type = A_DOLLSYM;
        ap->a_w.w_sym = gensym(name + 1);
    }
}

// Null and an atom of type A_NOTHING both read "(end)". Floats are rounded to two decimals, so
// this is for display and not for reading back.
const char *atom_string(const t_atom *a)
{
    std::string s;
    if (!a)
        return into(t_atom_string, sizeof t_atom_string, "(end)");
    switch (a->a_type) {
    case A_NOTHING:
        s = "(end)";
        break;
    case A_LONG:
        append_long_text(s, a->a_w.w_long);
        break;
    case A_FLOAT:
        append_fixed(s, a->a_w.w_float, 2);
        break;
    case A_SYM:
        s = a->a_w.w_sym ? a->a_w.w_sym->s_name : "";
        break;
    case A_OBJ:
        s = object_class_name(a->a_w.w_obj);
        break;
    case A_SEMI:
        s = ";";
        break;
    case A_COMMA:
        s = ",";
        break;
    case A_DOLLAR:
        s = "$";
        append_long_text(s, a->a_w.w_long);
        break;
    case A_DOLLSYM:
        s = "$";
        s += a->a_w.w_sym ? a->a_w.w_sym->s_name : "";
        break;
    default:
        s = "?";
        break;
    }
    return into(t_atom_string, sizeof t_atom_string, s);
}

// Takes type and value apart, and a null w counts as 0, an empty name or no object. The leading '
// tells the symbol 12 from the long 12.
const char *attostr(short type, const union word *w)
{
    std::string s;
    switch (type) {
    case A_NOTHING:
        s = "(end)";
        break;
    case A_LONG:
        append_long_text(s, w ? w->w_long : 0);
        break;
    case A_SYM:
        s = "'";
        s += (w && w->w_sym) ? w->w_sym->s_name : "";
        break;
    case A_OBJ:
        s = "'";
        s += object_class_name(w ? w->w_obj : nullptr);
        break;
    case A_SEMI:
        s = ";";
        break;
    case A_COMMA:
        s = ",";
        break;
    case A_DOLLAR:
        s = "$";
        append_long_text(s, w ? w->w_long : 0);
        break;
    case A_DOLLSYM:
        s = "$";
        s += (w && w->w_sym) ? w->w_sym->s_name : "";
        break;
    default:
        s = "?";
        break;
    }
    return into(t_attostr, sizeof t_attostr, s);
}

// Types without a case leave buf as it was, so the caller should fill it beforehand. buf must hold
// the whole text and its terminator.
void atomprint(const t_atom *a, char *buf)
{
    if (!a || !buf)
        return;
    std::string s;
    switch (a->a_type) {
    case A_NOTHING:
        s = "None";
        break;
    case A_LONG:
        append_long_text(s, a->a_w.w_long);
        break;
    case A_FLOAT:
        append_fixed(s, a->a_w.w_float, 6);
        break;
    case A_SYM:
        s = a->a_w.w_sym ? a->a_w.w_sym->s_name : "";
        break;
    default:
        return;
    }
    std::memcpy(buf, s.c_str(), s.size() + 1);
}

// Like atomprint, but a float goes through trunc_long and prints without decimals, and a symbol
// leaves buf unchanged.
void atomintprint(const t_atom *a, char *buf)
{
    if (!a || !buf)
        return;
    std::string s;
    switch (a->a_type) {
    case A_NOTHING:
        s = "None";
        break;
    case A_LONG:
        append_long_text(s, a->a_w.w_long);
        break;
    case A_FLOAT:
        append_long_text(s, qib::trunc_long(a->a_w.w_float));
        break;
    default:
        return;
    }
    std::memcpy(buf, s.c_str(), s.size() + 1);
}

} // extern "C"

namespace qib {
namespace {

// appendatom's text of one atom, blank included; empty for the atoms it skips.
std::string append_form(const t_atom &a)
{
    std::string s;
    switch (a.a_type) {
    case A_LONG:
        append_long_text(s, a.a_w.w_long);
        break;
    case A_FLOAT:
        append_fixed(s, a.a_w.w_float, 6);
        break;
    // Appended to the empty string, never assigned: GCC 12 at -O3 sees a false overlap in an
    // assignment's copy here.
    case A_SYM:
        s.append(a.a_w.w_sym ? a.a_w.w_sym->s_name : "");
        break;
    case A_OBJ:
        s.append(object_class_name(a.a_w.w_obj));
        break;
    case A_DOLLAR:
        s.push_back('$');
        append_long_text(s, a.a_w.w_long);
        break;
    case A_DOLLSYM:
        s.push_back('$');
        s.append(a.a_w.w_sym ? a.a_w.w_sym->s_name : "");
        break;
    // Separators end up here and return before the blank is added, so they leave no gap in the
    // text.
    default:
        return s;
    }
    s.push_back(' ');
    return s;
}

// Each atom brings its own trailing blank, and the last one is taken off at the end: the long 1
// and the symbol foo give "1 " and "foo ", then "1 foo". A null av gives an empty text.
std::string atoms_plain_text(long ac, const t_atom *av)
{
    std::string s;
    for (long i = 0; av && i < ac; ++i)
        s += append_form(av[i]);
    if (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

} // namespace

std::string atom_text_with_blank(const t_atom *a) { return a ? append_form(*a) : std::string(); }

} // namespace qib

extern "C" {

// s must already be a terminated string, since the text goes at its end, and it must have room for
// the addition. The trailing blank stays, so repeated calls build a spaced list.
void appendatom(const t_atom *a, char *s)
{
    if (!a || !s)
        return;
    std::string t = append_form(*a);
    std::memcpy(s + std::strlen(s), t.c_str(), t.size() + 1);
}

// Returns the address of the terminator it wrote, so a caller can go on writing there without
// measuring the text.
char *atoms_totext(char *s, short ac, const t_atom *av)
{
    if (!s)
        return s;
    std::string t = atoms_plain_text(ac, av);
    std::memcpy(s, t.c_str(), t.size() + 1);
    return s + t.size();
}

// Returns the full length even when the text was cut, so a result of size or more means it did not
// fit. "1 foo" with size 5 stores "1 fo" and returns 5. A null s only measures.
long atoms_totext_sized(char *s, long size, long ac, const t_atom *av)
{
    std::string t = atoms_plain_text(ac, av);
    if (s && size > 0) {
        std::size_t n =
            t.size() < static_cast<std::size_t>(size - 1) ? t.size() : static_cast<std::size_t>(size - 1);
        std::memcpy(s, t.data(), n);
        s[n] = 0;
    }
    return static_cast<long>(t.size());
}

// The reverse of dollarprocess2: the dollar atom 1 becomes the symbol #1, and the dollar symbol 1x
// becomes #1x.
void atom_dedollar(t_atom *a)
{
    if (!a)
        return;
    if (a->a_type == A_DOLLAR) {
        std::string s = "#";
        append_long_text(s, a->a_w.w_long);
        a->a_type = A_SYM;
        a->a_w.w_sym = gensym(s.c_str());
    } else if (a->a_type == A_DOLLSYM) {
        std::string s = "#";
        s += a->a_w.w_sym ? a->a_w.w_sym->s_name : "";
        a->a_type = A_SYM;
        a->a_w.w_sym = gensym(s.c_str());
    }
}

t_atom_long atom_toint(const t_atom *a)
{
    if (!a)
        return 0;
    if (a->a_type == A_LONG)
        return a->a_w.w_long;
    if (a->a_type == A_FLOAT)
        return qib::trunc_long(a->a_w.w_float);
    return 0;
}

double atom_tofloat(const t_atom *a)
{
    if (!a)
        return 0;
    if (a->a_type == A_LONG)
        return static_cast<double>(a->a_w.w_long);
    if (a->a_type == A_FLOAT)
        return a->a_w.w_float;
    return 0;
}

// A bound counts only if its pointer is not null and its type is not zero; a symbol as bound
// counts as 0. The lower bound is tested first and returned at once, so with bounds 10 and 5 the
// value 7 gives 10.
t_atom_long aconstrain(t_atom_long n, const t_atom *amin, const t_atom *amax)
{
    if (amin && amin->a_type) {
        t_atom_long lo = atom_toint(amin);
        if (n < lo)
            return lo;
    }
    if (amax && amax->a_type) {
        t_atom_long hi = atom_toint(amax);
        return n < hi ? n : hi;
    }
    return n;
}

// Works as aconstrain does, in doubles. A NaN fails both comparisons, so it comes out as the upper
// bound if there is one and otherwise unchanged.
double fconstrain(double f, const t_atom *amin, const t_atom *amax)
{
    if (amin && amin->a_type) {
        double lo = atom_tofloat(amin);
        if (f < lo)
            return lo;
    }
    if (amax && amax->a_type) {
        double hi = atom_tofloat(amax);
        return f < hi ? f : hi;
    }
    return f;
}

} // extern "C"
