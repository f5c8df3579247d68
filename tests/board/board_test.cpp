// The board access layer on the simulated board: model check, chip choice and the wrappers,
// seen as the lgpio calls they issue.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "board/cx_lgpio.h"
#include "board/lgpio_api.h"
#include "sim/sim.h"
#include "tests/support/board.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using hatsim::Call;
using testsupport::output_of;

// Keeps the trace's order. The trace has to be cleared or reset before the step under test, or
// earlier calls are counted too.
std::vector<hatsim::TraceEntry> calls_of(Call call) {
    std::vector<hatsim::TraceEntry> out;
    for (const auto &e : hatsim::trace()) {
        if (e.call == call) {
            out.push_back(e);
        }
    }
    return out;
}

// Puts a `cat` of our own first on PATH, so that the model check reads the given text as
// /proc/cpuinfo; restores PATH afterwards.
class FakeCpuinfo {
public:
    // The script names /bin/cat by its full path: a plain `cat` would find the script again
    // through PATH. It also ignores its arguments, so whatever file the model check asks for, it
    // gets the given text.
    explicit FakeCpuinfo(const std::string &cpuinfo) {
        testsupport::write_file(dir_ / "cpuinfo", cpuinfo);
        const fs::path cat = dir_ / "cat";
        testsupport::write_file(cat,
                                "#!/bin/sh\nexec /bin/cat '" + (dir_ / "cpuinfo").string() + "'\n");
        // Without the execute bit the shell would pass over this file and run the next `cat` on
        // PATH.
        fs::permissions(cat, fs::perms::owner_all);
        // Copied into a string, because the setenv below may overwrite the storage that getenv
        // points into.
        old_path_ = std::getenv("PATH");
        setenv("PATH", (dir_.path().string() + ":" + old_path_).c_str(), 1);
    }
    // The body runs before dir_ is destroyed, so PATH stops naming the folder while it still
    // exists.
    ~FakeCpuinfo() { setenv("PATH", old_path_.c_str(), 1); }

private:
    testsupport::TempDir dir_;
    std::string old_path_;
};

// Holds no "Pi 5", so Lgpio_export takes its other branch and tries gpiochip0 first.
constexpr const char *pi4_cpuinfo =
    "processor\t: 0\nHardware\t: BCM2835\nModel\t\t: Raspberry Pi 4 Model B Rev 1.4\n";

// The chips of a modelled Pi, or of a board made for the case.
std::vector<hatsim::GpioChip> chips_of(const char *model) {
    // The model must be a name the simulator knows, such as "pi5-old", since the pointer is
    // dereferenced at once.
    return hatsim::find_pi_model(model)->chips;
}
std::string cpuinfo_of(const char *model) {
    return std::string(hatsim::find_pi_model(model)->cpuinfo);
}

// One board and what Lgpio_export should make of it: the text the model check reads, the chips
// present, the exact console output and the chip kept. PrintTo makes a failure show the case's
// name instead of its raw bytes.
struct ExportCase {
    const char *name;
    std::string cpuinfo;
    std::vector<hatsim::GpioChip> chips;
    std::string output;
    int kept;  // the chip number that Gpio_handle holds open; -1: none, the result is -1
    friend void PrintTo(const ExportCase &c, std::ostream *os) { *os << c.name; }
};

// The chips that the trace shows open at the end, by handle: opened and not closed again.
std::map<int, int> chips_left_open() {
    std::map<int, int> open;
    for (const auto &e : hatsim::trace()) {
        // args[0] means two things: for an open it is the chip number and the result is the
        // handle, for a close it is the handle. Failed opens and failed closes change nothing.
        // With chip 4 opened as handle h and chip 0 opened and closed, {h: 4} remains.
        if (e.call == Call::GpiochipOpen && e.result >= 0) {
            open[e.result] = static_cast<int>(e.args[0]);
        } else if (e.call == Call::GpiochipClose && e.result == 0) {
            open.erase(static_cast<int>(e.args[0]));
        }
    }
    return open;
}

class Export : public testing::TestWithParam<ExportCase> {};

TEST_P(Export, KeepsTheHeadersControllerAndClosesEveryOtherChip) {
    const ExportCase &c = GetParam();
    hatsim::BoardConfig config;
    // The default chips go first, so that the board has just those of the case. Numbers and labels
    // are set separately and must describe the same chips.
    config.gpiochips.clear();
    for (const auto &chip : c.chips) {
        config.gpiochips.push_back(chip.number);
    }
    config.chip_labels = c.chips;
    hatsim::reset(config);
    // The handle is a global that outlives a case; a value left by the case before could otherwise
    // pass for this one's result.
    Gpio_handle = 0;
    FakeCpuinfo fake(c.cpuinfo);

    int result = 0;
    EXPECT_EQ(output_of([&result] { result = Lgpio_export(); }), c.output);
    EXPECT_EQ(result, c.kept >= 0 ? 0 : -1);
    const std::map<int, int> open = chips_left_open();
    if (c.kept >= 0) {
        // Comparing the whole map checks two things at once: Gpio_handle belongs to the expected
        // chip, and no other handle was left open.
        EXPECT_EQ(open, (std::map<int, int>{{Gpio_handle, c.kept}})) << "only the kept chip open";
    } else {
        EXPECT_TRUE(open.empty()) << "every chip opened was closed again";
        // After a failure the handle holds the negative error code, not 0, so later calls through
        // it are refused.
        EXPECT_EQ(Gpio_handle, hatsim::error::cannot_open_chip);
    }
}

// The start of the output when a Pi 5 has no usable controller; each case appends the chips it
// expects to be listed.
constexpr const char *pi5_no_rp1 =
    "gpiochip4 open failed\nno gpiochip is the header's pinctrl-rp1; chips found: ";
// Its label is not a header controller's, so it may appear in the list of chips found but must not
// be kept.
const hatsim::GpioChip soc_block{10, "gpio-brcmstb@107d508500", 32};

// The model text decides which chip is tried first, 4 or 0, and the labels decide whether it or
// another is kept. "Raspberry Pi 500" contains "Pi 5" and so counts as one. Pi5WithOnlySocBlocks
// gives chip 10 before chip 4 but expects them listed in ascending order. The names become part of
// the test names, so they must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Chips, Export,
    testing::Values(
        ExportCase{"Pi3", cpuinfo_of("pi3"), chips_of("pi3"), "open pi gpiochip\n", 0},
        ExportCase{"Pi4", cpuinfo_of("pi4"), chips_of("pi4"), "open pi gpiochip\n", 0},
        ExportCase{"Pi5Before6_6_45", cpuinfo_of("pi5-old"), chips_of("pi5-old"),
                   "open pi 5 gpiochip\n", 4},
        ExportCase{"Pi5WithTheLink", cpuinfo_of("pi5-link"), chips_of("pi5-link"),
                   "open pi 5 gpiochip\n", 4},
        ExportCase{"Pi5Today", cpuinfo_of("pi5"), chips_of("pi5"),
                   "open pi 5 gpiochip\ngpiochip4 cannot be opened (can not open gpiochip): "
                   "using gpiochip0, the header's GPIO controller\n",
                   0},
        // gpiochip4 is there but is a SoC block: never driven.
        ExportCase{"Pi5KernelsBetween", cpuinfo_of("pi5-between"), chips_of("pi5-between"),
                   "open pi 5 gpiochip\ngpiochip4 is gpio-brcmstb@107d517c20, not the header's "
                   "pinctrl-rp1: using gpiochip0, the header's GPIO controller\n",
                   0},
        // Only the presence of "Pi 5" anywhere in a line counts.
        ExportCase{"Pi500", "Model\t\t: Raspberry Pi 500 Rev 1.0\n", chips_of("pi5"),
                   "open pi 5 gpiochip\ngpiochip4 cannot be opened (can not open gpiochip): "
                   "using gpiochip0, the header's GPIO controller\n",
                   0},
        ExportCase{"NotACaseInsensitiveMatch", "Model : raspberry pi 5\n", chips_of("pi4"),
                   "open pi gpiochip\n", 0},
        ExportCase{"EmptyCpuinfo", "", chips_of("pi3"), "open pi gpiochip\n", 0},
        ExportCase{"Pi5WithOnlySocBlocks",
                   cpuinfo_of("pi5"),
                   {soc_block, {4, "gpio-brcmstb@107d517c20", 6}},
                   (std::string(pi5_no_rp1) +
                    "gpiochip4 (gpio-brcmstb@107d517c20), gpiochip10 (gpio-brcmstb@107d508500)\n"),
                   -1},
        // A label of the field's full 32 bytes comes without its terminator.
        ExportCase{"Pi5WithALabelOfFullLength",
                   cpuinfo_of("pi5"),
                   {{0, "gpio-brcmstb@107d508500-extended", 32}},
                   std::string(pi5_no_rp1) + "gpiochip0 (gpio-brcmstb@107d508500-extended)\n",
                   -1},
        ExportCase{"Pi5WithoutAnyChip",
                   cpuinfo_of("pi5"),
                   {},
                   std::string(pi5_no_rp1) + "none that could be opened\n",
                   -1},
        ExportCase{"Pi4WithoutAnyChip",
                   cpuinfo_of("pi4"),
                   {},
                   "gpiochip0 open failed\nno gpiochip is the header's pinctrl-bcm2711 or "
                   "pinctrl-bcm2835; chips found: none that could be opened\n",
                   -1},
        // A model line that is no Pi 5's on a Pi 5's kernel: RP1 is not taken for a Pi 4's
        // controller.
        ExportCase{"Pi4LineOnAPi5Kernel",
                   cpuinfo_of("pi4"),
                   {{0, "pinctrl-rp1", 54}, soc_block},
                   "gpiochip0 open failed\nno gpiochip is the header's pinctrl-bcm2711 or "
                   "pinctrl-bcm2835; chips found: gpiochip0 (pinctrl-rp1), gpiochip10 "
                   "(gpio-brcmstb@107d508500)\n",
                   -1}),
    [](const auto &info) { return std::string(info.param.name); });

// When no pipe can be made, the model check cannot run: no chip is opened at all.
TEST(ExportWithoutShell, ReportsAndOpensNothing) {
    // Run in a child because the lowered limit holds for the whole process and would break the
    // tests after it. Expectations failing in there would not reach this process, so the checks
    // are folded into the exit status, 0 for success.
    const testsupport::RunResult r = testsupport::run_in_child([] {
        hatsim::reset();
        // Leave no free descriptor below the limit: popen cannot make its pipe.
        const rlimit few{3, 3};
        // The limit is one above the highest descriptor allowed: with 3, only 0, 1 and 2 may be
        // used, and those are the standard streams.
        setrlimit(RLIMIT_NOFILE, &few);
        const int result = Lgpio_export();
        const bool opened = hatsim::trace_total() != 0;
        return result == -1 && Gpio_handle == 0 && !opened ? 0 : 1;
    });
    EXPECT_EQ(r.out, "The Raspberry PI model is not determine!\n");
    EXPECT_EQ(r.status, 0) << "result -1, no chip open, handle left at 0";
}

class Wrappers : public testing::Test {
protected:
    // The fake `cat` is needed only while Lgpio_export runs, so PATH is restored when this
    // returns. The ASSERT keeps the test body from running without an open chip, and the trace is
    // cleared last so that the export's own calls are not counted.
    void SetUp() override {
        hatsim::reset();
        FakeCpuinfo fake(pi4_cpuinfo);
        int result = -1;
        output_of([&result] { result = Lgpio_export(); });
        ASSERT_EQ(result, 0);
        hatsim::clear_trace();
    }
    // Needs a clear_trace before the wrapper under test. The size check does not stop the test, so
    // an empty trace yields a default entry instead of a read from an empty vector.
    static hatsim::TraceEntry only_call() {
        const auto t = hatsim::trace();
        EXPECT_EQ(t.size(), 1u);
        return t.empty() ? hatsim::TraceEntry{} : t.front();
    }
    // Takes just the first n arguments, those the call in question uses; n must not exceed the
    // size of the entry's array.
    static std::vector<double> args(const hatsim::TraceEntry &e, std::size_t n) {
        return {e.args.begin(), e.args.begin() + static_cast<std::ptrdiff_t>(n)};
    }
};

TEST_F(Wrappers, PinModesClaimWithTheirFlags) {
    EXPECT_EQ(Lgpio_set_pinmode(27, 1), 0);
    auto e = only_call();
    EXPECT_EQ(e.call, Call::GpioClaimOutput);
    // The order is lgpio's: handle, flags, line and, for an output, the starting level. An output
    // is therefore claimed with flags 0 and starts low, while the input below carries flags 32.
    EXPECT_EQ(args(e, 4), (std::vector<double>{double(Gpio_handle), 0, 27, 0}));
    EXPECT_EQ(hatsim::line(27).mode, hatsim::LineMode::output);

    hatsim::clear_trace();
    EXPECT_EQ(Lgpio_set_pinmode(17, 0), 0);
    e = only_call();
    EXPECT_EQ(e.call, Call::GpioClaimInput);
    EXPECT_EQ(args(e, 3), (std::vector<double>{double(Gpio_handle), 32, 17}));

    hatsim::clear_trace();
    // An unknown mode also returns 0, so only the trace and the state of the line show that
    // nothing was claimed.
    EXPECT_EQ(Lgpio_set_pinmode(18, 2), 0);
    EXPECT_TRUE(hatsim::trace().empty()) << "mode 2 claims nothing";
    EXPECT_EQ(hatsim::line(18).mode, hatsim::LineMode::unclaimed);
}

TEST_F(Wrappers, ReadPassesTheLevelOrTheLowBitsOfAnError) {
    const int k1 = testsupport::wire_of(hatsim::Key::K1).gpio;
    Lgpio_set_pinmode(k1, 0);
    EXPECT_EQ(Lgpio_read_pin(k1), 1) << "a key at rest reads high through its pull-up";
    hatsim::press(hatsim::Key::K1, hatsim::now());
    // The level is read afresh on each call, and a pressed key pulls it low. For the errors below,
    // the narrowing to 8 bits turns a code of -n into 256 - n, for n up to 255.
    EXPECT_EQ(Lgpio_read_pin(k1), 0);

    // Errors are not told apart from levels: only their low 8 bits come back.
    EXPECT_EQ(Lgpio_read_pin(54), static_cast<std::uint8_t>(hatsim::error::bad_gpio_number));
    const int good = Gpio_handle;
    // Tries a handle that was never given out and then a negative one, as a failed open leaves
    // behind. The good handle is put back at the end, since the variable is global.
    Gpio_handle = 99;
    EXPECT_EQ(Lgpio_read_pin(17), static_cast<std::uint8_t>(hatsim::error::bad_handle));
    Gpio_handle = -1;
    EXPECT_EQ(Lgpio_read_pin(17), static_cast<std::uint8_t>(hatsim::error::bad_handle));
    Gpio_handle = good;
}

TEST_F(Wrappers, WritePwmSpiAndI2cIssueOneCallEach) {
    Lgpio_set_pinmode(25, 1);
    // The claim above is a call of its own and would make only_call count two.
    hatsim::clear_trace();
    Lgpio_write_pin(25, 1);
    auto e = only_call();
    EXPECT_EQ(e.call, Call::GpioWrite);
    EXPECT_EQ(args(e, 3), (std::vector<double>{double(Gpio_handle), 25, 1}));
    EXPECT_EQ(hatsim::line(25).level, 1);

    hatsim::clear_trace();
    LG_PWM(24, 1000.0f, 90.0f);
    e = only_call();
    EXPECT_EQ(e.call, Call::TxPwm);
    // The last two are the pulse offset and the number of cycles; lgpio takes 0 cycles as running
    // without end.
    EXPECT_EQ(args(e, 6), (std::vector<double>{double(Gpio_handle), 24, 1000, 90, 0, 0}));
    EXPECT_DOUBLE_EQ(hatsim::line(24).pwm_duty, 90.0);

    hatsim::clear_trace();
    LG_SPI_Init(0, 0, 8'000'000);
    e = only_call();
    EXPECT_EQ(e.call, Call::SpiOpen);
    EXPECT_EQ(args(e, 4), (std::vector<double>{0, 0, 8e6, 0}));
    // The two SPI writers take no handle and use this global, so LG_SPI_Init has to come before
    // them.
    EXPECT_EQ(SPI_handle, e.result);
    EXPECT_GE(SPI_handle, 0);

    hatsim::clear_trace();
    LG_SPI_writebyte(0xA5);
    e = only_call();
    EXPECT_EQ(e.call, Call::SpiWrite);
    EXPECT_EQ(e.bytes, (std::vector<std::uint8_t>{0xA5}));
    EXPECT_EQ(e.result, 1);

    hatsim::clear_trace();
    const std::uint8_t data[] = {1, 2, 3, 250};
    LG_SPI_write_bytes(data, 4);
    e = only_call();
    EXPECT_EQ(e.bytes, (std::vector<std::uint8_t>{1, 2, 3, 250}));

    hatsim::clear_trace();
    LG_I2C_Init(0x3C);
    e = only_call();
    EXPECT_EQ(e.call, Call::I2cOpen);
    // The caller gives only the device address; bus 1 and flags 0 come from the wrapper.
    EXPECT_EQ(args(e, 3), (std::vector<double>{1, 0x3C, 0}));
    EXPECT_EQ(I2C_handle, e.result);
}

// SPI that does not open is said once with lgpio's reason and the cure; no transfer follows.
TEST(SpiFailure, IsSaidOnceAndNothingIsSentToTheFailedHandle) {
    struct Case {
        const char *what;
        bool spi_present;
        int device, speed;
        int error;
        std::string line;
    };
    // The same advice follows each reason, even where SPI is present and only the speed of 0 was
    // refused.
    const std::string cure =
        "; enable SPI with sudo raspi-config (Interface Options, SPI) or dtparam=spi=on in "
        "/boot/firmware/config.txt, then reboot\r\n";
    const Case cases[] = {
        {"SPI not enabled", false, 0, 8'000'000, hatsim::error::spi_open_failed,
         "cannot open SPI /dev/spidev0.0: can not open SPI device" + cure},
        {"another device", true, 1, 8'000'000, hatsim::error::spi_open_failed,
         "cannot open SPI /dev/spidev1.0: can not open SPI device" + cure},
        {"a speed the kernel refuses", true, 0, 0, hatsim::error::spi_ioctl_failed,
         "cannot open SPI /dev/spidev0.0: SPI iOCTL failed" + cure},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        hatsim::BoardConfig config;
        config.spi_present = c.spi_present;
        hatsim::reset(config);
        EXPECT_EQ(output_of([&c] { LG_SPI_Init(c.device, 0, c.speed); }), c.line);
        // The writers below depend on this negative value: it is how they know that there is
        // nothing to send to.
        EXPECT_EQ(SPI_handle, c.error) << "the error is kept in the handle";
        hatsim::clear_trace();
        const std::uint8_t data[] = {0x2C, 1, 2};
        // Both writers are tried, as each has to check the handle for itself.
        EXPECT_EQ(output_of([&data] {
                      LG_SPI_writebyte(0x2C);
                      LG_SPI_write_bytes(data, 3);
                  }),
                  "")
            << "said once, at the open";
        EXPECT_TRUE(calls_of(Call::SpiWrite).empty()) << "no transfer to a negative handle";
        EXPECT_TRUE(hatsim::warnings().empty());
    }
}

// A claim that fails on an open chip says lgpio's reason and the line; where the chip did not
// open, Lgpio_export has said so and the claims add nothing.
TEST(ClaimFailure, SaysTheReasonAndTheLine) {
    struct Case {
        const char *what;
        int pin, mode;
        bool held_elsewhere;  // the line claimed first through another handle
        bool chip;            // whether the chip opened
        std::string line;
    };
    const Case cases[] = {
        {"input busy", 17, board::pin_mode_input, true, true,
         "cannot claim GPIO 17 as an input: GPIO busy\r\n"},
        {"output busy", 27, board::pin_mode_output, true, true,
         "cannot claim GPIO 27 as an output: GPIO busy\r\n"},
        {"no such line", 60, board::pin_mode_output, false, true,
         "cannot claim GPIO 60 as an output: GPIO operation not permitted\r\n"},
        {"free line", 17, board::pin_mode_input, false, true, ""},
        {"no chip", 17, board::pin_mode_input, false, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh board for each case, so that a line held in one is free again in the next. An
        // empty list makes Lgpio_export fail.
        hatsim::reset(
            testsupport::board_with_chips(c.chip ? std::vector<int>{0, 4} : std::vector<int>{}));
        FakeCpuinfo fake(pi4_cpuinfo);
        // The export's output is dropped here; only what the claim itself prints is compared
        // below.
        output_of([] { Lgpio_export(); });
        if (c.held_elsewhere) {
            // A second handle on the same chip takes the line first, which makes the claim through
            // Gpio_handle fail as busy.
            const int other = lgGpiochipOpen(0);
            ASSERT_EQ(lgGpioClaimInput(other, 0, c.pin), 0);
        }
        int result = -1;
        EXPECT_EQ(output_of([&] { result = Lgpio_set_pinmode(c.pin, c.mode); }), c.line);
        // The result is 0 even when the claim failed, so the printed line is the only sign of it.
        // Starting from -1 proves that the call did set it.
        EXPECT_EQ(result, 0);
    }
}

TEST_F(Wrappers, DelaySleepsTheMillisecondsAsSeconds) {
    // Milliseconds over 1000: 10 becomes 0.01. A delay of 0 still issues its one Sleep call.
    for (const auto &[ms, seconds] : {std::pair{0u, 0.0}, {10u, 0.01}, {3000u, 3.0}}) {
        hatsim::clear_trace();
        const double before = hatsim::now();
        delay(ms);
        const auto e = only_call();
        EXPECT_EQ(e.call, Call::Sleep);
        EXPECT_DOUBLE_EQ(e.args[0], seconds);
        // A tolerance is needed here because subtracting two clock readings loses low bits, which
        // the argument itself does not.
        EXPECT_NEAR(hatsim::now() - before, seconds, 1e-9);
    }
}

}  // namespace
