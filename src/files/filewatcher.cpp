// The file watcher: every 1,500 ms, on the main thread, compares a file's modification time,
// size and identity with what it saw last and sends its owner "filechanged" (the file name and
// the path id) when any of them differs. The clock only schedules the check on the low-priority
// queue, so the owner always hears on the main thread.
#include <cstring>
#include <optional>
#include <string>

#include <qib/qib_flow.h>
#include <qib/qib_obex.h>

#include "files/paths.h"
#include "kernel/method_table.h"
#include "platform/files/file_stamp.h"

struct t_filewatcher {
    t_object f_ob;
    t_object *f_owner;
    short f_path;
    char f_filename[QIB_MAX_FILENAME_CHARS];
    bool f_seen; // f_stamp holds what the last look found; false when the file was not there
    qib::fs::FileStamp f_stamp;
    t_clock *f_clock;
    t_qelem *f_qelem;
    short f_started;
};

namespace {

constexpr long kInterval = 1500;

t_messlist *s_filewatcher_class = nullptr;

std::optional<qib::fs::FileStamp> look(const t_filewatcher *x)
{
    std::string posix;
    if (qib::resolve_file(x->f_path, x->f_filename, posix))
        return std::nullopt;
    return qib::fs::file_stamp(posix);
}

void remember(t_filewatcher *x, const std::optional<qib::fs::FileStamp> &s)
{
    x->f_seen = s.has_value();
    x->f_stamp = s.value_or(qib::fs::FileStamp{});
}

void tick(t_filewatcher *x) { qelem_set(x->f_qelem); }

void check(t_filewatcher *x)
{
    if (!x->f_started || x->f_path > 0)
        return;
    const std::optional<qib::fs::FileStamp> now = look(x);
    const bool changed = now.has_value() != x->f_seen || (now && *now != x->f_stamp);
    remember(x, now);
    // The next check is set before the owner hears, so an owner that stops the watcher in its
    // method stays stopped.
    clock_delay(x->f_clock, kInterval);
    if (changed && x->f_owner) {
        if (method m = getfn(x->f_owner, gensym("filechanged")))
            qib::call_method<void *(void *, char *, short)>(m, x->f_owner, x->f_filename, x->f_path);
    }
}

void watcher_free(t_filewatcher *x)
{
    filewatcher_stop(x);
    if (x->f_clock)
        freeobject(x->f_clock);
    if (x->f_qelem)
        qelem_free(x->f_qelem);
}

t_messlist *watcher_class()
{
    if (!s_filewatcher_class) {
        c_setup(nullptr, nullptr, 0, nullptr);
        c_new(gensym("filewatcher"), reinterpret_cast<method>(watcher_free), sizeof(t_filewatcher), 1, 1);
        c_install(&s_filewatcher_class);
    }
    return s_filewatcher_class;
}

} // namespace

extern "C" {

void *filewatcher_new(t_object *owner, short path, const char *filename)
{
    if (filename && std::strlen(filename) >= QIB_MAX_FILENAME_CHARS)
        return nullptr; // no file has such a name
    auto *x = static_cast<t_filewatcher *>(c_newobject(watcher_class()));
    if (!x)
        return nullptr;
    x->f_owner = owner;
    x->f_path = path;
    x->f_filename[0] = 0;
    if (filename) {
        std::strncpy(x->f_filename, filename, sizeof(x->f_filename) - 1);
        x->f_filename[sizeof(x->f_filename) - 1] = 0;
    }
    x->f_seen = false;
    x->f_stamp = {};
    x->f_started = 0;
    x->f_clock = clock_new(x, reinterpret_cast<method>(tick));
    x->f_qelem = qelem_new(x, reinterpret_cast<method>(check));
    return x;
}

void filewatcher_start(void *w)
{
    auto *x = static_cast<t_filewatcher *>(w);
    if (!x || x->f_path > 0)
        return; // files inside collectives do not change
    remember(x, look(x));
    x->f_started = 1;
    clock_delay(x->f_clock, 0);
}

void filewatcher_stop(void *w)
{
    auto *x = static_cast<t_filewatcher *>(w);
    if (!x)
        return;
    x->f_started = 0;
    clock_unset(x->f_clock);
    qelem_unset(x->f_qelem);
}

void filewatcher_free(void *w)
{
    auto *x = static_cast<t_filewatcher *>(w);
    if (x)
        freeobject(x);
}

void filewatcher_init(void) {}

} // extern "C"
