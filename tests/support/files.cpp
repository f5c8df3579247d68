// Whole files read and written.
#include "tests/support/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

namespace testsupport {

std::string read_file(const std::filesystem::path &file) {
    // Plain read(): a file under /proc whose process ends during the read fails with ESRCH,
    // which reads as empty here, where a stream buffer's iterator would throw.
    std::string text;
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return text;
    }
    char chunk[65536];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got > 0) {
            text.append(chunk, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            if (got < 0) {
                text.clear();
            }
            break;
        }
    }
    close(fd);
    return text;
}

bool write_file(const std::filesystem::path &file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return !out.fail();
}

}  // namespace testsupport
