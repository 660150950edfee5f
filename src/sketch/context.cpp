// Off-screen contexts over native images, and the record of the context made current last.
#include <string>

#include <qib/qib_sketch.h>

#include "kernel/console.h"
#include "platform/gl/context.h"
#include "sketch/sketch.h"

namespace {

// A borrowed pointer: sketch_destroy_context clears it when that context goes away, so it does not
// outlive the memory.
t_sketch_context g_sketch_context = nullptr;
bool s_sys_inited = false;
constexpr long kSoftwareRenderer = 0x20400;

} // namespace

extern "C" {

void sketch_sys_init(void) { s_sys_inited = true; }

// Every context runs on the software rasteriser.
long which_apple_sw_renderer(void) { return kSoftwareRenderer; }

t_sketch_context sketch_create_context(t_sketch_native_imageptr target, t_sketch_context_info *info)
{
    // Cleared before any check, so each failing return leaves 0 and only success reports the
    // software renderer.
    if (info)
        info->renderer_id = 0;
    if (!target) {
        post("sketch_create_context: NULL target");
        return nullptr;
    }
    if (!target->data)
        return nullptr;
    std::string why;
    // Without an info record there is no depth buffer.
    const bool depth = info && (info->flags & 2);
    qib::gl::Context *gl =
        qib::gl::create(static_cast<int>(target->width), static_cast<int>(target->height), depth, &why);
    if (!gl) {
        post("sketch_create_context: %s", why.c_str());
        return nullptr;
    }
    // Until this succeeds nothing else holds gl, so the failure path must destroy it here.
    auto *ctx = reinterpret_cast<t_sketch_context>(sysmem_newptrclear(sizeof(_sketch_context_struct)));
    if (!ctx) {
        qib::gl::destroy(gl);
        return nullptr;
    }
    if (info)
        info->renderer_id = kSoftwareRenderer;
    ctx->context = gl;
    ctx->drawable = target;
    ctx->target = target;
    ctx->targettype = info ? info->targettype : 0;
    // The image now points at the GL context, and destruction undoes this link.
    target->gl = gl;
    target->gl_newer = true; // the framebuffer is the picture from now on
    target->memory_newer = false;
    g_sketch_context = ctx;
    return ctx;
}

long sketch_destroy_context(t_sketch_context ctx)
{
    // Comes before the null check and does no harm there: a null ctx can match only a record that
    // is already null.
    if (g_sketch_context == ctx)
        g_sketch_context = nullptr;
    if (!ctx)
        return 1;
    // Unlinks the image only if it still points at this context; one created later on the same
    // image may have replaced it.
    if (ctx->target && ctx->target->gl == ctx->context)
        ctx->target->gl = nullptr;
    qib::gl::destroy(ctx->context);
    ctx->context = nullptr;
    ctx->drawable = ctx->target = nullptr;
    sysmem_freeptr(ctx);
    return 1;
}

// Records the context even when it has no GL context behind it. Null counts as success and returns
// before make_current, so GL's own current context is not changed then.
long sketch_setcontext_sys(t_sketch_context ctx)
{
    g_sketch_context = ctx;
    if (!ctx || !ctx->context)
        return 1;
    return qib::gl::make_current(ctx->context) ? 1 : 0;
}

t_sketch_context sketch_getcontext_sys(void) { return g_sketch_context; }

long sketch_update_context(t_sketch_context ctx) { return ctx && ctx->context ? 1 : 0; }

long sketch_swap_buffers(t_sketch_context ctx) { return ctx && ctx->context ? 1 : 0; }

} // extern "C"

// Updates the record alone, without making anything current in GL.
void qib::sketch::note_current_context(t_sketch_context ctx) { g_sketch_context = ctx; }
