// hatsim's tests of whole runs: the private temporary folder, the programs, waiting.
#include "tests/hatsim/run_support.h"

#include <signal.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "tests/support/files.h"

namespace hatsimtest {

namespace {

// Under qemu-user the emulator itself is a program of the build machine that the kernel starts
// with the program's environment, and its own loader says that it cannot preload the target's
// board library. That line is the emulator's, never the program's or hatsim's: it is left out.
std::string without_emulator_lines(std::string text) {
#ifdef LCDHAT_UNDER_EMULATOR
    constexpr std::string_view noise = "ERROR: ld.so: object ";
    std::string kept;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        // One past the newline, so that a kept line keeps its own; a last line without a newline
        // runs to the end of the text.
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string_view line(text.data() + at, end - at);
        // Both marks have to be there: another message of the loader, about a library that is not
        // preloaded, stays in the text and can fail a test.
        if (!(line.starts_with(noise) && line.find("from LD_PRELOAD") != std::string_view::npos)) {
            kept += line;
        }
        at = end;
    }
    return kept;
#else
    return text;
#endif
}

}  // namespace

std::string hatsim_path() {
    return LCDHAT_BINARY_DIR "/hatsim";
}

std::string scenarios_path() {
    return HATSIM_SCENARIOS;
}

// work_ has to be constructed before tmp_, whose path is built from it. TearDown lists this
// folder, so it must exist even if the test runs nothing.
HatsimRun::HatsimRun() : tmp_(work_ / "tmp") {
    fs::create_directory(tmp_);
}

void HatsimRun::TearDown() {
    EXPECT_EQ(names_in(tmp_), std::vector<std::string>{}) << "left in the temporary folder";
}

testsupport::Command HatsimRun::command(std::vector<std::string> args) const {
    args.insert(args.begin(), hatsim_path());
    return {.argv = args, .cwd = work_.path(), .env = {"TMPDIR=" + tmp_.string()}};
}

RunResult HatsimRun::hatsim(std::vector<std::string> args) const {
    RunResult r = testsupport::run(command(std::move(args)));
    r.err = without_emulator_lines(std::move(r.err));
    return r;
}

// Returns while hatsim still runs; the caller waits for the pid. Until then out() and err() give
// only what has been written so far.
pid_t HatsimRun::start(std::vector<std::string> args) const {
    return testsupport::start(command(std::move(args)), work_ / "out", work_ / "err");
}

std::string HatsimRun::out() const {
    return testsupport::read_file(work_ / "out");
}

std::string HatsimRun::err() const {
    return without_emulator_lines(testsupport::read_file(work_ / "err"));
}

std::string HatsimRun::file(std::string_view name, std::string_view text) const {
    testsupport::write_file(work_ / name, text);
    return (work_ / name).string();
}

// Reads the whole file again at each look, so a line written before the call is found too. Returns
// what follows the prefix: "ready 123" with prefix "ready " gives "123"; after the timeout, an
// empty string.
std::string wait_for_line(const fs::path &file, std::string_view prefix,
                          std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    do {
        std::istringstream lines(testsupport::read_file(file));
        std::string line;
        while (std::getline(lines, line)) {
            // getline reaches the end of the file only on a line without its newline, so a
            // half-written "ready 12" of "ready 1234" is not taken for a pid.
            if (line.starts_with(prefix) && !lines.eof()) {  // a whole line
                return line.substr(prefix.size());
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < until);
    return "";
}

// Looks at least once, so a timeout of 0 asks whether the process has ended already.
bool ends_within(pid_t pid, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    do {
        const std::string text = testsupport::read_file("/proc/" + std::to_string(pid) + "/stat");
        // The state letter stands two past the last ')': the program's name, in parentheses before
        // it, may itself hold spaces or parentheses, as in "7 (a) b) Z 1".
        const std::size_t close = text.rfind(')');
        // Gone, or a zombie: ended, waiting for whichever process adopted it to reap it.
        if (close == std::string::npos || text.substr(close + 2, 1) == "Z") {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

// Counts every entry directly in the folder, files under temporary names too.
bool holds_files(const fs::path &dir, std::size_t count, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    do {
        std::error_code ec;
        std::size_t found = 0;
        // A folder that does not exist yet only sets ec and counts as empty, so the wait can begin
        // before the program creates it.
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            ++found;
        }
        if (found >= count) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

// Sorted because a directory is listed in no fixed order and callers compare the result with a
// list. Throws if the folder cannot be opened.
std::vector<std::string> names_in(const fs::path &dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry &e : fs::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace hatsimtest
