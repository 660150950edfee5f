// qib beside the other open patcher runtime (Pd, `pd` on the PATH) on the same graphs, the two
// programs run in turn in one run: the fan-out's wall time, the everyday message work (named
// sends, lists through pack/route/unpack, an expression), start-up to the first console line,
// and the peak memory of N boxes. Skipped, with the reason, when Pd is not installed.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "peer_graphs.h"
#include "peer_work.h"

namespace {

namespace fs = std::filesystem;
using clk = std::chrono::steady_clock;

struct Run {
    double first_line_ms = -1; // when `marker` first appeared on standard output
    double total_ms = -1;
    double max_rss_mb = -1;
    bool ok = false;
    std::string out; // standard output and error
};

std::string find_pd()
{
    const char *path = std::getenv("PATH");
    std::string p = path ? path : "";
    for (size_t at = 0; at <= p.size();) {
        size_t end = p.find(':', at);
        std::string dir = p.substr(at, end == std::string::npos ? std::string::npos : end - at);
        std::string cand = (dir.empty() ? "." : dir) + "/pd";
        if (access(cand.c_str(), X_OK) == 0)
            return cand;
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return {};
}

// Runs a program with its standard output and error on a pipe, noting when the
// marker first shows, its end and its peak resident memory.
Run run(const std::vector<std::string> &args, const std::string &marker)
{
    Run r;
    int fds[2];
    if (pipe(fds) != 0)
        return r;
    auto t0 = clk::now();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1); // Pd prints to standard error, qib's headless console to standard output
        dup2(fds[1], 2);
        close(fds[0]);
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) {
        out.append(buf, size_t(n));
        if (r.first_line_ms < 0 && out.find(marker) != std::string::npos)
            r.first_line_ms = std::chrono::duration<double, std::milli>(clk::now() - t0).count();
    }
    close(fds[0]);
    int status = 0;
    rusage use{};
    wait4(pid, &status, 0, &use);
    r.total_ms = std::chrono::duration<double, std::milli>(clk::now() - t0).count();
    r.max_rss_mb = double(use.ru_maxrss) / 1024.0;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && r.first_line_ms >= 0;
    r.out = std::move(out);
    return r;
}

struct Files {
    fs::path dir;
    std::string pat, pd;
    explicit Files(const qib::bench::PeerGraph &g, const std::string &name)
    {
        dir = fs::temp_directory_path() / ("qib_peer_" + std::to_string(getpid()));
        fs::create_directories(dir);
        pat = (dir / (name + ".pat")).string();
        pd = (dir / (name + ".pd")).string();
        std::ofstream(pat, std::ios::binary) << g.pat;
        std::ofstream(pd, std::ios::binary) << g.pd;
    }
    ~Files()
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

std::vector<std::string> qib_args(const std::string &doc) { return {QIB_BENCH_BINARY, "--headless", doc}; }
std::vector<std::string> pd_args(const std::string &pd, const std::string &doc)
{
    return {pd, "-nogui", "-nosound", "-nomidi", "-batch", "-open", doc};
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs both programs once for each iteration of the state, qib first; empty (the state marked
// skipped) when Pd is missing or a run fails.
std::vector<std::pair<Run, Run>> run_both(benchmark::State &state, const Files &f, const std::string &marker)
{
    std::vector<std::pair<Run, Run>> runs;
    const std::string pd = find_pd();
    if (pd.empty()) {
        state.SkipWithError("pd is not installed");
        for (auto _ : state) {
        }
        return {};
    }
    for (auto _ : state) {
        Run a = run(qib_args(f.pat), marker), b = run(pd_args(pd, f.pd), marker);
        if (!marker.empty() && (!a.ok || !b.ok)) {
            state.SkipWithError("a run failed");
            return {};
        }
        runs.emplace_back(a, b);
    }
    return runs;
}

// The fan-out at L levels, the two programs alternating: wall times and their ratio.
void peer_fanout(benchmark::State &state)
{
    Files f(qib::bench::fanout_graph(int(state.range(0))), "fanout");
    std::vector<double> q, p;
    for (auto &[a, b] : run_both(state, f, "count:")) {
        q.push_back(a.total_ms);
        p.push_back(b.total_ms);
    }
    if (q.empty())
        return;
    state.counters["qib_ms_p50"] = median(q);
    state.counters["pd_ms_p50"] = median(p);
    state.counters["qib_over_pd"] = median(q) / median(p);
    state.counters["qib_ms_best"] = *std::min_element(q.begin(), q.end());
    state.counters["pd_ms_best"] = *std::min_element(p.begin(), p.end());
}
BENCHMARK(peer_fanout)->Arg(5)->Iterations(5)->Unit(benchmark::kSecond);

// Whether every pattern matches a line of the output.
bool holds(const std::string &out, const std::vector<std::string> &lines)
{
    for (const std::string &pattern : lines) {
        const std::regex re(pattern);
        std::istringstream in(out);
        bool found = false;
        for (std::string line; !found && std::getline(in, line);)
            found = std::regex_search(line, re);
        if (!found)
            return false;
    }
    return true;
}

// One piece of work, the two programs alternating: wall times, their ratio (median of the pairs'
// ratios, each pair run back to back) and whether both printed the right counts.
void peer_work(benchmark::State &state, const qib::bench::PeerWork &w, const std::string &name)
{
    Files f(w.graph, name);
    std::vector<double> q, p, ratio;
    for (auto &[a, b] : run_both(state, f, "count:")) {
        if (!holds(a.out, w.lines) || !holds(b.out, w.lines)) {
            state.SkipWithError(holds(a.out, w.lines) ? "the peer printed the wrong counts"
                                                      : "qib printed the wrong counts");
            return;
        }
        q.push_back(a.total_ms);
        p.push_back(b.total_ms);
        ratio.push_back(a.total_ms / b.total_ms);
    }
    if (q.empty())
        return;
    state.counters["qib_ms_p50"] = median(q);
    state.counters["pd_ms_p50"] = median(p);
    state.counters["qib_over_pd"] = median(ratio);
    state.counters["qib_over_pd_best"] = *std::min_element(ratio.begin(), ratio.end());
    state.counters["qib_over_pd_worst"] = *std::max_element(ratio.begin(), ratio.end());
}

// One send to R receives, N sends (args: N, R).
void peer_sendrecv(benchmark::State &state)
{
    peer_work(state, qib::bench::sendrecv_work(state.range(0), int(state.range(1))), "sendrecv");
}
BENCHMARK(peer_sendrecv)->Args({100000, 1000})->Args({1000000, 100})->Iterations(5)->Unit(benchmark::kSecond);

// N 3-element lists through pack, route and unpack.
void peer_list(benchmark::State &state) { peer_work(state, qib::bench::list_work(state.range(0)), "list"); }
BENCHMARK(peer_list)->Arg(10000000)->Iterations(5)->Unit(benchmark::kSecond);

// The six-operator expression evaluated N times.
void peer_expr(benchmark::State &state) { peer_work(state, qib::bench::expr_work(state.range(0)), "expr"); }
BENCHMARK(peer_expr)->Arg(10000000)->Iterations(5)->Unit(benchmark::kSecond);

// A document that prints one line and quits (the fan-out at one level): start-up to that line.
void peer_startup(benchmark::State &state)
{
    Files f(qib::bench::fanout_graph(1), "hello");
    std::vector<double> q, p, qt, pt;
    for (auto &[a, b] : run_both(state, f, "count:")) {
        q.push_back(a.first_line_ms);
        p.push_back(b.first_line_ms);
        qt.push_back(a.total_ms);
        pt.push_back(b.total_ms);
    }
    if (q.empty())
        return;
    state.counters["qib_first_line_ms_p50"] = median(q);
    state.counters["pd_first_line_ms_p50"] = median(p);
    state.counters["qib_whole_run_ms_p50"] = median(qt);
    state.counters["pd_whole_run_ms_p50"] = median(pt);
}
BENCHMARK(peer_startup)->Iterations(21)->Unit(benchmark::kMillisecond);

// N boxes [+ 1] in pairs: each program's peak resident memory (Pd takes over a minute at 80,000).
void peer_memory(benchmark::State &state)
{
    Files f(qib::bench::pairs_graph(int(state.range(0))), "pairs");
    std::vector<double> q, p;
    for (auto &[a, b] : run_both(state, f, "")) {
        q.push_back(a.max_rss_mb);
        p.push_back(b.max_rss_mb);
    }
    if (q.empty())
        return;
    state.counters["qib_peak_mb"] = median(q);
    state.counters["pd_peak_mb"] = median(p);
    state.counters["qib_over_pd"] = median(q) / median(p);
}
BENCHMARK(peer_memory)->Arg(20000)->Arg(80000)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
