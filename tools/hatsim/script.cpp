// hatsim's key script: read once and checked before anything is started.
#include "tools/hatsim/script.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "sim/sim.h"
#include "tools/hatsim/options.h"

namespace hatsim_tool {

namespace {

// The file's whole text, or nullopt with errno set.
std::optional<std::string> read_all(const std::filesystem::path &file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string text;
    std::array<char, 1 << 16> chunk{};
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const int err = errno;
            ::close(fd);
            if (n < 0) {
                errno = err;
                return std::nullopt;
            }
            return text;
        }
        text.append(chunk.data(), static_cast<std::size_t>(n));
    }
}

}  // namespace

std::string checked_key_script(const std::filesystem::path &file) {
    std::optional<std::string> text = read_all(file);
    if (!text) {
        fail_misuse("cannot read key script '" + file.string() + "': " + std::strerror(errno));
    }
    const hatsim::KeyScript script = hatsim::parse_key_script(*text);
    if (!script.events) {
        std::fprintf(stderr, "%s:%d: %s\n", file.string().c_str(), script.error.line,
                     script.error.message.c_str());
        std::exit(exit_misuse);
    }
    return std::move(*text);
}

}  // namespace hatsim_tool
