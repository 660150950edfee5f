// The evaluator shared by binbufs (packed memory) and atom arrays (atombufs, the binary
// patcher reader). The two differ only in their error texts and in "#i1"/"#f1" placeholders.
#include "message/eval.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "message/atomtext.h"
#include "message/read_once.h"
#include "message/upcalls.h"

namespace qib {

namespace {

// Depth of the LoadArguments standing on this thread. Above zero, a lone "$0" takes argv[0] and a
// message past the atom limit is sent shortened instead of dropped; being thread-local, it leaves
// evaluations on other threads alone.
thread_local int t_load_arguments = 0;

// Reads atoms from a copy of a binbuf's memory, bounded by the copy; when the memory is spent as
// it is read, the pages of types and values behind the reader go back to the system.
class PackedSource {
public:
    // Type bytes fill the memory up to onset and the values follow. An onset past the end is
    // clamped for the types only: vo_ keeps it, so the bound check in next() fails at the first
    // atom and none comes out.
    PackedSource(const char *mem, std::size_t size, std::size_t onset, bool spend = false)
        : mem_(mem), types_(onset < size ? onset : size), size_(size), vo_(onset)
    {
        if (spend) {
            types_read_ = ReadOnce(mem, types_);
            values_read_ = ReadOnce(mem + types_, size - types_);
        }
    }
    bool next(t_atom &a)
    {
        if (ti_ >= types_)
            return false;
        const int t = static_cast<unsigned char>(mem_[ti_]);
        if (t == 0)
            return false;
        const std::size_t sz = packed_value_size(t);
        // A value that would cross the end of the memory ends the reading as a zero type byte
        // does, so cut-off memory yields just its complete atoms.
        if (vo_ + sz > size_)
            return false;
        a.a_type = static_cast<short>(t);
        a.a_w.w_ptr = nullptr;
        switch (t) {
        case A_LONG:
        case A_DOLLAR:
            std::memcpy(&a.a_w.w_long, mem_ + vo_, 4);
            break;
        case A_FLOAT: {
            double d;
            std::memcpy(&d, mem_ + vo_, 8);
            a.a_w.w_float = static_cast<float>(d);
            break;
        }
        case A_SYM:
        case A_OBJ:
        case A_DOLLSYM:
            std::memcpy(&a.a_w.w_ptr, mem_ + vo_, sizeof(void *));
            break;
        default:
            break;
        }
        ++ti_;
        vo_ += sz;
        // By now a holds its own copy of the value, so the bytes behind may go. The value offset
        // is taken from types_, where values_read_ begins.
        types_read_.passed(ti_);
        values_read_.passed(vo_ - types_);
        return true;
    }

private:
    const char *mem_;
    std::size_t types_, size_, vo_;
    std::size_t ti_ = 0;
    ReadOnce types_read_, values_read_;
};

class ArraySource {
public:
    ArraySource(long count, const t_atom *atoms, bool spend = false)
        : atoms_(atoms), count_(atoms && count > 0 ? count : 0)
    {
        if (spend)
            read_ = ReadOnce(atoms, static_cast<std::size_t>(count_) * sizeof(t_atom));
    }
    bool next(t_atom &a)
    {
        // An A_NOTHING atom ends the array before count_ is reached.
        if (i_ >= count_ || atoms_[i_].a_type == A_NOTHING)
            return false;
        // The atom is copied out before passed(), which may turn its page into zeros.
        a = atoms_[i_++];
        read_.passed(static_cast<std::size_t>(i_) * sizeof(t_atom));
        return true;
    }

private:
    const t_atom *atoms_;
    long count_;
    long i_ = 0;
    ReadOnce read_;
};

bool is_separator(const t_atom &a) { return a.a_type == A_SEMI || a.a_type == A_COMMA; }

// The atom's text in error messages: packed evaluation dumps it, array evaluation prints it.
std::string error_text(const t_atom &a, bool packed)
{
    return packed ? attostr(a.a_type, &a.a_w) : atom_string(&a);
}

// Walks the atoms with one atom of lookahead: a is the current one and have tells whether it
// exists. r is the receiver, and while it is null the next word names one. In "; foo 1 2, bang"
// the semicolon clears r, foo is looked up, 1 2 goes out as a list, the comma keeps r and bang
// goes to foo too. The result is that of the last message sent, or null when none was.
template <class Source> void *evaluate(Source &src, bool packed, short argc, t_atom *argv, void *messto)
{
    static t_symbol *const s_int = gensym("int");
    static t_symbol *const s_float = gensym("float");
    static t_symbol *const s_list = gensym("list");
    // With argc at 0 the index checks below reject "$1" and up before argv is touched.
    if (argc < 0 || !argv)
        argc = 0;
    void *r = messto;
    void *result = nullptr;
    // Local to the call, so a message that starts another evaluation cannot overwrite the
    // arguments it was itself sent with.
    std::array<t_atom, kEvalMaxAtoms> msg;
    t_atom receiver{}; // the word that named the receiver, for reports
    t_atom a;
    bool have = src.next(a);
    // Stops at the separator without consuming it, so the main loop still sees whether the
    // receiver is dropped or kept.
    auto skip_message = [&] {
        while (have && !is_separator(a))
            have = src.next(a);
    };
    while (have) {
        if (a.a_type == A_SEMI) {
            r = nullptr;
            have = src.next(a);
            continue;
        }
        if (a.a_type == A_COMMA) {
            have = src.next(a);
            continue;
        }
        if (!r) {
            const t_atom name = a;
            receiver = name;
            have = src.next(a);
            t_symbol *s = nullptr;
            bool ok = true;
            std::string reported; // the name reported when nothing is bound
            switch (name.a_type) {
            case A_SYM:
                s = name.a_w.w_sym;
                reported = error_text(name, packed);
                break;
            case A_DOLLAR: {
                const long n = name.a_w.w_long;
                if (n < 1 || n > argc) {
                    qib_error("%s: argument out of range", error_text(name, packed).c_str());
                    ok = false;
                } else if (argv[n].a_type != A_SYM || !argv[n].a_w.w_sym) {
                    qib_error("%s: not a symbol", error_text(argv[n], packed).c_str());
                    ok = false;
                } else {
                    s = argv[n].a_w.w_sym;
                    reported = s->s_name;
                }
                break;
            }
            case A_DOLLSYM:
                s = getdollsym(name.a_w.w_sym, argc, argv);
                if (!s) {
                    qib_error("%s: argument out of range", error_text(name, packed).c_str());
                    ok = false;
                } else {
                    reported = s->s_name;
                }
                break;
            default:
                qib_error("%s: not a symbol", error_text(name, packed).c_str());
                ok = false;
                break;
            }
            if (ok && s) {
                r = symbol_thing(s);
                if (!r) {
                    qib_error("%s: no such object", reported.c_str());
                    ok = false;
                }
            }
            if (!ok)
                skip_message();
            continue;
        }
        // Assemble one message.
        int n = 0, words = 0;
        bool bad = false, overflow = false;
        while (have && !is_separator(a)) {
            ++words;
            // After a bad atom or an overflow the remaining words are still read and counted, but
            // not stored or reported, so the loop ends at the separator.
            if (!bad && !overflow) {
                t_atom out = a;
                switch (a.a_type) {
                case A_LONG:
                case A_FLOAT:
                    break;
                case A_SYM:
                    // out already equals a, and poundcheck writes to it only for a placeholder
                    // such as "#i1", so other words starting with "#" pass unchanged.
                    if (!packed && a.a_w.w_sym && a.a_w.w_sym->s_name[0] == '#')
                        poundcheck(a.a_w.w_sym->s_name + 1, &out);
                    break;
                case A_DOLLAR: {
                    const long k = a.a_w.w_long;
                    if (k >= 1 && k <= argc) {
                        out = argv[k];
                    } else if (k == 0 && t_load_arguments > 0 && argv) {
                        out = argv[0];
                    } else {
                        if (packed)
                            qib_error("\"$\" variable out of range");
                        else
                            qib_error("\"$\" variable out of range (%ld)", k);
                        // The message still goes out, with the atom turned into its own text: "$5"
                        // with two arguments becomes the symbol $5.
                        std::string nm = "$";
                        append_long_text(nm, static_cast<t_atom_long>(k));
                        out.a_type = A_SYM;
                        out.a_w.w_sym = gensym(nm.c_str());
                    }
                    break;
                }
                case A_DOLLSYM: {
                    t_symbol *s = getdollsym(a.a_w.w_sym, argc, argv);
                    if (!s) {
                        qib_error(packed ? "\"$\" variable out of range"
                                         : "\"$\" symbol variable out of range");
                        s = a.a_w.w_sym;
                    }
                    out.a_type = A_SYM;
                    out.a_w.w_sym = s;
                    break;
                }
                default:
                    if (packed)
                        qib_error("%s: bad argument", error_text(a, packed).c_str());
                    else
                        qib_error("bad argument (%d)", static_cast<int>(a.a_type));
                    bad = true;
                    break;
                }
                if (!bad) {
                    // The first 600 atoms stay in msg; the 601st sets overflow and is not stored.
                    if (n >= kEvalMaxAtoms)
                        overflow = true;
                    else
                        msg[static_cast<std::size_t>(n++)] = out;
                }
            }
            have = src.next(a);
        }
        if (overflow && t_load_arguments > 0 && !bad) {
            // A document's line past the limit still makes its box, from its first words, so
            // the boxes after it keep their numbers and the cords connect the boxes they name.
            std::string line = error_text(receiver, false);
            for (int k = 0; k < 3 && k < n; ++k)
                line += ' ' + error_text(msg[static_cast<std::size_t>(k)], false);
            qib_error("%s: a line of %d words, only the first %d kept", line.c_str(), words, kEvalMaxAtoms);
        } else if (overflow) {
            // Outside a load the whole message is dropped, but r stays, so a message after a comma
            // still reaches the same receiver.
            message_alert("Message stack overflow");
            continue;
        }
        if (bad || n == 0)
            continue;
        t_symbol *sel;
        t_atom *args = msg.data();
        short count = static_cast<short>(n);
        // A leading symbol is the selector and is taken off the arguments. A leading number stays
        // among them: "5" goes out as int with one argument, "5 6" as list with two.
        if (msg[0].a_type == A_SYM && msg[0].a_w.w_sym) {
            sel = msg[0].a_w.w_sym;
            ++args;
            --count;
        } else if (msg[0].a_type == A_LONG || msg[0].a_type == A_FLOAT) {
            sel = n == 1 ? (msg[0].a_type == A_LONG ? s_int : s_float) : s_list;
        } else {
            qib_error("badly formed message");
            continue;
        }
        result = typedmess(r, sel, count, args);
    }
    return result;
}

} // namespace

void *eval_packed(const char *mem, std::size_t size, std::size_t onset, short ac, t_atom *av, void *messto)
{
    if (!mem || size == 0)
        return nullptr;
    // A private copy: the messages sent may change or free the binbuf they come from.
    std::array<char, 1024> small;
    // Memory over 1024 bytes is copied to the heap; either buffer lives until evaluate has
    // returned.
    std::vector<char> big;
    char *copy = small.data();
    if (size > small.size()) {
        big.resize(size);
        copy = big.data();
    }
    std::memcpy(copy, mem, size);
    PackedSource src(copy, size, onset);
    return evaluate(src, true, ac, av, messto);
}

void *eval_packed_spending(const char *mem, std::size_t size, std::size_t onset, short ac, t_atom *av,
                           void *messto)
{
    if (!mem || size == 0)
        return nullptr;
    PackedSource src(mem, size, onset, true);
    return evaluate(src, true, ac, av, messto);
}

void *aeval_spending(long count, t_atom *atoms, short argc, t_atom *argv, void *messto)
{
    ArraySource src(count, atoms, true);
    return evaluate(src, false, argc, argv, messto);
}

namespace {
thread_local const t_binbuf *t_private_binbuf = nullptr;
thread_local const t_atom *t_private_atoms = nullptr;
} // namespace

// The destructor puts back the pointer this replaces, so nested objects must end in reverse order;
// is_private matches just the innermost one.
PrivateBinbuf::PrivateBinbuf(const t_binbuf *b) : previous_(t_private_binbuf) { t_private_binbuf = b; }
PrivateBinbuf::~PrivateBinbuf() { t_private_binbuf = previous_; }
bool PrivateBinbuf::is_private(const t_binbuf *b) { return b && b == t_private_binbuf; }

PrivateAtoms::PrivateAtoms(const t_atom *atoms) : previous_(t_private_atoms) { t_private_atoms = atoms; }
PrivateAtoms::~PrivateAtoms() { t_private_atoms = previous_; }
bool PrivateAtoms::is_private(const t_atom *atoms) { return atoms && atoms == t_private_atoms; }

void message_alert(const char *text) { g_message_up.alert(text); }

// A count, not a flag, so the end of an inner load leaves the outer one in force.
LoadArguments::LoadArguments() { ++t_load_arguments; }
LoadArguments::~LoadArguments() { --t_load_arguments; }

} // namespace qib

using namespace qib;

extern "C" {

void *eval(char **buf, long onset, short ac, t_atom *av, void *messto)
{
    if (!buf || !*buf || onset < 0)
        return nullptr;
    return eval_packed(*buf, sysmem_handlesize(buf), static_cast<std::size_t>(onset), ac, av, messto);
}

void *aeval(long count, t_atom *atoms, short argc, t_atom *argv, void *messto)
{
    // Unlike eval, this reads the caller's array in place, so it has to stay valid and unchanged
    // until the last message has returned.
    ArraySource src(count, atoms);
    return evaluate(src, false, argc, argv, messto);
}

// Replaces the leading digit of the name with the argument's text: "1-foo" with 74 in argv[1]
// gives 74-foo. One digit counts, so "12x" is argument 1 followed by 2x. Null comes back when the
// index exceeds argc or there are no arguments, even for "0".
t_symbol *getdollsym(t_symbol *s, short argc, t_atom *argv)
{
    if (!s || !argv || argc <= 0)
        return nullptr;
    const char *name = s->s_name;
    const int n = static_cast<unsigned char>(name[0]) - '0';
    if (n < 0 || n > argc)
        return nullptr;
    std::string composed = atom_string(&argv[n]);
    composed += name[0] ? name + 1 : "";
    if (composed.size() > 1031)
        composed.resize(1031);
    return gensym(composed.c_str());
}

// Takes the text after the "#". Just a letter i or f and one digit 1 to 9 match: "i1" makes a long
// 0 and "f2" a float 0, while "i0" and "i12" return 0 and leave a as it was.
short poundcheck(const char *name, t_atom *a)
{
    if (!name || !a)
        return 0;
    if ((name[0] == 'i' || name[0] == 'f') && name[1] >= '1' && name[1] <= '9' && !name[2]) {
        if (name[0] == 'i') {
            a->a_type = A_LONG;
            a->a_w.w_long = 0;
        } else {
            a->a_type = A_FLOAT;
            a->a_w.w_float = 0;
        }
        return 1;
    }
    return 0;
}

// True for "#0" to "#9" exactly; "#10" and "#i1" do not count.
short ispound(const t_atom *a)
{
    if (!a || a->a_type != A_SYM || !a->a_w.w_sym)
        return 0;
    const char *n = a->a_w.w_sym->s_name;
    return n[0] == '#' && n[1] >= '0' && n[1] <= '9' && !n[2];
}

} // extern "C"
