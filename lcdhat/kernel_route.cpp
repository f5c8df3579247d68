// Whether the kernel's display driver has the panel: the block in config.txt, the DRM device.
#include "lcdhat/kernel_route.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace lcdhat {

namespace {

// config.txt is a few kilobytes; a file far beyond this is not one.
constexpr std::uintmax_t config_read_limit = std::uintmax_t{4} << 20;

// The size is asked for before the file is opened, so an oversized file is turned away without
// being loaded. A missing file sets ec and gives none; an empty one gives an empty string, which
// is not none.
std::optional<std::string> read_small_file(const std::filesystem::path &file) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec || size > config_read_limit) {
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        return std::nullopt;
    }
    return text;
}

// Takes "card1" but not "card1-HDMI-A-1", whose hyphen is no digit. The length test keeps out a
// bare "card", since all_of is true for an empty range.
bool is_card_name(const std::string &name) {
    constexpr std::string_view prefix = "card";
    return name.size() > prefix.size() && name.starts_with(prefix) &&
           std::all_of(name.begin() + prefix.size(), name.end(),
                       [](unsigned char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::filesystem::path under_root(const std::filesystem::path &root, std::string_view path) {
    std::string_view relative = path;
    // The leading slashes must go: joining an absolute path with / drops what stands before it, so
    // "/mnt" / "/boot/config.txt" would be "/boot/config.txt" and leave root.
    while (relative.starts_with('/')) {
        relative.remove_prefix(1);
    }
    return root / std::filesystem::path(relative);
}

std::optional<std::filesystem::path> find_config_txt(const std::filesystem::path &root) {
    for (const std::string_view place : config_txt_places) {
        std::error_code ec;
        const std::filesystem::path file = under_root(root, place);
        // With ec passed in, a place that cannot be looked at counts as absent instead of
        // throwing.
        if (std::filesystem::is_regular_file(file, ec)) {
            return file;
        }
    }
    return std::nullopt;
}

bool has_kernel_block(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        // The whole line must match: a marker that is indented or followed by blanks does not
        // count.
        if (line == kernel_block_begin) {
            return true;
        }
        // After a last line without a line ending, start is text.size() + 1, which ends the loop.
        start = end + 1;
    }
    return false;
}

std::optional<std::string> find_panel_drm_card(const std::filesystem::path &root) {
    std::error_code ec;
    const std::filesystem::path drm = under_root(root, "/sys/class/drm");
    std::filesystem::directory_iterator it(drm, ec);
    if (ec) {
        return std::nullopt;
    }
    std::vector<std::string> cards;
    for (const auto &entry : it) {
        std::string name = entry.path().filename().string();
        if (!is_card_name(name)) {
            continue;
        }
        std::error_code link_ec;
        // Reads the link without following it; the last part of its target is the driver's name.
        // An entry without such a link is skipped.
        const std::filesystem::path driver =
            std::filesystem::read_symlink(entry.path() / "device" / "driver", link_ec);
        if (!link_ec && driver.filename() == panel_drm_driver) {
            cards.push_back(std::move(name));
        }
    }
    if (cards.empty()) {
        return std::nullopt;
    }
    // The lowest number first, whatever order the folder lists them in.
    std::sort(cards.begin(), cards.end(), [](const std::string &a, const std::string &b) {
        // The names differ only in their digits, so the shorter one has the lower number: "card2"
        // comes before "card10", which plain text order would reverse.
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return cards.front();
}

KernelRoute find_kernel_route(const std::filesystem::path &root) {
    KernelRoute route;
    // Only the first config.txt found is searched; the DRM device is looked for whatever the
    // outcome, as either sign alone makes has_panel() true.
    if (const auto config = find_config_txt(root)) {
        const auto text = read_small_file(*config);
        if (text && has_kernel_block(*text)) {
            route.config_with_block = *config;
        }
    }
    route.drm_card = find_panel_drm_card(root);
    return route;
}

std::string kernel_route_message() {
    return "the panel is driven by the kernel's display driver (set up by lcdhat-setup "
           "kernel): sudo lcdhat-setup library and a reboot give it back to this library";
}

std::optional<Error> kernel_driver_error(const std::filesystem::path &root) {
    if (!find_kernel_route(root).has_panel()) {
        return std::nullopt;
    }
    return Error{Errc::kernel_driver, kernel_route_message()};
}

}  // namespace lcdhat
