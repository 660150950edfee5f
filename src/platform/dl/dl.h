// Our layer over the dynamic loader, for plug-in bundles and the plug-in API library. Opening
// never writes to standard error: a failure answers null and hands back the loader's own text.
// Main thread (the loader's text is per thread, and loads are not made to overlap).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qib::dl {

struct Library;

// Opens a shared object now and privately (its names serve only itself and what it asks for).
// Null on failure, with the loader's reason in *why.
Library *open(const std::string &posix_path, std::string *why);
// The address of a name the object exports, or null.
void *symbol(Library *lib, const char *name);
// The address of a name under a version node, or null.
void *versioned_symbol(Library *lib, const char *name, const char *version);
// The addresses the object's mapped segments span, [*lo, *hi); false when unknown.
bool address_range(Library *lib, std::uintptr_t *lo, std::uintptr_t *hi);
// Lets go of the object (its code may stay mapped while others use it). Null does nothing.
void close(Library *lib);

// The name a loaded object exports at exactly this address (a function's own name), or empty:
// a plug-in's pointer to a function of the plug-in library can be told by its name. Any thread.
std::string exported_name(const void *address);

// The folder of the running executable, from the kernel's record of it; empty when unknown.
std::string executable_folder();

// Holds standard error on a private temporary file while a load runs: what the load writes is
// kept, and the stream is the caller's own again after stop(). lines() answers what was written,
// cut into pieces of at most 255 bytes at newlines, and removes the file.
class StderrCapture {
public:
    StderrCapture() = default;
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;
    ~StderrCapture();

    bool start();
    void stop();
    // Adds text to what the capture holds (the loader's own reason, which it never prints).
    void write(const std::string &text);
    std::string take_text();

private:
    int saved_fd_ = -1;
    int file_fd_ = -1;
    std::string path_;
};

// Cuts text into the pieces a console shows: at each newline, and every 255 bytes within a line.
// Empty pieces and pieces that begin with a zero byte are dropped.
std::vector<std::string> pieces(const std::string &text);

} // namespace qib::dl
