#include "app/docevents.h"

#include <cstdio>
#include <filesystem>

#include <qib/qib_kernel.h>

#include "app/clipboard.h"
#include "app/dialogpaths.h"
#include "app/startup.h"
#include "kernel/console.h"
#include "toolkit/window.h"

namespace qib {

short g_qib_quitonresume = 0;

namespace {

DocEventReply s_reply;

// The name a reply gives a document: its file name, as the user knows it.
std::string shown_name(const std::string &path)
{
    std::string name = std::filesystem::path(path).filename().string();
    return name.empty() ? path : name;
}

} // namespace

const DocEventReply &docevent_reply() { return s_reply; }

short sysiac_iterate(const std::vector<std::string> &paths, int (*fn)(const std::string &))
{
    s_reply = {};
    for (const std::string &p : paths) {
        if (!fn(p))
            return -1;
        ++s_reply.done;
    }
    return 0;
}

short sysiac_returnerror(short code, const char *text)
{
    s_reply.code = code;
    s_reply.text = text ? text : "";
    // No sender waits for a reply on Linux: the user reads it on the console.
    if (!s_reply.text.empty())
        qib_error("%s", s_reply.text.c_str());
    return 1;
}

short sysiac_returntext(const char *text)
{
    s_reply.text = text ? text : "";
    return 1;
}

short ae_appopen() { return 0; }

void *ae_openfile_object(const std::string &path)
{
    if (void *r = app_opendocument(path))
        return r;
    sysiac_returnerror(-1, (shown_name(path) + ": error opening file").c_str());
    return nullptr;
}

int ae_openfile(const std::string &path) { return ae_openfile_object(path) ? 1 : 0; }

int ae_printfile(const std::string &path)
{
    if (app_printfile(path) > 0)
        return 1;
    std::fprintf(stderr, "qib: %s: nothing was printed\n", path.c_str());
    sysiac_returnerror(-1, (shown_name(path) + ": error opening file").c_str());
    return 0;
}

short ae_docopen(const std::vector<std::string> &paths) { return sysiac_iterate(paths, ae_openfile); }

short ae_docprint(const std::vector<std::string> &paths) { return sysiac_iterate(paths, ae_printfile); }

short ae_quit()
{
    if (g_qib_resumed)
        return wind_quit() ? -128 : 0;
    if (g_qib_dirtywindowcount == 0) {
        wind_quit(); // no window asks a question
        return 0;
    }
    // Linux lets a background program always ask: the quit waits for the program to come back
    // to the front, where the save questions can be answered.
    g_qib_quitonresume = 1;
    return 0;
}

void docevent_quit_if_resumed()
{
    if (g_qib_quitonresume == 1 && g_qib_resumed)
        g_qib_quitonresume = 2;
    else if (g_qib_quitonresume == 2) {
        g_qib_quitonresume = 0;
        wind_quit();
    }
}

} // namespace qib
