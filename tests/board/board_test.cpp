// The board access layer on the simulated board: model check, chip choice and the wrappers,
// seen as the lgpio calls they issue.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "board/cx_lgpio.h"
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
    explicit FakeCpuinfo(const std::string &cpuinfo) {
        testsupport::write_file(dir_ / "cpuinfo", cpuinfo);
        const fs::path cat = dir_ / "cat";
        testsupport::write_file(cat,
                                "#!/bin/sh\nexec /bin/cat '" + (dir_ / "cpuinfo").string() + "'\n");
        fs::permissions(cat, fs::perms::owner_all);
        old_path_ = std::getenv("PATH");
        setenv("PATH", (dir_.path().string() + ":" + old_path_).c_str(), 1);
    }
    ~FakeCpuinfo() { setenv("PATH", old_path_.c_str(), 1); }

private:
    testsupport::TempDir dir_;
    std::string old_path_;
};

constexpr const char *pi4_cpuinfo =
    "processor\t: 0\nHardware\t: BCM2835\nModel\t\t: Raspberry Pi 4 Model B Rev 1.4\n";
constexpr const char *pi5_cpuinfo =
    "processor\t: 0\nRevision\t: d04170\nModel\t\t: Raspberry Pi 5 Model B Rev 1.0\n";

struct ExportCase {
    const char *name;
    const char *cpuinfo;
    std::vector<int> chips;
    const char *output;
    int result;
    std::vector<int> chips_tried;
    int handle_sign;  // +1: a handle, -1: the error code kept
    friend void PrintTo(const ExportCase &c, std::ostream *os) { *os << c.name; }
};

class Export : public testing::TestWithParam<ExportCase> {};

TEST_P(Export, ChoosesTheChipByTheModelLine) {
    const ExportCase &c = GetParam();
    hatsim::BoardConfig config;
    config.gpiochips = c.chips;
    hatsim::reset(config);
    Gpio_handle = 0;
    FakeCpuinfo fake(c.cpuinfo);

    int result = 0;
    EXPECT_EQ(output_of([&result] { result = Lgpio_export(); }), c.output);
    EXPECT_EQ(result, c.result);

    std::vector<int> tried;
    for (const auto &e : calls_of(Call::GpiochipOpen)) {
        tried.push_back(static_cast<int>(e.args[0]));
    }
    EXPECT_EQ(tried, c.chips_tried);
    if (c.handle_sign > 0) {
        EXPECT_GE(Gpio_handle, 0);
    } else {
        EXPECT_EQ(Gpio_handle, hatsim::error::cannot_open_chip);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Models, Export,
    testing::Values(
        ExportCase{"Pi4", pi4_cpuinfo, {0}, "open pi gpiochip\n", 0, {0}, +1},
        ExportCase{"Pi5", pi5_cpuinfo, {4}, "open pi 5 gpiochip\n", 0, {4}, +1},
        // Only the presence of "Pi 5" anywhere in a line counts.
        ExportCase{"Pi500",
                   "Model\t\t: Raspberry Pi 500 Rev 1.0\n",
                   {4},
                   "open pi 5 gpiochip\n",
                   0,
                   {4},
                   +1},
        ExportCase{"NotACaseInsensitiveMatch",
                   "Model : raspberry pi 5\n",
                   {0},
                   "open pi gpiochip\n",
                   0,
                   {0},
                   +1},
        // No fallback from chip 4 to chip 0.
        ExportCase{"Pi5WithoutChip4", pi5_cpuinfo, {0}, "gpiochip4 open failed\n", -1, {4}, -1},
        ExportCase{"NoChip", pi4_cpuinfo, {}, "gpiochip0 open failed\n", -1, {0}, -1},
        ExportCase{"EmptyCpuinfo", "", {0}, "open pi gpiochip\n", 0, {0}, +1}),
    [](const auto &info) { return std::string(info.param.name); });

// When no pipe can be made, the model check cannot run: no chip is opened at all.
TEST(ExportWithoutShell, ReportsAndOpensNothing) {
    const testsupport::RunResult r = testsupport::run_in_child([] {
        hatsim::reset();
        // Leave no free descriptor below the limit: popen cannot make its pipe.
        const rlimit few{3, 3};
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
    void SetUp() override {
        hatsim::reset();
        FakeCpuinfo fake(pi4_cpuinfo);
        int result = -1;
        output_of([&result] { result = Lgpio_export(); });
        ASSERT_EQ(result, 0);
        hatsim::clear_trace();
    }
    static hatsim::TraceEntry only_call() {
        const auto t = hatsim::trace();
        EXPECT_EQ(t.size(), 1u);
        return t.empty() ? hatsim::TraceEntry{} : t.front();
    }
    static std::vector<double> args(const hatsim::TraceEntry &e, std::size_t n) {
        return {e.args.begin(), e.args.begin() + static_cast<std::ptrdiff_t>(n)};
    }
};

TEST_F(Wrappers, PinModesClaimWithTheirFlags) {
    EXPECT_EQ(Lgpio_set_pinmode(27, 1), 0);
    auto e = only_call();
    EXPECT_EQ(e.call, Call::GpioClaimOutput);
    EXPECT_EQ(args(e, 4), (std::vector<double>{double(Gpio_handle), 0, 27, 0}));
    EXPECT_EQ(hatsim::line(27).mode, hatsim::LineMode::output);

    hatsim::clear_trace();
    EXPECT_EQ(Lgpio_set_pinmode(17, 0), 0);
    e = only_call();
    EXPECT_EQ(e.call, Call::GpioClaimInput);
    EXPECT_EQ(args(e, 3), (std::vector<double>{double(Gpio_handle), 32, 17}));

    hatsim::clear_trace();
    EXPECT_EQ(Lgpio_set_pinmode(18, 2), 0);
    EXPECT_TRUE(hatsim::trace().empty()) << "mode 2 claims nothing";
    EXPECT_EQ(hatsim::line(18).mode, hatsim::LineMode::unclaimed);
}

TEST_F(Wrappers, ReadPassesTheLevelOrTheLowBitsOfAnError) {
    const int k1 = testsupport::wire_of(hatsim::Key::K1).gpio;
    Lgpio_set_pinmode(k1, 0);
    EXPECT_EQ(Lgpio_read_pin(k1), 1) << "a key at rest reads high through its pull-up";
    hatsim::press(hatsim::Key::K1, hatsim::now());
    EXPECT_EQ(Lgpio_read_pin(k1), 0);

    // Errors are not told apart from levels: only their low 8 bits come back.
    EXPECT_EQ(Lgpio_read_pin(54), static_cast<std::uint8_t>(hatsim::error::bad_gpio_number));
    const int good = Gpio_handle;
    Gpio_handle = 99;
    EXPECT_EQ(Lgpio_read_pin(17), static_cast<std::uint8_t>(hatsim::error::bad_handle));
    Gpio_handle = -1;
    EXPECT_EQ(Lgpio_read_pin(17), static_cast<std::uint8_t>(hatsim::error::bad_handle));
    Gpio_handle = good;
}

TEST_F(Wrappers, WritePwmSpiAndI2cIssueOneCallEach) {
    Lgpio_set_pinmode(25, 1);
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
    EXPECT_EQ(args(e, 6), (std::vector<double>{double(Gpio_handle), 24, 1000, 90, 0, 0}));
    EXPECT_DOUBLE_EQ(hatsim::line(24).pwm_duty, 90.0);

    hatsim::clear_trace();
    LG_SPI_Init(0, 0, 8'000'000);
    e = only_call();
    EXPECT_EQ(e.call, Call::SpiOpen);
    EXPECT_EQ(args(e, 4), (std::vector<double>{0, 0, 8e6, 0}));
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
    EXPECT_EQ(args(e, 3), (std::vector<double>{1, 0x3C, 0}));
    EXPECT_EQ(I2C_handle, e.result);
}

TEST_F(Wrappers, SpiOpenFailureKeepsTheErrorInTheHandle) {
    LG_SPI_Init(1, 0, 8'000'000);
    EXPECT_EQ(SPI_handle, hatsim::error::spi_open_failed);
    hatsim::clear_trace();
    LG_SPI_writebyte(0x2C);  // goes to lgpio anyway; its result is ignored
    EXPECT_EQ(only_call().result, hatsim::error::bad_handle);
}

TEST_F(Wrappers, DelaySleepsTheMillisecondsAsSeconds) {
    for (const auto &[ms, seconds] : {std::pair{0u, 0.0}, {10u, 0.01}, {3000u, 3.0}}) {
        hatsim::clear_trace();
        const double before = hatsim::now();
        delay(ms);
        const auto e = only_call();
        EXPECT_EQ(e.call, Call::Sleep);
        EXPECT_DOUBLE_EQ(e.args[0], seconds);
        EXPECT_NEAR(hatsim::now() - before, seconds, 1e-9);
    }
}

}  // namespace
