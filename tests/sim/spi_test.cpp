// The SPI link: which device opens, and the bytes that a write hands to the panel with the DC
// line's level.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "sim_test_support.h"

namespace {

using namespace simtest;

// One row of the open test. The refused field also picks the branch: 0 means the open must
// succeed, any other value is the exact code that lgSpiOpen must return.
struct SpiCase {
    const char *name;
    bool present;
    int device, channel, speed;
    int refused;  // lgpio's error code, or 0 where it opens
};
// gtest calls this to name the row in a failure message; without it the struct would be printed as
// raw bytes.
void PrintTo(const SpiCase &c, std::ostream *os) {
    *os << c.name;
}

class SpiOpen : public testing::TestWithParam<SpiCase> {};

TEST_P(SpiOpen, OnlyDeviceZeroChannelZeroExists) {
    const SpiCase &c = GetParam();
    hatsim::BoardConfig config;
    config.spi_present = c.present;
    hatsim::reset(config);
    const int h = lgSpiOpen(c.device, c.channel, c.speed, 0);
    // The handle's value is left open beyond being non-negative, so success is judged by the
    // recorded link state. A refusal must also leave the link closed.
    if (c.refused == 0) {
        EXPECT_GE(h, 0);
        const hatsim::SpiState s = hatsim::spi();
        EXPECT_TRUE(s.open);
        EXPECT_EQ(std::tuple(s.device, s.channel, s.speed, s.flags),
                  std::tuple(c.device, c.channel, c.speed, 0));
    } else {
        EXPECT_EQ(h, c.refused);
        EXPECT_FALSE(hatsim::spi().open);
    }
}

// Each refused row differs from Panel in one field, so the refusal can only come from that field.
// A speed of 0 has its own error code.
INSTANTIATE_TEST_SUITE_P(
    Devices, SpiOpen,
    testing::Values(SpiCase{"Panel", true, 0, 0, 8'000'000, 0},
                    SpiCase{"OtherDevice", true, 1, 0, 8'000'000, error::spi_open_failed},
                    SpiCase{"OtherChannel", true, 0, 1, 8'000'000, error::spi_open_failed},
                    SpiCase{"NoSpeed", true, 0, 0, 0, error::spi_ioctl_failed},
                    SpiCase{"SpiDisabled", false, 0, 0, 8'000'000, error::spi_open_failed}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Board, SpiWriteHandsItsBytesWithTheDcLevelToThePanel) {
    const int spi = lgSpiOpen(0, 0, 8'000'000, 0);
    ASSERT_EQ(lgGpioClaimOutput(chip, 0, dc_line, 0), 0);
    // Drops the entries of the open and the claim, so that t[0] is the first SPI write, t[1] the
    // GPIO write and t[2] the second SPI write.
    hatsim::clear_trace();
    const char madctl[] = {0x36};
    const char param[] = {0x60};
    EXPECT_EQ(lgSpiWrite(spi, madctl, 1), 1);
    lgGpioWrite(chip, dc_line, 1);
    EXPECT_EQ(lgSpiWrite(spi, param, 1), 1);
    // Holds only if 0x36 went out with DC low, as a command, and 0x60 with DC high, as its
    // parameter.
    EXPECT_EQ(hatsim::panel().madctl, 0x60);

    const auto t = hatsim::trace();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].bytes, std::vector<std::uint8_t>{0x36});
    EXPECT_EQ(t[0].dc, 0);
    EXPECT_EQ(t[0].result, 1);
    EXPECT_EQ(t[2].bytes, std::vector<std::uint8_t>{0x60});
    EXPECT_EQ(t[2].dc, 1);
    EXPECT_EQ(t[1].dc, -1) << "only SPI writes carry a DC level";
    EXPECT_TRUE(hatsim::warnings().empty());
}

TEST_F(Board, FaultySpiWritesAreRefusedOrReported) {
    const int spi = lgSpiOpen(0, 0, 8'000'000, 0);
    const char byte = 0x00;
    EXPECT_EQ(lgSpiWrite(spi, &byte, -1), error::bad_spi_count);
    // The DC line not claimed: the bytes go out, but the panel cannot tell what they are.
    EXPECT_EQ(lgSpiWrite(spi, nullptr, 4), 4);
    EXPECT_EQ(lgSpiWrite(spi, &byte, 1), 1);
    // Claimed before the oversized write, so that its refusal is the one warning this write adds.
    ASSERT_EQ(lgGpioClaimOutput(chip, 0, dc_line, 1), 0);
    const std::vector<char> big(5000);
    EXPECT_EQ(lgSpiWrite(spi, big.data(), 5000), error::spi_xfer_failed);
    EXPECT_EQ(hatsim::trace().back().bytes.size(), 0u) << "nothing of it went out";

    std::vector<std::string> texts;
    for (const auto &w : hatsim::warnings()) {
        texts.push_back(w.text);
    }
    // Warnings in call order: one for the count of -1, two for the null buffer (zeros sent, DC not
    // driven), one for the single byte, one for the 5000 bytes.
    EXPECT_EQ(texts,
              (std::vector<std::string>{
                  "lgSpiWrite with a count of -1", "lgSpiWrite of 4 bytes with no buffer: zeros",
                  "SPI transfer while the DC line (GPIO 25) is not driven",
                  "SPI transfer while the DC line (GPIO 25) is not driven",
                  "SPI transfer of 5000 bytes: more than spidev's default buffer of 4096 bytes, "
                  "refused"}));
}

}  // namespace
