// Reading a regular file whole, within a bound, and closing descriptors.
#include "lcdhat/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lcdhat {

void Fd::reset(int fd) {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
}

namespace {

std::string too_large(std::size_t max_bytes) {
    return max_bytes % (std::size_t{1} << 20) == 0
               ? "file larger than " + std::to_string(max_bytes >> 20) + " MiB"
               : "file larger than " + std::to_string(max_bytes) + " bytes";
}

}  // namespace

Result<std::vector<std::uint8_t>> read_file(const std::string &path, std::size_t max_bytes) {
    const Fd file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (!file) {
        const int e = errno;
        return fail(e == ENOENT || e == ENOTDIR ? Errc::not_found : Errc::io, std::strerror(e));
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        return fail(Errc::io, std::strerror(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        return fail(Errc::bad_format, "not a regular file");
    }
    const auto size = static_cast<std::uint64_t>(status.st_size);
    if (size > max_bytes) {
        return fail(Errc::too_large, too_large(max_bytes));
    }
    // The size fstat gives and one byte more, which a file that keeps its size leaves unread.
    std::vector<std::uint8_t> bytes;
    bytes.resize(static_cast<std::size_t>(size) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            // The file grew while it was read: on to its end, within the bound.
            if (filled > max_bytes) {
                return fail(Errc::too_large, too_large(max_bytes));
            }
            bytes.resize(std::min(max_bytes + 1, std::max<std::size_t>(4096, 2 * filled)));
        }
        const ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(Errc::io, std::strerror(errno));
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    if (filled > max_bytes) {
        return fail(Errc::too_large, too_large(max_bytes));
    }
    bytes.resize(filled);
    return bytes;
}

}  // namespace lcdhat
