// A headless run of a patcher that scripts itself: at loadbang it makes 1,000 [+ 1] boxes by
// "script new", wires them in a chain by "script connect", sends 0 through the chain, prints the
// count that comes out and quits. Beside it, the same program on a document that only quits, so
// that the scripting's share shows.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using clk = std::chrono::steady_clock;

struct Line {
    const char *name;
    std::string text;
};

// The chain document: a loop of [sel N], [trigger i b] and [expr] sends [thispatcher] three
// script messages per box; at N the chain's end is wired to [print count] and 0 goes in.
std::string chain_document(int n)
{
    const std::string N = std::to_string(n);
    std::vector<Line> boxes = {
        {"out", "#P newex 20 300 60 196617 print count;\r#P objectname out;"},
        {"tp", "#P newex 200 20 60 196617 thispatcher;"},
        {"lb", "#P newex 20 20 40 196617 loadbang;"},
        {"b2", "#P newex 20 40 40 196617 b 2;"},
        {"init",
         "#P message 100 60 200 196617 script new first newex 20 20 40 196617 + 1 \\, script new prev "
         "newex 20 20 40 196617 + 1 \\, script connect first 0 prev 0;"},
        {"two", "#P message 20 60 20 196617 2;"},
        {"sel", "#P newex 20 80 40 196617 sel " + N + ";"},
        {"tib", "#P newex 100 100 40 196617 trigger i b;"},
        {"step", "#P message 100 120 300 196617 script new cur newex 20 20 40 196617 + 1 \\, script connect "
                 "prev 0 cur 0 \\, script nth prev + 1;"},
        {"inc", "#P newex 20 140 60 196617 expr $i1+1;"},
        {"b2e", "#P newex 20 160 40 196617 b 2;"},
        {"end", "#P message 100 180 200 196617 script connect prev 0 out 0 \\, script send first 0;"},
        {"quit", "#P message 20 200 60 196617 \\; qib quit;"},
    };
    auto num = [&](const std::string &name) {
        for (std::size_t i = 0; i < boxes.size(); ++i)
            if (name == boxes[i].name)
                return static_cast<long>(boxes.size() - 1 - i);
        return -1L;
    };
    struct Cord {
        const char *from;
        int outlet;
        const char *to;
    } cords[] = {{"lb", 0, "b2"},   {"b2", 1, "init"}, {"b2", 0, "two"},  {"init", 0, "tp"},
                 {"two", 0, "sel"}, {"sel", 0, "b2e"}, {"sel", 1, "tib"}, {"tib", 1, "step"},
                 {"step", 0, "tp"}, {"tib", 0, "inc"}, {"inc", 0, "sel"}, {"b2e", 1, "end"},
                 {"end", 0, "tp"},  {"b2e", 0, "quit"}};
    std::string s = "qib v2;\r#N vpatcher 100 100 700 500;\r";
    for (const Line &l : boxes)
        s += l.text + "\r";
    for (const Cord &c : cords)
        s += "#P connect " + std::to_string(num(c.from)) + " " + std::to_string(c.outlet) + " " +
             std::to_string(num(c.to)) + " 0;\r";
    return s + "#P pop;\r";
}

const char *kQuitDocument =
    "qib v2;\r#N vpatcher 100 100 700 500;\r#P message 20 200 60 196617 \\; qib quit;\r"
    "#P newex 20 20 40 196617 loadbang;\r#P connect 0 0 1 0;\r#P pop;\r";

std::string write_doc(const std::string &name, const std::string &text)
{
    const std::string path = (fs::temp_directory_path() / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Milliseconds of one headless run to its end by itself, and what it printed.
double run_ms(const std::string &doc, std::string &printed)
{
    const std::string out = doc + ".out";
    auto t0 = clk::now();
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        dup2(fd, 2);
        execl(QIB_BENCH_BINARY, QIB_BENCH_BINARY, "--headless", doc.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    double ms = std::chrono::duration<double, std::milli>(clk::now() - t0).count();
    std::ifstream in(out, std::ios::binary);
    printed.assign(std::istreambuf_iterator<char>(in), {});
    fs::remove(out);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

void headless(benchmark::State &state, const std::string &doc, const char *expect)
{
    for (auto _ : state) {
        std::string printed;
        double ms = run_ms(doc, printed);
        if (ms < 0 || (expect && printed.find(expect) == std::string::npos)) {
            state.SkipWithError(("the run did not end as expected:\n" + printed).c_str());
            break;
        }
        state.SetIterationTime(ms / 1000.0);
    }
}

void scripting_chain_1000(benchmark::State &state)
{
    static const std::string doc = write_doc("qib_bench_script_chain.pat", chain_document(1000));
    headless(state, doc, "count: 1000");
}
BENCHMARK(scripting_chain_1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void scripting_baseline_quit(benchmark::State &state)
{
    static const std::string doc = write_doc("qib_bench_script_quit.pat", kQuitDocument);
    headless(state, doc, nullptr);
}
BENCHMARK(scripting_baseline_quit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
