// The demo's board access, in the compatibility layer: thin functions over lcdhat::Board (the
// only code that calls lgpio), with the demo's handles, results and messages.
//
// Finds out whether the board is a Raspberry Pi 5 (through the shell pipeline the demo has
// always used), opens the GPIO chip that is the header's controller, and wraps pin, PWM, SPI,
// I2C and sleep calls, each on a Board over the handles as they stand at the call. The wrappers
// pass back no lgpio result except the chip-open outcome and the pin level; a claim or SPI open
// that fails is said on standard output. No handle is ever closed. Single-threaded: the
// handles are plain globals. Programs written afresh use lcdhat::Board (lcdhat/board.h).
#pragma once

#include <cstdint>

#include "board/export.h"

// Process-wide handles; 0 until set, and negative error codes are kept as they came.
extern LCDHAT_API int Gpio_handle;  // set by Lgpio_export
extern LCDHAT_API int SPI_handle;   // set by LG_SPI_Init
extern LCDHAT_API int I2C_handle;   // set by LG_I2C_Init

namespace board {
inline constexpr int pin_mode_input = 0;   // claimed as input with the pull-up on
inline constexpr int pin_mode_output = 1;  // claimed as output, initially low
inline constexpr int level_low = 0;
inline constexpr int level_high = 1;
}  // namespace board

// Detects the board model and opens the header's GPIO chip, told by its label: on a Pi 5
// pinctrl-rp1, chip 4 first, else the chip that is; on other models chip 0, pinctrl-bcm2711 or
// pinctrl-bcm2835 where it has a label. Other chips it opened are closed again. Returns 0 when
// the chip was opened, -1 otherwise (Gpio_handle then holds lgpio's error).
LCDHAT_API int Lgpio_export();

// mode 1: output, initially low; mode 0: input with pull-up; any other mode claims nothing.
// Always returns 0; a claim that fails on an open chip prints lgpio's reason and the line.
LCDHAT_API int Lgpio_set_pinmode(int pin, int mode);

// The line's level, or the low 8 bits of lgpio's error code (-1 reads as 255).
LCDHAT_API std::uint8_t Lgpio_read_pin(int pin);
LCDHAT_API void Lgpio_write_pin(int pin, int level);

// Software PWM without end: frequency in Hz, duty in percent.
LCDHAT_API void LG_PWM(int pin, float frequency, float duty);

// A device that cannot be opened is said in one line, with the cure; the writes then send
// nothing.
LCDHAT_API void LG_SPI_Init(int device, int channel, int speed);
LCDHAT_API void LG_SPI_writebyte(std::uint8_t value);  // one transfer of one byte
LCDHAT_API void LG_SPI_write_bytes(const std::uint8_t *data,
                                   int count);  // one transfer of count bytes

LCDHAT_API void LG_I2C_Init(std::uint8_t address);  // bus 1

LCDHAT_API void delay(std::uint32_t milliseconds);

// The board's clock in nanoseconds (lguTimestamp): on a real board the system's real-time clock,
// since the epoch; on the simulated board its own clock from 0 at its start, simulated or real,
// so that a program that keeps its own time by it sees the time that passes on the board.
LCDHAT_API std::uint64_t LG_timestamp_ns();
