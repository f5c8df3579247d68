// The README's first command for lcdhat-x, in a real terminal: `hatsim --terminal -- lcdhat-x --
// xterm ...` in tmux, the board's keys typed on the terminal's keyboard (1 and 2 for K1 and K2,
// Return for Center), and what they typed reaching the program in xterm.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/app/support.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
constexpr const char *tmux_program = "/usr/bin/tmux";

class Tmux {
public:
    explicit Tmux(const fs::path &dir) : socket_((dir / "tmux.sock").string()) {}
    ~Tmux() { run({"kill-server"}); }
    testsupport::RunResult run(std::vector<std::string> args) const {
        args.insert(args.begin(), {tmux_program, "-S", socket_, "-f", "/dev/null"});
        return testsupport::run({.argv = args});
    }

private:
    std::string socket_;
};

template <typename Done>
bool wait_until(Done done, std::chrono::seconds patience) {
    const auto until = std::chrono::steady_clock::now() + patience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

TEST(XTerminal, TheBoardsKeysTypeIntoXtermShownInTheTerminal) {
    if (!fs::exists(tmux_program)) {
        GTEST_SKIP() << "tmux not installed";
    }
    const testsupport::TempDir dir;
    const Tmux tmux(dir.path());
    const std::string command =
        "cd '" + dir.path().string() + "' && " + apptest::built("hatsim") +
        " --terminal --frames frames -- " + apptest::built("lcdhat-x") +
        " --keys K1=h,K2=i -- xterm -fa Monospace -fs 9 -e sh -c 'read l; echo \"$l\" > typed'"
        "; echo \"ended $?\" > status; sleep 60";
    ASSERT_EQ(tmux.run({"new-session", "-d", "-s", "t", "-x", "250", "-y", "80", command}).status,
              0);
    // The terminal on the panel: a frame (lcdhat-x's picture of the bare screen, black, is no
    // frame of its own: it looks as the dark panel before it).
    ASSERT_TRUE(wait_until(
        [&] { return fs::exists(dir / "frames") && !apptest::frames_in(dir / "frames").empty(); },
        60s));
    std::this_thread::sleep_for(1s);
    for (const char *key : {"1", "2", "Enter"}) {
        ASSERT_EQ(tmux.run({"send-keys", "-t", "t", key}).status, 0);
        std::this_thread::sleep_for(400ms);  // each key is held for 150 ms
    }
    ASSERT_TRUE(wait_until([&] { return fs::exists(dir / "status"); }, 60s))
        << tmux.run({"capture-pane", "-p", "-t", "t"}).out;
    EXPECT_EQ(testsupport::read_file(dir / "typed"), "hi\n");
    EXPECT_EQ(testsupport::read_file(dir / "status"), "ended 0\n");  // xterm's own end
}

}  // namespace
