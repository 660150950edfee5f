// Sketch engine speed: the native image's fixed-point blend and copy of a 1024 x 1024 image, one
// read-back and one upload between a sketch's framebuffer and its memory, and 10,000 circles drawn
// into one sketch.
#include <benchmark/benchmark.h>

#include <qib/qib_sketch.h>

#include "app/startup.h"
#include "sketch/native_image.h"

namespace {

void ready()
{
    static bool once = [] {
        qib::kernel_init();
        return true;
    }();
    (void)once;
}

void sketch_native_blend_1024(benchmark::State &state)
{
    t_sketch_native_imageptr a = sketch_native_image_new(1024, 1024), b = sketch_native_image_new(1024, 1024);
    const unsigned char grey[4] = {128, 128, 128, 200}, red[4] = {255, 0, 0, 255};
    sketch_native_image_clearchar(a, grey);
    sketch_native_image_clearchar(b, red);
    for (auto _ : state)
        benchmark::DoNotOptimize(sketch_native_image_copypixels(b, a, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0.5f));
    state.SetItemsProcessed(state.iterations());
    sketch_native_image_free(a);
    sketch_native_image_free(b);
}
BENCHMARK(sketch_native_blend_1024)->Unit(benchmark::kMillisecond);

void sketch_native_copy_1024(benchmark::State &state)
{
    t_sketch_native_imageptr a = sketch_native_image_new(1024, 1024), b = sketch_native_image_new(1024, 1024);
    const unsigned char grey[4] = {128, 128, 128, 200};
    sketch_native_image_clearchar(a, grey);
    for (auto _ : state)
        benchmark::DoNotOptimize(sketch_native_image_copypixels(b, a, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1.0f));
    state.SetItemsProcessed(state.iterations());
    sketch_native_image_free(a);
    sketch_native_image_free(b);
}
BENCHMARK(sketch_native_copy_1024)->Unit(benchmark::kMillisecond);

// A 512 x 512 sketch draws doubled: its framebuffer is 1024 x 1024.
void sketch_readback_and_upload_1024(benchmark::State &state)
{
    ready();
    t_atom av[2];
    atom_setlong(&av[0], 512);
    atom_setlong(&av[1], 512);
    void *x = object_new_typed(gensym("nobox"), gensym("sketch"), 2, av);
    if (!x) {
        state.SkipWithError("no sketch class");
        return;
    }
    t_atom px[6];
    for (int i = 0; i < 6; ++i)
        atom_setlong(&px[i], i < 2 ? 1 : 1);
    for (auto _ : state) {
        // A pixel write after drawing costs one read-back; the drawing after it one upload.
        object_method_typed(x, gensym("glclear"), 0, nullptr, nullptr);
        object_method_typed(x, gensym("setpixel"), 6, px, nullptr);
        object_method_typed(x, gensym("glclear"), 0, nullptr, nullptr);
        object_method_typed(x, gensym("glfinish"), 0, nullptr, nullptr);
    }
    object_free(x);
}
BENCHMARK(sketch_readback_and_upload_1024)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// 10,000 small circles into one 512 x 512 sketch, then one pixel read (which waits for them).
void sketch_10000_circles(benchmark::State &state)
{
    ready();
    t_atom av[2];
    atom_setlong(&av[0], 512);
    atom_setlong(&av[1], 512);
    void *x = object_new_typed(gensym("nobox"), gensym("sketch"), 2, av);
    if (!x) {
        state.SkipWithError("no sketch class");
        return;
    }
    t_atom r, at[2], rv;
    atom_setfloat(&r, 0.01f);
    atom_setlong(&at[0], 256);
    atom_setlong(&at[1], 256);
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i)
            object_method_typed(x, gensym("circle"), 1, &r, nullptr);
        object_method_typed(x, gensym("getpixel"), 2, at, &rv);
        if (rv.a_type == A_OBJ)
            object_free(atom_getobj(&rv));
    }
    state.SetItemsProcessed(state.iterations() * 10000);
    object_free(x);
}
BENCHMARK(sketch_10000_circles)->Unit(benchmark::kMillisecond);

} // namespace
