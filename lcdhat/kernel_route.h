// Whether the kernel's display driver has the panel: lcdhat-setup's block in config.txt (the
// board set up for the kernel's drivers at the next boot), or the panel's DRM device (the
// kernel's driver running the panel now). While it does, SPI device 0.0 and the board's lines
// are the kernel's, and a program of this library that finds them missing or busy tells the
// user so, and how to give them back, instead of sending them to enable SPI.
//
// The block's marker lines and the places of config.txt live here, the one home of both:
// lcdhat-setup writes and finds the block with them, the library only looks for it.
//
// Every path is taken under `root` ("/" on a running Pi; a folder holding a copy of its files
// for tests, or an SD card mounted elsewhere). Nothing is printed, nothing is kept between calls.
//
// Thread-safety: the functions read files only and keep no state; any thread may call them.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lcdhat/error.h"

namespace lcdhat {

// The first and the last line of lcdhat-setup's block in config.txt (without line ending).
inline constexpr std::string_view kernel_block_begin =
    "# >>> lcdhat-setup: the panel and the keys on the kernel's drivers "
    "(sudo lcdhat-setup library removes this block)";
inline constexpr std::string_view kernel_block_end = "# <<< lcdhat-setup";

// Where config.txt is, in the order looked at: Bookworm and later, then older releases (on
// Bookworm the second holds only a note that points to the first).
inline constexpr std::array<std::string_view, 2> config_txt_places{"/boot/firmware/config.txt",
                                                                   "/boot/config.txt"};

// The kernel's DRM driver of this kind of panel, as it names itself under /sys.
inline constexpr std::string_view panel_drm_driver = "panel-mipi-dbi-spi";

// `path` with `root` in front of it: root / "boot/config.txt" for "/boot/config.txt".
std::filesystem::path under_root(const std::filesystem::path &root, std::string_view path);

// The config.txt of a system under root: the first of config_txt_places that exists; none
// where neither does.
std::optional<std::filesystem::path> find_config_txt(const std::filesystem::path &root);

// Whether the text holds a line that is kernel_block_begin (line endings LF or CR LF).
bool has_kernel_block(std::string_view config_text);

// The panel's DRM device: the first /sys/class/drm/cardN whose device is bound to
// panel_drm_driver (its name, "card1"); none where there is no such device.
std::optional<std::string> find_panel_drm_card(const std::filesystem::path &root);

struct KernelRoute {
    std::optional<std::filesystem::path> config_with_block;  // config.txt holding the block
    std::optional<std::string> drm_card;                     // the panel's DRM device, "card1"

    bool has_panel() const { return config_with_block.has_value() || drm_card.has_value(); }
};

// What of the kernel's route is there under root. A config.txt that cannot be read counts as
// one without the block.
KernelRoute find_kernel_route(const std::filesystem::path &root = "/");

// The one line that tells the user the panel is the kernel's and how to get it back.
std::string kernel_route_message();

// An Error (Errc::kernel_driver, kernel_route_message()) where the kernel's display driver has
// the panel under root; none where it has not. For the library's path where SPI device 0.0 or
// the board's lines cannot be opened.
std::optional<Error> kernel_driver_error(const std::filesystem::path &root = "/");

}  // namespace lcdhat
