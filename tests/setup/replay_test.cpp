// The firmware file as the kernel's panel-mipi-dbi driver uses it, replayed on the simulated
// ST7789: the reset, the file's commands with their delays, then pictures written as the driver
// writes them (the damaged rectangle's column and row address plus the overlay's offsets,
// memory write, RGB565 high byte first). The panel must end as the library's own bring-up
// leaves it and show each picture upright, unshifted, in every rotation. Also the file read
// back by the driver's rules, good files and bad.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/setup/firmware.h"
#include "gui/lcd_gui.h"
#include "lcdhat/geometry.h"
#include "legacy/lcd_1inch3.h"
#include "sim/sim.h"
#include "sim/st7789.h"
#include "tests/support/board.h"

namespace {

using lcdhat::Rect;
using lcdhat::setup::FirmwareCommand;

constexpr int size = lcdhat::panel_width;

// A picture in which every pixel differs from its neighbours and from the pixels of every turn
// of it, so that a turn, a mirror or a shift of even one pixel shows.
std::uint16_t picture_a(int x, int y) {
    return lcdhat::rgb565(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                          static_cast<std::uint8_t>(x < 120 ? 0x40 : 0xC0));
}
// A second picture, unlike the first everywhere.
std::uint16_t picture_b(int x, int y) {
    return static_cast<std::uint16_t>(~picture_a(x, y));
}

// Where pixel (x, y) of the picture appears on the panel as the board is held, with the picture
// turned clockwise by `rotation` degrees.
struct Point {
    int x, y;
};
Point turned(int x, int y, int rotation) {
    switch (rotation) {
        case 90:
            return {size - 1 - y, x};
        case 180:
            return {size - 1 - x, size - 1 - y};
        case 270:
            return {y, size - 1 - x};
        default:
            return {x, y};
    }
}

// The kernel's driver on the simulated controller: the time it has reached, and its writes.
class KernelDriver {
public:
    explicit KernelDriver(hatsim::St7789 &panel, int x_offset, int y_offset)
        : panel_(panel), x_offset_(x_offset), y_offset_(y_offset) {}

    // The hardware reset (a short low pulse, then the 120 ms the driver waits), then the
    // firmware's commands: each delay entry waits, every other entry is its command byte with
    // DC low and its parameters with DC high.
    void enable(const std::vector<FirmwareCommand> &commands) {
        panel_.set_reset(true, time_);
        time_ += 20e-6;
        panel_.set_reset(false, time_);
        time_ += 120e-3;
        for (const FirmwareCommand &c : commands) {
            if (c.is_delay()) {
                time_ += c.params[0] * 1e-3;
                continue;
            }
            send(c.command, c.params);
        }
    }

    // One update: the damaged rectangle of the frame `picture`, at its place plus the offsets.
    template <typename Picture>
    void flush(const Rect &damage, Picture picture) {
        const auto window = [](int first, int last) {
            return std::vector<std::uint8_t>{
                static_cast<std::uint8_t>(first >> 8), static_cast<std::uint8_t>(first),
                static_cast<std::uint8_t>(last >> 8), static_cast<std::uint8_t>(last)};
        };
        send(0x2A, window(damage.x + x_offset_, damage.right() - 1 + x_offset_));
        send(0x2B, window(damage.y + y_offset_, damage.bottom() - 1 + y_offset_));
        std::vector<std::uint8_t> pixels;
        for (int y = damage.y; y < damage.bottom(); ++y) {
            for (int x = damage.x; x < damage.right(); ++x) {
                const std::uint16_t c = picture(x, y);
                pixels.push_back(static_cast<std::uint8_t>(c >> 8));
                pixels.push_back(static_cast<std::uint8_t>(c));
            }
        }
        send(0x2C, pixels);
    }

private:
    void send(std::uint8_t command, const std::vector<std::uint8_t> &params) {
        panel_.write(std::span(&command, 1), false, time_);
        if (!params.empty()) {
            panel_.write(params, true, time_);
        }
        time_ += 10e-6;
    }

    hatsim::St7789 &panel_;
    int x_offset_, y_offset_;
    double time_ = 0;
};

std::vector<FirmwareCommand> firmware_commands(int rotation) {
    const auto bytes = lcdhat::setup::build_firmware(rotation);
    EXPECT_TRUE(bytes.has_value());
    const auto commands = lcdhat::setup::parse_firmware(*bytes);
    EXPECT_TRUE(commands.has_value()) << commands.error().message;
    return commands.value_or(std::vector<FirmwareCommand>{});
}

// The panel after the kernel's driver brought it up with the firmware of a rotation.
struct Replayed {
    hatsim::St7789 panel;
    KernelDriver driver;

    explicit Replayed(int rotation)
        : driver(panel, lcdhat::setup::orientation(rotation)->x_offset,
                 lcdhat::setup::orientation(rotation)->y_offset) {
        driver.enable(firmware_commands(rotation));
    }
};

std::string warnings_of(const hatsim::St7789 &panel) {
    std::string text;
    for (const hatsim::Warning &w : panel.warnings()) {
        text += w.text + "\n";
    }
    return text;
}

// The first view pixel that is not the expected picture's, as "view (x, y) is 0x...,
// expected 0x..."; none where all are.
template <typename Expected>
std::optional<std::string> first_wrong_pixel(const hatsim::St7789 &panel, Expected expected) {
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const std::uint16_t got = panel.view_pixel(x, y, true);
            const std::uint16_t want = expected(x, y);
            if (got != want) {
                char text[96];
                std::snprintf(text, sizeof text, "view (%d, %d) is 0x%04X, expected 0x%04X", x, y,
                              got, want);
                return text;
            }
        }
    }
    return std::nullopt;
}

class EachRotation : public testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(Rotations, EachRotation, testing::ValuesIn(lcdhat::setup::rotations),
                         [](const testing::TestParamInfo<int> &info) {
                             return "rotation_" + std::to_string(info.param);
                         });

// The library's own bring-up on the simulated board: its SPI writes with the DC line's level,
// and the times of its commands.
struct LibraryBringUp {
    struct Sent {
        double time;
        std::uint8_t command;
        std::vector<std::uint8_t> params;
    };
    std::vector<Sent> sent;  // each command with its parameters, up to DISPON
    hatsim::St7789 panel;    // the same writes on a controller of its own

    LibraryBringUp() {
        testsupport::bring_up();
        panel.set_reset(true, 0);
        panel.set_reset(false, 1e-3);
        for (const hatsim::TraceEntry &e : hatsim::trace()) {
            if (e.call != hatsim::Call::SpiWrite) {
                continue;
            }
            // What follows DISPON is the library's first picture, not its bring-up.
            if (e.dc == 0 && !sent.empty() && sent.back().command == 0x29) {
                break;
            }
            // The library's writes start after its reset; its clock starts before it.
            panel.write(e.bytes, e.dc == 1, 1.0 + e.time);
            if (e.dc == 0) {
                for (const std::uint8_t b : e.bytes) {
                    sent.push_back({e.time, b, {}});
                }
            } else if (!sent.empty()) {
                sent.back().params.insert(sent.back().params.end(), e.bytes.begin(), e.bytes.end());
            }
        }
    }
};

// The controller brought up by the firmware ends with the registers of the library's own
// bring-up: the same decoded state (sleep, display, inversion, pixel format), MADCTL differing
// in the address-order bits alone (the same byte for the library's own turn, 180), and the same
// other commands with the same parameters in the same order.
TEST(FirmwareReplay, LeavesTheControllerAsTheLibrarysBringUp) {
    const LibraryBringUp library;
    ASSERT_FALSE(library.sent.empty());
    const hatsim::PanelState lib = library.panel.state();
    constexpr std::uint8_t order_bits = 0x80 | 0x40 | 0x20;
    for (const int rotation : lcdhat::setup::rotations) {
        SCOPED_TRACE("rotation " + std::to_string(rotation));
        const Replayed kernel(rotation);
        const hatsim::PanelState k = kernel.panel.state();
        EXPECT_FALSE(k.in_reset);
        EXPECT_EQ(k.asleep, lib.asleep);
        EXPECT_EQ(k.display_on, lib.display_on);
        EXPECT_EQ(k.inverted, lib.inverted);
        EXPECT_EQ(k.colmod, lib.colmod);
        EXPECT_EQ(k.madctl & ~order_bits, lib.madctl & ~order_bits);
        if (rotation == 180) {
            EXPECT_EQ(k.madctl, lib.madctl);
        }
        const auto &ko = kernel.panel.other_commands();
        const auto &lo = library.panel.other_commands();
        ASSERT_EQ(ko.size(), lo.size());
        for (std::size_t i = 0; i < ko.size(); ++i) {
            EXPECT_EQ(ko[i].command, lo[i].command) << "command " << i;
            EXPECT_EQ(ko[i].params, lo[i].params) << "command " << i;
        }
        EXPECT_EQ(warnings_of(kernel.panel), "");
    }
}

// The file holds the library's commands in the library's order, and after each as long a delay
// as the library waits before its next command (the 255 ms entries added up).
TEST(FirmwareReplay, HoldsTheLibrarysCommandsAndWaits) {
    const LibraryBringUp library;
    for (const int rotation : lcdhat::setup::rotations) {
        SCOPED_TRACE("rotation " + std::to_string(rotation));
        struct Step {
            std::uint8_t command;
            std::vector<std::uint8_t> params;
            int delay_ms;
        };
        std::vector<Step> steps;
        for (const FirmwareCommand &c : firmware_commands(rotation)) {
            if (c.is_delay()) {
                ASSERT_FALSE(steps.empty()) << "a delay before the first command";
                steps.back().delay_ms += c.params[0];
            } else {
                steps.push_back({c.command, c.params, 0});
            }
        }
        ASSERT_EQ(steps.size(), library.sent.size());
        for (std::size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            EXPECT_EQ(steps[i].command, library.sent[i].command);
            if (steps[i].command == 0x36) {
                EXPECT_EQ(steps[i].params.size(), library.sent[i].params.size());
                EXPECT_EQ(steps[i].params[0], lcdhat::setup::orientation(rotation)->madctl);
            } else {
                EXPECT_EQ(steps[i].params, library.sent[i].params);
            }
            if (i + 1 < steps.size()) {
                const double gap_ms = (library.sent[i + 1].time - library.sent[i].time) * 1e3;
                EXPECT_GE(gap_ms + 0.5, steps[i].delay_ms);
                EXPECT_LE(gap_ms, steps[i].delay_ms + 5.0);
            }
        }
    }
}

// A whole frame appears upright with its colours, with nothing of the memory's power-on noise
// left anywhere on the panel (which a wrong offset would leave in a band of rows).
TEST_P(EachRotation, WholeFrameIsUprightAndUnshifted) {
    const int rotation = GetParam();
    Replayed replayed(rotation);
    replayed.driver.flush(lcdhat::panel_rect, picture_a);
    const auto wrong = first_wrong_pixel(replayed.panel, [rotation](int vx, int vy) {
        // The picture's pixel that lands on view (vx, vy): turned back.
        const Point back = turned(vx, vy, (360 - rotation) % 360);
        return picture_a(back.x, back.y);
    });
    EXPECT_EQ(wrong, std::nullopt);
    EXPECT_EQ(warnings_of(replayed.panel), "");
}

// Rotation 0 is the demo's upright picture: a drawing that a program of the library draws with
// the demo's turn and sends with Display looks on the panel exactly as the same drawing sent by
// the kernel's driver with the firmware of rotation 0.
TEST(FirmwareReplay, RotationZeroShowsWhatTheLibraryShowsUpright) {
    testsupport::bring_up();  // the demo's frame buffer turn, its bring-up
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            Gui_set_pix(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y),
                        picture_a(x, y));
        }
    }
    Display(Image.buf);
    const std::vector<std::uint16_t> library_view = hatsim::view();
    ASSERT_EQ(library_view.size(), std::size_t{size} * size);

    Replayed kernel(0);
    kernel.driver.flush(lcdhat::panel_rect, picture_a);
    const auto wrong = first_wrong_pixel(kernel.panel, [&](int x, int y) {
        return library_view[static_cast<std::size_t>(y) * size + static_cast<std::size_t>(x)];
    });
    EXPECT_EQ(wrong, std::nullopt);
}

// Only the damaged rectangle is sent: at each edge and corner it lands where the picture has
// it, and the rest of the panel keeps the frame before.
TEST_P(EachRotation, DamagedRectangleAtEachEdgeLandsInPlace) {
    const int rotation = GetParam();
    const struct {
        const char *where;
        Rect damage;
    } cases[] = {
        {"top edge", {60, 0, 100, 7}},       {"bottom edge", {30, 233, 150, 7}},
        {"left edge", {0, 40, 9, 120}},      {"right edge", {229, 70, 11, 90}},
        {"top-left corner", {0, 0, 1, 1}},   {"bottom-right corner", {239, 239, 1, 1}},
        {"one whole row", {0, 119, 240, 1}}, {"one whole column", {200, 0, 1, 240}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.where);
        Replayed replayed(rotation);
        replayed.driver.flush(lcdhat::panel_rect, picture_a);
        replayed.driver.flush(c.damage, picture_b);
        const Rect damage = c.damage;
        const auto wrong = first_wrong_pixel(replayed.panel, [&](int vx, int vy) {
            const Point back = turned(vx, vy, (360 - rotation) % 360);
            const bool damaged = back.x >= damage.x && back.x < damage.right() &&
                                 back.y >= damage.y && back.y < damage.bottom();
            return damaged ? picture_b(back.x, back.y) : picture_a(back.x, back.y);
        });
        EXPECT_EQ(wrong, std::nullopt);
        EXPECT_EQ(warnings_of(replayed.panel), "");
    }
}

std::vector<std::uint8_t> header() {
    std::vector<std::uint8_t> bytes{'M', 'I', 'P', 'I', ' ', 'D', 'B', 'I'};
    bytes.resize(15, 0);
    bytes.push_back(1);
    return bytes;
}

std::vector<std::uint8_t> header_with(std::initializer_list<std::uint8_t> rest) {
    auto bytes = header();
    bytes.insert(bytes.end(), rest);
    return bytes;
}

// Every rotation's file is one the driver takes: the magic, version 1, and commands that end
// with the file; each wait longer than a delay entry's 255 ms is split into entries.
TEST(FirmwareFile, BuiltFileFollowsTheDriversFormat) {
    const auto expected_header = header();
    for (const int rotation : lcdhat::setup::rotations) {
        SCOPED_TRACE("rotation " + std::to_string(rotation));
        const auto bytes = lcdhat::setup::build_firmware(rotation);
        ASSERT_TRUE(bytes.has_value());
        ASSERT_GE(bytes->size(), expected_header.size() + 2);
        EXPECT_TRUE(std::equal(expected_header.begin(), expected_header.end(), bytes->begin()));
        const auto commands = lcdhat::setup::parse_firmware(*bytes);
        ASSERT_TRUE(commands.has_value()) << commands.error().message;
        // SLPOUT's second: four delay entries right after it.
        ASSERT_GE(commands->size(), 5u);
        EXPECT_EQ((*commands)[0], (FirmwareCommand{0x11, {}}));
        for (int i = 1; i <= 3; ++i) {
            EXPECT_EQ((*commands)[static_cast<std::size_t>(i)], (FirmwareCommand{0x00, {255}}));
        }
        EXPECT_EQ((*commands)[4], (FirmwareCommand{0x00, {235}}));
    }
    EXPECT_FALSE(lcdhat::setup::build_firmware(45).has_value());
    EXPECT_FALSE(lcdhat::setup::build_firmware(-90).has_value());
}

TEST(FirmwareFile, ParserRefusesWhatTheDriverRefuses) {
    auto wrong_magic = header_with({0x29, 0});
    wrong_magic[4] = '_';
    auto no_zeros = header_with({0x29, 0});
    no_zeros[10] = 'X';
    auto version_2 = header_with({0x29, 0});
    version_2[15] = 2;
    auto version_0 = header_with({0x29, 0});
    version_0[15] = 0;
    const struct {
        const char *what;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"header only", header()},
        {"header and one byte", header_with({0x29})},
        {"wrong magic", wrong_magic},
        {"magic without its zeros", no_zeros},
        {"version 2", version_2},
        {"version 0", version_0},
        {"parameters past the end", header_with({0x3A, 2, 0x05})},
        {"count past the end", header_with({0x29, 0, 0x3A})},
        {"a byte left over", header_with({0x29, 0, 0x11, 0, 0x21})},
        {"delay without parameter", header_with({0x00, 0})},
        {"delay with two parameters", header_with({0x00, 2, 10, 10})},
    };
    for (const auto &c : cases) {
        const auto parsed = lcdhat::setup::parse_firmware(c.bytes);
        ASSERT_FALSE(parsed.has_value()) << c.what;
        EXPECT_EQ(parsed.error().code, lcdhat::Errc::bad_format) << c.what;
        EXPECT_FALSE(parsed.error().message.empty()) << c.what;
    }
}

TEST(FirmwareFile, ParserReadsCommandsDelaysAndTheLargestCount) {
    std::vector<std::uint8_t> long_params(255, 0xAB);
    auto bytes = header_with({0x11, 0, 0x00, 1, 120, 0xE0, 255});
    bytes.insert(bytes.end(), long_params.begin(), long_params.end());
    bytes.insert(bytes.end(), {0x29, 0});
    const auto parsed = lcdhat::setup::parse_firmware(bytes);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
    const std::vector<FirmwareCommand> expected{
        {0x11, {}}, {0x00, {120}}, {0xE0, long_params}, {0x29, {}}};
    EXPECT_EQ(*parsed, expected);
}

TEST(FirmwareFile, DecodedOneCommandALine) {
    const std::vector<FirmwareCommand> commands{
        {0x11, {}}, {0x00, {255}}, {0x36, {0xA0}}, {0xD0, {0xA4, 0xA1}}, {0x99, {0x01}}};
    const std::vector<std::string> expected{"0x11 SLPOUT", "delay 255 ms", "0x36 MADCTL A0",
                                            "0xD0 PWCTRL1 A4 A1", "0x99 command 01"};
    EXPECT_EQ(lcdhat::setup::describe_firmware(commands), expected);
}

// The rotations' orientations: the four distinct address orders, with the offset of 80 on the
// address that then counts from the far end of the controller's 320 rows.
TEST(FirmwareFile, EachRotationHasItsOwnOrder) {
    std::vector<std::uint8_t> seen;
    for (const int rotation : lcdhat::setup::rotations) {
        const auto o = lcdhat::setup::orientation(rotation);
        ASSERT_TRUE(o.has_value());
        EXPECT_EQ(std::count(seen.begin(), seen.end(), o->madctl), 0) << rotation;
        seen.push_back(o->madctl);
        EXPECT_TRUE(o->x_offset == 0 || o->y_offset == 0) << rotation;
        EXPECT_TRUE(o->x_offset == 0 || o->x_offset == 80) << rotation;
        EXPECT_TRUE(o->y_offset == 0 || o->y_offset == 80) << rotation;
    }
    for (const int bad : {1, 45, 360, -90}) {
        const auto o = lcdhat::setup::orientation(bad);
        ASSERT_FALSE(o.has_value()) << bad;
        EXPECT_EQ(o.error().code, lcdhat::Errc::invalid_argument);
    }
}

}  // namespace
