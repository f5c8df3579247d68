// The trace of lgpio calls: what it keeps in memory, within which bounds, and its file.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <system_error>
#include <vector>

#include "sim_test_support.h"

namespace {

using namespace simtest;

// Nine calls go in, the open and eight reads, so a capacity of 5 leaves the reads of GPIO 3 to 7.
TEST(Trace, KeepsTheNewestCallsUpToItsCapacity) {
    hatsim::BoardConfig config;
    config.trace_capacity = 5;
    hatsim::reset(config);
    const int chip = lgGpiochipOpen(0);
    for (int gpio = 0; gpio < 8; ++gpio) {
        lgGpioRead(chip, gpio);
    }
    const auto t = hatsim::trace();
    ASSERT_EQ(t.size(), 5u);
    for (std::size_t i = 0; i < t.size(); ++i) {
        EXPECT_EQ(t[i].call, Call::GpioRead);
        // Arguments are kept as numbers in call order, so args[1] is the GPIO. With the reads of
        // 0, 1 and 2 dropped, entry 0 holds 3.
        EXPECT_EQ(t[i].args[1], 3 + static_cast<double>(i)) << "oldest first";
        EXPECT_EQ(t[i].result, 0) << "each read claims its line, which floats low";
    }
    // The total also counts the calls that were dropped: 1 open + 8 reads.
    EXPECT_EQ(hatsim::trace_total(), 9u);
    hatsim::clear_trace();
    EXPECT_TRUE(hatsim::trace().empty());
    // Clearing empties the list but neither stops the recording nor sets the total back, which
    // goes on from 9 to 10.
    lgGpioRead(chip, 9);
    EXPECT_EQ(hatsim::trace().size(), 1u);
    EXPECT_EQ(hatsim::trace_total(), 10u);
}

TEST(Trace, KeptSpiBytesStayWithinTheirBudget) {
    hatsim::reset();
    lgGpioClaimOutput(lgGpiochipOpen(0), 0, dc_line, 1);
    const int spi = lgSpiOpen(0, 0, 8'000'000, 0);
    // 80 MiB in lgSpiWrite's largest transfers: without a buffer, 64 KiB of zeros each.
    constexpr int largest = 1 << 16;
    // 16 transfers of 64 KiB make 1 MiB, so these 1280 transfers exceed the 64 MiB checked below
    // and force old bytes out.
    constexpr int transfers = 80 * 16;
    for (int i = 0; i < transfers; ++i) {
        ASSERT_EQ(lgSpiWrite(spi, nullptr, largest), largest);
    }
    std::vector<char> last(4096);
    // A value other than zero tells this transfer from the zeros sent before it.
    last[0] = 79;
    lgSpiWrite(spi, last.data(), static_cast<int>(last.size()));
    const auto t = hatsim::trace();
    std::size_t kept = 0;
    for (const auto &e : t) {
        kept += e.bytes.size();
    }
    // The upper bound is 64 MiB. The lower one, 32 MiB, catches a trace that meets its budget by
    // throwing away far more than it has to.
    EXPECT_LE(kept, std::size_t{64} << 20);
    EXPECT_GE(kept, std::size_t{32} << 20);
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.back().bytes.size(), last.size());
    EXPECT_EQ(t.back().bytes[0], 79) << "the newest transfer is kept whole";
    // The 3 are the chip's open, the DC claim and the SPI open; with 1280 transfers and the last
    // one that makes 1284.
    EXPECT_EQ(hatsim::trace_total(), 3u + transfers + 1);
}

TEST(Trace, FileHasOneLinePerCall) {
    const TempDir dir;
    hatsim::BoardConfig config;
    config.trace_file = dir / "trace.txt";
    hatsim::reset(config);
    const int chip = lgGpiochipOpen(0);
    lgGpioClaimOutput(chip, 0, dc_line, 0);
    // DC stays high from here on, so both transfers below are logged with dc=1, the single byte 2c
    // included.
    lgGpioWrite(chip, dc_line, 1);
    lgTxPwm(chip, backlight_line, 1000.0f, 90.5f, 0, 0);
    const int spi = lgSpiOpen(0, 0, 8'000'000, 0);
    char bytes[20];
    for (int i = 0; i < 20; ++i) {
        // The first 16 values run from 01 to f1, which is as many as the file's line shows before
        // its dots; the last four only count towards the length.
        bytes[i] = static_cast<char>(i * 16 + 1);
    }
    lgSpiWrite(spi, bytes, 20);
    const char ramwr = 0x2C;
    lgSpiWrite(spi, &ramwr, 1);
    lguSleep(0.1);
    // Handle 9 was not opened. The call fails, yet it still gets its line, with the error as its
    // result.
    lgGpioRead(9, 17);
    lgI2cOpen(1, 0x3C, 0);
    hatsim::reset();  // closes the file

    // The times follow from the calls: a plain call takes 1 us, the 20-byte transfer 25 us and the
    // 1-byte one 6 us, which is 1 us a byte at 8 MHz plus 5 us. The sleep adds just its own 0.1 s
    // and has no result to print.
    EXPECT_EQ(read_file(dir / "trace.txt"),
              "0.000000 lgGpiochipOpen(0) = 0\n"
              "0.000001 lgGpioClaimOutput(0, 0, 25, 0) = 0\n"
              "0.000002 lgGpioWrite(0, 25, 1) = 0\n"
              "0.000003 lgTxPwm(0, 24, 1000, 90.5, 0, 0) = 9\n"
              "0.000004 lgSpiOpen(0, 0, 8000000, 0) = 1\n"
              "0.000005 lgSpiWrite(1, [20 bytes 01 11 21 31 41 51 61 71 81 91 a1 b1 c1 d1 e1 "
              "f1 ...], 20) = 20 dc=1\n"
              "0.000030 lgSpiWrite(1, [1 byte 2c], 1) = 1 dc=1\n"
              "0.000036 lguSleep(0.1)\n"
              "0.100036 lgGpioRead(9, 17) = -5\n"
              "0.100037 lgI2cOpen(1, 60, 0) = 2\n");
}

// The folder does not exist, so the file cannot be created. The error must come from reset itself,
// before the first lgpio call.
TEST(Trace, UnwritableFileIsAnError) {
    hatsim::BoardConfig config;
    config.trace_file = "/nonexistent-folder/trace.txt";
    EXPECT_THROW(hatsim::reset(config), std::system_error);
}

}  // namespace
