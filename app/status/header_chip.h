// lcdhat-status's opening of the board's GPIO chip, the header's controller, without starting a
// program: the model comes from Machine (the files under --root), where the library's
// Lgpio_export finds it with a shell pipeline. The chip is told by its label, as Lgpio_export
// tells it; the handle then goes to Gpio_handle, where the panel and the keys take it.
#pragma once

#include <optional>
#include <string>

namespace status {

struct Header_Chip {
    int handle = -1;  // lgpio's handle of the open chip; negative where none was found
    // "gpiochip0 (pinctrl-bcm2711)" where open; else why no chip is taken, in one line.
    std::string text;
};

// Opens the header's controller: the model's usual chip first (gpiochip4 on an RP1 model, as
// kernels before 6.6.45 number it; gpiochip0 on the others), then gpiochip0 to gpiochip31, and
// takes the first whose label is a header controller's: pinctrl-rp1 (a Raspberry Pi 5's RP1),
// pinctrl-bcm2711 (a Pi 4's SoC) or pinctrl-bcm2835 (an earlier Pi's). On a model that is not an
// RP1 one its usual chip is taken also where its label cannot be read; elsewhere a chip without a
// label is not the header's (a Pi 5's SoC blocks are other chips). Every chip opened and not taken
// is closed again. No model (none could be read) counts as a model that is not an RP1 one.
Header_Chip open_header_chip(const std::optional<std::string> &model);

}  // namespace status
