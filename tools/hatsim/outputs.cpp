// The files that a run writes besides the program's own: checked before the program starts, and
// the frames folder tidied after it.
#include "tools/hatsim/outputs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

#include "tools/hatsim/options.h"

namespace hatsim_tool {

namespace fs = std::filesystem;

// Guards a run's output at both ends: two checks that really create or open a file and end hatsim
// through fail_misuse() on failure, and a clean-up that deletes leftovers by the process ID in
// their names. The clean-up belongs after the program has ended, since it leaves alone a file
// whose process still exists.
void check_frames_folder(const fs::path &dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir)) {
        fail_misuse("cannot make the frames folder '" + dir.string() +
                    "': " + (ec ? ec.message() : "not a directory"));
    }
    std::string probe = (dir / ".hatsim-probe-XXXXXX").string();
    const int fd = mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) {
        fail_misuse("cannot write in the frames folder '" + dir.string() +
                    "': " + std::strerror(errno));
    }
    close(fd);
    // mkostemp has filled in the X's in place, so probe now holds the real name.
    unlink(probe.c_str());
}

void check_trace_file(const fs::path &file) {
    // Without O_TRUNC an existing trace keeps its contents through the check.
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        fail_misuse("cannot write the trace '" + file.string() + "': " + std::strerror(errno));
    }
    close(fd);
}

int remove_partial_frames(const fs::path &dir) {
    int removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        // The board's temporary name, .frame-PID.png.tmp, of a process that has ended.
        const std::string name = it->path().filename().string();
        constexpr std::string_view prefix = ".frame-", suffix = ".png.tmp";
        if (!name.starts_with(prefix) || !name.ends_with(suffix)) {
            continue;
        }
        const std::string_view digits = std::string_view(name).substr(
            prefix.size(), name.size() - prefix.size() - suffix.size());
        pid_t pid = 0;
        const auto [stop, parsed] =
            std::from_chars(digits.data(), digits.data() + digits.size(), pid);
        // Signal 0 sends nothing and only tests for the process; ESRCH alone means it is gone, so
        // EPERM counts as running. The whole middle must be a number: 123 passes, 12x does not.
        // Zero and negative values are excluded because kill would address process groups.
        const bool ended = parsed == std::errc{} && stop == digits.data() + digits.size() &&
                           pid > 0 && kill(pid, 0) != 0 && errno == ESRCH;
        if (ended) {
            std::error_code removing;
            removed += fs::remove(it->path(), removing) ? 1 : 0;
        }
    }
    return removed;
}

}  // namespace hatsim_tool
