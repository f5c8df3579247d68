// The ST7789 panel controller model: commands, parameters, the RAMWR stream and its faults.
#include "sim/st7789.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace hatsim {

namespace {

using namespace st7789;

// The highest column and row indices of frame memory, 239 and 319; the reset window ends at them,
// and mirroring subtracts a counter from them.
constexpr int last_column = memory_columns - 1;
constexpr int last_row = memory_rows - 1;
// Factor from seconds, in which all times here are kept, to the milliseconds printed in warnings:
// 0.002 s is shown as 2.000.
constexpr double ms = 1e3;

// Parameter bytes of the decoded commands that take any.
constexpr std::size_t window_param_count = 4;
// MADCTL and COLMOD take one byte each; CASET and RASET take the four above, a start and an end of
// two bytes.
constexpr std::size_t register_param_count = 1;

// Puts together a 16-bit value sent high byte first, a window bound or a pixel alike: 0x01 and
// 0x3F give 0x013F, which is 319.
constexpr std::uint16_t join(std::uint8_t high, std::uint8_t low) {
    return static_cast<std::uint16_t>(high << 8 | low);
}

// RGB565 with the red and blue fields exchanged.
constexpr std::uint16_t swap_red_blue(std::uint16_t c) {
    // Green stays in place. Pure red 0xF800 becomes 0x001F and the reverse; the right shift needs
    // no mask, as only the five red bits of a 16-bit value are left after it.
    return static_cast<std::uint16_t>((c & 0x001F) << 11 | (c & 0x07E0) | c >> 11);
}

// Null for a command that the model does not decode, so a caller must check the result unless it
// has already limited the command to a decoded one, as apply_params does.
const char *command_name(std::uint8_t command) {
    switch (command) {
        case swreset:
            return "SWRESET";
        case slpin:
            return "SLPIN";
        case slpout:
            return "SLPOUT";
        case invoff:
            return "INVOFF";
        case invon:
            return "INVON";
        case dispoff:
            return "DISPOFF";
        case dispon:
            return "DISPON";
        case caset:
            return "CASET";
        case raset:
            return "RASET";
        case ramwr:
            return "RAMWR";
        case madctl:
            return "MADCTL";
        case colmod:
            return "COLMOD";
        default:
            return nullptr;
    }
}

// Text for warnings: name and code for a decoded command, the code alone for another. It returns a
// string by value, so a c_str() taken from it in an argument list lasts until that whole statement
// ends, which is long enough for format.
std::string describe(std::uint8_t command) {
    char text[32];
    const char *name = command_name(command);
    if (name) {
        std::snprintf(text, sizeof text, "%s (0x%02X)", name, command);
    } else {
        std::snprintf(text, sizeof text, "command 0x%02X", command);
    }
    return text;
}

// Builds a warning's text in a fixed buffer; vsnprintf cuts anything beyond 255 characters instead
// of overrunning. The attribute lets the compiler check the arguments against the format string.
[[gnu::format(printf, 1, 2)]] std::string format(const char *fmt, ...) {
    char text[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

// The memory index that the counters address, for the given MADCTL; the counters must lie in
// the memory's range for that MADCTL.
constexpr std::ptrdiff_t address(std::uint8_t mad, int column_counter, int row_counter) {
    // With MV set the counters trade places: the column counter walks down the memory's rows.
    // Column counter 5 and row counter 3 give 3 * 240 + 5 = 725 without MV, and 5 * 240 + 3 = 1203
    // with it. MX always mirrors the memory's column and MY its row, whichever counter drives
    // them.
    int row, column;
    if (mad & madctl_mv) {
        row = (mad & madctl_my) ? last_row - column_counter : column_counter;
        column = (mad & madctl_mx) ? last_column - row_counter : row_counter;
    } else {
        column = (mad & madctl_mx) ? last_column - column_counter : column_counter;
        row = (mad & madctl_my) ? last_row - row_counter : row_counter;
    }
    return static_cast<std::ptrdiff_t>(row) * memory_columns + column;
}

// Highest value of each counter that still addresses memory.
constexpr int column_counter_limit(std::uint8_t mad) {
    // With MV set the column counter runs over the memory's 320 rows, so it may reach 319 rather
    // than 239; the row counter's limit changes the opposite way.
    return (mad & madctl_mv) ? last_row : last_column;
}
constexpr int row_counter_limit(std::uint8_t mad) {
    return (mad & madctl_mv) ? last_column : last_row;
}

}  // namespace

St7789::St7789(std::uint32_t noise_seed) {
    power_on(noise_seed);
}

// Starts afresh in full: unlike a reset of the controller, which goes through defaults() alone, it
// also refills the memory and clears the counts, callbacks, recorded commands and warnings. The
// noise depends on the seed alone, so equal seeds give equal contents.
void St7789::power_on(std::uint32_t noise_seed) {
    // SplitMix64: fast, and every seed (0 included) gives well-mixed noise.
    std::uint64_t state = noise_seed;
    for (std::size_t i = 0; i < memory_.size(); i += 4) {
        state += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // Each 64-bit value fills four pixels, lowest 16 bits first; the second bound keeps the
        // last group inside the memory if its size is not a multiple of four.
        for (std::size_t k = 0; k < 4 && i + k < memory_.size(); ++k) {
            memory_[i + k] = static_cast<std::uint16_t>(z >> (16 * k));
        }
    }
    in_reset_ = false;
    defaults();
    frames_ = 0;
    changes_ = 0;
    last_window_pixels_ = 0;
    frame_callbacks_.clear();
    recorded_.clear();
    warnings_.clear();
    warnings_dropped_ = 0;
}

// The register state shared by power-on, the reset line and SWRESET. Frame memory is left as it
// is, so the picture data outlives a reset. Clearing the expectation drops an open RAMWR stream or
// a half-sent parameter list without a warning.
void St7789::defaults() {
    asleep_ = true;
    display_on_ = false;
    inverted_ = false;
    madctl_ = 0;
    colmod_ = colmod_default;
    xs_ = 0;
    xe_ = last_column;
    ys_ = 0;
    ye_ = last_row;
    expect_ = Expect::nothing;
    have_command_ = false;
    half_pixel_ = false;
    // So far in the past that no SLPIN or SLPOUT counts as recent: the first sleep command after a
    // reset is not reported as too early.
    slpout_at_ = slpin_at_ = -1e300;
    slpout_wait_reported_ = true;
}

// Only an edge of the line acts. Going low sets the defaults at once; going high starts the wait
// that check_wait holds the next commands against. Repeating the present level still counts as a
// change but neither resets again nor restarts the wait.
void St7789::set_reset(bool held, double time) {
    ++changes_;
    if (held && !in_reset_) {
        in_reset_ = true;
        defaults();
    } else if (!held && in_reset_) {
        in_reset_ = false;
        reset_end_ = time;
        reset_wait_reported_ = false;
    }
}

// Keeps the earliest warnings and only counts the rest, so a program that repeats a fault without
// end cannot use up memory.
void St7789::warn(double time, std::string text) {
    if (warnings_.size() >= max_warnings) {
        ++warnings_dropped_;
        return;
    }
    warnings_.push_back({time, std::move(text)});
}

void St7789::link_clock(double hz, double time) {
    if (hz > max_write_clock) {
        warn(time, format("SPI clock of %.3f MHz is beyond the controller's write limit of %.1f "
                          "MHz (a serial write cycle of 16 ns at the least)",
                          hz / 1e6, max_write_clock / 1e6));
    }
}

// Filled by position: the order here must follow that of PanelState's members, and two fields of
// the same type swapped would still compile.
PanelState St7789::state() const {
    return {in_reset_, asleep_, display_on_, inverted_, madctl_, colmod_, xs_, xe_, ys_, ye_};
}

// Must give the same pixel as view(), which repeats this logic in bulk; change the two together.
std::uint16_t St7789::view_pixel(int x, int y, bool lit) const {
    if (!lit || in_reset_ || asleep_ || !display_on_) {
        return 0x0000;
    }
    // The view is memory turned a quarter: view pixel (0, 0) reads memory(0, 239) and (239, 0)
    // reads memory(0, 0). For x and y within the view both indices stay below 240.
    std::uint16_t c = memory(y, view_size - 1 - x);
    // Memory shows as stored while inversion is on, and complemented while it is off: a stored
    // 0x0000 is seen as 0xFFFF after INVOFF or a reset.
    if (!inverted_) {
        c = static_cast<std::uint16_t>(~c);
    }
    return (madctl_ & madctl_bgr) ? swap_red_blue(c) : c;
}

// `out` must have room for view_size * view_size pixels, as the tile loop writes by index without
// checking.
void St7789::view(std::span<std::uint16_t> out, bool lit) const {
    if (!lit || in_reset_ || asleep_ || !display_on_) {
        std::fill(out.begin(), out.end(), std::uint16_t{0});
        return;
    }
    // The view is the memory turned a quarter: it goes by tiles, so that both the rows read and
    // the rows written stay in the cache.
    constexpr int tile = 16;
    static_assert(view_size % tile == 0);
    // XOR with 0xFFFF complements a pixel and XOR with 0 leaves it, so the inner loop needs no
    // branch for inversion.
    const auto invert = static_cast<std::uint16_t>(inverted_ ? 0 : 0xFFFF);
    const bool bgr = (madctl_ & madctl_bgr) != 0;
    for (int y0 = 0; y0 < view_size; y0 += tile) {
        for (int x0 = 0; x0 < view_size; x0 += tile) {
            for (int y = y0; y < y0 + tile; ++y) {
                std::uint16_t *row = out.data() + static_cast<std::size_t>(y) * view_size;
                for (int x = x0; x < x0 + tile; ++x) {
                    const auto c =
                        static_cast<std::uint16_t>(memory(y, view_size - 1 - x) ^ invert);
                    row[x] = bgr ? swap_red_blue(c) : c;
                }
            }
        }
    }
}

// Entry for the bytes of one transfer, all sent at the same DC level. With DC low each byte is a
// command by itself; with DC high the last command decides what the bytes mean. State is kept
// between calls, so parameters and pixels may be split over transfers at any byte.
void St7789::write(std::span<const std::uint8_t> bytes, bool dc, double time) {
    if (bytes.empty()) {
        return;
    }
    // Counted before the reset check, so bytes ignored during reset count as a change too; an
    // empty transfer does not.
    ++changes_;
    if (in_reset_) {
        warn(time, format("%zu byte%s while the reset line is low: ignored", bytes.size(),
                          bytes.size() == 1 ? "" : "s"));
        return;
    }
    if (!dc) {
        for (const std::uint8_t b : bytes) {
            command(b, time);
        }
        return;
    }
    switch (expect_) {
        case Expect::pixels:
            pixels(bytes, time);
            break;
        case Expect::params:
        case Expect::recorded:
            params(bytes, time);
            break;
        case Expect::nothing:
            warn(time, format("%zu data byte%s with no RAMWR open (%s%s): ignored", bytes.size(),
                              bytes.size() == 1 ? "" : "s", have_command_ ? "after " : "",
                              have_command_ ? describe(command_).c_str() : "no command yet"));
            break;
    }
}

// Warns of a command that comes sooner than `wait` seconds after `since`. The flag behind
// `reported` limits this to one warning for each wait: a burst of commands 2 ms after SLPOUT, with
// 5 ms needed, is reported for its first command only. command_ must already hold the new command,
// since the text names it.
void St7789::check_wait(double since, bool *reported, double wait, const char *after, double time) {
    if (!*reported && time - since < wait) {
        warn(time, format("%s only %.3f ms after %s (needs %.0f ms)", describe(command_).c_str(),
                          (time - since) * ms, after, wait * ms));
        *reported = true;
    }
}

// Closes what the previous command left open and reports what it lacked. An odd byte is discarded
// without touching memory, and a short parameter list changes no register, as apply_params runs
// only on the last byte. Commands that are merely recorded have no known length, so nothing is
// reported for them.
void St7789::end_command(double time) {
    if (expect_ == Expect::pixels && half_pixel_) {
        warn(time, "RAMWR stream ended with an odd byte pending (half a pixel)");
    } else if (expect_ == Expect::params && params_got_ < params_needed_) {
        warn(time, format("%s got %zu of its %zu parameter bytes: ignored",
                          describe(command_).c_str(), params_got_, params_needed_));
    }
    expect_ = Expect::nothing;
    half_pixel_ = false;
}

// Order matters: end_command's warnings name the old command_, so it runs before the new byte is
// stored, and the waits are checked before the switch, so that SLPOUT or SWRESET is measured
// against the earlier event and not against itself.
void St7789::command(std::uint8_t byte, double time) {
    end_command(time);
    command_ = byte;
    have_command_ = true;
    check_wait(reset_end_, &reset_wait_reported_, reset_wait, "reset", time);
    check_wait(slpout_at_, &slpout_wait_reported_, slpout_wait, "SLPOUT", time);
    params_got_ = 0;
    switch (byte) {
        case swreset:
            defaults();
            // defaults() has just forgotten the command; it is put back so that data sent after
            // SWRESET is reported as coming after it.
            command_ = byte;
            have_command_ = true;
            // A software reset starts the same wait as the release of the reset line.
            reset_end_ = time;
            reset_wait_reported_ = false;
            break;
        case slpin:
            // Uses the time of the last SLPOUT, however many other commands came between. This
            // check has no reported flag, so each SLPIN that comes too early gives its own
            // warning.
            if (time - slpout_at_ < sleep_toggle_wait) {
                warn(time, format("SLPIN only %.3f ms after SLPOUT (needs %.0f ms)",
                                  (time - slpout_at_) * ms, sleep_toggle_wait * ms));
            }
            asleep_ = true;
            slpin_at_ = time;
            break;
        case slpout:
            if (time - slpin_at_ < sleep_toggle_wait) {
                warn(time, format("SLPOUT only %.3f ms after SLPIN (needs %.0f ms)",
                                  (time - slpin_at_) * ms, sleep_toggle_wait * ms));
            }
            asleep_ = false;
            slpout_at_ = time;
            slpout_wait_reported_ = false;
            break;
        case invoff:
        case invon:
            inverted_ = byte == invon;
            break;
        case dispoff:
        case dispon:
            display_on_ = byte == dispon;
            break;
        case caset:
        case raset:
            expect_ = Expect::params;
            params_needed_ = window_param_count;
            break;
        case madctl:
        case colmod:
            expect_ = Expect::params;
            params_needed_ = register_param_count;
            break;
        case ramwr:
            open_stream();
            break;
        default:
            // Decided once for the whole command: when the list is full, its parameters are
            // dropped too, rather than added to an earlier command's entry.
            recording_ = recorded_.size() < max_recorded_commands;
            if (recording_) {
                recorded_.push_back({time, byte, {}});
            }
            warned_recorded_ = false;
            expect_ = Expect::recorded;
            break;
    }
}

// Takes data for a decoded command up to its fixed length, or for a recorded one up to the cap.
// Bytes gather over several transfers until the count is reached.
void St7789::params(std::span<const std::uint8_t> bytes, double time) {
    if (expect_ == Expect::recorded) {
        if (!recording_) {
            return;
        }
        // The last entry is the present command's: only command() adds entries, and it sets
        // recording_ at the same time.
        auto &kept = recorded_.back().params;
        // Cannot wrap below zero, as no more than `room` bytes are ever added.
        const std::size_t room = max_recorded_params - kept.size();
        const std::size_t take = std::min(room, bytes.size());
        kept.insert(kept.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
        if (take < bytes.size() && !warned_recorded_) {
            warn(time, format("%s: parameters beyond %zu bytes not kept",
                              describe(command_).c_str(), max_recorded_params));
            warned_recorded_ = true;
        }
        return;
    }
    std::size_t i = 0;
    while (i < bytes.size() && params_got_ < params_needed_) {
        param_bytes_[params_got_++] = bytes[i++];
        // Applied on the last byte, so a window's start and end change together and never with
        // only one of them new.
        if (params_got_ == params_needed_) {
            apply_params(time);
        }
    }
    // The expectation stays at params after the last byte, so surplus bytes in later transfers end
    // up here as well and are reported once for each transfer.
    if (i < bytes.size()) {
        const std::size_t extra = bytes.size() - i;
        warn(time, format("%zu data byte%s after the %zu parameter byte%s of %s: ignored (no "
                          "RAMWR open)",
                          extra, extra == 1 ? "" : "s", params_needed_,
                          params_needed_ == 1 ? "" : "s", describe(command_).c_str()));
    }
}

// The new values act on later streams: RAMWR copies the window and derives its steps from MADCTL
// when it opens.
void St7789::apply_params(double time) {
    const auto &p = param_bytes_;
    switch (command_) {
        case caset:
        case raset: {
            // For the bytes 00 28 01 17 the start is 40 and the end 279. A start after its end is
            // reported but stored all the same; open_stream then narrows that window to its start.
            const std::uint16_t start = join(p[0], p[1]);
            const std::uint16_t end = join(p[2], p[3]);
            if (start > end) {
                warn(time,
                     format("%s start %u is after its end %u", command_name(command_), start, end));
            }
            (command_ == caset ? xs_ : ys_) = start;
            (command_ == caset ? xe_ : ye_) = end;
            break;
        }
        case madctl:
            madctl_ = p[0];
            break;
        case colmod:
            colmod_ = p[0];
            break;
        default:
            break;
    }
}

// Fixes the window and the way through memory for the whole stream. This holds until its end
// because MADCTL, CASET and RASET are commands, and any command byte closes the stream first.
void St7789::open_stream() {
    expect_ = Expect::pixels;
    // A window whose start lies after its end holds only its start.
    column_first_ = xs_;
    column_last_ = std::max(xs_, xe_);
    row_first_ = ys_;
    row_last_ = std::max(ys_, ye_);
    column_counter_ = column_first_;
    row_counter_ = row_first_;
    // Checking the two last counters is enough, as no counter goes past them. Columns 0 to 319
    // without MV do not fit (319 > 239), and each pixel then goes through store_checked.
    window_fits_ =
        column_last_ <= column_counter_limit(madctl_) && row_last_ <= row_counter_limit(madctl_);
    if (madctl_ & madctl_mv) {
        // Distance in memory between neighbouring pixels of a run. It must agree with address():
        // with MV one step of the column counter is a whole memory row, 240 pixels, and backwards
        // when MY mirrors the rows.
        column_step_ = (madctl_ & madctl_my) ? -memory_columns : memory_columns;
    } else {
        column_step_ = (madctl_ & madctl_mx) ? -1 : 1;
    }
    half_pixel_ = false;
    warned_format_ = false;
    warned_outside_ = false;
}

// Pixels outside memory are dropped one by one, with a single warning for each RAMWR, while the
// caller's counters go on as if they had been stored.
void St7789::store_checked(int column_counter, int row_counter, std::uint16_t pixel, double time) {
    if (column_counter <= column_counter_limit(madctl_) &&
        row_counter <= row_counter_limit(madctl_)) {
        memory_[static_cast<std::size_t>(address(madctl_, column_counter, row_counter))] = pixel;
    } else if (!warned_outside_) {
        warn(time, format("pixel data outside frame memory (column counter %d, row counter %d, "
                          "MADCTL 0x%02X): dropped",
                          column_counter, row_counter, madctl_));
        warned_outside_ = true;
    }
}

// Called once the column counter has passed the window's last column. After the last row it wraps
// to the first, so data that goes on without a new RAMWR overwrites the window and counts as
// another frame.
void St7789::advance_row(double time) {
    column_counter_ = column_first_;
    if (row_counter_ < row_last_) {
        ++row_counter_;
        return;
    }
    row_counter_ = row_first_;
    // Set before the callbacks run, as are the counters and the frame number, so they see the
    // finished window's state. Columns 10 to 19 and rows 0 to 4 give 10 * 5 = 50; pixels dropped
    // outside memory are included.
    last_window_pixels_ = static_cast<std::size_t>(column_last_ - column_first_ + 1) *
                          static_cast<std::size_t>(row_last_ - row_first_ + 1);
    ++frames_;
    for (const auto &callback : frame_callbacks_) {
        callback(frames_, time);
    }
}

// Draws the stream's bytes as 16-bit pixels. Between calls the counters, and half_pixel_ with
// high_byte_, carry the position, so a transfer may end in the middle of a pixel.
void St7789::pixels(std::span<const std::uint8_t> bytes, double time) {
    // In another format the bytes are dropped and the counters stay, so no frame is counted for
    // them.
    if ((colmod_ & colmod_format_mask) != colmod_16bit) {
        if (!warned_format_) {
            warn(time,
                 format("pixel data in COLMOD 0x%02X, not 16 bits per pixel: not drawn", colmod_));
            warned_format_ = true;
        }
        return;
    }
    const std::uint8_t *src = bytes.data();
    const std::uint8_t *const end = src + bytes.size();
    // Completes the pixel whose high byte ended the previous transfer. Reading one byte is allowed
    // because write() returns early on an empty transfer.
    if (half_pixel_) {
        half_pixel_ = false;
        store_checked(column_counter_, row_counter_, join(high_byte_, *src++), time);
        if (++column_counter_ > column_last_) {
            advance_row(time);
        }
    }
    while (end - src >= 2) {
        // A run along the column counter, up to the end of the window's row.
        const std::size_t pairs = static_cast<std::size_t>(end - src) / 2;
        // At least 1, since advance_row brings the counter back as soon as it passes the last
        // column; each pass of the loop therefore makes progress. With columns 0 to 239, the
        // counter at 200 and 50 pixels left, this run takes 40 and the next 10.
        const std::size_t room = static_cast<std::size_t>(column_last_ - column_counter_) + 1;
        const std::size_t run = std::min(pairs, room);
        if (window_fits_) {
            std::ptrdiff_t at = address(madctl_, column_counter_, row_counter_);
            std::uint16_t *const mem = memory_.data();
            // Steps of one pixel, the unmirrored case without MV, get a plain indexed loop; the
            // other directions walk by column_step_.
            if (column_step_ == 1) {
                for (std::size_t k = 0; k < run; ++k) {
                    mem[at + static_cast<std::ptrdiff_t>(k)] = join(src[2 * k], src[2 * k + 1]);
                }
            } else {
                for (std::size_t k = 0; k < run; ++k, at += column_step_) {
                    mem[at] = join(src[2 * k], src[2 * k + 1]);
                }
            }
        } else {
            for (std::size_t k = 0; k < run; ++k) {
                store_checked(column_counter_ + static_cast<int>(k), row_counter_,
                              join(src[2 * k], src[2 * k + 1]), time);
            }
        }
        src += 2 * run;
        column_counter_ += static_cast<int>(run);
        if (column_counter_ > column_last_) {
            advance_row(time);
        }
    }
    // A single byte left over is the high byte of the next pixel; a command coming before its low
    // byte makes end_command report it.
    if (src != end) {
        half_pixel_ = true;
        high_byte_ = *src;
    }
}

}  // namespace hatsim
