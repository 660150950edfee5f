// Small-block heaps: fixed-size slots carved from large chunks, one free list per size. The
// kernel's own getbytes runs on the pool (kernel/pool.h); these heaps serve callers that want
// a heap of their own, and the two that utils_init makes are what freelist_total reports beside
// the pool's free blocks. Any thread; each heap carves and links under the one heap mutex.
#pragma once

#include <qib/qib_kernel.h>

#include <cstddef>

namespace qib {

// A block of size bytes (rounded up to the heap's grain) from the heap, or null when its chunk
// is spent and no spare chunk can be had. Sizes the heap does not serve come from sysmem_newptr.
// Carving past the low-memory mark (1,024 bytes before the chunk's end) with no spare chunk to
// follow sets g_qib_memislow first.
char *memoryheap_getbytes(t_memoryheap *h, std::size_t size);
// Gives a block back to the list of its (rounded) size; size 0 does nothing.
void memoryheap_freebytes(t_memoryheap *h, void *p, std::size_t size);
// The heaps utils_init made (null before it and after utils_free).
t_memoryheap *util_heap();
t_memoryheap *util_heap16();

} // namespace qib
