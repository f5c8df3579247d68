// Pillow's rendering of the same texts, for the TrueType tests: each case drawn by
// tests/truetype/pillow_text.py with /usr/bin/python3, on the same background, and read back as
// a picture in the frame's RGB565.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/picture.h"

namespace pillow {

inline const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const std::string dejavu_bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
inline const std::string dejavu_serif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";

// One ImageDraw.text call.
struct Text {
    std::string font;  // a font file
    int size;
    double x, y;       // Pillow takes fractions of a pixel too
    std::string text;  // bytes, not necessarily well-formed UTF-8
    std::uint16_t ink;
    std::string anchor = "la";
    int index = 0;  // the face in the file
};

// Texts drawn in turn on a background.
struct Case {
    testsupport::Picture background;
    std::vector<Text> texts;
};

struct Result {
    testsupport::Picture picture;  // what Pillow drew, each pixel in the nearest RGB565
    double length = 0;             // getlength of the first text
    int ascent = 0, descent = 0;   // getmetrics of its font
};

// Pillow's results for the cases, in their order. Throws std::runtime_error, with Python's
// error output, where the script fails.
std::vector<Result> render(const std::vector<Case> &cases);

// Whether this Pillow composites the coverage of glyphs that overlap (a + b - ab, as Pillow 10
// and later do) rather than keeping the greater of the two (as Pillow 9 and this library do).
// Where it composites, its ink is stronger on the pixels that two glyphs share, and only there.
bool composites_overlapping_glyphs();

// The same colour as 8-bit channels, narrowed to the nearest RGB565 value.
std::uint16_t nearest565(unsigned red, unsigned green, unsigned blue);

}  // namespace pillow
