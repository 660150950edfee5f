/*
 * Finds a reference page by name and has the desktop open it, and passes two path requests on to
 * the path code. qib_htmlref only queues the request; htmlref_now later checks the name, searches
 * the folders, turns the hit into a POSIX path and calls desktop_open. A failure on the way is
 * posted to the console and ends the request.
 */
#include "app/htmlref.h"

#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

#include <qib/qib_files.h>

#include "files/paths.h"
#include "files/search_paths.h"
#include "kernel/method_table.h"

extern char **environ;

namespace qib {

namespace {

void not_found(const char *name)
{
    post("Qib could not locate %s.html", name);
    post("Please make sure that the html object ");
    post("reference is in the Qib search path.");
}

// The page is a file of that name in a folder of the help list or the search path; a name
// that holds separators is never turned into a path of its own.
void htmlref_now(t_object *, t_symbol *s, long, t_atom *)
{
    const char *name = s ? s->s_name : "";
    char file[QIB_MAX_FILENAME_CHARS];
    // snprintf answers the length it needed, so a result of at least the buffer size means a cut
    // name, which is refused.
    if (!*name || path_namehasseparators(name, nullptr) ||
        std::snprintf(file, sizeof file, "%s.html", name) >= static_cast<int>(sizeof file)) {
        not_found(name);
        return;
    }
    short path = 0;
    t_fourcc type = 0;
    // A nonzero answer means not found, so the search path is tried only after the help list
    // fails.
    if (locatefile_pathlist(g_path_pathlist_help, file, &path, &type, nullptr, 0) &&
        locatefile_pathlist(g_path_pathlist_search, file, &path, &type, nullptr, 0)) {
        not_found(name);
        return;
    }
    std::string posix;
    if (short err = resolve_file(path, file, posix)) {
        post("Qib could not launch URL. err = %d", err);
        return;
    }
    if (int err = desktop_open(posix))
        post("Qib could not launch URL. err = %d", err);
}

} // namespace

int desktop_open(const std::string &argument)
{
    std::string arg = argument;
    char prog[] = "xdg-open";
    char *args[] = {prog, arg.data(), nullptr};
    pid_t pid = 0;
    int err = posix_spawnp(&pid, prog, nullptr, nullptr, args, environ);
    if (err)
        return err;
    // The wait runs on a detached thread, so the caller is not held up and the ended child leaves
    // no zombie.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return 0;
}

void qib_htmlref(t_object *x, t_symbol *, long argc, t_atom *argv)
{
    if (argc >= 1 && argv[0].a_type == A_SYM)
        defer_medium(x, to_method(htmlref_now), argv[0].a_w.w_sym, 0, nullptr);
}

void qib_pathtest(t_object *, opt<t_symbol *> name, opt<t_atom_long>)
{
    path_test(name.value ? name.value->s_name : "");
}

void qib_sendapppath(t_object *, t_symbol *receiver) { path_sendapppath(receiver); }

} // namespace qib
