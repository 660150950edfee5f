// The timeline window on the headless host with 100 tracks of 100 marker events each (10,000
// events): the whole window drawn, and the display moved by a major tick (the event area copied
// and the uncovered strip drawn) or by a page (everything drawn again).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <fstream>
#include <string>

#include <qib/qib.h>

#include "app/startup.h"
#include "patcher/patcher.h"
#include "platform/host/headless/headless_host.h"
#include "platform/timer/timesource.h"
#include "timeline/window/window.h"

namespace {

// Times drawing and scrolling in one timeline window that the benchmarks share. The timeline is
// generated as text, written to a temporary directory along with a small patcher that holds it,
// and opened through the application's normal document path. The first benchmark to run pays for
// this before its timed loop, and later ones find the window ready. Each benchmark checks that the
// window exists and is visible, and otherwise reports an error instead of timing nothing.
constexpr int kTracks = 100, kEvents = 100;

std::string timeline_text()
{
    std::string t = "#N timeline bench 0 50 50 850 750 0;\r#TL divider 102;\r#TL zoomLevel 6;\r"
                    "#TL timeFormat 0 1000;\r#TL display 0;\r#TL displaysize 300;\r";
    for (int k = 0; k < kTracks; ++k) {
        t += "#TL newTrack append \"Marker Track\" t" + std::to_string(k) + " 0 1;\r#TR height 24;\r";
        // Events start 2500 apart, so the last one in a track starts at 99 * 2500 = 247500. That
        // lies beyond the 200000 where the scrolling benchmarks wrap, so events still follow the
        // furthest position they show.
        for (int e = 0; e < kEvents; ++e)
            t += "#TR event marker marker marker " + std::to_string(e * 2500) + " 1000 2 17 2 9 3 1 m" +
                 std::to_string(e) + ";\r";
        t += "#TR TREnd;\r";
    }
    return t;
}

// Owns the running application for the whole benchmark process. The constructor's steps depend on
// their order: configuration directory, start-up, files, opening, then the first drawing. If the
// document or its box is missing, tl stays null, which the benchmarks test for.
struct Program {
    qib::host::HeadlessHost *host = nullptr;
    t_patcher *holder = nullptr;
    t_timeline *tl = nullptr;
    Program()
    {
        // A writable array, because mkdtemp replaces the X characters in place with the name it
        // chose.
        char conf[] = "/tmp/qib-bench-XXXXXX";
        if (mkdtemp(conf))
            setenv("XDG_CONFIG_HOME", conf, 1);
        qib::StartOptions options;
        options.headless = true;
        qib::app_startup(options);
        host = qib::host::headless();
        // The stream is a temporary, so it is closed and its data written out at the end of the
        // statement, before the patcher that names "bench" is opened.
        std::ofstream(std::string(conf) + "/bench", std::ios::binary) << timeline_text();
        std::ofstream(std::string(conf) + "/holder.pat", std::ios::binary)
            << "qib v2;\r#N vpatcher 20 20 300 200;\r#P newex 20 20 100 196617 timeline bench 1;\r#P pop;\r";
        holder = static_cast<t_patcher *>(qib::app_opendocument(std::string(conf) + "/holder.pat"));
        // The holder patcher is written with a single box, so the first box in its list is the
        // timeline's.
        if (holder && holder->p_box)
            tl = reinterpret_cast<t_timeline *>(holder->p_box->b_firstin);
        if (tl)
            typedmess(reinterpret_cast<t_object *>(tl), gensym("open"), 0, nullptr);
        // Time is advanced and pending updates are drawn here, so work left over from opening the
        // window doesn't fall into the first timed pass.
        host->advance(50);
        host->flush_updates();
        qib::manual_clock_enable(qib::time_now_ms());
    }
    ~Program()
    {
        qib::manual_clock_disable();
        qib::app_shutdown();
    }
};

Program &program()
{
    // Built on the first call and destroyed at process exit, so the application starts once
    // however many benchmarks run.
    static Program p;
    return p;
}

void BM_timeline_draw_whole(benchmark::State &state)
{
    Program &p = program();
    // The null test comes first, since the window is reached through tl.
    if (!p.tl || !p.tl->tl_wind->w_vis) {
        state.SkipWithError("no timeline window");
        return;
    }
    for (auto _ : state)
        qib::tl::timeline_update(p.tl);
    state.counters["events"] = kTracks * kEvents;
}
BENCHMARK(BM_timeline_draw_whole)->Unit(benchmark::kMillisecond);

void BM_timeline_scroll_tick(benchmark::State &state)
{
    Program &p = program();
    if (!p.tl || !p.tl->tl_wind->w_vis) {
        state.SkipWithError("no timeline window");
        return;
    }
    long step = p.tl->tl_msPerMaj, t = 0;
    for (auto _ : state) {
        // The position returns to near the start at 200000, for example 199000 plus a step of 1000
        // gives 0. That pass jumps a long way back instead of moving by one tick.
        t = (t + step) % 200000;
        qib::tl::timeline_displayNow(p.tl, t, 0x406);
    }
}
BENCHMARK(BM_timeline_scroll_tick)->Unit(benchmark::kMicrosecond);

void BM_timeline_scroll_page(benchmark::State &state)
{
    Program &p = program();
    if (!p.tl || !p.tl->tl_wind->w_vis) {
        state.SkipWithError("no timeline window");
        return;
    }
    long t = 0;
    for (auto _ : state) {
        t = (t + p.tl->tl_pageScroll) % 200000;
        qib::tl::timeline_displayNow(p.tl, t, 0x406);
    }
}
BENCHMARK(BM_timeline_scroll_page)->Unit(benchmark::kMillisecond);

} // namespace
