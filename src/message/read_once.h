// Memory that its only holder reads once, front to back: a document being parsed or evaluated
// by the load that read it. The whole pages behind the reader go back to the system as it moves
// on, so a large document is not held whole beside what it makes; what was given back reads as
// zeros afterwards, so nothing may read behind the reader again. Any thread, for memory that
// thread alone holds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qib {

class ReadOnce {
public:
    ReadOnce() = default;
    ReadOnce(const void *begin, std::size_t size);

    // The reader is done with every byte before offset. Gives pages back in steps of at least
    // kStep bytes, so a long read makes few system calls.
    void passed(std::size_t offset)
    {
        if (offset >= next_)
            release(offset);
    }

    static constexpr std::size_t kStep = 256 * 1024;

private:
    void release(std::size_t offset);

    std::uintptr_t begin_ = 0;
    std::size_t size_ = 0;
    std::size_t released_ = 0;    // bytes from begin_ up to the first page still held
    std::size_t next_ = SIZE_MAX; // the offset at which the next step is given back
};

} // namespace qib
