// The core's Board, Panel and Keys while the kernel's display driver has the panel: SPI device
// 0.0 gone and the lines held, with a root folder that shows lcdhat-setup's block in
// config.txt or the panel's DRM device. The refusals say so and how to get the panel back,
// are logged once, print nothing; without those signs every refusal is what it was.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "lcdhat/board.h"
#include "lcdhat/kernel_route.h"
#include "lcdhat/keys.h"
#include "lcdhat/panel.h"
#include "lcdhat/wiring.h"
#include "sim/sim.h"
#include "tests/support/board.h"
#include "tests/support/files.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/temp_dir.h"

namespace {

using lcdhat::Board;
using lcdhat::Errc;

enum class Sign { none, block_in_config, block_in_old_config, drm_device, other_drm_device };

// A system's root as lcdhat-setup leaves it (or not): config.txt with or without the block,
// /sys/class/drm with the panel's card bound to the kernel's driver, or another card.
class Root {
public:
    explicit Root(Sign sign) {
        const std::string plain = "dtparam=audio=on\ncamera_auto_detect=1\n";
        const std::string block = plain + std::string(lcdhat::kernel_block_begin) +
                                  "\r\n[all]\r\ndtparam=spi=on\r\n" +
                                  std::string(lcdhat::kernel_block_end) + "\r\n";
        std::filesystem::create_directories(dir_.path() / "boot/firmware");
        switch (sign) {
            case Sign::none:
                testsupport::write_file(dir_.path() / "boot/firmware/config.txt", plain);
                break;
            case Sign::block_in_config:
                testsupport::write_file(dir_.path() / "boot/firmware/config.txt", block);
                break;
            case Sign::block_in_old_config:
                std::filesystem::remove(dir_.path() / "boot/firmware");
                testsupport::write_file(dir_.path() / "boot/config.txt", block);
                break;
            case Sign::drm_device:
                card("card1", "panel-mipi-dbi-spi");
                break;
            case Sign::other_drm_device:
                card("card0", "vc4-drm");
                break;
        }
    }
    const std::filesystem::path &path() const { return dir_.path(); }

private:
    void card(const std::string &name, const std::string &driver) {
        const auto drivers = dir_.path() / "sys/bus/spi/drivers" / driver;
        const auto device = dir_.path() / "sys/devices/platform/spi0.0";
        std::filesystem::create_directories(drivers);
        std::filesystem::create_directories(device);
        std::filesystem::create_symlink(drivers, device / "driver");
        std::filesystem::create_directories(dir_.path() / "sys/class/drm" / name);
        std::filesystem::create_directory_symlink(device,
                                                  dir_.path() / "sys/class/drm" / name / "device");
    }
    testsupport::TempDir dir_;
};

struct Logged {
    std::vector<std::string> warnings;
    int others = 0;
};

lcdhat::BoardOptions options_for(const Root &root, Logged &logged) {
    lcdhat::BoardOptions options;
    options.root = root.path();
    options.family = lcdhat::PiFamily::earlier;
    options.log = [&logged](lcdhat::LogLevel level, std::string_view text) {
        if (level == lcdhat::LogLevel::warning) {
            logged.warnings.emplace_back(text);
        } else {
            ++logged.others;
        }
    };
    return options;
}

void reset_board(bool spi) {
    hatsim::BoardConfig config = testsupport::board_with_chips({0});
    config.spi_present = spi;
    hatsim::reset(config);
}

struct SignCase {
    const char *what;
    Sign sign;
    bool kernel;  // the kernel's display driver has the panel
    friend void PrintTo(const SignCase &c, std::ostream *os) { *os << c.what; }
};

class KernelSigns : public testing::TestWithParam<SignCase> {};

// SPI that does not open, and the panel's and the keys' lines that another holds (the kernel's
// drivers, here a second handle on the chip): kernel_driver with the way back where a sign is
// there, with lgpio's code kept; not_found and busy as before where none is.
TEST_P(KernelSigns, SpiAndBusyLinesAreTheKernelsOnlyWhereItHasThePanel) {
    const SignCase &c = GetParam();
    const Root root(c.sign);
    reset_board(/*spi=*/false);
    Logged logged;
    auto held = Board::open(options_for(root, logged));  // what the kernel's drivers hold
    ASSERT_TRUE(held) << held.error().message;
    ASSERT_TRUE(held->claim_output(lcdhat::wiring::pin_reset));
    ASSERT_TRUE(held->claim_input(lcdhat::key_gpio(lcdhat::Key::UP)));

    auto board = Board::open(options_for(root, logged));
    ASSERT_TRUE(board) << board.error().message;
    const std::string printed = testsupport::output_of([&] {
        const auto spi =
            board->open_spi(lcdhat::wiring::spi_device, lcdhat::wiring::spi_channel, 8'000'000);
        ASSERT_FALSE(spi);
        EXPECT_EQ(spi.error().lgpio, hatsim::error::spi_open_failed);
        const auto output = board->claim_output(lcdhat::wiring::pin_reset);
        ASSERT_FALSE(output);
        const int up = lcdhat::key_gpio(lcdhat::Key::UP);
        const auto input = board->claim_input(up);
        ASSERT_FALSE(input);
        const std::vector<int> keys{lcdhat::key_gpio(lcdhat::Key::K1), up};
        const auto group = board->claim_inputs(keys);
        ASSERT_FALSE(group);
        for (const auto *e : {&output.error(), &input.error(), &group.error()}) {
            EXPECT_EQ(e->lgpio, hatsim::error::gpio_busy);
        }
        if (c.kernel) {
            for (const auto *e : {&spi.error(), &output.error(), &input.error(), &group.error()}) {
                EXPECT_EQ(e->code, Errc::kernel_driver);
                EXPECT_EQ(e->message, lcdhat::kernel_route_message());
            }
        } else {
            EXPECT_EQ(spi.error().code, Errc::not_found);
            EXPECT_NE(spi.error().message.find("raspi-config"), std::string::npos);
            for (const auto *e : {&output.error(), &input.error(), &group.error()}) {
                EXPECT_EQ(e->code, Errc::busy) << e->message;
            }
        }
        // A refusal that is no line held stays what it was.
        const auto bad = board->claim_output(99);
        ASSERT_FALSE(bad);
        EXPECT_NE(bad.error().code, Errc::kernel_driver);
    });
    EXPECT_EQ(printed, "");
    EXPECT_EQ(logged.warnings, c.kernel ? std::vector<std::string>{lcdhat::kernel_route_message()}
                                        : std::vector<std::string>{})
        << "said once, however often refused";
}

INSTANTIATE_TEST_SUITE_P(
    Roots, KernelSigns,
    testing::Values(SignCase{"no sign", Sign::none, false},
                    SignCase{"block in /boot/firmware/config.txt", Sign::block_in_config, true},
                    SignCase{"block in /boot/config.txt", Sign::block_in_old_config, true},
                    SignCase{"the panel's DRM device", Sign::drm_device, true},
                    SignCase{"another DRM device", Sign::other_drm_device, false}),
    [](const testing::TestParamInfo<SignCase> &info) {
        std::string name = info.param.what;
        for (char &ch : name) {
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return name;
    });

// Panel::open and Keys::open pass the Board's answer on: kernel_driver, nothing printed.
TEST(KernelHasThePanel, PanelAndKeysOpenFailWithTheWayBack) {
    const Root root(Sign::block_in_config);
    reset_board(/*spi=*/false);
    Logged logged;
    auto board = Board::open_shared(options_for(root, logged));
    ASSERT_TRUE(board) << board.error().message;
    const std::string printed = testsupport::output_of([&] {
        const auto panel = lcdhat::Panel::open(*board);
        ASSERT_FALSE(panel);
        EXPECT_EQ(panel.error().code, Errc::kernel_driver);
        EXPECT_EQ(panel.error().message, lcdhat::kernel_route_message());
    });
    EXPECT_EQ(printed, "");

    // The keys' lines held as gpio-keys holds them, on a handle of its own.
    auto held = Board::open(options_for(root, logged));
    ASSERT_TRUE(held);
    for (const lcdhat::KeyLine &line : lcdhat::key_lines) {
        ASSERT_TRUE(held->claim_input(line.gpio));
    }
    const auto keys = lcdhat::Keys::open(*board);
    ASSERT_FALSE(keys);
    EXPECT_EQ(keys.error().code, Errc::kernel_driver);
    EXPECT_NE(keys.error().message.find(lcdhat::kernel_route_message()), std::string::npos);
    EXPECT_EQ(logged.warnings, std::vector<std::string>{lcdhat::kernel_route_message()})
        << "once for the Board, though both the panel and the keys were refused";
}

}  // namespace
