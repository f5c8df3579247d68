// The running board as /sys and /dev show it.
#include "app/setup/status.h"

#include <algorithm>
#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

#include "lcdhat/kernel_route.h"

namespace lcdhat::setup {

namespace {

constexpr std::string_view gpio_keys_driver = "gpio-keys";

// A file that cannot be opened or is empty gives an empty string, which matches no device name, so
// callers need no separate error case.
std::string first_line(const std::filesystem::path &file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// Accepts the prefix followed by digits to the end: "event12" gives 12, while "event", "event1x"
// and "mouse0" give none.
std::optional<int> event_number(const std::string &name) {
    constexpr std::string_view prefix = "event";
    if (name.size() <= prefix.size() || !name.starts_with(prefix) ||
        !std::all_of(name.begin() + prefix.size(), name.end(),
                     [](unsigned char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return std::stoi(name.substr(prefix.size()));
}

}  // namespace

std::optional<std::string> find_gpio_keys_device(const std::filesystem::path &root) {
    std::error_code ec;
    std::filesystem::directory_iterator it(under_root(root, "/sys/class/input"), ec);
    if (ec) {
        return std::nullopt;
    }
    std::vector<int> found;
    for (const auto &entry : it) {
        const auto number = event_number(entry.path().filename().string());
        if (!number) {
            continue;
        }
        // eventN/device is the input device: its name, and its parent's driver.
        const std::filesystem::path device = entry.path() / "device";
        const std::string name = first_line(device / "name");
        std::error_code link_ec;
        // The link's last component is the driver's name. The error code keeps a device without
        // such a link from throwing; it can still match by its name.
        const auto driver = std::filesystem::read_symlink(device / "device" / "driver", link_ec);
        if (name == "gpio-keys" || name == "gpio_keys" ||
            (!link_ec && driver.filename() == gpio_keys_driver)) {
            found.push_back(*number);
        }
    }
    if (found.empty()) {
        return std::nullopt;
    }
    // Directory order is unspecified, so the matches are collected and compared as numbers: of
    // event10 and event9 this picks 9, where comparing text would pick 10. The result does not
    // carry the root.
    return "/dev/input/event" + std::to_string(*std::min_element(found.begin(), found.end()));
}

RunningBoard find_running_board(const std::filesystem::path &root) {
    RunningBoard b;
    b.drm_card = find_panel_drm_card(root);
    b.keys_device = find_gpio_keys_device(root);
    std::error_code ec;
    // With an error code, a failed check counts as absent instead of throwing.
    b.spidev = std::filesystem::exists(under_root(root, "/dev/spidev0.0"), ec);
    return b;
}

}  // namespace lcdhat::setup
