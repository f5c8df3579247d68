// lcdhat-setup's block in config.txt: its lines, finding it, adding and removing it, refusals.
#include "app/setup/config_block.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>

#include "app/setup/firmware.h"
#include "lcdhat/geometry.h"
#include "lcdhat/kernel_route.h"
#include "lcdhat/wiring.h"

namespace lcdhat::setup {

namespace {

// config.txt is a few kilobytes; anything near this is not one.
constexpr std::size_t config_max_bytes = std::size_t{1} << 20;

// Both block_lines and settings_of_options_line use this prefix. If its text changes, the options
// line of a block already in a file is no longer recognised, and such a block is refused as edited
// by hand unless forced.
constexpr std::string_view options_prefix = "# lcdhat-setup kernel";
// find_block compares this text exactly, so a reworded note would make the blocks that already
// carry the old one look edited.
constexpr std::string_view added_line_end_note =
    "# (lcdhat-setup put the line end before this block: the file had none at its end)";
// The firmware file's name without .bin, and the driver's name, as the overlay's compatible.
constexpr std::string_view firmware_name = "lcdhat";
// The panel's visible area: 23.4 mm square (1.3 inch across).
constexpr int panel_mm = 23;

// Overlays that drive a display on SPI, or take SPI0's chip select 0 away.
constexpr std::array<std::string_view, 19> display_overlays{
    "mipi-dbi-spi",
    "fbtft",
    "adafruit18",
    "adafruit-st7735r",
    "hy28a",
    "hy28b",
    "hy28b-2017",
    "mz61581",
    "pitft22",
    "pitft28-capacitive",
    "pitft28-resistive",
    "pitft35-resistive",
    "piscreen",
    "piscreen2r",
    "rpi-display",
    "sainsmart18",
    "tinylcd35",
    "waveshare35a",
    "spi0-0cs",
};

// Offsets into the text that was split. [start, content_end) is the line without its ending and
// [start, end) is the line with it, so one line's end is the next one's start.
struct Line {
    std::size_t start = 0, content_end = 0, end = 0;  // end: after the line ending
};

// Cuts the text into lines that cover every byte. A final '\n' opens no further empty line, and an
// empty text has no lines. "a\r\nb" gives {0, 1, 3} and {3, 4, 4}.
std::vector<Line> split_lines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t nl = text.find('\n', start);
        const std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
        std::size_t content_end = nl == std::string_view::npos ? text.size() : nl;
        // A '\r' belongs to the ending only where '\n' follows it; at the end of a text without
        // '\n' it stays content. The test against start keeps an empty line from looking at the
        // byte before it.
        if (content_end > start && text[content_end - 1] == '\r' && nl != std::string_view::npos) {
            --content_end;
        }
        lines.push_back({start, content_end, end});
        start = end;
    }
    return lines;
}

// The result points into text and is valid only as long as the text's bytes are.
std::string_view content(std::string_view text, const Line &line) {
    return text.substr(line.start, line.content_end - line.start);
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

// The first '\n' decides for the whole file: "a\r\nb\n" gives CR LF although its second line ends
// in LF. A text without '\n' gives LF.
std::string_view line_ending_of(std::string_view text) {
    const std::size_t nl = text.find('\n');
    return nl != std::string_view::npos && nl > 0 && text[nl - 1] == '\r' ? "\r\n" : "\n";
}

// Cuts at each single separator and trims the parts. Empty parts are kept, so "a,,b" gives three,
// and even an empty text gives one; callers may therefore use front() without a check.
std::vector<std::string_view> split(std::string_view s, std::string_view separators) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = s.find_first_of(separators, start);
        parts.push_back(trim(s.substr(start, at == std::string_view::npos ? s.npos : at - start)));
        if (at == std::string_view::npos) {
            return parts;
        }
        start = at + 1;
    }
}

// The whole text must be a number: "8x", "+8", " 8" and an empty text give none, as does a value
// too large for int. A minus sign is accepted, so callers check the range themselves.
std::optional<int> parse_int(std::string_view s) {
    int value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || end != s.data() + s.size()) {
        return std::nullopt;
    }
    return value;
}

// "line 7 (dtparam=spi=off)", quoting at most 60 bytes of it.
std::string where(std::size_t number, std::string_view line) {
    std::string quoted(line.substr(0, 60));
    if (line.size() > 60) {
        quoted += "...";
    }
    return "line " + std::to_string(number) + " (" + quoted + ")";
}

// Accepts tab, CR, LF and every byte from 0x20 up except 0x7F, so UTF-8 text passes and a NUL byte
// does not. The size is tested first, which bounds the scan.
Result<void> check_text(std::string_view text) {
    if (text.size() > config_max_bytes) {
        return fail(Errc::bad_format, "it is not a text file of settings (" +
                                          std::to_string(text.size()) + " bytes)");
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Where char is signed, a byte from 0x80 up would be negative and fall under the test for
        // control characters, so it is made unsigned first.
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", c);
            return fail(Errc::bad_format, std::string("it is not a text file (byte ") + hex +
                                              " at offset " + std::to_string(i) + ")");
        }
    }
    return {};
}

// The match is exact and case-sensitive; callers trim the value first.
bool is_off(std::string_view value) {
    return value == "off" || value == "false" || value == "no" || value == "0";
}

// What in the line keeps lcdhat-setup's overlays from working: another display or user of
// spi0-0, SPI turned off, a key's GPIO used by another key overlay.
std::optional<std::string> conflict(std::string_view line, std::size_t number,
                                    const KernelSettings &settings) {
    // Trimming lets an indented setting or comment be recognised, while the message still quotes
    // the line as it stands.
    const std::string_view l = trim(line);
    if (l.empty() || l.front() == '#') {
        return std::nullopt;
    }
    if (l.starts_with("dtoverlay=")) {
        // Both ',' and ':' separate here, so "gpio-key:gpio=5" is read like "gpio-key,gpio=5". The
        // first part is the overlay's name and is left out of the search for spi0-0.
        const auto parts = split(l.substr(10), ",:");
        const std::string_view name = parts.front();
        const bool on_spi0_0 = std::find(parts.begin() + 1, parts.end(), "spi0-0") != parts.end();
        if (std::find(display_overlays.begin(), display_overlays.end(), name) !=
                display_overlays.end() ||
            on_spi0_0) {
            return where(number, line) +
                   " loads another display or user of SPI 0.0: take it out first";
        }
        // The overlay alone is no conflict: its GPIO must be that of a key in the settings that
        // has a code. A key without a code gets no overlay line from overlay_lines, so another
        // overlay may use its GPIO. A gpio value that is not a plain number matches no key.
        if (name == "gpio-key") {
            for (const std::string_view p : parts) {
                if (!p.starts_with("gpio=")) {
                    continue;
                }
                const auto gpio = parse_int(p.substr(5));
                for (const KeyBinding &k : settings.keys) {
                    if (gpio && *gpio == k.gpio && !k.code.empty()) {
                        return where(number, line) + " uses GPIO " + std::to_string(k.gpio) +
                               ", the line of key " + std::string(k.key) +
                               ": take it out first, or leave the key out (--keys " +
                               std::string(k.key) + "=none)";
                    }
                }
            }
        }
        return std::nullopt;
    }
    if (l.starts_with("dtparam=")) {
        // One dtparam line may set several parameters: "dtparam=i2c=on,spi=off" is cut into
        // "i2c=on" and "spi=off", and the second is refused.
        for (const std::string_view p : split(l.substr(8), ",")) {
            const std::size_t eq = p.find('=');
            if (eq != std::string_view::npos && trim(p.substr(0, eq)) == "spi" &&
                is_off(trim(p.substr(eq + 1)))) {
                return where(number, line) +
                       " turns SPI off, which the panel's overlay needs: take it out first";
            }
        }
    }
    return std::nullopt;
}

// Stops at the first conflict. The lines of an existing block are skipped because they load the
// very overlays that conflict() refuses; without that, no block could ever be replaced. Line
// numbers count from 1 over the whole file, block included.
Result<void> check_outside(std::string_view text, const std::optional<FoundBlock> &block,
                           const KernelSettings &settings) {
    const auto lines = split_lines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (block && lines[i].start >= block->first && lines[i].start < block->last) {
            continue;
        }
        if (auto why = conflict(content(text, lines[i]), i + 1, settings)) {
            return fail(Errc::busy, std::move(*why));
        }
    }
    return {};
}

// The block's lines as they stand against what lcdhat-setup writes for its options.
Result<void> check_unedited(std::string_view text, const FoundBlock &block) {
    // Collects the block's line indexes from begin, not first, since the line end before the block
    // is not one of its lines. The marker line is among them, so own is never empty here.
    const auto lines = split_lines(text);
    std::vector<std::size_t> own;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].start >= block.begin && lines[i].start < block.last) {
            own.push_back(i);
        }
    }
    const std::string refusal_end = " (--force replaces or removes it)";
    if (!block.settings) {
        // Without its options line lcdhat-setup cannot tell what it wrote.
        const std::size_t at = own.size() > 1 ? own[1] : own[0];
        return fail(Errc::invalid_argument, "the lcdhat-setup block was edited by hand: " +
                                                where(at + 1, content(text, lines[at])) +
                                                " is not the options line lcdhat-setup writes" +
                                                refusal_end);
    }
    // The expected lines are made again from the options line, so any change to the wording or
    // order in block_lines or overlay_lines makes blocks written earlier count as edited. Options
    // that parse but are spelled differently show up too: "--speed 032000000" reads as 32000000
    // and then differs from the line made from it.
    const std::vector<std::string> expected = block_lines(*block.settings, block.added_line_end);
    // Running to the longer of the two lists finds missing and extra lines as well as changed
    // ones. Only the first difference is reported, and line endings are not compared.
    for (std::size_t k = 0; k < std::max(own.size(), expected.size()); ++k) {
        const bool have = k < own.size();
        const std::string_view actual = have ? content(text, lines[own[k]]) : std::string_view{};
        if (have && k < expected.size() && actual == expected[k]) {
            continue;
        }
        std::string why = "the lcdhat-setup block was edited by hand: ";
        if (!have) {
            why += "it lacks the line \"" + expected[k] + "\"";
        } else if (k >= expected.size()) {
            why += where(own[k] + 1, actual) + " is not lcdhat-setup's";
        } else {
            why += where(own[k] + 1, actual) + " differs from \"" + expected[k] + "\"";
        }
        return fail(Errc::invalid_argument, why + refusal_end);
    }
    return {};
}

// The last line gets the ending as well, so text placed after a block starts on a line of its own.
std::string join_lines(const std::vector<std::string> &lines, std::string_view eol) {
    std::string out;
    for (const std::string &l : lines) {
        out += l;
        out += eol;
    }
    return out;
}

}  // namespace

// Both ends of the speed range are allowed. The rotation is judged by orientation(), whose error
// is passed on unchanged.
Result<void> check_settings(const KernelSettings &settings) {
    if (auto o = orientation(settings.rotation); !o) {
        return std::unexpected(o.error());
    }
    if (settings.speed_hz < min_speed_hz || settings.speed_hz > max_speed_hz) {
        return fail(Errc::out_of_range, "SPI speed " + std::to_string(settings.speed_hz) +
                                            " Hz is outside " + std::to_string(min_speed_hz) +
                                            " to " + std::to_string(max_speed_hz) +
                                            " Hz (the ST7789 takes writes up to 62.5 MHz)");
    }
    return {};
}

// The settings should have passed check_settings: an unusable rotation is not reported here but
// falls back to a default Orientation.
std::vector<std::string> overlay_lines(const KernelSettings &s) {
    const Orientation o = orientation(s.rotation).value_or(Orientation{});
    // The order matters to the firmware. [all] ends a model filter left open by earlier lines, and
    // dtparam lines after a dtoverlay set that overlay's parameters, so the panel's must follow
    // mipi-dbi-spi and come before the first gpio-key. The "\\0" in the compatible line writes a
    // backslash and a zero as two characters, not a NUL byte.
    std::vector<std::string> lines{
        "[all]",
        "dtparam=spi=on",
        "dtoverlay=mipi-dbi-spi,spi0-0,speed=" + std::to_string(s.speed_hz) + ",write-only",
        "dtparam=compatible=" + std::string(firmware_name) + "\\0" + std::string(panel_drm_driver),
        "dtparam=width=" + std::to_string(panel_width) + ",height=" + std::to_string(panel_height) +
            ",width-mm=" + std::to_string(panel_mm) + ",height-mm=" + std::to_string(panel_mm),
        "dtparam=x-offset=" + std::to_string(o.x_offset) +
            ",y-offset=" + std::to_string(o.y_offset),
        "dtparam=reset-gpio=" + std::to_string(wiring::pin_reset) +
            ",dc-gpio=" + std::to_string(wiring::pin_dc) +
            ",backlight-gpio=" + std::to_string(wiring::pin_backlight),
    };
    for (const KeyBinding &k : s.keys) {
        if (k.code.empty()) {
            continue;
        }
        // An unknown code would be written as keycode 0 instead of stopping the run, so the key
        // map has to hold valid codes before it gets here.
        lines.push_back(
            "dtoverlay=gpio-key,gpio=" + std::to_string(k.gpio) +
            ",active_low=1,gpio_pull=up,keycode=" + std::to_string(key_code(k.code).value_or(0)) +
            ",label=" + std::string(k.key) + (k.repeat ? ",autorepeat" : ""));
    }
    return lines;
}

// The options line must come directly after the opening marker, and the note directly after that:
// find_block looks for them only at those two places.
std::vector<std::string> block_lines(const KernelSettings &s, bool added_line_end) {
    std::vector<std::string> lines{std::string(kernel_block_begin)};
    lines.push_back(std::string(options_prefix) + " --rotation " + std::to_string(s.rotation) +
                    " --speed " + std::to_string(s.speed_hz) + " --keys " + key_map_text(s.keys));
    // The note changes the block's lines, so check_unedited has to pass the same flag that
    // find_block found.
    if (added_line_end) {
        lines.emplace_back(added_line_end_note);
    }
    for (std::string &l : overlay_lines(s)) {
        lines.push_back(std::move(l));
    }
    lines.emplace_back(kernel_block_end);
    return lines;
}

// The reverse of the options line that block_lines writes. It is strict about word order and
// single spaces, and returns none instead of an error, which check_unedited then reports as a hand
// edit.
std::optional<KernelSettings> settings_of_options_line(std::string_view line) {
    if (!line.starts_with(options_prefix)) {
        return std::nullopt;
    }
    // The text after the prefix starts with a space, so the first word is empty and a valid line
    // has seven. A doubled or trailing space adds an empty word and fails the count, and so would
    // a space inside the key map.
    const auto words = split(line.substr(options_prefix.size()), " ");
    // "", "--rotation", R, "--speed", S, "--keys", MAP
    if (words.size() != 7 || !words[0].empty() || words[1] != "--rotation" ||
        words[3] != "--speed" || words[5] != "--keys") {
        return std::nullopt;
    }
    KernelSettings s;
    const auto rotation = parse_int(words[2]);
    const auto speed = parse_int(words[4]);
    auto keys = apply_key_map(default_key_map(), words[6]);
    if (!rotation || !speed || !keys) {
        return std::nullopt;
    }
    s.rotation = *rotation;
    s.speed_hz = *speed;
    s.keys = std::move(*keys);
    // Numbers that parse may still be unusable, such as a speed of 5; such a line counts as no
    // options line.
    if (!check_settings(s)) {
        return std::nullopt;
    }
    return s;
}

// The outer result fails for markers that do not pair; the inner optional is empty for a file
// without a block. Markers must match the whole line, so an indented one is not seen.
Result<std::optional<FoundBlock>> find_block(std::string_view text) {
    const auto lines = split_lines(text);
    std::optional<FoundBlock> found;
    std::optional<std::size_t> open;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view c = content(text, lines[i]);
        if (c == kernel_block_begin) {
            // An open block means a marker nested inside it, and a found one means a second block
            // after the first; both are refused because it would be unclear which to replace.
            if (open || found) {
                return fail(
                    Errc::bad_format,
                    where(i + 1, c) + " begins a second lcdhat-setup block: put it right by hand");
            }
            open = i;
        } else if (c == kernel_block_end) {
            if (!open) {
                return fail(Errc::bad_format,
                            where(i + 1, c) +
                                " ends an lcdhat-setup block that did not begin: put it right "
                                "by hand");
            }
            FoundBlock b;
            b.begin = b.first = lines[*open].start;
            b.last = lines[i].end;
            // The options line counts only if it lies between the markers. Otherwise settings
            // stays empty, and check_unedited refuses the block.
            if (*open + 1 < i) {
                b.settings = settings_of_options_line(content(text, lines[*open + 1]));
            }
            b.added_line_end =
                *open + 2 < i && content(text, lines[*open + 2]) == added_line_end_note;
            // Takes the line end before the block into it only where the note claims it and it is
            // really there. For "a\r\n" before the block, begin is 3 and first becomes 1; with
            // "a\n" they are 2 and 1.
            if (b.added_line_end && b.begin > 0 && text[b.begin - 1] == '\n') {
                b.first -= (b.begin >= 2 && text[b.begin - 2] == '\r') ? 2 : 1;
            }
            found = b;
            open.reset();
        }
    }
    if (open) {
        return fail(Errc::bad_format, where(*open + 1, content(text, lines[*open])) +
                                          " begins an lcdhat-setup block that does not end: put "
                                          "it right by hand");
    }
    return found;
}

// The refusals come before any text is built, so a failure leaves nothing half done. `force` skips
// only the check for hand edits: bad settings, unpaired markers and conflicting lines outside the
// block are refused all the same.
Result<std::string> with_kernel_block(std::string_view text, const KernelSettings &settings,
                                      bool force) {
    if (auto ok = check_settings(settings); !ok) {
        return std::unexpected(ok.error());
    }
    if (auto ok = check_text(text); !ok) {
        return std::unexpected(ok.error());
    }
    const auto block = find_block(text);
    if (!block) {
        return std::unexpected(block.error());
    }
    if (auto ok = check_outside(text, *block, settings); !ok) {
        return std::unexpected(ok.error());
    }
    const std::string_view eol = line_ending_of(text);
    if (*block) {
        const FoundBlock &b = **block;
        if (!force) {
            if (auto ok = check_unedited(text, b); !ok) {
                return std::unexpected(ok.error());
            }
        }
        // Replacing cuts at begin, not first, so a line end added earlier stays in place, and the
        // note is carried over with it. A later removal can then still undo it.
        std::string out(text.substr(0, b.begin));
        out += join_lines(block_lines(settings, b.added_line_end), eol);
        out += text.substr(b.last);
        return out;
    }
    std::string out(text);
    // Without a line end of its own, the file's last setting would run into the opening marker. An
    // empty file needs none and gets no note.
    const bool add_line_end = !text.empty() && !text.ends_with('\n');
    if (add_line_end) {
        out += eol;
    }
    out += join_lines(block_lines(settings, add_line_end), eol);
    return out;
}

// Conflicting lines elsewhere do not stop a removal, and a file without a block comes back
// unchanged, which is not an error.
Result<std::string> without_kernel_block(std::string_view text, bool force) {
    if (auto ok = check_text(text); !ok) {
        return std::unexpected(ok.error());
    }
    const auto block = find_block(text);
    if (!block) {
        return std::unexpected(block.error());
    }
    if (!*block) {
        return std::string(text);
    }
    const FoundBlock &b = **block;
    if (!force) {
        if (auto ok = check_unedited(text, b); !ok) {
            return std::unexpected(ok.error());
        }
    }
    // The line end lcdhat-setup added goes again only where the block still ends the file:
    // where lines follow it, it ends the line before them.
    const std::size_t from = b.last < text.size() ? b.begin : b.first;
    // For a file that was "a=1" without a line end, the added '\n' goes with the block and "a=1"
    // is left. If "b=2" was appended after the block, the '\n' stays and the result is "a=1\nb=2".
    std::string out(text.substr(0, from));
    out += text.substr(b.last);
    return out;
}

std::string unified_diff(std::string_view before, std::string_view after, std::string_view label) {
    if (before == after) {
        return {};
    }
    const auto a_lines = split_lines(before);
    const auto b_lines = split_lines(after);
    std::vector<std::string_view> a, b;
    for (const Line &l : a_lines) {
        // The views keep the line endings, so a line that differs only in CR LF against LF, or in
        // a missing final line end, counts as changed.
        a.push_back(before.substr(l.start, l.end - l.start));
    }
    for (const Line &l : b_lines) {
        b.push_back(after.substr(l.start, l.end - l.start));
    }
    // The lines the two share at both ends, then the longest common subsequence of the rest,
    // give the edit: ' ' kept, '-' only before, '+' only after.
    std::size_t prefix = 0;
    while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) {
        ++prefix;
    }
    std::size_t suffix = 0;
    // The prefix is taken off both sizes so that no line is counted at both ends: from "x" to "x",
    // "x" the prefix takes the only old line, the suffix stays 0, and one line is added.
    while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
           a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) {
        ++suffix;
    }
    const std::size_t n = a.size() - prefix - suffix, m = b.size() - prefix - suffix;
    struct Edit {
        char mark;
        std::size_t a, b;  // the line's index in before and in after (one of them for - and +)
    };
    // The whole edit in output order. Kept lines carry an index on both sides; the index of 0 on
    // the other side of a '-' or '+' is only a filler and must not be read.
    std::vector<Edit> edits;
    for (std::size_t i = 0; i < prefix; ++i) {
        edits.push_back({' ', i, i});
    }
    // Beyond this many cells the middle is shown as all removed, then all added: still a
    // correct diff, for a file that is not the small one config.txt is.
    constexpr std::size_t table_limit = std::size_t{1} << 22;
    // The table has one row and one column more than the lines, left at 0 as the base case. Its
    // limit is 4,194,304 cells of four bytes, or 16 MiB: 2047 lines against 2047 just fit.
    if (n != 0 && m != 0 && (n + 1) * (m + 1) <= table_limit) {
        // common[i][j]: the longest common subsequence of the middle's lines from i and j on.
        std::vector<std::uint32_t> common((n + 1) * (m + 1), 0);
        const auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t & {
            return common[i * (m + 1) + j];
        };
        // Filled from the end backwards, because each cell needs the ones below and to the right
        // of it.
        for (std::size_t i = n; i-- > 0;) {
            for (std::size_t j = m; j-- > 0;) {
                at(i, j) = a[prefix + i] == b[prefix + j] ? at(i + 1, j + 1) + 1
                                                          : std::max(at(i + 1, j), at(i, j + 1));
            }
        }
        std::size_t i = 0, j = 0;
        // Walks forward from the top left cell, each step keeping the longer common rest. On a tie
        // the removal goes first, so a replaced line shows as '-' and then '+'. When one side runs
        // out, the rest of the other follows.
        while (i < n || j < m) {
            if (i < n && j < m && a[prefix + i] == b[prefix + j]) {
                edits.push_back({' ', prefix + i++, prefix + j++});
            } else if (j == m || (i < n && at(i + 1, j) >= at(i, j + 1))) {
                edits.push_back({'-', prefix + i++, 0});
            } else {
                edits.push_back({'+', 0, prefix + j++});
            }
        }
    } else {
        // Also reached when one side of the middle is empty, where one of these two loops does
        // nothing and the result is exact.
        for (std::size_t i = 0; i < n; ++i) {
            edits.push_back({'-', prefix + i, 0});
        }
        for (std::size_t j = 0; j < m; ++j) {
            edits.push_back({'+', 0, prefix + j});
        }
    }
    for (std::size_t k = 0; k < suffix; ++k) {
        edits.push_back({' ', a.size() - suffix + k, b.size() - suffix + k});
    }

    std::string out = "--- " + std::string(label) + "\n+++ " + std::string(label) + "\n";
    // The line brings its own ending. Only a file's last line can lack one, and it gets the marker
    // line that diff tools use for that, so the next output starts on a new line.
    const auto emit = [&out](char mark, std::string_view line) {
        out += mark;
        out += line;
        if (!line.ends_with('\n')) {
            out += "\n\\ No newline at end of file\n";
        }
    };
    const auto range = [](std::size_t start, std::size_t count) {
        // A hunk of no lines names the line before it.
        return std::to_string(count == 0 ? start : start + 1) + "," + std::to_string(count);
    };
    // Hunks: each change with three lines of context around it; changes closer than twice that
    // share a hunk.
    constexpr std::size_t context = 3;
    std::size_t k = 0;
    while (k < edits.size()) {
        // Skips to the next change; kept lines after the last hunk end the loop here without
        // output.
        while (k < edits.size() && edits[k].mark == ' ') {
            ++k;
        }
        if (k == edits.size()) {
            break;
        }
        const std::size_t first = k > context ? k - context : 0;
        std::size_t last = k;  // one past the hunk's last change
        // Looks for the end of the hunk. `last` never passes `scan`, so the subtraction cannot
        // wrap. Six kept lines between two changes still join them; with seven, the first hunk
        // ends three lines after its change and the next begins three before its own, so hunks
        // never overlap.
        for (std::size_t scan = k; scan < edits.size(); ++scan) {
            if (edits[scan].mark != ' ') {
                last = scan + 1;
            } else if (scan - last >= 2 * context) {
                break;
            }
        }
        const std::size_t end = std::min(edits.size(), last + context);
        std::size_t a_start = 0, b_start = 0, a_count = 0, b_count = 0;
        bool a_seen = false, b_seen = false;
        // Where each side's part of the hunk starts: its first line, or for a side with no
        // lines the number of lines before the hunk.
        std::size_t a_before = 0, b_before = 0;
        // Counts the lines each side has before the hunk, needed only for a side with none in it:
        // a block added to an empty file gives "-0,0".
        for (std::size_t e = 0; e < first; ++e) {
            a_before += edits[e].mark != '+';
            b_before += edits[e].mark != '-';
        }
        // The first line seen on each side gives its start, the rest only add to the count. In a
        // file of ten lines whose fifth is replaced, edits 1 to 8 make the hunk: seven lines a
        // side from index 1, written as "-2,7 +2,7".
        for (std::size_t e = first; e < end; ++e) {
            if (edits[e].mark != '+') {
                a_start = a_seen ? a_start : edits[e].a;
                a_seen = true;
                ++a_count;
            }
            if (edits[e].mark != '-') {
                b_start = b_seen ? b_start : edits[e].b;
                b_seen = true;
                ++b_count;
            }
        }
        out += "@@ -" + range(a_seen ? a_start : a_before, a_count) + " +" +
               range(b_seen ? b_start : b_before, b_count) + " @@\n";
        for (std::size_t e = first; e < end; ++e) {
            // Kept lines are taken from `before`; they are equal on both sides, so either would
            // do.
            emit(edits[e].mark, edits[e].mark == '+' ? b[edits[e].b] : a[edits[e].a]);
        }
        k = end;
    }
    return out;
}

}  // namespace lcdhat::setup
