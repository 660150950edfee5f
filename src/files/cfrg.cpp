// The code fragment resource: its members read within the handle's bytes, and a member added.
// Big-endian throughout; a member is 42 bytes and its length-prefixed name, padded to 4.
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string_view>

#include <qib/qib_files.h>

namespace {

// Reads and extends a packed table of named members held in a memory handle. One forward walker
// checks a member against the handle's size before handing it out, and the entry points are built
// on it: fetch the member at an index, test for a name, or append a member unless its name is
// already there. No position is kept between calls; a caller stepping through the table carries it
// in its own index.
constexpr std::size_t kHeader = 32;
constexpr std::size_t kCountAt = 28;
constexpr std::size_t kMemberFixed = 42;

std::uint32_t get32(const unsigned char *p)
{
    // The bytes are widened before the shift, because a top byte of 0x80 or more shifted as a
    // plain int would run into the sign bit.
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
std::uint16_t get16(const unsigned char *p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
void put32(unsigned char *p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}
void put16(unsigned char *p, std::uint16_t v)
{
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

// The name points into the handle's own block, so a Member must not be used after that handle is
// resized or freed.
struct Member {
    std::uint32_t offset, length;
    std::string_view name; // without its length byte
};

// Walks the members that lie whole inside the bytes, at most the header's count.
class Walk {
public:
    explicit Walk(t_handle h)
    {
        if (h && *h) {
            data_ = reinterpret_cast<const unsigned char *>(*h);
            size_ = sysmem_handlesize(h);
        }
        if (size_ >= kHeader) {
            count_ = get32(data_ + kCountAt);
            at_ = kHeader;
        } else {
            // A handle too short for the header counts as empty: valid() is false and next() stops
            // at once.
            size_ = 0;
        }
    }
    bool valid() const { return size_ >= kHeader; }
    std::uint32_t count() const { return count_; }
    // The next member; false at the count, or where the bytes end or do not hold a member.
    bool next(Member &m)
    {
        if (done_ >= count_ || at_ + kMemberFixed > size_)
            return false;
        const unsigned char *p = data_ + at_;
        const std::size_t msize = get16(p + 40);
        // The name's length byte sits just past the fixed part, so it is read only when the block
        // reaches that far.
        const std::size_t nlen = at_ + kMemberFixed < size_ ? p[kMemberFixed] : 0;
        // A size of at least 43 also guarantees that the walk moves forward. A three-letter name
        // needs 43 + 3 = 46 bytes, so a stated size of 44 ends the walk.
        if (msize < kMemberFixed + 1 || at_ + msize > size_ || kMemberFixed + 1 + nlen > msize)
            return false;
        m.offset = get32(p + 24);
        m.length = get32(p + 28);
        m.name = std::string_view(reinterpret_cast<const char *>(p + kMemberFixed + 1), nlen);
        at_ += msize;
        ++done_;
        return true;
    }
    std::size_t end() const { return at_; }
    std::uint32_t walked() const { return done_; }

private:
    const unsigned char *data_ = nullptr;
    std::size_t size_ = 0, at_ = 0;
    std::uint32_t count_ = 0, done_ = 0;
};

std::string_view pname(const unsigned char *p)
{
    return p ? std::string_view(reinterpret_cast<const char *>(p + 1), p[0]) : std::string_view();
}

} // namespace

extern "C" {

// Walks from the start, posting the names it passes, and fills the outputs from member *index. It
// then raises *index, so repeated calls step through the table: index 1 passes member 0, returns
// member 1 and leaves 2. Answers 0, with *index unchanged, when there is no such member.
short ParseCfrg(t_handle cfrg, long *index, long *offset, long *length, unsigned char *name)
{
    if (!index || *index < 0)
        return 0;
    Walk w(cfrg);
    Member m{};
    for (long i = 0; w.next(m); ++i) {
        if (i < *index) {
            post("skipping over %.*s", static_cast<int>(m.name.size()), m.name.data());
            continue;
        }
        if (offset)
            *offset = m.offset;
        if (length)
            *length = m.length;
        if (name) {
            // The name goes out length byte first with no closing zero, so the buffer may need 256
            // bytes.
            name[0] = static_cast<unsigned char>(m.name.size());
            std::memcpy(name + 1, m.name.data(), m.name.size());
        }
        ++*index;
        return 1;
    }
    return 0;
}

// The comparison is exact, case included. A null name compares as an empty one.
short FragExists(t_handle cfrg, const unsigned char *name)
{
    Walk w(cfrg);
    Member m{};
    while (w.next(m))
        if (m.name == pname(name))
            return 1;
    return 0;
}

short AddToCfrg(t_handle *cfrg, long offset, long length, const unsigned char *name, long kind)
{
    if (!cfrg || !name)
        return -1;
    const std::size_t nbytes = std::size_t(name[0]) + 1;
    // Rounds up to a multiple of 4: a three-letter name takes 42 + 4 = 46 bytes, stored as 48.
    const std::size_t msize = (kMemberFixed + nbytes + 3) & ~std::size_t(3);
    unsigned char member[kMemberFixed + 256 + 3] = {};
    std::memcpy(member, "pwpc", 4);
    const std::uint32_t version = kind == 1 ? 0x03008000u : 0;
    put32(member + 8, version);
    put32(member + 12, version);
    member[22] = kind == 1 ? 2 : 0;
    member[23] = 1; // the data fork
    put32(member + 24, static_cast<std::uint32_t>(offset));
    put32(member + 28, static_cast<std::uint32_t>(length));
    // This is the size next() steps by, so it must include the padding.
    put16(member + 40, static_cast<std::uint16_t>(msize));
    std::memcpy(member + kMemberFixed, name, nbytes);

    if (!*cfrg) {
        t_handle h = sysmem_newhandleclear(kHeader + msize);
        if (!h)
            return -1;
        auto *p = reinterpret_cast<unsigned char *>(*h);
        put32(p + 8, 1);
        put32(p + kCountAt, 1);
        std::memcpy(p + kHeader, member, msize);
        *cfrg = h;
        return 0;
    }
    Walk w(*cfrg);
    if (!w.valid())
        return -1;
    Member m{};
    while (w.next(m))
        if (m.name == pname(name))
            return 0; // already there
    // Appended after the last whole member; members the bytes do not hold whole are dropped.
    const std::size_t at = w.end();
    const std::uint32_t walked = w.walked();
    if (sysmem_resizehandle(*cfrg, at + msize))
        return -1;
    // The block is fetched again because resizing may have moved it.
    auto *p = reinterpret_cast<unsigned char *>(**cfrg);
    std::memcpy(p + at, member, msize);
    put32(p + kCountAt, walked + 1);
    return 0;
}

} // extern "C"
