// The binbuf: a growable buffer of atoms in one handle (type bytes, an end mark, then the
// values), built by appending, read from and written to text, and evaluated as messages.
#include "message/binbuf.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <mutex>

#include "message/atomtext.h"
#include "message/cmdlex.h"
#include "kernel/dispatch.h"
#include "kernel/method_table.h"
#include "message/eval.h"
#include "message/read_once.h"
#include "message/upcalls.h"

// Keeps a list of atoms packed in one handle: type bytes from 0, a zero end mark after b_argc of
// them, padding up to b_onset, then the values without gaps up to b_size. binbuf_insq is where
// atoms are added, and the text, append and insert calls all lead to it after any re-typing of
// their own. Reading goes through read_one with a pair of cursors, a type index and a value
// offset, which must move together. The evaluation calls hand the packed memory to eval_packed,
// and the loading calls first try the content as a table of longs.
long g_binbuf_error = 0;
long g_binbuf_format = 0;
// argpad hands out this value and adds one, so the first evaluation gets 1000 as its entry 0 and
// the next 1001.
long g_qib_dollzerocount = 1000;

namespace qib {

namespace {

// An empty binbuf is four zero bytes: the end mark and padding, with b_onset and b_size both 4.
constexpr long kEmptySize = 4;

t_messlist *s_binbuf_class = nullptr;
std::once_flag s_binbuf_once;

// Methods take the receiver as void * and the count as a pointer-sized word, as dispatch calls them.
void *binbuf_set_method(void *x, t_symbol *s, std::intptr_t argc, t_atom *argv)
{
    binbuf_set(static_cast<t_binbuf *>(x), s, static_cast<short>(argc), argv);
    return nullptr;
}
void *binbuf_append_method(void *x, t_symbol *s, std::intptr_t argc, t_atom *argv)
{
    binbuf_append(static_cast<t_binbuf *>(x), s, static_cast<short>(argc), argv);
    return nullptr;
}

void binbuf_free_method(void *x) { binbuf_free(static_cast<t_binbuf *>(x)); }

// add_method is given no class, so these calls rely on following c_new, inside the setup that
// binbuf_new opens with c_setup and closes with c_install.
void binbuf_class_setup(long)
{
    c_new(gensym("binbuf"), reinterpret_cast<method>(binbuf_free_method), sizeof(t_binbuf), 1, 0);
    add_method<&binbuf_set_method>("set");
    add_method<&binbuf_append_method>("append");
}

// Checks the object, its handle and the memory behind the handle, as each may be missing after a
// failed allocation or binbuf_free.
bool valid(const t_binbuf *x) { return x && x->b_shit && *x->b_shit; }

// The pointer is cleared first, so the bytes of the union that a 4-byte long does not fill are
// defined. memcpy is needed because packed values need not be aligned.
void decode_value(int type, const char *p, t_atom &a)
{
    a.a_type = static_cast<short>(type);
    a.a_w.w_ptr = nullptr;
    switch (type) {
    case A_LONG:
    case A_DOLLAR:
        std::memcpy(&a.a_w.w_long, p, 4);
        break;
    case A_FLOAT: {
        double d;
        std::memcpy(&d, p, 8);
        a.a_w.w_float = static_cast<float>(d);
        break;
    }
    case A_SYM:
    case A_OBJ:
    case A_DOLLSYM:
        std::memcpy(&a.a_w.w_ptr, p, sizeof(void *));
        break;
    default:
        break;
    }
}

// Must stay the mirror of decode_value and of packed_value_size. Widening a float to double and
// back loses nothing.
void encode_value(const t_atom &a, char *p)
{
    switch (a.a_type) {
    case A_LONG:
    case A_DOLLAR:
        std::memcpy(p, &a.a_w.w_long, 4);
        break;
    case A_FLOAT: {
        double d = a.a_w.w_float;
        std::memcpy(p, &d, 8);
        break;
    }
    case A_SYM:
    case A_OBJ:
    case A_DOLLSYM:
        std::memcpy(p, &a.a_w.w_ptr, sizeof(void *));
        break;
    default:
        break;
    }
}

// Reads one atom at (type index, value offset relative to b_onset); false at the end or when
// the value would lie outside the used bytes.
bool read_one(const t_binbuf *x, long &ti, long &vo, t_atom &a)
{
    // On any failure the cursors and the atom stay as they were, so a caller can append more atoms
    // and carry on from the same place.
    if (!valid(x) || ti < 0 || vo < 0 || ti >= x->b_argc)
        return false;
    const char *m = *x->b_shit;
    // Read as unsigned, so a type byte of 128 or more does not turn negative.
    const int t = static_cast<unsigned char>(m[ti]);
    if (t == 0)
        return false;
    const long sz = static_cast<long>(packed_value_size(t));
    // Compares the end of the value with the bytes in use, not with the handle, which may be
    // larger after binbuf_insq grew it ahead of need.
    if (x->b_onset + vo + sz > x->b_size)
        return false;
    decode_value(t, m + x->b_onset + vo, a);
    ++ti;
    vo += sz;
    return true;
}

void *eval_binbuf(t_binbuf *x, short ac, t_atom *av, void *to)
{
    if (!valid(x))
        return nullptr;
    const auto size = static_cast<std::size_t>(x->b_size), onset = static_cast<std::size_t>(x->b_onset);
    // An ordinary binbuf can be evaluated again. Only one that PrivateBinbuf marks is used up, by
    // the branch below.
    if (!PrivateBinbuf::is_private(x))
        return eval_packed(*x->b_shit, size, onset, ac, av, to);
    // The pages read are given back as the evaluation goes: what is left of the binbuf reads as
    // empty, however the evaluation ends.
    struct Spent {
        t_binbuf *x;
        ~Spent() { binbuf_zero(x); }
    } spent{x};
    // The result is computed before spent is destroyed, so the binbuf is reset after the
    // evaluation has finished with its memory.
    return eval_packed_spending(*x->b_shit, size, onset, ac, av, to);
}

// The count of "$" arguments in an array of ac entries whose entry 0 serves "$0" symbols.
short arguments_of_entries(short ac, const t_atom *av)
{
    // Entry 0 is not counted as an argument: the ten entries from argpad give 9. A null or
    // one-entry array gives 0.
    return static_cast<short>(av && ac > 1 ? ac - 1 : 0);
}

// Evaluation with an argument array of ac entries whose entry 0 serves "$0" symbols.
void *eval_entries(t_binbuf *x, short ac, t_atom *av, void *to)
{
    return eval_binbuf(x, arguments_of_entries(ac, av), av, to);
}

// A "table" document's longs become a table window, which takes the handle.
void *table_from_longs(t_atom_long **h, long n)
{
    // On success the window owns the handle; on failure it is freed here. Either way the caller
    // must not free h.
    void *r = g_message_up.table_from_handle(h, n);
    if (!r)
        sysmem_freehandle(reinterpret_cast<char **>(h));
    return r;
}

std::vector<t_atom> chunk_from_text(std::string_view text, std::size_t &pos, bool separators_as_symbols,
                                    bool &more)
{
    std::vector<t_atom> chunk;
    chunk.reserve(kBinbufTextChunk);
    char token[QIB_TOKEN_BUFFER];
    t_atom a;
    more = false;
    // more turns true only when the chunk fills up. If the text ends exactly there, the next call
    // returns an empty chunk, which read_text_into takes as the end.
    while (chunk.size() < static_cast<std::size_t>(kBinbufTextChunk)) {
        if (!read_atom(text, pos, a, token))
            return chunk;
        if (separators_as_symbols && (a.a_type == A_SEMI || a.a_type == A_COMMA)) {
            // The symbol must be chosen before the type is overwritten, since the choice reads the
            // old type.
            a.a_w.w_sym = gensym(a.a_type == A_SEMI ? ";" : ",");
            a.a_type = A_SYM;
        }
        chunk.push_back(a);
    }
    more = true;
    return chunk;
}

// Reads the text in chunks of atoms, so no array for the whole text is built beside the binbuf.
// Missing or empty text is no error and gives 0. n must not exceed the bytes in *text.
short read_text_into(t_binbuf *x, char **text, long n, bool separators_as_symbols, bool spend = false)
{
    g_binbuf_error = 0;
    if (!text || !*text || n <= 0)
        return 0;
    std::string_view sv(*text, static_cast<std::size_t>(n));
    ReadOnce read = spend ? ReadOnce(sv.data(), sv.size()) : ReadOnce();
    std::size_t pos = 0;
    bool more = true;
    while (more) {
        // At this point everything before pos is already stored as atoms, so that part of the text
        // is no longer needed.
        read.passed(pos);
        std::vector<t_atom> chunk = chunk_from_text(sv, pos, separators_as_symbols, more);
        if (chunk.empty())
            break;
        // A failed insert empties the whole binbuf, including atoms that were there before the
        // call, so no half-read text is left.
        if (binbuf_insq(x, static_cast<long>(chunk.size()), chunk.data(), 1, 1)) {
            binbuf_clear(x);
            return 1;
        }
    }
    return 0;
}

// sysmem_resizehandle returns nonzero on failure; the handle is then cut to one byte and the size
// reported as 0. On success the text has no terminator, so its length comes only from size or the
// handle.
bool store_handle(char **h, const std::string &text, long *size)
{
    if (sysmem_resizehandle(h, text.size())) {
        sysmem_resizehandle(h, 1);
        if (size)
            *size = 0;
        return false;
    }
    if (!text.empty())
        std::memcpy(*h, text.data(), text.size());
    if (size)
        *size = static_cast<long>(text.size());
    return true;
}

// True while an outermost binbuf_binload runs; nested loads see it and leave the loadbang queue
// alone.
bool g_loader_inlowload = false;

} // namespace

// Adds to the end of out and does not clear it. The two start positions must describe the same
// atom, which is checked by adding up the value sizes before it.
bool binbuf_decode(const t_binbuf *x, std::vector<t_atom> &out, long from_type, long from_data)
{
    if (!valid(x))
        return false;
    if (from_type < 0 || from_type > x->b_argc || binbuf_value_offset(x, from_type) != from_data)
        return false;
    out.reserve(out.size() + static_cast<std::size_t>(x->b_argc - from_type));
    long ti = from_type, vo = from_data;
    t_atom a;
    while (read_one(x, ti, vo, a))
        out.push_back(a);
    return true;
}

// An index equal to b_argc is allowed and gives the end of the values. For a long, a float and a
// symbol, index 2 gives 4 + 8 = 12. The cost grows with the index, as sizes are added one by one.
long binbuf_value_offset(const t_binbuf *x, long type_index)
{
    if (!valid(x) || type_index < 0 || type_index > x->b_argc)
        return -1;
    const char *m = *x->b_shit;
    long off = 0;
    for (long i = 0; i < type_index; ++i)
        off += static_cast<long>(packed_value_size(static_cast<unsigned char>(m[i])));
    return off;
}

namespace {

// Atoms read front to back from an array, or from a binbuf where they lie.
class ArrayAtoms {
public:
    // A null array counts as empty, so next need not test the pointer.
    ArrayAtoms(const t_atom *atoms, long count) : atoms_(atoms), count_(atoms ? count : 0) {}
    bool next(t_atom &a)
    {
        if (i_ >= count_)
            return false;
        a = atoms_[i_++];
        return true;
    }
    void rewind(long to) { i_ = to; }
    long position() const { return i_; }

private:
    const t_atom *atoms_;
    long count_;
    long i_ = 0;
};

class BinbufAtoms {
public:
    explicit BinbufAtoms(const t_binbuf *x) : x_(x) {}
    bool next(t_atom &a) { return read_one(x_, ti_, vo_, a); }
    // Index and offset are saved as a pair, since the offset could otherwise only be found by
    // adding up sizes from the start.
    struct Place {
        long ti, vo;
    };
    void rewind(Place to)
    {
        ti_ = to.ti;
        vo_ = to.vo;
    }
    Place position() const { return {ti_, vo_}; }

private:
    const t_binbuf *x_;
    long ti_ = 0, vo_ = 0;
};

// The numbers after a first atom s, as a handle (see longs_to_handle). Reads the atoms twice,
// once to count the numbers and once to store them, so that nothing as large as the atoms is
// made beside the handle.
template <class Atoms>
short run_to_handle(Atoms atoms, t_symbol *s, t_atom_long ***h, long *n, const char *baggage,
                    const char *nomem)
{
    t_atom a;
    // 1 means the atoms do not start with s and nothing was allocated, so the caller can treat
    // them as something else. -1 means the memory was refused.
    if (!atoms.next(a) || a.a_type != A_SYM || a.a_w.w_sym != s)
        return 1;
    // Marks the place just after s, where the second pass starts again.
    const auto numbers = atoms.position();
    long run = 0;
    bool more = false;
    while (atoms.next(a)) {
        if (a.a_type != A_LONG) {
            more = true;
            break;
        }
        ++run;
    }
    // run may be 0, when s stands alone or is followed by something other than a long; the result
    // is then an empty handle and not an error.
    char **mem = sysmem_newhandle(static_cast<std::size_t>(run) * sizeof(t_atom_long));
    if (!mem) {
        if (nomem)
            post("%s", nomem);
        return -1;
    }
    auto *longs = reinterpret_cast<t_atom_long *>(*mem);
    // The loop below stops at run, so the atom that ended the count is not stored. For "table 1 2
    // foo" the handle gets 1 and 2, and the warning follows.
    atoms.rewind(numbers);
    for (long i = 0; i < run && atoms.next(a); ++i)
        longs[i] = a.a_w.w_long;
    if (more)
        qib_warn("extra baggage after %s", baggage);
    // Without h the caller wants only the count, so the handle has no owner and is freed at once.
    if (h)
        *h = reinterpret_cast<t_atom_long **>(mem);
    else
        sysmem_freehandle(mem);
    if (n)
        *n = run;
    return 0;
}

} // namespace

short longs_to_handle(const t_atom *mv, long count, t_symbol *s, t_atom_long ***h, long *n,
                      const char *baggage, const char *nomem)
{
    if (count <= 0)
        return 1;
    return run_to_handle(ArrayAtoms(mv, count), s, h, n, baggage, nomem);
}

short binbuf_longs_to_handle(const t_binbuf *x, t_symbol *s, t_atom_long ***h, long *n, const char *baggage,
                             const char *nomem)
{
    return run_to_handle(BinbufAtoms(x), s, h, n, baggage, nomem);
}

void line_add_sym(std::vector<t_atom> &line, t_symbol *s)
{
    t_atom a;
    a.a_type = A_SYM;
    a.a_w.w_sym = s;
    line.push_back(a);
}

void line_add_long(std::vector<t_atom> &line, long v)
{
    t_atom a;
    // Clears the whole union first, because the long may fill only part of it.
    a.a_w.w_ptr = nullptr;
    a.a_type = A_LONG;
    a.a_w.w_long = static_cast<t_atom_long>(v);
    line.push_back(a);
}

// The optional words stand between "#P" and the box name, so a hidden user box starts "#P hidden
// user" and then the name.
void box_line_head(std::vector<t_atom> &line, t_symbol *what, bool hidden, bool user)
{
    line_add_sym(line, gensym("#P"));
    if (hidden)
        line_add_sym(line, gensym("hidden"));
    if (user)
        line_add_sym(line, gensym("user"));
    line_add_sym(line, what);
}

bool atoms_are_document(const t_atom *atoms, std::size_t n)
{
    if (!atoms || n == 0 || atoms[0].a_type != A_SYM)
        return false;
    // Built once, on the first call that gets this far, so the later tests are plain pointer
    // comparisons.
    static t_symbol *const names[] = {gensym("qib"), gensym("#N"), gensym("new"), gensym("table")};
    for (t_symbol *s : names)
        if (atoms[0].a_w.w_sym == s)
            return true;
    return false;
}

void *atoms_loadeval(long count, t_atom *atoms, short ac, t_atom *av, bool table)
{
    // Lives until the function returns, so it covers both the table and the evaluation.
    LoadArguments load;
    t_atom_long **h = nullptr;
    long n = 0;
    // The table form is tried only when the caller asks for it, and only a result of 0 ends here;
    // otherwise the atoms are evaluated as messages.
    if (table && longs_to_handle(atoms, count, gensym("table"), &h, &n, "table", "no space for table") == 0)
        return table_from_longs(h, n);
    const short argc = arguments_of_entries(ac, av);
    // Atoms marked private are used up by the evaluation, so the caller must not read them
    // afterwards.
    if (PrivateAtoms::is_private(atoms))
        return aeval_spending(count, atoms, argc, av, nullptr);
    return aeval(count, atoms, argc, av, nullptr);
}

// Does what binbuf_text does, but gives the text up as it is read, so the caller must not use it
// again.
short binbuf_text_spending(t_binbuf *x, char **text, long n)
{
    if (!x)
        return 1;
    binbuf_clear(x);
    return read_text_into(x, text, n, false, true);
}

// Stores the atoms as one line: "#1" forms become dollar atoms and a semicolon is added at the
// end. It works on a copy because the caller's atoms are const, and it sets no limit on n. With n
// of 0 not even the semicolon is added.
void binbuf_insert_unbounded(t_binbuf *x, const t_atom *atoms, std::size_t n)
{
    if (!x || n == 0)
        return;
    std::vector<t_atom> v(atoms, atoms + n);
    for (auto &a : v)
        retype_for_insert(a);
    t_atom semi{};
    semi.a_type = A_SEMI;
    v.push_back(semi);
    binbuf_insq(x, static_cast<long>(v.size()), v.data(), 1, 1);
}

} // namespace qib

using namespace qib;

extern "C" {

// The class is set up on the first call only, even if several threads arrive together. If that
// leaves no class, this and later calls return null.
t_binbuf *binbuf_new(void)
{
    std::call_once(s_binbuf_once, [] {
        c_setup(nullptr, nullptr, 0, nullptr);
        binbuf_class_setup(0);
        c_install(&s_binbuf_class);
    });
    if (!s_binbuf_class)
        return nullptr;
    auto *x = static_cast<t_binbuf *>(c_newobject(s_binbuf_class));
    if (!x)
        return nullptr;
    x->b_shit = sysmem_newhandleclear(kEmptySize);
    if (!x->b_shit) {
        // The object exists but has no handle here; binbuf_free checks for that, so the object can
        // be released in the normal way.
        freeobject(x);
        return nullptr;
    }
    x->b_onset = kEmptySize;
    x->b_size = kEmptySize;
    x->b_argc = 0;
    return x;
}

// Frees the handle, not the object. Clearing the pointer makes a second call harmless and lets
// valid reject the binbuf from then on.
void binbuf_free(t_binbuf *x)
{
    if (x && x->b_shit) {
        sysmem_freehandle(x->b_shit);
        x->b_shit = nullptr;
    }
}

// Gives the memory back down to the four bytes of an empty binbuf; binbuf_zero keeps it.
void binbuf_clear(t_binbuf *x)
{
    if (!x || !x->b_shit)
        return;
    sysmem_resizehandle(x->b_shit, kEmptySize);
    std::memset(*x->b_shit, 0, kEmptySize);
    x->b_onset = kEmptySize;
    x->b_size = kEmptySize;
    x->b_argc = 0;
}

// Only the first byte is written: with the end mark at index 0 the old types behind it are never
// reached. The handle keeps its size, so later appends can use the room again.
void binbuf_zero(t_binbuf *x)
{
    if (!valid(x))
        return;
    (*x->b_shit)[0] = 0;
    x->b_onset = kEmptySize;
    x->b_size = kEmptySize;
    x->b_argc = 0;
}

// Appends argc atoms without re-typing them. Returns 0 also when there is nothing to add, and -1
// when memory runs out, with the fields still describing the old content.
long binbuf_insq(t_binbuf *x, long argc, const t_atom *argv, short morespace, short dontgrow)
{
    if (!valid(x) || argc <= 0 || !argv)
        return 0;
    long vbytes = 0;
    for (long i = 0; i < argc; ++i)
        vbytes += static_cast<long>(packed_value_size(argv[i].a_type));
    // Room for old types, new types and the end mark, rounded up to a multiple of 4: five atoms in
    // an empty binbuf need 6 bytes and get 8.
    long need = (x->b_argc + argc + 1 + 3) & ~3L;
    long onset = x->b_onset;
    if (need > onset) {
        // Adds about a quarter more type space, so that not every append has to shift the values:
        // a need of 64 becomes 80, still a multiple of 4.
        if (morespace)
            need += (need / 16) * 4;
        onset = need;
    }
    const long moved = onset - x->b_onset;
    const long newsize = x->b_size + moved + vbytes;
    const long have = static_cast<long>(sysmem_handlesize(x->b_shit));
    // With dontgrow set, the handle is resized only when it is too small, and then ahead of need.
    // Without it, the handle is set to exactly the new size.
    if (!dontgrow || have < newsize) {
        // Growing by a fraction keeps long reads linear; b_size stays the bytes in use.
        long target = newsize;
        if (dontgrow && newsize > have)
            target = newsize + newsize / 2;
        // If the larger size is refused, the exact size is tried before giving up.
        if (sysmem_resizehandle(x->b_shit, static_cast<std::size_t>(target)) &&
            (target == newsize || sysmem_resizehandle(x->b_shit, static_cast<std::size_t>(newsize)))) {
            qib_warn("couldn't grow binbuf to %ld", newsize);
            g_binbuf_error = 1;
            return -1;
        }
    }
    // Fetched only now, because resizing may have moved the memory.
    char *m = *x->b_shit;
    if (moved > 0) {
        // The values must move before the gap is zeroed, since the gap covers the place where they
        // started.
        std::memmove(m + onset, m + x->b_onset, static_cast<std::size_t>(x->b_size - x->b_onset));
        std::memset(m + x->b_onset, 0, static_cast<std::size_t>(moved));
    }
    char *values = m + x->b_size + moved;
    for (long i = 0; i < argc; ++i) {
        const t_atom &a = argv[i];
        m[x->b_argc + i] = static_cast<char>(a.a_type);
        encode_value(a, values);
        values += packed_value_size(a.a_type);
    }
    m[x->b_argc + argc] = 0;
    x->b_argc += argc;
    x->b_size = newsize;
    x->b_onset = onset;
    return 0;
}

// Clears first, so an argc of 0 leaves an empty binbuf.
void binbuf_set(t_binbuf *x, t_symbol *s, short argc, const t_atom *argv)
{
    binbuf_clear(x);
    binbuf_append(x, s, argc, argv);
}

// Symbols are re-typed on a copy before they are stored: ";" becomes a separator, "$1" a dollar
// atom, and "\;" the plain symbol ";". No semicolon is added, unlike in binbuf_insert.
void binbuf_append(t_binbuf *x, t_symbol *, short argc, const t_atom *argv)
{
    if (!x || argc <= 0 || !argv)
        return;
    std::vector<t_atom> v(argv, argv + argc);
    for (auto &a : v)
        retype_for_set(a);
    binbuf_insq(x, argc, v.data(), 1, 1);
}

void binbuf_insert(t_binbuf *x, t_symbol *, short argc, const t_atom *argv)
{
    if (!x || argc < 1 || !argv)
        return;
    // The cut is made before the closing semicolon is added, so a shortened line still ends
    // properly.
    if (argc > kBinbufInsertMax) {
        qib_warn("message too long");
        argc = kBinbufInsertMax;
    }
    binbuf_insert_unbounded(x, argv, static_cast<std::size_t>(argc));
}

void binbuf_valistinsert(t_binbuf *x, const char *fmt, va_list ap)
{
    t_atom atoms[kTypedAtomsMax];
    short n = atoms_from_types(fmt, ap, atoms);
    binbuf_insert(x, nullptr, n, atoms);
}

void binbuf_vinsert(t_binbuf *x, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    binbuf_valistinsert(x, fmt, ap);
    va_end(ap);
}

// Goes through binbuf_append, so the symbol is re-typed too: ";" is stored as a separator, not as
// a symbol.
void binbuf_addsym(t_binbuf *x, t_symbol *s)
{
    t_atom a;
    a.a_type = A_SYM;
    a.a_w.w_sym = s;
    binbuf_append(x, nullptr, 1, &a);
}

void binbuf_inshandle(t_binbuf *x, t_atom_long **h, long n)
{
    if (!x || !h || !*h || n <= 0)
        return;
    // n is cut to the longs the handle really holds: 40 bytes of 4-byte longs allow 10.
    const long avail =
        static_cast<long>(sysmem_handlesize(reinterpret_cast<char **>(h)) / sizeof(t_atom_long));
    if (n > avail)
        n = avail;
    t_atom chunk[128];
    for (long i = 0; i < n;) {
        long k = 0;
        for (; k < 128 && i < n; ++k, ++i) {
            chunk[k].a_type = A_LONG;
            chunk[k].a_w.w_long = (*h)[i];
        }
        // A failure stops here but keeps the chunks already stored.
        if (binbuf_insq(x, k, chunk, 1, 1))
            return;
    }
}

// Writes the line "qib v2;", whose first word is one of those atoms_are_document accepts.
void binbuf_version(t_binbuf *x) { binbuf_vinsert(x, "ss", gensym("qib"), gensym("v2")); }

// Replaces the content, and ";" and "," in the text become separators that split messages on
// evaluation.
short binbuf_text(t_binbuf *x, char **text, long n)
{
    if (!x)
        return 1;
    binbuf_clear(x);
    return read_text_into(x, text, n, false);
}

// Adds to the content and keeps ";" and "," as symbols, so they do not split messages.
short binbuf_addtext(t_binbuf *x, char **text, long n)
{
    if (!x)
        return 1;
    return read_text_into(x, text, n, true);
}

short binbuf_totext(t_binbuf *x, char **h, long *size)
{
    if (!h) {
        if (size)
            *size = 0;
        return 1;
    }
    std::vector<t_atom> atoms;
    // The result is not tested: an unusable binbuf gives no atoms, so the handle gets an empty
    // text and the call succeeds.
    binbuf_decode(x, atoms);
    long locked = sysmem_lockhandle(h, 1);
    bool ok = store_handle(h, atoms_to_message_text(atoms.data(), atoms.size()), size);
    // Puts back the lock state found on entry, whatever store_handle returned.
    sysmem_lockhandle(h, locked);
    return ok ? 0 : 1;
}

// Start with index and offset at 0 and pass the same two variables to each call. They advance only
// on success; at the end the atom becomes A_NOTHING and the result is 1.
short binbuf_getatom(t_binbuf *x, long *index, long *offset, t_atom *a)
{
    if (!a)
        return 1;
    if (!index || !offset || !read_one(x, *index, *offset, *a)) {
        a->a_type = A_NOTHING;
        a->a_w.w_ptr = nullptr;
        return 1;
    }
    return 0;
}

short binbuf_getlong(t_binbuf *x, long *index, long *offset, t_atom_long *n)
{
    t_atom a;
    // An atom of another type also gives 1, but the cursors have moved past it by then, so a
    // caller who wants it must save them first.
    if (binbuf_getatom(x, index, offset, &a) || a.a_type != A_LONG)
        return 1;
    if (n)
        *n = a.a_w.w_long;
    return 0;
}

short binbuf_getsemi(t_binbuf *x, long *index, long *offset)
{
    t_atom a;
    if (binbuf_getatom(x, index, offset, &a) || a.a_type != A_SEMI)
        return 1;
    return 0;
}

void binbuf_firstatom(t_binbuf *x, t_atom *a)
{
    long i = 0, o = 0;
    binbuf_getatom(x, &i, &o, a);
}

// Counts separators as atoms too.
long binbuf_countatoms(const t_binbuf *x) { return x ? x->b_argc : 0; }

short binbuf_issym(t_binbuf *x, t_symbol *s)
{
    if (!valid(x))
        return 0;
    t_atom a;
    binbuf_firstatom(x, &a);
    return a.a_type == A_SYM && a.a_w.w_sym == s;
}

// Adds up two flags: 1 if the first atom is one of the two symbols below, 2 if there is a
// separator anywhere. "patcher 1;" gives 3.
long binbuf_misc(t_binbuf *x)
{
    std::vector<t_atom> atoms;
    if (!binbuf_decode(x, atoms) || atoms.empty())
        return 0;
    long bits = 0;
    static t_symbol *const s_patcher = gensym("patcher");
    static t_symbol *const s_p = gensym("p");
    if (atoms[0].a_type == A_SYM && (atoms[0].a_w.w_sym == s_patcher || atoms[0].a_w.w_sym == s_p))
        bits |= 1;
    for (auto &a : atoms)
        if (a.a_type == A_SEMI || a.a_type == A_COMMA)
            bits |= 2;
    return bits;
}

} // extern "C"

namespace qib {
namespace {

bool same_atom_value(const t_atom &a, const t_atom &b)
{
    // The type must match first, so the long 1 and the float 1. are different.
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

} // namespace
} // namespace qib

extern "C" {

// Looks for the atoms of b2 as one unbroken run in b1: 2 3 is found in 1 2 3, but 1 3 is not. An
// empty b1 gives 0 even if b2 is empty too.
short binbuf_subset(t_binbuf *b1, t_binbuf *b2)
{
    std::vector<t_atom> hay, needle;
    binbuf_decode(b1, hay);
    binbuf_decode(b2, needle);
    if (hay.empty())
        return 0;
    if (needle.empty())
        return 1;
    // The bound is written as a sum because the sizes are unsigned, and subtracting would wrap
    // round when needle is the longer one.
    for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i) {
        std::size_t k = 0;
        while (k < needle.size() && same_atom_value(hay[i + k], needle[k]))
            ++k;
        if (k == needle.size())
            return 1;
    }
    return 0;
}

// Copies from the given position to the end, using a pair of cursors such as binbuf_getatom
// leaves. The new binbuf belongs to the caller.
t_binbuf *binbuf_copyfrom(t_binbuf *x, long typeonset, long stuffonset, long)
{
    std::vector<t_atom> atoms;
    if (!binbuf_decode(x, atoms, typeonset, stuffonset)) {
        qib_error("binbuf_copyfrom: bad offsets (%ld, %ld)", typeonset, stuffonset);
        return nullptr;
    }
    t_binbuf *y = binbuf_new();
    if (!y)
        return nullptr;
    y->b_ob = x->b_ob;
    // Both flags are 0, so the copy gets a handle of exactly the size it needs.
    if (!atoms.empty() && binbuf_insq(y, static_cast<long>(atoms.size()), atoms.data(), 0, 0)) {
        freeobject(y);
        return nullptr;
    }
    return y;
}

// Removes the atoms from fromType up to but not including toType. The data offsets must match the
// type indexes, or nothing changes and an error is posted.
void binbuf_delete(t_binbuf *x, long fromType, long toType, long fromData, long toData)
{
    if (!valid(x))
        return;
    if (fromType < 0 || toType < fromType || toType > x->b_argc ||
        binbuf_value_offset(x, fromType) != fromData || binbuf_value_offset(x, toType) != toData) {
        qib_error("binbuf_delete: bad offsets (%ld-%ld, %ld-%ld)", fromType, toType, fromData, toData);
        return;
    }
    const long k = toType - fromType;
    const long d = toData - fromData;
    if (k == 0)
        return;
    char *m = *x->b_shit;
    // Closes the gap in the types. The end mark is not moved along but written again below.
    std::memmove(m + fromType, m + toType, static_cast<std::size_t>(x->b_argc - toType));
    x->b_argc -= k;
    m[x->b_argc] = 0;
    const long onset = x->b_onset;
    std::memmove(m + onset + fromData, m + onset + toData,
                 static_cast<std::size_t>(x->b_size - (onset + toData)));
    // The number of value bytes left once the deleted ones are gone.
    const long values = x->b_size - onset - d;
    // The values then slide down by the number of deleted atoms, rounded to even: 3 atoms move
    // them by 2. As that is never more than k, the remaining types and the end mark still fit
    // below b_onset.
    const long mv = k & ~1L;
    std::memmove(m + onset - mv, m + onset, static_cast<std::size_t>(values));
    x->b_onset = onset - mv;
    x->b_size = x->b_onset + values;
    // b_size can drop below four: deleting two separators that were the whole content leaves
    // b_onset and b_size at 2. The handle still keeps four bytes, as in an empty binbuf.
    sysmem_resizehandle(x->b_shit, static_cast<std::size_t>(x->b_size < kEmptySize ? kEmptySize : x->b_size));
}

void binbuf_toscrap(t_binbuf *x)
{
    char **h = sysmem_newhandle(0);
    if (!h)
        return;
    if (binbuf_writetohandle(x, h) == 0) {
        std::string bytes(*h, sysmem_handlesize(h));
        g_message_up.scrap_put(bytes);
    }
    sysmem_freehandle(h);
}

// The old content survives if there is no scrap or no memory for it; after that it is replaced, or
// lost if reading fails.
short binbuf_fromscrap(t_binbuf *x)
{
    std::string bytes;
    if (!g_message_up.scrap_get(bytes))
        return 1;
    char **h = sysmem_newhandle(bytes.size());
    if (!h)
        return 1;
    if (!bytes.empty())
        std::memcpy(*h, bytes.data(), bytes.size());
    binbuf_clear(x);
    short r = binbuf_newread(x, "clipboard", h, static_cast<long>(bytes.size()));
    sysmem_freehandle(h);
    return r;
}

short binbuf_writetohandle(t_binbuf *x, char **h) { return g_message_up.binary_to_handle(x, h); }

short binbuf_newread(t_binbuf *x, const char *name, char **h, long size)
{
    // A nonzero result means failure, and the binbuf is then cleared so that nothing half read
    // remains.
    if (g_message_up.binary_from_handle(x, name, h, size)) {
        binbuf_clear(x);
        qib_error("%s: error reading file", name ? name : "");
        return 1;
    }
    return 0;
}

// Fills all ten entries of outav: a fresh number in entry 0, the given atoms from entry 1, and
// long zeros in the rest. Two atoms land in entries 1 and 2, and 3 to 9 become 0; input beyond
// nine atoms is dropped.
void argpad(short inac, const t_atom *inav, short *outac, t_atom *outav)
{
    if (!outav)
        return;
    outav[0].a_type = A_LONG;
    outav[0].a_w.w_ptr = nullptr;
    // Atomic, so that evaluations on different threads get different numbers. Relaxed order is
    // enough, since nothing else depends on the counter.
    outav[0].a_w.w_long =
        static_cast<t_atom_long>(__atomic_fetch_add(&g_qib_dollzerocount, 1, __ATOMIC_RELAXED));
    for (int i = 1; i < 10; ++i) {
        if (inav && i <= inac) {
            outav[i] = inav[i - 1];
        } else {
            outav[i].a_type = A_LONG;
            outav[i].a_w.w_ptr = nullptr;
            outav[i].a_w.w_long = 0;
        }
    }
    if (outac)
        *outac = 10;
}

// Arguments are given from entry 0 on, without a place for "$0"; argpad shifts them by one and
// fills the rest, so a missing argument reads as 0.
void *binbuf_eval(t_binbuf *x, short ac, t_atom *av, void *to)
{
    t_atom pad[10];
    short n = 0;
    argpad(ac, av, &n, pad);
    return eval_entries(x, n, pad, to);
}

// Unlike binbuf_eval, av goes on as it is: entry 0 must already serve "$0", and ac counts it. The
// lockout is set for the whole evaluation and then put back.
void *binbuf_make(t_binbuf *x, short ac, t_atom *av, void *to)
{
    long old = lockout_set(1);
    void *r = eval_entries(x, ac, av, to);
    lockout_set(old);
    return r;
}

void *binbuf_bang(t_binbuf *x) { return eval_binbuf(x, 0, nullptr, nullptr); }

// The argument goes in entry 1, because entry 0 is kept for "$0" and is a long 0 here. The count
// of 1 leaves entry 0 out.
void *binbuf_int(t_binbuf *x, t_atom_long n)
{
    t_atom av[2] = {};
    av[0].a_type = A_LONG;
    av[1].a_type = A_LONG;
    av[1].a_w.w_long = n;
    return eval_binbuf(x, 1, av, nullptr);
}

void *binbuf_float(t_binbuf *x, double f)
{
    t_atom av[2] = {};
    av[0].a_type = A_LONG;
    av[1].a_type = A_FLOAT;
    av[1].a_w.w_float = static_cast<float>(f);
    return eval_binbuf(x, 1, av, nullptr);
}

void *binbuf_fixfix(t_binbuf *x, t_atom_long n1, t_atom_long n2)
{
    t_atom av[3] = {};
    av[0].a_type = A_LONG;
    av[1].a_type = A_LONG;
    av[1].a_w.w_long = n1;
    av[2].a_type = A_LONG;
    av[2].a_w.w_long = n2;
    return eval_binbuf(x, 2, av, nullptr);
}

short binbuf_chkload(t_binbuf *x)
{
    if (!valid(x))
        return 0;
    t_atom a;
    binbuf_firstatom(x, &a);
    return atoms_are_document(&a, 1) ? 1 : 0;
}

short binbuf_gethandle(t_binbuf *x, t_atom_long ***h, long *n, t_symbol *s)
{
    return binbuf_longs_to_handle(x, s, h, n, "table", "no space for table");
}

// A binbuf that starts with the symbol table becomes a table window, and ac, av and to are not
// used. Anything else is evaluated, with av laid out as for binbuf_make.
void *binbuf_loadeval(t_binbuf *x, short ac, t_atom *av, void *to)
{
    LoadArguments load;
    t_atom_long **h = nullptr;
    long n = 0;
    if (binbuf_gethandle(x, &h, &n, gensym("table")) == 0)
        return table_from_longs(h, n);
    return eval_entries(x, ac, av, to);
}

// Takes over x and frees it whether or not the load worked, so the caller must not use it again.
void *binbuf_binload(t_binbuf *x, const char *name, short ac, t_atom *av)
{
    long old = lockout_set(1);
    g_qib_memislow = 0;
    // A load may start another one. Only the outermost clears the loadbang queue at the start and
    // handles it at the end.
    const bool nested = g_loader_inlowload;
    if (!nested) {
        g_message_up.loadbang_clearqueue();
        g_loader_inlowload = true;
    }
    void *r = binbuf_loadeval(x, ac, av, nullptr);
    const long low = g_qib_memislow;
    if (low && r) {
        // Only the value 1 posts the message; other nonzero values drop the result silently.
        if (low == 1)
            qib_error("%s: can't load, out of memory", name ? name : "");
        if (is_live_object(r))
            freeobject(r);
        r = nullptr;
    }
    if (x)
        freeobject(x);
    // The lockout is put back before the queue is worked off.
    lockout_set(old);
    if (nested)
        return r;
    g_loader_inlowload = false;
    // After a load that ran low on memory the queued loadbangs are dropped, not sent.
    if (low)
        g_message_up.loadbang_clearqueue();
    else
        g_message_up.loadbang_dequeue();
    return r;
}

// Writes one box line into w: the head, the four numbers, then the atoms of x in saved form. An
// atom without a saved form is reported and left out, and the rest of the line is still written.
void binbuf_savebox(t_binbuf *x, t_binbuf *w, t_symbol *what, long d1, long d2, long d3, long d4,
                    short hidden, short user)
{
    if (!w)
        return;
    std::vector<t_atom> atoms;
    binbuf_decode(x, atoms);
    if (atoms.size() > static_cast<std::size_t>(kBinbufInsertMax)) {
        qib_warn("binbuf_savebox: buffer truncated");
        atoms.resize(kBinbufInsertMax);
    }
    std::vector<t_atom> line;
    box_line_head(line, what, hidden, user);
    for (long d : {d1, d2, d3, d4})
        line_add_long(line, d);
    for (auto &a : atoms) {
        t_atom out;
        if (atom_saved_form(a, out))
            line.push_back(out);
        else
            bug("binbuf_dump");
    }
    // The atoms were cut to the limit before the head and numbers came in front, so the line may
    // be longer than binbuf_insert takes. The unbounded form avoids a second cut.
    binbuf_insert_unbounded(w, line.data(), line.size());
}

// Prints eight atoms a line, so 20 atoms take three lines after the heading.
void binbuf_print(t_binbuf *x)
{
    std::vector<t_atom> atoms;
    binbuf_decode(x, atoms);
    post("prbuf:");
    for (std::size_t i = 0; i < atoms.size(); i += 8) {
        std::string line;
        for (std::size_t k = i; k < atoms.size() && k < i + 8; ++k) {
            line.push_back(' ');
            // Copied into line at once, because the next attostr call overwrites the buffer.
            line += attostr(atoms[k].a_type, &atoms[k].a_w);
        }
        post("%s", line.c_str());
    }
}

} // extern "C"
