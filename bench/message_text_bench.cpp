// Message text: parsing a 1 MB text into a binbuf, writing it back, and evaluating it.
#include <benchmark/benchmark.h>

#include <string>

#include <qib/qib.h>

#include "app/startup.h"

namespace {

// About 1 MB of patcher-like lines for two receivers.
const std::string &megabyte_text()
{
    static const std::string text = [] {
        // This first line is a message to "qib", which is why the eval benchmark binds that symbol
        // too.
        std::string s = "qib v2;\r";
        int i = 0;
        // Stops at the first size of at least 1,048,576 bytes, so the text runs over by less than
        // one pair of lines.
        while (s.size() < (1u << 20)) {
            // The pair mixes integers, floats, quoted text, $ arguments and a comma, so that
            // parsing and evaluation meet each kind. For i = 130 the second line reads "bench_b 2
            // 910 -0.5;".
            s += "bench_a set " + std::to_string(i) + " 3.25 foo$1 \"a b\" $1 $2, bang;\r";
            s += "bench_b " + std::to_string(i % 128) + " " + std::to_string(i * 7) + " -0.5;\r";
            ++i;
        }
        return s;
    }();
    return text;
}

struct Sink {
    t_object ob;
    long count;
};
t_messlist *s_sink_class;

void *sink_anything(Sink *x, t_symbol *, long argc, t_atom *)
{
    x->count += argc;
    return nullptr;
}

void sink_setup(long)
{
    c_new(gensym("bench_sink"), nullptr, sizeof(Sink), 0, 0);
    addmess(reinterpret_cast<method>(sink_anything), "anything", ARG_GIMME, 0);
}

// Parses a private copy, since binbuf_text takes a pointer to writable text and the shared string
// is const. The caller frees the binbuf.
t_binbuf *parsed()
{
    t_binbuf *b = binbuf_new();
    std::string copy = megabyte_text();
    char *p = copy.data();
    binbuf_text(b, &p, static_cast<long>(copy.size()));
    return b;
}

void BM_message_text_parse(benchmark::State &state)
{
    qib::kernel_init();
    std::string copy = megabyte_text();
    t_binbuf *b = binbuf_new();
    for (auto _ : state) {
        // Set afresh on every pass because binbuf_text receives the address of p and can move it.
        char *p = copy.data();
        binbuf_text(b, &p, static_cast<long>(copy.size()));
        benchmark::DoNotOptimize(b->b_argc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(copy.size()));
    freeobject(b);
}
BENCHMARK(BM_message_text_parse)->Unit(benchmark::kMillisecond);

void BM_message_text_write(benchmark::State &state)
{
    qib::kernel_init();
    t_binbuf *b = parsed();
    // One handle serves all iterations; it starts empty and is freed after the loop.
    char **h = sysmem_newhandle(0);
    for (auto _ : state) {
        long n = 0;
        binbuf_totext(b, h, &n);
        benchmark::DoNotOptimize(n);
    }
    // Counts the bytes of the source text, not n, so the rate compares directly with the parse
    // benchmark.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(megabyte_text().size()));
    sysmem_freehandle(h);
    freeobject(b);
}
BENCHMARK(BM_message_text_write)->Unit(benchmark::kMillisecond);

void BM_message_text_eval(benchmark::State &state)
{
    qib::kernel_init();
    auto *x = static_cast<Sink *>(obj_new(&s_sink_class, reinterpret_cast<method>(sink_setup)));
    // All three receivers named in the text lead to the same sink, so each message has somewhere
    // to go.
    symbol_setthing(gensym("bench_a"), &x->ob);
    symbol_setthing(gensym("bench_b"), &x->ob);
    symbol_setthing(gensym("qib"), &x->ob);
    t_binbuf *b = parsed();
    // These stand in for $1 and $2 in the text: the integer 1 and the symbol arg.
    t_atom args[2];
    args[0].a_type = A_LONG;
    args[0].a_w.w_long = 1;
    args[1].a_type = A_SYM;
    args[1].a_w.w_sym = gensym("arg");
    for (auto _ : state)
        binbuf_eval(b, 2, args, nullptr);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(megabyte_text().size()));
    freeobject(b);
    // The symbols are unbound before the sink is freed; otherwise they would keep pointing at
    // released memory.
    symbol_setthing(gensym("bench_a"), nullptr);
    symbol_setthing(gensym("bench_b"), nullptr);
    symbol_setthing(gensym("qib"), nullptr);
    freeobject(x);
}
BENCHMARK(BM_message_text_eval)->Unit(benchmark::kMillisecond);

} // namespace
