// A search folder for one run of the program: bundles copied in, patchers written by hand, and
// the program run headless on them with the folder's own preferences.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "run_qib.h"

namespace qib::test {

struct Cord {
    int from, outlet, to, inlet; // box numbers in the order the boxes are listed
};

class PluginScene {
public:
    PluginScene();
    ~PluginScene();
    PluginScene(const PluginScene &) = delete;
    PluginScene &operator=(const PluginScene &) = delete;

    const std::string &dir() const { return dir_; }
    // Copies NAME.qbo from the example or the test bundles into the folder.
    void add_bundle(const std::string &from_folder, const std::string &name);
    // Writes a patcher of the boxes ("newex tadd 5", "message 3") and cords; answers its path.
    std::string write_patcher(const std::string &name, const std::vector<std::string> &boxes,
                              const std::vector<Cord> &cords);
    void write_file(const std::string &name, const std::string &bytes);
    ProcResult run(const std::vector<std::string> &patchers, std::vector<std::string> extra = {});

private:
    std::string dir_;
};

std::vector<std::string> lines_of(const std::string &text);

// Classic resource data written by hand: a resource file holding one resource; an AppleDouble
// sidecar with Finder information (type, creator) and that file as its resource fork; a 'cfrg'
// resource whose members carry the names given, each at offset 100 * (its index + 1).
std::string resource_file(uint32_t type, int16_t id, const std::string &data);
std::string appledouble(uint32_t type, uint32_t creator, const std::string &fork);
std::string cfrg_resource(const std::vector<std::string> &members);

} // namespace qib::test
