// The include check behind `ctest -R layering`: reads every quoted #include of a source tree
// whose top folders are layers and names each one that runs against the layer order.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace qib::test {

struct LayerViolation {
    std::string file; // relative to the tree root's parent, e.g. "src/kernel/kernel.cpp"
    int line = 0;
    std::string include; // as written between the quotes
    std::string why;

    bool operator==(const LayerViolation &) const = default;
};

// Checks every source file under `root`. A file may include its own folder and the folders of
// lower layers; `box_allowed` lists the headers outside objects/ that the box classes in
// objects/ may still include (besides <...> headers such as <qib/...>). Answers the violations
// in file and line order.
std::vector<LayerViolation> check_layers(const std::filesystem::path &root,
                                         const std::set<std::string> &box_allowed);

// One line per violation: "FILE:LINE: #include "X": WHY".
std::string describe(const std::vector<LayerViolation> &violations);

} // namespace qib::test
