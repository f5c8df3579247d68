// Board access: the only code that talks to lgpio.
//
// Finds out whether the board is a Raspberry Pi 5, opens the GPIO chip that suits it, and wraps
// pin, PWM, SPI, I2C and sleep calls. The wrappers add no state beyond the three handles and
// pass back no lgpio result except the chip-open outcome and the pin level.
#pragma once

#include <cstdint>

#include "board/export.h"

// Process-wide handles; 0 until set, and negative error codes are kept as they came.
extern int Gpio_handle;  // set by Lgpio_export
extern int SPI_handle;   // set by LG_SPI_Init
extern int I2C_handle;   // set by LG_I2C_Init

namespace board {
inline constexpr int pin_mode_input = 0;   // claimed as input with the pull-up on
inline constexpr int pin_mode_output = 1;  // claimed as output, initially low
inline constexpr int level_low = 0;
inline constexpr int level_high = 1;
}  // namespace board

// Detects the board model and opens its GPIO chip (4 on a Pi 5, 0 otherwise).
// Returns 0 when a chip was opened, -1 otherwise.
int Lgpio_export();

// mode 1: output, initially low; mode 0: input with pull-up; any other mode claims nothing.
// Always returns 0.
int Lgpio_set_pinmode(int pin, int mode);

// The line's level, or the low 8 bits of lgpio's error code (-1 reads as 255).
std::uint8_t Lgpio_read_pin(int pin);
void Lgpio_write_pin(int pin, int level);

// Software PWM without end: frequency in Hz, duty in percent.
void LG_PWM(int pin, float frequency, float duty);

void LG_SPI_Init(int device, int channel, int speed);
void LG_SPI_writebyte(std::uint8_t value);                     // one transfer of one byte
void LG_SPI_write_bytes(const std::uint8_t *data, int count);  // one transfer of count bytes

void LG_I2C_Init(std::uint8_t address);  // bus 1

void delay(std::uint32_t milliseconds);

// The board's clock in nanoseconds (lguTimestamp): on a real board the system's real-time clock,
// since the epoch; on the simulated board its own clock from 0 at its start, simulated or real,
// so that a program that keeps its own time by it sees the time that passes on the board.
LCDHAT_API std::uint64_t LG_timestamp_ns();
