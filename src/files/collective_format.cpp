// The collective file: a 16-byte header chunk ("qb@c", its 8-byte body the directory's offset),
// the entries' bytes back to back, and a "dlst" chunk of one "dire" chunk per entry. Numbers are
// big-endian; a chunk's size counts its 8 header bytes. The reader checks every size against its
// parent and the file before it reads: a damaged frame refuses the directory, a damaged entry is
// left out with a console error. The writer builds the whole new file through a safe save.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <qib/qib_collective.h>

#include "files/collective.h"
#include "files/filehandle.h"
#include "kernel/method_table.h"
#include "platform/files/posix_fs.h"

namespace qib {

namespace {

// Turns a collective's bytes into a list of entries, and such a list back into bytes. Reading is
// one call: xpcoll_loaddirectory follows the header's offset to the directory and has read_entry
// fill an entry from each "dire" chunk. Writing is a sequence: xpcoll_beginwrite, the add calls,
// then xpcoll_endwrite, which writes the directory and frees the collective. Between those calls
// the state is in the collective itself: c_wpos is where the next bytes go, and c_werr holds the
// first write error, after which nothing more is appended.
constexpr short kBadFormat = -1;
// Takes only four-character literals (five with the final zero) and is constexpr, so its results
// can serve as case labels.
constexpr t_fourcc fcc(const char (&s)[5]) { return QIB_FOURCC(s[0], s[1], s[2], s[3]); }

bool s_debug = false;

// Each byte is widened to unsigned before the shift, so a top byte of 0x80 or more can't reach a
// sign bit. The bytes 00 00 00 10 give 16.
uint32_t be32(const unsigned char *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// For trace output: control characters in a damaged type code show as '?', so they can't upset the
// terminal.
std::string code_text(t_fourcc t)
{
    if (!t)
        return "<zero>";
    char s[5] = {char(t >> 24), char(t >> 16), char(t >> 8), char(t), 0};
    for (char &c : s)
        if (c && (static_cast<unsigned char>(c) < 32 || c == 127))
            c = '?';
    return s;
}

// Declared apart from its definition to carry the format attribute, which lets the compiler check
// arguments against the format.
void trace(const char *fmt, ...) QIB_PRINTF(1, 2);
void trace(const char *fmt, ...)
{
    if (!s_debug)
        return;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stdout, fmt, ap);
    va_end(ap);
    std::fflush(stdout);
}

// One chunk read out of a parent's body: the parent's bytes, bounded.
struct Chunk {
    // The body is a view into the parent's bytes, so a chunk is valid only while the directory
    // string read by the caller lives.
    t_fourcc type = 0;
    std::string_view body;
};

// The next chunk of `body` at `pos`; false at the end. `bad` is set when the frame is damaged
// (a size below 8 or past the parent).
bool next_chunk(std::string_view body, std::size_t &pos, Chunk &out, bool &bad)
{
    bad = false;
    if (pos >= body.size())
        return false;
    // `pos` is below the size here, so the subtraction can't wrap. Fewer than 8 bytes left over
    // can't hold a chunk header.
    if (body.size() - pos < 8) {
        bad = true;
        return false;
    }
    auto *p = reinterpret_cast<const unsigned char *>(body.data() + pos);
    uint32_t size = be32(p + 4);
    // The lower bound also guarantees progress: a size of 0 would leave `pos` in place and the
    // caller's loop would never end.
    if (size < 8 || size > body.size() - pos) {
        bad = true;
        return false;
    }
    out.type = be32(p);
    out.body = body.substr(pos + 8, size - 8);
    // A size of 12 gives a body of 4 bytes and moves `pos` on by 12. Padding is counted in the
    // size, so nothing is rounded here.
    pos += size;
    return true;
}

bool field32(const Chunk &c, uint32_t &v)
{
    // The body must be exactly 4 bytes. On failure `v` keeps its earlier value.
    if (c.body.size() != 4)
        return false;
    v = be32(reinterpret_cast<const unsigned char *>(c.body.data()));
    return true;
}

bool field_string(const Chunk &c, t_symbol *&s)
{
    // The text ends at the first zero byte, and the padding behind it is ignored. A body without a
    // zero byte is refused, since its text would have no end.
    std::size_t nul = c.body.find('\0');
    if (nul == std::string_view::npos)
        return false;
    s = gensym(std::string(c.body.substr(0, nul)).c_str());
    return true;
}

// Fills an entry from a "dire" body; false names the first damaged field.
bool read_entry(t_xpcentry *e, std::string_view body, const char *&what)
{
    std::size_t pos = 0;
    Chunk c;
    bool bad = false;
    while (next_chunk(body, pos, c, bad)) {
        bool ok = true;
        uint32_t v = 0;
        switch (c.type) {
        case fcc("type"):
            ok = field32(c, v);
            // "xcfm" is stored as "iLaF", so lookups for code fragments find entries of both
            // types.
            e->e_type = v == fcc("xcfm") ? fcc("iLaF") : v;
            trace("  filetype: %s\n", code_text(e->e_type).c_str());
            break;
        case fcc("fnam"):
            ok = field_string(c, e->e_name);
            if (ok) {
                // The lookup key is derived here and nowhere else in the reader; an entry without
                // "fnam" keeps the key it was created with.
                e->e_lcname = gensym(xpcoll_lower(e->e_name->s_name).c_str());
                trace("  filename: %s\n", e->e_name->s_name);
            }
            break;
        case fcc("sz32"):
            ok = field32(c, e->e_length32);
            trace("  size: %ld\n", long(e->e_length32));
            break;
        case fcc("of32"):
            ok = field32(c, e->e_offset32);
            trace("  offset: %ld\n", long(e->e_offset32));
            break;
        case fcc("vers"):
            ok = field32(c, e->e_version);
            if (ok && e->e_version)
                trace("  version: %ld\n", long(e->e_version));
            break;
        case fcc("cksm"):
            ok = field32(c, e->e_checksum);
            trace("  checksum: %ld\n", long(e->e_checksum));
            break;
        case fcc("rsrc"):
            ok = field32(c, e->e_restype);
            trace("  resource type: %s\n", code_text(e->e_restype).c_str());
            break;
        case fcc("rsid"):
            ok = field32(c, v);
            e->e_id = static_cast<int32_t>(v);
            trace("  resource id: %d\n", int(e->e_id));
            break;
        case fcc("rnam"):
            ok = field_string(c, e->e_resname);
            if (ok)
                trace("  resource name: %s\n", e->e_resname->s_name);
            break;
        case fcc("auth"):
            ok = field_string(c, e->e_authstr);
            if (ok)
                trace("  author info: %s\n", e->e_authstr->s_name);
            break;
        case fcc("crea"):
            ok = field32(c, e->e_creator);
            trace("  creator type: %s\n", code_text(e->e_creator).c_str());
            break;
        case fcc("cvrs"):
            ok = field32(c, e->e_creatorversion);
            trace("  creator version: %d\n", int(e->e_creatorversion));
            break;
        case fcc("comp"):
            ok = field32(c, e->e_compdata);
            trace("  compression data: %lx\n", static_cast<unsigned long>(e->e_compdata));
            break;
        case fcc("dcpt"):
            ok = field_string(c, e->e_decryptor);
            if (ok)
                trace("  decryptor name: %s\n", e->e_decryptor->s_name);
            break;
        case fcc("flag"):
            ok = field32(c, e->e_flags);
            if (ok && e->e_flags)
                trace("  item flags: %lx\n", static_cast<unsigned long>(e->e_flags));
            break;
        default:
            break; // a field this reader does not know
        }
        // One damaged field condemns the entry but not the directory: the caller frees the entry
        // and goes on with the next.
        if (!ok) {
            what = "a field of the wrong size";
            return false;
        }
    }
    // next_chunk returns false both at a proper end and at damage; only `bad` tells them apart.
    if (bad) {
        what = "a damaged field";
        return false;
    }
    return true;
}

// A nameless entry is shown by its position, such as "#3". The result may point into `buf`, so it
// is good only as long as that buffer.
const char *entry_label(t_xpcentry *e, int index, char *buf, std::size_t n)
{
    if (e->e_name->s_name[0])
        return e->e_name->s_name;
    std::snprintf(buf, n, "#%d", index);
    return buf;
}

} // namespace

bool xpcoll_debug() { return s_debug; }

} // namespace qib

using namespace qib;

extern "C" {

void xpcoll_setdebug(long flag) { s_debug = flag != 0; }

// Entries are appended to `x` as they are read, so an error met late in the directory returns with
// the earlier entries already in the list.
short xpcoll_loaddirectory(t_xpcoll *x)
{
    if (!x)
        return kBadFormat;
    // A resource collective has no directory of its own; its entries come from the parsed sidecar.
    if (x->c_resmap)
        return xpcoll_resdirectory(x);
    const char *name = x->c_name->s_name;
    const auto id = reinterpret_cast<uintptr_t>(x);
    unsigned char head[16];
    if (x->c_size < 16 || !xpcoll_readat(x, 0, head, 16)) {
        trace("xpcoll %lx (%s) error %d getting header\n", static_cast<unsigned long>(id), name, fs::kEof);
        return fs::kEof;
    }
    // The first chunk, whatever its type, holds the directory's offset in an 8-byte body.
    if (be32(head + 4) != 16) {
        trace("xpcoll %lx (%s) error %d getting header\n", static_cast<unsigned long>(id), name, kBadFormat);
        return kBadFormat;
    }
    // Only the low half of the 8-byte offset is read, bytes 12 to 15. It is kept in 64 bits so the
    // comparisons below can't overflow.
    const int64_t offset = be32(head + 12);
    trace("xpcoll %lx (%s) reading directory: starts at offset %ld\n", static_cast<unsigned long>(id), name,
          static_cast<long>(offset));
    unsigned char dh[8];
    // The directory can't start inside the 16-byte header and needs 8 bytes for its own. In a file
    // of 100 bytes the last offset accepted is 92.
    if (offset < 16 || offset > x->c_size - 8 || !xpcoll_readat(x, offset, dh, 8)) {
        trace("xpcoll %lx (%s) error %d seeking to %ld\n", static_cast<unsigned long>(id), name, kBadFormat,
              static_cast<long>(offset));
        return kBadFormat;
    }
    if (be32(dh) != QIB_FOURCC('d', 'l', 's', 't')) {
        trace("the first chunk is %s, not dlst, bailing\n", code_text(be32(dh)).c_str());
        return kBadFormat;
    }
    const int64_t dsize = be32(dh + 4);
    // Tested before the string below is made, so a damaged size can't ask for more memory than the
    // file has bytes.
    if (dsize < 8 || dsize > x->c_size - offset) {
        trace("xpcoll %lx (%s) error %d getting directory chunk\n", static_cast<unsigned long>(id), name,
              kBadFormat);
        return kBadFormat;
    }
    std::string body(static_cast<std::size_t>(dsize - 8), '\0');
    if (!xpcoll_readat(x, offset + 8, body.data(), dsize - 8))
        return fs::kIoErr;
    std::size_t pos = 0;
    Chunk c;
    bool bad = false;
    int index = 0;
    while (next_chunk(body, pos, c, bad)) {
        trace("--- chunk type %s:\n", code_text(c.type).c_str());
        // Chunks of other types are skipped and not counted, so the index in an error message
        // counts "dire" chunks only.
        if (c.type != QIB_FOURCC('d', 'i', 'r', 'e'))
            continue;
        ++index;
        t_xpcentry *e = xpcoll_newentry(x);
        if (!e)
            return -108; // out of memory
        const char *what = nullptr;
        // Added in 64 bits: an offset of 4000000000 with a length of 1000000000 would wrap in 32
        // bits and look small.
        bool ok = read_entry(e, c.body, what);
        // The data must lie between the header and the directory.
        const int64_t start = e->e_offset32, end = start + int64_t(e->e_length32);
        // An entry of length 0 has no bytes to place, so its offset isn't tested.
        if (ok && e->e_length32 && (start < 16 || end > offset)) {
            ok = false;
            what = "data outside the file";
        }
        trace("-------\n");
        if (!ok) {
            char label[24];
            qib_error("%s: entry %s left out (%s)", name, entry_label(e, index, label, sizeof label), what);
            // The entry isn't in the list yet, so it has to be freed here.
            freeobject(&e->e_obj);
            continue;
        }
        xpcoll_append(x, e);
    }
    if (bad) {
        trace("xpcoll %lx (%s) error %d getting directory chunk\n", static_cast<unsigned long>(id), name,
              kBadFormat);
        return kBadFormat;
    }
    trace("---- end of directory for %lx (%s)\n", static_cast<unsigned long>(id), name);
    return 0;
}

} // extern "C"

// ---- Writing ----

namespace qib {

namespace {

void put32(std::string &out, uint32_t v)
{
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(b, 4);
}

void chunk32(std::string &out, t_fourcc type, uint32_t v)
{
    // The size is 12: 8 bytes of header and 4 of value.
    put32(out, type);
    put32(out, 12);
    put32(out, v);
}

// The text is stored with its final zero and filled up with zeros to a multiple of 4. For "ab" the
// length is 3 and the body 4, so the size is 12 and two zeros follow; for "abcd" they are 5, 8 and
// 16, with four zeros.
void chunk_string(std::string &out, t_fourcc type, const char *s)
{
    const std::size_t len = std::strlen(s) + 1;
    const std::size_t body = (len + 3) & ~std::size_t(3);
    put32(out, type);
    put32(out, static_cast<uint32_t>(8 + body));
    out.append(s, len - 1);
    out.append(body - len + 1, '\0');
}

// A chunk whose body the writer fills: the size is set once the body is written.
template <class F> void chunk(std::string &out, t_fourcc type, F body)
{
    // Kept as an index, not a pointer, because `body` appends to `out` and may move its storage.
    // Chunks can be nested: an inner one is complete before the outer size is taken.
    const std::size_t start = out.size();
    put32(out, type);
    put32(out, 0);
    body();
    const auto size = static_cast<uint32_t>(out.size() - start);
    for (int i = 0; i < 4; ++i)
        out[start + 4 + i] = char(size >> (24 - 8 * i));
}

// Fields that are empty or zero are mostly left out to keep the directory short. The symbols
// tested here are read without a null check, so an entry must hold at least the empty symbol in
// each.
void write_entry(std::string &out, t_xpcentry *e)
{
    chunk(out, QIB_FOURCC('d', 'i', 'r', 'e'), [&] {
        chunk32(out, QIB_FOURCC('t', 'y', 'p', 'e'), e->e_type);
        if (e->e_name->s_name[0])
            chunk_string(out, QIB_FOURCC('f', 'n', 'a', 'm'), e->e_name->s_name);
        chunk32(out, QIB_FOURCC('s', 'z', '3', '2'), e->e_length32);
        chunk32(out, QIB_FOURCC('o', 'f', '3', '2'), e->e_offset32);
        chunk32(out, QIB_FOURCC('v', 'e', 'r', 's'), e->e_version);
        // The resource fields are stored for "rsrc" entries alone; on other types they don't reach
        // the file.
        if (e->e_type == kTypeRsrc) {
            chunk32(out, QIB_FOURCC('r', 's', 'r', 'c'), e->e_restype);
            chunk32(out, QIB_FOURCC('r', 's', 'i', 'd'), static_cast<uint32_t>(e->e_id));
            if (e->e_resname->s_name[0])
                chunk_string(out, QIB_FOURCC('r', 'n', 'a', 'm'), e->e_resname->s_name);
        }
        if (e->e_authstr->s_name[0])
            chunk_string(out, QIB_FOURCC('a', 'u', 't', 'h'), e->e_authstr->s_name);
        if (e->e_creator)
            chunk32(out, QIB_FOURCC('c', 'r', 'e', 'a'), e->e_creator);
        if (e->e_creatorversion)
            chunk32(out, QIB_FOURCC('c', 'v', 'r', 's'), e->e_creatorversion);
        if (e->e_compdata)
            chunk32(out, QIB_FOURCC('c', 'o', 'm', 'p'), e->e_compdata);
        if (e->e_decryptor->s_name[0])
            chunk_string(out, QIB_FOURCC('d', 'c', 'p', 't'), e->e_decryptor->s_name);
        chunk32(out, QIB_FOURCC('f', 'l', 'a', 'g'), e->e_flags);
    });
}

// Used twice per file: with 0 to hold the place at the start, and with the real offset at the end.
std::string header(uint32_t offset)
{
    std::string h;
    put32(h, kTypeCollective);
    put32(h, 16);
    put32(h, 0); // the offset is written as 32 bits widened to 8 bytes
    put32(h, offset);
    return h;
}

// Appends bytes at the write position; the first error sticks.
bool write_bytes(t_xpcoll *x, const void *data, std::size_t n)
{
    if (x->c_werr)
        return false;
    // Offsets and sizes are stored in 32 bits, so the file must end by byte 4294967295. The test
    // comes before the write, and nothing of the block that doesn't fit is written.
    if (x->c_wpos + int64_t(n) > int64_t(UINT32_MAX)) {
        x->c_werr = fs::kDiskFull;
        qib_error("%s: a collective holds at most 4 GB", x->c_name->s_name);
        return false;
    }
    long count = static_cast<long>(n);
    // Zero bytes count as written without calling the file layer, so empty entries work.
    if (short err = n ? sysfile_write(x->c_fh, &count, data) : 0) {
        x->c_werr = err;
        return false;
    }
    x->c_wpos += static_cast<int64_t>(n);
    return true;
}

// Writes the bytes first and lists the entry after, so the directory never names data that failed
// to be written. On any failure the entry is freed and the result is null.
t_xpcentry *add_bytes(t_xpcoll *x, const std::string &bytes, const char *name, t_fourcc type)
{
    t_xpcentry *e = xpcoll_newentry(x);
    if (!e)
        return nullptr;
    // Taken before the write, which moves c_wpos on.
    const int64_t at = x->c_wpos;
    // Entries of a type with an encryptor are stored enciphered, with the decipherer's name.
    t_object *encryptor = nullptr;
    t_symbol *decryptor = nullptr;
    std::string stored;
    const std::string *out = &bytes;
    if (xpcoll_encryptor(type, &encryptor, &decryptor)) {
        method m = zgetfn(encryptor, gensym("encrypt"));
        if (!m) {
            qib_error("xpcoll_addhandle: encryptor doesn't encrypt!");
            freeobject(&e->e_obj);
            return nullptr;
        }
        // The encryptor gets a copy in a handle, since `bytes` belongs to the caller. That copy
        // and the result are both freed here.
        t_handle in = sysmem_newhandle(bytes.size()), result = nullptr;
        if (in && !bytes.empty())
            std::memcpy(*in, bytes.data(), bytes.size());
        if (in)
            call_method<void *(void *, t_handle, t_handle *)>(m, encryptor, in, &result);
        if (in)
            sysmem_freehandle(in);
        if (!result) {
            qib_error("xpcoll_addhandle: encryptor doesn't encrypt!");
            freeobject(&e->e_obj);
            return nullptr;
        }
        stored.assign(*result, sysmem_handlesize(result));
        sysmem_freehandle(result);
        out = &stored;
        e->e_decryptor = decryptor ? decryptor : gensym("");
    }
    if (!write_bytes(x, out->data(), out->size())) {
        freeobject(&e->e_obj);
        return nullptr;
    }
    e->e_offset32 = static_cast<uint32_t>(at);
    // This is the stored length. If 100 plain bytes grow to 112 when enciphered, the entry says
    // 112.
    e->e_length32 = static_cast<uint32_t>(out->size());
    e->e_name = gensym(name ? name : "");
    e->e_lcname = gensym(xpcoll_lower(e->e_name->s_name).c_str());
    e->e_type = type;
    xpcoll_append(x, e);
    return e;
}

} // namespace

} // namespace qib

extern "C" {

// On success the caller holds the collective and must finish with xpcoll_endwrite, which ends the
// save and frees it. `*out` is null on every failure where `out` itself is given.
short xpcoll_beginwrite(const char *name, short path, t_xpcoll **out)
{
    if (!out)
        return -1;
    *out = nullptr;
    if (!name)
        return -1;
    t_filehandle fh = nullptr;
    short err = sysfile_savebegin(name, path, kTypeCollective, 0, &fh);
    if (err || !fh) {
        qib_error("%s: can't create file error %d", name, err ? err : -1);
        return -1;
    }
    // Volume id 0: a collective being written is not mounted under an id of its own.
    t_xpcoll *x = xpcoll_new(gensym(name), path, fh, 0);
    if (!x) {
        sysfile_saveabort(fh);
        return -1;
    }
    x->c_writing = 1;
    const std::string h = header(0);
    // The offset is still 0, a value the reader refuses. A failure here is kept in c_werr, so the
    // add calls return null and xpcoll_endwrite returns the error.
    write_bytes(x, h.data(), h.size());
    *out = x;
    return 0;
}

t_xpcentry *xpcoll_addhandle(t_xpcoll *x, char **data, const char *name, t_fourcc type, t_fourcc restype,
                             long resid, short open)
{
    if (!x || !x->c_writing)
        return nullptr;
    std::string bytes;
    // The bytes are copied, and the handle stays the caller's. A null handle makes an empty entry.
    if (data)
        bytes.assign(*data, sysmem_handlesize(data));
    t_xpcentry *e = add_bytes(x, bytes, name, type);
    if (!e)
        return nullptr;
    // Setting these after the bytes are written is fine, because the directory is built from the
    // entries only in xpcoll_endwrite.
    e->e_restype = restype;
    e->e_id = static_cast<int32_t>(resid);
    e->e_flags = (open ? XPCOLL_ENTRY_OPEN : 0) | (restype ? XPCOLL_ENTRY_RESOURCE : 0);
    return e;
}

t_xpcentry *xpcoll_addfilehandle(t_xpcoll *x, const char *name, t_filehandle src, t_fourcc type)
{
    if (!x || !x->c_writing || !src)
        return nullptr;
    // The source is read from its start wherever its position was. It is left open, for the caller
    // to close.
    sysfile_setpos(src, SYSFILE_FROMSTART, 0);
    std::string bytes;
    char buf[65536];
    for (;;) {
        long n = sizeof buf;
        short err = sysfile_read(src, &n, buf);
        // Appended before the error is looked at, because the last read can return bytes together
        // with the end-of-file code. A file of 150000 bytes comes in as 65536, 65536 and 18928.
        bytes.append(buf, static_cast<std::size_t>(n));
        if (err == fs::kEof || n == 0)
            break;
        if (err) {
            qib_error("%s: error %d reading %s", x->c_name->s_name, err, name ? name : "");
            return nullptr;
        }
    }
    return add_bytes(x, bytes, name, type);
}

t_xpcentry *xpcoll_addfile(t_xpcoll *x, const char *filename, const char *entryname, short path,
                           t_fourcc type)
{
    t_filehandle fh = nullptr;
    if (!filename || path_opensysfile(filename, path, &fh, 1))
        return nullptr;
    // An entry without a name of its own takes the file's name. The handle is closed whether or
    // not the add worked.
    t_xpcentry *e = xpcoll_addfilehandle(x, entryname ? entryname : filename, fh, type);
    sysfile_close(fh);
    return e;
}

// Adds the source's entries behind those already in `dst`. After an error the entries copied so
// far stay there, and `dst` still has to be ended with xpcoll_endwrite.
short xpcoll_duplicate(t_xpcoll *src, t_xpcoll *dst)
{
    if (!src || !dst || !dst->c_writing)
        return -1;
    for (t_xpcentry *e = src->c_entries; e; e = e->e_next) {
        std::string bytes;
        if (!xpcoll_entry_bytes(src, e, bytes))
            return fs::kIoErr;
        t_xpcentry *d = add_bytes(dst, bytes, e->e_name->s_name, e->e_type);
        // A write error is passed on as it is; any other cause gives -1.
        if (!d)
            return dst->c_werr ? dst->c_werr : -1;
        d->e_restype = e->e_restype;
        d->e_id = e->e_id;
        d->e_flags = e->e_flags;
    }
    return 0;
}

// Frees `x` whether or not the save works, so neither it nor its entries may be used afterwards.
// Only the null and not-writing cases return without freeing.
short xpcoll_endwrite(t_xpcoll *x)
{
    if (!x || !x->c_writing)
        return -1;
    // Taken before the directory is written, since it is where the directory will start.
    const int64_t offset = x->c_wpos;
    std::string dir;
    chunk(dir, QIB_FOURCC('d', 'l', 's', 't'), [&] {
        for (t_xpcentry *e = x->c_entries; e; e = e->e_next)
            write_entry(dir, e);
    });
    // The directory goes through write_bytes too, so the 4 GB limit covers it and an earlier error
    // keeps it from being written.
    write_bytes(x, dir.data(), dir.size());
    short err = x->c_werr;
    if (!err) {
        const std::string h = header(static_cast<uint32_t>(offset));
        long n = static_cast<long>(h.size());
        // The header is written directly over the first 16 bytes. write_bytes would count it as
        // new data at the end.
        err = sysfile_setpos(x->c_fh, SYSFILE_FROMSTART, 0);
        if (!err)
            err = sysfile_write(x->c_fh, &n, h.data());
    }
    t_filehandle fh = x->c_fh;
    // The abort or commit below takes the handle, so the collective must no longer hold it when it
    // is freed.
    x->c_fh = nullptr;
    x->c_writing = 0;
    if (err)
        sysfile_saveabort(fh);
    else
        err = sysfile_savecommit(fh);
    if (err)
        qib_error("%s: error %d writing collective", x->c_name->s_name, err);
    freeobject(&x->c_obj);
    return err;
}

} // extern "C"
