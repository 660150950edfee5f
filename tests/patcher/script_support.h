// The started program with the patcher tests' sending and recording classes, on the manual
// clock: a patcher opened as a document, "script" messages written as text, and the queue run.
#pragma once

#include <string>
#include <vector>

#include <qib/qib_script.h>

#include "box_text.h"
#include "headless_program.h"
#include "patcher_support.h"

namespace qib::test {

class ScriptProgram : public HeadlessProgram {
protected:
    void SetUp() override
    {
        HeadlessProgram::SetUp();
        register_test_classes();
        restart_on_manual_clock();
        recorded().clear();
        console_clear();
    }
    void TearDown() override
    {
        for (t_patcher *p : opened_)
            if (ispatcher(p))
                freeobject(&p->p_ob);
        opened_.clear();
        sched_dequeue();
        HeadlessProgram::TearDown();
    }
    t_patcher *open(const std::string &name, const std::string &lines)
    {
        t_patcher *p = open_patcher(name, lines, false);
        if (p)
            opened_.push_back(p);
        return p;
    }
    // "script" and the words of the text, as a message box would send them to the patcher.
    static void script(t_patcher *p, const std::string &text)
    {
        std::vector<t_atom> a = lex_box_text(text);
        typedmess(&p->p_ob, gensym("script"), static_cast<short>(a.size()), a.data());
    }
    static void run_queue()
    {
        manual_clock_advance(1.0);
        sched_poll();
        sched_dequeue();
    }
    static t_box *named(t_patcher *p, const char *name) { return patcher_getnamedbox(p, gensym(name)); }

    std::vector<t_patcher *> opened_;
};

} // namespace qib::test
