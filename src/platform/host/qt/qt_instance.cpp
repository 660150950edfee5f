/*
 * Passes a second run's documents to the program already running, over a Unix stream socket named
 * after the display. The sending side, hand_off, blocks: it connects, writes the whole request and
 * waits for one line of answer. The receiving side, set up by listen, works from Qt's event loop:
 * accept_one makes a Client for a connection it keeps, read_from gathers bytes until
 * parse_open_request finds them complete and then calls open_, and finish answers and closes. Each
 * side checks the other's user before exchanging data.
 */
#include "platform/host/qt/qt_instance.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/host/qt/qt_view.h"

namespace qib::host {
namespace {

constexpr std::size_t kMaxClients = 8;
constexpr int kClientMs = 10000;  // a later program has this long to send its request
constexpr int kAnswerMs = 120000; // and waits this long for the documents to open

// The kernel reports the peer's user, so nothing the peer sends can alter it. A failed lookup
// counts as another user.
bool same_user(int fd)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

bool address_of(const std::string &path, sockaddr_un *addr)
{
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr->sun_path)
        return false;
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

int connect_to(const std::string &path)
{
    sockaddr_un addr;
    if (!address_of(path, &addr))
        return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool send_all(int fd, const std::string &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE would by
        // default end the process.
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

struct InstanceChannel::Client {
    int fd = -1;
    std::string bytes;
    std::unique_ptr<QSocketNotifier> notifier;
    std::unique_ptr<QTimer> deadline;
    bool done = false;
};

std::string InstanceChannel::socket_path(std::string *why)
{
    const char *dir = std::getenv("XDG_RUNTIME_DIR");
    if (!dir || dir[0] != '/') {
        if (why)
            *why = "XDG_RUNTIME_DIR is not set";
        return {};
    }
    struct stat st {};
    if (::stat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077)) {
        if (why)
            *why = std::string(dir) + " is not a private folder of this user";
        return {};
    }
    // A display of :0 gives qib-_0.socket. A slash becomes an underscore too, so the name stays
    // inside the folder.
    std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    for (char &c : display)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-')
            c = '_';
    std::string path = std::string(dir) + "/qib-" + display + ".socket";
    sockaddr_un addr;
    if (!address_of(path, &addr)) {
        if (why)
            *why = "the runtime folder's name is too long for a socket";
        return {};
    }
    return path;
}

InstanceChannel::HandOff InstanceChannel::hand_off(const std::vector<std::string> &paths, std::string *why)
{
    std::string path = socket_path();
    if (path.empty() || paths.empty() || paths.size() > kMaxPaths)
        return HandOff::none;
    std::string request = "qib-open\n";
    for (const std::string &p : paths) {
        // These limits match parse_open_request's, which refuses a whole request for one bad path.
        // A newline, being below 0x20, would split a path in two.
        if (p.empty() || p[0] != '/' || p.size() > 4096 || std::any_of(p.begin(), p.end(), [](char c) {
                return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
            }))
            return HandOff::none; // a name the request cannot carry: this program opens them itself
        request += p + "\n";
    }
    request += "\n";
    // Paths within their own limits can still exceed this: 256 paths of 4096 bytes make 1048842
    // bytes with newlines, header and end, over the 1048576 allowed.
    if (request.size() > kMaxBytes)
        return HandOff::none;
    int fd = connect_to(path);
    if (fd < 0)
        return HandOff::none;
    if (!same_user(fd) || !send_all(fd, request)) {
        ::close(fd);
        return HandOff::none;
    }
    ::shutdown(fd, SHUT_WR);
    std::string answer;
    // The running program may have opened the documents by now, so a timeout or a closed
    // connection ends in refused, not none. The wait starts anew with each piece that arrives.
    while (answer.find('\n') == std::string::npos && answer.size() < 4096) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kAnswerMs) <= 0)
            break;
        char buf[512];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        answer.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (answer == "ok\n")
        return HandOff::taken;
    // In "error no such file" the newline is at 18, so 12 characters from 6 are kept. With no
    // newline the length is huge and substr stops at the end.
    if (why)
        *why = answer.rfind("error ", 0) == 0 ? answer.substr(6, answer.find('\n') - 6)
                                              : std::string("the running program did not answer");
    return HandOff::refused;
}

bool InstanceChannel::listen(OpenDocuments open, std::string *why)
{
    std::string path = socket_path(why);
    if (path.empty())
        return false;
    // A successful connection proves a live listener. It is tried before the removal below, which
    // would otherwise cut a running program off from later ones.
    if (int other = connect_to(path); other >= 0) {
        ::close(other);
        if (why)
            *why = "another program listens on " + path;
        return false;
    }
    // A socket left by a program that ended without removing it; nothing else is ever removed.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || st.st_uid != ::getuid()) {
            if (why)
                *why = path + " exists and is not this program's socket";
            return false;
        }
        ::unlink(path.c_str());
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr;
    address_of(path, &addr);
    // bind creates the socket file under this mask, closed to group and others. The mask belongs
    // to the whole process, so it is put back at once.
    mode_t old = ::umask(077);
    bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    ::umask(old);
    if (!bound || ::listen(fd, 8) != 0) {
        // errno is read before unlink and close can overwrite it.
        if (why)
            *why = path + ": " + std::strerror(errno);
        if (bound)
            ::unlink(path.c_str());
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    fd_ = fd;
    path_ = path;
    open_ = std::move(open);
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated,
                     [this] { guarded("instance", [&] { accept_one(); }); });
    return true;
}

InstanceChannel::InstanceChannel() = default;

InstanceChannel::~InstanceChannel()
{
    clients_.clear();
    notifier_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
}

void InstanceChannel::accept_one()
{
    // Finished clients leave first, so that only open ones count towards kMaxClients.
    std::erase_if(clients_, [](const std::unique_ptr<Client> &c) { return c->done; });
    int cfd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (cfd < 0)
        return;
    if (!same_user(cfd) || clients_.size() >= kMaxClients) {
        ::close(cfd);
        return;
    }
    auto c = std::make_unique<Client>();
    c->fd = cfd;
    // The callbacks may hold this pointer: clients_ owns the record through a unique_ptr, so it
    // stays put when the vector grows.
    Client *raw = c.get();
    c->notifier = std::make_unique<QSocketNotifier>(cfd, QSocketNotifier::Read);
    QObject::connect(c->notifier.get(), &QSocketNotifier::activated,
                     [this, raw] { guarded("instance", [&] { read_from(raw); }); });
    c->deadline = std::make_unique<QTimer>();
    c->deadline->setSingleShot(true);
    QObject::connect(c->deadline.get(), &QTimer::timeout, [this, raw] {
        guarded("instance", [&] { finish(raw, "error the request took too long"); });
    });
    c->deadline->start(kClientMs);
    clients_.push_back(std::move(c));
}

void InstanceChannel::read_from(Client *c)
{
    if (c->done)
        return;
    char buf[4096];
    bool eof = false;
    for (;;) {
        ssize_t n = ::read(c->fd, buf, sizeof buf);
        if (n > 0) {
            c->bytes.append(buf, static_cast<std::size_t>(n));
            if (c->bytes.size() > kMaxBytes)
                return finish(c, "error the request is too long");
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is the sender's end of data. On EAGAIN nothing more is ready yet, and the client
        // waits for the next signal or its deadline.
        eof = n == 0;
        break;
    }
    std::vector<std::string> paths;
    bool complete = false;
    if (!parse_open_request(c->bytes, &paths, &complete))
        return finish(c, "error the request is not one this program understands");
    if (complete) {
        // Both are stopped before open_ runs: should it run a nested event loop, neither a new
        // read nor the deadline can finish this client meanwhile.
        c->notifier->setEnabled(false);
        c->deadline->stop();
        std::string error = open_ ? open_(paths) : std::string();
        return finish(c, error.empty() ? "ok" : "error " + error);
    }
    if (eof)
        finish(c, "");
}

// Ends a client once, whether a read or the deadline comes first; an empty answer closes without
// sending.
void InstanceChannel::finish(Client *c, const std::string &answer)
{
    if (c->done)
        return;
    c->done = true;
    c->notifier->setEnabled(false);
    c->deadline->stop();
    if (!answer.empty())
        send_all(c->fd, answer + "\n");
    ::close(c->fd);
    c->fd = -1;
    // The records go at the next connection (not from inside their own notifier's signal).
}

} // namespace qib::host
