/*
 * Puts up the program's modal messages: stop alerts for errors, and questions whose answer goes
 * back to the caller. Each of them passes through one helper that keeps the scheduler from acting
 * on the cancel key meanwhile. An error raised on the main thread is shown at once; one raised on
 * the timer or another thread is stored in a single shared buffer and shown later by a deferred
 * call. The save questions come with or without a Cancel button, depending on a global flag that
 * holds for one question.
 */
#include "toolkit/alerts.h"
#include "toolkit/dialogutils.h"

#include <qib/qib_kernel.h>
#include <qib/qib_window.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "flow/recovery.h"
#include "flow/sched.h"
#include "toolkit/window.h"

namespace qib {

namespace {

// One pending stop-alert text from interrupt level; guarded because several threads may raise
// one at the same moment.
std::mutex s_warn_mutex;
// An empty string means that nothing is pending; warn_defer fills the buffer and warn_exec empties
// it.
char s_wind_warn_buf[256];

// The timer thread or another thread than the main one.
bool at_interrupt() { return g_timer_in_isr.load() || !on_main_thread(); }

void *warn_exec_deferred(void *, t_symbol *, std::intptr_t, t_atom *)
{
    warn_exec();
    return nullptr;
}

// Taking the array by reference keeps its size known, so longer text is cut to 255 characters. A
// null format gives an empty string.
void format_into(char (&buf)[256], const char *fmt, va_list ap)
{
    buf[0] = 0;
    if (fmt)
        std::vsnprintf(buf, sizeof buf, fmt, ap);
}

int ask(host::AlertSpec spec)
{
    // The cancel key means nothing to the scheduler while a question is up.
    sched_ignorecancel(1);
    int answer = host::host().alert(spec);
    sched_ignorecancel(0);
    return answer;
}

void show_stop(const char *text)
{
    host::AlertSpec spec;
    spec.kind = host::AlertKind::stop;
    spec.text = text;
    spec.buttons = {"OK"};
    spec.default_button = 1;
    host::host().hide_cursor(true); // until the mouse moves
    ask(std::move(spec));
}

} // namespace

void warn_defer(const char *text)
{
    {
        std::lock_guard lock(s_warn_mutex);
        if (s_wind_warn_buf[0])
            return; // one pending text at a time; later ones are dropped
        std::snprintf(s_wind_warn_buf, sizeof s_wind_warn_buf, "%s", text ? text : "");
        if (!s_wind_warn_buf[0])
            return;
    }
    // The lock is released by now. The mutex is not recursive, and warn_exec takes it too, so
    // holding it here would deadlock if the call ran at once.
    defer(nullptr, reinterpret_cast<method>(warn_exec_deferred), nullptr, 0, nullptr);
}

// Works from a copy so that the lock is not held while the alert waits for the user. The buffer is
// emptied only afterwards, so texts that arrive while the alert is up are dropped.
void warn_exec()
{
    char text[256];
    {
        std::lock_guard lock(s_warn_mutex);
        std::memcpy(text, s_wind_warn_buf, sizeof text);
    }
    if (text[0])
        show_stop(text);
    std::lock_guard lock(s_warn_mutex);
    s_wind_warn_buf[0] = 0;
}

// The text goes in as an argument, not as the format, so a percent sign in it is printed as it
// stands.
void alert_stop(const char *text) { ouchstring("%s", text ? text : ""); }

void memouch() { ouchstring("%s", "Out of memory"); }
void memwriteouch(const char *name) { ouchstring("Not enough memory to write %s", name ? name : ""); }
void memloadouch(const char *name) { ouchstring("Not enough memory to open %s", name ? name : ""); }
void readerror(const char *name) { qib_error("%s: read failed", name ? name : ""); }

} // namespace qib

using namespace qib;

extern "C" {

short wind_advise(t_wind *w, const char *fmt, ...)
{
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    format_into(text, fmt, ap);
    va_end(ap);
    host::AlertSpec spec;
    spec.kind = host::AlertKind::caution;
    spec.text = text;
    // Only a visible window can carry the question as a sheet; otherwise no owner is given.
    spec.sheet_of = w && w->w_vis ? w->w_wptr : nullptr;
    spec.default_button = 1;
    if (g_qib_advise_nocancel) {
        // Without Cancel, Command-period and Escape choose nothing.
        spec.buttons = {"Save", "Don't Save"};
        // Don't Save is the second button here.
        spec.keys = standard_save_keys(false);
        // The key list numbers Don't Save as button 3, but with Cancel gone it is button 2.
        for (host::KeyEquivalent &k : spec.keys)
            if (k.button == 3)
                k.button = 2;
        int b = 0;
        {
            SaveQuestion asking;
            b = ask(std::move(spec));
        }
        // The flag is used up by this question, so the next one has its Cancel button again.
        g_qib_advise_nocancel = 0;
        return b == 2 ? WIND_DONTSAVE : b == 1 ? WIND_SAVE : WIND_CANCEL;
    }
    spec.buttons = {"Save", "Cancel", "Don't Save"};
    spec.cancel_button = 2;
    spec.keys = standard_save_keys(true);
    int b = 0;
    {
        SaveQuestion asking;
        b = ask(std::move(spec));
    }
    // Any answer other than button 1 or 3 counts as Cancel.
    return b == 1 ? WIND_SAVE : b == 3 ? WIND_DONTSAVE : WIND_CANCEL;
}

// Asks the same question as wind_advise but belongs to no window. Without Cancel it answers the
// plain button number, 1 for Save and 2 for Don't Save; with Cancel it answers a WIND_ code.
short advise(const char *fmt, ...)
{
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    format_into(text, fmt, ap);
    va_end(ap);
    host::AlertSpec spec;
    spec.kind = host::AlertKind::caution;
    spec.text = text;
    spec.default_button = 1;
    host::host().hide_cursor(true); // until the mouse moves
    if (g_qib_advise_nocancel) {
        g_qib_advise_nocancel = 0;
        spec.buttons = {"Save", "Don't Save"};
        spec.keys = standard_save_keys(false);
        for (host::KeyEquivalent &k : spec.keys)
            if (k.button == 3)
                k.button = 2;
        SaveQuestion asking;
        return static_cast<short>(ask(std::move(spec)));
    }
    spec.buttons = {"Save", "Cancel", "Don't Save"};
    spec.cancel_button = 2;
    spec.keys = standard_save_keys(true);
    int b = 0;
    {
        SaveQuestion asking;
        b = ask(std::move(spec));
    }
    return b == 1 ? WIND_SAVE : b == 2 ? WIND_CANCEL : WIND_DONTSAVE;
}

// Answers the number of the button, not a WIND_ code. Null labels for the first two become OK and
// Cancel, the third button exists only when b3 is given, and button 2 is the cancel button
// whatever its label.
short advise_explain(const char *title, const char *message, const char *b1, const char *b2, const char *b3)
{
    host::AlertSpec spec;
    spec.kind = host::AlertKind::note;
    spec.title = title ? title : "";
    spec.text = message ? message : "";
    spec.buttons = {b1 ? b1 : "OK", b2 ? b2 : "Cancel"};
    if (b3)
        spec.buttons.emplace_back(b3);
    spec.default_button = 1;
    spec.cancel_button = 2;
    return static_cast<short>(ask(std::move(spec)));
}

void ouchstring(const char *fmt, ...)
{
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    format_into(text, fmt, ap);
    va_end(ap);
    // Off the main thread, or in the timer, the caller goes on at once and the alert comes later.
    // On the main thread the call returns only after the alert is answered.
    if (at_interrupt()) {
        warn_defer(text);
        return;
    }
    show_stop(text);
}

} // extern "C"
