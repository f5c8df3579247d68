// Runs Pillow on the test's cases: writes them with their backgrounds to a temporary folder,
// starts the reference script and reads its pictures and sizes back.
#include "tests/truetype/pillow.h"

#include <cstdio>
#include <regex>
#include <stdexcept>

#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace pillow {
namespace {

// Two lowercase digits a byte, so that quotes, backslashes and malformed UTF-8 in a text need no
// escaping in the JSON: the bytes C3 A9 become "c3a9". The loop variable is unsigned because a
// negative char would be widened with leading ones, and the three-byte buffer would then keep only
// "ff".
std::string hex(const std::string &bytes) {
    std::string out;
    char two[3];
    for (const unsigned char b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

// Low byte first on any host, with no header, since the width and height travel in the JSON:
// 0xF800 is written as 00 F8.
std::string raw565(const testsupport::Picture &p) {
    std::string out;
    out.reserve(p.colours.size() * 2);
    for (const std::uint16_t c : p.colours) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

}  // namespace

// Adding 127 before the division rounds to the nearest step instead of down: red 128 gives (3968 +
// 127) / 255 = 16, where plain division gives 15. Channels must be 0 to 255, as a larger one would
// spill into the neighbouring field.
std::uint16_t nearest565(unsigned red, unsigned green, unsigned blue) {
    return static_cast<std::uint16_t>((red * 31 + 127) / 255 << 11 | (green * 63 + 127) / 255 << 5 |
                                      (blue * 31 + 127) / 255);
}

std::vector<Result> render(const std::vector<Case> &cases) {
    const testsupport::TempDir dir;
    std::string json = "[";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        // The index in the name keeps each case's background apart, as all of them are written
        // before the script starts.
        const auto background = dir / ("background-" + std::to_string(i));
        if (!testsupport::write_file(background, raw565(c.background))) {
            throw std::runtime_error("cannot write " + background.string());
        }
        json += (i == 0 ? "{" : ",{");
        json += "\"width\":" + std::to_string(c.background.width) +
                ",\"height\":" + std::to_string(c.background.height) + ",\"background\":\"" +
                background.string() + "\",\"draws\":[";
        for (std::size_t k = 0; k < c.texts.size(); ++k) {
            const Text &t = c.texts[k];
            json += (k == 0 ? "{" : ",{");
            // Only the text is hex-encoded. The font path and the anchor go in as they are, so
            // they must hold no quote or backslash. std::to_string gives x and y six decimals.
            json += "\"font\":\"" + t.font + "\",\"index\":" + std::to_string(t.index) +
                    ",\"size\":" + std::to_string(t.size) + ",\"x\":" + std::to_string(t.x) +
                    ",\"y\":" + std::to_string(t.y) + ",\"anchor\":\"" + t.anchor +
                    "\",\"text\":\"" + hex(t.text) + "\",\"ink\":" + std::to_string(t.ink) + "}";
        }
        json += "]}";
    }
    json += "]";
    if (!testsupport::write_file(dir / "cases.json", json)) {
        throw std::runtime_error("cannot write the cases");
    }
    const auto run =
        testsupport::run({{"/usr/bin/python3", LCDHAT_SOURCE_DIR "/tests/truetype/pillow_text.py",
                           (dir / "cases.json").string(), (dir / "pictures").string()}});
    if (run.status != 0) {
        throw std::runtime_error("pillow_text.py failed (" + std::to_string(run.status) +
                                 "): " + run.err);
    }
    // Three bytes a pixel, red first, with the cases back to back in their order and nothing
    // between them.
    const std::string pictures = testsupport::read_file(dir / "pictures");
    // Each size is {"length": L, "metrics": [A, D]}.
    const std::regex size_pattern{
        R"(\{"length": ([0-9.eE+-]+), "metrics": \[([0-9-]+), ([0-9-]+)\]\})"};
    std::vector<Result> results;
    std::size_t at = 0;
    // The iterator refers to both run.out and size_pattern, so neither may change or go away
    // before the loop ends. It moves on by one match a case, in step with the pictures.
    auto size = std::sregex_iterator(run.out.begin(), run.out.end(), size_pattern);
    for (const Case &c : cases) {
        const std::size_t bytes = c.background.colours.size() * 3;
        // Checked before the match or the bytes are touched: a default-constructed iterator marks
        // the end of the matches, and a 2 x 2 case needs 12 more bytes.
        if (size == std::sregex_iterator{} || at + bytes > pictures.size()) {
            throw std::runtime_error("pillow_text.py gave too little: " + run.out);
        }
        Result r;
        r.picture = testsupport::Picture::filled(c.background.width, c.background.height, 0);
        // The offset runs on across cases: after a first case of 2 x 2 it stands at 12, where the
        // next picture begins.
        for (std::size_t i = 0; i < r.picture.colours.size(); ++i, at += 3) {
            const auto byte = [&](std::size_t k) {
                return static_cast<unsigned char>(pictures[at + k]);
            };
            r.picture.colours[i] = nearest565(byte(0), byte(1), byte(2));
        }
        r.length = std::stod((*size)[1]);
        r.ascent = std::stoi((*size)[2]);
        r.descent = std::stoi((*size)[3]);
        results.push_back(std::move(r));
        ++size;
    }
    return results;
}

// Python is started on the first call only and the answer kept. If that call throws, the static
// stays uninitialised and the next call tries again.
bool composites_overlapping_glyphs() {
    // "t" and "i" at 1 px fall on one pixel: their coverages alone and together.
    static const bool composites = [] {
        // Two half coverages give about 0.75 when composited, above either alone, but stay at 0.5
        // when the greater is kept, hence the strict comparison.
        const auto run = testsupport::run(
            {{"/usr/bin/python3", "-c",
              "from PIL import ImageFont\n"
              "f = ImageFont.truetype('" + dejavu + "', 1)\n"
              "c = [f.getmask2(s, 'L', anchor='la')[0].getpixel((0, 0)) for s in ('t', 'i', 'ti')]\n"
              "print('composites' if c[2] > max(c[0], c[1]) else 'keeps the greater')\n"}});
        if (run.status != 0) {
            throw std::runtime_error("Pillow's rule for overlapping glyphs: " + run.err);
        }
        // Matches only at the start, so the newline that print adds does no harm.
        return run.out.rfind("composites", 0) == 0;
    }();
    return composites;
}

}  // namespace pillow
