// A fresh headless host per test, modal questions that fail the test when unanswered, an
// application handler that routes input to the window objects, and an owner class that logs
// the messages its window sends.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "qib_test.h"

#include "toolkit/syswindow.h"
#include "toolkit/window.h"
#include "platform/host/headless/headless_host.h"

namespace qib::test {

// The owner: a window, the answers its methods give, and the log of what it was sent.
struct Logger {
    t_object ob;
    t_wind *w;
    char dirty;           // what isdirty writes
    short okclose_answer; // what okclose leaves in the answer
    long saveto_result;
    bool halve_width; // oksize halves the proposed width
    short pagesize;   // what click hands to wind_defaultscroll
    std::vector<std::string> *log;
};

Logger *logger_new(std::vector<std::string> *log);

class WindowsTest : public KernelTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A logger whose window is made with these arguments.
    Logger *open(short left, short top, short right, short bottom, long flags);
    // The global point of a point local to a window.
    static t_point global(const t_wind *w, int h, int v)
    {
        return host::make_point(w->w_x1 + h, w->w_y1 + v);
    }

    std::unique_ptr<host::HeadlessHost> host_;
    std::vector<std::string> log_;
    std::vector<std::string> unanswered_;
    std::vector<Logger *> made_;
};

} // namespace qib::test
