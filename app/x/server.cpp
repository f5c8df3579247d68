// lcdhat-x's X server and PROGRAM as child processes.
#include "app/x/server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "app/x/machine_clock.h"

namespace lcdx {
namespace {

using clock_type = machine_clock;  // real time, as the X server's

// In a child before its exec: the default signal dispositions and mask, and SIGTERM when
// lcdhat-x ends; ends at once where lcdhat-x has ended already.
void child_setup(pid_t parent) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const int sig : {SIGTERM, SIGINT, SIGCHLD, SIGPIPE, SIGHUP, SIGQUIT}) {
        signal(sig, SIG_DFL);
    }
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) {
        _exit(1);
    }
}

int status_of(int wait_status) {
    if (WIFEXITED(wait_status)) {
        return WEXITSTATUS(wait_status);
    }
    if (WIFSIGNALED(wait_status)) {
        return 128 + WTERMSIG(wait_status);
    }
    return 1;
}

// What the file at `path` is now (all 0 where there is none).
Xvfb_server::File_made file_made(const std::string &path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return {};
    }
    return {st.st_ino, st.st_ctim};
}

bool same(const Xvfb_server::File_made &a, const Xvfb_server::File_made &b) {
    return a.inode == b.inode && a.changed.tv_sec == b.changed.tv_sec &&
           a.changed.tv_nsec == b.changed.tv_nsec;
}

std::string lock_path(int number) {
    return "/tmp/.X" + std::to_string(number) + "-lock";
}
std::string socket_path(int number) {
    return "/tmp/.X11-unix/X" + std::to_string(number);
}

// The process id an X lock file names, -1 where there is none or it says something else.
pid_t lock_holder(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    char text[32] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    char *end = nullptr;
    const long pid = n > 0 ? std::strtol(text, &end, 10) : 0;
    return pid > 0 && end != text ? static_cast<pid_t>(pid) : -1;
}

// The first display number from `from` on that no X server holds: no socket, and no lock or
// only a stale one (naming a process that is gone, which an X server takes over).
int next_free_number(int from) {
    for (int n = from;; ++n) {
        if (file_made(socket_path(n)).inode != 0) {
            continue;
        }
        const pid_t holder = lock_holder(lock_path(n));
        if (file_made(lock_path(n)).inode == 0 ||
            (holder > 0 && ::kill(holder, 0) != 0 && errno == ESRCH)) {
            return n;
        }
    }
}

// Whether a server listens on the Unix socket at `path`.
bool takes_connections(const std::string &path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const bool ok =
        ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// Waits for the child at most `patience`; its wait status, or none where it still runs.
std::optional<int> wait_at_most(pid_t pid, std::chrono::milliseconds patience) {
    const auto until = clock_type::now() + patience;
    for (;;) {
        int ws = 0;
        const pid_t r = waitpid(pid, &ws, WNOHANG);
        if (r == pid) {
            return ws;
        }
        if (r < 0 && errno != EINTR) {
            return 0;  // not ours any more (reaped elsewhere)
        }
        if (clock_type::now() >= until) {
            return std::nullopt;
        }
        machine_sleep(std::chrono::milliseconds(2));
    }
}

// An Xauthority entry that any display of this machine takes: family Wild, no address, no
// display number, MIT-MAGIC-COOKIE-1.
std::string wild_cookie_entry(const std::array<unsigned char, 16> &cookie) {
    std::string e;
    auto field = [&e](std::string_view bytes) {
        e.push_back(static_cast<char>(bytes.size() >> 8));
        e.push_back(static_cast<char>(bytes.size() & 0xFF));
        e.append(bytes);
    };
    e.push_back('\xFF');
    e.push_back('\xFF');
    field("");
    field("");
    field("MIT-MAGIC-COOKIE-1");
    field(std::string_view(reinterpret_cast<const char *>(cookie.data()), cookie.size()));
    return e;
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::optional<std::string> find_program(const std::string &name) {
    if (name.empty()) {
        return std::nullopt;
    }
    auto runnable = [](const std::string &path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
               ::access(path.c_str(), X_OK) == 0;
    };
    if (name.find('/') != std::string::npos) {
        return runnable(name) ? std::optional(name) : std::nullopt;
    }
    const char *path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const std::size_t colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (runnable(candidate)) {
            return candidate;
        }
        if (colon == std::string_view::npos) {
            return std::nullopt;
        }
        dirs.remove_prefix(colon + 1);
    }
}

std::string last_lines(int fd, int lines) {
    std::string all;
    std::array<char, 4096> buf;
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buf.data(), buf.size(), at);
        if (n <= 0) {
            break;
        }
        all.append(buf.data(), static_cast<std::size_t>(n));
        at += n;
        if (all.size() > (1u << 20)) {
            all.erase(0, all.size() - (1u << 16));
        }
    }
    std::vector<std::string_view> kept;
    for (std::string_view rest = all; !rest.empty();) {
        const std::size_t nl = rest.find('\n');
        kept.push_back(rest.substr(0, nl));
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    }
    while (!kept.empty() && kept.back().empty()) {
        kept.pop_back();
    }
    const std::size_t first = kept.size() > static_cast<std::size_t>(std::max(lines, 0))
                                  ? kept.size() - static_cast<std::size_t>(std::max(lines, 0))
                                  : 0;
    std::string out;
    for (std::size_t i = first; i < kept.size(); ++i) {
        out += (i > first ? "\n" : "");
        out += kept[i];
    }
    return out;
}

Xvfb_server::Xvfb_server(Xvfb_server &&other) noexcept {
    *this = std::move(other);
}

Xvfb_server &Xvfb_server::operator=(Xvfb_server &&other) noexcept {
    if (this != &other) {
        stop();
        pid_ = std::exchange(other.pid_, -1);
        number_ = std::exchange(other.number_, -1);
        lock_ = std::exchange(other.lock_, File_made{});
        socket_ = std::exchange(other.socket_, File_made{});
        auth_fd_ = std::exchange(other.auth_fd_, -1);
        log_fd_ = std::exchange(other.log_fd_, -1);
        display_ = std::move(other.display_);
        authority_ = std::move(other.authority_);
    }
    return *this;
}

Xvfb_server::~Xvfb_server() {
    stop();
}

lcdhat::Result<Xvfb_server> Xvfb_server::start(int width, int height,
                                               std::chrono::milliseconds patience) {
    const auto xvfb = find_program("Xvfb");
    if (!xvfb) {
        return lcdhat::fail(lcdhat::Errc::not_found,
                            "Xvfb is not installed (it is in the package xvfb: sudo apt-get "
                            "install xvfb)");
    }
    Xvfb_server s;
    std::array<unsigned char, 16> cookie{};
    if (getrandom(cookie.data(), cookie.size(), 0) != static_cast<ssize_t>(cookie.size())) {
        return lcdhat::fail(lcdhat::Errc::io, "cannot make the X server's cookie");
    }
    s.auth_fd_ = memfd_create("lcdhat-x-xauthority", MFD_CLOEXEC);
    s.log_fd_ = memfd_create("lcdhat-x-xvfb-log", MFD_CLOEXEC);
    if (s.auth_fd_ < 0 || s.log_fd_ < 0 || !write_all(s.auth_fd_, wild_cookie_entry(cookie))) {
        return lcdhat::fail(lcdhat::Errc::io, std::string("cannot keep the X server's cookie: ") +
                                                  std::strerror(errno));
    }
    s.authority_ = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(s.auth_fd_);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const auto until = clock_type::now() + patience;
    // The display number is chosen as xvfb-run chooses one, the first that has no lock and no
    // socket, and Xvfb is started on it: it then makes the number's lock itself, as every X
    // server does, and removes it and its socket when it ends (also on the SIGTERM it gets when
    // lcdhat-x ends). Where another server took the number first, Xvfb says so and the next
    // number is tried.
    int number = next_free_number(1);
    for (int tries = 0;; ++tries) {
        const std::string display = ":" + std::to_string(number);
        const std::vector<std::string> argv = {*xvfb,   display,     "-screen", "0",
                                               screen,  "-nolisten", "tcp",     "-noreset",
                                               "-auth", s.authority_};
        std::vector<char *> args;
        for (const std::string &a : argv) {
            args.push_back(const_cast<char *>(a.c_str()));
        }
        args.push_back(nullptr);
        if (::ftruncate(s.log_fd_, 0) != 0 || ::lseek(s.log_fd_, 0, SEEK_SET) != 0) {
            return lcdhat::fail(
                lcdhat::Errc::io,
                std::string("cannot keep the X server's output: ") + std::strerror(errno));
        }
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid < 0) {
            return lcdhat::fail(lcdhat::Errc::io, std::string("fork: ") + std::strerror(errno));
        }
        if (pid == 0) {
            child_setup(parent);
            // Its own process group: a Ctrl-C in the terminal reaches lcdhat-x, which ends the
            // server after it has blanked the panel.
            setpgid(0, 0);
            const int null = ::open("/dev/null", O_RDONLY);
            dup2(null, 0);
            dup2(s.log_fd_, 1);
            dup2(s.log_fd_, 2);
            execv(args[0], args.data());
            _exit(127);
        }
        s.pid_ = pid;
        // Ready once its socket takes connections.
        bool ready = false, ended = false;
        while (clock_type::now() < until) {
            // The lock naming this Xvfb tells its socket from that of a server that took the
            // number a moment before it (this one then ends, saying so).
            if (lock_holder(lock_path(number)) == pid && takes_connections(socket_path(number))) {
                ready = true;
                break;
            }
            if (s.ended()) {
                ended = true;
                break;
            }
            machine_sleep(std::chrono::milliseconds(5));
        }
        if (ready) {
            break;
        }
        const std::string said = last_lines(s.log_fd_, 8);
        // "Server is already active for display N" (its lock) or "server already running" (its
        // socket, held by a server that makes no lock).
        if (ended && tries < 32 && said.find("already") != std::string::npos) {
            number = next_free_number(number + 1);
            continue;
        }
        s.stop(std::chrono::milliseconds(1000));
        return lcdhat::fail(lcdhat::Errc::io,
                            "the X server (Xvfb) did not start; it said:\n" + said);
    }
    s.number_ = number;
    s.display_ = ":" + std::to_string(number);
    s.lock_ = file_made(lock_path(number));
    s.socket_ = file_made(socket_path(number));
    return s;
}

bool Xvfb_server::ended() {
    if (pid_ < 0) {
        return true;
    }
    int ws = 0;
    if (waitpid(pid_, &ws, WNOHANG) == pid_) {
        pid_ = -1;
        return true;
    }
    return false;
}

void Xvfb_server::stop(std::chrono::milliseconds patience) {
    bool killed = false;
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        if (!wait_at_most(pid_, patience)) {
            kill(pid_, SIGKILL);
            wait_at_most(pid_, std::chrono::milliseconds(5000));
            killed = true;
        }
        pid_ = -1;
    }
    // A server that ends on SIGTERM removes its own lock and socket; one that had to be killed
    // leaves them to us, but only the very files it made (the inode and its change time): once
    // another server has taken the display number, the files of that name are that server's.
    if (number_ >= 0) {
        const std::string socket = socket_path(number_), lock = lock_path(number_);
        if (killed && socket_.inode != 0 && same(file_made(socket), socket_)) {
            ::unlink(socket.c_str());
        }
        if (killed && lock_.inode != 0 && same(file_made(lock), lock_)) {
            ::unlink(lock.c_str());
        }
    }
    number_ = -1;
    for (int *fd : {&auth_fd_, &log_fd_}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
}

lcdhat::Result<Program> Program::start(const std::vector<std::string> &argv,
                                       const std::string &display, const std::string &authority) {
    if (argv.empty()) {
        return lcdhat::fail(lcdhat::Errc::invalid_argument, "no PROGRAM");
    }
    std::vector<char *> args;
    for (const std::string &a : argv) {
        args.push_back(const_cast<char *>(a.c_str()));
    }
    args.push_back(nullptr);
    // Everything the child needs is made here: between fork and exec only async-signal-safe
    // calls, as other threads may hold the allocator's locks at the fork.
    const auto path = find_program(argv[0]);
    if (!path) {
        return lcdhat::fail(lcdhat::Errc::not_found,
                            "cannot start " + argv[0] + ": " + std::strerror(ENOENT));
    }
    std::vector<std::string> env_strings;
    for (char **e = environ; *e; ++e) {
        const std::string_view v = *e;
        if (!v.starts_with("DISPLAY=") && !(v.starts_with("XAUTHORITY=") && !authority.empty())) {
            env_strings.emplace_back(v);
        }
    }
    env_strings.push_back("DISPLAY=" + display);
    if (!authority.empty()) {
        env_strings.push_back("XAUTHORITY=" + authority);
    }
    std::vector<char *> envp;
    for (std::string &v : env_strings) {
        envp.push_back(v.data());
    }
    envp.push_back(nullptr);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        return lcdhat::fail(lcdhat::Errc::io, std::string("pipe: ") + std::strerror(errno));
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        close(report[0]);
        close(report[1]);
        return lcdhat::fail(lcdhat::Errc::io, std::string("fork: ") + std::strerror(errno));
    }
    if (pid == 0) {
        child_setup(parent);
        execve(path->c_str(), args.data(), envp.data());
        const int e = errno;
        [[maybe_unused]] const ssize_t n = ::write(report[1], &e, sizeof e);
        _exit(127);
    }
    close(report[1]);
    int e = 0;
    ssize_t n;
    do {
        n = ::read(report[0], &e, sizeof e);
    } while (n < 0 && errno == EINTR);
    close(report[0]);
    Program p;
    p.pid_ = pid;
    if (n == static_cast<ssize_t>(sizeof e)) {
        p.end(std::chrono::milliseconds(1000));
        return lcdhat::fail(e == ENOENT ? lcdhat::Errc::not_found : lcdhat::Errc::io,
                            "cannot start " + argv[0] + ": " + std::strerror(e));
    }
    return p;
}

std::optional<int> Program::poll() {
    if (!status_ && pid_ > 0) {
        int ws = 0;
        if (waitpid(pid_, &ws, WNOHANG) == pid_) {
            status_ = status_of(ws);
        }
    }
    return status_;
}

int Program::end(std::chrono::milliseconds patience) {
    if (poll()) {
        return *status_;
    }
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        auto ws = wait_at_most(pid_, patience);
        if (!ws) {
            kill(pid_, SIGKILL);
            ws = wait_at_most(pid_, std::chrono::milliseconds(5000));
        }
        status_ = ws ? status_of(*ws) : 128 + SIGKILL;
    }
    return status_.value_or(1);
}

}  // namespace lcdx
