// What AddressSanitizer is told about the thread-local storage of loaded libraries. The runtime
// looks this name up in the executable as it starts, so this file is compiled into every program
// that links the kernel (never into the kernel's archive, whose member nothing would call).
//
// The program loads libraries at run time (the GL libraries at the first sketch, the Qt module,
// plug-ins), and their thread-locals live in blocks the C library allocates through malloc when a
// thread first touches them. Older sanitizer runtimes record each such block to scan it for leaks
// at exit, and find its size by guessing: a block that starts 16 bytes into a page is taken to
// follow a header of an older C library, and what is read there is in fact the allocator's own
// header of the chunk. The leak checker then scans a nonsense range and dies ("Tracer caught
// signal 11", a "DTLS" entry with a garbage range), failing a run that leaked nothing. Where the
// block lands only depends on how many allocations of its size came before, so any change to the
// program (or the length of the working folder's name) turns it on or off.
//
// Not recording the blocks costs the leak checker nothing it needs: it takes every block the
// dynamic loader allocates (these among them) as reachable and scans it, so what a thread-local
// holds is still found. ASAN_OPTIONS may turn the recording back on.
// Runtimes that ask the allocator for the block's bounds instead of guessing (GCC 14, clang 17
// and later) keep their default.

#if defined(__SANITIZE_ADDRESS__)
#if defined(__clang__)
#define QIB_SANITIZER_GUESSES_TLS_BLOCKS (__clang_major__ < 17)
#else
#define QIB_SANITIZER_GUESSES_TLS_BLOCKS (__GNUC__ < 14)
#endif
#if QIB_SANITIZER_GUESSES_TLS_BLOCKS
extern "C" __attribute__((visibility("default"))) const char *__asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
#endif
#endif
