// A private X server for the Qt tests (Xvfb on a free display, 1280x1024, 24 bits, stopped at
// the end), the qib executable running on it, and the X tools that drive and grab it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qib::test {

class XServer {
public:
    XServer(); // starts Xvfb; ok() says whether it runs
    ~XServer();
    bool ok() const { return pid_ > 0; }
    const std::string &why() const { return why_; }
    const std::string &display() const { return display_; }

private:
    int pid_ = -1;
    std::string display_, why_;
};

// Runs a program to its end with DISPLAY set; answers its standard output.
std::string x_run(const XServer &x, const std::vector<std::string> &args, int *status = nullptr);

// Polls `ok` every few milliseconds until it holds or `timeout_ms` passes.
bool poll_until(const std::function<bool()> &ok, int timeout_ms = 15000);

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};
// The visible top-level windows whose name matches the regular expression.
std::vector<std::string> find_windows(const XServer &x, const std::string &name);
// The first such window once one shows (a search can come back empty while windows come and go);
// empty when none showed within the time.
std::string wait_window(const XServer &x, const std::string &name, int timeout_ms = 15000);
Geometry window_geometry(const XServer &x, const std::string &id);

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t *at(int x, int y) const { return rgb.data() + (std::size_t(y) * width + x) * 3; }
};
// The screen's pixels in a rectangle (from the root window, so what is on screen).
Image grab(const XServer &x, const Geometry &g);

// The qib executable on the server, its output read as it comes.
class QibProcess {
public:
    QibProcess(const XServer &x, const std::vector<std::string> &args,
               const std::map<std::string, std::string> &env);
    ~QibProcess(); // kills it when still running
    std::string out() const;
    std::string err() const;
    // Waits for the exit and the last of its output; -1 when it did not end within the time.
    int wait(int timeout_ms = 15000);
    bool running();
    void signal(int sig);
    int pid() const { return pid_; }

private:
    void read_loop();
    int pid_ = -1, out_fd_ = -1, err_fd_ = -1;
    int status_ = -1;
    bool exited_ = false;
    mutable std::mutex mutex_;
    std::string out_, err_;
    std::thread reader_;
};

} // namespace qib::test
