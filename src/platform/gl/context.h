// Off-screen OpenGL contexts for the sketch engine: EGL on Mesa's surfaceless platform, a
// compatibility-profile context (the fixed-function calls and GLU work there) rendering into a
// framebuffer object of RGBA8 colour and an optional 16-bit depth buffer. The software rasteriser
// is forced, so pixels are the same on every machine.
//
// Threads: a context is current on one thread at a time. The engine makes a context current for
// one top-level command and restores the previous one before the command returns (Scope), so any
// thread may drive a sketch as long as one thread does so at a time. A scope that may keep (the
// main thread's) leaves its context current when nothing, or only a context kept the same way,
// was current before, until release_kept: the same sketch drawing again switches nothing.
#pragma once

#include <string>

namespace qib::gl {

struct Context;

// A new context with its framebuffer of width x height pixels, current on return (the caller's
// previous context is not restored: wrap the call in a Scope). Null with `why` naming the failed
// call and its error ("eglCreateContext failed - EGL_BAD_MATCH").
Context *create(int width, int height, bool depth, std::string *why);
void destroy(Context *ctx);
// Makes the context current with its framebuffer bound; false when EGL refuses.
bool make_current(Context *ctx);
int width(const Context *ctx);
int height(const Context *ctx);

// Makes a context current for its lifetime and restores whatever was current before; with
// may_keep, leaves it current (kept) instead where nothing or a kept context was current.
class Scope {
public:
    explicit Scope(Context *ctx, bool may_keep = false);
    ~Scope();
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;
    bool ok() const { return ok_; }
    // Leaves the context current at the end (a glBegin stays open across commands).
    void keep() { switched_ = false; }
    // The context will be kept current at the end, newly.
    bool kept() const;

private:
    void *display_ = nullptr, *context_ = nullptr, *draw_ = nullptr, *read_ = nullptr, *current_ = nullptr;
    bool ok_ = false, switched_ = false, keep_ = false;
};

// Gives up the context this thread's scopes kept current, if it still is.
void release_kept();

// Gives back at the end of its life whatever context was current at its start, or none (around a
// create, which leaves the new context current).
class Restore {
public:
    Restore();
    ~Restore();
    Restore(const Restore &) = delete;
    Restore &operator=(const Restore &) = delete;

private:
    void *display_ = nullptr, *context_ = nullptr, *draw_ = nullptr, *read_ = nullptr;
};

// Reads the framebuffer into `bgra` (rows from the top, `stride` bytes apart, blue, green, red,
// alpha) and writes such a buffer into it; the context must be current. The write keeps every
// GL state it touches.
void read_pixels(Context *ctx, unsigned char *bgra, int stride);
void write_pixels(Context *ctx, const unsigned char *bgra, int stride);

// Tests: the next create fails at the named EGL call as if EGL had refused it.
void fail_next_create(const char *call);

} // namespace qib::gl
