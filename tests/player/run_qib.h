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
    double term_seconds = -1; // from the SIGTERM sent at `term_once` to the exit; -1 when none was sent
};

// Runs qib with the arguments, reading both streams until it exits, and kills it after
// `timeout_ms`. When `term_once` is given, sends SIGTERM as soon as the program's output shows
// that text, so the signal comes when the program is where the test wants it; under the thread
// sanitizer it is sent again until shut-down starts, which needs --trace-startup.
ProcResult run_qib(std::vector<std::string> args, const std::string &term_once = "", int timeout_ms = 20000);

// The same for another program (args[0]), such as a copy of qib.
ProcResult run_program(std::vector<std::string> args, const std::string &term_once = "",
                       int timeout_ms = 20000);

// Runs qib with the environment changed by `env` ("NAME=value" each), as the caller gives it.
ProcResult run_qib_env(std::vector<std::string> args, const std::vector<std::string> &env,
                       int timeout_ms = 20000);

// The same with qib's address space held to `address_space_kb` kilobytes from its start.
ProcResult run_qib_limited(std::vector<std::string> args, long address_space_kb,
                           const std::string &term_once = "", int timeout_ms = 20000);

// The same with another copy of the executable, at `binary`.
ProcResult run_qib_at(const std::string &binary, std::vector<std::string> args, int timeout_ms = 20000);

// The executable the tests run.
std::string qib_binary();

// This process's environment with `env` ("NAME=value") put in place of the same names.
std::vector<std::string> environment(const std::vector<std::string> &env);

} // namespace qib::test
