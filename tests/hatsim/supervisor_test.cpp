// The views' supervisor: the program waited for on its own thread, and the ladder that ends a
// program which does not end when the board is asked: SIGTERM after the first grace, SIGKILL
// after the second, nothing more once it has ended. The ladder is driven with times of the
// test's choosing, so that no case waits for a grace to pass.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>

#include "tools/hatsim/supervisor.h"

namespace {

using hatsim_tool::LinkHost;
using hatsim_tool::Supervisor;
using namespace std::chrono_literals;

enum class Child { exits, ends_on_term, ignores_term };

pid_t start(Child kind) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (kind == Child::exits) {
            _exit(3);
        }
        signal(SIGTERM, kind == Child::ignores_term ? SIG_IGN : SIG_DFL);
        for (;;) {
            pause();
        }
    }
    return pid;
}

bool ends_within(const Supervisor &s, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!s.program_ended() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(5ms);
    }
    return s.program_ended();
}

struct LadderCase {
    const char *name;
    Child child;
    int signal;     // that ended the child, 0 where it exited
    int exit_code;  // where it exited
};

TEST(Supervisor, EndsAProgramThatDoesNotEndByItselfStepByStep) {
    for (const LadderCase c : {LadderCase{"exits", Child::exits, 0, 3},
                               LadderCase{"ends on SIGTERM", Child::ends_on_term, SIGTERM, 0},
                               LadderCase{"ignores SIGTERM", Child::ignores_term, SIGKILL, 0}}) {
        SCOPED_TRACE(c.name);
        std::string error;
        std::optional<LinkHost> link = LinkHost::make(&error);
        ASSERT_TRUE(link) << error;
        Supervisor s(std::move(*link));
        const pid_t pid = start(c.child);
        ASSERT_GT(pid, 0);
        std::atomic<int> woken{0};
        s.wait_for(pid, [&] { ++woken; });
        if (c.child == Child::exits) {
            ASSERT_TRUE(ends_within(s, 5000ms));
        } else {
            std::this_thread::sleep_for(100ms);  // the child's signal set-up
        }

        EXPECT_FALSE(s.turn_limit().has_value()) << "no turn limit before the run ends";
        const auto asked = Supervisor::clock::now();
        EXPECT_TRUE(s.end_run());
        EXPECT_FALSE(s.end_run()) << "the board is asked once";
        EXPECT_EQ(s.turn_limit(), Supervisor::poll_while_ending);

        // Within the first grace nothing is sent.
        s.press_on(asked + Supervisor::grace_before_term - 100ms);
        EXPECT_FALSE(ends_within(s, 100ms) && c.child != Child::exits);
        s.press_on(asked + Supervisor::grace_before_term + 100ms);  // SIGTERM
        const bool ended_by_term = ends_within(s, c.signal == SIGTERM ? 5000ms : 200ms);
        EXPECT_EQ(ended_by_term, c.child != Child::ignores_term);
        s.press_on(asked + Supervisor::grace_before_term + Supervisor::grace_before_kill + 100ms);

        const int status = s.finish();
        EXPECT_TRUE(s.program_ended());
        EXPECT_EQ(woken.load(), 1);
        if (c.signal != 0) {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), c.signal);
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), c.exit_code);
        }
    }
}

}  // namespace
