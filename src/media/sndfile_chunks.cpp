// The chunk walkers of WAVE and AIFF/AIFC files and the NeXT/Sun header reader. Every field is
// bounded by its chunk and by the file, lengths are never negative, and each step of a walk moves
// strictly forward, so a damaged file ends the walk instead of looping or reading past its end.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include <qib/qib_media.h>

#include "kernel/console.h"
#include "media/sndfile_read.h"

namespace qib::snd {

// Turns the header of an open sound file into a t_sndfileinfo record: rate, channels, bytes per
// sample, sample type, and where the sound data starts and how long it is. Each getinfo entry
// point makes a Reader and a Walk, runs its parser, then has finish copy the Walk to the caller.
// The WAVE and AIFF parsers share walk_chunks and give it a callback that picks out the chunks
// they know; the NeXT/Sun parser reads one fixed header. Reader supplies the file size against
// which offsets and lengths are held.
Reader::Reader(t_filehandle fh) : fh_(fh)
{
    // A null handle or a failed size query leaves eof_ at 0, so read_some answers 0 for every
    // position and a walk ends before its first chunk.
    long long n = 0;
    if (fh && sysfile_geteof(fh, &n) == 0 && n > 0)
        eof_ = n;
}

std::size_t Reader::read_some(long long pos, void *buf, std::size_t n) const
{
    if (!fh_ || pos < 0 || pos >= eof_ || n == 0)
        return 0;
    // The request is cut to what the file still holds: 32 bytes asked for at 90 in a file of 100
    // become 10.
    n = static_cast<std::size_t>(std::min<long long>(static_cast<long long>(n), eof_ - pos));
    if (sysfile_setpos(fh_, SYSFILE_FROMSTART, pos))
        return 0;
    long count = static_cast<long>(n);
    short err = sysfile_read(fh_, &count, buf);
    // Error -39 does not discard the read; the count that came back with it is still the answer.
    if (err && err != -39)
        return 0;
    return count < 0 ? 0 : static_cast<std::size_t>(count);
}

// The range is tested before the cast because converting an out-of-range double to an integer is
// undefined in C++. In range, the fraction is dropped: 44100.9 gives 44100.
std::int32_t clamp_to_int32(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

} // namespace qib::snd

using namespace qib::snd;

namespace {

constexpr t_fourcc fc(const char (&s)[5]) { return QIB_FOURCC(s[0], s[1], s[2], s[3]); }

// Chunks start on even positions, so an odd size is followed by a pad byte: 7 becomes 8, and 8
// stays 8.
constexpr long long even(long long n) { return n + (n & 1); }

// What one walk gathers before it is copied into the caller's record.
struct Walk {
    // The length and offset are in bytes, and sampsize is bytes per sample, not bits.
    std::int32_t sr = 0, length = 0, sampsize = 0, nchans = 0, offset = 0, byteswap = 0;
    t_fourcc comptype = fc("NONE");
    // Blocks made by copy_chunk. aiff_getinfo passes them to its caller, who then owns them;
    // nothing here frees them after that.
    char *inst = nullptr, *markers = nullptr;
    bool want_inst = false, want_markers = false;
};

// Leaves inst and markers out, since only aiff_getinfo deals in them; the other readers do not
// touch those two fields of the record.
void finish(const Walk &w, t_sndfileinfo *info)
{
    info->sr = w.sr;
    info->length = w.length;
    info->sampsize = w.sampsize;
    info->nchans = w.nchans;
    info->offset = w.offset;
    info->byteswap = w.byteswap;
    info->comptype = w.comptype;
}

// Compares byte by byte and folds only the ASCII letters A to Z, so FL32 and fl32 are the same
// code while digits must match exactly.
bool same_ci(t_fourcc a, t_fourcc b)
{
    for (int shift = 0; shift < 32; shift += 8) {
        int x = static_cast<int>((a >> shift) & 0xff), y = static_cast<int>((b >> shift) & 0xff);
        if (x >= 'A' && x <= 'Z')
            x += 'a' - 'A';
        if (y >= 'A' && y <= 'Z')
            y += 'a' - 'A';
        if (x != y)
            return false;
    }
    return true;
}

// ---- AIFF and AIFC ----

void aiff_comm(const Reader &r, long long pos, long long size, Walk &w)
{
    // The copy starts at the chunk's own 8-byte header, so every offset into c is the field's
    // place in the chunk data plus 8. Each field is taken only if the bytes read reach its end,
    // and a short chunk leaves the later ones at their defaults.
    unsigned char c[32] = {};
    std::size_t got = r.read_some(pos, c, static_cast<std::size_t>(std::min<long long>(size + 8, 32)));
    if (got >= 10)
        w.nchans = be16(c + 8);
    // The file gives bits and the record wants bytes: 24 >> 3 is 3.
    if (got >= 16)
        w.sampsize = be16(c + 14) >> 3;
    if (got >= 26)
        w.sr = clamp_to_int32(aiff_extended80ToDouble(c + 16));
    // The plain form ends with the 10-byte rate, 18 bytes into the data; a longer chunk goes on
    // with a compression code.
    if (size <= 18)
        return; // plain AIFF
    w.comptype = fc("NONE");
    if (got < 30)
        return;
    t_fourcc kind = be32(c + 26);
    // A match replaces the sample size computed from the bit count above, so the compression code
    // has the last word on bytes per sample.
    struct {
        t_fourcc name, code;
        std::int32_t bytes;
    } const known[] = {{fc("in24"), fc("NONE"), 3}, {fc("in32"), fc("NONE"), 4}, {fc("fl32"), fc("FL32"), 4},
                       {fc("fl64"), fc("FL64"), 8}, {fc("ulaw"), fc("ULAW"), 1}, {fc("alaw"), fc("ALAW"), 1}};
    for (auto &k : known)
        if (same_ci(kind, k.name)) {
            w.comptype = k.code;
            w.sampsize = k.bytes;
            return;
        }
    // These samples are stored little-endian, so the byteswap flag that aiff_getinfo set before
    // the walk is cleared here.
    if (kind == fc("sowt")) {
        w.comptype = fc("NONE");
        w.sampsize = 2;
        w.byteswap = 0;
        return;
    }
    if (kind == fc("NONE"))
        return;
    post("Unsupported AIFF format");
    // The unknown code is passed on as it stands, and the walk carries on, so the caller still
    // gets the offset and length.
    w.comptype = kind;
}

// A copy of a whole chunk, header included, in a block of at least `least` bytes.
char *copy_chunk(const Reader &r, long long pos, long long total, std::size_t least)
{
    // A chunk whose size runs past the file is copied only as far as the file goes. The block is
    // cleared first, so what `least` adds reads as zeros: 20 bytes in a block of 28 leave 8 zero
    // bytes at the end.
    std::size_t n = static_cast<std::size_t>(std::min<long long>(total, r.size() - pos));
    char *block = sysmem_newptrclear(std::max(n, least));
    if (block && r.read_some(pos, block, n) != n) {
        sysmem_freeptr(block);
        return nullptr;
    }
    return block;
}

void put16(char *p, std::uint16_t v) { std::memcpy(p, &v, 2); }
void put32(char *p, std::uint32_t v) { std::memcpy(p, &v, 4); }
std::uint16_t be16at(const char *p) { return be16(reinterpret_cast<const unsigned char *>(p)); }
std::uint32_t be32at(const char *p) { return be32(reinterpret_cast<const unsigned char *>(p)); }

// Rewrites big-endian fields in place, in native order. It touches bytes up to offset 21, which
// the 28-byte minimum asked for in aiff_parse guarantees.
void convert_inst(char *b)
{
    put32(b + 4, be32at(b + 4));
    put16(b + 14, be16at(b + 14)); // gain
    for (int i = 0; i < 3; ++i)
        put16(b + 16 + 2 * i, be16at(b + 16 + 2 * i)); // sustain loop; the release loop stays stored
}

// The count and each marker in native order, walking no further than the chunk holds.
void convert_mark(char *b, std::size_t have)
{
    put32(b + 4, be32at(b + 4));
    if (have < 10)
        return;
    std::uint16_t count = be16at(b + 8);
    put16(b + 8, count);
    std::size_t at = 10;
    // The bound covers a marker's fixed 7 bytes, name length included, before any is read. The
    // count comes from the file and may promise more markers than there are, so the chunk's end
    // also stops the loop.
    for (std::uint16_t i = 0; i < count && at + 7 <= have; ++i) {
        put16(b + at, be16at(b + at));
        put32(b + at + 2, be32at(b + at + 2));
        // Two bytes of id, four of position, one of name length, then the name, padded to even. A
        // 4-letter name gives 6 + 1 + 4 = 11, so the next marker starts 12 bytes on; a 3-letter
        // name gives 10 and needs no pad.
        std::size_t step = 6 + 1 + static_cast<unsigned char>(b[at + 6]);
        at += step + (step & 1);
    }
}

// Walks the chunks of a RIFF or FORM file: each chunk's id and size (in the byte order given);
// the container's form type is checked against `forms` and the walk goes on inside it; every other
// chunk goes to `on` and is skipped by its size rounded up to even. -1 when a form type is
// foreign or `on` refuses a chunk.
template <class F>
short walk_chunks(const Reader &r, bool big, t_fourcc container, std::initializer_list<t_fourcc> forms, F on)
{
    long long pos = 0;
    while (pos < r.size()) {
        unsigned char h[12];
        // Fewer than 8 bytes left cannot hold a chunk header; the walk ends there normally, with
        // 0.
        if (!r.read(pos, h, 8))
            break;
        // The id is read big-endian even in RIFF files, because it is four characters in file
        // order; only the size follows `big`.
        t_fourcc id = be32(h);
        // Held in 64 bits so that a size near 4294967295 neither turns negative nor wraps when
        // added to the position.
        long long size = big ? be32(h + 4) : le32(h + 4);
        if (id == container) {
            if (!r.read(pos + 8, h + 8, 4) ||
                std::find(forms.begin(), forms.end(), be32(h + 8)) == forms.end())
                return -1;
            // Steps over the id, size and form type only, so the next turn reads the first chunk
            // inside the container rather than what follows it.
            pos += 12;
            continue;
        }
        if (!on(id, pos, size))
            return -1;
        // Even an empty chunk moves the walk by its 8 header bytes, which is why the loop must
        // end.
        pos += 8 + even(size);
    }
    return 0;
}

short aiff_parse(const Reader &r, Walk &w)
{
    return walk_chunks(
        r, true, fc("FORM"), {fc("AIFF"), fc("AIFC")}, [&](t_fourcc id, long long pos, long long size) {
            if (id == fc("COMM")) {
                aiff_comm(r, pos, size, w);
            } else if (id == fc("SSND")) {
                // Sound data follows the 8-byte chunk header and 8 more bytes of SSND fields,
                // which the chunk size counts. A chunk at 54 with size 1008 gives offset 70 and
                // length 1000; a size under 8 goes negative and clamps to 0.
                w.offset = clamp_length(std::min(pos + 16, r.size()));
                w.length = clamp_length(std::min(size - 8, r.size() - w.offset));
            } else if (id == fc("INST") && w.want_inst && !w.inst) {
                // Only the first such chunk is copied; a second copy would overwrite the pointer
                // and leak the first block.
                w.inst = copy_chunk(r, pos, size + 8, 28);
                if (w.inst)
                    convert_inst(w.inst);
            } else if (id == fc("MARK") && w.want_markers && !w.markers) {
                // Kept apart from the block's size, which may be padded to 272 bytes, so that
                // convert_mark stops at the real data and not in the padding.
                std::size_t have = static_cast<std::size_t>(std::min(size + 8, r.size() - pos));
                w.markers = copy_chunk(r, pos, size + 8, 272);
                if (w.markers)
                    convert_mark(w.markers, have);
            }
            return true;
        });
}

// ---- WAVE ----

// The standard sub-format identifier of a format tag, its first three fields little-endian.
void make_guid(unsigned char *g, unsigned char kind)
{
    static const unsigned char tail[] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                         0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    g[0] = kind;
    g[1] = 0;
    std::memcpy(g + 2, tail, sizeof tail);
}

// The byte count matters only for tags 1 and 3: tag 1 with 1 byte is UNSN and with 2 is NONE, tag
// 3 with 8 bytes is FL64 and otherwise FL32.
void wave_format(std::int32_t tag, std::int32_t bytes, Walk &w)
{
    if (tag == 1)
        w.comptype = bytes == 1 ? fc("UNSN") : fc("NONE");
    else if (tag == 3)
        w.comptype = bytes == 8 ? fc("FL64") : fc("FL32");
    else if (tag == 6)
        w.comptype = fc("ALAW");
    else if (tag == 7)
        w.comptype = fc("ULAW");
    else
        w.comptype = fc("????");
}

// n is the number of bytes really read, not the size the chunk claims. Under 16 the basic fields
// are incomplete and the Walk is left alone.
void wave_fmt(const unsigned char *d, std::size_t n, Walk &w)
{
    if (n < 16)
        return;
    std::int32_t tag = le16(d);
    w.nchans = le16(d + 2);
    w.sr = static_cast<std::int32_t>(std::min<std::uint32_t>(le32(d + 4), INT32_MAX));
    w.sampsize = le16(d + 14) >> 3;
    if (tag != 0xFFFE) {
        if (tag != 1 && tag != 3 && tag != 6 && tag != 7) {
            qib_error("wave_parse: unknown WAVE_FORMAT_EXTENSIBLE SubFormat");
            w.comptype = fc("????");
            return;
        }
        wave_format(tag, w.sampsize, w);
        return;
    }
    // The sub-format identifier takes bytes 24 to 39, so a shorter chunk cannot name its format.
    if (n < 40) {
        w.comptype = fc("????");
        return;
    }
    unsigned char g[16];
    std::memcpy(g, d + 24, 16);
    // The identifier is tried as stored, then once more with its first three fields swapped, so
    // either byte order is recognised.
    for (int attempt = 0; attempt < 2; ++attempt) {
        for (unsigned char kind : {1, 3, 6, 7}) {
            unsigned char want[16];
            make_guid(want, kind);
            if (sf_guid_equal(g, want)) {
                wave_format(kind, w.sampsize, w);
                return;
            }
        }
        sf_guid_swapbyteorder(g);
    }
    w.comptype = fc("????");
}

short wave_parse(const Reader &r, Walk &w)
{
    return walk_chunks(r, false, fc("RIFF"), {fc("WAVE")}, [&](t_fourcc id, long long pos, long long size) {
        if (id == fc("fmt ")) {
            // The buffer below holds 44 bytes; a larger chunk is refused, which makes the whole
            // walk answer -1.
            if (size > 44)
                return false;
            unsigned char d[44] = {};
            wave_fmt(d, r.read_some(pos + 8, d, static_cast<std::size_t>(size)), w);
        } else if (id == fc("data")) {
            w.offset = clamp_length(std::min(pos + 8, r.size()));
            w.length = clamp_length(std::min(size, r.size() - w.offset));
        }
        return true;
    });
}

// ---- NeXT/Sun ----

short au_parse(const Reader &r, Walk &w)
{
    unsigned char h[24];
    if (!r.read(0, h, 24) || be32(h) != fc(".snd"))
        return -1;
    long long header = be32(h + 4), data = be32(h + 8);
    std::uint32_t encoding = be32(h + 12), rate = be32(h + 16), chans = be32(h + 20);
    if (header < 24 || header > r.size())
        return -1;
    // An unknown size, or one past the end, becomes everything after the header: a 28-byte header
    // in a file of 1028 gives 1000.
    if (data == 0xFFFFFFFFLL || data > r.size() - header)
        data = r.size() - header;
    // More channels than this cannot be real, and would let the frame size wrap.
    constexpr std::uint32_t kMaxChannels = 1u << 16;
    if (chans == 0 || chans > kMaxChannels)
        return -1;
    static const struct {
        t_fourcc code;
        std::int32_t bytes;
    } enc[] = {{0, 0},          {fc("ULAW"), 1}, {fc("NONE"), 1}, {fc("NONE"), 2},
               {fc("NONE"), 3}, {fc("NONE"), 4}, {fc("FL32"), 4}, {fc("FL64"), 8}};
    w.offset = clamp_length(header);
    w.length = clamp_length(data);
    w.sr = static_cast<std::int32_t>(std::min<std::uint32_t>(rate, INT32_MAX));
    w.nchans = static_cast<std::int32_t>(chans);
    // The encoding indexes the table directly, so the range check guards the lookup. Other
    // encodings still succeed, but leave the sample size 0 and the comptype 0 that au_getinfo set.
    if (encoding >= 1 && encoding <= 7) {
        w.comptype = enc[encoding].code;
        w.sampsize = enc[encoding].bytes;
    }
    return 0;
}

} // namespace

extern "C" {

// Splits the 64-bit mantissa into two halves, each exact in a double, and scales them by the
// unbiased exponent. For 44100 the exponent is 16398 and hi is 0xAC440000; 16398 - 16383 - 31 is
// -16, and hi / 65536 is 44100.
double aiff_extended80ToDouble(const unsigned char *x)
{
    if (!x)
        return 0;
    int exponent = ((x[0] & 0x7F) << 8) | x[1];
    std::uint32_t hi = be32(x + 2), lo = be32(x + 6);
    if (exponent == 0 && hi == 0 && lo == 0)
        return 0;
    if (exponent == 0x7FFF)
        return 1.0;
    double v = std::ldexp(static_cast<double>(hi), exponent - 16383 - 31) +
               std::ldexp(static_cast<double>(lo), exponent - 16383 - 63);
    return (x[0] & 0x80) ? -v : v;
}

// A null on either side is unequal, even when both are null.
short sf_guid_equal(const unsigned char *a, const unsigned char *b)
{
    return a && b && std::memcmp(a, b, 16) == 0;
}

// Swaps the byte order of the identifier's first three fields (4, 2 and 2 bytes).
void sf_guid_swapbyteorder(unsigned char *g)
{
    if (!g)
        return;
    std::reverse(g, g + 4);
    std::reverse(g + 4, g + 6);
    std::reverse(g + 6, g + 8);
}

void sf_guid_fixbyteorder(unsigned char *) {}

// The record is filled even when the walk fails, with whatever was gathered by then, so the caller
// must go by the result.
short wave_getinfo(t_filehandle fh, t_sndfileinfo *info)
{
    if (!fh || !info)
        return -1;
    Reader r(fh);
    Walk w;
    short err = wave_parse(r, w);
    w.byteswap = 0;
    finish(w, info);
    return err;
}

short aiff_getinfo(t_filehandle fh, t_sndfileinfo *info)
{
    if (!fh || !info)
        return -1;
    Reader r(fh);
    Walk w;
    // On entry a non-null inst or markers is only a request for that chunk; the value is replaced
    // by a new block or null. Blocks found before a failure are handed over too, so the caller
    // must release them whatever the result.
    w.want_inst = info->inst != nullptr;
    w.want_markers = info->markers != nullptr;
    info->inst = info->markers = nullptr;
    // Set before the walk, because aiff_comm may clear it.
    w.byteswap = 1;
    short err = aiff_parse(r, w);
    finish(w, info);
    info->inst = w.inst;
    info->markers = w.markers;
    return err;
}

short au_getinfo(t_filehandle fh, t_sndfileinfo *info)
{
    if (!fh || !info)
        return -1;
    Reader r(fh);
    Walk w;
    w.comptype = 0;
    short err = au_parse(r, w);
    w.byteswap = 1;
    finish(w, info);
    return err;
}

} // extern "C"
