// Files replaced beside themselves: write, flush, rename, flush the folder.
#include "app/setup/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace lcdhat::setup {

namespace {

std::string reason(int error) {
    return std::strerror(error);
}

// Flushes the folder, so that a rename or removal in it is on the disk.
void sync_folder(const std::filesystem::path &folder) {
    // A bare file name such as "config.txt" has an empty parent_path(), which open() would refuse,
    // so the current folder is opened instead.
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failure here is not reported: by this point the rename or removal has already happened,
    // and an error would wrongly suggest that nothing changed.
    if (fd >= 0) {
        ::fsync(fd);  // FAT and some others refuse a folder's fsync; the rename is done then
        ::close(fd);
    }
}

}  // namespace

// Keeps absence apart from emptiness: a missing file gives a successful result holding no string,
// an empty file one holding an empty string.
Result<std::optional<std::string>> read_file(const std::filesystem::path &file, std::size_t limit) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return std::optional<std::string>{};
        }
        return fail(Errc::io, "cannot read it (" + reason(errno) + ")");
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // errno is saved first, since close() may overwrite it before the message is built.
        const int e = errno;
        ::close(fd);
        return fail(Errc::io, S_ISDIR(st.st_mode) ? std::string("it is a folder, not a file")
                                                  : "cannot read it (" + reason(e) + ")");
    }
    std::string bytes;
    char buffer[16384];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A signal that arrives before any byte is read makes read() fail with EINTR; nothing is
        // lost, so the same read is tried again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            const int e = errno;
            ::close(fd);
            return fail(Errc::io, "cannot read it (" + reason(e) + ")");
        }
        if (got == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
        // Checked after each append, so a file of exactly `limit` bytes passes and the string
        // outgrows the limit by one buffer at most before reading stops.
        if (bytes.size() > limit) {
            ::close(fd);
            return fail(Errc::too_large, "it is larger than " + std::to_string(limit) + " bytes");
        }
    }
    ::close(fd);
    return std::optional<std::string>(std::move(bytes));
}

Result<void> replace_file(const std::filesystem::path &file, std::string_view bytes) {
    const std::filesystem::path folder = file.parent_path();
    // The temporary file shares the target's folder because rename() cannot cross file systems.
    // For config.txt the template is ".config.txt.lcdhat-XXXXXX".
    std::string name = (folder / ("." + file.filename().string() + ".lcdhat-XXXXXX")).string();
    // mkostemp() writes the chosen name over the six X's, so it needs a writable, null-terminated
    // copy; later steps must use `temp`, not `name`.
    std::vector<char> temp(name.begin(), name.end());
    temp.push_back('\0');
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        return fail(Errc::io, "cannot write beside it (" + reason(errno) + ")");
    }
    const auto give_up = [&](const std::string &what, int error) -> Result<void> {
        ::close(fd);
        ::unlink(temp.data());
        // A full disk is told apart as too_large. `error` was passed in by value, so the close and
        // unlink above cannot disturb it.
        return fail(error == ENOSPC ? Errc::too_large : Errc::io,
                    what + " (" + reason(error) + "): the file is as it was");
    };
    ::fchmod(fd, 0644);  // mkostemp makes it 0600; no permissions to keep on FAT anyway
    // write() may take only part of the data, so each pass continues from `done`. Empty `bytes`
    // skip the loop and leave an empty file.
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        // A write that takes nothing is treated as a full disk; going round again could loop
        // forever.
        if (put <= 0) {
            return give_up("cannot write the new file", put < 0 ? errno : ENOSPC);
        }
        done += static_cast<std::size_t>(put);
    }
    // The data must be on the disk before the rename, or a power cut could leave the final name
    // pointing at incomplete contents.
    if (::fsync(fd) != 0) {
        return give_up("cannot flush the new file", errno);
    }
    // give_up is not used from here on: it would close `fd` a second time, and Linux releases the
    // descriptor even when close() reports an error.
    if (::close(fd) != 0) {
        const int e = errno;
        ::unlink(temp.data());
        return fail(Errc::io,
                    "cannot close the new file (" + reason(e) + "): the file is as it was");
    }
    if (::rename(temp.data(), file.c_str()) != 0) {
        const int e = errno;
        ::unlink(temp.data());
        return fail(Errc::io, "cannot rename the new file over it (" + reason(e) +
                                  "): the file is as it was");
    }
    sync_folder(folder);
    return {};
}

Result<void> remove_file(const std::filesystem::path &file) {
    // A file that is already gone counts as removed, so calling this twice succeeds.
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
        return fail(Errc::io, "cannot remove it (" + reason(errno) + ")");
    }
    sync_folder(file.parent_path());
    return {};
}

}  // namespace lcdhat::setup
