// A short list kept in place: up to N values live inside the list itself, and only a longer list
// takes a vector of its own. For indexes that hold one or two entries per object in the common
// case, where a vector's own block would cost more than the entries. A value-initialised T marks
// an unused place, so it is never stored; the places in use are filled from the front.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace qib {

template <class T, std::size_t N> class SmallList {
public:
    using value_type = T;
    using const_iterator = const T *;

    SmallList() = default;
    SmallList(SmallList &&other) noexcept { *this = std::move(other); }
    SmallList &operator=(SmallList &&other) noexcept
    {
        if (this == &other)
            return *this;
        std::copy(other.here_, other.here_ + N, here_);
        std::fill(other.here_, other.here_ + N, T{});
        more_ = std::move(other.more_);
        return *this;
    }
    SmallList(const SmallList &) = delete;
    SmallList &operator=(const SmallList &) = delete;

    std::size_t size() const { return more_ ? more_->size() : here(); }
    bool empty() const { return size() == 0; }
    const_iterator begin() const { return more_ ? more_->data() : here_; }
    const_iterator end() const { return begin() + size(); }
    const T &operator[](std::size_t i) const { return begin()[i]; }
    operator std::vector<T>() const { return std::vector<T>(begin(), end()); }

    void push_back(const T &v)
    {
        if (v == T{})
            return;
        if (more_) {
            more_->push_back(v);
            return;
        }
        const std::size_t n = here();
        if (n < N) {
            here_[n] = v;
            return;
        }
        auto grown = std::make_unique<std::vector<T>>(here_, here_ + n);
        grown->push_back(v);
        more_ = std::move(grown);
        std::fill(here_, here_ + N, T{});
    }
    // Removes the value at i (< size()), keeping the order of the rest.
    void erase_at(std::size_t i)
    {
        if (more_) {
            more_->erase(more_->begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
        const std::size_t n = here();
        std::copy(here_ + i + 1, here_ + n, here_ + i);
        here_[n - 1] = T{};
    }
    // Removes the first v; false when it is not here.
    bool erase(const T &v)
    {
        auto it = std::find(begin(), end(), v);
        if (it == end())
            return false;
        erase_at(static_cast<std::size_t>(it - begin()));
        return true;
    }

private:
    std::size_t here() const
    {
        std::size_t n = 0;
        while (n < N && !(here_[n] == T{}))
            ++n;
        return n;
    }

    T here_[N] = {};
    std::unique_ptr<std::vector<T>> more_;
};

} // namespace qib
