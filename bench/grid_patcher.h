// The patcher text the load benchmarks read: a grid of boxes of one class.
#pragma once

#include <string>

namespace qib::bench {

// n boxes "<cls> k" after the line head; in every run of four, the first sends to the next two,
// so there are half as many cords as boxes and each sending outlet has two, written after the
// boxes in end-point order as a saved file has them. Box k is number n - 1 - k.
inline std::string grid_patcher_text(long n, const std::string &head, const std::string &cls)
{
    std::string t = head + "#N vpatcher 10 10 800 600;\n";
    t.reserve(static_cast<std::size_t>(n) * 48);
    for (long k = 0; k < n; ++k)
        t += "#P newex " + std::to_string(10 + (k % 100) * 70) + " " + std::to_string(10 + (k / 100) * 30) +
             " 60 196617 " + cls + " " + std::to_string(k) + ";\n";
    for (long k = 0; k + 2 < n; k += 4) {
        t += "#P connect " + std::to_string(n - 1 - k) + " 0 " + std::to_string(n - 2 - k) + " 0;\n";
        t += "#P connect " + std::to_string(n - 1 - k) + " 0 " + std::to_string(n - 3 - k) + " 1;\n";
    }
    t += "#P pop;\n";
    return t;
}

} // namespace qib::bench
