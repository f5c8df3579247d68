// What drives the board on a running Pi, from /sys and /dev: the panel's DRM device, the keys'
// gpio-keys input device, SPI device 0.0 (there only while the library's route is in use).
//
// Thread-safety: plain functions that read files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace lcdhat::setup {

struct RunningBoard {
    std::optional<std::string> drm_card;     // "card1": the panel's DRM device
    std::optional<std::string> keys_device;  // "/dev/input/event3": the gpio-keys device
    bool spidev = false;                     // /dev/spidev0.0 is there
};

// The input device that the kernel's gpio-keys driver made: the lowest /sys/class/input/eventN
// whose device is named gpio-keys or is bound to that driver, as "/dev/input/eventN".
std::optional<std::string> find_gpio_keys_device(const std::filesystem::path &root);

RunningBoard find_running_board(const std::filesystem::path &root);

}  // namespace lcdhat::setup
