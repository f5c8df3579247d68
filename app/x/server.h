// lcdhat-x's processes: its own X server (Xvfb, on a display number it picks itself, with a
// cookie that only lcdhat-x's programs know) and PROGRAM.
//
// Nothing outlives lcdhat-x: both children are asked to end with SIGTERM when lcdhat-x ends in
// any way, SIGKILL included (the kernel's parent-death signal), and the server removes its lock
// and socket files on SIGTERM. The cookie is in a file without a name (a memfd), which the
// children reach through /proc, so that no run leaves a file behind.
//
// Thread-safety: for the main thread only (the parent-death signal is tied to the thread that
// starts a child).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "lcdhat/error.h"

namespace lcdx {

// PROGRAM's path as execvp would find it, or none.
std::optional<std::string> find_program(const std::string &name);

class Xvfb_server {
public:
    Xvfb_server() = default;
    Xvfb_server(Xvfb_server &&other) noexcept;
    Xvfb_server &operator=(Xvfb_server &&other) noexcept;
    ~Xvfb_server();  // stop()

    // Starts Xvfb with one screen of width x height at depth 24 and waits until it takes
    // connections (at most `patience`). An Error with the cure where Xvfb is not installed, or
    // with the server's last lines where it failed.
    static lcdhat::Result<Xvfb_server> start(int width, int height,
                                             std::chrono::milliseconds patience);

    const std::string &display() const { return display_; }      // ":N"
    const std::string &authority() const { return authority_; }  // for XAUTHORITY
    pid_t pid() const { return pid_; }

    // Whether the server has ended on its own (the wait is reaped here).
    bool ended();
    // Ends the server: SIGTERM, then SIGKILL after `patience`; its files are gone after it.
    void stop(std::chrono::milliseconds patience = std::chrono::milliseconds(3000));

    // A file as it was when the server had made it: its inode and change time (0 where none).
    struct File_made {
        ino_t inode = 0;
        timespec changed{};
    };

private:
    pid_t pid_ = -1;
    int number_ = -1;
    File_made lock_{};    // the server's lock and socket files, as they were once it had started
    File_made socket_{};
    int auth_fd_ = -1;
    int log_fd_ = -1;
    std::string display_;
    std::string authority_;
};

// PROGRAM on a display. Its exec's error is an Error of Errc::not_found (or io).
class Program {
public:
    static lcdhat::Result<Program> start(const std::vector<std::string> &argv,
                                         const std::string &display, const std::string &authority);
    pid_t pid() const { return pid_; }
    // The exit status once it ended (128 + N for signal N), none while it runs.
    std::optional<int> poll();
    // SIGTERM, then SIGKILL after `patience`; its exit status.
    int end(std::chrono::milliseconds patience = std::chrono::milliseconds(3000));

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// The last `lines` lines of what a file descriptor holds (read from its start).
std::string last_lines(int fd, int lines);

}  // namespace lcdx
