// Standard output moved with dup2: to a temporary file that is read back, or to /dev/null.
#include "tests/support/stdout_capture.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>

namespace testsupport {

namespace {

// Both public classes rest on StdoutRedirect, which keeps a duplicate of the old descriptor 1 and
// puts it back on destruction. The C++ and C buffers are flushed before each switch and before
// each reading, so that text lands on the side where it was printed.
void flush_stdout() {
    std::cout.flush();
    std::fflush(stdout);
}

int checked(int fd, const char *what) {
    if (fd < 0) {
        throw std::runtime_error(std::string("cannot ") + what);
    }
    return fd;
}

// An unnamed file: opened, then unlinked at once.
int anonymous_file() {
    std::string name = (std::filesystem::temp_directory_path() / "lcdhat-stdout-XXXXXX").string();
    const int fd = checked(mkstemp(name.data()), "make a file for standard output");
    unlink(name.c_str());
    return fd;
}

}  // namespace

StdoutRedirect::StdoutRedirect(int target) : target_{target} {
    flush_stdout();
    saved_ = dup(STDOUT_FILENO);
    // The destructor does not run when a constructor throws, so both descriptors are closed here.
    if (saved_ < 0 || dup2(target_, STDOUT_FILENO) < 0) {
        if (saved_ >= 0) {
            close(saved_);
        }
        close(target_);
        throw std::runtime_error("cannot redirect standard output");
    }
}

StdoutRedirect::~StdoutRedirect() {
    flush_stdout();
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    close(target_);
}

// file_ is declared before redirect_, so the file exists by the time it is passed on.
CapturedStdout::CapturedStdout() : file_{anonymous_file()}, redirect_{file_} {}

std::string CapturedStdout::text() const {
    flush_stdout();
    std::string out;
    char buf[4096];
    off_t at = 0;
    // pread leaves the file offset alone. Descriptor 1 shares that offset, so later output still
    // goes to the end and text() can be called repeatedly.
    for (ssize_t n; (n = pread(file_, buf, sizeof buf, at)) > 0; at += n) {
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

QuietStdout::QuietStdout() : redirect_{checked(open("/dev/null", O_WRONLY), "open /dev/null")} {}

}  // namespace testsupport
