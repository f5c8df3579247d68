// The app tests' own helpers: hatsim's frame files, the 24-bit BMP reader, the key-test screen.
#include "tests/app/support.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "gui/lcd_gui.h"
#include "tests/support/board.h"
#include "tests/support/files.h"

namespace apptest {

// Expected and actual results for the app tests take one form here, so that a test can compare
// them directly. Pictures, whether read from a PNG frame or a BMP or drawn as the key screen, end
// up as RGB565, and an input that does not fit comes back as an empty picture rather than an
// error. Console lines are built from the same board lookups the tests run on, and trace files are
// reduced to byte totals.
std::string built(std::string_view name) {
    return std::string(LCDHAT_BINARY_DIR "/") += name;
}
// The `+=` joins the view to the temporary string, since `std::string` has no `+` for a
// `string_view` before C++26.
std::string source(std::string_view name) {
    return std::string(LCDHAT_SOURCE_DIR "/") += name;
}

// Other files in the folder are skipped, as the whole name has to match. Eight digits at most keep
// `stoi` within an int.
std::vector<Frame> frames_in(const fs::path &dir) {
    static const std::regex name(R"(frame-(\d{8})-(\d+\.\d+)s\.png)");
    std::vector<Frame> frames;
    for (const fs::directory_entry &e : fs::directory_iterator(dir)) {
        const std::string file = e.path().filename().string();
        std::smatch m;
        if (std::regex_match(file, m, name)) {
            frames.push_back({std::stoi(m[1]), std::stod(m[2]), e.path()});
        }
    }
    // A directory is iterated in no specified order, so the sort is what puts the frames in
    // sequence.
    std::sort(frames.begin(), frames.end(),
              [](const Frame &a, const Frame &b) { return a.number < b.number; });
    return frames;
}

Picture read_frame(const fs::path &file, int duty) {
    const testsupport::Png png = testsupport::read_png(file);
    // Each 8-bit level under the duty back to the field it widened from (-1: no level's).
    const auto inverse = [duty](int bits) {
        std::array<int, 256> back{};
        back.fill(-1);
        const int levels = 1 << bits;
        for (int v = 0; v < levels; ++v) {
            // The top bits are repeated in the low ones: v = 16 of 5 bits gives 128 | 4 = 132,
            // which `lit` at 90 % turns into 119, so back[119] = 16. A duty of 0 to 100 keeps the
            // index within the table.
            const unsigned wide = unsigned(v) << (8 - bits) | unsigned(v) >> (2 * bits - 8);
            back[lit(wide, duty)] = v;
        }
        return back;
    };
    const std::array<int, 256> five = inverse(5), six = inverse(6);
    Picture p{png.width, png.height, {}};
    for (std::size_t i = 0; i + 2 < png.rgb.size(); i += 3) {
        const int r = five[png.rgb[i]], g = six[png.rgb[i + 1]], b = five[png.rgb[i + 2]];
        // One unmatched channel rejects the whole picture; the test has to precede the packing,
        // where a -1 would set every higher bit.
        if (r < 0 || g < 0 || b < 0) {
            return {};
        }
        p.colours.push_back(static_cast<std::uint16_t>(r << 11 | g << 5 | b));
    }
    return p;
}

Picture read_bmp24(const fs::path &file) {
    constexpr std::size_t pixel_offset = 54;
    const std::string bytes = testsupport::read_file(file);
    // A row of 240 pixels takes 720 bytes, a multiple of 4, so there is no row padding to count or
    // to skip below.
    if (bytes.size() != pixel_offset + std::size_t{view} * view * 3) {
        return {};
    }
    return Picture::of(view, view, [&bytes](int x, int y) {
        const int file_row = view - 1 - y;  // rows run bottom-up
        const auto *px = reinterpret_cast<const unsigned char *>(bytes.data()) + pixel_offset +
                         (std::size_t(file_row) * view + std::size_t(x)) * 3;
        // The file stores blue, green, red.
        return testsupport::rgb565(px[2], px[1], px[0]);
    });
}

Picture filled(std::uint16_t color) {
    return Picture::filled(view, view, color);
}

// Where the file cannot be opened, the first `getline` fails and the answer is false.
bool runs_on_pi5() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.find("Pi 5") != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::string model_line() {
    return runs_on_pi5() ? "open pi 5 gpiochip\n" : "open pi gpiochip\n";
}

std::string press_line(hatsim::Key key) {
    return std::string(testsupport::wire_of(key).name) + " Press\r\n";
}

Picture key_screen(const std::vector<hatsim::Key> &held) {
    Picture p = filled(WHITE);
    for (const KeyDef &k : keys) {
        const bool green = std::find(held.begin(), held.end(), k.key) != held.end();
        // K1 (170, 60, 210, 80) fills columns 169 to 209 and rows 59 to 78.
        for (int y = k.y1 - 1; y <= k.y2 - 2; ++y) {
            for (int x = k.x1 - 1; x <= k.x2 - 1; ++x) {
                p.at(x, y) = green ? GREEN : BLACK;
            }
        }
    }
    return p;
}

// Reverses `key_screen` by one pixel a key, K1's being (189, 69); the result follows the table's
// order, not that of the presses.
std::vector<hatsim::Key> green_keys(const Picture &picture) {
    std::vector<hatsim::Key> green;
    for (const KeyDef &k : keys) {
        const int x = (k.x1 + k.x2) / 2 - 1, y = (k.y1 + k.y2) / 2 - 1;
        if (picture.at(x, y) == GREEN) {
            green.push_back(k.key);
        }
    }
    return green;
}

// The parameter hides the table `keys` of the namespace.
std::string names(const std::vector<hatsim::Key> &keys) {
    std::string s;
    for (const hatsim::Key k : keys) {
        // Appended piece by piece: `"" + std::string` here makes GCC 12 in a Release build
        // report a -Wrestrict overlap that cannot happen (GCC bug 105329).
        if (!s.empty()) {
            s += ' ';
        }
        s += testsupport::wire_of(k).name;
    }
    return s.empty() ? "(none)" : s;
}

std::size_t link_bytes(const fs::path &trace, double from, double to) {
    static const std::regex spi(R"(^(\d+\.\d+) lgSpiWrite\(\d+, \[(\d+) byte)");
    std::istringstream in(testsupport::read_file(trace));
    std::size_t bytes = 0;
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_search(line, m, spi)) {
            const double t = std::stod(m[1]);
            // Half-open, so that adjoining intervals count a write on their border once.
            if (t >= from && t < to) {
                bytes += std::stoul(m[2]);
            }
        }
    }
    return bytes;
}

}  // namespace apptest
