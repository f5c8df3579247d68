// The ST7789 controller's bring-up on this board, as data: the reset's timing, the commands
// with their parameters and the wait after each, and the memory-access-control bits that set
// the panel's orientation. The panel driver sends it; the kernel's display driver gets the same
// steps as its firmware file (lcdhat-setup), so a change here changes both.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace lcdhat::st7789 {

// ST7789 commands that the driver sends.
namespace cmd {
inline constexpr std::uint8_t nop = 0x00;
inline constexpr std::uint8_t slpin = 0x10;
inline constexpr std::uint8_t slpout = 0x11;
inline constexpr std::uint8_t invon = 0x21;
inline constexpr std::uint8_t dispoff = 0x28;
inline constexpr std::uint8_t dispon = 0x29;
inline constexpr std::uint8_t caset = 0x2A;
inline constexpr std::uint8_t raset = 0x2B;
inline constexpr std::uint8_t ramwr = 0x2C;
inline constexpr std::uint8_t madctl = 0x36;
inline constexpr std::uint8_t colmod = 0x3A;
inline constexpr std::uint8_t porctrl = 0xB2;
inline constexpr std::uint8_t gctrl = 0xB7;
inline constexpr std::uint8_t vcoms = 0xBB;
inline constexpr std::uint8_t lcmctrl = 0xC0;
inline constexpr std::uint8_t vdvvrhen = 0xC2;
inline constexpr std::uint8_t vrhs = 0xC3;
inline constexpr std::uint8_t vdvs = 0xC4;
inline constexpr std::uint8_t frctrl2 = 0xC6;
inline constexpr std::uint8_t pwctrl1 = 0xD0;
inline constexpr std::uint8_t pvgamctrl = 0xE0;
inline constexpr std::uint8_t nvgamctrl = 0xE1;
}  // namespace cmd

// MADCTL: MX (column address order) and MV (row/column exchange) turn the memory so that the
// frame buffer's raster lands upright as the panel is mounted on the board.
inline constexpr std::uint8_t madctl_mx = 0x40;
inline constexpr std::uint8_t madctl_mv = 0x20;
inline constexpr std::uint8_t colmod_16bit = 0x05;

// Reset pulse. The line is low from its claim, so the controller is held in reset through the
// first two waits; it needs a low pulse of only 10 us, and 5 ms after the line goes high before
// it takes a command. Each wait of 100 ms is margin on both, and lets the backlight supply and
// the freshly claimed lines settle before the controller starts.
inline constexpr std::uint32_t reset_wait_ms = 100;

// Waits of the initialisation sequence.
//
// THESE ARE ON PURPOSE AND BY DESIGN, longer than the controller needs: they are the board's
// bring-up timing, 1520 ms of waits counting the reset, and the demonstration's timeline is
// counted from it (the key scripts such as app/demo.keys, and the tests that time its frames).
// Cutting them to the datasheet's minimum would move every later screen.
//
// After SLPOUT the controller needs 5 ms before the next command, while its supply voltages
// and clock circuits settle, and 120 ms before a later SLPIN (the kernel's driver waits those
// 120 ms). The board gives it a full second, so that the power and gamma settings below are
// written to a controller whose supplies have long settled.
inline constexpr std::uint32_t slpout_wait_ms = 1000;
// MADCTL takes effect at once and needs no wait; the 50 ms belong to the fixed timing above.
inline constexpr std::uint32_t madctl_wait_ms = 50;
// INVON needs no wait either; 120 ms, one sleep-toggle period, belong to the same timing.
inline constexpr std::uint32_t invon_wait_ms = 120;
// The panel starts showing frame memory at its next frame, about 17 ms at the 60 Hz that
// FRCTRL2 sets: 50 ms, three frame periods, lets the display come on before any picture.
inline constexpr std::uint32_t dispon_wait_ms = 50;
inline constexpr std::uint32_t no_wait = 0;

// Sleep and wake after the bring-up (Panel::sleep, Panel::wake). The controller takes its next
// command 5 ms after SLPIN or SLPOUT, and a SLPIN no sooner than 120 ms after a SLPOUT (nor a
// SLPOUT after a SLPIN): the supplies must settle between the two.
inline constexpr std::uint32_t sleep_command_wait_ms = 5;
inline constexpr std::uint32_t sleep_toggle_ms = 120;

// One step of the initialisation sequence: a command, its parameters and the wait after it.
struct InitStep {
    std::uint8_t command;
    std::uint8_t count;
    std::array<std::uint8_t, 14> params;
    std::uint32_t wait_ms;
};

// Register names and parameter meanings as the ST7789V datasheet gives them. Most values are
// the controller's own power-on defaults, written anyway so that a controller left in another
// state (a program restarted without a power cycle) comes up the same.
inline constexpr std::array<InitStep, 16> init_sequence{{
    // SLPOUT (11h): Sleep Out: booster, oscillator and panel scanning start.
    {cmd::slpout, 0, {}, slpout_wait_ms},
    // MADCTL (36h): Memory Data Access Control: MX (column address order reversed) and MV
    // (row/column exchange); MY, ML, RGB and MH clear: RGB order, refresh top to bottom.
    {cmd::madctl, 1, {madctl_mx | madctl_mv}, madctl_wait_ms},
    // COLMOD (3Ah): Interface Pixel Format: 16 bits per pixel (RGB565) on this serial
    // interface; the RGB-interface format bits stay 0, that interface is not used.
    {cmd::colmod, 1, {colmod_16bit}, no_wait},
    // PORCTRL (B2h): Porch Setting: back porch 12 and front porch 12 lines in normal mode;
    // separate porch control off; back and front porch 3 in idle (33h) and partial (33h) mode.
    {cmd::porctrl, 5, {0x0C, 0x0C, 0x00, 0x33, 0x33}, no_wait},
    // GCTRL (B7h): Gate Control: VGH 13.26 V (VGHS 3), VGL -10.43 V (VGLS 5).
    {cmd::gctrl, 1, {0x35}, no_wait},
    // VCOMS (BBh): VCOM Setting: 1.475 V (0.1 V + 37h x 25 mV), matched to this panel's glass.
    {cmd::vcoms, 1, {0x37}, no_wait},
    // LCMCTRL (C0h): LCM Control: XBGR, XMX and XMH set, the power-on value 2Ch. These bits
    // modify how MADCTL's RGB and MX bits and the source order act; MADCTL above is written
    // for this value.
    {cmd::lcmctrl, 1, {0x2C}, no_wait},
    // VDVVRHEN (C2h): VDV and VRH Command Enable: CMDEN 1, VDV and VRH come from the two
    // commands below instead of the controller's NVM.
    {cmd::vdvvrhen, 1, {0x01}, no_wait},
    // VRHS (C3h): VRH Set: GVDD 4.45 V + (VCOM + VCOM offset + VDV), GVCL -4.45 V + (VCOM +
    // VCOM offset - VDV).
    {cmd::vrhs, 1, {0x12}, no_wait},
    // VDVS (C4h): VDV Set: 0 V (20h).
    {cmd::vdvs, 1, {0x20}, no_wait},
    // FRCTRL2 (C6h): Frame Rate Control in Normal Mode: dot inversion, 60 Hz (0Fh).
    {cmd::frctrl2, 1, {0x0F}, no_wait},
    // PWCTRL1 (D0h): Power Control 1: A4h (fixed first byte), then AVDD 6.8 V, AVCL -4.8 V and
    // VDS 2.3 V (A1h).
    {cmd::pwctrl1, 2, {0xA4, 0xA1}, no_wait},
    // PVGAMCTRL (E0h): Positive Voltage Gamma Control: the positive-polarity gamma curve's
    // points V63/V0, V1, V2, V4, V6, J0/V13, V20, V36/V27, V43, J1/V50, V57, V59, V61, V62,
    // tuned to this panel.
    {cmd::pvgamctrl,
     14,
     {0xD0, 0x04, 0x0D, 0x11, 0x13, 0x2B, 0x3F, 0x54, 0x4C, 0x18, 0x0D, 0x0B, 0x1F, 0x23},
     no_wait},
    // NVGAMCTRL (E1h): Negative Voltage Gamma Control: the same points of the negative-polarity
    // curve.
    {cmd::nvgamctrl,
     14,
     {0xD4, 0x04, 0x0C, 0x11, 0x13, 0x2C, 0x3F, 0x44, 0x51, 0x2F, 0x1F, 0x1F, 0x20, 0x23},
     no_wait},
    // INVON (21h): Display Inversion On: the panel is IPS, its colours are right with inversion
    // on.
    {cmd::invon, 0, {}, invon_wait_ms},
    // DISPON (29h): Display On: the panel shows the frame memory.
    {cmd::dispon, 0, {}, dispon_wait_ms},
}};

inline constexpr std::uint32_t total_init_wait_ms() {
    std::uint32_t sum = 3 * reset_wait_ms;
    for (const InitStep &step : init_sequence) {
        sum += step.wait_ms;
    }
    return sum;
}
static_assert(total_init_wait_ms() == 1520, "the bring-up timing that the demo's timeline uses");

}  // namespace lcdhat::st7789
