// The started program with its headless host at hand: a patcher written from its box lines,
// opened and shown as the program opens a document, and its boxes in file order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qib_program.h"

#include "app/eventloop.h"
#include "app/startup.h"
#include "patcher/screen.h"
#include "platform/gfx/port.h"
#include "platform/host/headless/headless_host.h"

namespace qib::test {

// The colour at a point local to a patcher's window, read from its port.
inline gfx::RGBColor window_pixel(host::HeadlessHost *host, t_patcher *p, int h, int v)
{
    gfx::GrafPort *port = host->window_port(p->p_wind->w_wptr);
    gfx::GrafPtr was = nullptr;
    gfx::GetPort(&was);
    gfx::SetPort(port);
    gfx::RGBColor c;
    gfx::GetCPixel(static_cast<int16_t>(h), static_cast<int16_t>(v), &c);
    gfx::SetPort(was);
    return c;
}

class HeadlessProgram : public StartedProgram {
protected:
    void SetUp() override
    {
        StartedProgram::SetUp();
        host_ = host::headless();
        ASSERT_NE(host_, nullptr);
    }
    // Writes the box lines as a patcher file and opens it; shown, its window's first updates are
    // sent.
    t_patcher *open_patcher(const std::string &name, const std::string &lines, bool show = true)
    {
        write_file(name, "qib v2;\r#N vpatcher 100 100 500 400;\r" + lines + "#P pop;\r");
        auto *p = static_cast<t_patcher *>(app_opendocument(dir_ + "/" + name));
        if (p && show) {
            patcher_vis(p);
            host_->flush_updates();
        }
        return p;
    }
    // The boxes front to back as the file lists them (the first line is the frontmost).
    static std::vector<t_box *> boxes(t_patcher *p)
    {
        std::vector<t_box *> v;
        for (t_box *b = p->p_box; b; b = b->b_next)
            v.insert(v.begin(), b);
        return v;
    }
    // A message of words sent to a box, as a cord would send it.
    static void give(t_box *b, const char *selector, std::initializer_list<const char *> words)
    {
        std::vector<t_atom> v;
        for (const char *w : words) {
            t_atom a;
            a.a_type = A_SYM;
            a.a_w.w_sym = gensym(w);
            v.push_back(a);
        }
        typedmess(&b->b_ob, gensym(selector), static_cast<short>(v.size()), v.data());
    }
    // One pass of the program's event loop (it runs the redraw queue), then the windows' updates.
    void pass()
    {
        qib_doeventtimerproc();
        host_->flush_updates();
    }
    // The colour at a point local to the window, read from its port.
    gfx::RGBColor pixel(t_patcher *p, int h, int v) { return window_pixel(host_, p, h, v); }

    host::HeadlessHost *host_ = nullptr;
};

} // namespace qib::test
