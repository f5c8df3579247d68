// The board brought up once per process for the Python module: the GPIO chip, then the panel
// (its lines, backlight, SPI and initialisation) at the link clock of the first Panel, and
// what went wrong as a text that says why, with lgpio's reason.
#pragma once

#include <optional>
#include <string>

namespace lcdhat_py {

// Opens the GPIO chip unless it is open already. None when it is open, otherwise why not.
std::optional<std::string> open_chip();

// Opens the chip and brings the panel up at spi_hz unless it is up already; a panel that is up
// keeps the clock it came up with (the driver opens SPI once), so another spi_hz is refused.
// None when the panel is up, otherwise why not.
std::optional<std::string> bring_panel_up(int spi_hz);

// The link clock the panel came up at, 0 while it is not up.
int panel_spi_hz();

// lgpio's text for one of its error codes (negative), with the code.
std::string lgpio_reason(int code);

// Forgets the bring-up, for a board that has been powered up afresh (the tests' simulated
// board).
void forget_board();

}  // namespace lcdhat_py
