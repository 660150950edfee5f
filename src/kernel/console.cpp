// The console: the program's one store of printed output and error reports.
//
// Text is kept as Mac Roman lines, newest last. post/error/warn/bug start a new line; the
// continuation functions extend the current one. Errors are counted and handed to the error
// subscribers; post and error may be mirrored to standard output as UTF-8.
#include <qib/qib_kernel.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unistd.h>

#include "kernel/console.h"
#include "kernel/upcalls.h"
#include "platform/text/macroman.h"

namespace qib {

short g_qib_debug = 0;

namespace {

// The line store. Lines are never longer than kPostLineMax.
struct Console {
    std::vector<std::string> lines;
    bool gotonext = false; // the next text starts a new line
    // Headless runs: how much of the last line has gone to standard output; npos while none of
    // it has (an empty line still goes out as an empty line).
    std::size_t written = std::string::npos;
};

std::mutex s_mutex;
Console *s_console = nullptr; // guarded by s_mutex
std::atomic<bool> s_exists{false};
std::atomic<bool> s_mirror{false};
std::atomic<long> s_error_count{0};
std::mutex s_stdout_mutex;

struct Subscriber {
    ErrorSubscriber fn;
    void *ctx;
};
std::mutex s_sub_mutex;
std::vector<Subscriber> s_subscribers;
thread_local int t_dispatching = 0;

// Headless runs: each line goes to standard output whole, written and flushed, once the next line
// starts, or when the program next goes idle, whichever comes first (an object may still add to
// the line it posted); a fatal signal or a plug-in's exit writes what the last line holds.
std::atomic<bool> s_stdout_lines{false};
std::atomic<bool> s_stdout_pending{false}; // the last line holds text not yet written

void emit_stdout_line(std::string_view line)
{
    std::string out = terminal_text(macroman_to_utf8(line));
    out += '\n';
    std::lock_guard lock(s_stdout_mutex);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

// Writes what standard output has not had of the last line, as a line of its own: the whole line
// the first time, and text appended to it after it was written as a continuation line.
void emit_rest_of_line(Console &c)
{
    if (c.lines.empty())
        return;
    const std::string &line = c.lines.back();
    if (c.written == std::string::npos)
        emit_stdout_line(line);
    else if (c.written < line.size())
        emit_stdout_line(std::string_view(line).substr(c.written));
    c.written = line.size();
}

// Opens a new, empty line; the full store drops its oldest lines first.
void open_line(Console &c)
{
    if (s_stdout_lines.load(std::memory_order_relaxed)) {
        emit_rest_of_line(c);
        c.written = std::string::npos;
        s_stdout_pending.store(true, std::memory_order_relaxed);
    }
    if (static_cast<int>(c.lines.size()) > kConsoleMaxLines - 2)
        c.lines.erase(c.lines.begin(), c.lines.begin() + kConsolePurgeLines);
    c.lines.emplace_back();
}

void insert(Console &c, std::string_view text)
{
    if (text.size() > static_cast<std::size_t>(kPostLineMax))
        text = text.substr(0, kPostLineMax);
    if (c.gotonext || c.lines.empty()) {
        c.gotonext = false;
        open_line(c);
    }
    std::string &line = c.lines.back();
    if (!line.empty() && line.size() + text.size() > static_cast<std::size_t>(kPostLineMax)) {
        open_line(c);
        c.lines.back().assign(text);
        return;
    }
    line.append(text);
    if (s_stdout_lines.load(std::memory_order_relaxed))
        s_stdout_pending.store(true, std::memory_order_relaxed);
}

// Splits at newlines: each newline ends the current line, and a newline met while the line was
// already ended leaves an empty line behind.
void add_string(Console &c, std::string_view text)
{
    for (;;) {
        auto nl = text.find('\n');
        std::string_view piece = text.substr(0, nl);
        if (!piece.empty())
            insert(c, piece);
        if (nl == std::string_view::npos)
            return;
        if (c.gotonext)
            open_line(c);
        c.gotonext = true;
        text.remove_prefix(nl + 1);
    }
}

void mirror(std::string_view text)
{
    std::string out = terminal_text(macroman_to_utf8(text));
    out += '\n';
    std::lock_guard lock(s_stdout_mutex);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

// Stores text; answers false when there is no console.
bool store(std::string_view text, bool redraw)
{
    {
        std::lock_guard lock(s_mutex);
        if (!s_console)
            return false;
        add_string(*s_console, text);
    }
    if (redraw)
        g_kernel_up.console_changed(true);
    return true;
}

// Formats one line: prefix + text, cut at the line limit.
std::string format_line(const char *prefix, const char *fmt, va_list ap)
{
    char buf[kPostLineMax + 1];
    int n = std::vsnprintf(buf, sizeof buf, fmt ? fmt : "", ap);
    std::string line = prefix;
    if (n > 0)
        line.append(buf, std::min<std::size_t>(static_cast<std::size_t>(n), kPostLineMax));
    if (line.size() > static_cast<std::size_t>(kPostLineMax))
        line.resize(kPostLineMax);
    return line;
}

void new_line(const std::string &line, bool redraw)
{
    std::string text;
    text.reserve(line.size() + 1);
    text += '\n';
    text += line;
    store(text, redraw);
}

void dispatch_error(const char *text)
{
    if (t_dispatching > 0)
        return;
    std::vector<Subscriber> subs;
    {
        std::lock_guard lock(s_sub_mutex);
        subs = s_subscribers;
    }
    ++t_dispatching;
    for (auto &s : subs)
        s.fn(s.ctx, text);
    --t_dispatching;
}

} // namespace

std::string terminal_text(std::string_view text, bool keep_newlines)
{
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if ((c >= 0x20 && c != 0x7F) || c == '\t' || (c == '\n' && keep_newlines)) {
            out += ch;
        } else if (c == 0x1B) {
            out += "\\e";
        } else {
            constexpr char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

void post_init()
{
    std::lock_guard lock(s_mutex);
    if (!s_console) {
        s_console = new Console;
        s_console->lines.reserve(1024);
        s_exists.store(true);
    }
}

void post_shutdown()
{
    Console *c;
    {
        std::lock_guard lock(s_mutex);
        c = s_console;
        s_console = nullptr;
        s_exists.store(false);
    }
    delete c;
}

bool console_exists() { return s_exists.load(std::memory_order_relaxed); }

std::vector<std::string> console_lines()
{
    std::lock_guard lock(s_mutex);
    return s_console ? s_console->lines : std::vector<std::string>{};
}

std::string console_text()
{
    std::lock_guard lock(s_mutex);
    std::string out;
    if (!s_console)
        return out;
    std::size_t total = 0;
    for (auto &l : s_console->lines)
        total += l.size() + 1;
    out.reserve(total);
    for (auto &l : s_console->lines) {
        out += l;
        out += '\r';
    }
    return out;
}

void console_clear()
{
    {
        std::lock_guard lock(s_mutex);
        if (!s_console)
            return;
        s_console->lines.clear();
        s_console->gotonext = false;
        s_console->written = std::string::npos;
    }
    g_kernel_up.console_changed(true);
}

void console_set_mirror(bool on) { s_mirror.store(on); }

void console_set_stdout_lines(bool on)
{
    s_stdout_lines.store(on);
    if (on)
        s_mirror.store(false);
}

void console_flush_stdout_line()
{
    std::lock_guard lock(s_mutex);
    if (s_stdout_lines.load() && s_console && !s_console->lines.empty() && !s_console->gotonext) {
        emit_rest_of_line(*s_console);
        s_console->gotonext = true;
    }
}

void console_write_pending_line()
{
    if (!s_stdout_pending.exchange(false, std::memory_order_relaxed))
        return;
    std::lock_guard lock(s_mutex);
    if (s_stdout_lines.load() && s_console)
        emit_rest_of_line(*s_console);
}
void console_write_unwritten_from_signal()
{
    if (!s_stdout_lines.load(std::memory_order_relaxed) || !s_mutex.try_lock())
        return;
    if (s_console && !s_console->lines.empty()) {
        const std::string &line = s_console->lines.back();
        std::size_t from = s_console->written == std::string::npos ? 0 : s_console->written;
        if (from < line.size() || s_console->written == std::string::npos) {
            // As it is stored: no conversion that could allocate.
            for (std::size_t n = line.size() - from; n > 0;) {
                ssize_t w = ::write(1, line.data() + from, n);
                if (w <= 0)
                    break;
                from += static_cast<std::size_t>(w);
                n -= static_cast<std::size_t>(w);
            }
            ssize_t w = ::write(1, "\n", 1);
            (void)w;
            s_console->written = line.size();
        }
    }
    s_mutex.unlock();
}

bool console_mirror() { return s_mirror.load(); }

void console_error_subscribe(ErrorSubscriber fn, void *ctx)
{
    std::lock_guard lock(s_sub_mutex);
    s_subscribers.push_back({fn, ctx});
}

void console_error_unsubscribe(ErrorSubscriber fn, void *ctx)
{
    std::lock_guard lock(s_sub_mutex);
    auto it = std::find_if(s_subscribers.begin(), s_subscribers.end(),
                           [&](const Subscriber &s) { return s.fn == fn && s.ctx == ctx; });
    if (it != s_subscribers.end())
        s_subscribers.erase(it);
}

} // namespace qib

extern "C" {

void post(const char *fmt, ...)
{
    if (!qib::console_exists())
        return;
    va_list ap;
    va_start(ap, fmt);
    std::string line = qib::format_line("", fmt, ap);
    va_end(ap);
    qib::new_line(line, true);
    if (qib::s_mirror.load(std::memory_order_relaxed) && !qib::s_stdout_lines.load(std::memory_order_relaxed))
        qib::mirror(line);
}

void cpost(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string line = qib::terminal_text(qib::format_line("", fmt, ap), true);
    va_end(ap);
    std::lock_guard lock(qib::s_stdout_mutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// "\xA5" is the bullet in Mac Roman.
void qib_error(const char *fmt, ...)
{
    if (!qib::console_exists())
        return;
    va_list ap;
    va_start(ap, fmt);
    std::string line = qib::format_line("\xA5 error: ", fmt, ap);
    va_end(ap);
    qib::new_line(line, true);
    qib::s_error_count.fetch_add(1, std::memory_order_relaxed);
    if (qib::s_mirror.load(std::memory_order_relaxed) && !qib::s_stdout_lines.load(std::memory_order_relaxed))
        qib::mirror(line);
    qib::dispatch_error(line.c_str() + sizeof("\xA5 error: ") - 1);
}

void qib_warn(const char *fmt, ...)
{
    if (!qib::console_exists())
        return;
    va_list ap;
    va_start(ap, fmt);
    std::string line = qib::format_line("\xA5 warning: ", fmt, ap);
    va_end(ap);
    qib::new_line(line, true);
}

void bug(const char *fmt, ...)
{
    if (!qib::console_exists())
        return;
    va_list ap;
    va_start(ap, fmt);
    std::string line = qib::format_line("\xA5 check failed: ", fmt, ap);
    va_end(ap);
    qib::new_line(line, false);
}

void poststring(const char *s)
{
    if (s && qib::console_exists())
        qib::store(s, true);
}

void postlong(long n)
{
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf - 1, n);
    *r.ptr = 0;
    poststring(buf);
}

void postfloat(double x)
{
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf - 1, x, std::chars_format::fixed, 6);
    if (r.ec != std::errc())
        r.ptr = buf;
    *r.ptr = 0;
    poststring(buf);
}

void postatom(const t_atom *a)
{
    if (!a || !qib::console_exists())
        return;
    std::string t = qib::g_kernel_up.atom_text(a);
    if (!t.empty())
        poststring(t.c_str());
}

void postatoms(short argc, const t_atom *argv)
{
    for (short i = 0; argv && i < argc; ++i)
        postatom(argv + i);
}

void xsetpost(void) { poststring("\n"); }

long errorcount_get(void) { return qib::s_error_count.load(); }
void errorcount_set(long n) { qib::s_error_count.store(n); }

void post_getpos(long *line, long *column)
{
    long l = 0, c = 0;
    {
        std::lock_guard lock(qib::s_mutex);
        if (qib::s_console && !qib::s_console->lines.empty()) {
            l = static_cast<long>(qib::s_console->lines.size()) - 1;
            c = static_cast<long>(qib::s_console->lines.back().size());
        }
    }
    if (line)
        *line = l;
    if (column)
        *column = c;
}

} // extern "C"
