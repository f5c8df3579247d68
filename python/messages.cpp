// The lines that one library call prints, caught and passed on.
#include "python/messages.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace lcdhat_py {

namespace {

// A file descriptor closed at the end of its scope.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

void write_all(int fd, const std::string &text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            return;  // standard output is gone: nothing more to do with the text there
        }
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

std::string printed_by(const std::function<void()> &call) {
    static std::mutex one_at_a_time;
    const std::lock_guard lock(one_at_a_time);
    std::fflush(stdout);
    // A file in memory rather than a pipe: a call that prints more than a pipe holds would
    // block on it for ever.
    const Fd caught(memfd_create("lcdhat-messages", MFD_CLOEXEC));
    const Fd saved(caught.get() < 0 ? -1 : fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0));
    if (saved.get() < 0 || dup2(caught.get(), STDOUT_FILENO) < 0) {
        call();
        return {};
    }
    call();
    std::fflush(stdout);
    dup2(saved.get(), STDOUT_FILENO);
    std::string text;
    char chunk[4096];
    ssize_t n;
    for (off_t at = 0; (n = pread(caught.get(), chunk, sizeof chunk, at)) > 0; at += n) {
        text.append(chunk, static_cast<std::size_t>(n));
    }
    write_all(STDOUT_FILENO, text);
    return text;
}

std::string last_line(const std::string &text) {
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    const std::size_t feed = line.rfind('\n');
    return feed == std::string::npos ? line : line.substr(feed + 1);
}

}  // namespace lcdhat_py
