// Files read whole into memory, and the one descriptor guard of the drawing code.
//
// read_file takes only regular files: opened without waiting (a FIFO put in a file's place does
// not block the call) and checked on the opened descriptor. It reads to the size that fstat
// gives plus one byte, so that a file is held once and no more; a file that grows while it is
// read is read on to its end, within the bound.
//
// Thread-safety: no shared state; every call and every Fd may be used in its own thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "board/export.h"
#include "lcdhat/error.h"

namespace lcdhat {

// Owns a file descriptor and closes it; -1 owns none.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_{fd} {}
    ~Fd() { reset(); }
    Fd(Fd &&other) noexcept : fd_{other.release()} {}
    Fd &operator=(Fd &&other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    LCDHAT_API void reset(int fd = -1);

private:
    int fd_ = -1;
};

// The whole regular file at path. Errors: not_found (no such file), io (cannot be opened or
// read: the system's reason), bad_format (not a regular file), too_large (more than max_bytes).
// The message is the reason alone ("No such file or directory", "not a regular file", "file
// larger than 64 MiB"); callers put the path in front.
LCDHAT_API Result<std::vector<std::uint8_t>> read_file(const std::string &path,
                                                       std::size_t max_bytes);

}  // namespace lcdhat
