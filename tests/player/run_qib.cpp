/*
 * Starts a program with its standard output and error on pipes, gathers both streams until they
 * close or time runs out, and reports how and when it ended. The public runners differ only in the
 * argument list and environment they build; one local function then spawns, polls, signals and
 * reaps. The exit status is collected last, after the reading is over. A failed pipe or spawn
 * returns early with the status still -1.
 */
#include "run_qib.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace qib::test {

namespace {

#if defined(__SANITIZE_THREAD__)
// GCC announces the thread sanitizer by a macro, Clang by __has_feature. The nested #if spares a
// preprocessor without __has_feature from parsing its call.
#define QIB_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QIB_TEST_TSAN 1
#endif
#endif

#if defined(QIB_TEST_TSAN)
// Under the thread sanitizer a signal that lands while a thread makes its first blocking call can
// be lost inside the sanitizer's own runtime, so the harness sends SIGTERM again until shut-down
// shows on the trace. Other builds send it once.
constexpr bool kTermAgain = true;
#else
constexpr bool kTermAgain = false;
#endif

// Runs the program args[0] with its arguments and the environment changes.
ProcResult run(std::vector<std::string> args, const std::string &term_once, int timeout_ms,
               const std::vector<std::string> &env = {})
{
    ProcResult r;
    // envs and args own the characters that envp and argv point into, so neither may change before
    // the spawn. Both pointer arrays must end in a null.
    std::vector<std::string> envs = environment(env);
    std::vector<char *> envp;
    for (auto &e : envs)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    int out[2], err[2];
    if (pipe(out) || pipe(err))
        return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addclose(&fa, err[0]);
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0)
        return r;
    posix_spawn_file_actions_destroy(&fa);
    // While the parent holds a write end, the pipe never reports its end and the loop below would
    // run until the timeout.
    close(out[1]);
    close(err[1]);
    bool termed = false;
    // termed_ms follows the latest SIGTERM and spaces the repeats; first_term_ms stays at the
    // first, so term_seconds counts the repeats' time too.
    double termed_ms = 0, first_term_ms = 0;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open_fds = 2;
    while (open_fds > 0) {
        double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // All the text gathered so far is searched, so a match split between two reads is still
        // found.
        if (!term_once.empty() && !termed &&
            (r.out.find(term_once) != std::string::npos || r.err.find(term_once) != std::string::npos)) {
            kill(pid, SIGTERM);
            termed = true;
            termed_ms = ms;
            first_term_ms = ms;
        } else if (kTermAgain && termed && ms - termed_ms > 1000 &&
                   r.err.find("qib: menu_saveoptions\n") == std::string::npos) {
            kill(pid, SIGTERM);
            termed_ms = ms;
        }
        if (ms > timeout_ms) {
            r.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        // The 20 ms limit brings a silent program back to the signal and timeout checks above.
        if (poll(fds, 2, 20) <= 0)
            continue;
        for (int k = 0; k < 2; ++k) {
            // A closed pipe with nothing left can show POLLHUP alone; the read then returns 0,
            // which retires the stream. poll skips entries whose fd is -1.
            if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP)))
                continue;
            char buf[4096];
            ssize_t n = read(fds[k].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[k].fd);
                fds[k].fd = -1;
                --open_fds;
            } else {
                (k == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
            }
        }
    }
    waitpid(pid, &r.status, 0);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A first SIGTERM at 1500 ms and an end at 2.0 s give 0.5.
    if (termed)
        r.term_seconds = r.seconds - first_term_ms / 1000.0;
    for (auto &f : fds)
        if (f.fd >= 0)
            close(f.fd);
    return r;
}

} // namespace

std::vector<std::string> environment(const std::vector<std::string> &env)
{
    std::vector<std::string> all;
    for (char **e = environ; *e; ++e) {
        std::string v = *e;
        bool replaced = false;
        // The compared length takes in the '=', so "HOME=/x" replaces HOME but leaves HOMEPAGE
        // alone. Entries need their '=' for this.
        for (const std::string &o : env)
            replaced = replaced || v.compare(0, o.find('=') + 1, o, 0, o.find('=') + 1) == 0;
        if (!replaced)
            all.push_back(v);
    }
    all.insert(all.end(), env.begin(), env.end());
    return all;
}

ProcResult run_qib(std::vector<std::string> args, const std::string &term_once, int timeout_ms)
{
    // Quitting writes settings files (the MIDI drivers' among them): never into the user's own
    // preferences folder. A test that chose a temporary one keeps it.
    const char *chosen = std::getenv("XDG_CONFIG_HOME");
    args.insert(args.begin(), QIB_BINARY);
    if (chosen && std::string(chosen).rfind("/tmp/", 0) == 0)
        return run(std::move(args), term_once, timeout_ms);
    char tmpl[] = "/tmp/qib-run-XXXXXX";
    const char *dir = mkdtemp(tmpl);
    // If no folder could be made, a path meant not to exist still keeps the user's own out of use.
    ProcResult r = run(std::move(args), term_once, timeout_ms,
                       {std::string("XDG_CONFIG_HOME=") + (dir ? dir : "/nonexistent")});
    if (dir)
        std::filesystem::remove_all(dir);
    return r;
}

ProcResult run_qib_env(std::vector<std::string> args, const std::vector<std::string> &env, int timeout_ms)
{
    args.insert(args.begin(), QIB_BINARY);
    return run(std::move(args), "", timeout_ms, env);
}

ProcResult run_qib_at(const std::string &binary, std::vector<std::string> args, int timeout_ms)
{
    args.insert(args.begin(), binary);
    return run(std::move(args), "", timeout_ms);
}

std::string qib_binary() { return QIB_BINARY; }

ProcResult run_program(std::vector<std::string> args, const std::string &term_once, int timeout_ms)
{
    return run(std::move(args), term_once, timeout_ms);
}

// sh -c takes the word after its script as $0, so exec starts qib with the caller's arguments. The
// process id stays the same, so signals sent by run reach qib itself. The && keeps qib from
// starting unlimited when ulimit fails.
ProcResult run_qib_limited(std::vector<std::string> args, long address_space_kb, const std::string &term_once,
                           int timeout_ms)
{
    // The shell sets the limit on itself and then becomes qib, which keeps it.
    args.insert(args.begin(),
                {"/bin/sh", "-c", "ulimit -v " + std::to_string(address_space_kb) + " && exec \"$0\" \"$@\"",
                 QIB_BINARY});
    return run(std::move(args), term_once, timeout_ms);
}

} // namespace qib::test
