// The object file "obfile": typed reads and writes of one file (bytes, one-character symbols,
// strings, lines, 16- and 32-bit integers, 32- and 64-bit floats) in a chosen byte order and line
// break. Settings are attributes; reads answer atom arrays. Every count that comes in is checked
// against what the file still holds and the atom array's limit, so no read goes past the end;
// errors of the file layer show only as shorter or cleared results.
#include "obex/obfile.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include <qib/qib_files.h>

#include "obex/atomarray.h"
#include "obex/obex.h"

// Keeps one file handle and turns atoms into bytes on the way out and bytes into atoms on the way
// in. Opening closes the old handle, looks the name up, opens or creates the file and then stores
// what it found in the object. Numeric and byte writes collect their values in a buffer that goes
// down in one call; the matching reads fetch a block of whole items and convert them one by one.
// The byte order and line break settings are consulted at each call, so a change acts on the next
// read or write, while a change of access waits for the next open.
struct _obfile {
    t_object ob;
    void *obex;
    t_symbol *filename;
    short path;
    int32_t typecount;
    t_symbol *typelist[128];
    t_symbol *filetype;
    t_symbol *byteorder;
    t_symbol *linebreak;
    t_symbol *access;
    int32_t isopen;
    t_filehandle fh;
};
using t_obfile = _obfile;

namespace qib {
namespace {

// Doubles as the "already built" flag: obfile_init sets it last, so it stays null after a failed
// class_new.
t_class *s_class = nullptr;
// One symbol for each byte value, interned once at start-up so that read_chars_m needs just an
// index; entry 65 is the symbol "A".
t_symbol *s_chars[256];

// The width is picked at compile time, so 0x1234 as uint16_t gives 0x3412. The one-byte case
// returns its input, which lets byte reads share read_values with the wider types.
template <typename U> U byteswap(U v)
{
    if constexpr (sizeof(U) == 1)
        return v;
    else if constexpr (sizeof(U) == 2)
        return __builtin_bswap16(v);
    else if constexpr (sizeof(U) == 4)
        return __builtin_bswap32(v);
    else
        return __builtin_bswap64(v);
}
// Interned once by obfile_init; settings are compared with these by pointer, so the comparisons
// depend on that having run.
t_symbol *ps_native, *ps_big, *ps_little, *ps_mac, *ps_dos, *ps_unix, *ps_read, *ps_write, *ps_readwrite;
// Must equal the length of typelist in the struct, since obfile_new fills that array up to this
// bound.
constexpr long kMaxTypes = 128;
constexpr long kLineDefault = 512;

// Read methods call this first, so an early return leaves an empty answer and not the caller's old
// atom.
void clear(t_atom *rv)
{
    if (rv) {
        rv->a_type = A_NOTHING;
        rv->a_w.w_ptr = nullptr;
    }
}

void answer_long(t_atom *rv, long n)
{
    if (rv)
        atom_setlong(rv, static_cast<t_atom_long>(n));
}

// Uses at most four characters and pads with spaces: "abc" becomes 'a', 'b', 'c', ' '. A null or
// empty symbol falls back to TEXT.
t_fourcc type_code(t_symbol *s)
{
    if (!s || !*s->s_name)
        return QIB_FOURCC('T', 'E', 'X', 'T');
    char c[4] = {' ', ' ', ' ', ' '};
    for (int i = 0; i < 4 && s->s_name[i]; ++i)
        c[i] = s->s_name[i];
    return QIB_FOURCC(c[0], c[1], c[2], c[3]);
}

// Takes the first character from the top byte. Padding is kept, so a type given as "abc" comes
// back as "abc " with its space.
t_symbol *type_symbol(t_fourcc t)
{
    char c[5] = {static_cast<char>(t >> 24), static_cast<char>(t >> 16), static_cast<char>(t >> 8),
                 static_cast<char>(t), 0};
    return gensym(c);
}

bool big(const t_obfile *x) { return x->byteorder == ps_big; }

// Bytes of a value in the file's order: "big" is big-endian; "little" and "native" are the
// machine's order.
template <typename U> U to_file(const t_obfile *x, U v)
{
    // Swapping twice restores the value, so reads use this function too. On a little-endian
    // machine 0x0102 becomes 0x0201, which lies in the file as bytes 01 02.
    if (big(x) && std::endian::native == std::endian::little)
        return byteswap(v);
    return v;
}

const char *line_break(const t_obfile *x)
{
    if (x->linebreak == ps_dos)
        return "\r\n";
    if (x->linebreak == ps_unix)
        return "\n";
    return "\r"; // "mac" and "native"
}

// Writes all bytes it can; answers how many went down.
long write_bytes(t_obfile *x, const void *p, std::size_t n)
{
    // The zero check also covers empty vectors, whose data() may be null.
    if (!x->isopen || !x->fh || !n)
        return 0;
    // Goes in as the bytes wanted and comes back as the bytes done.
    long count = static_cast<long>(n);
    // An error with a count of zero or more still reports that count; just a negative one is
    // replaced.
    if (sysfile_write(x->fh, &count, p) != 0 && count < 0)
        count = 0;
    return count;
}

// The bytes left between the position and the end; 0 when that cannot be told.
long long remaining(t_obfile *x)
{
    long long pos = 0, eof = 0;
    if (sysfile_getpos(x->fh, &pos) || sysfile_geteof(x->fh, &eof) || eof <= pos)
        return 0;
    return eof - pos;
}

// Reads up to want items of size bytes: the item count asked for, checked against what the file
// holds and the atom array's limit. Answers the bytes read (whole items only).
std::vector<unsigned char> read_items(t_obfile *x, long want, std::size_t size)
{
    std::vector<unsigned char> buf;
    if (!x->isopen || !x->fh || want <= 0)
        return buf;
    // Integer division leaves a partial tail unread: with 10 bytes left and 4-byte items this
    // gives 2. Limiting the count before the resize also keeps a huge request from becoming a huge
    // allocation.
    long long items = remaining(x) / static_cast<long long>(size);
    if (items > want)
        items = want;
    if (items > QIB_ATOMARRAY_MAX)
        items = QIB_ATOMARRAY_MAX;
    if (items <= 0)
        return buf;
    buf.resize(static_cast<std::size_t>(items) * size);
    long count = static_cast<long>(buf.size());
    sysfile_read(x->fh, &count, buf.data());
    if (count < 0)
        count = 0;
    // A short read is cut to whole items, so 7 bytes of 4-byte items leave 4 and the callers never
    // convert half a value.
    buf.resize(static_cast<std::size_t>(count) / size * size);
    return buf;
}

// The default answers a missing argument or one that is not a number. The value is not limited
// here; read_items rejects zero and negative counts.
long count_arg(long ac, const t_atom *av, long dflt)
{
    if (ac < 1 || !av)
        return dflt;
    if (av[0].a_type == A_LONG)
        return av[0].a_w.w_long;
    if (av[0].a_type == A_FLOAT)
        return atom_getlong(av); // saturates instead of converting out of range
    return dflt;
}

// With no atoms rv stays as clear left it. The size is compared because a list shorter than asked
// for is treated as a failure: it is freed and rv stays cleared.
void answer_array(t_atom *rv, std::vector<t_atom> &atoms)
{
    if (atoms.empty())
        return;
    t_atomarray *a = atomarray_new(static_cast<long>(atoms.size()), atoms.data());
    if (a && atomarray_getsize(a) == static_cast<long>(atoms.size()))
        atom_setobj(rv, a);
    else if (a)
        object_free(a);
}

// ---- opening ----

short find_file(char *name, short *path, t_fourcc *type, const t_fourcc *types, short n)
{
    return locatefile_extended(name, path, type, types, n);
}

// ---- attribute accessors ----

t_qib_err deliver(long *ac, t_atom **av, const t_atom &value)
{
    if (!ac || !av)
        return QIB_ERR_INVALID_PTR;
    // A caller that passes both a count and an atom gets the value in its own memory. Otherwise
    // one atom is allocated, which the caller must release with freebytes, as attribute_line in
    // the quick reference does.
    if (!(*ac > 0 && *av)) {
        *av = reinterpret_cast<t_atom *>(getbytes(sizeof(t_atom)));
        if (!*av) {
            *ac = 0;
            return QIB_ERR_OUT_OF_MEM;
        }
    }
    **av = value;
    *ac = 1;
    return QIB_ERR_NONE;
}

t_qib_err get_foldername(t_obfile *x, void *, long *ac, t_atom **av)
{
    char name[QIB_MAX_PATH_CHARS] = {0};
    t_atom a;
    atom_setsym(&a, path_topotentialname(x->path, "", name, 0) == 0 ? gensym(name) : ps_);
    return deliver(ac, av, a);
}

// Answers -1 when the file is closed or the position cannot be read, so 0 always means the start
// of the file.
t_qib_err get_position(t_obfile *x, void *, long *ac, t_atom **av)
{
    long long pos = -1;
    // Set again because the failed call may have written to pos.
    if (!x->isopen || !x->fh || sysfile_getpos(x->fh, &pos))
        pos = -1;
    t_atom a;
    atom_setlong(&a, static_cast<t_atom_long>(pos));
    return deliver(ac, av, a);
}

// A closed file, a missing argument or a negative position is ignored, and the answer is still "no
// error".
t_qib_err set_position(t_obfile *x, void *, long ac, t_atom *av)
{
    if (ac > 0 && av && x->isopen && x->fh) {
        long long to = atom_getlong(av);
        if (to >= 0)
            sysfile_setpos(x->fh, SYSFILE_FROMSTART, to);
    }
    return QIB_ERR_NONE;
}

t_qib_err get_eof(t_obfile *x, void *, long *ac, t_atom **av)
{
    long long eof = -1;
    if (!x->isopen || !x->fh || sysfile_geteof(x->fh, &eof))
        eof = -1;
    t_atom a;
    atom_setlong(&a, static_cast<t_atom_long>(eof));
    return deliver(ac, av, a);
}

// Follows set_position: negative sizes are ignored, but 0 passes and asks for an empty file.
t_qib_err set_eof(t_obfile *x, void *, long ac, t_atom *av)
{
    if (ac > 0 && av && x->isopen && x->fh) {
        long long to = atom_getlong(av);
        if (to >= 0)
            sysfile_seteof(x->fh, to);
    }
    return QIB_ERR_NONE;
}

t_symbol *first_sym(long ac, t_atom *av) { return ac > 0 && av ? atom_getsym(av) : ps_; }

// Unknown words and a missing argument become "read". An open handle keeps the permission it was
// opened with until obfile_open runs again.
t_qib_err set_access(t_obfile *x, void *, long ac, t_atom *av)
{
    t_symbol *s = first_sym(ac, av);
    x->access = (s == ps_write || s == ps_readwrite) ? s : ps_read;
    return QIB_ERR_NONE;
}

// Anything but "big" or "little" is stored as "native", so the attribute never reads back an
// unknown word.
t_qib_err set_byteorder(t_obfile *x, void *, long ac, t_atom *av)
{
    t_symbol *s = first_sym(ac, av);
    x->byteorder = (s == ps_big || s == ps_little) ? s : ps_native;
    return QIB_ERR_NONE;
}

// "mac" and "native" write the same break but stay distinct here, so the attribute reads back what
// was set.
t_qib_err set_linebreak(t_obfile *x, void *, long ac, t_atom *av)
{
    t_symbol *s = first_sym(ac, av);
    x->linebreak = (s == ps_dos || s == ps_mac || s == ps_unix) ? s : ps_native;
    return QIB_ERR_NONE;
}

// ---- write methods ----

t_qib_err write_bytes_m(t_obfile *x, t_symbol *, long ac, t_atom *av, t_atom *rv)
{
    std::vector<unsigned char> b;
    // Keeps the low eight bits of each number: 256 is written as 0 and -1 as 255.
    for (long i = 0; i < ac; ++i)
        b.push_back(static_cast<unsigned char>(atom_getlong(av + i) & 0xFF));
    answer_long(rv, write_bytes(x, b.data(), b.size()));
    return QIB_ERR_NONE;
}

// Writes the first byte of each symbol's name, so "abc" puts down just "a"; an empty name puts
// down a zero byte.
t_qib_err write_chars_m(t_obfile *x, t_symbol *, long ac, t_atom *av, t_atom *rv)
{
    std::vector<unsigned char> b;
    for (long i = 0; i < ac; ++i)
        b.push_back(static_cast<unsigned char>(atom_getsym(av + i)->s_name[0]));
    answer_long(rv, write_bytes(x, b.data(), b.size()));
    return QIB_ERR_NONE;
}

// Uses the first atom, which must be a symbol; other types write nothing and answer 0. Later atoms
// are ignored.
t_qib_err write_text(t_obfile *x, long ac, t_atom *av, t_atom *rv, bool line)
{
    if (ac < 1 || !av || av[0].a_type != A_SYM) {
        answer_long(rv, 0);
        return QIB_ERR_NONE;
    }
    std::string text = av[0].a_w.w_sym->s_name;
    long n = write_bytes(x, text.data(), text.size());
    // The break follows only a text that went down whole. An empty text passes this test too,
    // giving a blank line.
    if (line && n == static_cast<long>(text.size()) && x->isopen) {
        const char *br = line_break(x);
        write_bytes(x, br, std::strlen(br));
    }
    // Counts the text without its break: "hello" with "dos" breaks writes 7 bytes and answers 5.
    answer_long(rv, n);
    return QIB_ERR_NONE;
}

t_qib_err write_string_m(t_obfile *x, t_symbol *, long ac, t_atom *av, t_atom *rv)
{
    return write_text(x, ac, av, rv, false);
}
t_qib_err write_line_m(t_obfile *x, t_symbol *, long ac, t_atom *av, t_atom *rv)
{
    return write_text(x, ac, av, rv, true);
}

// Get turns an atom into the unsigned type U that has the file's width, so one loop serves
// integers and floats.
template <typename U, typename Get>
t_qib_err write_values(t_obfile *x, long ac, t_atom *av, t_atom *rv, Get get)
{
    std::vector<U> v;
    for (long i = 0; i < ac; ++i)
        v.push_back(to_file<U>(x, get(av + i)));
    long n = write_bytes(x, v.data(), v.size() * sizeof(U));
    // Answers whole values: if 5 of 6 bytes went down for three 16-bit integers, the answer is 2.
    answer_long(rv, n / static_cast<long>(sizeof(U)));
    return QIB_ERR_NONE;
}

// Keeps the low 16 bits: 65537 is written as 1, and -1 as 0xFFFF, which read_int16_m turns back
// into -1.
t_qib_err write_int16_m(t_obfile *x, t_symbol *, long ac, t_atom *av, t_atom *rv)
{
    return write_values<uint16_t>(x, ac, av, rv,
                                  [](t_atom *a) { return static_cast<uint16_t>(atom_getlong(a)); });
}
t_qib_err write_int32_m(t_obfile *x, t_symbol *, long ac, t_atom *av, t_atom *rv)
{
    return write_values<uint32_t>(x, ac, av, rv,
                                  [](t_atom *a) { return static_cast<uint32_t>(atom_getlong(a)); });
}
// The bits travel as an integer because byteswap works on unsigned types; the value itself is not
// converted.
t_qib_err write_float32_m(t_obfile *x, t_symbol *, long ac, t_atom *av, t_atom *rv)
{
    return write_values<uint32_t>(x, ac, av, rv,
                                  [](t_atom *a) { return std::bit_cast<uint32_t>(atom_getfloat(a)); });
}
// atom_getfloat gives a 32-bit float, as the bit_cast in write_float32_m requires, so the eight
// bytes hold that value widened to double.
t_qib_err write_float64_m(t_obfile *x, t_symbol *, long ac, t_atom *av, t_atom *rv)
{
    return write_values<uint64_t>(x, ac, av, rv, [](t_atom *a) {
        return std::bit_cast<uint64_t>(static_cast<double>(atom_getfloat(a)));
    });
}

// ---- read methods ----

template <typename U, typename Put>
t_qib_err read_values(t_obfile *x, long ac, t_atom *av, t_atom *rv, Put put)
{
    clear(rv);
    // The default of 0 means that a read without a count fetches nothing.
    std::vector<unsigned char> b = read_items(x, count_arg(ac, av, 0), sizeof(U));
    std::vector<t_atom> out(b.size() / sizeof(U));
    for (std::size_t i = 0; i < out.size(); ++i) {
        U v;
        // Copied and not cast, because a byte buffer gives no promise of alignment for U.
        std::memcpy(&v, b.data() + i * sizeof(U), sizeof(U));
        put(&out[i], to_file<U>(x, v));
    }
    if (rv)
        answer_array(rv, out);
    return QIB_ERR_NONE;
}

t_qib_err read_bytes_m(t_obfile *x, t_symbol *, long ac, t_atom *av, t_atom *rv)
{
    return read_values<uint8_t>(x, ac, av, rv, [](t_atom *a, uint8_t v) { atom_setlong(a, v); });
}
t_qib_err read_chars_m(t_obfile *x, t_symbol *, long ac, t_atom *av, t_atom *rv)
{
    return read_values<uint8_t>(x, ac, av, rv, [](t_atom *a, uint8_t v) { atom_setsym(a, s_chars[v]); });
}
// The cast to a signed type restores the sign: 0xFFFF reads as -1, not 65535.
t_qib_err read_int16_m(t_obfile *x, t_symbol *, long ac, t_atom *av, t_atom *rv)
{
    return read_values<uint16_t>(x, ac, av, rv,
                                 [](t_atom *a, uint16_t v) { atom_setlong(a, static_cast<int16_t>(v)); });
}
t_qib_err read_int32_m(t_obfile *x, t_symbol *, long ac, t_atom *av, t_atom *rv)
{
    return read_values<uint32_t>(x, ac, av, rv,
                                 [](t_atom *a, uint32_t v) { atom_setlong(a, static_cast<int32_t>(v)); });
}
t_qib_err read_float32_m(t_obfile *x, t_symbol *, long ac, t_atom *av, t_atom *rv)
{
    return read_values<uint32_t>(x, ac, av, rv,
                                 [](t_atom *a, uint32_t v) { atom_setfloat(a, std::bit_cast<float>(v)); });
}
t_qib_err read_float64_m(t_obfile *x, t_symbol *, long ac, t_atom *av, t_atom *rv)
{
    return read_values<uint64_t>(x, ac, av, rv,
                                 [](t_atom *a, uint64_t v) { atom_setfloat(a, std::bit_cast<double>(v)); });
}

t_qib_err read_string_m(t_obfile *x, t_symbol *, long ac, t_atom *av, t_atom *rv)
{
    clear(rv);
    std::vector<unsigned char> b = read_items(x, count_arg(ac, av, 0), 1);
    // The symbol ends at the first zero byte in the block, but the file position has moved past
    // the whole block.
    if (!b.empty() && rv)
        atom_setsym(rv, gensym(std::string(b.begin(), b.end()).c_str()));
    return QIB_ERR_NONE;
}

// Reads a block, looks for a break in it and moves the position back to just after that break.
// From position 100 a block "ab", CR, LF, "cd" answers "ab" and leaves the position at 104.
t_qib_err read_line_m(t_obfile *x, t_symbol *, long ac, t_atom *av, t_atom *rv)
{
    clear(rv);
    if (!x->isopen || !x->fh)
        return QIB_ERR_NONE;
    long long start = 0;
    // Needed for the move back; without a known start the method gives up before it reads.
    if (sysfile_getpos(x->fh, &start))
        return QIB_ERR_NONE;
    std::vector<unsigned char> b = read_items(x, count_arg(ac, av, kLineDefault), 1);
    if (b.empty())
        return QIB_ERR_NONE;
    std::size_t end = 0;
    // Accepts CR and LF whatever the linebreak attribute says; that setting governs writing.
    while (end < b.size() && b[end] != '\r' && b[end] != '\n')
        ++end;
    // Without a break the whole block is the line and the position stays behind it, so by default
    // 600 bytes without a break come back as 512 and then 88.
    if (end < b.size()) {
        std::size_t next = end + 1;
        // A CR and LF pair inside the block counts as one break, otherwise the next read would
        // answer an empty line.
        if (b[end] == '\r' && next < b.size() && b[next] == '\n')
            ++next;
        sysfile_setpos(x->fh, SYSFILE_FROMSTART, start + static_cast<long long>(next));
    }
    if (rv)
        atom_setsym(rv, gensym(std::string(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(end)).c_str()));
    return QIB_ERR_NONE;
}

// ---- construction ----

void *open_m(t_obfile *x, t_symbol *, long, t_atom *)
{
    // The error code is widened to pointer size because the method answers a void pointer.
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(obfile_open(x)));
}
void *close_m(t_obfile *x) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(obfile_close(x))); }

void *obfile_new_m(t_symbol *, long ac, t_atom *av) { return obfile_new(nullptr, ac, av); }

// Closes the handle along with the object; closing twice does no harm since obfile_close resets
// fh.
void obfile_free(t_obfile *x) { obfile_close(x); }

} // namespace

// Interns the symbols before the class exists, because obfile_new and the setters use them. After
// a failed class_new a later call tries again.
void obfile_init()
{
    if (s_class)
        return;
    ps_native = gensym("native");
    ps_big = gensym("big");
    ps_little = gensym("little");
    ps_mac = gensym("mac");
    ps_dos = gensym("dos");
    ps_unix = gensym("unix");
    ps_read = gensym("read");
    ps_write = gensym("write");
    ps_readwrite = gensym("readwrite");
    for (int i = 0; i < 256; ++i) {
        char c[2] = {static_cast<char>(i), 0};
        s_chars[i] = gensym(c);
    }
    t_class *c = class_new("obfile", to_method(obfile_new_m), to_method(obfile_free), sizeof(t_obfile),
                           nullptr, ARG_GIMME, 0);
    if (!c)
        return;
    class_obexoffset_set(c, offsetof(t_obfile, obex));
    auto off = [](std::size_t o) { return static_cast<long>(o); };
    class_addattr(
        c, attr_offset_new("filename", _sym_symbol, 0, nullptr, nullptr, off(offsetof(t_obfile, filename))));
    // Has no setter: the folder is worked out from path on each request.
    class_addattr(
        c, attribute_new("foldername", _sym_symbol, ATTR_SET_OPAQUE, to_method(get_foldername), nullptr));
    // Position and eof have no field behind them; both accessors ask the file itself, so they
    // follow each read and write.
    class_addattr(c,
                  attribute_new("position", _sym_long, 0, to_method(get_position), to_method(set_position)));
    class_addattr(c, attribute_new("eof", _sym_long, 0, to_method(get_eof), to_method(set_eof)));
    class_addattr(c, attr_offset_new("isopen", _sym_long, ATTR_SET_OPAQUE, nullptr, nullptr,
                                     off(offsetof(t_obfile, isopen))));
    class_addattr(c, attr_offset_new("access", _sym_symbol, 0, nullptr, to_method(set_access),
                                     off(offsetof(t_obfile, access))));
    class_addattr(c, attr_offset_new("byteorder", _sym_symbol, 0, nullptr, to_method(set_byteorder),
                                     off(offsetof(t_obfile, byteorder))));
    class_addattr(c, attr_offset_new("linebreak", _sym_symbol, 0, nullptr, to_method(set_linebreak),
                                     off(offsetof(t_obfile, linebreak))));
    class_addattr(
        c, attr_offset_new("filetype", _sym_symbol, 0, nullptr, nullptr, off(offsetof(t_obfile, filetype))));
    // The array's length is kept in typecount, which obfile_open reads and limits before use.
    class_addattr(c, attr_offset_array_new("typelist", _sym_symbol, kMaxTypes, 0, nullptr, nullptr,
                                           off(offsetof(t_obfile, typecount)),
                                           off(offsetof(t_obfile, typelist))));
    add_method<&open_m>(c, "open");
    add_method<&close_m>(c, "close");
    add_method<&write_bytes_m>(c, "writebytes");
    add_method<&read_bytes_m>(c, "readbytes");
    add_method<&write_chars_m>(c, "writechars");
    add_method<&read_chars_m>(c, "readchars");
    add_method<&write_string_m>(c, "writestring");
    add_method<&read_string_m>(c, "readstring");
    add_method<&write_int16_m>(c, "writeint16");
    add_method<&read_int16_m>(c, "readint16");
    add_method<&write_int32_m>(c, "writeint32");
    add_method<&read_int32_m>(c, "readint32");
    add_method<&write_float32_m>(c, "writefloat32");
    add_method<&read_float32_m>(c, "readfloat32");
    add_method<&write_float64_m>(c, "writefloat64");
    add_method<&read_float64_m>(c, "readfloat64");
    add_method<&write_line_m>(c, "writeline");
    add_method<&read_line_m>(c, "readline");
    class_register(gensym("nobox"), c);
    s_class = c;
}

} // namespace qib

using namespace qib;

extern "C" {

// Answers the object even when the open fails, so callers must look at isopen to learn whether
// there is a file.
t_obfile *obfile_new(t_symbol *, long ac, t_atom *av)
{
    if (!s_class)
        obfile_init();
    auto *x = static_cast<t_obfile *>(object_alloc(s_class));
    if (!x)
        return nullptr;
    x->filename = ps_;
    x->path = 0;
    x->typecount = 0;
    x->filetype = ps_;
    x->byteorder = ps_native;
    x->linebreak = ps_native;
    x->access = ps_read;
    x->isopen = 0;
    // Must be null before obfile_open, which begins by closing whatever handle is set.
    x->fh = nullptr;
    if (ac > 0 && av && av[0].a_type == A_SYM)
        x->filename = av[0].a_w.w_sym;
    // Stored without the check in set_access; obfile_open treats an unknown word as "read".
    if (ac > 1 && av && av[1].a_type == A_SYM)
        x->access = av[1].a_w.w_sym;
    // Types begin at the third argument. Atoms that are not symbols are skipped without using up a
    // slot, and types beyond 128 are dropped.
    for (long i = 2; i < ac && av && x->typecount < kMaxTypes; ++i)
        if (av[i].a_type == A_SYM)
            x->typelist[x->typecount++] = av[i].a_w.w_sym;
    // The first type becomes the one given to a newly created file.
    if (x->typecount)
        x->filetype = x->typelist[0];
    obfile_open(x);
    return x;
}

t_qib_err obfile_open(t_obfile *x)
{
    if (!x)
        return QIB_ERR_INVALID_PTR;
    t_fourcc type = type_code(x->filetype);
    short path = x->path;
    // Closing comes before the name check, so opening with an empty name acts as a close.
    obfile_close(x);
    if (!x->filename || !*x->filename->s_name)
        return QIB_ERR_NONE;
    t_fourcc types[kMaxTypes];
    long ntypes = x->typecount < 0 ? 0 : x->typecount > kMaxTypes ? kMaxTypes : x->typecount;
    for (long i = 0; i < ntypes; ++i)
        types[i] = type_code(x->typelist[i]);
    char name[QIB_MAX_PATH_CHARS];
    // Works on a copy because the lookup and the folder split may rewrite the name. strncpy leaves
    // an overlong name without a terminator, hence the next line.
    std::strncpy(name, x->filename->s_name, sizeof name - 1);
    name[sizeof name - 1] = 0;
    short found = 0;
    // A folder kept from an earlier open skips the search and leaves found at 0, so the file is
    // opened straight from there.
    if (path == 0) {
        t_fourcc t = 0;
        found = find_file(name, &path, &t, ntypes ? types : nullptr, static_cast<short>(ntypes));
        // An existing file's own type replaces the one asked for, and ends up in filetype.
        if (found == 0)
            type = t;
    }
    t_filehandle fh = nullptr;
    short err;
    if (x->access != ps_write && x->access != ps_readwrite) {
        if (found)
            return found;
        err = path_opensysfile(name, path, &fh, 1);
    } else if (found == 0) {
        // Permission 1 above reads, 2 writes and 3 does both.
        err = path_opensysfile(name, path, &fh, x->access == ps_write ? 2 : 3);
    } else {
        // A name with a folder part is created in that folder.
        char *sep = nullptr;
        // Ends on the last separator: "a/b/c.txt" splits into the folder "a/b/" and the name
        // "c.txt".
        for (char *p = name; *p; ++p)
            if (*p == ':' || *p == '/' || *p == '\\')
                sep = p;
        if (sep) {
            std::string folder(name, static_cast<std::size_t>(sep - name + 1));
            // The ranges overlap, so memcpy would not do; the extra 1 carries the terminator
            // along.
            std::memmove(name, sep + 1, std::strlen(sep + 1) + 1);
            char ignored[QIB_MAX_FILENAME_CHARS];
            short err2 = path_frompathname(folder.c_str(), &path, ignored);
            if (err2)
                return err2;
        }
        err = path_createsysfile(name, path, type, &fh);
    }
    if (err)
        return err;
    // The fields change only after success. A failed open leaves the old name, folder and type in
    // place, with the handle already closed.
    x->isopen = fh ? 1 : 0;
    x->fh = fh;
    x->filetype = type_symbol(type);
    x->filename = gensym(name);
    x->path = path;
    return QIB_ERR_NONE;
}

// Can be repeated: a second call finds fh null and just resets the fields.
t_qib_err obfile_close(t_obfile *x)
{
    if (!x)
        return QIB_ERR_INVALID_PTR;
    if (x->fh)
        sysfile_close(x->fh);
    x->fh = nullptr;
    x->isopen = 0;
    return QIB_ERR_NONE;
}

// Takes bits in the opposite byte order: 0x0000803F becomes 0x3F800000, which is 1.0.
float swapf32(uint32_t bits) { return std::bit_cast<float>(byteswap(bits)); }

double swapf64(uint32_t low, uint32_t high)
{
    // Joined first and swapped as one 64-bit value, so low supplies the sign and exponent: low
    // 0x0000F03F with high 0 gives 1.0.
    uint64_t v = (static_cast<uint64_t>(high) << 32) | low;
    return std::bit_cast<double>(byteswap(v));
}

} // extern "C"
