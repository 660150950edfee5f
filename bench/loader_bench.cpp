// Loading a 20,000-box patcher (and a 5,000-box one) from a file in the binary form beside the
// text form, through the loader as a document is opened; the patcher is freed outside the timing.
// Run with --benchmark_filter=loader_. The decode-only pair tells the reading of the bytes from
// the building of the patcher.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

#include <qib/qib.h>

#include "grid_patcher.h"
#include "files/binfile.h"
#include "files/loader.h"
#include "files/paths.h"
#include "objects/objects.h"
#include "patcher/patcher.h"
#include "message/binbuf.h"
#include "kernel/console.h"
#include "app/startup.h"

namespace qib {
void patcher_init();
}

namespace {

// A grid of "+" boxes in a patcher file.
std::string patcher_text(long n) { return qib::bench::grid_patcher_text(n, "qib v2;\n", "+"); }

std::string binary_of(const std::string &text)
{
    t_binbuf *b = binbuf_new();
    std::string copy = text;
    char *p = copy.data();
    binbuf_text(b, &p, static_cast<long>(copy.size()));
    std::vector<t_atom> atoms;
    qib::binbuf_decode(b, atoms);
    freeobject(b);
    return qib::binfile_encode(atoms.data(), atoms.size(), qib::kBinVersionNormal);
}

// The two forms of each size, written once into a temporary folder removed at exit.
struct Files {
    std::string dir;
    short path = 0;
    std::map<long, bool> written;

    Files()
    {
        char tmpl[] = "/tmp/qibloadbenchXXXXXX";
        if (mkdtemp(tmpl))
            dir = tmpl;
        path = qib::path_register(dir);
    }
    ~Files()
    {
        for (auto &[n, _] : written) {
            std::remove(file(n, false).c_str());
            std::remove(file(n, true).c_str());
        }
        rmdir(dir.c_str());
    }
    static std::string name(long n, bool binary)
    {
        return "big" + std::to_string(n) + (binary ? "b" : "t") + ".pat";
    }
    std::string file(long n, bool binary) const { return dir + "/" + name(n, binary); }
    void need(long n)
    {
        if (written[n])
            return;
        const std::string text = patcher_text(n);
        std::ofstream(file(n, false), std::ios::binary) << text;
        std::ofstream(file(n, true), std::ios::binary) << binary_of(text);
        written[n] = true;
    }
};

Files &files()
{
    static Files f = [] {
        qib::kernel_init();
        qib::console_set_mirror(false);
        qib::patcher_init();
        qib::objects_init();
        qib::loader_init();
        return Files{};
    }();
    return f;
}

void load(benchmark::State &state, bool binary)
{
    Files &f = files();
    const long n = state.range(0);
    f.need(n);
    const std::string name = Files::name(n, binary);
    for (auto _ : state) {
        void *p = fileload(name.c_str(), f.path);
        benchmark::DoNotOptimize(p);
        state.PauseTiming();
        if (!p) {
            state.SkipWithError("the patcher did not load");
            break;
        }
        freeobject(p);
        qib::console_clear();
        state.ResumeTiming();
    }
    state.SetComplexityN(n);
}

void loader_text(benchmark::State &state) { load(state, false); }
void loader_binary(benchmark::State &state) { load(state, true); }

BENCHMARK(loader_text)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(loader_binary)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Reading alone: the text lexed into a binbuf, and the binary form decoded into atoms.
void loader_read_text(benchmark::State &state)
{
    files();
    const std::string text = patcher_text(state.range(0));
    for (auto _ : state) {
        t_binbuf *b = binbuf_new();
        char *mem = const_cast<char *>(text.data());
        binbuf_text(b, &mem, static_cast<long>(text.size()));
        benchmark::DoNotOptimize(b);
        freeobject(b);
    }
}

void loader_read_binary(benchmark::State &state)
{
    files();
    const std::string bytes = binary_of(patcher_text(state.range(0)));
    for (auto _ : state) {
        qib::BinDecoded d;
        qib::binfile_decode(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), "bench", d);
        benchmark::DoNotOptimize(d.atoms.data());
    }
}

BENCHMARK(loader_read_text)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(loader_read_binary)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace
