// Sends standard output to /dev/null for the lifetime of the object: for benchmarks of code
// that prints console lines, so that the benchmark's own report stays readable.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace testsupport {

class QuietStdout {
public:
    QuietStdout() : saved_{(std::fflush(stdout), dup(STDOUT_FILENO))} {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }
    QuietStdout(const QuietStdout &) = delete;
    QuietStdout &operator=(const QuietStdout &) = delete;

private:
    int saved_;
};

}  // namespace testsupport
