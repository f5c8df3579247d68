// lcdhat-status's opening of the header's GPIO chip, by the model read from files.
#include "app/status/header_chip.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "app/status/machine.h"
#include "board/lgpio_api.h"

namespace status {

namespace {

constexpr int rp1_usual_chip = 4;
constexpr int other_usual_chip = 0;
// Chips looked at: 0 to 31 (the Pi's kernels number theirs below 16).
constexpr int chips_looked_at = 32;
constexpr std::array<std::string_view, 3> header_labels = {"pinctrl-rp1", "pinctrl-bcm2711",
                                                           "pinctrl-bcm2835"};

// "pinctrl-rp1, pinctrl-bcm2711 or pinctrl-bcm2835"
std::string labels_text() {
    std::string text;
    for (std::size_t i = 0; i < header_labels.size(); ++i) {
        text += i == 0 ? "" : i + 1 == header_labels.size() ? " or " : ", ";
        text += header_labels[i];
    }
    return text;
}

std::string chip_name(int number) {
    return "gpiochip" + std::to_string(number);
}

// The open chip's label; none (with lgpio's reason in *why) where it cannot be read.
std::optional<std::string> label_of(int handle, std::string *why) {
    lgChipInfo_t info{};
    const int status = lgGpioGetChipInfo(handle, &info);
    if (status < 0) {
        *why = lguErrorText(status);
        return std::nullopt;
    }
    // lgpio copies the label with strncpy: one of the field's full size has no terminator.
    return std::string(info.label, strnlen(info.label, sizeof info.label));
}

}  // namespace

Header_Chip open_header_chip(const std::optional<std::string> &model) {
    const bool rp1 = model && is_rp1_model(*model);
    const int usual = rp1 ? rp1_usual_chip : other_usual_chip;
    std::string found;  // the chips that opened and are not the header's
    for (int i = -1; i < chips_looked_at; ++i) {
        const int number = i < 0 ? usual : i;
        if (i == usual) {
            continue;  // tried first
        }
        const int handle = lgGpiochipOpen(number);
        if (handle < 0) {
            continue;
        }
        std::string why;
        const auto label = label_of(handle, &why);
        const bool header = label ? std::find(header_labels.begin(), header_labels.end(), *label) !=
                                        header_labels.end()
                                  : number == usual && !rp1;
        const std::string described =
            chip_name(number) + " (" + (label ? *label : "no label: " + why) + ")";
        if (header) {
            return {handle, described};
        }
        lgGpiochipClose(handle);
        found += (found.empty() ? "" : ", ") + described;
    }
    return {-1, "no gpiochip is the header's " + labels_text() +
                    "; chips found: " + (found.empty() ? "none that could be opened" : found)};
}

}  // namespace status
