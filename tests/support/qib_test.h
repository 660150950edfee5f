// Shared helpers for the test executables.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qib/qib.h>

#include "app/startup.h"
#include "kernel/console.h"
#include "kernel/kernel.h"
#include "platform/text/macroman.h"

namespace qib::test {

// Brings the kernel up once and clears the console before each test.
class KernelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kernel_init();
        wire_upcalls();
        console_clear();
    }
    // The console's lines since the test began, converted to UTF-8 for readable comparisons.
    static std::vector<std::string> lines()
    {
        std::vector<std::string> out;
        for (auto &l : console_lines())
            out.push_back(macroman_to_utf8(l));
        return out;
    }
    static std::string text()
    {
        std::string out;
        for (auto &l : lines())
            out += l + "\n";
        return out;
    }
};

} // namespace qib::test
