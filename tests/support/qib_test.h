// Shared helpers for the test executables.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qib/qib.h>

#include "app/startup.h"
#include "kernel/console.h"
#include "app/startup.h"
#include "platform/host/headless/headless_host.h"
#include "platform/host/host.h"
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
        if (host::HeadlessHost *h = host::headless())
            s_asked_mark = h->asked().size();
    }

public:
    // The texts of the alerts the program put up on the headless host since the test began.
    static std::vector<std::string> alerts()
    {
        std::vector<std::string> out;
        if (host::HeadlessHost *h = host::headless())
            for (std::size_t i = s_asked_mark; i < h->asked().size(); ++i)
                out.push_back(h->asked()[i].text);
        return out;
    }

protected:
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

private:
    inline static std::size_t s_asked_mark = 0;
};

} // namespace qib::test
