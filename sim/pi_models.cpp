// The Raspberry Pi models that the board can stand for: their kernels' gpiochips, with labels
// and links, and the model line of their /proc/cpuinfo.
#include <algorithm>
#include <string>

#include "sim/sim.h"

namespace hatsim {

namespace {

// The header's GPIO controller of each generation, and the lines it has.
constexpr const char *rp1 = "pinctrl-rp1";  // Pi 5: the RP1 south bridge
constexpr int rp1_lines = 54;
constexpr const char *bcm2711 = "pinctrl-bcm2711";  // Pi 4
constexpr int bcm2711_lines = 58;
constexpr const char *bcm2835 = "pinctrl-bcm2835";  // Pi 3 and earlier
constexpr int bcm2835_lines = 54;
// The firmware's GPIO expander of a Pi 3 and 4 (the LEDs, the camera's power).
constexpr const char *firmware_expander = "raspberrypi-exp-gpio";
constexpr int firmware_expander_lines = 8;
constexpr int sim_lines = 32;

// The Pi 5's own (BCM2712) GPIO blocks, in the order the kernel numbers them.
struct SocBlock {
    const char *label;
    int lines;
};
constexpr SocBlock bcm2712_blocks[] = {
    {"gpio-brcmstb@107d508500", 32},
    {"gpio-brcmstb@107d508520", 4},
    {"gpio-brcmstb@107d517c00", 17},
    {"gpio-brcmstb@107d517c20", 6},
};

// The SoC's blocks numbered from `first` on.
std::vector<GpioChip> soc_chips(int first) {
    std::vector<GpioChip> chips;
    for (const SocBlock &b : bcm2712_blocks) {
        chips.push_back({first++, b.label, b.lines});
    }
    return chips;
}

std::vector<GpioChip> joined(std::vector<GpioChip> a, const std::vector<GpioChip> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

constexpr const char *pi5_cpuinfo =
    "Revision\t: d04170\nModel\t\t: Raspberry Pi 5 Model B Rev 1.0\n";
constexpr const char *pi4_cpuinfo =
    "Hardware\t: BCM2835\nRevision\t: d03114\nModel\t\t: Raspberry Pi 4 Model B Rev 1.4\n";
constexpr const char *pi3_cpuinfo =
    "Hardware\t: BCM2835\nRevision\t: a02082\nModel\t\t: Raspberry Pi 3 Model B Rev 1.2\n";

// Kernel 6.6.45 ("Use gpiochip0 for the user-facing GPIOs on Pi 5") numbered RP1 0 and the
// SoC's blocks 10 to 13; before it the SoC's blocks were 0 to 3 and RP1 4; in between, kernels
// numbered RP1 0 and the SoC's blocks 1 to 4.
std::vector<PiModel> make_models() {
    const GpioChip rp1_at_0{0, rp1, rp1_lines};
    return {
        {"pi5-old", "Raspberry Pi 5, kernel before 6.6.45: gpiochip4 is pinctrl-rp1", pi5_cpuinfo,
         joined(soc_chips(0), {{4, rp1, rp1_lines}})},
        {"pi5-between",
         "Raspberry Pi 5, kernels between: gpiochip0 is pinctrl-rp1, gpiochip4 a SoC block",
         pi5_cpuinfo, joined({rp1_at_0}, soc_chips(1))},
        {"pi5", "Raspberry Pi 5, kernel 6.6.45 or later: gpiochip0 is pinctrl-rp1, 10-13 the SoC's",
         pi5_cpuinfo, joined({rp1_at_0}, soc_chips(10))},
        {"pi5-link", "Raspberry Pi 5 as pi5, with the compatibility link gpiochip4 -> gpiochip0",
         pi5_cpuinfo, joined({rp1_at_0, {4, rp1, rp1_lines, 0}}, soc_chips(10))},
        {"pi4",
         "Raspberry Pi 4: gpiochip0 is pinctrl-bcm2711",
         pi4_cpuinfo,
         {{0, bcm2711, bcm2711_lines}, {1, firmware_expander, firmware_expander_lines}}},
        {"pi3",
         "Raspberry Pi 3: gpiochip0 is pinctrl-bcm2835",
         pi3_cpuinfo,
         {{0, bcm2835, bcm2835_lines}, {1, firmware_expander, firmware_expander_lines}}},
    };
}

}  // namespace

GpioChip default_chip(int number) {
    switch (number) {
        case 0:
            return {0, bcm2711, bcm2711_lines};
        case 4:
            return {4, rp1, rp1_lines};
        default:
            return {number, "gpio-sim", sim_lines};
    }
}

const std::vector<PiModel> &pi_models() {
    static const std::vector<PiModel> models = make_models();
    return models;
}

const PiModel *find_pi_model(std::string_view name) {
    const auto &models = pi_models();
    const auto m = std::find_if(models.begin(), models.end(),
                                [name](const PiModel &x) { return x.name == name; });
    return m != models.end() ? &*m : nullptr;
}

BoardConfig with_pi_model(BoardConfig base, const PiModel &model) {
    base.gpiochips.clear();
    for (const GpioChip &c : model.chips) {
        base.gpiochips.push_back(c.number);
    }
    base.chip_labels = model.chips;
    return base;
}

}  // namespace hatsim
