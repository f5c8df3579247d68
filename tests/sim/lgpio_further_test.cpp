// The board's further lgpio calls answer as lgpio 0.2.2 does on this board: the refused ones
// with their error and one warning a run, the lines' modes and information, frees, output
// groups, I2C without a device, SPI reads, the utilities, and alerts with their callbacks,
// debounce and watchdog on the simulated clock, and the alert thread's cost on the real one.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/lgpio_table.h"
#include "sim/lgpio_types.h"
#include "sim_test_support.h"

namespace {

using namespace simtest;

// This is passed as the claim flags and comes back from lgGpioGetMode as is_pull_up, which has the
// same value.
constexpr int pull_up = 32;
// k1 and k2 are the lines that Key::K1 and Key::K2 drive in the alert tests. free_line is used
// where a test needs a line that no key moves.
constexpr int k1 = 17, k2 = 18, free_line = 16;

// The whole text must be equal, so a warning that differs in one character counts as zero rather
// than as a near match.
int warnings_naming(std::string_view text) {
    const auto w = hatsim::warnings();
    return static_cast<int>(std::count_if(w.begin(), w.end(), [text](const hatsim::Warning &x) {
        return x.text == text;
    }));
}

// ---------------------------------------------------------------------------------------------
// Refused calls

struct Refused {
    const char *name;
    // The call is held as a function rather than a result, so the loop can run it twice and see
    // that the second run adds no warning.
    std::function<int()> call;
    int result;
};

TEST_F(Board, RefusedCallsAnswerLgpiosErrorAndWarnOnceARun) {
    // The lgSerialRead row captures this by reference, so it must outlive the table.
    char buffer[8] = {};
    // Functions that return no int are wrapped to fit the table: the void one answers 0 once it
    // has returned, and lguGetWorkDir answers 0 when strcmp finds the path equal to "/tmp".
    const std::vector<Refused> rows = {
        {"lgSerialOpen", [] { return lgSerialOpen("/dev/ttyS0", 9600, 0); }, -27},
        {"lgSerialWrite", [] { return lgSerialWrite(0, "x", 1); }, error::bad_handle},
        {"lgSerialRead", [&] { return lgSerialRead(0, buffer, 1); }, error::bad_handle},
        {"lgNotifyOpenInBand", [] { return lgNotifyOpenInBand(1); }, error::no_handle},
        {"lgSerialClose", [] { return lgSerialClose(0); }, error::bad_handle},
        {"lgTxWave", [this] { return lgTxWave(chip, free_line, 0, nullptr); }, error::bad_handle},
        {"lgTxServo", [this] { return lgTxServo(chip, free_line, 1500, 50, 0, 0); },
         error::bad_handle},
        {"lgI2cZip", [] { return lgI2cZip(0, nullptr, 0, nullptr, 0); }, error::bad_handle},
        {"lgGpioSetSamplesFunc", [] { lgGpioSetSamplesFunc(nullptr, nullptr); return 0; }, 0},
        {"lguGetWorkDir", [] { return std::strcmp(lguGetWorkDir(), "/tmp"); }, 0},
    };
    for (const Refused &r : rows) {
        SCOPED_TRACE(r.name);
        // The row's name forms the warning text and is also the key for find_lgpio_function, so it
        // must be the exact name of the function called.
        const std::string warning = std::string(r.name) + ": not modelled by the simulated board";
        EXPECT_EQ(r.call(), r.result);
        EXPECT_EQ(r.call(), r.result);
        EXPECT_EQ(warnings_naming(warning), 1);
        const hatsim::LgpioFunction *f = hatsim::find_lgpio_function(r.name);
        // This must be an ASSERT because the next line dereferences f.
        ASSERT_NE(f, nullptr);
        EXPECT_FALSE(f->modelled);
    }
    // A new run warns again.
    hatsim::reset();
    // The count is 1 again only if the reset both emptied the list of warnings and forgot which
    // functions had warned: a kept list would give 2, a kept memory 0. This call needs no chip
    // handle, so the reset does not matter to it.
    EXPECT_EQ(lgNotifyOpenInBand(1), error::no_handle);
    EXPECT_EQ(warnings_naming("lgNotifyOpenInBand: not modelled by the simulated board"), 1);
}

// ---------------------------------------------------------------------------------------------
// Modes and line information

constexpr int is_kernel = 1, is_output = 2, is_pull_up = 32, is_input = 65536;
// The edge bits appear in the mode beside is_input when a line is claimed for alerts, one bit for
// each edge asked for.
constexpr int is_rising = 131072, is_falling = 262144;
// These tell how the asking handle claimed the line. They fill bits 8 to 11, clear of the other
// flags, so a mode is a plain OR: an input with the pull-up is 1 + 32 + 256 + 65536 = 65825.
constexpr int by_input = 1 << 8, by_output = 2 << 8, by_alert = 4 << 8, by_group = 8 << 8;

struct ModeCase {
    const char *name;
    // The loop passes two handles open on the same chip. A claim made through `other` lets a row
    // ask what `chip` sees of a line it does not hold.
    std::function<void(int chip, int other)> before;
    int gpio;
    int mode;  // lgGpioGetMode through `chip`
};

// The flags of the line itself show through either handle, but the by_ bits show only through the
// handle that made the claim, so the row for another handle's claim expects none. A group member
// carries by_group on top of by_input, even when it is not the leader.
TEST_F(Board, ModeTellsTheKernelsFlagsAndTheHandlesClaim) {
    const int group[] = {k1, k2};
    const std::vector<ModeCase> rows = {
        {"unclaimed", [](int, int) {}, free_line, is_input},
        {"input with the pull-up", [](int c, int) { lgGpioClaimInput(c, pull_up, k1); }, k1,
         is_kernel | is_input | is_pull_up | by_input},
        {"output", [](int c, int) { lgGpioClaimOutput(c, 0, free_line, 1); }, free_line,
         is_kernel | is_output | by_output},
        {"group member", [&](int c, int) { lgGroupClaimInput(c, pull_up, 2, group); }, k2,
         is_kernel | is_input | is_pull_up | by_input | by_group},
        {"alert on both edges",
         [](int c, int) { lgGpioClaimAlert(c, pull_up, LG_BOTH_EDGES, k1, -1); }, k1,
         is_kernel | is_input | is_pull_up | is_rising | is_falling | by_alert},
        {"another handle's claim", [](int, int o) { lgGpioClaimInput(o, pull_up, k1); }, k1,
         is_kernel | is_input | is_pull_up},
        {"past the chip", [](int, int) {}, 54, error::bad_gpio_number},
    };
    for (const ModeCase &r : rows) {
        SCOPED_TRACE(r.name);
        // Each row starts from a fresh board and opens its own handles, so no claim from the row
        // before can show in the mode.
        hatsim::reset();
        const int c = lgGpiochipOpen(0);
        const int other = lgGpiochipOpen(0);
        r.before(c, other);
        EXPECT_EQ(lgGpioGetMode(c, r.gpio), r.mode);
        // Errors are negative, and a row that expects one has no flags to compare with the line's
        // information.
        if (r.mode >= 0) {
            lgLineInfo_t info{};
            ASSERT_EQ(lgGpioGetLineInfo(c, r.gpio, &info), 0);
            EXPECT_EQ(info.offset, static_cast<uint32_t>(r.gpio));
            EXPECT_EQ(info.lFlags, static_cast<uint32_t>(r.mode));
        }
    }
    EXPECT_EQ(lgGpioGetMode(99, k1), error::bad_handle);
}

TEST_F(Board, LineInfoNamesTheLineAndItsUser) {
    // The user is empty while the line is unclaimed and "lg" after a claim. lgGpioSetUser then
    // changes what an already claimed line shows, with no new claim.
    lgLineInfo_t info{};
    ASSERT_EQ(lgGpioGetLineInfo(chip, k1, &info), 0);
    EXPECT_STREQ(info.name, "GPIO17");
    EXPECT_STREQ(info.user, "");
    ASSERT_EQ(lgGpioClaimInput(chip, pull_up, k1), 0);
    ASSERT_EQ(lgGpioGetLineInfo(chip, k1, &info), 0);
    EXPECT_STREQ(info.user, "lg");
    ASSERT_EQ(lgGpioSetUser(chip, "a long name of a program"), 0);
    ASSERT_EQ(lgGpioGetLineInfo(chip, k1, &info), 0);
    EXPECT_STREQ(info.user, "a long name of ");  // lgpio keeps 15 characters
    // The handle and line are valid here, so the error comes from the null pointer alone.
    EXPECT_EQ(lgGpioGetLineInfo(chip, k1, nullptr), error::bad_pointer);
    EXPECT_EQ(lgGpioSetUser(7, "x"), error::bad_handle);
}

// ---------------------------------------------------------------------------------------------
// Frees and output groups

TEST_F(Board, FreeGivesUpALineOrAGroupThroughItsLeader) {
    const int group[] = {k1, k2};
    EXPECT_EQ(lgGpioFree(chip, free_line), error::gpio_not_allocated);
    EXPECT_EQ(lgGpioFree(chip, 54), error::bad_gpio_number);
    EXPECT_EQ(lgGpioFree(5, free_line), error::bad_handle);
    ASSERT_EQ(lgGroupClaimInput(chip, pull_up, 2, group), 0);
    // A member that is not the leader cannot be freed alone, and the refused call must leave it
    // claimed, which the next check shows.
    EXPECT_EQ(lgGpioFree(chip, k2), error::not_group_leader);
    EXPECT_EQ(hatsim::line(k2).mode, LineMode::input);
    // Freeing through the leader gives up the whole group: k2 becomes unclaimed although it is not
    // named in the call.
    EXPECT_EQ(lgGroupFree(chip, k1), 0);
    EXPECT_EQ(hatsim::line(k1).mode, LineMode::unclaimed);
    EXPECT_EQ(hatsim::line(k2).mode, LineMode::unclaimed);
    ASSERT_EQ(lgGpioClaimOutput(chip, 0, free_line, 1), 0);
    EXPECT_EQ(lgGpioFree(chip, free_line), 0);
    EXPECT_EQ(hatsim::line(free_line).mode, LineMode::unclaimed);
}

TEST_F(Board, OutputGroupIsDrivenAndWrittenThroughItsLeaderUnderTheMask) {
    const int lines[] = {16, 19, 20};
    const int levels[] = {1, 0, 1};
    ASSERT_EQ(lgGroupClaimOutput(chip, 0, 3, lines, levels), 0);
    EXPECT_EQ(hatsim::line(16).level, 1);
    EXPECT_EQ(hatsim::line(19).level, 0);
    EXPECT_EQ(hatsim::line(20).level, 1);
    EXPECT_EQ(hatsim::line(19).group_leader, 16);
    // Bits 0 and 1 under the mask: line 16 low, line 19 high; line 20 as it was.
    EXPECT_EQ(lgGroupWrite(chip, 16, 0b110, 0b011), 3);
    // The write above returned 3, the size of the group, and not 2, the number of lines the mask
    // let through.
    EXPECT_EQ(hatsim::line(16).level, 0);
    EXPECT_EQ(hatsim::line(19).level, 1);
    EXPECT_EQ(hatsim::line(20).level, 1);
    EXPECT_EQ(lgGroupWrite(chip, 19, 0, 1), error::not_group_leader);
    EXPECT_EQ(lgGroupWrite(chip, 21, 0, 1), error::gpio_not_allocated);
    const int taken[] = {21, 20};
    EXPECT_EQ(lgGroupClaimOutput(chip, 0, 2, taken, levels), error::gpio_busy);
    EXPECT_EQ(lgGroupClaimOutput(chip, 0, 2, taken, nullptr), error::bad_pointer);
    const int inputs[] = {k1, k2};
    ASSERT_EQ(lgGroupClaimInput(chip, pull_up, 2, inputs), 0);
    EXPECT_EQ(lgGroupWrite(chip, k1, 0, 3), -77);  // LG_BAD_WRITE: an input's value
}

TEST_F(Board, PulsesRunAsPwmAndShowBusy) {
    EXPECT_EQ(lgTxBusy(chip, free_line, LG_TX_PWM), 0);
    // The times are microseconds on and off: 1000 + 3000 gives a period of 4000, so 250 Hz, and
    // 1000 of 4000 is a duty of 25 percent. The last 0 asks for pulses without end, so the line is
    // still busy below.
    ASSERT_GE(lgTxPulse(chip, free_line, 1000, 3000, 0, 0), 0);
    EXPECT_TRUE(hatsim::line(free_line).pwm);
    EXPECT_DOUBLE_EQ(hatsim::line(free_line).pwm_frequency, 250);
    EXPECT_DOUBLE_EQ(hatsim::line(free_line).pwm_duty, 25);
    EXPECT_EQ(lgTxBusy(chip, free_line, LG_TX_PWM), 1);
    // Busy is told for each kind of transmission, so running pulses do not make the line busy for
    // waves.
    EXPECT_EQ(lgTxBusy(chip, free_line, LG_TX_WAVE), 0);
    EXPECT_EQ(lgTxBusy(chip, free_line, 7), -10);  // LG_BAD_TX_TYPE
}

// ---------------------------------------------------------------------------------------------
// I2C, SPI and the utilities

TEST_F(Board, I2cBusHasNoDeviceToAnswer) {
    // Opening succeeds with nothing at the address; the lack of a device shows only when a
    // transfer is tried.
    const int h = lgI2cOpen(1, 0x3C, 0);
    ASSERT_GE(h, 0);
    char buffer[32] = {};
    struct Row {
        const char *name;
        int result;
        int expected;
    };
    // The calls run here, while the table is built, and the loop only compares stored results.
    // Arguments are checked before the bus is tried, so a byte of 256 and a block of 33 give -39
    // and not the write failure -41. A handle of another kind is refused as a bad handle.
    const std::vector<Row> rows = {
        {"read byte", lgI2cReadByte(h), -42},
        {"write byte", lgI2cWriteByte(h, 0x12), -41},
        {"write byte past 255", lgI2cWriteByte(h, 256), -39},
        {"read byte data", lgI2cReadByteData(h, 3), -42},
        {"write word data", lgI2cWriteWordData(h, 3, 0xFFFF), -41},
        {"read block data", lgI2cReadBlockData(h, 3, buffer), -42},
        {"write block of 33", lgI2cWriteBlockData(h, 3, buffer, 33), -39},
        {"read device", lgI2cReadDevice(h, buffer, 4), -42},
        {"write device", lgI2cWriteDevice(h, buffer, 4), -41},
        {"quick on a chip handle", lgI2cWriteQuick(chip, 1), error::bad_handle},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(r.result, r.expected) << r.name;
    }
    // Closing ends the handle, so both a read and a second close through it are refused.
    EXPECT_EQ(lgI2cClose(h), 0);
    EXPECT_EQ(lgI2cReadByte(h), error::bad_handle);
    EXPECT_EQ(lgI2cClose(h), error::bad_handle);
}

TEST_F(Board, SpiReadsAndTransfersGiveZerosAndSendToThePanel) {
    const int spi = lgSpiOpen(0, 0, 40000000, 0);
    ASSERT_GE(spi, 0);
    // The bytes start as nonzero so that the zeros found after the transfer must have been written
    // by it.
    char rx[3] = {1, 2, 3};
    const char tx[3] = {0x00, 0x00, 0x00};  // NOPs
    EXPECT_EQ(lgSpiXfer(spi, tx, rx, 3), 3);
    // The OR is 0 only when all three bytes are 0.
    EXPECT_EQ(rx[0] | rx[1] | rx[2], 0);
    rx[1] = 9;
    EXPECT_EQ(lgSpiRead(spi, rx, 3), 3);
    EXPECT_EQ(rx[1], 0);
    EXPECT_EQ(lgSpiRead(spi, rx, 0), error::bad_spi_count);
    const auto calls = hatsim::trace();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 3].call, Call::SpiXfer);
    EXPECT_EQ(calls[calls.size() - 3].bytes.size(), 3u);
    EXPECT_EQ(lgSpiClose(spi), 0);
    // Closing the handle also closes the simulated SPI device, not just the handle.
    EXPECT_FALSE(hatsim::spi().open);
    EXPECT_EQ(lgSpiRead(spi, rx, 3), error::bad_handle);
}

TEST_F(Board, UtilitiesAnswerAsLgpioOnTheBoardsClock) {
    // Each part of the version takes one byte: 0, 2, 2, 0.
    EXPECT_EQ(lguVersion(), 0x00020200);
    // The board's clock starts near zero for this test, so after the sleep it reads about 1.5. The
    // tolerance of 10 microseconds leaves room for the little time that calls may add.
    lguSleep(1.5);
    const double t = lguTime();
    EXPECT_NEAR(t, 1.5, 1e-5);
    EXPECT_NEAR(static_cast<double>(lguTimestamp()) / 1e9, t, 1e-5);
    char name[256] = {};
    const int n = lguSbcName(name, sizeof name);
    // The returned count includes the terminating null, hence the + 1.
    EXPECT_EQ(n, static_cast<int>(std::strlen(name)) + 1);
    EXPECT_EQ(lguSbcName(nullptr, 4), 0);
    std::uint64_t v = 0;
    EXPECT_EQ(lguSetInternal(1, 500), 0);
    EXPECT_EQ(lguGetInternal(1, &v), 0);
    EXPECT_EQ(v, 500u);
    // Item 1 accepted 500 above but refuses 1001 as out of range. Item 9 does not exist, and
    // setting and getting it give the same error.
    EXPECT_EQ(lguSetInternal(1, 1001), -92);
    EXPECT_EQ(lguSetInternal(9, 0), -97);
    EXPECT_EQ(lguGetInternal(9, &v), -97);
    EXPECT_STREQ(lguErrorText(-42), "i2c read failed");
}

// ---------------------------------------------------------------------------------------------
// Alerts on the simulated clock

struct Seen {
    // The time the report itself carries, in nanoseconds. The tests compare it with board_ns to
    // see that the report was not delivered early or late.
    std::uint64_t timestamp;
    int gpio;
    int level;
    std::uint64_t board_ns;  // lguTimestamp within the callback
    bool other_thread;
};

struct Collector {
    // Guards `seen`, which the callback fills from the alert thread.
    std::mutex mutex;
    std::vector<Seen> seen;
    // Set when the Collector is constructed, so it must be constructed on the test's own thread
    // for other_thread to mean anything.
    std::thread::id program = std::this_thread::get_id();
};

// One call may bring several alerts, and they all get the same board time. The clock is read
// before the lock is taken, so a wait for the lock does not add to it.
void collect(int count, lgGpioAlert_p alerts, void *userdata) {
    auto *c = static_cast<Collector *>(userdata);
    const std::uint64_t now = lguTimestamp();
    std::lock_guard<std::mutex> lock(c->mutex);
    for (int i = 0; i < count; ++i) {
        c->seen.push_back({alerts[i].report.timestamp, alerts[i].report.gpio,
                           alerts[i].report.level, now,
                           std::this_thread::get_id() != c->program});
    }
}

struct AlertCase {
    const char *name;
    // Zero for the debounce or the watchdog leaves that feature off.
    int edges;
    int debounce_us = 0;
    int watchdog_us = 0;
    // Level 0 is a pressed key, 1 a released one and 2 a watchdog timeout.
    std::vector<std::pair<std::uint64_t, int>> expected;  // (ns, level)
};

// Every row sees the same events: a 2 ms press at 300 ms, then a press at 500 ms and a release at
// 700 ms. With a 10 ms debounce the steady press is reported at 510 ms, and a 100 ms watchdog then
// times out at 610 ms.
TEST(Alerts, ReportKeyEdgesWithTheirTimesOnTheAlertThread) {
    constexpr std::uint64_t ms = 1000000;
    const std::vector<AlertCase> rows = {
        {"both edges", LG_BOTH_EDGES, 0, 0, {{300 * ms, 0}, {302 * ms, 1}, {500 * ms, 0}, {700 * ms, 1}}},
        {"falling only", LG_FALLING_EDGE, 0, 0, {{300 * ms, 0}, {500 * ms, 0}}},
        // The 2 ms glitch is shorter than the debounce: the level it ends on (the first level
        // reported, so reported), then the steady press and release, each once it has held
        // for 10 ms.
        {"debounced", LG_BOTH_EDGES, 10000, 0, {{312 * ms, 1}, {510 * ms, 0}, {710 * ms, 1}}},
        // One timeout 100 ms after the last report, then none until the next report.
        {"watchdog",
         LG_BOTH_EDGES,
         10000,
         100000,
         {{312 * ms, 1}, {412 * ms, 2}, {510 * ms, 0}, {610 * ms, 2}, {710 * ms, 1}, {810 * ms, 2}}},
    };
    for (const AlertCase &r : rows) {
        SCOPED_TRACE(r.name);
        hatsim::reset();
        // The key events are scheduled after the reset, which starts a new run, and before any
        // time passes.
        hatsim::glitch(Key::K1, 0.3, 0.002);
        hatsim::press(Key::K1, 0.5);
        hatsim::release(Key::K1, 0.7);
        const int c = lgGpiochipOpen(0);
        Collector collector;
        // The debounce, the watchdog and the callback are set before the claim, so they hold from
        // the first edge.
        ASSERT_EQ(lgGpioSetDebounce(c, k1, r.debounce_us), 0);
        ASSERT_EQ(lgGpioSetWatchdog(c, k1, r.watchdog_us), 0);
        ASSERT_EQ(lgGpioSetAlertsFunc(c, k1, collect, &collector), 0);
        ASSERT_EQ(lgGpioClaimAlert(c, pull_up, r.edges, k1, -1), 0);
        // This sleep carries the simulated clock past the last expected report at 810 ms. The
        // checks below read the collector without its lock, so they rely on the reports being
        // delivered before it returns.
        lguSleep(1.0);
        // This must be an ASSERT because the loop indexes `seen` by the expected size.
        ASSERT_EQ(collector.seen.size(), r.expected.size());
        for (std::size_t i = 0; i < r.expected.size(); ++i) {
            EXPECT_EQ(collector.seen[i].timestamp, r.expected[i].first) << i;
            EXPECT_EQ(collector.seen[i].level, r.expected[i].second) << i;
            EXPECT_EQ(collector.seen[i].gpio, k1);
            EXPECT_TRUE(collector.seen[i].other_thread);
            // Delivered at the report's time: the callback sees the board then.
            EXPECT_NEAR(static_cast<double>(collector.seen[i].board_ns),
                        static_cast<double>(collector.seen[i].timestamp), 2e3);
        }
        // Delivering alerts must not use up the program's time: a sleep of one second still ends
        // at one second, to within 100 microseconds.
        EXPECT_NEAR(lguTime(), 1.0, 1e-4);
    }
}

TEST(Alerts, ComeToAProgramThatPollsAndEndWithTheClaim) {
    hatsim::reset();
    hatsim::press(Key::K2, 0.01);
    hatsim::release(Key::K2, 0.02);
    hatsim::press(Key::K2, 0.2);
    const int c = lgGpiochipOpen(0);
    Collector collector;
    ASSERT_EQ(lgGpioSetAlertsFunc(c, k2, collect, &collector), 0);
    ASSERT_EQ(lgGpioClaimAlert(c, pull_up, LG_BOTH_EDGES, k2, -1), 0);
    // Nothing sleeps here: the loop ends because the calls themselves move the simulated clock.
    // The events at 10 and 20 ms fall within it, the press at 0.2 s after it.
    while (lguTime() < 0.1) {
        (void)lgGpioRead(c, k2);
    }
    ASSERT_EQ(collector.seen.size(), 2u);
    EXPECT_EQ(collector.seen[0].timestamp, 10000000u);
    EXPECT_EQ(collector.seen[1].level, 1);
    // Claimed as a plain input, the line reports no more.
    ASSERT_EQ(lgGpioClaimInput(c, pull_up, k2), 0);
    EXPECT_EQ(lgGpioGetMode(c, k2) & by_alert, 0);
    // This passes the press at 0.2 s, which would be a third report if the alert claim still
    // stood.
    lguSleep(0.5);
    EXPECT_EQ(collector.seen.size(), 2u);
    EXPECT_EQ(lgGpioSetDebounce(c, k2, -1), -98);
    // One microsecond past lgpio's longest watchdog of 300 seconds.
    EXPECT_EQ(lgGpioSetWatchdog(c, k2, 300000001), -99);
    EXPECT_EQ(lgGpioSetAlertsFunc(c, 60, collect, nullptr), error::bad_gpio_number);
}

TEST(Alerts, GoIntoTheNotificationPipeWhileItRuns) {
    const TempDir dir;
    // The notification pipe is created in this directory, so it must be set before lgNotifyOpen is
    // called.
    setenv("LG_WD", dir.path().c_str(), 1);
    hatsim::reset();
    hatsim::press(Key::K1, 0.25);
    hatsim::release(Key::K1, 0.5);
    hatsim::press(Key::K1, 0.75);
    const int c = lgGpiochipOpen(0);
    const int notify = lgNotifyOpen();
    ASSERT_GE(notify, 0);
    const fs::path pipe = dir.path() / (".lgd-nfy" + std::to_string(notify));
    ASSERT_TRUE(fs::is_fifo(pipe));
    // With O_NONBLOCK the open does not wait for a writer, and the read below cannot hang if too
    // few reports arrive. The reader is in place before the claim produces any.
    const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // The notification handle takes the place of the -1 used elsewhere, and sends this line's
    // reports into the pipe.
    ASSERT_EQ(lgGpioClaimAlert(c, pull_up, LG_BOTH_EDGES, k1, notify), 0);
    lguSleep(0.6);
    ASSERT_EQ(lgNotifyPause(notify), 0);
    lguSleep(0.3);  // the press at 0.75 is not written
    lgGpioReport_t reports[4] = {};
    // There is room for four reports, so a third one written during the pause would show as 48
    // bytes instead of 32.
    ASSERT_EQ(read(reader, reports, sizeof reports), static_cast<ssize_t>(2 * sizeof reports[0]));
    EXPECT_EQ(reports[0].timestamp, 250000000u);
    EXPECT_EQ(reports[0].level, 0);
    EXPECT_EQ(reports[1].timestamp, 500000000u);
    EXPECT_EQ(reports[1].level, 1);
    EXPECT_EQ(reports[1].gpio, k1);
    EXPECT_EQ(sizeof reports[0], 16u);  // as the Python module reads them
    EXPECT_EQ(lgNotifyClose(notify), 0);
    EXPECT_EQ(lgNotifyClose(notify), error::bad_handle);
    EXPECT_EQ(lgNotifyResume(notify), error::bad_handle);
    close(reader);
    // The directory goes away with `dir`, so later tests in this process must not inherit its
    // path.
    unsetenv("LG_WD");
}

// ---------------------------------------------------------------------------------------------
// The alert thread on the real-time clock

double cpu_seconds() {
    // RUSAGE_SELF sums all threads of the process, so the alert thread's time is counted, both
    // user and system.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST(RealTimeAlerts, ThreadWaitsWithoutSpinningAndDeliversAtTheKeysTimes) {
    hatsim::BoardConfig config;
    config.clock = hatsim::ClockMode::realtime;
    hatsim::reset(config);
    hatsim::press(Key::K1, 0.3);
    hatsim::release(Key::K1, 0.6);
    const int c = lgGpiochipOpen(0);
    Collector collector;
    ASSERT_EQ(lgGpioSetAlertsFunc(c, k1, collect, &collector), 0);
    ASSERT_EQ(lgGpioClaimAlert(c, pull_up, LG_BOTH_EDGES, k1, -1), 0);
    // Taken after the claim, so the cost of setting up is left out.
    const double cpu_before = cpu_seconds();
    lguSleep(1.0);
    const double cpu = cpu_seconds() - cpu_before;
    // This allows 2 percent of one core over the second, while a thread that spun on the clock
    // would use close to all of it.
    EXPECT_LT(cpu, 0.02) << "CPU seconds while waiting for alerts for a second";
    // On this clock the alert thread runs alongside the test, so `seen` is read under the lock
    // that collect takes.
    std::lock_guard<std::mutex> lock(collector.mutex);
    ASSERT_EQ(collector.seen.size(), 2u);
    EXPECT_EQ(collector.seen[0].level, 0);
    EXPECT_EQ(collector.seen[1].level, 1);
    // Reported when the board's clock reached each event (within the scheduler's latency).
    EXPECT_NEAR(static_cast<double>(collector.seen[0].board_ns) / 1e9, 0.3, 0.05);
    // The 50 ms allowed is far less than the 300 ms between the events, so one cannot pass for the
    // other.
    EXPECT_NEAR(static_cast<double>(collector.seen[1].board_ns) / 1e9, 0.6, 0.05);
    EXPECT_TRUE(collector.seen[0].other_thread);
}

}  // namespace
