// The program started in the test process as `qib --headless` starts it, with a private
// application folder whose "mididrivers" folder holds only the loopback driver (output n loops to
// input n), its ports lettered by "; qib midi autosetup". Tests load small patchers written as
// text, drive them through receive names and read the print lines, on the manual clock.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/loader.h"
#include "files/paths.h"
#include "flow/sched.h"
#include "box_text.h"

namespace qib::test {

// A patcher written box by box; cords name boxes by the order they were added.
struct Patch {
    std::vector<std::string> boxes;
    std::vector<std::string> cords;

    int box(const std::string &text)
    {
        boxes.push_back(text);
        return static_cast<int>(boxes.size()) - 1;
    }
    void cord(int from, int outlet, int to, int inlet)
    {
        cords.push_back(std::to_string(from) + " " + std::to_string(outlet) + " " + std::to_string(to) + " " +
                        std::to_string(inlet));
    }
    // [receive name] -> the box's inlet.
    void feed(const std::string &name, int to, int inlet = 0) { cord(box("r " + name), 0, to, inlet); }
    // The box's outlet -> [print name].
    void show(int from, int outlet, const std::string &name) { cord(from, outlet, box("print " + name), 0); }

    // The file counts boxes from the newest.
    std::string text() const
    {
        std::string s = "qib v2;#N vpatcher 20 40 420 340;";
        int y = 20;
        for (const std::string &b : boxes)
            s += "#P newex 50 " + std::to_string(y += 20) + " 60 196617 " + b + ";";
        int n = static_cast<int>(boxes.size());
        for (const std::string &c : cords) {
            int a = 0, o = 0, b = 0, i = 0;
            std::sscanf(c.c_str(), "%d %d %d %d", &a, &o, &b, &i);
            s += "#P connect " + std::to_string(n - 1 - a) + " " + std::to_string(o) + " " +
                 std::to_string(n - 1 - b) + " " + std::to_string(i) + ";";
        }
        return s + "#P pop;";
    }
};

class MidiProgramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override
    {
        restart_on_manual_clock();
        console_clear();
    }
    void TearDown() override { made_.free_all(); }

    static std::vector<t_atom> lex(const std::string &text) { return lex_box_text(text); }

    // What a message box's "; qib midi ..." sends.
    static void qib_midi(const std::vector<t_atom> &args)
    {
        void *qib = symbol_thing(gensym("qib"));
        ASSERT_NE(qib, nullptr);
        typedmess(qib, gensym("midi"), static_cast<short>(args.size()), const_cast<t_atom *>(args.data()));
    }
    static void qib_midi(const std::string &text) { qib_midi(lex(text)); }

    // Loads the patcher; it is freed at the end of the test.
    void *load(const Patch &p);

    // Sends a message written as text to a receive name: numbers as int or list, else the selector.
    static void put(const std::string &name, const std::string &text)
    {
        void *to = symbol_thing(gensym(name.c_str()));
        ASSERT_NE(to, nullptr) << name;
        std::vector<t_atom> a = lex(text);
        ASSERT_FALSE(a.empty());
        if (a[0].a_type == A_SYM)
            typedmess(to, a[0].a_w.w_sym, static_cast<short>(a.size() - 1), a.data() + 1);
        else if (a.size() > 1)
            typedmess(to, ps_list, static_cast<short>(a.size()), a.data());
        else
            typedmess(to, a[0].a_type == A_LONG ? ps_int : ps_float, 1, a.data());
    }

    // One scheduler pass at the current time: the packets waiting in the input ring and the
    // clocks that are due.
    static void poll()
    {
        sched_poll();
        sched_dequeue();
    }
    static void run_until(double t)
    {
        while (time_now_ms() < t) {
            manual_clock_advance(1.0);
            poll();
        }
    }

    // Makes an object from box text outside any patcher; freed at the end of the test.
    t_object *make(const std::string &text) { return made_.make(text); }

    static std::vector<std::string> lines() { return console_utf8_lines(); }
    static std::string text() { return console_utf8_text(); }

    MadeObjects made_;
};

} // namespace qib::test
