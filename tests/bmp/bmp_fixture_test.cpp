// Bitmaps as ImageMagick and Pillow write them (tests/bmp/fixtures, made by make-fixtures.sh):
// every pixel of each must show the test pattern it was made from, in RGB565.
#include <array>
#include <string>

#include "tests/bmp/bmp_support.h"

namespace {

using namespace bmptest;

// The patterns of make-fixtures.sh. Each channel is 8c + 7 for a 5-bit code c: RGB565 red c,
// green 2c + 1, blue c; a 5-5-5 file holds green c, which shows as 2c.
struct Code {
    unsigned r, g, b;
};
constexpr std::array<Code, 7> few_colours{
    {{1, 2, 3}, {26, 0, 5}, {4, 20, 9}, {13, 13, 13}, {0, 26, 26}, {20, 8, 1}, {9, 17, 24}}};
constexpr std::array<Code, 2> two_colours{{{2, 5, 20}, {24, 18, 6}}};

constexpr std::uint16_t colour(Code c) {
    return static_cast<std::uint16_t>(c.r << 11 | (2 * c.g + 1) << 5 | c.b);
}
constexpr std::uint16_t lowest_green_bit = 1 << 5;

enum class Pattern { full, few, two, bilevel };

std::uint16_t pattern_colour(Pattern pattern, int x, int y) {
    const bool marked = (x + 2 * y) % 3 == 0;
    switch (pattern) {
        case Pattern::full:
            return colour({static_cast<unsigned>(3 * x + 1), static_cast<unsigned>(5 * y + 2),
                           static_cast<unsigned>((7 * x + 3 * y) % 27)});
        case Pattern::few:
            return colour(few_colours[static_cast<std::size_t>((x + 3 * y) % 7)]);
        case Pattern::two:
            return colour(two_colours[marked ? 1 : 0]);
        case Pattern::bilevel:
            return marked ? WHITE : BLACK;
    }
    return 0;
}

struct Fixture {
    const char *file;
    int width;
    int height;
    int bits;
    Pattern pattern;
    bool top_down = false;
    bool green_5_bits = false;
};

void PrintTo(const Fixture &f, std::ostream *os) {
    *os << f.file;
}

std::string fixture_path(const char *file) {
    return std::string{LCDHAT_SOURCE_DIR} + "/tests/bmp/fixtures/" + file;
}

// Row padding is given for each: widths are chosen so that each depth has rows that need 0 to
// 3 bytes of it.
const Fixture fixtures[] = {
    {"im-v5-24bit-4x2.bmp", 4, 2, 24, Pattern::full},             // V5 header, padding 0
    {"im-v5-24bit-5x3.bmp", 5, 3, 24, Pattern::full},             // 1
    {"im-bmp3-24bit-6x2.bmp", 6, 2, 24, Pattern::full},           // 40-byte header, 2
    {"im-bmp3-24bit-7x2.bmp", 7, 2, 24, Pattern::full},           // 3
    {"pil-24bit-5x3.bmp", 5, 3, 24, Pattern::full},               // 1
    {"pil-24bit-7x2.bmp", 7, 2, 24, Pattern::full},               // 3
    {"im-rgb565-4x2.bmp", 4, 2, 16, Pattern::full},               // bit fields 5-6-5, 0
    {"im-rgb565-5x3.bmp", 5, 3, 16, Pattern::full},               // 2
    {"im-rgb555-3x2.bmp", 3, 2, 16, Pattern::full, false, true},  // bit fields 5-5-5, 2
    {"im-argb8888-3x2.bmp", 3, 2, 32, Pattern::full},             // bit fields with alpha
    {"pil-32bit-3x2.bmp", 3, 2, 32, Pattern::full},               // B, G, R, A bytes
    {"im-v5-pal1-9x2.bmp", 9, 2, 1, Pattern::two},                // 2
    {"im-v5-pal1-17x2.bmp", 17, 2, 1, Pattern::two},              // 1
    {"im-bmp3-pal1-5x3.bmp", 5, 3, 1, Pattern::two},              // 3
    {"pil-pal1-10x2.bmp", 10, 2, 1, Pattern::bilevel},            // 2
    {"pil-pal1-25x2.bmp", 25, 2, 1, Pattern::bilevel},            // 0
    {"im-bmp3-pal4-8x2.bmp", 8, 2, 4, Pattern::few},              // 0
    {"im-v5-pal4-5x3.bmp", 5, 3, 4, Pattern::few},                // 1
    {"im-bmp3-pal4-3x2.bmp", 3, 2, 4, Pattern::few},              // 2
    {"im-v5-pal4-2x3.bmp", 2, 3, 4, Pattern::few},                // 3
    {"im-bmp3-pal8-8x3.bmp", 8, 3, 8, Pattern::full},             // 0
    {"im-bmp3-pal8-7x3.bmp", 7, 3, 8, Pattern::full},             // 1
    {"im-v5-pal8-6x3.bmp", 6, 3, 8, Pattern::full},               // 2
    {"pil-pal8-5x3.bmp", 5, 3, 8, Pattern::few},                  // 3, seven colours used
    {"topdown-pil-24bit-7x2.bmp", 7, 2, 24, Pattern::full, true},
    {"topdown-im-v5-pal4-5x3.bmp", 5, 3, 4, Pattern::few, true},
    {"topdown-im-rgb565-5x3.bmp", 5, 3, 16, Pattern::full, true},
};

class FixtureTest : public testing::TestWithParam<Fixture> {};

TEST_P(FixtureTest, ShowsEveryPixelOfThePattern) {
    const Fixture &f = GetParam();
    fresh_frame();
    const std::string path = fixture_path(f.file);
    const Shown run = show(path);

    std::string expected = opened(path, f.width, f.top_down ? -f.height : f.height, f.bits);
    if (f.bits <= 8) {
        expected += "palette:" + std::to_string(4 << f.bits) +
                    " buf_size:" + std::to_string(f.width * f.height / (8 / f.bits)) + " \r\n";
    }
    EXPECT_EQ(run.output, expected);
    EXPECT_EQ(run.result, 0);
    EXPECT_TRUE(frame_shows(Picture::of(f.width, f.height, [&](int x, int y) {
        const std::uint16_t c = pattern_colour(f.pattern, x, y);
        return f.green_5_bits ? static_cast<std::uint16_t>(c & ~lowest_green_bit) : c;
    })));
}

INSTANTIATE_TEST_SUITE_P(Tools, FixtureTest, testing::ValuesIn(fixtures),
                         [](const testing::TestParamInfo<Fixture> &info) {
                             std::string name = info.param.file;
                             name.resize(name.size() - 4);  // ".bmp"
                             for (char &c : name) {
                                 c = c == '-' ? '_' : c;
                             }
                             return name;
                         });

// The demo's frame is turned by half a turn: logical (x, y) is physical (239 - x, 239 - y).
TEST(FixtureRotation, HalfTurnPutsThePictureInTheOppositeCorner) {
    fresh_frame();
    testsupport::output_of([] { Image_Init(240, 240, 2); });
    ASSERT_EQ(show(fixture_path("im-v5-24bit-5x3.bmp")).result, 0);
    EXPECT_TRUE(frame_shows(Picture::of(240, 240, [](int x, int y) {
        const int lx = 239 - x, ly = 239 - y;
        return lx < 5 && ly < 3 ? pattern_colour(Pattern::full, lx, ly) : untouched;
    })));
}

}  // namespace
