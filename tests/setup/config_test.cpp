// config.txt changed by lcdhat-setup's block, on Raspberry Pi OS's own files and on the shapes a
// user's file takes (a last section for one model, CR LF line ends, no final line end): every
// byte outside the block kept, the block the same on a second run and gone again without a
// trace, in force on every model; the refusals that leave a file as it was; the diff that a dry
// run shows, against diff(1); the key map and the command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "app/setup/config_block.h"
#include "app/setup/key_map.h"
#include "app/setup/options.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using lcdhat::setup::KernelSettings;
using lcdhat::setup::with_kernel_block;
using lcdhat::setup::without_kernel_block;

std::string fixture(std::string_view name) {
    const std::string text =
        testsupport::read_file(std::string(SETUP_FIXTURES) + "/" + std::string(name));
    EXPECT_FALSE(text.empty()) << name;
    return text;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The block for the default settings, as lcdhat-setup must write it (LF line ends).
constexpr std::string_view default_block =
    "# >>> lcdhat-setup: the panel and the keys on the kernel's drivers (sudo lcdhat-setup "
    "library removes this block)\n"
    "# lcdhat-setup kernel --rotation 0 --speed 32000000 --keys "
    "K1=KEY_ESC,K2=KEY_TAB,K3=KEY_SPACE,K4=KEY_BACKSPACE+repeat,L=KEY_PAGEUP+repeat,"
    "R=KEY_PAGEDOWN+repeat,UP=KEY_UP+repeat,DOWN=KEY_DOWN+repeat,LEFT=KEY_LEFT+repeat,"
    "RIGHT=KEY_RIGHT+repeat,Center=KEY_ENTER\n"
    "[all]\n"
    "dtparam=spi=on\n"
    "dtoverlay=mipi-dbi-spi,spi0-0,speed=32000000,write-only\n"
    "dtparam=compatible=lcdhat\\0panel-mipi-dbi-spi\n"
    "dtparam=width=240,height=240,width-mm=23,height-mm=23\n"
    "dtparam=x-offset=80,y-offset=0\n"
    "dtparam=reset-gpio=27,dc-gpio=25,backlight-gpio=24\n"
    "dtoverlay=gpio-key,gpio=17,active_low=1,gpio_pull=up,keycode=1,label=K1\n"
    "dtoverlay=gpio-key,gpio=18,active_low=1,gpio_pull=up,keycode=15,label=K2\n"
    "dtoverlay=gpio-key,gpio=22,active_low=1,gpio_pull=up,keycode=57,label=K3\n"
    "dtoverlay=gpio-key,gpio=23,active_low=1,gpio_pull=up,keycode=14,label=K4,autorepeat\n"
    "dtoverlay=gpio-key,gpio=21,active_low=1,gpio_pull=up,keycode=104,label=L,autorepeat\n"
    "dtoverlay=gpio-key,gpio=20,active_low=1,gpio_pull=up,keycode=109,label=R,autorepeat\n"
    "dtoverlay=gpio-key,gpio=13,active_low=1,gpio_pull=up,keycode=103,label=UP,autorepeat\n"
    "dtoverlay=gpio-key,gpio=26,active_low=1,gpio_pull=up,keycode=108,label=DOWN,autorepeat\n"
    "dtoverlay=gpio-key,gpio=5,active_low=1,gpio_pull=up,keycode=105,label=LEFT,autorepeat\n"
    "dtoverlay=gpio-key,gpio=19,active_low=1,gpio_pull=up,keycode=106,label=RIGHT,autorepeat\n"
    "dtoverlay=gpio-key,gpio=6,active_low=1,gpio_pull=up,keycode=28,label=Center\n"
    "# <<< lcdhat-setup\n";

constexpr std::string_view added_line_end_note =
    "# (lcdhat-setup put the line end before this block: the file had none at its end)\n";

// The conditional section in force at each line of the text, as the firmware reads it: "all"
// until the first [section] line, then that section's name until the next.
std::vector<std::string> sections_of_lines(std::string_view text) {
    std::vector<std::string> sections;
    std::string current = "all";
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string_view::npos ? text.size() : end;
        std::string_view line = text.substr(start, end - start);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (line.starts_with('[') && line.ends_with(']')) {
            current = std::string(line.substr(1, line.size() - 2));
        }
        sections.push_back(current);
        start = end + 1;
    }
    return sections;
}

struct FileShape {
    const char *name;
    std::string text;
};

std::vector<FileShape> file_shapes() {
    const std::string bookworm = fixture("bookworm-config.txt");
    const std::string pi4 = fixture("ends-in-pi4-config.txt");
    std::string bookworm_open_end = bookworm;
    bookworm_open_end.pop_back();
    std::string pi4_crlf_open_end = replace_all(pi4, "\n", "\r\n");
    pi4_crlf_open_end.resize(pi4_crlf_open_end.size() - 2);
    return {
        {"Bookworm", bookworm},
        {"Trixie", fixture("trixie-config.txt")},
        {"ends in [pi4]", pi4},
        {"CR LF", replace_all(bookworm, "\n", "\r\n")},
        {"no final line end", bookworm_open_end},
        {"CR LF, [pi4], no final line end", pi4_crlf_open_end},
        {"empty", ""},
        {"comments only", "# nothing set here\n"},
    };
}

// The block appended to each shape of file: the file's bytes all kept in front of it, the block
// in the file's own line ending, the same file on a second run, the original bytes back after
// library, and the block's lines in force whatever section the file ended in.
TEST(ConfigBlock, AddedWithEveryByteKeptAndTakenOutWithoutATrace) {
    for (const FileShape &shape : file_shapes()) {
        SCOPED_TRACE(shape.name);
        const std::string &original = shape.text;
        const bool crlf = original.find("\r\n") != std::string::npos;
        const std::string_view eol = crlf ? "\r\n" : "\n";
        const bool open_end = !original.empty() && !original.ends_with('\n');

        std::string block(default_block);
        if (open_end) {
            const std::size_t after_options = block.find('\n', block.find('\n') + 1) + 1;
            block.insert(after_options, added_line_end_note);
        }
        const std::string expected =
            original + (open_end ? std::string(eol) : "") + replace_all(block, "\n", eol);

        const auto with = with_kernel_block(original, KernelSettings{}, false);
        ASSERT_TRUE(with.has_value()) << with.error().message;
        EXPECT_EQ(*with, expected);

        const auto twice = with_kernel_block(*with, KernelSettings{}, false);
        ASSERT_TRUE(twice.has_value()) << twice.error().message;
        EXPECT_EQ(*twice, *with);

        const auto back = without_kernel_block(*with, false);
        ASSERT_TRUE(back.has_value()) << back.error().message;
        EXPECT_EQ(*back, original);

        // Every line from the block's [all] on is in force on every model.
        const auto sections = sections_of_lines(*with);
        const auto lines_before = static_cast<std::size_t>(std::count(
            with->begin(),
            with->begin() + static_cast<std::ptrdiff_t>(
                                with->find("[all]" + std::string(eol) + "dtparam=spi=on")),
            '\n'));
        for (std::size_t i = lines_before; i < sections.size(); ++i) {
            EXPECT_EQ(sections[i], "all") << "line " << i + 1;
        }
    }
}

// Another rotation, speed or key map replaces the block where it stands, and library still
// gives back the original bytes; the lines after the block stay after it.
TEST(ConfigBlock, ReplacedInPlaceWithOtherSettings) {
    const std::string original = fixture("ends-in-pi4-config.txt");
    const auto first = with_kernel_block(original, KernelSettings{}, false);
    ASSERT_TRUE(first.has_value());
    const std::string user_line = "# a line the user added after the block\n";
    const std::string later = *first + user_line;

    KernelSettings other;
    other.rotation = 90;
    other.speed_hz = 62'500'000;
    other.keys = lcdhat::setup::apply_key_map(other.keys, "K1=KEY_Q,R=none").value();
    const auto second = with_kernel_block(later, other, false);
    ASSERT_TRUE(second.has_value()) << second.error().message;
    EXPECT_TRUE(second->starts_with(original));
    EXPECT_TRUE(second->ends_with("# <<< lcdhat-setup\n" + user_line));
    EXPECT_NE(second->find("dtparam=x-offset=0,y-offset=0\n"), std::string::npos);
    EXPECT_NE(second->find("speed=62500000,write-only\n"), std::string::npos);
    EXPECT_NE(second->find("gpio=17,active_low=1,gpio_pull=up,keycode=16,label=K1\n"),
              std::string::npos);
    EXPECT_EQ(second->find("gpio=20,"), std::string::npos);

    const auto back = without_kernel_block(*second, false);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(*back, original + user_line);
}

// What keeps the overlays from working, or a file that is not lcdhat-setup's to change: refused
// with one line saying why; library refuses the same files where the block is the cause.
TEST(ConfigBlock, RefusesConflictsAndFilesItMustNotChange) {
    const std::string base = "dtparam=audio=on\n[all]\n";
    const std::string block = with_kernel_block("", KernelSettings{}, false).value();
    const struct {
        const char *what;
        std::string text;
        const char *says;
    } cases[] = {
        {"another mipi-dbi-spi display", base + "dtoverlay=mipi-dbi-spi,spi0-0,speed=48000000\n",
         "line 3"},
        {"an fbtft display", base + "dtoverlay=fbtft,spi0-0,st7789v\n", "another display"},
        {"a display overlay by name", base + "dtoverlay=waveshare35a\n", "another display"},
        {"another user of spi0-0", base + "dtoverlay=mcp2515,spi0-0,oscillator=16000000\n",
         "SPI 0.0"},
        {"SPI turned off", base + "dtparam=spi=off\n", "turns SPI off"},
        {"SPI turned off for one model", "[pi4]\ndtparam=i2c_arm=on,spi=off\n", "turns SPI off"},
        {"a key's line taken by another key overlay",
         base + "dtoverlay=gpio-key,gpio=17,keycode=2,label=mine\n", "GPIO 17"},
        {"not text", std::string("dtparam=audio=on\n\0\x01\x02", 20), "not a text file"},
        {"two blocks", block + base + block, "second"},
        {"a block that does not end", base + block.substr(0, block.size() / 2) + "\n",
         "does not end"},
        {"an end without a beginning", base + "# <<< lcdhat-setup\n", "did not begin"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto with = with_kernel_block(c.text, KernelSettings{}, false);
        ASSERT_FALSE(with.has_value());
        EXPECT_NE(with.error().message.find(c.says), std::string::npos) << with.error().message;
        EXPECT_EQ(with.error().message.find('\n'), std::string::npos);
        // --force is for a block edited by hand, not for a conflict.
        EXPECT_FALSE(with_kernel_block(c.text, KernelSettings{}, true).has_value());
    }
    // What is only mentioned, or harmless, is no conflict.
    for (const std::string &fine :
         {base + "#dtoverlay=fbtft,spi0-0\n", base + "dtparam=spi=on\n",
          base + "dtoverlay=spi1-1cs\n", base + "dtoverlay=gpio-key,gpio=4,keycode=2\n",
          base + "dtparam=audio=off\n"}) {
        EXPECT_TRUE(with_kernel_block(fine, KernelSettings{}, false).has_value()) << fine;
    }
}

// A block whose lines differ from what lcdhat-setup writes for its own options line: kernel and
// library both refuse, naming the line, unless forced; forced, kernel writes its own block over
// it and library takes it out.
TEST(ConfigBlock, HandEditedBlockIsRefusedUnlessForced) {
    const std::string original = fixture("bookworm-config.txt");
    const std::string fresh = with_kernel_block(original, KernelSettings{}, false).value();
    // The text with `from` replaced by `to` in the block alone.
    const auto edit = [&](std::string_view from, std::string_view to) {
        const std::size_t block = fresh.find("# >>> lcdhat-setup");
        return original + replace_all(fresh.substr(block), from, to);
    };
    const struct {
        const char *what;
        std::string text;
        const char *names;
    } cases[] = {
        {"an offset changed", edit("x-offset=80", "x-offset=0"), "x-offset=0"},
        {"a line added", edit("dtparam=spi=on\n", "dtparam=spi=on\ndtparam=i2c_arm=on\n"),
         "i2c_arm"},
        {"a key line taken out",
         edit("dtoverlay=gpio-key,gpio=6,active_low=1,gpio_pull=up,keycode=28,"
              "label=Center\n",
              ""),
         "# <<< lcdhat-setup"},
        {"the options line changed", edit("--rotation 0", "--rotation 7"), "rotation 7"},
        {"a line end changed", edit("dtparam=spi=on\n", "dtparam=spi=on \n"), "spi=on "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.text, fresh);
        const auto with = with_kernel_block(c.text, KernelSettings{}, false);
        ASSERT_FALSE(with.has_value());
        EXPECT_NE(with.error().message.find("edited by hand"), std::string::npos)
            << with.error().message;
        EXPECT_NE(with.error().message.find(c.names), std::string::npos) << with.error().message;
        const auto without = without_kernel_block(c.text, false);
        ASSERT_FALSE(without.has_value());
        EXPECT_EQ(without.error().message, with.error().message);

        const auto forced = with_kernel_block(c.text, KernelSettings{}, true);
        ASSERT_TRUE(forced.has_value()) << forced.error().message;
        EXPECT_EQ(*forced, fresh);
        const auto removed = without_kernel_block(c.text, true);
        ASSERT_TRUE(removed.has_value()) << removed.error().message;
        EXPECT_EQ(*removed, original);
    }
}

// The dry run's diff is the one diff -u gives for the same two files, hunk for hunk.
TEST(ConfigBlock, DiffIsTheUnifiedDiffOfTheChange) {
    const std::string bookworm = fixture("bookworm-config.txt");
    std::string open_end = bookworm;
    open_end.pop_back();
    const std::string with = with_kernel_block(bookworm, KernelSettings{}, false).value();
    KernelSettings turned;
    turned.rotation = 270;
    const std::string with_270 = with_kernel_block(with, turned, false).value();
    const struct {
        const char *what;
        std::string before, after;
    } cases[] = {
        {"the block added", bookworm, with},
        {"the block taken out", with, bookworm},
        {"the block added to a file without a final line end", open_end,
         with_kernel_block(open_end, KernelSettings{}, false).value()},
        {"another rotation", with, with_270},
        {"a line in the middle", "a\nb\nc\nd\ne\nf\ng\nh\n", "a\nb\nc\nd\nX\nf\ng\nh\n"},
        {"two changes far apart: two hunks", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n",
         "0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\nX\n"},
        {"two changes six lines apart: one hunk", "a\n1\n2\n3\n4\n5\n6\nb\n",
         "A\n1\n2\n3\n4\n5\n6\nB\n"},
        {"the last line end taken away", "a\nb\nc\n", "a\nb\nc"},
        {"everything taken out", "a\nb\n", ""},
    };
    const testsupport::TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(testsupport::write_file(dir / "before", c.before));
        ASSERT_TRUE(testsupport::write_file(dir / "after", c.after));
        const auto diff = testsupport::run(
            {{"/usr/bin/diff", "-u", (dir / "before").string(), (dir / "after").string()}});
        ASSERT_EQ(diff.status, 1) << diff.err;
        const std::string ours = lcdhat::setup::unified_diff(c.before, c.after, "config.txt");
        EXPECT_TRUE(ours.starts_with("--- config.txt\n+++ config.txt\n")) << ours;
        // diff(1)'s own header names the files and their times: the hunks are compared.
        EXPECT_EQ(ours.substr(ours.find("@@")), diff.out.substr(diff.out.find("@@")));
        // And patch(1) makes the new file from the old one with it.
        ASSERT_TRUE(testsupport::write_file(dir / "ours.diff", ours));
        const auto patched =
            testsupport::run({{"/usr/bin/patch", "-s", "-o", (dir / "patched").string(),
                               (dir / "before").string(), (dir / "ours.diff").string()}});
        ASSERT_EQ(patched.status, 0) << patched.out << patched.err;
        EXPECT_EQ(testsupport::read_file(dir / "patched"), c.after);
    }
    EXPECT_EQ(lcdhat::setup::unified_diff(with, with, "config.txt"), "");
}

TEST(KeyMap, MapTextChangesTheDefaultAndRefusesWhatIsNoKeyOrCode) {
    using lcdhat::setup::apply_key_map;
    const auto base = lcdhat::setup::default_key_map();
    const auto code_of = [](const lcdhat::setup::KeyMap &map, std::string_view key) {
        for (const auto &b : map) {
            if (b.key == key) {
                return b.code + (b.repeat ? "+repeat" : "");
            }
        }
        return std::string("?");
    };
    const struct {
        const char *text;
        const char *key;
        const char *code;  // what the key then sends; nullptr: the text is refused
    } cases[] = {
        {"K1=KEY_A", "K1", "KEY_A"},
        {"K1=KEY_A", "K2", "KEY_TAB"},
        {" UP = KEY_W+repeat ", "UP", "KEY_W+repeat"},
        {"Center=BTN_LEFT", "Center", "BTN_LEFT"},
        {"L=none,R=none", "R", ""},
        {"K4=KEY_DELETE", "K4", "KEY_DELETE"},
        {"K1=KEY_NOPE", "K1", nullptr},
        {"K1=key_a", "K1", nullptr},
        {"K9=KEY_A", "K9", nullptr},
        {"center=KEY_A", "Center", nullptr},
        {"K1=KEY_A,K1=KEY_B", "K1", nullptr},
        {"K1", "K1", nullptr},
        {"", "K1", nullptr},
        {"K1=KEY_A,", "K1", nullptr},
        {"K1=KEY_MAX", "K1", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const auto map = apply_key_map(base, c.text);
        if (!c.code) {
            ASSERT_FALSE(map.has_value());
            EXPECT_EQ(map.error().code, lcdhat::Errc::invalid_argument);
            continue;
        }
        ASSERT_TRUE(map.has_value()) << map.error().message;
        EXPECT_EQ(code_of(*map, c.key), c.code);
        // The text of the whole map reads back to the same map.
        const auto again = apply_key_map(base, lcdhat::setup::key_map_text(*map));
        ASSERT_TRUE(again.has_value()) << again.error().message;
        for (std::size_t i = 0; i < map->size(); ++i) {
            EXPECT_EQ((*again)[i].code, (*map)[i].code);
            EXPECT_EQ((*again)[i].repeat, (*map)[i].repeat);
        }
    }
    EXPECT_EQ(lcdhat::setup::key_code("KEY_ENTER"), 28);
    EXPECT_EQ(lcdhat::setup::key_code("KEY_PAGEDOWN"), 109);
    EXPECT_EQ(lcdhat::setup::key_code("BTN_LEFT"), 0x110);
    EXPECT_EQ(lcdhat::setup::key_code("KEY_RESERVED"), std::nullopt);
}

TEST(CommandLine, ReadsEachCommandsOptionsAndRefusesTheRest) {
    using lcdhat::setup::Command;
    const struct {
        std::vector<std::string_view> args;
        bool ok;
        Command command;
        int rotation, speed;
    } cases[] = {
        {{"kernel"}, true, Command::kernel, 0, 32'000'000},
        {{"kernel", "--rotation", "270", "--speed", "62500000"},
         true,
         Command::kernel,
         270,
         62'500'000},
        {{"kernel", "--dry-run", "--root", "/mnt/sd", "--force"},
         true,
         Command::kernel,
         0,
         32'000'000},
        {{"library", "--dry-run", "--config", "/tmp/config.txt"},
         true,
         Command::library,
         0,
         32'000'000},
        {{"status", "--root", "/mnt"}, true, Command::status, 0, 32'000'000},
        {{"--help"}, true, Command::help, 0, 32'000'000},
        {{}, false, Command::help, 0, 0},
        {{"install"}, false, Command::help, 0, 0},
        {{"kernel", "--rotation", "45"}, false, Command::help, 0, 0},
        {{"kernel", "--rotation", "90x"}, false, Command::help, 0, 0},
        {{"kernel", "--rotation"}, false, Command::help, 0, 0},
        {{"kernel", "--speed", "62500001"}, false, Command::help, 0, 0},
        {{"kernel", "--speed", "0"}, false, Command::help, 0, 0},
        {{"kernel", "--speed", "99999999999999"}, false, Command::help, 0, 0},
        {{"kernel", "--keys", "K1=KEY_A", "--keys", "K2=KEY_B"}, false, Command::help, 0, 0},
        {{"kernel", "--keys", "Q=KEY_A"}, false, Command::help, 0, 0},
        {{"library", "--rotation", "90"}, false, Command::help, 0, 0},
        {{"status", "--dry-run"}, false, Command::help, 0, 0},
        {{"kernel", "--verbose"}, false, Command::help, 0, 0},
    };
    for (const auto &c : cases) {
        std::string joined;
        for (const auto a : c.args) {
            joined += std::string(a) + " ";
        }
        SCOPED_TRACE(joined);
        const auto o = lcdhat::setup::parse_options(c.args);
        ASSERT_EQ(o.has_value(), c.ok) << (o ? "" : o.error().message);
        if (!o) {
            EXPECT_FALSE(o.error().message.empty());
            EXPECT_EQ(o.error().message.find('\n'), std::string::npos);
            continue;
        }
        EXPECT_EQ(o->command, c.command);
        EXPECT_EQ(o->settings.rotation, c.rotation);
        EXPECT_EQ(o->settings.speed_hz, c.speed);
    }
}

}  // namespace
