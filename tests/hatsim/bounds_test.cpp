// The key script's bounds in whole runs: an endless input refused in a moment with little memory,
// the size bound exact, a bad line refused while the writer of a FIFO still holds it open, and
// the board's own reading of HATSIM_KEYS bounded in the same way.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include "sim/sim.h"
#include "tests/hatsim/run_support.h"
#include "tests/support/files.h"

namespace {

using namespace hatsimtest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A finished run with its wall time and peak memory (the largest resident set of hatsim and of
// the programs it waited for).
struct Measured {
    RunResult result;
    double seconds = 0;
    long peak_kib = 0;
};

class ScriptBounds : public HatsimRun {
protected:
    Measured measured(std::vector<std::string> args) const {
        const auto started = Clock::now();
        const pid_t pid = start(std::move(args));
        int status = 0;
        rusage usage{};
        EXPECT_EQ(wait4(pid, &status, 0, &usage), pid);
        Measured m;
        m.seconds = std::chrono::duration<double>(Clock::now() - started).count();
        m.peak_kib = usage.ru_maxrss;
        m.result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        m.result.out = out();
        m.result.err = err();
        return m;
    }
};

struct EndlessCase {
    const char *device;
    const char *says;  // the start of hatsim's message
};
void PrintTo(const EndlessCase &c, std::ostream *os) {
    *os << c.device;
}

class EndlessScript : public ScriptBounds, public testing::WithParamInterface<EndlessCase> {};

TEST_P(EndlessScript, IsRefusedWithinASecondInLittleMemory) {
    const Measured m = measured({"--keys", GetParam().device, "--", scenarios_path(), "keys", "1"});
    EXPECT_EQ(m.result.status, 2) << m.result.err;
    EXPECT_TRUE(m.result.err.starts_with(GetParam().says)) << m.result.err;
    EXPECT_EQ(m.result.out, "") << "the program was started";
    EXPECT_LT(m.seconds, 1.0);
    EXPECT_LT(m.peak_kib, 100 * 1024);
}

INSTANTIATE_TEST_SUITE_P(Devices, EndlessScript,
                         testing::Values(
                             // The first line is NUL bytes without end: refused at its first
                             // piece.
                             EndlessCase{"/dev/zero", R"(/dev/zero:1: bad time '\x00\x00)"},
                             // Random bytes make a bad line within the first lines.
                             EndlessCase{"/dev/urandom", "/dev/urandom:"}),
                         [](const testing::TestParamInfo<EndlessCase> &info) {
                             return std::string(info.param.device + 5);
                         });

// A script of exactly `size` bytes that presses K1 once: the events, then comment lines.
std::string script_of_size(std::size_t size) {
    std::string text = "0.10 press K1\n0.20 release K1\n";
    const std::string comment = "# " + std::string(1022, '-') + "\n";
    while (text.size() + comment.size() <= size) {
        text += comment;
    }
    text += std::string(size - text.size(), '\n');
    return text;
}

TEST_F(ScriptBounds, AScriptOfTheBoundIsTakenAndOneByteMoreIsRefused) {
    const std::string under = file("under.keys", script_of_size(hatsim::key_script_max_bytes));
    const RunResult taken =
        hatsim({"--keys", under, "--until", "0.5", "--", scenarios_path(), "keys", "1"});
    EXPECT_EQ(taken.status, 0) << taken.err;
    EXPECT_NE(taken.out.find("K1 down\nK1 up\n"), std::string::npos) << taken.out;

    const std::string over = file("over.keys", script_of_size(hatsim::key_script_max_bytes + 1));
    const RunResult refused =
        hatsim({"--keys", over, "--until", "0.5", "--", scenarios_path(), "keys", "1"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "hatsim: key script '" + over + "' is longer than 64 MiB\n");
    EXPECT_EQ(refused.out, "");
}

TEST_F(ScriptBounds, AnEndlessStreamOfGoodLinesIsRefusedAtTheBound) {
    const fs::path fifo = work_ / "keys.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The writer writes good lines until hatsim closes its end; its write then fails with EPIPE
    // (SIGPIPE blocked in its thread alone, so that hatsim inherits nothing of it).
    std::thread writer([&fifo] {
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        std::string lines;
        for (int i = 0; i < 4096; ++i) {
            lines += "1.5 press UP\n";
        }
        while (::write(fd, lines.data(), lines.size()) > 0) {
        }
        ::close(fd);
    });
    const Measured m = measured({"--keys", fifo.string(), "--", scenarios_path(), "keys", "1"});
    writer.join();
    EXPECT_EQ(m.result.status, 2);
    EXPECT_EQ(m.result.err, "hatsim: key script '" + fifo.string() + "' is longer than 64 MiB\n");
}

struct EarlyCase {
    const char *name;
    std::string text;  // written to the FIFO, which then stays open
    std::string message;
};
void PrintTo(const EarlyCase &c, std::ostream *os) {
    *os << c.name;
}

class EarlyFault : public ScriptBounds, public testing::WithParamInterface<EarlyCase> {};

TEST_P(EarlyFault, IsRefusedWhileTheWriterStillHoldsTheFifo) {
    const fs::path fifo = work_ / "keys.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> done = false;
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::write(fd, GetParam().text.data(), GetParam().text.size()),
                  static_cast<ssize_t>(GetParam().text.size()));
        // Held open until the run is over, or for 30 s: a reader waiting for the end waits that
        // long.
        const auto until = Clock::now() + 30s;
        while (!done && Clock::now() < until) {
            std::this_thread::sleep_for(10ms);
        }
        ::close(fd);
    });
    const Measured m = measured({"--keys", fifo.string(), "--", scenarios_path(), "keys", "1"});
    done = true;
    writer.join();
    EXPECT_EQ(m.result.status, 2);
    EXPECT_EQ(m.result.err, fifo.string() + ":" + GetParam().message + "\n");
    EXPECT_LT(m.seconds, 10.0) << "the script was read on to its end";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, EarlyFault,
    testing::Values(
        EarlyCase{"nul", std::string("0.1 press K1\n0.2 rel\0", 21),
                  R"(2: unknown action 'rel\x00' (press, release or glitch))"},
        EarlyCase{"bad_event", "0.1 press K1\n0.2 press K9\n0.3", "2: unknown key 'K9'"},
        EarlyCase{"long_line", "0.1 press K1 " + std::string(5000, 'x'),
                  "1: line longer than 4096 bytes before any comment, starting '0.1 press K1 " +
                      std::string(27, 'x') + "'..."}),
    [](const testing::TestParamInfo<EarlyCase> &info) { return std::string(info.param.name); });

// The board's own reading, for a program started with HATSIM_KEYS and no hatsim.
TEST_F(ScriptBounds, TheBoardRefusesAnEndlessScriptOfItsOwn) {
    testsupport::Command c{.argv = {scenarios_path(), "keys", "1"},
                           .cwd = work_.path(),
                           .env = {"HATSIM=1", "HATSIM_KEYS=/dev/zero"}};
    const auto started = Clock::now();
    const RunResult r = testsupport::run(c);
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - started).count(), 1.0);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.starts_with(R"(lcdhat: /dev/zero:1: bad time '\x00\x00)")) << r.err;
}

}  // namespace
