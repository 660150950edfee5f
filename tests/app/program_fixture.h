// The program brought up in the test process as `qib --headless` brings it up: the same start-up,
// with a preferences folder of the test's own, and the console read back as lines.
#pragma once

#include <string>

#include "qib_test.h"

namespace qib::test {

class ProgramTest : public ::testing::Test {
protected:
    // Starts the program once per process; later tests only clear the console.
    void SetUp() override;
    // A fresh folder for the test's files, registered as a path; removed with its files at the end.
    short scratch_folder();
    // The console's lines since the test began, in UTF-8.
    static std::vector<std::string> lines();
    static std::string text();

    std::string dir_;
    void TearDown() override;
};

std::string slurp(const std::string &path);
void spill(const std::string &path, const std::string &bytes);

} // namespace qib::test
