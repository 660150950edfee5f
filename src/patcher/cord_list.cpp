#include "patcher/cord_list.h"

#include <algorithm>
#include <new>

#include "kernel/pool.h"
#include "kernel/small_list.h"
#include "patcher/patchline.h"

namespace qib {

// The block of a box with more than one cord: up to three of them inside it (a box in a chain
// has two), so that the block is all it costs.
struct CordIndex::Many {
    t_box *box;
    SmallList<t_patchline *, 3> cords; // oldest first
};

namespace {

constexpr std::size_t kFirstSize = 16;

} // namespace

t_box *CordIndex::key_of(std::uintptr_t s)
{
    auto *p = reinterpret_cast<void *>(s & ~std::uintptr_t{kTags});
    switch (s & kTags) {
    case kFrom:
        return static_cast<t_patchline *>(p)->l_box1;
    case kTo:
        return static_cast<t_patchline *>(p)->l_box2;
    default:
        return static_cast<Many *>(p)->box;
    }
}

std::uintptr_t CordIndex::get(std::size_t i) const
{
    if (wide_)
        return words_[i];
    const std::uint32_t h = handles_[i];
    return h ? reinterpret_cast<std::uintptr_t>(pool_at(h >> 2)) | (h & kTags) : 0;
}

void CordIndex::put(std::size_t i, std::uintptr_t s)
{
    if (!wide_) {
        if (!s) {
            handles_[i] = 0;
            return;
        }
        if (std::uint32_t h = pool_handle(reinterpret_cast<void *>(s & ~std::uintptr_t{kTags}))) {
            handles_[i] = h << 2 | static_cast<std::uint32_t>(s & kTags);
            return;
        }
        widen();
    }
    words_[i] = s;
}

void CordIndex::widen()
{
    // Made first: when memory runs out the index stays as it was.
    std::vector<std::uintptr_t> words(handles_.size());
    for (std::size_t i = 0; i < handles_.size(); ++i)
        words[i] = get(i);
    words_.swap(words);
    std::vector<std::uint32_t>().swap(handles_);
    wide_ = true;
}

std::size_t CordIndex::home(const t_box *b) const
{
    // Blocks are at least 8-aligned; a multiplicative hash spreads the rest.
    auto v = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(b) >> 3);
    v *= 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(v >> 32) & (size() - 1);
}

std::size_t CordIndex::find(const t_box *b) const
{
    const std::size_t mask = size() - 1;
    std::size_t i = home(b);
    for (std::uintptr_t s; (s = get(i)) && key_of(s) != b;)
        i = (i + 1) & mask;
    return i;
}

void CordIndex::grow()
{
    // The larger table is made first: when memory runs out the index stays as it was. Its
    // entries stay as they are, so they fit the slots they came from.
    const std::size_t n = size() ? size() * 2 : kFirstSize;
    if (wide_) {
        std::vector<std::uintptr_t> old(n, 0);
        old.swap(words_);
        for (std::uintptr_t s : old)
            if (s)
                words_[find(key_of(s))] = s;
    } else {
        std::vector<std::uint32_t> old(n, 0);
        old.swap(handles_);
        for (std::uint32_t h : old)
            if (h) {
                auto s = reinterpret_cast<std::uintptr_t>(pool_at(h >> 2)) | (h & kTags);
                handles_[find(key_of(s))] = h;
            }
    }
}

void CordIndex::add(t_box *b, t_patchline *l)
{
    static_assert(sizeof(Many) == 40);
    // The slot's box is read back from the cord, so b must be one of its ends.
    if (!b || !l || (b != l->l_box1 && b != l->l_box2))
        return;
    // Room for one more box at three quarters full.
    if ((used_ + 1) * 4 > size() * 3)
        grow();
    std::size_t i = find(b);
    std::uintptr_t s = get(i);
    if (!s) {
        put(i, reinterpret_cast<std::uintptr_t>(l) | (l->l_box1 == b ? kFrom : kTo));
        ++used_;
        return;
    }
    if ((s & kTags) == kMany) {
        reinterpret_cast<Many *>(s & ~std::uintptr_t{kTags})->cords.push_back(l);
        return;
    }
    void *mem = pool_new(sizeof(Many));
    if (!mem)
        throw std::bad_alloc();
    auto *m = new (mem) Many{b, {}};
    m->cords.push_back(reinterpret_cast<t_patchline *>(s & ~std::uintptr_t{kTags}));
    m->cords.push_back(l);
    put(i, reinterpret_cast<std::uintptr_t>(m) | kMany);
}

void CordIndex::erase_slot(std::size_t i)
{
    // Backward-shift deletion: later entries of the run move up into the hole when their home
    // lies at or before it, so that no search stops short at it.
    const std::size_t mask = size() - 1;
    std::size_t hole = i;
    for (std::size_t j = (i + 1) & mask; get(j); j = (j + 1) & mask) {
        std::size_t h = home(key_of(get(j)));
        // Whether h lies cyclically in (hole, j]: if so the entry stays.
        bool stays = hole <= j ? (hole < h && h <= j) : (hole < h || h <= j);
        if (!stays) {
            if (wide_)
                words_[hole] = words_[j];
            else
                handles_[hole] = handles_[j];
            hole = j;
        }
    }
    put(hole, 0);
    --used_;
}

bool CordIndex::remove(t_box *b, t_patchline *l)
{
    if (!b || !l || !size())
        return false;
    std::size_t i = find(b);
    std::uintptr_t s = get(i);
    if (!s)
        return false;
    if ((s & kTags) != kMany) {
        if ((s & ~std::uintptr_t{kTags}) != reinterpret_cast<std::uintptr_t>(l))
            return false;
        erase_slot(i);
        return true;
    }
    auto *m = reinterpret_cast<Many *>(s & ~std::uintptr_t{kTags});
    if (!m->cords.erase(l))
        return false;
    if (m->cords.size() == 1) {
        t_patchline *last = m->cords[0];
        put(i, reinterpret_cast<std::uintptr_t>(last) | (last->l_box1 == b ? kFrom : kTo));
        m->~Many();
        pool_delete(m, sizeof(Many));
    }
    return true;
}

CordList CordIndex::at(t_box *b) const
{
    if (!b || !size())
        return {};
    std::uintptr_t s = get(find(b));
    if (!s)
        return {};
    if ((s & kTags) != kMany)
        return CordList(reinterpret_cast<t_patchline *>(s & ~std::uintptr_t{kTags}));
    const auto *m = reinterpret_cast<const Many *>(s & ~std::uintptr_t{kTags});
    return CordList(m->cords.begin(), m->cords.size());
}

std::vector<t_patchline *> CordIndex::take(t_box *b)
{
    std::vector<t_patchline *> out;
    if (!b || !size())
        return out;
    std::size_t i = find(b);
    std::uintptr_t s = get(i);
    if (!s)
        return out;
    if ((s & kTags) != kMany) {
        out.push_back(reinterpret_cast<t_patchline *>(s & ~std::uintptr_t{kTags}));
    } else {
        auto *m = reinterpret_cast<Many *>(s & ~std::uintptr_t{kTags});
        out = m->cords;
        m->~Many();
        pool_delete(m, sizeof(Many));
    }
    erase_slot(i);
    return out;
}

void CordIndex::clear()
{
    for (std::size_t i = 0; i < size(); ++i)
        if (std::uintptr_t s = get(i); (s & kTags) == kMany) {
            auto *m = reinterpret_cast<Many *>(s & ~std::uintptr_t{kTags});
            m->~Many();
            pool_delete(m, sizeof(Many));
        }
    std::vector<std::uint32_t>().swap(handles_);
    std::vector<std::uintptr_t>().swap(words_);
    wide_ = false;
    used_ = 0;
}

} // namespace qib
