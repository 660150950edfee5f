// A library with thread-locals of its own, loaded at run time as the GL libraries and plug-ins
// are: each thread that touches them gets a block of its own from the C library.
static __thread void *held;

// Keeps `p` in the calling thread's thread-local and answers where that lives.
__attribute__((visibility("default"))) void **thread_locals_hold(void *p)
{
    held = p;
    return &held;
}
