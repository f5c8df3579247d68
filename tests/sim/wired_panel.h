// The panel driven straight through lgpio's calls on the board's lines, as a driver must: its
// lines claimed, a command and its parameters, the bring-up and a frame of one colour.
#pragma once

#include <cstdint>
#include <vector>

#include "board/lgpio_api.h"

namespace simtest {

// The board's wiring of the panel, as the tests use it.
inline constexpr int pull_up = LG_SET_PULL_UP;
inline constexpr int dc_line = 25, reset_line = 27, backlight_line = 24;

class WiredPanel {
public:
    // Claims the reset and DC lines low, lights the backlight at 1000 Hz, 90 %, and opens SPI
    // device 0.0 at 8 MHz, on the open gpiochip `chip`.
    explicit WiredPanel(int chip) : chip_(chip) {
        lgGpioClaimOutput(chip_, 0, reset_line, 0);
        lgGpioClaimOutput(chip_, 0, dc_line, 0);
        lgTxPwm(chip_, backlight_line, 1000.0f, 90.0f, 0, 0);
        spi_ = lgSpiOpen(0, 0, 8'000'000, 0);
    }

    int spi() const { return spi_; }

    // DC low, the command, DC high, the parameters.
    void command(std::uint8_t c, const std::vector<std::uint8_t> &params = {}) const {
        lgGpioWrite(chip_, dc_line, 0);
        lgSpiWrite(spi_, reinterpret_cast<const char *>(&c), 1);
        lgGpioWrite(chip_, dc_line, 1);
        if (!params.empty()) {
            lgSpiWrite(spi_, reinterpret_cast<const char *>(params.data()),
                       static_cast<int>(params.size()));
        }
    }

    // Out of reset, out of sleep with its wait kept, RGB565, inverted, on.
    void bring_up() const {
        lguSleep(0.01);
        lgGpioWrite(chip_, reset_line, 1);
        lguSleep(0.01);
        command(0x11);  // SLPOUT
        lguSleep(0.12);
        command(0x3A, {0x55});  // COLMOD: 16 bits a pixel
        command(0x21);          // INVON
        command(0x29);          // DISPON
    }

    // The whole 240 x 320 frame memory in one colour, a row of 480 bytes a transfer.
    void fill(std::uint16_t colour) const {
        command(0x2A, {0, 0, 0, 239});  // CASET
        command(0x2B, {0, 0, 1, 63});   // RASET
        command(0x2C);                  // RAMWR
        std::vector<std::uint8_t> row;
        for (int i = 0; i < 240; ++i) {
            row.push_back(static_cast<std::uint8_t>(colour >> 8));
            row.push_back(static_cast<std::uint8_t>(colour));
        }
        for (int r = 0; r < 320; ++r) {
            lgSpiWrite(spi_, reinterpret_cast<const char *>(row.data()),
                       static_cast<int>(row.size()));
        }
    }

private:
    int chip_;
    int spi_;
};

}  // namespace simtest
