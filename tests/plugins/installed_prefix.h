// What the tests that install the build share: shell commands with their output in a log, the
// build installed into a prefix, and a project configured against that prefix alone.
#pragma once

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace qib::test {

inline std::string quoted(const std::string &s) { return "'" + s + "'"; }

// Runs a shell command with its output in `log`; true when it succeeded.
inline bool sh(const std::string &command, const std::string &log)
{
    const std::string cmd = command + " > " + quoted(log) + " 2>&1";
    return std::system(cmd.c_str()) == 0;
}

inline std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Installs the build under test into `prefix`.
inline bool install_build(const std::string &prefix, const std::string &log)
{
    return sh("cmake --install " + quoted(QIB_BUILD_DIR) + " --prefix " + quoted(prefix), log);
}

// Configures the project in `src` into `build` against `prefix` alone: no package registry, no
// system prefix holding another qib.
inline bool configure_against(const std::string &src, const std::string &build, const std::string &prefix,
                              const std::string &log)
{
    return sh("cmake -S " + quoted(src) + " -B " + quoted(build) +
                  " -G Ninja -DCMAKE_PREFIX_PATH=" + quoted(prefix) +
                  " -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF",
              log);
}

} // namespace qib::test
