// The live link from the board in a program to hatsim's views: the view published with the
// backlight's light on it, and published again when only the light changes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "board/lgpio_api.h"
#include "sim/png.h"
#include "tests/sim/wired_panel.h"
#include "tools/hatsim/link_host.h"

namespace {

using hatsim_tool::LinkHost;

// A program on a board linked to `host`: the panel brought up and filled red at the bring-up's
// 90 %, then the backlight's PWM set to `duty` percent and run for a few milliseconds.
pid_t program(const LinkHost &host, float duty) {
    const pid_t pid = fork();
    if (pid != 0) {
        return pid;
    }
    const std::string setting = host.setting();
    const std::size_t eq = setting.find('=');
    setenv("HATSIM", "1", 1);
    setenv(setting.substr(0, eq).c_str(), setting.substr(eq + 1).c_str(), 1);
    const int chip = lgGpiochipOpen(0);
    const simtest::WiredPanel wired(chip);
    wired.bring_up();
    wired.fill(0xF800);
    lgTxPwm(chip, simtest::backlight_line, 1000.0f, duty, 0, 0);
    lguSleep(0.005);
    lguSleep(0.005);
    _exit(0);
}

TEST(Link, TheViewCarriesTheBacklightsLight) {
    struct Case {
        float duty;
        std::uint32_t light;
    };
    for (const Case c : {Case{50, 5000}, Case{0, 0}, Case{100, 10000}}) {
        SCOPED_TRACE(c.duty);
        std::string error;
        std::optional<LinkHost> host = LinkHost::make(&error);
        ASSERT_TRUE(host) << error;
        const pid_t pid = program(*host, c.duty);
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        std::vector<std::uint16_t> view;
        ASSERT_TRUE(host->copy_view(view));
        EXPECT_EQ(host->light(), c.light);
        EXPECT_EQ(host->frame(), 1u) << "the light's change published the same window again";
        EXPECT_EQ(view, std::vector<std::uint16_t>(view.size(), 0xF800));
        EXPECT_FALSE(host->copy_view(view)) << "nothing new since";
    }
}

}  // namespace
