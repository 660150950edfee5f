// The atombuf: the counted atom array that holds a box's text, with its text conversion,
// re-typing, evaluation, searching and the writing of a box line.
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <qib/qib_files.h>

#include "message/atomtext.h"
#include "message/binbuf.h"
#include "message/cmdlex.h"
#include "message/eval.h"

using namespace qib;

namespace {

// Builds, edits, reads and saves atombufs, each a single block with a count followed by its atoms.
// A change of length means a new block: text and atom lists are gathered in a vector, make copies
// them into a fresh atombuf, and the caller's pointer is switched to it, which is why those calls
// take a t_atombuf **. Calls that keep the length, such as atombuf_set and atombuf_subst, write in
// place. Reading goes through a cursor that the caller holds and passes to the next, nextargv and
// moveargc calls.
constexpr long kBoxLineMax = 256;
// Not a limit: atombuf_text reports a text with more atoms than this but keeps them all.
constexpr long kTextChunk = 256;

// Used for both getbytes and freebytes, which must be given the same size, so a_argc must not
// change during a block's life.
std::size_t size_for(long n)
{
    return offsetof(t_atombuf, a_argv) + static_cast<std::size_t>(n) * sizeof(t_atom);
}

t_atombuf *make(const std::vector<t_atom> &atoms)
{
    return atombuf_new(static_cast<long>(atoms.size()), atoms.data());
}

// The exact comparison behind atombuf_match. Floats are compared by their bits, so 0.0 differs
// from -0.0 and a not-a-number equals an identical one. Types without a value, such as A_SEMI,
// need only agree in type.
bool same_value(const t_atom &a, const t_atom &b)
{
    if (a.a_type != b.a_type)
        return false;
    switch (a.a_type) {
    case A_LONG:
    case A_DOLLAR:
        return a.a_w.w_long == b.a_w.w_long;
    case A_FLOAT:
        return std::memcmp(&a.a_w.w_float, &b.a_w.w_float, sizeof(float)) == 0;
    case A_SYM:
    case A_OBJ:
    case A_DOLLSYM:
        return a.a_w.w_ptr == b.a_w.w_ptr;
    default:
        return true;
    }
}

// The looser comparison behind atombuf_subset: floats use ==, so 0.0 finds -0.0 and not-a-number
// finds nothing. Types other than long, float and symbol match on type alone.
bool search_value(const t_atom &a, const t_atom &b)
{
    if (a.a_type != b.a_type)
        return false;
    switch (a.a_type) {
    case A_LONG:
        return a.a_w.w_long == b.a_w.w_long;
    case A_FLOAT:
        return a.a_w.w_float == b.a_w.w_float;
    case A_SYM:
        return a.a_w.w_sym == b.a_w.w_sym;
    default:
        return true;
    }
}

// Joins two runs of atoms into a new atombuf and puts it in *x. The runs may lie inside the old
// block, so they are copied out before it is freed.
void combine(t_atombuf **x, const t_atom *before, long nb, const t_atom *after, long na, bool new_first,
             long nnew)
{
    std::vector<t_atom> v;
    v.reserve(static_cast<std::size_t>(nb + na));
    if (before && nb > 0)
        v.insert(v.end(), before, before + nb);
    if (after && na > 0)
        v.insert(v.end(), after, after + na);
    // Only the atoms just given are re-typed.
    const std::size_t from = new_first ? 0 : v.size() - static_cast<std::size_t>(nnew);
    // Appending 2 atoms to 3 starts at 5 - 2 = 3 and re-types entries 3 and 4; with new_first it
    // would be entries 0 and 1. Atoms already in the box keep their types.
    for (std::size_t i = from; i < from + static_cast<std::size_t>(nnew); ++i)
        retype_for_set(v[i]);
    t_atombuf *y = make(v);
    // Without memory the old atombuf stays in place, unchanged.
    if (!y)
        return;
    if (*x)
        atombuf_free(*x);
    *x = y;
}

} // namespace

extern "C" {

// A negative count is taken as 0, and a null argv gives zeroed atoms for the caller to fill in.
// The caller owns the block and releases it with atombuf_free.
t_atombuf *atombuf_new(long argc, const t_atom *argv)
{
    if (argc < 0)
        argc = 0;
    auto *x = reinterpret_cast<t_atombuf *>(getbytes(size_for(argc)));
    if (!x)
        return nullptr;
    x->a_argc = argc;
    if (argc > 0) {
        if (argv)
            std::memcpy(x->a_argv, argv, static_cast<std::size_t>(argc) * sizeof(t_atom));
        else
            std::memset(x->a_argv, 0, static_cast<std::size_t>(argc) * sizeof(t_atom));
    }
    return x;
}

void atombuf_free(t_atombuf *x)
{
    if (x)
        freebytes(x, size_for(x->a_argc < 0 ? 0 : x->a_argc));
}

short atombuf_count(const t_atombuf *x) { return x ? static_cast<short>(x->a_argc) : 0; }

// Replaces *x with the atoms of the text. Empty or missing text gives an atombuf of no atoms, not
// null. The old one is freed first, so unlike combine, a failed allocation leaves *x null.
void atombuf_text(t_atombuf **x, char **text, long size)
{
    if (!x)
        return;
    if (*x)
        atombuf_free(*x);
    *x = nullptr;
    std::vector<t_atom> atoms;
    if (text && *text && size > 0)
        lex_text(std::string_view(*text, static_cast<std::size_t>(size)), atoms);
    if (atoms.size() > static_cast<std::size_t>(kTextChunk))
        bug("atombuf_text"); // every atom is kept all the same
    *x = make(atoms);
}

// Answers 0 on success and 1 on failure. The handle is sized to the text exactly, with no
// terminating zero, so the caller must go by *size.
short atombuf_totext(const t_atombuf *x, char **h, long *size)
{
    if (!h) {
        if (size)
            *size = 0;
        return 1;
    }
    std::string text =
        x && x->a_argc > 0 ? atoms_to_message_text(x->a_argv, static_cast<std::size_t>(x->a_argc)) : "";
    // The lock state is saved here and put back on both ways out; the handle has to be unlocked to
    // be resized.
    long locked = sysmem_lockhandle(h, 0);
    if (sysmem_resizehandle(h, text.size())) {
        sysmem_resizehandle(h, 1);
        sysmem_lockhandle(h, locked);
        if (size)
            *size = 0;
        return 1;
    }
    if (!text.empty())
        std::memcpy(*h, text.data(), text.size());
    sysmem_lockhandle(h, locked);
    if (size)
        *size = static_cast<long>(text.size());
    return 0;
}

// Writes at most maxsize atoms but reports how many the text had: 10 atoms with a maxsize of 4
// store 4 and set *argc to 10. A caller must bound its own loop by maxsize.
void text_converttoatoms(const char *s, short *argc, t_atom *argv, short maxsize)
{
    if (!argc)
        return;
    *argc = 0;
    if (!s)
        return;
    std::vector<t_atom> atoms;
    lex_text(s, atoms);
    const std::size_t n = atoms.size() < static_cast<std::size_t>(maxsize > 0 ? maxsize : 0)
                              ? atoms.size()
                              : static_cast<std::size_t>(maxsize > 0 ? maxsize : 0);
    // The total is held to 32767 so that it fits the short.
    if (argv && n)
        std::memcpy(argv, atoms.data(), n * sizeof(t_atom));
    *argc = static_cast<short>(atoms.size() > 32767 ? 32767 : atoms.size());
}

void atoms_converttotext(char *s, short argc, const t_atom *argv, long maxsize)
{
    if (!s || maxsize <= 0)
        return;
    std::string text = argv && argc > 0 ? atoms_to_message_text(argv, static_cast<std::size_t>(argc)) : "";
    // One byte is kept for the terminator: with a maxsize of 8, at most 7 characters are copied
    // and the zero lands at s[7] or earlier.
    const std::size_t n = text.size() < static_cast<std::size_t>(maxsize - 1)
                              ? text.size()
                              : static_cast<std::size_t>(maxsize - 1);
    std::memcpy(s, text.data(), n);
    s[n] = 0;
}

// Bad offsets are reported, yet an atombuf is still made from whatever was decoded; a null binbuf
// gives one with no atoms. The last argument is ignored.
t_atombuf *atombuf_frombinbuf(t_binbuf *b, long offset1, long offset2, long)
{
    std::vector<t_atom> atoms;
    if (b && !binbuf_decode(b, atoms, offset1, offset2))
        qib_error("atombuf_frombinbuf: bad offsets (%ld, %ld)", offset1, offset2);
    return make(atoms);
}

void atombuf_set(t_atombuf *x, long start, long num)
{
    if (!x)
        return;
    // Zero for both means the whole atombuf.
    if (start == 0 && num == 0)
        num = x->a_argc;
    // Only the start moves, not the count: start -2 with num 3 re-types entries 0 to 2.
    if (start < 0)
        start = 0;
    for (long i = start; i < x->a_argc && i < start + num; ++i)
        retype_for_set(x->a_argv[i]);
}

// Even with nothing to add, combine builds a new block, so pointers into the old one, such as
// those from atombuf_nextargv, are stale afterwards.
void atombuf_append(t_atombuf **x, t_symbol *, short ac, const t_atom *av)
{
    if (!x)
        return;
    long old = *x ? (*x)->a_argc : 0;
    long n = av && ac > 0 ? ac : 0;
    combine(x, *x ? (*x)->a_argv : nullptr, old, av, n, false, n);
}

void atombuf_prepend(t_atombuf **x, t_symbol *, short ac, const t_atom *av)
{
    if (!x)
        return;
    long old = *x ? (*x)->a_argc : 0;
    long n = av && ac > 0 ? ac : 0;
    combine(x, av, n, *x ? (*x)->a_argv : nullptr, old, true, n);
}

// With no atoms given, the result is an empty atombuf rather than null.
void atombuf_replace(t_atombuf **x, t_symbol *, short ac, const t_atom *av)
{
    if (!x)
        return;
    long n = av && ac > 0 ? ac : 0;
    combine(x, av, n, nullptr, 0, true, n);
}

// Stores the atom as it is, without the re-typing that append, prepend and replace do; an index
// out of range is ignored.
void atombuf_subst(t_atombuf *x, const t_atom *a, long index)
{
    if (x && a && index >= 0 && index < x->a_argc)
        x->a_argv[index] = *a;
}

// Answers 0 while there are atoms and 1 at the end. The cursor moves only on success, and a null a
// skips an atom.
short atombuf_next(const t_atombuf *x, long *count, t_atom *a)
{
    if (!x || !count || *count < 0 || *count >= x->a_argc)
        return 1;
    if (a)
        *a = x->a_argv[*count];
    ++*count;
    return 0;
}

// The cursor has already passed the atom when its type turns out wrong, so a result of 1 may mean
// either the end or a skipped atom of another type.
short atombuf_nextsymbol(const t_atombuf *x, long *count, t_symbol **s)
{
    t_atom a;
    if (atombuf_next(x, count, &a) || a.a_type != A_SYM)
        return 1;
    if (s)
        *s = a.a_w.w_sym;
    return 0;
}

// Moves the cursor as atombuf_nextsymbol does; a float is not converted but refused.
short atombuf_nextint(const t_atombuf *x, long *count, t_atom_long *n)
{
    t_atom a;
    if (atombuf_next(x, count, &a) || a.a_type != A_LONG)
        return 1;
    if (n)
        *n = a.a_w.w_long;
    return 0;
}

short atombuf_firstatom(const t_atombuf *x, t_atom *a)
{
    long c = 0;
    return atombuf_next(x, &c, a);
}

long atombuf_nextargc(const t_atombuf *x, long count)
{
    if (!x || count < 0 || count >= x->a_argc)
        return 0;
    return x->a_argc - count;
}

// Gives the length of the run up to the next semicolon and moves the cursor past it. For "a b ; c"
// from 0 it answers 2 and sets the cursor to 3.
long atombuf_moveargc(const t_atombuf *x, long *count)
{
    if (!x || !count || *count < 0 || *count >= x->a_argc)
        return 0;
    for (long i = *count; i < x->a_argc; ++i) {
        if (x->a_argv[i].a_type == A_SEMI) {
            long n = i - *count;
            *count = i + 1;
            return n;
        }
    }
    // The last run has no semicolon, and the cursor stays at its start; calling again would answer
    // the same, so the caller must step on by itself.
    return x->a_argc - *count;
}

// Points into the block itself, so it is good only until the atombuf is freed or replaced.
t_atom *atombuf_nextargv(t_atombuf *x, long count)
{
    if (!x || count < 0 || count >= x->a_argc)
        return nullptr;
    return x->a_argv + count;
}

short atombuf_issym(const t_atombuf *x, t_symbol *s)
{
    return x && x->a_argc > 0 && x->a_argv[0].a_type == A_SYM && x->a_argv[0].a_w.w_sym == s;
}

// Bit 1 is set when the first atom is one of the two symbols below, bit 2 when a semicolon or
// comma stands before the last atom.
long atombuf_misc(const t_atombuf *x)
{
    if (!x || x->a_argc <= 0)
        return 0;
    long bits = 0;
    static t_symbol *const s_patcher = gensym("patcher");
    static t_symbol *const s_p = gensym("p");
    const t_atom &first = x->a_argv[0];
    if (first.a_type == A_SYM && (first.a_w.w_sym == s_patcher || first.a_w.w_sym == s_p))
        bits |= 1;
    // The last atom is left out, so "bang ;" does not set the bit but "1 , 2" does.
    for (long i = 0; i + 1 < x->a_argc; ++i)
        if (x->a_argv[i].a_type == A_SEMI || x->a_argv[i].a_type == A_COMMA)
            bits |= 2;
    return bits;
}

// A null atombuf counts as empty and so matches an argc of 0 or less.
short atombuf_match(const t_atombuf *x, long argc, const t_atom *argv)
{
    const long n = x ? x->a_argc : 0;
    if (argc < 0)
        argc = 0;
    if (n != argc)
        return 0;
    for (long i = 0; i < n; ++i)
        if (!argv || !same_value(x->a_argv[i], argv[i]))
            return 0;
    return 1;
}

// Looks for b2 as an unbroken run in b1: 2 3 is found in 1 2 3 at i = 1, but 1 3 is not. An empty
// atombuf on either side never matches.
short atombuf_subset(const t_atombuf *b1, const t_atombuf *b2)
{
    if (!b1 || !b2 || b1->a_argc <= 0 || b2->a_argc <= 0)
        return 0;
    for (long i = 0; i + b2->a_argc <= b1->a_argc; ++i) {
        long k = 0;
        while (k < b2->a_argc && search_value(b1->a_argv[i + k], b2->a_argv[k]))
            ++k;
        if (k == b2->a_argc)
            return 1;
    }
    return 0;
}

short atombuf_gethandle(long count, const t_atom *mv, t_atom_long ***h, long *n, t_symbol *s)
{
    return longs_to_handle(mv, count, s, h, n, s ? s->s_name : "", nullptr);
}

void *atombuf_eval(t_atombuf *x, short ac, t_atom *av, void *to)
{
    if (!x)
        return nullptr;
    if (ac <= 0 || !av)
        return aeval(x->a_argc, x->a_argv, 0, nullptr, to);
    // Entry 0 is a placeholder, so "$1" is av[0].
    std::vector<t_atom> args(static_cast<std::size_t>(ac) + 1);
    args[0].a_type = A_LONG;
    args[0].a_w.w_ptr = nullptr;
    std::memcpy(args.data() + 1, av, static_cast<std::size_t>(ac) * sizeof(t_atom));
    // ac counts only the caller's atoms, though args holds one more because of the placeholder.
    return aeval(x->a_argc, x->a_argv, ac, args.data(), to);
}

// Writes saved forms into ap, which must have room for the smaller of limit and the atom count.
void atombuf_save(const t_atombuf *x, t_atom *ap, long limit)
{
    if (!x || !ap)
        return;
    for (long i = 0; i < x->a_argc && i < limit; ++i) {
        t_atom out;
        if (!atom_saved_form(x->a_argv[i], out)) {
            // An object has no text of its own: it is saved as the text the writer gives it.
            std::string name = "(";
            name += atom_string(&x->a_argv[i]);
            name += ")";
            out.a_type = A_SYM;
            out.a_w.w_sym = gensym(name.c_str());
        }
        ap[i] = out;
    }
}

void atombuf_savebox(const t_atombuf *x, t_binbuf *w, t_symbol *what, long left, long top, long width,
                     long fontinfo, short hidden, short user)
{
    if (!w)
        return;
    long n = x ? x->a_argc : 0;
    // A longer text is cut to its first 256 atoms, with a warning; the box is still written.
    if (n > kBoxLineMax) {
        qib_warn("atombuf_savebox: buffer truncated");
        n = kBoxLineMax;
    }
    std::vector<t_atom> line;
    line.reserve(static_cast<std::size_t>(n) + 9);
    box_line_head(line, what, hidden, user);
    for (long d : {left, top, width, fontinfo})
        line_add_long(line, d);
    // The text begins after the head and the four numbers. The line is grown first and its address
    // taken afterwards, since resizing can move the storage.
    const std::size_t at = line.size();
    line.resize(at + static_cast<std::size_t>(n));
    if (n > 0)
        atombuf_save(x, line.data() + at, n);
    binbuf_insert_unbounded(w, line.data(), line.size());
}

void atombuf_print(const t_atombuf *) {}

// On success the caller owns the handle and releases it with read_dispose. Each way out after the
// open closes the file.
short readtohandle(const char *name, short volume, char ***h, long *size)
{
    const char *shown = name ? name : "";
    t_filehandle fh = nullptr;
    if (path_opensysfile(name, volume, &fh, 1)) {
        qib_error("%s: can't open", shown);
        return 1;
    }
    long long length = 0;
    sysfile_geteof(fh, &length);
    char **mem = sysmem_newhandle(static_cast<std::size_t>(length));
    if (!mem) {
        std::string msg = "Not enough memory to open ";
        msg += shown;
        message_alert(msg.c_str());
        sysfile_close(fh);
        return 1;
    }
    // Line ends become carriage returns, the system's own.
    if (short err = sysfile_readtextfile(fh, mem, 0, TEXT_LB_NATIVE)) {
        qib_error("%s: error %d reading file", shown, err);
        sysmem_freehandle(mem);
        sysfile_close(fh);
        return 1;
    }
    sysfile_close(fh);
    // Measured after the read, because converting line ends can change the length from that of the
    // file.
    if (size)
        *size = static_cast<long>(sysmem_handlesize(mem));
    // A caller that passes no h learns only the size, and the text is freed here.
    if (h)
        *h = mem;
    else
        sysmem_freehandle(mem);
    return 0;
}

void read_dispose(char **h)
{
    if (h)
        sysmem_freehandle(h);
}

} // extern "C"
