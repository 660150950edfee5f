// The console: a store of posted lines, mirrored to standard output when asked.
// Lines are Mac Roman; the mirror converts them to UTF-8.
#include <qib/qib_kernel.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <mutex>

#include "runtime/console.h"
#include "runtime/macroman.h"

namespace qib {
namespace {

std::mutex s_console_mutex;
std::deque<std::string> s_lines;
std::atomic<bool> s_mirror{false};

void store_line(std::string line)
{
    {
        std::lock_guard lock(s_console_mutex);
        // At 20000 stored lines the oldest 1000 go in one block and the new line makes 19001, so
        // the next 999 posts need no purge.
        if (static_cast<int>(s_lines.size()) >= kConsoleMaxLines)
            s_lines.erase(s_lines.begin(), s_lines.begin() + kConsolePurgeLines);
        s_lines.push_back(line);
    }
    // The mirror runs after the lock is released, so slow output does not hold up readers of the
    // store. The newline is joined to the line first, so one fwrite carries both.
    if (s_mirror.load(std::memory_order_relaxed)) {
        std::string out = macroman_to_utf8(line);
        out += '\n';
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fflush(stdout);
    }
}

void vpost_prefixed(const char *prefix, const char *fmt, va_list ap)
{
    char buf[kPostLineMax + 1];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    std::string line = prefix;
    line += buf;
    // The prefix counts towards the limit: the error prefix takes 9 bytes, which leaves 2038 of
    // the 2047 for the message. Mac Roman uses one byte per character, so the cut cannot split
    // one.
    if (line.size() > static_cast<std::size_t>(kPostLineMax))
        line.resize(kPostLineMax);
    store_line(std::move(line));
}

} // namespace

void post_init() {}

std::vector<std::string> console_lines()
{
    std::lock_guard lock(s_console_mutex);
    // The copy is made before the lock is released, so the caller can walk it while other threads
    // post.
    return {s_lines.begin(), s_lines.end()};
}

void console_clear()
{
    std::lock_guard lock(s_console_mutex);
    s_lines.clear();
}

void console_set_mirror(bool on) { s_mirror.store(on); }
bool console_mirror() { return s_mirror.load(); }

} // namespace qib

extern "C" {

void post(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    qib::vpost_prefixed("", fmt, ap);
    va_end(ap);
}

void cpost(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    qib::vpost_prefixed("", fmt, ap);
    va_end(ap);
}

// "\xA5" is the bullet in Mac Roman.
void qib_error(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    qib::vpost_prefixed("\xA5 error: ", fmt, ap);
    va_end(ap);
}

void qib_warn(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    qib::vpost_prefixed("\xA5 warning: ", fmt, ap);
    va_end(ap);
}

void bug(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    qib::vpost_prefixed("\xA5 check failed: ", fmt, ap);
    va_end(ap);
}

// The text travels as an argument and not as the format, so a percent sign in it is printed as it
// stands. Null posts an empty line, whereas postatom posts nothing for null.
void poststring(const char *s) { post("%s", s ? s : ""); }

void postatom(const t_atom *a)
{
    if (!a)
        return;
    switch (a->a_type) {
    case A_LONG: post("%d", static_cast<int>(a->a_w.w_long)); break;
    case A_FLOAT: post("%g", static_cast<double>(a->a_w.w_float)); break;
    case A_SYM: post("%s", a->a_w.w_sym->s_name); break;
    default: post("?"); break;
    }
}

} // extern "C"
