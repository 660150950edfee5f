// The quick reference: an object's attributes and methods as lines of text, one symbol a line.
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/classes.h"
#include "obex/obex.h"

namespace qib {
namespace {

// Builds the listing in two sorted parts, attributes first and messages after, and copies as many
// lines as fit into the caller's array. Each line is formatted as a string and then interned, so
// the caller gets symbols and has no text to free. Both parts are sorted through symbolarray_sort,
// which borrows a linked list for the work.
constexpr long kPublishedRoom = 256;

// Two decimals, so 0.5 gives "0.50", whatever the locale. to_chars writes no terminator, so the
// string is built from the range.
std::string format_float(double v)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    return std::string(buf, r.ptr);
}

// Gives, for example, "    position [int] (val = 12)". An unknown attribute gives an empty string,
// which the caller drops.
std::string attribute_line(void *x, t_symbol *name)
{
    t_attr *a = object_attr_get(x, name);
    if (!a)
        return {};
    t_symbol *type = attr_gettype(a);
    long size = attr_getsize(a);
    std::string line = "    " + std::string(name->s_name) + " [" + attr2qibtype(type)->s_name;
    // Closes the bracket opened above: a single value gives "[int]", four give "[int array[4]]".
    line += size < 2 ? "]" : " array[" + std::to_string(size) + "]]";
    bool canget = attr_usercanget(a) != 0;
    bool canset = attr_usercanset(a) != 0;
    if (canget) {
        long ac = 0;
        t_atom *av = nullptr;
        bool numeric_int = type == _sym_long || type == _sym_char;
        bool numeric_float = type == _sym_float32 || type == _sym_float64;
        // Attributes of other types, or whose getter fails, are listed without a value.
        if ((numeric_int || numeric_float || type == _sym_symbol) &&
            object_attr_getvalueof(x, name, &ac, &av) == 0) {
            line += " (val =";
            long shown = 0;
            if (type == _sym_symbol) {
                t_symbol *s = ac > 0 ? atom_getsym(av) : gensym("");
                line += ' ';
                line += s == gensym("") ? "<none>" : s->s_name;
                shown = 1;
            } else {
                // Shows at most four numbers; with six the line ends in " ...)" after the fourth.
                for (; shown < ac && shown < 4; ++shown)
                    line.append(" ").append(numeric_int ? std::to_string(atom_getlong(av + shown))
                                                        : format_float(atom_getfloat(av + shown)));
            }
            line += ac > shown ? " ...)" : ")";
            // The getter was handed a null pointer, so the atoms it allocated are released here.
            if (av && ac > 0)
                freebytes(av, static_cast<std::size_t>(ac) * sizeof(t_atom));
        }
    }
    if (canset && !canget)
        line += " (set)";
    else if (canget && !canset)
        line += " (get)";
    else if (!canget && !canset)
        line += " (get)";
    return line;
}

void sort_symbols(std::vector<t_symbol *> &v)
{
    if (!v.empty())
        symbolarray_sort(static_cast<long>(v.size()), v.data());
}

} // namespace
} // namespace qib

using namespace qib;

extern "C" {

t_symbol *attr2qibtype(t_symbol *type)
{
    if (type == _sym_char || type == _sym_long)
        return _sym_int;
    if (type == _sym_float32 || type == _sym_float64)
        return _sym_float;
    return type;
}

// Turns type codes into text: ARG_LONG then ARG_SYM gives "[int, symbol]". It stops at a zero code
// or after eight, and codes without a word are left out.
const char *obex_messlist_argstring(const char *types)
{
    if (!types || !types[0])
        return "";
    std::string out = "[";
    bool first = true;
    for (int i = 0; i < 8 && types[i]; ++i) {
        const char *word = nullptr;
        switch (types[i]) {
        case ARG_LONG:
            word = "int";
            break;
        case ARG_FLOAT:
            word = "float";
            break;
        case ARG_SYM:
        case ARG_SYM_OPT:
            word = "symbol";
            break;
        case ARG_LONG_OPT:
            word = "int [0]";
            break;
        case ARG_FLOAT_OPT:
            word = "float [0.]";
            break;
        case ARG_GIMME:
            word = "variable";
            break;
        default:
            break;
        }
        if (!word)
            continue;
        if (!first)
            out += ", ";
        out += word;
        first = false;
    }
    out += "]";
    // Interned: the text stays valid and is never overwritten.
    return gensym(out.c_str())->s_name;
}

// Answers 1 when a may stand before b, equal names included; linklist_sort relies on this
// yes-or-no form and not on strcmp's sign.
long symbol_compare(void *a, void *b)
{
    return std::strcmp(static_cast<t_symbol *>(a)->s_name, static_cast<t_symbol *>(b)->s_name) <= 0;
}

long quickref_symcompare(void *a, void *b) { return symbol_compare(a, b); }

// Sorts in place. If the list cannot be made it answers -1 and leaves the array's order as it was.
t_qib_err symbolarray_sort(long count, t_symbol **symbols)
{
    if (count <= 0 || !symbols)
        return 0;
    t_linklist *l = linklist_new();
    if (!l)
        return -1;
    for (long i = 0; i < count; ++i)
        linklist_append(l, symbols[i]);
    linklist_sort(l, symbol_compare);
    for (long i = 0; i < count; ++i)
        symbols[i] = static_cast<t_symbol *>(linklist_getindex(l, i));
    // Drops the list but not its items, since the symbols belong to the symbol table.
    linklist_chuck(l);
    return 0;
}

t_symbol **object_obex_quickref_n(void *x, long *count, t_symbol **symbols, long capacity)
{
    if (count)
        *count = 0;
    if (!symbols || capacity <= 0 || !is_obex_object(x))
        return symbols;
    std::vector<t_symbol *> lines;
    long n = 0;
    t_symbol **names = nullptr;
    if (object_attr_getnames(x, &n, &names) == 0 && n > 0) {
        // Copied so that the array from object_attr_getnames can be released at once.
        std::vector<t_symbol *> sorted(names, names + n);
        freebytes(names, static_cast<std::size_t>(n) * sizeof(t_symbol *));
        sort_symbols(sorted);
        lines.push_back(gensym(""));
        lines.push_back(gensym("Attributes:"));
        for (t_symbol *name : sorted) {
            std::string line = attribute_line(x, name);
            if (!line.empty())
                lines.push_back(gensym(line.c_str()));
        }
    }
    std::vector<t_symbol *> methods;
    static t_symbol *ps_assist = gensym("assist");
    static t_symbol *ps_preset = gensym("preset");
    // The message list ends at an entry with a null symbol. Directly called methods are left out,
    // as their arguments do not come as a message.
    for (t_messlist *m = static_cast<t_object *>(x)->o_messlist; m->m_sym; ++m) {
        if (m->m_type[0] == ARG_DIRECT || m->m_sym == ps_assist || m->m_sym == ps_preset)
            continue;
        std::string line = "    " + std::string(m->m_sym->s_name) + " " + obex_messlist_argstring(m->m_type);
        methods.push_back(gensym(line.c_str()));
    }
    sort_symbols(methods);
    // Begins the section only if the blank line and the heading both fit: with room for 256, 254
    // lines still pass and 255 do not.
    if (static_cast<long>(lines.size()) < capacity - 1) {
        lines.push_back(gensym(""));
        lines.push_back(gensym("Messages:"));
        for (t_symbol *m : methods) {
            if (static_cast<long>(lines.size()) >= capacity)
                break;
            lines.push_back(m);
        }
    }
    long used = std::min<long>(static_cast<long>(lines.size()), capacity);
    for (long i = 0; i < used; ++i)
        symbols[i] = lines[static_cast<std::size_t>(i)];
    if (count)
        *count = used;
    return symbols;
}

// The caller's array must have room for 256 symbols, as no size is passed in.
t_symbol **object_obex_quickref(void *x, long *count, t_symbol **symbols)
{
    return object_obex_quickref_n(x, count, symbols, kPublishedRoom);
}

} // extern "C"
