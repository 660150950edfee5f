// The user-interface boxes through the program's own start-up on the headless host: a patcher
// written from box lines, opened and shown, driven with injected clicks, drags and keys on the
// manual clock, read back from [print] lines, drawn pixels and saved lines.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "headless_program.h"

#include "flow/sched.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/port.h"
#include "platform/timer/timesource.h"

namespace qib::test {

class UiBoxes : public HeadlessProgram {
protected:
    void SetUp() override
    {
        HeadlessProgram::SetUp();
        // From where the program's timers stand: an earlier test in this process moved them on.
        manual_clock_enable(std::max(time_now_ms(), last_time() + 1));
    }
    void TearDown() override
    {
        last_time() = time_now_ms();
        manual_clock_disable();
        HeadlessProgram::TearDown();
    }
    static double &last_time()
    {
        static double t = 0;
        return t;
    }
    // The manual clock moved a millisecond at a time: the host's timers, then the scheduler.
    void advance(int ms)
    {
        for (int i = 0; i < ms; ++i) {
            host_->advance(1);
            sched_poll();
        }
        host_->advance(0);
        host_->flush_updates();
    }
    // Long enough for the redraw queue to run every box's redraw (one a pass).
    void settle() { advance(20); }
    t_patcher *open(const std::string &lines, const std::string &name = "ui.pat")
    {
        t_patcher *p = open_patcher(name, lines);
        if (p)
            settle();
        return p;
    }
    // Pixels in a rectangle (local to the window) darker than mid grey.
    int ink(t_patcher *p, int l, int t, int r, int b)
    {
        int n = 0;
        for (int v = t; v < b; ++v)
            for (int h = l; h < r; ++h) {
                gfx::RGBColor c = pixel(p, h, v);
                n += (c.red + c.green + c.blue) / 3 < 0x8000;
            }
        return n;
    }
    static t_point global(t_patcher *p, int h, int v)
    {
        return host::make_point(p->p_wind->w_x1 + h, p->p_wind->w_y1 + v);
    }
    // The console lines that begin with prefix.
    static std::vector<std::string> printed(const std::string &prefix)
    {
        std::vector<std::string> out;
        for (const std::string &l : lines())
            if (l.rfind(prefix, 0) == 0)
                out.push_back(l);
        return out;
    }
    // The box lines the saver writes, without the version, window and pop lines.
    static std::string box_lines(t_patcher *p)
    {
        std::string t = patcher_text(p);
        std::string out;
        std::size_t at = 0;
        while (at < t.size()) {
            std::size_t end = t.find_first_of("\r\n", at);
            if (end == std::string::npos)
                end = t.size();
            std::string line = t.substr(at, end - at);
            if (!line.empty() && line.rfind("#P pop", 0) != 0 && line.rfind("#N vpatcher", 0) != 0 &&
                line.rfind("qib", 0) != 0)
                out += line + "\n";
            at = end + 1;
        }
        return out;
    }
};

} // namespace qib::test
