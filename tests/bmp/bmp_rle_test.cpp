// Run-length encoded bitmaps on hand-built data: every command of the 8- and 4-bit forms, both
// row orders, and data that breaks off or points outside the picture, which must stop without
// drawing where no pixel was given.
#include <string>
#include <vector>

#include "tests/bmp/bmp_support.h"

namespace {

using namespace bmptest;

// Sixteen distinct colours; index i is drawn as palette_colour(i).
std::vector<std::uint32_t> palette16() {
    std::vector<std::uint32_t> palette;
    for (unsigned i = 0; i < 16; ++i) {
        palette.push_back((i * 16) << 16 | (255 - i * 16) << 8 | ((i * 40) & 0xFF));
    }
    return palette;
}

std::uint16_t palette_colour(unsigned i) {
    const std::uint32_t c = palette16()[i];
    return rgb565(c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF);
}

struct Case {
    const char *name;
    int width;
    int height;  // negative: top-down
    int bits;
    Bytes data;
    // The picture, top row first: a hexadecimal digit is that palette index, '.' a pixel that
    // keeps what the frame held.
    std::vector<std::string> rows;
    bool ends_early = false;
};

void PrintTo(const Case &c, std::ostream *os) {
    *os << c.name;
}

const std::string ends_early = "bmp run-length data ends early!\r\n";

const Case cases[] = {
    // RLE8. A pair of count and index; 0 0 ends a row, 0 1 the picture.
    {"EncodedRunsAndEndOfLine", 3, 2, 8, {3, 1, 0, 0, 2, 2, 1, 3, 0, 1}, {"223", "111"}},
    // 0 n and n indices, padded to an even number of bytes.
    {"AbsoluteRunsWithTheirPadding",
     4,
     2,
     8,
     {0, 3, 4, 5, 6, 0, 1, 7, 0, 0, 0, 4, 8, 9, 10, 11, 0, 1},
     {"89ab", "4567"}},
    // 0 2 right up: a move right and to a later row; what it passes over is not drawn.
    {"DeltaSkipsPixels",
     4,
     3,
     8,
     {1, 1, 0, 2, 2, 1, 1, 2, 0, 0, 2, 3, 0, 1},
     {"33..", "...2", "1..."}},
    {"EndOfBitmapLeavesTheRestAsItWas", 3, 3, 8, {3, 5, 0, 1, 3, 6}, {"...", "...", "555"}},
    // Top-down: the first rows in the file are the top ones, and a delta goes down.
    {"TopDownRowsAndDeltaGoDown",
     3,
     -3,
     8,
     {1, 1, 0, 2, 1, 1, 1, 2, 0, 0, 3, 3, 0, 1},
     {"1..", "..2", "333"}},
    // Runs do not spill onto the next row: what passes the row's end is dropped.
    {"EncodedRunPastTheRowEndIsDropped", 3, 2, 8, {5, 1, 0, 0, 2, 2, 0, 1}, {"22.", "111"}},
    {"AbsoluteRunPastTheRowEndIsDropped",
     2,
     2,
     8,
     {0, 3, 1, 2, 3, 0, 0, 0, 1, 4, 0, 1},
     {"4.", "12"}},
    {"DeltaPastTheRowEndDropsTheRestOfTheRow",
     2,
     2,
     8,
     {0, 2, 200, 0, 1, 1, 0, 0, 1, 2, 0, 1},
     {"2.", ".."}},
    {"DeltaPastTheTopEndsThePicture", 2, 2, 8, {1, 1, 0, 2, 0, 5, 1, 2, 0, 1}, {"..", "1."}},
    // Data that ends without the end mark: complete once past the last pixel.
    {"LastPixelWithoutEndMark", 2, 1, 8, {2, 1}, {"11"}},
    {"LastAbsoluteRunWithoutPadding", 3, 1, 8, {0, 3, 1, 2, 3}, {"123"}},
    {"DataEndsAfterARow", 3, 2, 8, {3, 1, 0, 0, 1, 2}, {"2..", "111"}, true},
    {"DataEndsInAnAbsoluteRun", 4, 1, 8, {0, 4, 1, 2}, {"12.."}, true},
    {"DataEndsInADelta", 2, 2, 8, {1, 1, 0, 2, 1}, {"..", "1."}, true},
    {"DataEndsInAPair", 2, 1, 8, {1}, {".."}, true},
    {"NoData", 2, 2, 8, {}, {"..", ".."}, true},
    // RLE4: a run alternates the high and the low four bits of its byte; an absolute run packs
    // two pixels a byte, the high four bits first, padded to an even number of bytes.
    {"FourBitRunsAlternate", 5, 1, 4, {5, 0x12, 0, 1}, {"12121"}},
    {"FourBitAbsoluteRunsWithTheirPadding",
     5,
     2,
     4,
     {0, 3, 0x45, 0x60, 0, 0, 0, 5, 0x12, 0x34, 0x50, 0, 0, 1},
     {"12345", "456.."}},
    {"FourBitRunPastTheRowEndIsDropped", 3, 2, 4, {4, 0x12, 0, 0, 1, 0xF0, 0, 1}, {"f..", "121"}},
    {"FourBitDeltaAndTopDown", 3, -2, 4, {1, 0xA0, 0, 2, 1, 1, 1, 0xB0, 0, 1}, {"a..", "..b"}},
    {"FourBitDataEndsInAnAbsoluteRun", 4, 1, 4, {0, 4, 0x12}, {"12.."}, true},
};

class RunLengthTest : public testing::TestWithParam<Case> {};

TEST_P(RunLengthTest, DrawsTheRunsAndNothingElse) {
    const Case &c = GetParam();
    const TempFile file{Bmp{.width = c.width,
                            .height = c.height,
                            .bits = static_cast<std::uint16_t>(c.bits),
                            .compression = c.bits == 8 ? 1u : 2u,
                            .colours_used = 16,
                            .palette = palette16(),
                            .pixels = c.data}};
    fresh_frame();
    const Shown run = show(file.path());

    const int rows = static_cast<int>(c.rows.size());
    const std::string palette_line = "palette:" + std::to_string(4 << c.bits) +
                                     " buf_size:" + std::to_string(c.width * rows / (8 / c.bits)) +
                                     " \r\n";
    EXPECT_EQ(run.output, opened(file.path(), c.width, c.height, c.bits) + palette_line +
                              (c.ends_early ? ends_early : ""));
    EXPECT_EQ(run.result, 0);
    EXPECT_TRUE(frame_shows(Picture::of(c.width, rows, [&](int x, int y) {
        const char pixel = c.rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
        return pixel == '.' ? untouched
                            : palette_colour(static_cast<unsigned>(
                                  std::stoi(std::string(1, pixel), nullptr, 16)));
    })));
}

INSTANTIATE_TEST_SUITE_P(Streams, RunLengthTest, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case> &info) { return info.param.name; });

// The pixel data offset of the file header is where the runs begin, as for other files.
TEST(RunLengthOffset, RunsStartAtThePixelOffset) {
    Bytes data = {0xEE, 0xEE, 0xEE, 0xEE, 2, 7, 0, 1};  // four bytes of gap before the runs
    Bmp bmp{.width = 2,
            .height = 1,
            .bits = 8,
            .compression = 1,
            .colours_used = 16,
            .palette = palette16(),
            .pixels = data};
    bmp.pixel_offset = bmp.data_offset() + 4;
    const TempFile file{bmp};
    fresh_frame();
    EXPECT_EQ(show(file.path()).result, 0);
    EXPECT_TRUE(frame_shows(Picture{2, 1, {palette_colour(7), palette_colour(7)}}));
}

}  // namespace
