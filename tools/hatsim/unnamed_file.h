// Files with no name in any folder, shared by hatsim and the program: the key script handed to
// the board, the board's report and its recording. Such a file is gone when its last descriptor
// closes, so a run leaves nothing in the temporary folder, however it ends (even when hatsim
// is killed).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hatsim_tool {

class UnnamedFile {
public:
    // Where a file's bytes are kept: in memory (a memfd) for small ones, so that a full
    // temporary folder costs nothing else of the run; in the temporary folder for large ones.
    enum class Size { small, large };

    // A new empty file: a memfd, or an unnamed file in the temporary folder (O_TMPFILE), or else
    // one made there and unlinked at once; a large one tries the temporary folder first. nullopt,
    // with *error, where none can be made.
    static std::optional<UnnamedFile> make(const char *name, Size size, std::string *error);
    ~UnnamedFile();
    UnnamedFile(UnnamedFile &&other) noexcept;
    UnnamedFile &operator=(UnnamedFile &&) = delete;
    UnnamedFile(const UnnamedFile &) = delete;
    UnnamedFile &operator=(const UnnamedFile &) = delete;

    // The descriptor, which the program inherits (see start_program's `passed`).
    int fd() const { return fd_; }
    // The name by which the program (and hatsim) opens the file afresh: /proc/self/fd/N.
    std::string path() const;

    // Replaces the contents; false (with errno) where they cannot be written.
    bool write(std::string_view text) const;
    // The whole contents as they are now; nullopt where they cannot be read.
    std::optional<std::string> read() const;

private:
    explicit UnnamedFile(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace hatsim_tool
