// Standard output taken away from the terminal while an object lives: kept for the test to read
// (CapturedStdout, output_of) or thrown away (QuietStdout, for benchmarks of code that prints).
// Both move file descriptor 1, so that printf, std::cout and the C library all follow.
#pragma once

#include <string>

namespace testsupport {

// Points file descriptor 1 at `target` (flushing what is buffered first) and back at the end;
// owns `target` and closes it then. Throws std::runtime_error where it cannot.
class StdoutRedirect {
public:
    explicit StdoutRedirect(int target);
    ~StdoutRedirect();
    StdoutRedirect(const StdoutRedirect &) = delete;
    StdoutRedirect &operator=(const StdoutRedirect &) = delete;

private:
    int target_;
    int saved_;
};

// Standard output goes to an unnamed temporary file; text() gives everything printed so far.
class CapturedStdout {
public:
    CapturedStdout();

    std::string text() const;

private:
    int file_;  // owned by redirect_
    StdoutRedirect redirect_;
};

// Standard output goes to /dev/null.
class QuietStdout {
public:
    QuietStdout();

private:
    StdoutRedirect redirect_;
};

// Everything call() prints on standard output. The callable is taken by value: a plain function
// arrives as a pointer, never as a reference to a function (which UBSan reports as misaligned
// where Thumb code sets bit 0 of function addresses).
template <typename Call>
std::string output_of(Call call) {
    const CapturedStdout captured;
    call();
    return captured.text();
}

}  // namespace testsupport
