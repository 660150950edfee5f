/*
 * Starts an Xvfb server, and programs that talk to it, with posix_spawn, and reads their output
 * through pipes. The server writes its display number into a pipe; x_run and, unless the caller
 * sets another, QibProcess pass that display on as DISPLAY. x_run reads a tool's output to its end
 * before it returns, and the window and pixel helpers parse that text. QibProcess instead keeps a
 * reader thread that appends to two strings under a mutex, so a test can look at the output while
 * the program runs.
 */
#include "x_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>

extern char **environ;

namespace qib::test {
namespace {

using Clock = std::chrono::steady_clock;

// The pointers borrow the strings' own storage, so `args` must outlive the spawn and stay
// unchanged until then. This is why callers keep the environment in a named vector first.
std::vector<char *> argv_of(const std::vector<std::string> &args)
{
    std::vector<char *> v;
    for (const std::string &a : args)
        v.push_back(const_cast<char *>(a.c_str()));
    v.push_back(nullptr);
    return v;
}

// The current environment with some variables replaced (an empty value removes one).
std::vector<std::string> env_with(const std::map<std::string, std::string> &set)
{
    std::vector<std::string> out;
    // A variable named in `set` is dropped here whatever its new value, so a replaced one appears
    // once and an empty one not at all.
    for (char **e = environ; *e; ++e) {
        std::string kv = *e;
        std::string k = kv.substr(0, kv.find('='));
        if (!set.count(k))
            out.push_back(kv);
    }
    for (const auto &[k, v] : set)
        if (!v.empty())
            out.push_back(k + "=" + v);
    return out;
}

// Reads what is there without blocking; false at end of file.
bool drain(int fd, std::string &into)
{
    // One read for each call. The pipe itself is in blocking mode: it is the caller's poll that
    // keeps this from waiting, and what exceeds 4096 bytes is left for the next round.
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
        into.append(buf, static_cast<std::size_t>(n));
        return true;
    }
    return n < 0 && (errno == EAGAIN || errno == EINTR);
}

} // namespace

XServer::XServer()
{
    int fds[2];
    if (::pipe(fds) != 0) {
        why_ = "pipe failed";
        return;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Descriptor 3 must match the "3" after -displayfd below.
    posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
    // Neither of its outputs is the test's: a server that outlives a crashed test must not hold
    // the runner's pipe open.
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {"Xvfb",         "-displayfd", "3",   "-screen", "0",
                                     "1280x1024x24", "-nolisten",  "tcp", "-noreset"};
    auto argv = argv_of(args);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, "Xvfb", &fa, nullptr, argv.data(), environ);
    // With the parent's write end closed, the read below sees end of file when the server dies
    // instead of waiting out the 20 seconds.
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        why_ = std::string("cannot start Xvfb: ") + std::strerror(rc);
        return;
    }
    std::string number;
    auto deadline = Clock::now() + std::chrono::seconds(20);
    // The number is complete only at its newline: a read may end after the first "9" of "99". The
    // 100 ms slices let the deadline be checked while nothing arrives.
    while (Clock::now() < deadline && number.find('\n') == std::string::npos) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            char c[16];
            ssize_t n = ::read(fds[0], c, sizeof c);
            if (n <= 0)
                break;
            number.append(c, static_cast<std::size_t>(n));
        }
    }
    ::close(fds[0]);
    // pid_ is still -1 here, so ok() answers false and the destructor has nothing to stop; the
    // child must be ended and reaped on the spot.
    if (number.find('\n') == std::string::npos) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        why_ = "Xvfb did not say which display it opened";
        return;
    }
    pid_ = pid;
    char name[32];
    // The precision cuts the text at the newline: "99\n" becomes ":99".
    std::snprintf(name, sizeof name, ":%.*s", static_cast<int>(number.find('\n')), number.c_str());
    display_ = name;
}

XServer::~XServer()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::string x_run(const XServer &x, const std::vector<std::string> &args, int *status)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::vector<std::string> env = env_with({{"DISPLAY", x.display()}});
    auto envp = argv_of(env);
    auto argv = argv_of(args);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0].c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    std::string out;
    if (rc == 0) {
        char buf[65536];
        ssize_t n;
        // Read to end of file before waitpid: a tool that fills the pipe, as a grabbed picture
        // can, would otherwise block in its write and never exit.
        while ((n = ::read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0)
                out.append(buf, static_cast<std::size_t>(n));
        int st = 0;
        ::waitpid(pid, &st, 0);
        if (status)
            *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    } else if (status) {
        *status = -1;
    }
    ::close(fds[0]);
    return out;
}

bool poll_until(const std::function<bool()> &ok, int timeout_ms)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
        // The condition is tried before the clock is read, so it is called at least once even with
        // a timeout of 0.
        if (ok())
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

std::vector<std::string> find_windows(const XServer &x, const std::string &name)
{
    std::istringstream in(x_run(x, {"xdotool", "search", "--onlyvisible", "--name", name}));
    std::vector<std::string> ids;
    for (std::string id; std::getline(in, id);)
        if (!id.empty())
            ids.push_back(id);
    return ids;
}

std::string wait_window(const XServer &x, const std::string &name, int timeout_ms)
{
    std::string id;
    poll_until(
        [&] {
            std::vector<std::string> ids = find_windows(x, name);
            if (!ids.empty())
                id = ids.front();
            return !id.empty();
        },
        timeout_ms);
    return id;
}

// Parses KEY=value lines such as "WIDTH=640" and ignores other keys. Without usable output all
// four numbers stay 0.
Geometry window_geometry(const XServer &x, const std::string &id)
{
    std::istringstream in(x_run(x, {"xdotool", "getwindowgeometry", "--shell", id}));
    Geometry g;
    for (std::string line; std::getline(in, line);) {
        auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string k = line.substr(0, eq);
        int v = std::atoi(line.c_str() + eq + 1);
        if (k == "X")
            g.x = v;
        else if (k == "Y")
            g.y = v;
        else if (k == "WIDTH")
            g.width = v;
        else if (k == "HEIGHT")
            g.height = v;
    }
    return g;
}

Image grab(const XServer &x, const Geometry &g)
{
    std::string crop = std::to_string(g.width) + "x" + std::to_string(g.height) + "+" + std::to_string(g.x) +
                       "+" + std::to_string(g.y);
    std::string ppm =
        x_run(x, {"import", "-silent", "-window", "root", "-crop", crop, "+repage", "-depth", "8", "ppm:-"});
    Image img;
    // P6 <w> <h> <max>\n<bytes>
    std::istringstream in(ppm);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    if (magic != "P6" || w <= 0 || h <= 0 || max != 255)
        return img;
    // One whitespace byte separates the header from the pixels. For "P6\n2 2\n255\n" the stream
    // stands at 10 after the numbers and at 11 after this, and 2 * 2 * 3 = 12 bytes must follow.
    in.get();
    std::size_t at = static_cast<std::size_t>(in.tellg());
    std::size_t need = std::size_t(w) * h * 3;
    if (ppm.size() < at + need)
        return img;
    img.width = w;
    img.height = h;
    img.rgb.assign(ppm.begin() + static_cast<long>(at), ppm.begin() + static_cast<long>(at + need));
    return img;
}

QibProcess::QibProcess(const XServer &x, const std::vector<std::string> &args,
                       const std::map<std::string, std::string> &env)
{
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0)
        return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addclose(&fa, err[0]);
    std::map<std::string, std::string> all = env;
    // A DISPLAY from the caller wins over the server's.
    if (!all.count("DISPLAY"))
        all["DISPLAY"] = x.display();
    std::vector<std::string> e = env_with(all);
    auto envp = argv_of(e);
    auto argv = argv_of(args);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, args[0].c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    ::close(err[1]);
    if (rc != 0) {
        ::close(out[0]);
        ::close(err[0]);
        return;
    }
    pid_ = pid;
    out_fd_ = out[0];
    err_fd_ = err[0];
    // Started last, because the thread reads the two descriptors without taking the lock.
    reader_ = std::thread([this] { read_loop(); });
}

void QibProcess::read_loop()
{
    bool out_open = true, err_open = true;
    while (out_open || err_open) {
        // poll ignores a negative descriptor, so a stream that has ended no longer wakes the loop.
        pollfd p[2] = {{out_open ? out_fd_ : -1, POLLIN, 0}, {err_open ? err_fd_ : -1, POLLIN, 0}};
        if (::poll(p, 2, 100) <= 0)
            continue;
        // Taken only after poll returns, so out() and err() never wait for the poll's 100 ms.
        std::lock_guard lock(mutex_);
        if (out_open && (p[0].revents & (POLLIN | POLLHUP)))
            out_open = drain(out_fd_, out_);
        if (err_open && (p[1].revents & (POLLIN | POLLHUP)))
            err_open = drain(err_fd_, err_);
    }
}

std::string QibProcess::out() const
{
    std::lock_guard lock(mutex_);
    return out_;
}

std::string QibProcess::err() const
{
    std::lock_guard lock(mutex_);
    return err_;
}

bool QibProcess::running()
{
    if (pid_ <= 0 || exited_)
        return false;
    int st = 0;
    if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        // waitpid reaps the child only once, so its result is kept here. Death by a signal becomes
        // 128 plus its number: SIGTERM, 15, gives 143.
        exited_ = true;
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return false;
    }
    return true;
}

void QibProcess::signal(int sig)
{
    // Asking running() first keeps the signal from a process id that was already reaped and may
    // belong to another process by now.
    if (running())
        ::kill(pid_, sig);
}

int QibProcess::wait(int timeout_ms)
{
    if (!poll_until([&] { return !running(); }, timeout_ms))
        return -1;
    // Everything it wrote is read before the answer (its pipes close as it ends).
    if (reader_.joinable())
        reader_.join();
    return status_;
}

QibProcess::~QibProcess()
{
    if (running()) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    // The join comes before the closes because the thread still polls these descriptors, and
    // destroying a joinable std::thread would end the test program.
    if (reader_.joinable())
        reader_.join();
    if (out_fd_ >= 0)
        ::close(out_fd_);
    if (err_fd_ >= 0)
        ::close(err_fd_);
}

} // namespace qib::test
