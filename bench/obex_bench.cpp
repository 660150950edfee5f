// Sending by selector in the object model beside typed dispatch and a direct call; table lookups.
#include <benchmark/benchmark.h>

#include <string>

#include <qib/qib.h>

#include "app/startup.h"

namespace {

// Compares three ways of reaching a method of the same small object, then times hash table lookups
// on their own. make_target() starts the kernel, creates the class on first use and returns a
// fresh Target, which each benchmark frees after its loop. The "add" method is called directly and
// by selector, while typedmess goes through "int".
struct Target {
    t_object ob;
    void *obex;
    long sum;
};

t_class *s_class;

// Returns the new sum as a pointer, giving the loops a result to hand to DoNotOptimize.
void *target_add(Target *x, t_ptr_int n)
{
    x->sum += n;
    return reinterpret_cast<void *>(x->sum);
}
void *target_int(Target *x, long n)
{
    x->sum += n;
    return nullptr;
}

Target *make_target()
{
    qib::kernel_init();
    // The class is made once and registered only after both methods are in place.
    if (!s_class) {
        s_class = class_new("bench_target", nullptr, nullptr, sizeof(Target), nullptr, ARG_DIRECT, 0);
        class_addmethod(s_class, reinterpret_cast<method>(target_add), "add", ARG_DIRECT, 0);
        class_addmethod(s_class, reinterpret_cast<method>(target_int), "int", ARG_LONG, 0);
        class_register(gensym("nobox"), s_class);
    }
    return static_cast<Target *>(object_alloc(s_class));
}

void BM_direct_call(benchmark::State &state)
{
    Target *x = make_target();
    auto *volatile fn = &target_add;
    for (auto _ : state)
        benchmark::DoNotOptimize(fn(x, 1));
    object_free(x);
}
BENCHMARK(BM_direct_call);

void BM_object_method(benchmark::State &state)
{
    Target *x = make_target();
    // Interned outside the loop, so the timing covers the send and not the name lookup.
    t_symbol *add = gensym("add");
    for (auto _ : state)
        benchmark::DoNotOptimize(object_method(x, add, 1));
    object_free(x);
}
BENCHMARK(BM_object_method);

void BM_typedmess(benchmark::State &state)
{
    Target *x = make_target();
    t_atom a;
    atom_setlong(&a, 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(typedmess(x, ps_int, 1, &a));
    object_free(x);
}
BENCHMARK(BM_typedmess);

void BM_hashtab_lookup(benchmark::State &state)
{
    qib::kernel_init();
    // 200 keys in 59 slots average more than three to a slot, so lookups must cope with
    // collisions.
    t_hashtab *h = hashtab_new(59);
    for (int i = 0; i < 200; ++i)
        hashtab_store(h, gensym(("key" + std::to_string(i)).c_str()),
                      reinterpret_cast<void *>(static_cast<t_ptr_int>(i)));
    t_symbol *key = gensym(state.range(0) ? "key117" : "absent key");
    void *v = nullptr;
    for (auto _ : state)
        benchmark::DoNotOptimize(hashtab_lookup(h, key, &v));
    object_free(h);
}
BENCHMARK(BM_hashtab_lookup)->Arg(1)->Arg(0)->ArgName("hit");

} // namespace
