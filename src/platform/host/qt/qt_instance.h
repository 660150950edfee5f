// One program per user and display: a per-user socket in $XDG_RUNTIME_DIR through which a second
// `qib FILE` hands its documents to the program already running, which opens them as the
// open-documents event does. Only the same user may connect; requests are bounded in size.
//
// Threads: main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;

namespace qib::host {

// Opens documents for a request: answers an empty string, or the error to send back (the first
// document that failed to open ends the request).
using OpenDocuments = std::function<std::string(const std::vector<std::string> &paths)>;

class InstanceChannel {
public:
    // The socket's path for this user and display; empty when there is no private runtime folder
    // ($XDG_RUNTIME_DIR unset, not ours, or open to others).
    static std::string socket_path(std::string *why = nullptr);

    enum class HandOff { none, taken, refused };
    // Hands absolute paths to a running program. `none` when no program listens (or a path
    // cannot be sent); `refused` with the running program's error in `why`.
    static HandOff hand_off(const std::vector<std::string> &paths, std::string *why);

    InstanceChannel();
    ~InstanceChannel();
    // Listens for later programs' documents; false (with the reason) when it cannot.
    bool listen(OpenDocuments open, std::string *why);

    // The longest request taken: documents and bytes.
    static constexpr std::size_t kMaxPaths = 256;
    static constexpr std::size_t kMaxBytes = 1 << 20;

private:
    struct Client;
    void accept_one();
    void read_from(Client *c);
    void finish(Client *c, const std::string &answer);

    int fd_ = -1;
    std::string path_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::vector<std::unique_ptr<Client>> clients_;
    OpenDocuments open_;
};

// The lines of a request after its header, or false when it is not a whole, well-formed one.
bool parse_open_request(const std::string &bytes, std::vector<std::string> *paths, bool *complete);

} // namespace qib::host
