// A preset over 1,000 boxes (toggles, sliders and number boxes in turn) on the headless host:
// storing a slot (each box asked for its state) and recalling it (each box sent its message), and
// the patcher's save of the stored slot.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <fstream>
#include <string>

#include <qib/qib.h>

#include "app/startup.h"
#include "objects/ui/preset.h"
#include "patcher/patcher.h"

namespace {

// Counts the toggles, sliders and number boxes only; the preset box is extra, so the patcher holds
// 1,001 boxes.
constexpr long kBoxes = 1000;

// Cycles through the three kinds by k % 3, giving 334 toggles, 333 sliders and 333 number boxes.
// The preset is written last because Program looks for it at the head of the patcher's box list.
std::string patcher_text()
{
    std::string t = "qib v2;\r#N vpatcher 10 10 1300 900;\r";
    for (long k = 0; k < kBoxes; ++k) {
        // Forty boxes a row, 30 apart: k = 999 falls in column 39 of row 24, at 1180 760.
        std::string at = std::to_string(10 + (k % 40) * 30) + " " + std::to_string(40 + (k / 40) * 30);
        switch (k % 3) {
        case 0:
            t += "#P toggle " + at + " 15 0;\r";
            break;
        case 1:
            t += "#P slider " + at + " 15 128 0 1;\r";
            break;
        default:
            t += "#P number " + at + " 35 9 0 0 0 3 0 0 0 255 255 255 0 0 0 0 0 0;\r";
            break;
        }
    }
    t += "#P preset 10 10 47 27;\r#P pop;\r";
    return t;
}

struct Program {
    t_patcher *patcher = nullptr;
    qib::ui::t_preset *preset = nullptr;
    // Set only when this object started the host, so that the destructor never shuts down one that
    // was already running.
    bool started = false;
    ~Program()
    {
        if (started)
            qib::app_shutdown();
    }
    Program()
    {
        // A writable array, since mkdtemp replaces the X's in place. If it fails, preset stays
        // null and each benchmark skips.
        char conf[] = "/tmp/qib-bench-XXXXXX";
        if (!mkdtemp(conf))
            return;
        // The program may already run for another benchmark of this binary.
        if (qib::startup_trace().empty()) {
            // Has to come before app_startup for the start to see the fresh directory.
            setenv("XDG_CONFIG_HOME", conf, 1);
            qib::StartOptions options;
            options.headless = true;
            qib::app_startup(options);
            started = true;
        }
        std::string path = std::string(conf) + "/presets.pat";
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the document is opened.
        std::ofstream(path, std::ios::binary) << patcher_text();
        patcher = static_cast<t_patcher *>(qib::app_opendocument(path));
        if (patcher && patcher->p_box && qib::ui::is_preset(patcher->p_box))
            preset = reinterpret_cast<qib::ui::t_preset *>(patcher->p_box);
        // Every box holds a value to store.
        long v = 1;
        // The preset at the head uses up v = 1 unsent, so the next box gets 2; values wrap at 100.
        for (t_box *b = preset ? patcher->p_box : nullptr; b; b = b->b_next, ++v)
            if (b != &preset->p_box) {
                t_atom a;
                a.a_type = A_LONG;
                a.a_w.w_long = v % 100;
                typedmess(&b->b_ob, gensym("set"), 1, &a);
            }
    }
};

// Built on the first call and shared by the benchmarks, so slot 1 carries over from one to the
// next.
Program &program()
{
    static Program p;
    return p;
}

void BM_preset_store_1000_boxes(benchmark::State &state)
{
    Program &p = program();
    if (!p.preset) {
        state.SkipWithError("the patcher did not open");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(qib::ui::preset_dostore(p.preset, 1));
    state.counters["entries"] = static_cast<double>(qib::ui::preset_slot(p.preset, 1)->entries.size());
    // kIsRate divides by the elapsed time: 200 iterations count as 200,000 boxes over the seconds
    // taken.
    state.counters["boxes_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kBoxes, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_preset_store_1000_boxes)->Unit(benchmark::kMicrosecond);

void BM_preset_recall_1000_boxes(benchmark::State &state)
{
    Program &p = program();
    // Fills slot 1 outside the timed loop, so this benchmark also works when run alone.
    if (!p.preset || !qib::ui::preset_dostore(p.preset, 1)) {
        state.SkipWithError("the patcher did not open");
        return;
    }
    for (auto _ : state)
        qib::ui::preset_do(p.preset, 1);
    state.counters["boxes_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kBoxes, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_preset_recall_1000_boxes)->Unit(benchmark::kMicrosecond);

// The save lines of a patcher whose preset holds a slot of 1,000 entries.
void BM_preset_save_1000_entries(benchmark::State &state)
{
    Program &p = program();
    if (!p.preset || !qib::ui::preset_dostore(p.preset, 1)) {
        state.SkipWithError("the patcher did not open");
        return;
    }
    for (auto _ : state) {
        // A new binbuf each time keeps the saved lines from piling up; its creation and release
        // are part of the measured time.
        t_binbuf *w = binbuf_new();
        qib::ui::preset_psave(p.preset, w);
        freeobject(reinterpret_cast<t_object *>(w));
    }
}
BENCHMARK(BM_preset_save_1000_entries)->Unit(benchmark::kMicrosecond);

} // namespace
