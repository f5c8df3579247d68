// lcdhat-setup's block in config.txt, and config.txt changed by it: the block's lines for a
// choice of rotation, speed and keys; the block added, replaced or taken out again with every
// byte outside it kept; and the refusals that keep a file lcdhat-setup must not change as it is.
//
// A block is kernel_block_begin (lcdhat/kernel_route.h), a comment line with the options that
// wrote it (so that it can be made again, to tell whether it was edited by hand), an optional
// note that lcdhat-setup put the line end before the block (the file had no final line end),
// then [all] and the overlay lines, then kernel_block_end. It is written with the file's own
// line ending (that of its first line; LF in a file without one).
//
// Thread-safety: plain functions of their arguments.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/setup/key_map.h"
#include "lcdhat/error.h"

namespace lcdhat::setup {

// The SPI clock of pixel data: the overlay's default, safe on every wiring; the ST7789 takes
// writes up to a write cycle of 16 ns (62.5 MHz).
inline constexpr int default_speed_hz = 32'000'000;
inline constexpr int max_speed_hz = 62'500'000;
inline constexpr int min_speed_hz = 1'000'000;

struct KernelSettings {
    int rotation = 0;
    int speed_hz = default_speed_hz;
    KeyMap keys = default_key_map();
    bool operator==(const KernelSettings &) const = default;
};

// invalid_argument or out_of_range where the rotation or the speed cannot be used.
Result<void> check_settings(const KernelSettings &settings);

// The block's lines without line endings, kernel_block_begin to kernel_block_end.
// `added_line_end`: with the note that lcdhat-setup added the line end before it.
std::vector<std::string> block_lines(const KernelSettings &settings, bool added_line_end = false);

// The lines of the block that set the overlays (from [all] on, before kernel_block_end): what
// lcdhat-setup kernel prints.
std::vector<std::string> overlay_lines(const KernelSettings &settings);

// The settings that a block's options line records; none where the line is not one.
std::optional<KernelSettings> settings_of_options_line(std::string_view line);

// A block found in a config.txt.
struct FoundBlock {
    std::size_t first = 0, last = 0;  // bytes [first, last) are the block's, with the line end
                                      // before it where lcdhat-setup added that
    std::size_t begin = 0;            // where its first line (kernel_block_begin) starts
    std::optional<KernelSettings> settings;  // from its options line
    bool added_line_end = false;
};

// What kernel and library do to config.txt's text: the new text, or the reason for refusing
// (one line, no line ending, not naming the file).
Result<std::string> with_kernel_block(std::string_view text, const KernelSettings &settings,
                                      bool force);
Result<std::string> without_kernel_block(std::string_view text, bool force);

// The block in the text, none where there is none; bad_format where the markers do not pair or
// there is more than one block.
Result<std::optional<FoundBlock>> find_block(std::string_view text);

// A unified diff of two texts (one hunk around the lines that differ; empty where the texts are
// the same), under the name `label`.
std::string unified_diff(std::string_view before, std::string_view after, std::string_view label);

}  // namespace lcdhat::setup
