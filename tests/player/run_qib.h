// Running the qib executable as a user would: its standard output and error, how it ended, how
// long it took.
#pragma once

#include <string>
#include <vector>

namespace qib::test {

struct ProcResult {
    std::string out;
    std::string err;
    int status = -1;
    double seconds = 0;
    bool timed_out = false;
};

// Runs qib with the arguments, reading both streams until it exits; sends SIGTERM after
// `term_after_ms` when that is not negative, and kills it after `timeout_ms`.
ProcResult run_qib(std::vector<std::string> args, int term_after_ms = -1, int timeout_ms = 20000);

} // namespace qib::test
