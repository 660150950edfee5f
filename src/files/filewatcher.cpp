// The file watcher: tells its owner ("filechanged", with the file's name and path id) when a
// file's modification date moves on. Its clock only queues the check, which runs on the main
// thread from the low-priority queue and, while the watcher is started, looks again 1.5 s later.
// Watchers of collective entries are never started.
#include <cstring>
#include <string>

#include <qib/qib_files.h>
#include <qib/qib_flow.h>

#include "kernel/method_table.h"

struct t_filewatcher {
    t_object f_ob;
    t_object *f_owner;
    short f_path;
    char f_filename[QIB_MAX_FILENAME_CHARS];
    uint32_t f_moddate;
    t_clock *f_clock;
    t_qelem *f_qelem;
    short f_started;
};

namespace {

constexpr double kInterval = 1500; // ms between looks

t_messlist *s_class;

void watcher_free(t_filewatcher *x);

void watcher_setup(long)
{
    c_new(gensym("filewatcher"), reinterpret_cast<method>(watcher_free), sizeof(t_filewatcher), 0, 1);
}

void watcher_tick(t_filewatcher *x) { qelem_set(x->f_qelem); }

void watcher_check(t_filewatcher *x)
{
    if (!x->f_started || x->f_path > 0)
        return;
    uint32_t date = 0;
    if (path_getfilemoddate(x->f_filename, x->f_path, &date) == 0 && date > x->f_moddate) {
        x->f_moddate = date;
        if (method m = x->f_owner ? getfn(x->f_owner, gensym("filechanged")) : nullptr)
            qib::call_method<void *(void *, char *, short)>(m, x->f_owner, x->f_filename, x->f_path);
    }
    if (x->f_started)
        clock_fdelay(x->f_clock, kInterval);
}

void watcher_free(t_filewatcher *x)
{
    filewatcher_stop(x);
    if (x->f_clock)
        clock_free(x->f_clock);
    if (x->f_qelem)
        qelem_free(x->f_qelem);
    x->f_clock = nullptr;
    x->f_qelem = nullptr;
}

} // namespace

extern "C" {

void *filewatcher_new(t_object *owner, short path, const char *filename)
{
    if (!filename || std::strlen(filename) >= QIB_MAX_FILENAME_CHARS)
        return nullptr;
    auto *x = static_cast<t_filewatcher *>(obj_new(&s_class, reinterpret_cast<method>(watcher_setup)));
    if (!x)
        return nullptr;
    x->f_owner = owner;
    x->f_path = path;
    std::strcpy(x->f_filename, filename);
    x->f_moddate = 0;
    x->f_started = 0;
    x->f_clock = clock_new(x, reinterpret_cast<method>(watcher_tick));
    x->f_qelem = qelem_new(x, reinterpret_cast<method>(watcher_check));
    return x;
}

void filewatcher_start(void *w)
{
    auto *x = static_cast<t_filewatcher *>(w);
    if (!x || x->f_path > 0)
        return;
    uint32_t date = 0;
    path_getfilemoddate(x->f_filename, x->f_path, &date);
    x->f_moddate = date;
    x->f_started = 1;
    clock_fdelay(x->f_clock, 0);
}

void filewatcher_stop(void *w)
{
    auto *x = static_cast<t_filewatcher *>(w);
    if (!x)
        return;
    x->f_started = 0;
    if (x->f_clock)
        clock_unset(x->f_clock);
    if (x->f_qelem)
        qelem_unset(x->f_qelem);
}

void filewatcher_free(void *w)
{
    if (w)
        freeobject(w);
}

void filewatcher_init(void) {}

} // extern "C"
