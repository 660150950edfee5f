// The cords at each box, as the patcher's index keeps them.
//
// Most boxes have one or two cords, so the index costs one slot a box: an open-addressing table
// whose slot for a box holds its one cord itself, tagged with the end it is at (the box is then
// read from the cord), or, for a box with more, a block of its own holding the box and its
// cords, oldest first. Each box has at most one slot, so finding, adding and removing take a
// probe of the table plus, for a box with many cords, a look along its block. Cords and blocks
// are pool blocks, so a slot is the 32-bit handle the pool names them by (kernel/pool.h); once the
// index holds something the pool cannot name (the pool is off, or out of its window), its slots
// are whole words from then on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct _patchline;
struct box;

namespace qib {

constexpr int kCordPoints = 12; // start, at most 10 bend points, end

// A cord's bend points, kept apart from the cord: most cords have none.
struct CordBends {
    short x[kCordPoints - 2], y[kCordPoints - 2]; // point k at k - 1
};

// The cords at one box, oldest first: a view that holds one cord itself, or reads a box's block.
// Valid until the index next changes.
class CordList {
public:
    using value_type = _patchline *;
    using const_iterator = _patchline *const *;

    CordList() = default;
    explicit CordList(_patchline *one) : one_(one), size_(one ? 1 : 0) {}
    CordList(_patchline *const *data, std::size_t size) : data_(data), size_(size) {}

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const_iterator begin() const { return data_ ? data_ : &one_; }
    const_iterator end() const { return begin() + size_; }
    _patchline *operator[](std::size_t i) const { return begin()[i]; }
    operator std::vector<_patchline *>() const { return std::vector<_patchline *>(begin(), end()); }

private:
    _patchline *one_ = nullptr;
    _patchline *const *data_ = nullptr; // null: the one cord is one_
    std::size_t size_ = 0;
};

class CordIndex {
public:
    CordIndex() = default;
    CordIndex(const CordIndex &) = delete;
    CordIndex &operator=(const CordIndex &) = delete;
    ~CordIndex() { clear(); }

    // Adds cord l at box b, which is one of its ends (b == l_box1 counts as its start); any other
    // box is ignored.
    void add(struct box *b, _patchline *l);
    // Removes l from the cords at b; false when it is not there.
    bool remove(struct box *b, _patchline *l);
    CordList at(struct box *b) const;
    // Removes every cord at b, answering them oldest first.
    std::vector<_patchline *> take(struct box *b);
    void clear();
    std::size_t boxes() const { return used_; }

private:
    // A slot: 0 empty, else a pointer with its tag in the low bits.
    enum : std::uintptr_t { kFrom = 1, kTo = 2, kMany = 3, kTags = 3 };
    struct Many;

    static struct box *key_of(std::uintptr_t s);
    std::size_t home(const struct box *b) const;
    // The slot holding b, or the empty slot where it would go.
    std::size_t find(const struct box *b) const;
    void erase_slot(std::size_t i);
    void grow();
    std::size_t size() const { return wide_ ? words_.size() : handles_.size(); }
    // Slot i as a tagged pointer (0 empty), and storing one there.
    std::uintptr_t get(std::size_t i) const;
    void put(std::size_t i, std::uintptr_t s);
    void widen();

    // One of them in use, a power of two long, or empty.
    std::vector<std::uint32_t> handles_; // handle << 2 | tag
    std::vector<std::uintptr_t> words_;  // once wide_
    bool wide_ = false;
    std::size_t used_ = 0;
};

} // namespace qib
