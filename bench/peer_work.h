// The everyday message work written for qib and for the other open patcher runtime (Pd), the same
// graph for both, so the two programs can be timed in turn on one machine: an expression evaluated
// N times, N 3-element lists through pack, route and unpack, and one send to R receives N times.
// Each is driven by a tree of trigger / bangbang fan-outs into a counter; each run prints its
// counts at the end, and `lines` are the patterns the output must hold.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "peer_graphs.h"

namespace qib::bench {

struct PeerWork {
    PeerGraph graph;
    std::vector<std::string> lines; // regular expressions, one a line of the output
};

namespace work_detail {

struct Box {
    std::string key, pd, kind, text; // pd "obj ..." or "msg ..."; kind "newex" or "message"; empty: absent
};
struct Cord {
    std::string from;
    int outlet;
    std::string to;
    int inlet;
};
struct Graph {
    std::vector<Box> boxes;
    std::vector<Cord> cords;
};

inline const char *kExpr = "($i1*3+7)%1000-$i1/4%500"; // six operators, integer arithmetic in both

inline std::vector<int> levels_of(long n)
{
    std::vector<int> lv;
    while (n > 1)
        for (int w : {40, 25, 20, 10, 5, 4, 2})
            if (n % w == 0) {
                lv.push_back(w);
                n /= w;
                break;
            }
    return lv;
}

// loadbang -> t b b b (right: run, middle: report, left: quit); the run is a tree of fan-outs into
// a counter ("ctr" / "inc"), and report hooks hang off "rep".
inline Graph driver(const std::vector<int> &levels)
{
    Graph g;
    g.boxes = {{"lb", "obj loadbang", "newex", "loadbang"},
               {"go", "obj t b b b", "newex", "bangbang 3"},
               {"ctr", "obj f", "newex", "int"},
               {"inc", "obj + 1", "newex", "+ 1"},
               {"cnt", "obj f", "newex", "int"},
               {"pc", "obj print count", "newex", "print count"},
               {"q", "msg \\; pd quit", "message", "\\; qib quit"}};
    g.cords = {{"lb", 0, "go", 0},   {"go", 0, "q", 0},   {"ctr", 0, "inc", 0}, {"inc", 0, "ctr", 1},
               {"inc", 0, "cnt", 1}, {"go", 1, "cnt", 0}, {"cnt", 0, "pc", 0}};
    for (std::size_t i = 0; i < levels.size(); ++i) {
        std::string bs;
        for (int k = 0; k < levels[i]; ++k)
            bs += " b";
        const std::string key = "lv" + std::to_string(i);
        g.boxes.push_back({key, "obj t" + bs, "newex", "bangbang " + std::to_string(levels[i])});
        const std::string to = i + 1 < levels.size() ? "lv" + std::to_string(i + 1) : "ctr";
        for (int o = 0; o < levels[i]; ++o)
            g.cords.push_back({key, o, to, 0});
    }
    g.cords.push_back({"go", 2, "lv0", 0});
    return g;
}

inline std::string words(const std::string &text)
{
    std::string out, w;
    for (char c : text + " ") {
        if (c == ' ') {
            if (!w.empty())
                out += (out.empty() ? "" : " ") + w;
            w.clear();
        } else {
            w += c;
        }
    }
    return out;
}

inline PeerGraph write(const Graph &g)
{
    PeerGraph out;
    std::map<std::string, int> pd, q;
    out.pd = "#N canvas 0 0 450 300 12;\n";
    int j = 0;
    for (const Box &b : g.boxes) {
        if (b.pd.empty())
            continue;
        const std::size_t sp = b.pd.find(' ');
        std::string text;
        for (char c : b.pd.substr(sp + 1))
            text += c == '$' ? std::string("\\$") : std::string(1, c);
        out.pd += "#X " + b.pd.substr(0, sp) + " " + std::to_string(10 + 20 * (j % 10)) + " " +
                  std::to_string(10 + 30 * (j / 10 % 100)) + " " + text + ";\n";
        pd[b.key] = j++;
    }
    for (const Cord &c : g.cords)
        if (pd.count(c.from) && pd.count(c.to))
            out.pd += "#X connect " + std::to_string(pd[c.from]) + " " + std::to_string(c.outlet) + " " +
                      std::to_string(pd[c.to]) + " " + std::to_string(c.inlet) + ";\n";
    out.pat = "qib v2;\r#N vpatcher 10 59 610 459;\r";
    j = 0;
    for (const Box &b : g.boxes) {
        if (b.kind.empty())
            continue;
        out.pat += "#P " + b.kind + " " + std::to_string(10 + 20 * (j % 10)) + " " +
                   std::to_string(10 + 30 * (j / 10 % 100)) + " 60 196617 " + words(b.text) + ";\r";
        q[b.key] = j++;
    }
    const int n = j;
    for (const Cord &c : g.cords)
        if (q.count(c.from) && q.count(c.to))
            out.pat += "#P connect " + std::to_string(n - 1 - q[c.from]) + " " + std::to_string(c.outlet) +
                       " " + std::to_string(n - 1 - q[c.to]) + " " + std::to_string(c.inlet) + ";\r";
    out.pat += "#P pop;\r";
    return out;
}

// An integer as either program prints it: qib exactly, Pd with 6 significant digits.
inline std::string num(long v)
{
    char g[32];
    std::snprintf(g, sizeof g, "%g", static_cast<double>(v));
    std::string pd = g, esc;
    for (char c : pd)
        esc += c == '+' ? std::string("\\+") : std::string(1, c);
    return "(?:" + std::to_string(v) + "|" + esc + ")";
}

} // namespace work_detail

// The expression evaluated n times; the last result is printed.
inline PeerWork expr_work(long n)
{
    using namespace work_detail;
    Graph g = driver(levels_of(n));
    const std::string e = kExpr;
    g.boxes.insert(g.boxes.end(), {{"e", "obj expr " + e, "newex", "expr " + e},
                                   {"last", "obj f", "newex", "int"},
                                   {"pr", "obj print res", "newex", "print res"}});
    g.cords.insert(g.cords.end(),
                   {{"inc", 0, "e", 0}, {"e", 0, "last", 1}, {"go", 1, "last", 0}, {"last", 0, "pr", 0}});
    const long res = (n * 3 + 7) % 1000 - (n / 4) % 500;
    return {write(g), {"^count: " + num(n) + "\\s*$", "^res: " + std::to_string(res) + "\\s*$"}};
}

// n lists x -> (x % 2, x, x % 3) through pack, route 0 1 and unpack: the last even and odd ones and
// the count of odd ones are printed.
inline PeerWork list_work(long n)
{
    using namespace work_detail;
    Graph g = driver(levels_of(n));
    g.boxes.insert(g.boxes.end(), {{"t3", "obj t f f f", "newex", "t i i i"},
                                   {"m3", "obj % 3", "newex", "% 3"},
                                   {"m2", "obj % 2", "newex", "% 2"},
                                   {"pk", "obj pack 0 0 0", "newex", "pack 0 0 0"},
                                   {"rt", "obj route 0 1", "newex", "route 0 1"},
                                   {"u0", "obj unpack 0 0", "newex", "unpack 0 0"},
                                   {"u1", "obj unpack 0 0", "newex", "unpack 0 0"},
                                   {"a", "obj f", "newex", "int"},
                                   {"bb", "obj f", "newex", "int"},
                                   {"cc", "obj f", "newex", "int"},
                                   {"tb", "obj t b", "newex", "t b"},
                                   {"oc", "obj f", "newex", "int"},
                                   {"oi", "obj + 1", "newex", "+ 1"},
                                   {"ocn", "obj f", "newex", "int"},
                                   {"rep", "obj t b b b b b", "newex", "bangbang 5"},
                                   {"pe", "obj pack 0 0", "newex", "pack 0 0"},
                                   {"po", "obj pack 0 0 0", "newex", "pack 0 0 0"},
                                   {"pre", "obj print even", "newex", "print even"},
                                   {"pro", "obj print odd", "newex", "print odd"},
                                   {"dd", "obj f", "newex", "int"}});
    g.cords.insert(g.cords.end(),
                   {{"inc", 0, "t3", 0}, {"t3", 2, "m3", 0},  {"m3", 0, "pk", 2},  {"t3", 1, "pk", 1},
                    {"t3", 0, "m2", 0},  {"m2", 0, "pk", 0},  {"pk", 0, "rt", 0},  {"rt", 0, "u0", 0},
                    {"rt", 1, "u1", 0},  {"u0", 0, "a", 1},   {"u0", 1, "bb", 1},  {"u1", 0, "cc", 1},
                    {"u1", 1, "tb", 0},  {"tb", 0, "oc", 0},  {"oc", 0, "oi", 0},  {"oi", 0, "oc", 1},
                    {"oi", 0, "ocn", 1}, {"u1", 1, "dd", 1},  {"go", 1, "rep", 0}, {"rep", 4, "ocn", 0},
                    {"rep", 3, "dd", 0}, {"rep", 2, "cc", 0}, {"rep", 1, "bb", 0}, {"rep", 0, "a", 0},
                    {"ocn", 0, "po", 2}, {"dd", 0, "po", 1},  {"cc", 0, "po", 0},  {"po", 0, "pro", 0},
                    {"bb", 0, "pe", 1},  {"a", 0, "pe", 0},   {"pe", 0, "pre", 0}});
    return {write(g),
            {"^count: " + num(n) + "\\s*$", "^even: " + num(n) + " " + std::to_string(n % 3) + "\\s*$",
             "^odd: " + num(n - 1) + " " + std::to_string((n - 1) % 3) + " " + num(n / 2) + "\\s*$"}};
}

// One send to r receives, n times: what the first and the last receive heard is counted.
inline PeerWork sendrecv_work(long n, int r)
{
    using namespace work_detail;
    Graph g = driver(levels_of(n));
    g.boxes.insert(g.boxes.end(), {{"s", "obj s tgt", "newex", "s tgt"}, {"store", "obj f", "newex", "int"}});
    g.cords.push_back({"inc", 0, "s", 0});
    for (int k = 0; k < r; ++k) {
        g.boxes.push_back({"r" + std::to_string(k), "obj r tgt", "newex", "r tgt"});
        g.cords.push_back({"r" + std::to_string(k), 0, "store", 1});
    }
    for (auto [k, key] : {std::pair<int, std::string>{0, "ca"}, {r - 1, "cb"}}) {
        g.boxes.insert(g.boxes.end(), {{key + "t", "obj t b", "newex", "t b"},
                                       {key, "obj f", "newex", "int"},
                                       {key + "i", "obj + 1", "newex", "+ 1"},
                                       {key + "n", "obj f", "newex", "int"}});
        g.cords.insert(g.cords.end(), {{"r" + std::to_string(k), 0, key + "t", 0},
                                       {key + "t", 0, key, 0},
                                       {key, 0, key + "i", 0},
                                       {key + "i", 0, key, 1},
                                       {key + "i", 0, key + "n", 1}});
    }
    g.boxes.insert(g.boxes.end(), {{"rep", "obj t b b b", "newex", "bangbang 3"},
                                   {"pk", "obj pack 0 0 0", "newex", "pack 0 0 0"},
                                   {"pg", "obj print got", "newex", "print got"}});
    g.cords.insert(g.cords.end(), {{"go", 1, "rep", 0},
                                   {"rep", 2, "cbn", 0},
                                   {"rep", 1, "can", 0},
                                   {"rep", 0, "store", 0},
                                   {"cbn", 0, "pk", 2},
                                   {"can", 0, "pk", 1},
                                   {"store", 0, "pk", 0},
                                   {"pk", 0, "pg", 0}});
    return {write(g),
            {"^count: " + num(n) + "\\s*$", "^got: " + num(n) + " " + num(n) + " " + num(n) + "\\s*$"}};
}

} // namespace qib::bench
