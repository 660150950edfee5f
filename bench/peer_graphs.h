// The same graphs written for qib and for the other open patcher runtime (Pd), so that both
// programs can be run on one machine in one run: a 40-way bang fan-out of L levels into a
// counter, and N boxes [+ 1] in pairs that quit once loaded.
#pragma once

#include <string>
#include <tuple>
#include <vector>

namespace qib::bench {

struct PeerGraph {
    std::string pat; // qib's text patcher (lines end with a carriage return)
    std::string pd;  // Pd's patch
};

// L levels of bangbang 40 / t b b ... (40^L leaf bangs) into an int and + 1; the count is printed
// and the run quits.
inline PeerGraph fanout_graph(int levels)
{
    constexpr int kWidth = 40;
    using Cord = std::tuple<int, int, int, int>;
    PeerGraph g;
    std::vector<std::string> obj;
    auto add = [&](std::string line) {
        obj.push_back(std::move(line));
        return int(obj.size()) - 1;
    };
    std::string bangs;
    for (int i = 0; i < kWidth; ++i)
        bangs += i ? " b" : "b";
    int lb = add("#X obj 10 10 loadbang;"), tr = add("#X obj 10 30 t b b b;");
    std::vector<int> lv;
    for (int i = 0; i < levels; ++i)
        lv.push_back(add("#X obj 10 " + std::to_string(60 + 30 * i) + " t " + bangs + ";"));
    int f = add("#X obj 10 400 f;"), inc = add("#X obj 60 400 + 1;"), pr = add("#X obj 10 430 print count;");
    int q = add("#X msg 200 40 \\; pd quit;"), f2 = add("#X obj 100 430 f;");
    std::vector<Cord> c = {{lb, 0, tr, 0}, {tr, 2, lv[0], 0}, {tr, 0, q, 0}, {f, 0, inc, 0}, {inc, 0, f, 1}};
    for (int i = 0; i + 1 < levels; ++i)
        for (int o = 0; o < kWidth; ++o)
            c.emplace_back(lv[size_t(i)], o, lv[size_t(i) + 1], 0);
    for (int o = 0; o < kWidth; ++o)
        c.emplace_back(lv.back(), o, f, 0);
    c.insert(c.end(), {{tr, 1, f2, 0}, {inc, 0, f2, 1}, {f2, 0, pr, 0}});
    g.pd = "#N canvas 0 0 450 300 12;\n";
    for (auto &o : obj)
        g.pd += o + "\n";
    for (auto [a, o, b, i] : c)
        g.pd += "#X connect " + std::to_string(a) + " " + std::to_string(o) + " " + std::to_string(b) + " " +
                std::to_string(i) + ";\n";

    // qib: boxes oldest first, cords counted from the newest; bangbang fires right to left.
    std::vector<std::string> boxes;
    auto box = [&](const char *kind, int x, int y, const std::string &text) {
        boxes.push_back(std::string("#P ") + kind + " " + std::to_string(x) + " " + std::to_string(y) +
                        " 60 196617 " + text + ";");
        return int(boxes.size()) - 1;
    };
    int Qlb = box("newex", 10, 10, "loadbang"), Qtr = box("newex", 10, 30, "bangbang 3");
    std::vector<int> Qlv;
    for (int i = 0; i < levels; ++i)
        Qlv.push_back(box("newex", 10, 60 + 30 * i, "bangbang " + std::to_string(kWidth)));
    int Qf = box("newex", 10, 400, "int"), Qinc = box("newex", 60, 400, "+ 1"),
        Qf2 = box("newex", 100, 430, "int");
    int Qpr = box("newex", 10, 460, "print count"), Qq = box("message", 200, 40, "\\; qib quit");
    std::vector<Cord> qc = {{Qlb, 0, Qtr, 0}, {Qtr, 2, Qlv[0], 0}, {Qtr, 1, Qf2, 0},  {Qtr, 0, Qq, 0},
                            {Qf, 0, Qinc, 0}, {Qinc, 0, Qf, 1},    {Qinc, 0, Qf2, 1}, {Qf2, 0, Qpr, 0}};
    for (int i = 0; i + 1 < levels; ++i)
        for (int o = 0; o < kWidth; ++o)
            qc.emplace_back(Qlv[size_t(i)], o, Qlv[size_t(i) + 1], 0);
    for (int o = 0; o < kWidth; ++o)
        qc.emplace_back(Qlv.back(), o, Qf, 0);
    const int n = int(boxes.size());
    g.pat = "qib v2;\r#N vpatcher 10 59 610 459;\r";
    for (auto &b : boxes)
        g.pat += b + "\r";
    for (auto [a, o, b, i] : qc)
        g.pat += "#P connect " + std::to_string(n - 1 - a) + " " + std::to_string(o) + " " +
                 std::to_string(n - 1 - b) + " " + std::to_string(i) + ";\r";
    g.pat += "#P pop;\r";
    return g;
}

// N boxes [+ 1], each even box connected to the next, then a quit message and a loadbang into it.
inline PeerGraph pairs_graph(int n)
{
    PeerGraph g;
    g.pd = "#N canvas 0 0 450 300 12;\n";
    for (int i = 0; i < n; ++i)
        g.pd += "#X obj 10 " + std::to_string(50 + i) + " + 1;\n";
    g.pd += "#X msg 200 40 \\; pd quit;\n#X obj 10 10 loadbang;\n";
    for (int i = 0; i + 1 < n; i += 2)
        g.pd += "#X connect " + std::to_string(i) + " 0 " + std::to_string(i + 1) + " 0;\n";
    g.pd += "#X connect " + std::to_string(n + 1) + " 0 " + std::to_string(n) + " 0;\n";

    g.pat = "qib v2;\r#N vpatcher 10 59 610 459;\r";
    for (int i = 0; i < n; ++i)
        g.pat += "#P newex 10 " + std::to_string(50 + i % 4000) + " 60 196617 + 1;\r";
    g.pat += "#P message 200 40 60 196617 \\; qib quit;\r#P newex 10 10 60 196617 loadbang;\r";
    const int boxes = n + 2;
    for (int i = 0; i + 1 < n; i += 2)
        g.pat +=
            "#P connect " + std::to_string(boxes - 1 - i) + " 0 " + std::to_string(boxes - 2 - i) + " 0;\r";
    g.pat +=
        "#P connect " + std::to_string(boxes - 1 - (n + 1)) + " 0 " + std::to_string(boxes - 1 - n) + " 0;\r";
    g.pat += "#P pop;\r";
    return g;
}

} // namespace qib::bench
