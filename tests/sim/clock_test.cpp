// The board's clock: what each call costs in simulated time, the real-time clock, and ending a
// run at its stop time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "board/cx_lgpio.h"
#include "sim_test_support.h"

namespace {

using namespace simtest;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct CostCase {
    const char *name;
    std::function<void(int chip, int spi)> call;
    double seconds;
};
void PrintTo(const CostCase &c, std::ostream *os) {
    *os << c.name;
}

class Clock : public testing::TestWithParam<CostCase> {};

TEST_P(Clock, EachCallMovesTheSimulatedClockByItsCost) {
    hatsim::reset();
    const int chip = lgGpiochipOpen(0);
    const int spi = lgSpiOpen(0, 0, 8'000'000, 0);
    lgGpioClaimOutput(chip, 0, dc_line, 1);
    const int slow = lgSpiOpen(0, 0, 1'000'000, 0);
    (void)spi;
    const double before = hatsim::now();
    GetParam().call(chip, slow);
    EXPECT_NEAR(hatsim::now() - before, GetParam().seconds, 1e-12);
    EXPECT_DOUBLE_EQ(hatsim::trace().back().time, before) << "a call is traced when it begins";
}

const std::vector<char> row(480);

INSTANTIATE_TEST_SUITE_P(
    Calls, Clock,
    testing::Values(
        CostCase{"Read", [](int chip, int) { lgGpioRead(chip, dc_line); }, hatsim::call_cost},
        CostCase{"FailedRead", [](int, int) { lgGpioRead(99, 17); }, hatsim::call_cost},
        CostCase{"Write", [](int chip, int) { lgGpioWrite(chip, dc_line, 0); }, hatsim::call_cost},
        CostCase{"Sleep", [](int, int) { lguSleep(0.25); }, 0.25},
        CostCase{"ZeroSleep", [](int, int) { lguSleep(0); }, 0},
        CostCase{"NegativeSleep", [](int, int) { lguSleep(-1); }, 0},
        CostCase{"NaNSleep", [](int, int) { lguSleep(nan); }, 0},
        // 480 bytes at 1 MHz: 3.84 ms on the link.
        CostCase{"SpiRow", [](int, int spi) { lgSpiWrite(spi, row.data(), 480); },
                 480 * 8 / 1e6 + hatsim::spi_overhead},
        CostCase{"SpiByte", [](int, int spi) { lgSpiWrite(spi, row.data(), 1); },
                 8 / 1e6 + hatsim::spi_overhead}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RealTimeClock, SleepsAndTransfersTakeWallTime) {
    hatsim::BoardConfig config;
    config.clock = hatsim::ClockMode::realtime;
    hatsim::reset(config);
    // The board's clock and a stopwatch around it: read inside the stopwatch's span, the
    // board's clock cannot advance by more than the stopwatch, however loaded the machine.
    const auto wall = std::chrono::steady_clock::now();
    const double board_start = hatsim::now();
    const int chip = lgGpiochipOpen(0);
    lgGpioClaimOutput(chip, 0, dc_line, 1);
    const int spi = lgSpiOpen(0, 0, 1'000'000, 0);
    lguSleep(0.03);
    const std::vector<char> bytes(3000);  // 24 ms at 1 MHz
    lgSpiWrite(spi, bytes.data(), 3000);
    const double board_end = hatsim::now();
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    EXPECT_GE(elapsed, 0.054) << "the sleep and the transfer took wall time";
    EXPECT_GE(board_end, 0.054);
    EXPECT_GE(board_end - board_start, 0.054);
    EXPECT_LE(board_end - board_start, elapsed + 1e-6) << "the clock runs with wall time";
}

// LG_timestamp_ns, the board access layer's clock, is the board's: simulated time from the
// start, so that a program that keeps time by it sees simulated seconds pass.
TEST(Timestamp, TheBoardLayersClockRunsWithTheBoards) {
    hatsim::reset();
    const std::uint64_t first = LG_timestamp_ns();
    lguSleep(3600);  // an hour on the simulated clock, none on the wall's
    const std::uint64_t later = LG_timestamp_ns();
    EXPECT_NEAR(static_cast<double>(later - first), 3600e9 + 1e3, 1e3)
        << "the sleep and the first call's cost";
    EXPECT_EQ(hatsim::trace().back().call, hatsim::Call::Timestamp);
}

// ---------------------------------------------------------------------------------------------
// Stop

TEST_F(Board, SleepPastTheStopTimeEndsThere) {
    hatsim::stop_at(1.0);
    lguSleep(0.4);
    lguSleep(0.4);
    try {
        lguSleep(0.4);
        FAIL() << "the run did not stop";
    } catch (const hatsim::Stopped &s) {
        EXPECT_DOUBLE_EQ(s.time, 1.0);
    }
    EXPECT_DOUBLE_EQ(hatsim::now(), 1.0);
    lguSleep(0.4);  // stopping happens once
    EXPECT_DOUBLE_EQ(hatsim::now(), 1.4);
}

TEST_F(Board, TheFirstCallAtTheStopTimeStopsBeforeItActs) {
    ASSERT_EQ(lgGpioClaimOutput(chip, 0, dc_line, 1), 0);
    hatsim::stop_at(hatsim::now() + 0.5 * hatsim::call_cost);
    EXPECT_EQ(lgGpioWrite(chip, dc_line, 0), 0) << "begins before the stop time";
    const auto traced = hatsim::trace_total();
    EXPECT_THROW(lgGpioWrite(chip, dc_line, 1), hatsim::Stopped);
    EXPECT_EQ(hatsim::line(dc_line).level, 0);
    EXPECT_EQ(hatsim::trace_total(), traced);
}

TEST_F(Board, AStopHandlerReplacesTheException) {
    std::vector<double> stopped_at;
    hatsim::set_stop_handler([&] { stopped_at.push_back(hatsim::now()); });
    hatsim::stop_at(0.5);
    lguSleep(2.0);
    lgGpioRead(chip, 17);
    EXPECT_EQ(stopped_at, std::vector<double>{0.5});
    EXPECT_NEAR(hatsim::now(), 0.5 + hatsim::call_cost, 1e-12);
}

}  // namespace
