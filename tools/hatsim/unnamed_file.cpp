// Files with no name in any folder, shared by hatsim and the program.
#include "tools/hatsim/unnamed_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace hatsim_tool {

namespace {

std::string temp_folder() {
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    return ec ? "/tmp" : dir.string();
}

// A file made in `dir` under a unique name and unlinked at once, where O_TMPFILE is not had.
int made_and_unlinked(const std::string &dir, const char *name) {
    std::string path = dir + "/" + name + "-XXXXXX";
    const int fd = mkostemp(path.data(), 0);
    if (fd >= 0) {
        unlink(path.c_str());
    }
    return fd;
}

}  // namespace

std::optional<UnnamedFile> UnnamedFile::make(const char *name, Size size, std::string *error) {
    const std::string dir = temp_folder();
    const auto in_folder = [&] {
        const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR, 0600);
        return fd >= 0 ? fd : made_and_unlinked(dir, name);
    };
    int fd = size == Size::small ? memfd_create(name, 0) : in_folder();
    if (fd < 0) {
        fd = size == Size::small ? in_folder() : memfd_create(name, 0);
    }
    if (fd < 0) {
        *error =
            std::string("cannot make a temporary file in ") + dir + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // hatsim's own copy of the descriptor never goes to another program; start_program hands
    // it to the program alone.
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    return UnnamedFile(fd);
}

UnnamedFile::~UnnamedFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

UnnamedFile::UnnamedFile(UnnamedFile &&other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

std::string UnnamedFile::path() const {
    return "/proc/self/fd/" + std::to_string(fd_);
}

bool UnnamedFile::write(std::string_view text) const {
    if (ftruncate(fd_, 0) != 0) {
        return false;
    }
    off_t at = 0;
    while (!text.empty()) {
        const ssize_t n = pwrite(fd_, text.data(), text.size(), at);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
        at += n;
    }
    return true;
}

std::optional<std::string> UnnamedFile::read() const {
    std::string text;
    std::array<char, 1 << 16> chunk{};
    off_t at = 0;
    for (;;) {
        const ssize_t n = pread(fd_, chunk.data(), chunk.size(), at);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            return text;
        }
        text.append(chunk.data(), static_cast<std::size_t>(n));
        at += n;
    }
}

}  // namespace hatsim_tool
