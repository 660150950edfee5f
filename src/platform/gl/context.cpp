// EGL on Mesa's surfaceless platform: one display for the process, a compatibility-profile
// context per sketch, and a framebuffer object as its drawable.
#include "platform/gl/context.h"
#include "platform/gl/gl_loader.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#define EGL_EGLEXT_PROTOTYPES
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

namespace qib::gl {

// Makes and switches off-screen GL contexts. create takes the process-wide display, set up once on
// first use, makes an EGL context that has no surface, and gives it a framebuffer of renderbuffers
// to draw into; destroy takes that apart again. make_current, Scope and Restore change what is
// current on the calling thread, and tl_kept remembers a context a Scope left current, so that the
// next Scope need not restore it. The pixel copies act on whatever context is current, so the
// caller must have made the right one current first.
struct Context {
    EGLContext ctx = EGL_NO_CONTEXT;
    GLuint fbo = 0, color = 0, depth = 0;
    int w = 0, h = 0;
};

namespace {

// Stays EGL_NO_DISPLAY until every step of the set-up in display() has succeeded, so any other
// value is an initialised display.
EGLDisplay s_display = EGL_NO_DISPLAY;
// The context a scope of this thread left current on purpose (see Scope), or none. Only compared,
// never followed, so a context destroyed elsewhere meanwhile is harmless.
constinit thread_local EGLContext tl_kept = EGL_NO_CONTEXT;
// Written only during the one-time set-up in display(), and handed out again on each later call.
std::string s_display_error;
std::string s_fail_at; // tests: the call the next create fails at

// One table serves every context, because pointers from eglGetProcAddress do not depend on the
// context that is current.
struct Fbo {
    PFNGLGENFRAMEBUFFERSPROC gen_framebuffers = nullptr;
    PFNGLBINDFRAMEBUFFERPROC bind_framebuffer = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC delete_framebuffers = nullptr;
    PFNGLGENRENDERBUFFERSPROC gen_renderbuffers = nullptr;
    PFNGLBINDRENDERBUFFERPROC bind_renderbuffer = nullptr;
    PFNGLDELETERENDERBUFFERSPROC delete_renderbuffers = nullptr;
    PFNGLRENDERBUFFERSTORAGEPROC renderbuffer_storage = nullptr;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC framebuffer_renderbuffer = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC check_status = nullptr;
    PFNGLWINDOWPOS2IPROC window_pos = nullptr;
    // True only when every pointer above was found. The code that calls through the table relies
    // on create having checked it.
    bool ok = false;
} s_fbo;

const char *egl_error_name(EGLint e)
{
    switch (e) {
    case EGL_SUCCESS:
        return "EGL_SUCCESS";
    case EGL_NOT_INITIALIZED:
        return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS:
        return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC:
        return "EGL_BAD_ALLOC";
    case EGL_BAD_ATTRIBUTE:
        return "EGL_BAD_ATTRIBUTE";
    case EGL_BAD_CONFIG:
        return "EGL_BAD_CONFIG";
    case EGL_BAD_CONTEXT:
        return "EGL_BAD_CONTEXT";
    case EGL_BAD_CURRENT_SURFACE:
        return "EGL_BAD_CURRENT_SURFACE";
    case EGL_BAD_DISPLAY:
        return "EGL_BAD_DISPLAY";
    case EGL_BAD_MATCH:
        return "EGL_BAD_MATCH";
    case EGL_BAD_NATIVE_PIXMAP:
        return "EGL_BAD_NATIVE_PIXMAP";
    case EGL_BAD_NATIVE_WINDOW:
        return "EGL_BAD_NATIVE_WINDOW";
    case EGL_BAD_PARAMETER:
        return "EGL_BAD_PARAMETER";
    case EGL_BAD_SURFACE:
        return "EGL_BAD_SURFACE";
    case EGL_CONTEXT_LOST:
        return "EGL_CONTEXT_LOST";
    default:
        return "unknown EGL error";
    }
}

// For example, "eglMakeCurrent" with EGL_BAD_ACCESS gives "eglMakeCurrent failed -
// EGL_BAD_ACCESS".
std::string failure(const char *call, EGLint e)
{
    return std::string(call) + " failed - " + egl_error_name(e);
}

// Whether the test asked this call to fail.
bool injected(const char *call)
{
    // The name must match exactly. A name that no step asks about stays set and waits for later
    // creates.
    if (s_fail_at.empty() || s_fail_at != call)
        return false;
    // One request fails one call; the create after that goes through again.
    s_fail_at.clear();
    return true;
}

// A failed set-up is final: the lambda returns normally, which call_once counts as done, so later
// calls do not try again but repeat the first error text.
EGLDisplay display(std::string *why)
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The software rasteriser everywhere: the same pixels on every machine, no GPU needed.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        // Both variables have to be set before the libraries are loaded and the display is
        // initialised, since Mesa reads them when it picks its driver. The last argument, 1,
        // overrides a value already in the environment.
        setenv("GALLIUM_DRIVER", "llvmpipe", 1);
        // Has to precede the first EGL call, as the EGL entries lead nowhere until the loader has
        // filled them.
        if (!load_libraries(&s_display_error))
            return;
        auto get_platform_display =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!get_platform_display) {
            s_display_error = "eglGetPlatformDisplayEXT failed - not available";
            return;
        }
        EGLDisplay d = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (d == EGL_NO_DISPLAY) {
            s_display_error = failure("eglGetPlatformDisplayEXT", eglGetError());
            return;
        }
        EGLint major = 0, minor = 0;
        if (!eglInitialize(d, &major, &minor)) {
            s_display_error = failure("eglInitialize", eglGetError());
            return;
        }
        if (!eglBindAPI(EGL_OPENGL_API)) {
            s_display_error = failure("eglBindAPI", eglGetError());
            return;
        }
        // Stored last, so each early return above leaves EGL_NO_DISPLAY for callers to test.
        s_display = d;
    });
    if (s_display == EGL_NO_DISPLAY && why)
        *why = s_display_error;
    return s_display;
}

// The cast takes its type from the member passed in. Nothing checks that the name belongs to that
// member, so the two must be kept in step by hand.
template <class F> void load(F &f, const char *name) { f = reinterpret_cast<F>(eglGetProcAddress(name)); }

// After a success this costs one test; after a failure the next create looks everything up again.
bool load_fbo_calls()
{
    if (s_fbo.ok)
        return true;
    load(s_fbo.gen_framebuffers, "glGenFramebuffers");
    load(s_fbo.bind_framebuffer, "glBindFramebuffer");
    load(s_fbo.delete_framebuffers, "glDeleteFramebuffers");
    load(s_fbo.gen_renderbuffers, "glGenRenderbuffers");
    load(s_fbo.bind_renderbuffer, "glBindRenderbuffer");
    load(s_fbo.delete_renderbuffers, "glDeleteRenderbuffers");
    load(s_fbo.renderbuffer_storage, "glRenderbufferStorage");
    load(s_fbo.framebuffer_renderbuffer, "glFramebufferRenderbuffer");
    load(s_fbo.check_status, "glCheckFramebufferStatus");
    load(s_fbo.window_pos, "glWindowPos2i");
    // window_pos is needed only by write_pixels, but it is required here so that write_pixels can
    // call it without a test of its own.
    s_fbo.ok = s_fbo.gen_framebuffers && s_fbo.bind_framebuffer && s_fbo.delete_framebuffers &&
               s_fbo.gen_renderbuffers && s_fbo.bind_renderbuffer && s_fbo.delete_renderbuffers &&
               s_fbo.renderbuffer_storage && s_fbo.framebuffer_renderbuffer && s_fbo.check_status &&
               s_fbo.window_pos;
    return s_fbo.ok;
}

// The context of c must be current, because the object names have a meaning only inside it.
void release_gl_objects(Context *c)
{
    if (c->fbo)
        s_fbo.delete_framebuffers(1, &c->fbo);
    GLuint rb[2] = {c->color, c->depth};
    // Colour comes first in the array, so a count of 1 leaves out a depth buffer that was never
    // made.
    s_fbo.delete_renderbuffers(c->depth ? 2 : 1, rb);
    c->fbo = c->color = c->depth = 0;
}

} // namespace

// Null withdraws a request that has not been used yet.
void fail_next_create(const char *call) { s_fail_at = call ? call : ""; }

// Each failure undoes what was built up to that point. A failure up to eglMakeCurrent leaves the
// caller's context current; a later one leaves none current.
Context *create(int width, int height, bool depth, std::string *why)
{
    EGLDisplay d = display(why);
    if (d == EGL_NO_DISPLAY)
        return nullptr;
    auto fail = [&](const char *call, EGLint e) {
        if (why)
            *why = failure(call, e);
        return nullptr;
    };
    // An injected failure brings its own error code, since EGL was not asked and has none to
    // report.
    if (injected("eglChooseConfig"))
        return fail("eglChooseConfig", EGL_BAD_ATTRIBUTE);
    // The pbuffer bit has to be named because the default surface type is a window, which a
    // surfaceless platform does not offer. No pbuffer is made: drawing goes to the framebuffer
    // object.
    const EGLint config_attrs[] = {EGL_SURFACE_TYPE,
                                   EGL_PBUFFER_BIT,
                                   EGL_RENDERABLE_TYPE,
                                   EGL_OPENGL_BIT,
                                   EGL_RED_SIZE,
                                   8,
                                   EGL_GREEN_SIZE,
                                   8,
                                   EGL_BLUE_SIZE,
                                   8,
                                   EGL_ALPHA_SIZE,
                                   8,
                                   EGL_NONE};
    EGLConfig config = nullptr;
    EGLint n = 0;
    // The call can succeed with no match at all. EGL records no error then, so n < 1 is reported
    // as EGL_BAD_CONFIG.
    if (!eglChooseConfig(d, config_attrs, &config, 1, &n) || n < 1)
        return fail("eglChooseConfig", n < 1 ? EGL_BAD_CONFIG : eglGetError());
    // A context given up is not flushed (commands wait for the next flush, finish or read-back on
    // it), so moving between sketches costs no rasterising; where that is refused, the default.
    const EGLint ctx_attrs[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                EGL_CONTEXT_RELEASE_BEHAVIOR_KHR, EGL_CONTEXT_RELEASE_BEHAVIOR_NONE_KHR,
                                EGL_NONE};
    const EGLint plain_attrs[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                  EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    // Asked once and stored, because injected() clears the request: both attempts below have to be
    // skipped by the same answer.
    bool refuse = injected("eglCreateContext");
    EGLContext ctx = refuse ? EGL_NO_CONTEXT : eglCreateContext(d, config, EGL_NO_CONTEXT, ctx_attrs);
    if (!refuse && ctx == EGL_NO_CONTEXT)
        ctx = eglCreateContext(d, config, EGL_NO_CONTEXT, plain_attrs);
    if (ctx == EGL_NO_CONTEXT)
        return fail("eglCreateContext", refuse ? EGL_BAD_ALLOC : eglGetError());
    if (injected("eglMakeCurrent") || !eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) {
        // Read before eglDestroyContext, which would replace the error. After an injected failure
        // EGL still says EGL_SUCCESS, so EGL_BAD_ACCESS is reported instead.
        EGLint e = eglGetError();
        eglDestroyContext(d, ctx);
        return fail("eglMakeCurrent", e == EGL_SUCCESS ? EGL_BAD_ACCESS : e);
    }
    auto *c = new (std::nothrow) Context;
    if (!c || !load_fbo_calls()) {
        delete c;
        // The context is released before it is destroyed: EGL only marks a context that is still
        // current, and it would live on until released.
        eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(d, ctx);
        if (why)
            *why = "glGenFramebuffers failed - framebuffer objects not available";
        return nullptr;
    }
    c->ctx = ctx;
    c->w = width;
    c->h = height;
    GLint max = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &max);
    // Sizes outside 1 to max never reach GL. With a max of 16384, 16384 x 1 passes, while 0 x 10
    // and 16385 x 1 end as "framebuffer incomplete" below.
    bool fits = width >= 1 && height >= 1 && width <= max && height <= max;
    if (fits) {
        s_fbo.gen_framebuffers(1, &c->fbo);
        s_fbo.bind_framebuffer(GL_FRAMEBUFFER, c->fbo);
        s_fbo.gen_renderbuffers(1, &c->color);
        // The storage call works on the bound renderbuffer, so each one is bound before it is
        // sized.
        s_fbo.bind_renderbuffer(GL_RENDERBUFFER, c->color);
        s_fbo.renderbuffer_storage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        s_fbo.framebuffer_renderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, c->color);
        if (depth) {
            s_fbo.gen_renderbuffers(1, &c->depth);
            s_fbo.bind_renderbuffer(GL_RENDERBUFFER, c->depth);
            s_fbo.renderbuffer_storage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, width, height);
            s_fbo.framebuffer_renderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, c->depth);
        }
    }
    // The status is asked only if the size fits; otherwise no framebuffer was made and there is
    // nothing to check or delete.
    if (!fits || s_fbo.check_status(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        if (fits)
            release_gl_objects(c);
        eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(d, ctx);
        delete c;
        if (why)
            *why = "glCheckFramebufferStatus failed - framebuffer incomplete";
        return nullptr;
    }
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glViewport(0, 0, width, height); // an EGL context without a surface starts with a 0 x 0 viewport
    // Clears errors left by the set-up, so that the sketch's first glGetError speaks for its own
    // calls. GL can hold more than one error flag, hence the loop.
    while (glGetError() != GL_NO_ERROR) {
    }
    return c;
}

void destroy(Context *c)
{
    if (!c)
        return;
    // Otherwise a later context that gets the same handle value could be taken for a kept one.
    if (tl_kept == c->ctx)
        tl_kept = EGL_NO_CONTEXT;
    EGLDisplay d = s_display;
    EGLContext prev = eglGetCurrentContext();
    // Read before the switch below, after which EGL would answer for c's context instead.
    EGLSurface draw = eglGetCurrentSurface(EGL_DRAW), read = eglGetCurrentSurface(EGL_READ);
    // If the switch is refused the objects go with the context: it was created without a share
    // context, so nothing else holds them.
    if (eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, c->ctx))
        release_gl_objects(c);
    // If c itself was current it must not be restored, as it is about to be destroyed; the thread
    // is then left with no context.
    if (prev != EGL_NO_CONTEXT && prev != c->ctx)
        eglMakeCurrent(d, draw, read, prev);
    else
        eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(d, c->ctx);
    delete c;
}

bool make_current(Context *c)
{
    if (!c)
        return false;
    if (eglGetCurrentContext() == c->ctx) {
        // With the record cleared, release_kept leaves this context alone, and a Scope for another
        // context restores it at its end.
        if (tl_kept == c->ctx)
            tl_kept = EGL_NO_CONTEXT; // held now, not kept
        return true;
    }
    if (!eglMakeCurrent(s_display, EGL_NO_SURFACE, EGL_NO_SURFACE, c->ctx))
        return false;
    s_fbo.bind_framebuffer(GL_FRAMEBUFFER, c->fbo);
    tl_kept = EGL_NO_CONTEXT; // held now, not kept
    return true;
}

void release_kept()
{
    if (tl_kept == EGL_NO_CONTEXT)
        return;
    // Something else may have been made current since; that is not this function's to release, so
    // only the record is dropped.
    if (eglGetCurrentContext() == tl_kept)
        eglMakeCurrent(s_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    tl_kept = EGL_NO_CONTEXT;
}

int width(const Context *c) { return c ? c->w : 0; }
int height(const Context *c) { return c ? c->h : 0; }

// Each EGL call costs a system call (a getpid under each, in a profile), so a scope asks
// for the current context once, and for the rest of what it restores only when it restores one.
Scope::Scope(Context *c, bool may_keep)
{
    // ok_ and switched_ stay false, so ok() reports the failure and the destructor does nothing.
    if (!c)
        return;
    context_ = eglGetCurrentContext();
    // switched_ stays false, so a nested scope on the same context leaves it current for the outer
    // one.
    if (context_ == c->ctx) {
        ok_ = true;
        return;
    }
    // Example: A was kept and Scope(B, true) opens. keep_ becomes true, A's surfaces are not read,
    // and the end records B as kept. Had A come from make_current, tl_kept would be none, keep_
    // false, and A would be restored.
    const bool was_kept = context_ != EGL_NO_CONTEXT && context_ == tl_kept;
    keep_ = may_keep && (context_ == EGL_NO_CONTEXT || was_kept);
    if (context_ != EGL_NO_CONTEXT && !keep_) {
        display_ = eglGetCurrentDisplay();
        draw_ = eglGetCurrentSurface(EGL_DRAW);
        read_ = eglGetCurrentSurface(EGL_READ);
    }
    switched_ = true;
    current_ = c->ctx;
    ok_ = eglMakeCurrent(s_display, EGL_NO_SURFACE, EGL_NO_SURFACE, c->ctx) == EGL_TRUE;
    if (ok_)
        s_fbo.bind_framebuffer(GL_FRAMEBUFFER, c->fbo);
}

// False when the context was already current and after keep(), since switched_ is false in both
// cases.
bool Scope::kept() const { return ok_ && switched_ && keep_; }

Scope::~Scope()
{
    // After a refused switch the earlier context is still current, so there is nothing to put
    // back.
    if (!switched_ || !ok_)
        return;
    if (keep_) {
        tl_kept = current_;
        return;
    }
    if (context_ != EGL_NO_CONTEXT)
        eglMakeCurrent(static_cast<EGLDisplay>(display_), static_cast<EGLSurface>(draw_),
                       static_cast<EGLSurface>(read_), static_cast<EGLContext>(context_));
    else
        eglMakeCurrent(s_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

Restore::Restore()
{
    context_ = eglGetCurrentContext();
    // The remaining members stay null, and the destructor takes the null context as "release
    // whatever is current".
    if (context_ == EGL_NO_CONTEXT)
        return;
    display_ = eglGetCurrentDisplay();
    draw_ = eglGetCurrentSurface(EGL_DRAW);
    read_ = eglGetCurrentSurface(EGL_READ);
}

Restore::~Restore()
{
    // Also the way out when a create failed before it switched anything.
    if (eglGetCurrentContext() == context_)
        return;
    if (context_ != EGL_NO_CONTEXT)
        eglMakeCurrent(static_cast<EGLDisplay>(display_), static_cast<EGLSurface>(draw_),
                       static_cast<EGLSurface>(read_), static_cast<EGLContext>(context_));
    else if (s_display != EGL_NO_DISPLAY)
        eglMakeCurrent(s_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

// stride may be larger than a row but must be at least w * 4; bytes between rows are left
// untouched.
void read_pixels(Context *c, unsigned char *bgra, int stride)
{
    if (!c || !bgra)
        return;
    std::vector<unsigned char> rows(std::size_t(c->w) * std::size_t(c->h) * 4);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // With row length 0 and 4-byte pixels GL writes exactly w * 4 bytes a row, which is what
    // `rows` has space for. Settings left by the sketch could make it write past the end.
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glReadPixels(0, 0, c->w, c->h, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
    glPopClientAttrib();
    // Rows come bottom first.
    for (int y = 0; y < c->h; ++y)
        std::memcpy(bgra + std::size_t(y) * std::size_t(stride),
                    rows.data() + std::size_t(c->h - 1 - y) * std::size_t(c->w) * 4, std::size_t(c->w) * 4);
}

void write_pixels(Context *c, const unsigned char *bgra, int stride)
{
    if (!c || !bgra)
        return;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    // glDrawPixels sends its pixels through the same tests and blending as other drawing, so any
    // of these left on could change or drop them.
    for (GLenum cap : {GL_DEPTH_TEST, GL_BLEND, GL_TEXTURE_2D, GL_LIGHTING, GL_FOG, GL_ALPHA_TEST,
                       GL_STENCIL_TEST, GL_SCISSOR_TEST, GL_COLOR_LOGIC_OP, GL_DITHER})
        glDisable(cap);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Counted in pixels, so stride has to be a multiple of 4: a stride of 416 bytes gives 104
    // pixels, even if the image is only 100 wide.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, stride / 4);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
    // A scale of 1 and a bias of 0 let the bytes through unchanged; the sketch's own values return
    // with glPopAttrib.
    glPixelTransferf(GL_RED_SCALE, 1);
    glPixelTransferf(GL_GREEN_SCALE, 1);
    glPixelTransferf(GL_BLUE_SCALE, 1);
    glPixelTransferf(GL_ALPHA_SCALE, 1);
    glPixelTransferf(GL_RED_BIAS, 0);
    glPixelTransferf(GL_GREEN_BIAS, 0);
    glPixelTransferf(GL_BLUE_BIAS, 0);
    glPixelTransferf(GL_ALPHA_BIAS, 0);
    // The top row first: start at the top edge and draw downward.
    s_fbo.window_pos(0, c->h);
    // With h = 3, row 0 of the buffer fills the line from y = 3 down to 2, and row 2 the line from
    // 1 down to 0. A window position on the top edge stays valid, where glRasterPos could be
    // clipped.
    glPixelZoom(1.0f, -1.0f);
    glDrawPixels(c->w, c->h, GL_BGRA, GL_UNSIGNED_BYTE, bgra);
    glPopClientAttrib();
    glPopAttrib();
}

} // namespace qib::gl
