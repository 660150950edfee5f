#include "message/read_once.h"

#include <sys/mman.h>
#include <unistd.h>

namespace qib {

namespace {

std::uintptr_t page_bytes()
{
    static const std::uintptr_t bytes = [] {
        const long n = sysconf(_SC_PAGESIZE);
        return static_cast<std::uintptr_t>(n > 0 ? n : 4096);
    }();
    return bytes;
}

} // namespace

ReadOnce::ReadOnce(const void *begin, std::size_t size)
    : begin_(reinterpret_cast<std::uintptr_t>(begin)), size_(begin ? size : 0)
{
    if (size_ >= kStep)
        next_ = kStep;
}

void ReadOnce::release(std::size_t offset)
{
    if (offset > size_)
        offset = size_;
    const std::uintptr_t page = page_bytes();
    // Only pages wholly inside the memory: the ones at its ends may hold the allocator's own
    // records or a neighbour's bytes.
    const std::uintptr_t from = (begin_ + released_ + page - 1) & ~(page - 1);
    const std::uintptr_t to = (begin_ + offset) & ~(page - 1);
    if (to > from) {
        // Private anonymous memory: the pages are dropped now and read as zeros if touched again.
        madvise(reinterpret_cast<void *>(from), to - from, MADV_DONTNEED);
        released_ = to - begin_;
    }
    next_ = offset + kStep <= size_ ? offset + kStep : SIZE_MAX;
}

} // namespace qib
