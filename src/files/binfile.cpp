/*
 * Turns lists of atoms into a compact byte stream and back, for binbufs, files and memory handles.
 * A stream is a four-byte version followed by tagged atoms, and symbols are numbered on first use
 * so that their names are stored once. Reading fetches the bytes, checks the version, decodes the
 * whole stream into a vector and only then fills a binbuf, evaluates the atoms or hands them out
 * singly. Writing gathers the atoms first and encodes them in one pass. The bf_ open, put, get and
 * close calls share one static writer and one static reader, so they must be called in that order.
 */
#include "files/binfile.h"
#include "files/file_bytes.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include <qib/qib_files.h>

#include "files/load_context.h"
#include "files/paths.h"
#include "files/toolfile.h"
#include "files/upcalls.h"
#include "message/binbuf.h"
#include "message/eval.h"
#include "message/upcalls.h"
#include "platform/files/posix_fs.h"

#include <unistd.h>

// The code of the last failed read or write. A file write that succeeds sets it back to 0, while a
// successful read leaves it alone.
long g_qib_file_error = 0;

namespace qib {

// When nonzero, streams written to files get the protected version; those written to handles keep
// the normal one.
char g_qib_paranoid = 0;

namespace {

constexpr short kEndOfFile = -39; // the file error of a read that ends early
bool reported(short err) { return file_error_reported(err); }

// ---- encoding ----

class Encoder {
public:
    explicit Encoder(std::string &out) : out_(out) {}

    // An atom starts with a tag byte: the high four bits give its kind, the low four either a
    // small value or the number of data bytes that follow.
    void put(const t_atom &a)
    {
        switch (a.a_type) {
        case A_LONG:
            // For example, 5 becomes the single byte 0x55, and 300 becomes 0x12 0x2C 0x01.
            put_long(1, 5, a.a_w.w_long);
            break;
        case A_FLOAT: {
            out_ += static_cast<char>(0x24);
            std::uint32_t bits;
            std::memcpy(&bits, &a.a_w.w_float, 4);
            put_le(bits, 4);
            break;
        }
        case A_SYM:
            put_symbol(3, 7, a.a_w.w_sym);
            break;
        case A_DOLLSYM:
            put_symbol(13, 9, a.a_w.w_sym);
            break;
        case A_SEMI:
            out_ += static_cast<char>(0xA0);
            break;
        case A_COMMA:
            out_ += static_cast<char>(0xB0);
            break;
        case A_DOLLAR:
            // Only arguments 0 to 15 have a form; a larger one is a fault of the writer's caller.
            if (a.a_w.w_long < 0 || a.a_w.w_long > 15)
                bug("bf_putatom: dollar argument %ld", static_cast<long>(a.a_w.w_long));
            // The mask keeps the tag within 0xC0 to 0xCF, so an argument out of range cannot turn
            // into another kind: 17 would be written as 0xC1.
            out_ += static_cast<char>(0xC0 | (a.a_w.w_long & 0x0F));
            break;
        default:
            bug("bf_putatom");
            break;
        }
    }

private:
    void put_le(std::uint32_t v, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            out_ += static_cast<char>((v >> (8 * i)) & 0xFF);
    }

    // Picks the shortest form get_number can restore. One data byte is read back as unsigned and
    // two as signed, so small negatives need two: -1 becomes 0xFF 0xFF after the tag.
    void put_long(int code, int shortcode, t_atom_long n)
    {
        if (n >= 0 && n <= 15) {
            out_ += static_cast<char>(shortcode * 16 + n);
        } else if (n >= 16 && n <= 255) {
            out_ += static_cast<char>(code * 16 + 1);
            out_ += static_cast<char>(n);
        } else if (n >= -32768 && n <= 32767) {
            out_ += static_cast<char>(code * 16 + 2);
            put_le(static_cast<std::uint32_t>(n), 2);
        } else {
            out_ += static_cast<char>(code * 16 + 4);
            put_le(static_cast<std::uint32_t>(n), 4);
        }
    }

    // Symbols are numbered in the order of their first use; the hash only spreads the chains.
    static unsigned hash(const char *name)
    {
        // Summing the running sums makes the order of letters count: "ab" gives 97 + 195 = 292,
        // "ba" gives 98 + 195 = 293.
        unsigned running = 0, sum = 0;
        for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; ++p) {
            running += *p;
            sum += running;
        }
        // The mask must match the 1024 chains of chains_, which this value indexes.
        return sum & 1023u;
    }

    // The first use writes the number, the name and a zero byte; later uses write the number
    // alone. As the first symbol, foo is 0x70 "foo" 0x00 and afterwards just 0x70. Symbol number
    // 16 needs the long form, 0x31 0x10. Plain and dollar symbols share the numbering, so a name
    // already written for one kind is not repeated for the other.
    void put_symbol(int code, int shortcode, t_symbol *s)
    {
        const char *name = s ? s->s_name : "";
        auto &chain = chains_[hash(name)];
        // Symbols are compared by address, not by name. A null symbol therefore has an entry of
        // its own, written with an empty name.
        for (const auto &e : chain)
            if (e.first == s) {
                put_long(code, shortcode, e.second);
                return;
            }
        // A new number equals the count of symbols before it. Decoder relies on this to tell that
        // a name follows, so numbers must be given out without gaps.
        t_atom_long number = count_++;
        chain.emplace_back(s, number);
        put_long(code, shortcode, number);
        out_.append(name);
        out_ += '\0';
    }

    std::string &out_;
    std::array<std::vector<std::pair<t_symbol *, t_atom_long>>, 1024> chains_;
    t_atom_long count_ = 0;
};

// ---- decoding ----

class Decoder {
public:
    // The bytes are borrowed, not copied, and must outlive the decoder. The name serves only for
    // messages.
    Decoder(const unsigned char *p, std::size_t n, const char *name) : p_(p), end_(p + n), name_(name) {}

    // 1 an atom was read, 0 the end of the stream, -1 an error (reported).
    int get(t_atom &a)
    {
        // Cleared first, so that the caller finds A_NOTHING in the atom at the end of the stream
        // or after an error.
        a.a_type = A_NOTHING;
        a.a_w.w_long = 0;
        if (p_ == end_)
            return 0;
        unsigned tag = *p_++;
        // The tag 0x12, for example, splits into kind 1, a long, and low 2, two data bytes.
        unsigned kind = tag >> 4, low = tag & 0x0F;
        switch (kind) {
        case 1: {
            t_atom_long v;
            if (!get_number(low, v))
                return -1;
            a.a_type = A_LONG;
            a.a_w.w_long = v;
            return 1;
        }
        case 2: {
            if (low != 4)
                post("unknown floating-point size");
            if (end_ - p_ < 4)
                return truncated();
            // Built by shifts, so the result does not depend on the byte order of the machine.
            std::uint32_t bits = static_cast<std::uint32_t>(p_[0]) | static_cast<std::uint32_t>(p_[1]) << 8 |
                                 static_cast<std::uint32_t>(p_[2]) << 16 |
                                 static_cast<std::uint32_t>(p_[3]) << 24;
            p_ += 4;
            float f;
            std::memcpy(&f, &bits, 4);
            a.a_type = A_FLOAT;
            a.a_w.w_float = f;
            return 1;
        }
        case 5:
            a.a_type = A_LONG;
            a.a_w.w_long = static_cast<t_atom_long>(low);
            return 1;
        case 3:
        case 13: {
            t_atom_long number;
            if (!get_number(low, number))
                return -1;
            return get_symbol(tag, number, kind == 3 ? A_SYM : A_DOLLSYM, a);
        }
        case 7:
            return get_symbol(tag, static_cast<t_atom_long>(low), A_SYM, a);
        case 9:
            return get_symbol(tag, static_cast<t_atom_long>(low), A_DOLLSYM, a);
        case 10:
            a.a_type = A_SEMI;
            return 1;
        case 11:
            a.a_type = A_COMMA;
            return 1;
        case 12:
            a.a_type = A_DOLLAR;
            a.a_w.w_long = static_cast<t_atom_long>(low);
            return 1;
        // Kinds 0, 4, 6, 8, 14 and 15 have no meaning here and end the decoding, since the length
        // of what follows them is unknown.
        default:
            qib_error("bad file byte %d", static_cast<int>(tag));
            return -1;
        }
    }

private:
    // Answers -1, the error value of get, so that a caller can report and leave in one statement.
    int truncated()
    {
        qib_error("%s: can't read, the file is truncated", name_);
        return -1;
    }

    // A size other than 1, 2 or 4 reads nothing and gives 0.
    bool get_number(unsigned size, t_atom_long &v)
    {
        if (size != 1 && size != 2 && size != 4) {
            qib_error("bf_getlong: data size error %d", static_cast<int>(size));
            v = 0;
            return true;
        }
        // Checked before any byte is touched, so p_ never passes end_.
        if (static_cast<std::size_t>(end_ - p_) < size) {
            truncated();
            return false;
        }
        if (size == 1) {
            v = p_[0];
        } else if (size == 2) {
            // The 16-bit cast restores the sign: 0xFF 0xFF gives -1, whereas the single byte 0xFF
            // above gives 255.
            v = static_cast<std::int16_t>(static_cast<std::uint16_t>(p_[0] | p_[1] << 8));
        } else {
            v = static_cast<t_atom_long>(
                static_cast<std::uint32_t>(p_[0]) | static_cast<std::uint32_t>(p_[1]) << 8 |
                static_cast<std::uint32_t>(p_[2]) << 16 | static_cast<std::uint32_t>(p_[3]) << 24);
        }
        p_ += size;
        return true;
    }

    int get_symbol(unsigned tag, t_atom_long number, short type, t_atom &a)
    {
        t_symbol *s;
        // With two symbols in the table, number 1 is the second of them, 2 announces a new one
        // with its name, and 5 falls back to the first.
        if (number >= 0 && static_cast<std::size_t>(number) < symbols_.size()) {
            s = symbols_[static_cast<std::size_t>(number)];
        } else if (number >= 0 && static_cast<std::size_t>(number) == symbols_.size()) {
            // A new symbol: its name follows up to a zero byte; overlong names are cut.
            const unsigned char *z =
                static_cast<const unsigned char *>(std::memchr(p_, 0, static_cast<std::size_t>(end_ - p_)));
            if (!z)
                return truncated();
            std::size_t len = static_cast<std::size_t>(z - p_);
            std::string name(reinterpret_cast<const char *>(p_), std::min(len, kBinMaxName));
            // Steps over the full name even when it was cut, or the rest of it would be read as
            // tags.
            p_ = z + 1;
            s = gensym(name.c_str());
            // Added even if gensym gave a symbol that is already in the table: the position is the
            // number, and it must stay in step with the one the encoder counted.
            symbols_.push_back(s);
        } else if (!symbols_.empty()) {
            s = symbols_.front(); // a number outside the table gives its first symbol
        } else {
            qib_error("bad file byte %d", static_cast<int>(tag));
            return -1;
        }
        a.a_type = type;
        a.a_w.w_sym = s;
        return 1;
    }

    const unsigned char *p_;
    const unsigned char *end_;
    const char *name_;
    std::vector<t_symbol *> symbols_;
};

// The version is stored low byte first. Fewer than four bytes give -1.
int read_version(const unsigned char *data, std::size_t size)
{
    if (size < 4)
        return -1;
    return static_cast<int>(static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
                            static_cast<std::uint32_t>(data[2]) << 16 |
                            static_cast<std::uint32_t>(data[3]) << 24);
}

// ---- files ----

// Writes bytes through the file layer's safe save: the old file stays unless all went well.
short write_file(const char *name, short vol, const std::string &bytes, t_fourcc type)
{
    t_filehandle fh = nullptr;
    if (short err = sysfile_savebegin(name, vol, type, 0, &fh))
        return err;
    long count = static_cast<long>(bytes.size());
    short err = sysfile_write(fh, &count, bytes.data());
    // count comes back as the number of bytes written, so a short write without an error code is
    // also abandoned, and answers -1.
    if (err || count != static_cast<long>(bytes.size())) {
        sysfile_saveabort(fh);
        return err ? err : -1;
    }
    return sysfile_savecommit(fh);
}

// Growing the vector may throw std::bad_alloc; both callers have this inside their try blocks.
std::vector<t_atom> binbuf_atoms(t_binbuf *x)
{
    std::vector<t_atom> atoms;
    binbuf_decode(x, atoms);
    return atoms;
}

// Replaces what the binbuf held. An empty list succeeds without an insertion, and running out of
// memory leaves the binbuf empty with the low-memory flag set.
bool fill_binbuf(t_binbuf *x, const std::vector<t_atom> &atoms)
{
    binbuf_clear(x);
    try {
        return atoms.empty() || binbuf_insq(x, static_cast<long>(atoms.size()), atoms.data(), 1, 1) == 0;
    } catch (const std::bad_alloc &) {
        binbuf_clear(x);
        g_qib_memislow = 1;
        return false;
    }
}

// Decodes bytes already read; the no-edit flag follows a protected header.
bool decode_into(const void *bytes, std::size_t size, const char *name, BinDecoded &out)
{
    if (!binfile_decode(static_cast<const unsigned char *>(bytes), size, name, out))
        return false;
    // Only ever set here: the flag is the load's, and ends with its context.
    if (out.version == kBinVersionProtected)
        LoadContext::current().no_unlock = true;
    return true;
}

} // namespace

// The binbuf's binary read: the old format is named as such, a header of no known version is a
// bad magic number (-1), a damaged stream leaves the binbuf empty (1).
short binbuf_binary_read(t_binbuf *x, const char *name, short vol)
{
    std::string bytes;
    if (short err = file_read_bytes(name, vol, bytes)) {
        if (!reported(err))
            qib_error("%s: error %d opening file", name, static_cast<int>(err));
        g_qib_file_error = err;
        return 1;
    }
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    // A file too short for a version is reported as an early end of file, which keeps it apart
    // from the bad magic number below.
    if (bytes.size() < 4) {
        g_qib_file_error = kEndOfFile;
        qib_error("%s: error %d reading file", name, static_cast<int>(kEndOfFile));
        return 1;
    }
    if (binfile_is_old_format(data, bytes.size())) {
        g_binbuf_format = 1;
        qib_error("%s: can't read old format files", name);
        return 1;
    }
    if (binfile_header(data, bytes.size()) != BinHeader::current) {
        qib_error("%s: bad magic number", name);
        return -1;
    }
    BinDecoded d;
    if (!decode_into(bytes.data(), bytes.size(), name, d))
        return 1;
    if (!fill_binbuf(x, d.atoms)) {
        binbuf_clear(x);
        qib_error("%s: can't read, out of memory", name);
        return 1;
    }
    // 2 stands for a stream of the current format that was read, 1 above for an old one that was
    // recognised and refused.
    g_binbuf_format = 2;
    return 0;
}

short binbuf_binary_write(t_binbuf *x, const char *name, short vol, long filetype)
{
    std::string bytes;
    try {
        std::vector<t_atom> atoms = binbuf_atoms(x);
        bytes = binfile_encode(atoms.data(), atoms.size(),
                               g_qib_paranoid ? kBinVersionProtected : kBinVersionNormal);
    } catch (const std::bad_alloc &) {
        qib_error("%s: out of memory before writing file", name ? name : "");
        return 1;
    }
    // A filetype of 0 selects the same type code that bf_closewrite uses.
    t_fourcc type = filetype ? static_cast<t_fourcc>(filetype) : QIB_FOURCC('q', 'i', 'b', 'b');
    short err = write_file(name, vol, bytes, type);
    // The answer below is just 0 or 1, so the actual code has to be kept here.
    g_qib_file_error = err;
    if (err) {
        binbuf_report_create_error(name, vol, err);
        return 1;
    }
    return 0;
}

short binbuf_binary_to_handle(t_binbuf *x, char **h)
{
    std::string bytes;
    try {
        std::vector<t_atom> atoms = binbuf_atoms(x);
        bytes = binfile_encode(atoms.data(), atoms.size(), kBinVersionNormal);
    } catch (const std::bad_alloc &) {
        return 1;
    }
    // The stream has at least its four version bytes, even without atoms, so the handle is never
    // resized to nothing.
    if (sysmem_resizehandle(h, bytes.size()))
        return 1;
    std::memcpy(*h, bytes.data(), bytes.size());
    return 0;
}

short binbuf_binary_from_handle(t_binbuf *x, const char *name, char **h, long size)
{
    BinDecoded d;
    if (!binfile_read_handle(h, size, name ? name : "", d))
        return 1;
    if (!fill_binbuf(x, d.atoms))
        return 1;
    g_binbuf_format = 2;
    return 0;
}

namespace {

// The one writer and the one reader of the bf_ calls.
struct Writer {
    bool open = false;
    // Null when the stream goes to a file; otherwise name and vol are unused.
    char **handle = nullptr;
    std::string name;
    short vol = 0;
    std::vector<t_atom> atoms;
    bool out_of_memory = false; // an atom could not be kept: nothing is written
};
Writer s_writer;

// The whole stream is decoded on opening; bf_getatom and bf_makehandle both move next through it.
struct Reader {
    bool open = false;
    std::vector<t_atom> atoms;
    std::size_t next = 0;
};
Reader s_reader;

} // namespace

// Writes the version, then the atoms. It may throw std::bad_alloc, so its callers here catch that.
std::string binfile_encode(const t_atom *atoms, std::size_t n, int version)
{
    std::string out;
    // Three bytes an atom is only an estimate, 304 for 100 atoms; the string grows if names or
    // larger numbers need more.
    out.reserve(4 + n * 3);
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((static_cast<std::uint32_t>(version) >> (8 * i)) & 0xFF);
    Encoder enc(out);
    for (std::size_t i = 0; i < n; ++i)
        enc.put(atoms[i]);
    return out;
}

// The fourth byte is the top byte of the version as read_version puts it together. A version of
// the current format must therefore not have 1 there, as binfile_header tests for the old format
// first.
bool binfile_is_old_format(const unsigned char *data, std::size_t size) { return size >= 4 && data[3] == 1; }

namespace {

bool decode_stream(const unsigned char *data, std::size_t size, const char *name, BinDecoded &out)
{
    int version = read_version(data, size);
    // Owns the deciphered bytes. It must live as long as the decoder, whose pointers may lead into
    // it.
    std::string plain;
    const unsigned char *p = data + 4;
    std::size_t n = size >= 4 ? size - 4 : 0;
    if (version == kBinVersionEnciphered) {
        // Enciphered streams go through the decipherer start-up binds, which refuses them: read
        // as plain bytes they would be nonsense.
        plain.assign(reinterpret_cast<const char *>(p), n);
        if (!g_files_up.binfile_decipher(plain)) {
            qib_error("%s: can't open, the patcher is enciphered", name);
            return false;
        }
        // The decipherer works in place and may change the length, so both pointer and size are
        // taken again.
        p = reinterpret_cast<const unsigned char *>(plain.data());
        n = plain.size();
    } else if (version != kBinVersionNormal && version != kBinVersionProtected) {
        qib_error("%s: can't open, bad header.", name);
        return false;
    }
    Decoder dec(p, n, name);
    t_atom a;
    for (;;) {
        int r = dec.get(a);
        if (r == 0)
            break;
        if (r < 0) {
            // Atoms read before the damage are dropped, so a caller never gets part of a stream.
            out.atoms.clear();
            return false;
        }
        out.atoms.push_back(a);
    }
    out.version = version;
    return true;
}

} // namespace

// Bound as the decipherer, its false makes decode_stream report the stream as enciphered and stop.
bool binfile_refuse_enciphered(std::string &) { return false; }

// A stream whose atoms do not fit in memory is refused whole, with the low-memory flag set.
bool binfile_decode(const unsigned char *data, std::size_t size, const char *name, BinDecoded &out)
{
    out = BinDecoded{};
    try {
        return decode_stream(data, size, name, out);
    } catch (const std::bad_alloc &) {
        // Lets go of the partial list before the message is made, which may itself need memory.
        out = BinDecoded{};
        g_qib_memislow = 1;
        qib_error("%s: can't read, out of memory", name);
        return false;
    }
}

// Judges the version alone. An enciphered stream counts as current although decoding may still
// refuse it.
BinHeader binfile_header(const unsigned char *data, std::size_t size)
{
    if (size < 4)
        return BinHeader::none;
    if (binfile_is_old_format(data, size))
        return BinHeader::old;
    const int version = read_version(data, size);
    return version == kBinVersionNormal || version == kBinVersionProtected || version == kBinVersionEnciphered
               ? BinHeader::current
               : BinHeader::none;
}

// On failure out is left empty, whether the file could not be read or its stream could not be
// decoded.
bool binfile_read(const char *name, short vol, BinDecoded &out)
{
    out = BinDecoded{};
    std::string bytes;
    if (short err = file_read_bytes(name, vol, bytes)) {
        if (!reported(err))
            qib_error("%s: can't open, error %d", name, static_cast<int>(err));
        g_qib_file_error = err;
        return false;
    }
    return decode_into(bytes.data(), bytes.size(), name, out);
}

bool binfile_read_handle(char **h, long size, const char *name, BinDecoded &out)
{
    out = BinDecoded{};
    // A size below the handle's own decodes only its beginning: with a 100-byte handle, 40 reads
    // the first 40 bytes and 101 is refused, without a message.
    if (!h || !*h || size < 0 || static_cast<std::size_t>(size) > sysmem_handlesize(h))
        return false;
    return decode_into(*h, static_cast<std::size_t>(size), name, out);
}

} // namespace qib

using namespace qib;

extern "C" {

// Only remembers the handle. It is resized and filled in bf_closewrite, so it has to stay valid
// until then.
short bf_writetohandle(char **h)
{
    s_writer = Writer{};
    s_writer.open = true;
    s_writer.handle = h;
    return 0;
}

// No file is touched yet: a bad name or volume shows up as the result of bf_closewrite.
short bf_opentowrite(const char *filename, short vol, short binary)
{
    if (!binary) {
        bug("bf_opentowrite");
        return 1;
    }
    s_writer = Writer{};
    s_writer.open = true;
    s_writer.name = filename ? filename : "";
    s_writer.vol = vol;
    return 0;
}

// Keeps a copy of the atom; a null pointer is ignored.
void bf_putatom(const t_atom *ap)
{
    if (!s_writer.open) {
        bug("no text yet");
        return;
    }
    if (ap && !s_writer.out_of_memory) {
        try {
            s_writer.atoms.push_back(*ap);
        } catch (const std::bad_alloc &) {
            // Once one atom is lost the stream would have a gap, so the flag turns away all later
            // atoms and the ones already kept are released.
            s_writer.out_of_memory = true;
            s_writer.atoms = std::vector<t_atom>();
        }
    }
}

short bf_closewrite(void)
{
    if (!s_writer.open)
        return 0;
    // Moved out and reset before anything can fail, so the writer is closed on each way out and
    // may be opened again at once.
    Writer w = std::move(s_writer);
    s_writer = Writer{};
    std::string bytes;
    try {
        if (!w.out_of_memory)
            bytes = binfile_encode(w.atoms.data(), w.atoms.size(),
                                   g_qib_paranoid && !w.handle ? kBinVersionProtected : kBinVersionNormal);
    } catch (const std::bad_alloc &) {
        w.out_of_memory = true;
    }
    if (w.out_of_memory) {
        g_qib_file_error = kNoMemory;
        // For a handle the caller learns of the failure from the returned code alone.
        if (!w.handle)
            qib_error("%s: out of memory before writing file", w.name.c_str());
        return kNoMemory;
    }
    if (w.handle) {
        if (sysmem_resizehandle(w.handle, bytes.size()))
            return kNoMemory;
        std::memcpy(*w.handle, bytes.data(), bytes.size());
        return 0;
    }
    short err = write_file(w.name.c_str(), w.vol, bytes, QIB_FOURCC('q', 'i', 'b', 'b'));
    g_qib_file_error = err;
    if (err)
        binbuf_report_create_error(w.name.c_str(), w.vol, err);
    return err;
}

short bf_opentoread(const char *name, short vol, short binary)
{
    // Reset first, so a failed open leaves the reader closed rather than still holding the
    // previous file's atoms.
    s_reader = Reader{};
    std::string bytes;
    if (short err = file_read_bytes(name, vol, bytes)) {
        if (!reported(err))
            qib_error("%s: can't open, error %d", name, static_cast<int>(err));
        g_qib_file_error = err;
        return 1;
    }
    BinDecoded d;
    if (!decode_into(bytes.data(), bytes.size(), name, d))
        return 1;
    s_reader.open = true;
    s_reader.atoms = std::move(d.atoms);
    return 0;
}

// Answers -1 both at the end and when nothing is open, but only the end sets *ap to A_NOTHING.
short bf_getatom(t_atom *ap)
{
    if (!s_reader.open) {
        bug("no text yet");
        return -1;
    }
    if (s_reader.next >= s_reader.atoms.size()) {
        ap->a_type = A_NOTHING;
        return -1;
    }
    *ap = s_reader.atoms[s_reader.next++];
    return 0;
}

void bf_closeread(void) { s_reader = Reader{}; }

void *bf_fastload(const char *name, short volume, short binary, short argc, t_atom *argv)
{
    BinDecoded d;
    if (!binfile_read(name, volume, d))
        return nullptr;
    g_binbuf_format = 2;
    try {
        // Declared after d, so it is gone before the atoms it refers to are freed.
        PrivateAtoms in_place(d.atoms.data()); // only this load holds the atoms: they are spent
        return atoms_loadeval(static_cast<long>(d.atoms.size()), d.atoms.data(), argc, argv, true);
    } catch (const std::bad_alloc &) {
        g_qib_memislow = 1;
        qib_error("%s: can't read, out of memory", name);
        return nullptr;
    }
}

void *bf_singlefast(char **h, long hsize, short argc, t_atom *argv)
{
    if (!h || !*h || hsize < 0 || static_cast<std::size_t>(hsize) > sysmem_handlesize(h))
        return nullptr;
    BinDecoded d;
    // Decodes without decode_into, so the version found does not touch no_unlock; the flag is set
    // below whatever the header says.
    if (!binfile_decode(reinterpret_cast<const unsigned char *>(*h), static_cast<std::size_t>(hsize), "", d))
        return nullptr;
    LoadContext &ctx = LoadContext::current();
    // The previous value comes back after the evaluation. Catching std::bad_alloc lets that
    // failure reach the restoring line too.
    bool saved = ctx.no_unlock;
    ctx.no_unlock = true;
    g_binbuf_format = 2;
    void *r = nullptr;
    try {
        PrivateAtoms in_place(d.atoms.data());
        r = atoms_loadeval(static_cast<long>(d.atoms.size()), d.atoms.data(), argc, argv, false);
    } catch (const std::bad_alloc &) {
        g_qib_memislow = 1;
    }
    ctx.no_unlock = saved;
    return r;
}

// Collects the longs not yet read into a new handle, which then belongs to the caller, and reports
// and skips other atoms. The items 3, foo, 5 give a handle of 3 and 5, a count of 2 and one
// message.
short bf_makehandle(char ***h, long *n, t_symbol *s)
{
    if (!h || !n)
        return 1;
    *h = nullptr;
    *n = 0;
    const char *shown = s ? s->s_name : "";
    std::vector<long> values;
    for (std::size_t i = s_reader.next; i < s_reader.atoms.size(); ++i) {
        const t_atom &a = s_reader.atoms[i];
        if (a.a_type == A_LONG) {
            values.push_back(static_cast<long>(a.a_w.w_long));
            continue;
        }
        qib_error("%s: bad item in file %s", shown, atom_string(&a));
    }
    // The atoms count as read even if the allocation below fails; bf_getatom then finds the end.
    s_reader.next = s_reader.atoms.size();
    t_handle out = sysmem_newhandle(static_cast<long>(values.size() * sizeof(long)));
    if (!out) {
        qib_error("%s: not enough space for file", shown);
        return 1;
    }
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!values.empty())
        std::memcpy(*out, values.data(), values.size() * sizeof(long));
    *h = out;
    *n = static_cast<long>(values.size());
    return 0;
}

// Answers the open file, positioned at its start, and the caller has to free it. The format is 0
// for the old one and 1 for anything else, so 1 does not mean that the version is known.
t_toolfile *bf_chktype(const char *name, short vol, short *format)
{
    t_toolfile *x = toolfile_new(name, vol, 0);
    if (!x) {
        std::string posix;
        short err = resolve_file(vol, name, posix);
        // toolfile_new gives no error code, so one is worked out here: the path's own error, else
        // the reason it cannot be read, else -1 if it is readable after all.
        if (!err)
            err = access(posix.c_str(), R_OK) == 0 ? -1 : fs::code_from_errno(errno);
        qib_error("%s: error %d opening file", name, static_cast<int>(err));
        return nullptr;
    }
    unsigned char head[4];
    if (toolfile_fread(x, head, 4) != 4) {
        qib_error("%s: error %d reading file", name, static_cast<int>(kEndOfFile));
        toolfile_free(x);
        return nullptr;
    }
    if (format)
        *format = binfile_is_old_format(head, 4) ? 0 : 1;
    // The four bytes read for the test are given back, so the caller reads from the version on.
    toolfile_seek(x, 0);
    return x;
}

// The format is also the result. A null handle or one of fewer than four bytes gives 1, as it
// cannot show the old format's mark.
short bin_chktype(char **h, short *format)
{
    std::size_t size = h ? sysmem_handlesize(h) : 0;
    short f = (h && binfile_is_old_format(reinterpret_cast<const unsigned char *>(*h), size)) ? 0 : 1;
    if (format)
        *format = f;
    return f;
}

// Unlike bin_chktype, the result tells only success (0) or failure (1); the format goes through
// the pointer, which is left alone on failure.
short bf_newformat(const char *name, short vol, short *format)
{
    std::string bytes;
    if (short err = file_read_bytes(name, vol, bytes)) {
        if (!reported(err))
            qib_error("%s: error %d opening file", name, static_cast<int>(err));
        return 1;
    }
    if (bytes.size() < 4) {
        qib_error("%s: error %d reading file", name, static_cast<int>(kEndOfFile));
        return 1;
    }
    if (format)
        *format = binfile_is_old_format(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size())
                      ? 0
                      : 1;
    return 0;
}

} // extern "C"
