/*
 * Supplies the window owner and the per-test surroundings that the window tests share. What a
 * window sends its owner arrives in the logger methods, which append a line of text to the
 * fixture's log, apart from the size query and the cursor message, so a test can compare content
 * and order. Some methods also answer from fields the test sets on the owner beforehand. SetUp
 * installs a headless host before a window is opened, and TearDown frees what is left while that
 * host is still installed.
 */
#include "windows_fixture.h"

#include <algorithm>
#include <string>

#include "app/eventloop.h"
#include "kernel/method_table.h"
#include "platform/timer/timesource.h"

namespace qib::test {
namespace {

t_messlist *s_logger_class = nullptr;

std::string pt(t_point p) { return std::to_string(p.h) + " " + std::to_string(p.v); }

void logf(Logger *x, std::string s) { x->log->push_back(std::move(s)); }

// A click that wind_defaultscroll takes leaves no click line; what shows then is the scroll
// message. Otherwise the line holds the local point, the double-click flag and the modifiers, so a
// shift-click at 50, 60 gives "click 50 60 0 512".
void *logger_click(Logger *x, t_point p, long dbl, long mods)
{
    // Owners give their window's scroll bars the first look at a click.
    if (wind_defaultscroll(x->w, p, x->pagesize))
        return nullptr;
    logf(x, "click " + pt(p) + " " + std::to_string(dbl) + " " + std::to_string(mods));
    return nullptr;
}

void *logger_update(Logger *x)
{
    logf(x, "update");
    return nullptr;
}

void *logger_scroll(Logger *x)
{
    logf(x, "scroll " + std::to_string(x->w->w_xoffset) + " " + std::to_string(x->w->w_yoffset));
    return nullptr;
}

void *logger_wsize(Logger *x, long wd, long ht)
{
    logf(x, "wsize " + std::to_string(wd) + " " + std::to_string(ht));
    return nullptr;
}

// Changes the offered size in place and leaves the height alone: with halve_width set, 500 by 260
// becomes 250 by 260. It logs nothing, so the wsize line that follows can be the first in the log.
void *logger_oksize(Logger *x, short *wd, short *ht)
{
    if (x->halve_width)
        *wd = static_cast<short>(*wd / 2);
    return nullptr;
}

void *logger_isdirty(Logger *x, char *dirty)
{
    *dirty = x->dirty;
    logf(x, "isdirty");
    return nullptr;
}

void *logger_okclose(Logger *x, char *question, short *answer)
{
    logf(x, std::string("okclose ") + question);
    *answer = x->okclose_answer;
    return nullptr;
}

void *logger_saveto(Logger *x, char *name, long vol)
{
    logf(x, std::string("saveto ") + name + " " + std::to_string(vol));
    return reinterpret_cast<void *>(x->saveto_result);
}

void *logger_key(Logger *x, long ch, long mods, long code)
{
    logf(x, "key " + std::to_string(ch) + " " + std::to_string(mods) + " " + std::to_string(code));
    return reinterpret_cast<void *>(1);
}

void *logger_activate(Logger *x, long on)
{
    logf(x, "activate " + std::to_string(on));
    return nullptr;
}

// The cursor task's owner side: moving inside is silent, leaving is logged.
void *logger_cursor(Logger *, t_point, long, long) { return nullptr; }

void *logger_cursorout(Logger *x, t_point p, long mods, long active)
{
    logf(x, "cursorout " + pt(p) + " " + std::to_string(mods) + " " + std::to_string(active));
    return nullptr;
}

void *logger_widle(Logger *x)
{
    logf(x, "widle");
    return nullptr;
}

// The order matters: the line is logged and the window freed while x can still be read, and x goes
// last. The log belongs to the fixture, so it outlives the owner, but a test must not touch x
// afterwards.
void *logger_close(Logger *x)
{
    logf(x, "close");
    freeobject(x->w);
    freeobject(x);
    return nullptr;
}

void logger_setup(long)
{
    c_new(gensym("logger"), nullptr, sizeof(Logger), 0, 0);
    addmess(reinterpret_cast<method>(logger_click), "click", ARG_DIRECT, 0);
    addmess(reinterpret_cast<method>(logger_update), "update", ARG_DIRECT, 0);
    addmess(reinterpret_cast<method>(logger_scroll), "scroll", ARG_DIRECT, 0);
    addmess(reinterpret_cast<method>(logger_wsize), "wsize", ARG_DIRECT, 0);
    addmess(reinterpret_cast<method>(logger_oksize), "oksize", ARG_DIRECT, 0);
    addmess(reinterpret_cast<method>(logger_isdirty), "isdirty", ARG_DIRECT, 0);
    addmess(reinterpret_cast<method>(logger_okclose), "okclose", ARG_DIRECT, 0);
    addmess(reinterpret_cast<method>(logger_saveto), "saveto", ARG_DIRECT, 0);
    addmess(reinterpret_cast<method>(logger_key), "key", ARG_DIRECT, 0);
    addmess(reinterpret_cast<method>(logger_activate), "activate", ARG_DIRECT, 0);
    addmess(reinterpret_cast<method>(logger_close), "close", ARG_DIRECT, 0);
    addmess(reinterpret_cast<method>(logger_cursor), "cursor", ARG_DIRECT, 0);
    addmess(reinterpret_cast<method>(logger_cursorout), "cursorout", ARG_DIRECT, 0);
    add_direct<&logger_widle>("widle");
}

} // namespace

// Sets only the log. The caller must fill in x->w, which the click, scroll and close methods read.
Logger *logger_new(std::vector<std::string> *log)
{
    auto *x = static_cast<Logger *>(obj_new(&s_logger_class, reinterpret_cast<method>(logger_setup)));
    x->log = log;
    return x;
}

void WindowsTest::SetUp()
{
    KernelTest::SetUp();
    manual_clock_enable(0.0);
    host_ = std::make_unique<host::HeadlessHost>();
    host::set_host(host_.get());
    // Records the text and fails the test without stopping it, then still returns a button so that
    // the question ends: cancel where there is one, otherwise the default.
    host_->set_unanswered([this](const host::AlertSpec &spec) {
        unanswered_.push_back(spec.text);
        ADD_FAILURE() << "a question was left unanswered: " << spec.text;
        return spec.cancel_button ? spec.cancel_button : spec.default_button;
    });
    app_setup_handlers(); // the program's own application handler
}

void WindowsTest::TearDown()
{
    // Owners and windows the test left behind go with their host.
    // A freed owner's memory may hold a later owner: each address is freed once.
    std::sort(made_.begin(), made_.end());
    made_.erase(std::unique(made_.begin(), made_.end()), made_.end());
    for (Logger *x : made_) {
        if (!is_live_object(x))
            continue;
        // The test may have freed the window and kept its owner, so the window is checked
        // separately, and before the owner that points to it is freed.
        if (is_live_object(x->w))
            freeobject(x->w);
        freeobject(x);
    }
    // Windows are gathered first and hidden afterwards, so the walk never runs over a list that is
    // changing; each is checked again before it is hidden.
    size_t it = 0;
    std::vector<t_wind *> left;
    for (t_wind *w = syswindow_first(it); w; w = syswindow_next(it))
        left.push_back(w);
    for (t_wind *w : left)
        if (wind_is_live(w))
            wind_invis(w);
    // Uninstalled before it is destroyed, so the global host pointer never refers to a dead
    // object.
    host::set_host(nullptr);
    host_.reset();
    manual_clock_disable();
}

Logger *WindowsTest::open(short left, short top, short right, short bottom, long flags)
{
    Logger *x = logger_new(&log_);
    x->w = wind_new(x, left, top, right, bottom, flags);
    made_.push_back(x);
    return x;
}

} // namespace qib::test
