// lcdhat-setup's commands: the files read, the changes made safely, what to do next told.
#include "app/setup/run.h"

#include <algorithm>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/setup/files.h"
#include "app/setup/firmware.h"
#include "app/setup/status.h"
#include "lcdhat/kernel_route.h"

namespace lcdhat::setup {

namespace {

namespace fs = std::filesystem;

// Both limits are handed to read_file with the path: 1 MiB (1,048,576 bytes) for config.txt and
// 65,536 bytes for the firmware file.
constexpr std::size_t config_limit = std::size_t{1} << 20;
constexpr std::size_t firmware_limit = 64 * 1024;
constexpr std::string_view backup_suffix = ".lcdhat-backup";
constexpr std::string_view firmware_file = "lcdhat.bin";

// The three files a command works on, already placed under the options' root. kernel, library and
// status take their paths from here, so they agree on which files they mean.
struct Paths {
    fs::path config;
    fs::path backup;
    fs::path firmware;
};

// The message ends by promising that nothing changed, so a call belongs where config.txt and the
// firmware file stand as they were found: before the first write, or after a write has been
// undone. The return value is the exit status, which callers pass straight on.
int refuse(std::ostream &err, const fs::path &file, std::string_view why) {
    err << "lcdhat-setup: " << file.string() << ": " << why << "; nothing changed\n";
    return 1;
}

// A path given in the options wins over the search. It is not checked for existence here; kernel
// and library refuse later, when read_file finds no such file. The search fails with a message
// naming both places it looks in.
Result<Paths> find_paths(const Options &o) {
    Paths p;
    if (!o.config.empty()) {
        p.config = under_root(o.root, o.config);
    } else if (auto found = find_config_txt(o.root)) {
        p.config = *found;
    } else {
        return fail(Errc::not_found,
                    "no config.txt at " + under_root(o.root, config_txt_places[0]).string() +
                        " or " + under_root(o.root, config_txt_places[1]).string() +
                        " (--config PATH names it)");
    }
    p.backup = p.config;
    // The += operator appends to the file name itself, where /= would add a path component:
    // config.txt gives config.txt.lcdhat-backup in the same directory.
    p.backup += backup_suffix;
    p.firmware = under_root(o.root, o.firmware_dir) / firmware_file;
    return p;
}

// Copies byte for byte, zero bytes included, since the length comes from the iterators. That lets
// a built firmware be compared with what read_file returned and be handed to replace_file.
std::string bytes_text(const std::vector<std::uint8_t> &bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Whether the file is a firmware file of the panel driver's format: lcdhat-setup's own name
// holding it, it is lcdhat-setup's, also one that an earlier version wrote from another
// bring-up.
bool is_firmware_file(std::string_view bytes) {
    const std::vector<std::uint8_t> raw(bytes.begin(), bytes.end());
    return parse_firmware(raw).has_value();
}

// The rotation whose firmware this is, as this version writes it; none where it writes no
// such file.
std::optional<int> rotation_of_firmware(std::string_view bytes) {
    // Builds the firmware for each rotation and compares all bytes, so one differing byte gives
    // none even where is_firmware_file still accepts the file. status uses that difference to tell
    // an outdated file from a foreign one.
    for (const int r : rotations) {
        const auto built = build_firmware(r);
        if (built && bytes_text(*built) == bytes) {
            return r;
        }
    }
    return std::nullopt;
}

void print_firmware(std::ostream &out, const fs::path &file,
                    const std::vector<std::uint8_t> &bytes) {
    // The listing is parsed back from the bytes themselves, so it shows what the file holds. Bytes
    // that do not parse give one line with the reason, and the caller carries on.
    const auto commands = parse_firmware(bytes);
    if (!commands) {
        out << file.string() << ": " << commands.error().message << "\n";
        return;
    }
    out << file.string() << ": " << bytes.size() << " bytes, " << commands->size()
        << " commands, as the kernel's driver sends them after the reset:\n";
    for (const std::string &line : describe_firmware(*commands)) {
        out << "  " << line << "\n";
    }
}

void print_next_steps(std::ostream &out, const Options &o) {
    out << "Still to do:\n"
        << "  sudo reboot: from the next boot the panel is a display of the kernel's (the "
           "console,\n"
        << "  the desktop, /dev/fbN, DRM) and the keys are a keyboard (/dev/input/eventN).\n"
        << "  For the console on the panel, add to the one line of "
        << under_root(o.root, "/boot/firmware/cmdline.txt").string()
        << " (lcdhat-setup does not change it):\n"
        << "    fbcon=map:1 fbcon=font:VGA8x8\n"
        << "  (map:1 where an HDMI output is /dev/fb0 and the panel /dev/fb1; fbcon=map:0 on a Pi\n"
        << "  without a monitor.)\n"
        << "  Check it after the reboot: lcdhat-setup status, dmesg | grep panel-mipi-dbi, "
           "evtest\n";
}

// Everything that can be refused from reading and computing comes first, then the dry run leaves,
// then the writes follow in a fixed order: backup, firmware, config.txt. Keep new checks above the
// first write.
int kernel(const Options &o, const Paths &p, std::ostream &out, std::ostream &err) {
    const auto old = read_file(p.config, config_limit);
    if (!old) {
        return refuse(err, p.config, old.error().message);
    }
    // read_file has two layers: an error means the reading failed, while a success holding an
    // empty optional means there is no such file. Both must be tested before **old is used.
    if (!*old) {
        return refuse(err, p.config, "there is no such file (--config PATH names it)");
    }
    const auto text = with_kernel_block(**old, o.settings, o.force);
    if (!text) {
        return refuse(err, p.config, text.error().message);
    }
    const auto firmware = build_firmware(o.settings.rotation);
    if (!firmware) {
        return refuse(err, p.firmware, firmware.error().message);
    }
    const auto old_firmware = read_file(p.firmware, firmware_limit);
    // A firmware file that is absent or could not be read counts as different, so it is written
    // anew.
    const bool firmware_same =
        old_firmware && *old_firmware && **old_firmware == bytes_text(*firmware);
    const bool config_same = *text == **old;
    // Taken without a check of its own: it relies on build_firmware having accepted the same
    // rotation above, so it must stay after that test.
    const Orientation orient = orientation(o.settings.rotation).value();

    // Uses the same computed text and bytes that the real run would write, and returns before the
    // first write, so no backup or directory is made either.
    if (o.dry_run) {
        if (config_same) {
            out << p.config.string() << ": unchanged (it holds this block already)\n";
        } else {
            out << unified_diff(**old, *text, p.config.string());
        }
        out << (firmware_same ? "unchanged " : "to write ");
        print_firmware(out, p.firmware, *firmware);
        out << "(dry run: nothing changed)\n";
        return 0;
    }

    std::error_code ec;
    // The first copy is never overwritten. Running with rotation 0 and later with 90 changes
    // config.txt twice, but at the second run the backup exists and still holds the text from
    // before the first. Without a copy the command stops here, before config.txt or the firmware
    // is touched.
    if (!config_same && !fs::exists(p.backup, ec)) {
        if (auto ok = replace_file(p.backup, **old); !ok) {
            return refuse(err, p.backup, "cannot keep a copy of config.txt: " + ok.error().message);
        }
    }
    const bool firmware_was_there = old_firmware && *old_firmware;
    // The firmware goes in before the block that needs it. In the other order, a failure between
    // the two writes would leave config.txt with a block and no firmware, which status reports as
    // a blank panel.
    if (!firmware_same) {
        // The error code is not looked at here; whether the replace_file below succeeds is what
        // decides.
        fs::create_directories(p.firmware.parent_path(), ec);
        if (auto ok = replace_file(p.firmware, bytes_text(*firmware)); !ok) {
            return refuse(err, p.firmware, ok.error().message);
        }
    }
    if (!config_same) {
        if (auto ok = replace_file(p.config, *text); !ok) {
            // The firmware file alone changes nothing at boot; it is put back as it was all the
            // same, so that a refusal leaves every file as it found it.
            if (!firmware_same) {
                if (firmware_was_there) {
                    (void)replace_file(p.firmware, **old_firmware);
                } else {
                    (void)remove_file(p.firmware);
                }
            }
            return refuse(err, p.config, ok.error().message);
        }
    }
    char madctl[8];
    // Two upper-case hex digits with a leading zero: a value of 10 prints as 0A.
    std::snprintf(madctl, sizeof madctl, "%02X", orient.madctl);
    out << "lcdhat-setup: " << (firmware_same ? "kept " : "wrote ") << p.firmware.string()
        << " (rotation " << o.settings.rotation << ": MADCTL " << madctl << ", x-offset "
        << orient.x_offset << ", y-offset " << orient.y_offset << ")\n";
    if (config_same) {
        out << "lcdhat-setup: " << p.config.string() << " already holds this block: unchanged\n";
    } else {
        out << "lcdhat-setup: " << p.config.string() << ": the block is in (the file as it was "
            << "before lcdhat-setup first changed it: " << p.backup.string() << "):\n";
    }
    for (const std::string &line : overlay_lines(o.settings)) {
        out << "  " << line << "\n";
    }
    print_next_steps(out, o);
    return 0;
}

// Undoes kernel in the opposite order: the block leaves config.txt first, and the firmware file
// goes after it, so a failure in between leaves an unused file and not a block without its
// firmware.
int library(const Options &o, const Paths &p, std::ostream &out, std::ostream &err) {
    const auto old = read_file(p.config, config_limit);
    if (!old) {
        return refuse(err, p.config, old.error().message);
    }
    if (!*old) {
        return refuse(err, p.config, "there is no such file (--config PATH names it)");
    }
    const auto text = without_kernel_block(**old, o.force);
    if (!text) {
        return refuse(err, p.config, text.error().message);
    }
    const auto firmware = read_file(p.firmware, firmware_limit);
    const bool firmware_there = firmware && *firmware;
    // The name alone is not enough to delete a file: its content must also parse as firmware.
    // Anything else at that path is left and reported.
    const bool firmware_ours = firmware_there && is_firmware_file(**firmware);
    const bool config_same = *text == **old;

    if (o.dry_run) {
        out << (config_same ? p.config.string() + ": unchanged (no lcdhat-setup block)\n"
                            : unified_diff(**old, *text, p.config.string()));
        if (firmware_ours) {
            out << "to remove " << p.firmware.string() << "\n";
        }
        out << "(dry run: nothing changed)\n";
        return 0;
    }
    std::error_code ec;
    if (!config_same) {
        // After an earlier kernel run the backup already holds the text from before the block, and
        // it must not be replaced by the present text, which contains the block.
        if (!fs::exists(p.backup, ec)) {
            if (auto ok = replace_file(p.backup, **old); !ok) {
                return refuse(err, p.backup,
                              "cannot keep a copy of config.txt: " + ok.error().message);
            }
        }
        if (auto ok = replace_file(p.config, *text); !ok) {
            return refuse(err, p.config, ok.error().message);
        }
        out << "lcdhat-setup: " << p.config.string() << ": the lcdhat-setup block is out\n";
    } else {
        out << "lcdhat-setup: " << p.config.string() << " has no lcdhat-setup block: unchanged\n";
    }
    // Not tied to config_same: if an earlier run took the block out but could not remove the
    // firmware, running the command again finishes the job.
    if (firmware_ours) {
        if (auto ok = remove_file(p.firmware); !ok) {
            // Written out here and not through refuse, because config.txt may already have been
            // rewritten and "nothing changed" would be untrue.
            err << "lcdhat-setup: " << p.firmware.string() << ": " << ok.error().message << "\n";
            return 1;
        }
        out << "lcdhat-setup: removed " << p.firmware.string() << "\n";
    } else if (firmware_there) {
        out << "lcdhat-setup: " << p.firmware.string()
            << " is not a firmware file of the panel driver's format: left as it is\n";
    }
    if (!config_same) {
        out << "Still to do: sudo reboot; then the board is the library's again.\n";
    }
    return 0;
}

// Returns 0 whatever it finds: a missing config.txt or an unreadable block becomes a line of the
// report, and the running board is still shown.
int status(const Options &o, std::ostream &out) {
    const auto paths = find_paths(o);
    if (!paths) {
        out << "config.txt: " << paths.error().message << "\n";
    } else {
        const Paths &p = *paths;
        const auto text = read_file(p.config, config_limit);
        out << "config.txt: " << p.config.string() << "\n";
        // Declared outside the chain below because the firmware part needs it too. It stays empty
        // when the file cannot be read, is absent, or has no block that find_block can make out.
        std::optional<FoundBlock> block;
        if (!text) {
            out << "set up for: unknown (" << text.error().message << ")\n";
        } else if (!*text) {
            out << "set up for: unknown (there is no such file)\n";
        } else if (const auto found = find_block(**text); !found) {
            out << "set up for: unknown (" << found.error().message << ")\n";
        } else if (!*found) {
            out << "set up for: the library (no lcdhat-setup block)\n";
        } else {
            block = *found;
            if (block->settings) {
                out << "set up for: the kernel's drivers (rotation " << block->settings->rotation
                    << ", speed " << block->settings->speed_hz << " Hz, keys "
                    << key_map_text(block->settings->keys) << ")\n";
            } else {
                out << "set up for: the kernel's drivers (a block edited by hand)\n";
            }
        }
        const auto firmware = read_file(p.firmware, firmware_limit);
        out << "firmware: " << p.firmware.string();
        if (firmware && *firmware) {
            const auto rotation = rotation_of_firmware(**firmware);
            if (rotation) {
                out << " (rotation " << *rotation << ")";
                // Compares the two files with each other: a block for rotation 0 beside firmware
                // built for 90 gets the hint. A block without settings has no rotation to compare,
                // so it gets none.
                if (block && block->settings && block->settings->rotation != *rotation) {
                    out << ": not the block's rotation, run lcdhat-setup kernel again";
                }
            } else {
                out << (is_firmware_file(**firmware)
                            ? " (not as this version of lcdhat-setup writes it: run lcdhat-setup "
                              "kernel again)"
                            : " (not a firmware file of the panel driver's format)");
            }
            out << "\n";
        } else {
            out << (block ? " is missing: the panel stays blank, run lcdhat-setup kernel again\n"
                          : " (none)\n");
        }
    }
    // The files above say what is set up; this says what is running. The two can differ, for
    // instance between a kernel or library run and the reboot.
    const RunningBoard now = find_running_board(o.root);
    out << "panel DRM device: "
        << (now.drm_card ? under_root(o.root, "/sys/class/drm/" + *now.drm_card).string()
                         : std::string("none"))
        << "\n";
    out << "keys input device: " << (now.keys_device ? *now.keys_device : "none") << "\n";
    out << "/dev/spidev0.0: " << (now.spidev ? "present" : "absent") << "\n";
    // The DRM device is tested first, so where both it and the SPI device are there, the kernel's
    // drivers are reported.
    if (now.drm_card) {
        out << "active now: the kernel's drivers\n";
    } else if (now.spidev) {
        out << "active now: the library's route (SPI device 0.0 is free for it)\n";
    } else {
        out << "active now: neither (SPI is off, the overlays did not load, or this is not a "
               "running Pi)\n";
    }
    return 0;
}

}  // namespace

int run(const Options &o, std::ostream &out, std::ostream &err) {
    if (o.command == Command::help) {
        out << usage();
        return 0;
    }
    // Help and status come before find_paths because a missing config.txt must not stop them;
    // status makes that call itself and reports its failure.
    if (o.command == Command::status) {
        return status(o, out);
    }
    const auto paths = find_paths(o);
    if (!paths) {
        err << "lcdhat-setup: " << paths.error().message << "; nothing changed\n";
        return 1;
    }
    // Whatever is not kernel goes to library here, so a new command needs its own branch above.
    return o.command == Command::kernel ? kernel(o, *paths, out, err)
                                        : library(o, *paths, out, err);
}

}  // namespace lcdhat::setup
