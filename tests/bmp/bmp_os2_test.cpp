// OS/2 1.x bitmaps on hand-built files: the 12-byte core header with unsigned 16-bit width and
// height, palettes of 3-byte entries, and the pixel offset used as in Windows files.
#include <optional>
#include <string>
#include <vector>

#include "tests/bmp/bmp_support.h"

namespace {

using namespace bmptest;

constexpr std::uint32_t core_end = 14 + 12;

// An OS/2 1.x file: file header, core header, 2^bits palette entries of blue, green and red
// (`palette` first, then black), then `pixels` as given. The pixel offset field holds `offset`
// where given, else the position right behind the palette.
Bytes core_file(std::uint16_t width, std::uint16_t height, std::uint16_t bits,
                const std::vector<std::uint32_t> &palette, const Bytes &pixels,
                std::optional<std::uint32_t> offset = std::nullopt) {
    const std::size_t entries = bits <= 8 ? std::size_t{1} << bits : 0;
    const auto data_offset = static_cast<std::uint32_t>(core_end + 3 * entries);
    Bytes out{'B', 'M'};
    put32(out, data_offset + static_cast<std::uint32_t>(pixels.size()));
    put32(out, 0);
    put32(out, offset.value_or(data_offset));
    put32(out, 12);
    put16(out, width);
    put16(out, height);
    put16(out, 1);
    put16(out, bits);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::uint32_t rgb = i < palette.size() ? palette[i] : 0;
        out.push_back(static_cast<std::uint8_t>(rgb));
        out.push_back(static_cast<std::uint8_t>(rgb >> 8));
        out.push_back(static_cast<std::uint8_t>(rgb >> 16));
    }
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

constexpr std::uint16_t colour(std::uint32_t rgb) {
    return rgb565(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF);
}

const std::vector<std::uint32_t> colours{0xFF0000, 0x00FF00, 0x0000FF,
                                         0xFFFF00, 0x808080, 0x10C0F0};

std::string palette_line(int bits, int width, int height) {
    return "palette:" + std::to_string(4 << bits) +
           " buf_size:" + std::to_string(width * height / (8 / bits)) + " \r\n";
}

struct Drawn {
    const char *name;
    Bytes file;
    int width, height, bits;
    Picture picture;
};

void PrintTo(const Drawn &d, std::ostream *os) {
    *os << d.name;
}

const Drawn drawn[] = {
    // 24 bits: rows of 6 bytes and 2 of padding, bottom row first.
    {"TwentyFourBits",
     core_file(2, 2, 24, {},
               {0xF0, 0xC0, 0x10, 0x80, 0x80, 0x80, 0, 0,  //
                0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0, 0}),
     2, 2, 24, Picture{2, 2, {RED, GREEN, colour(0x10C0F0), colour(0x808080)}}},
    // Three bytes an entry: entry i starts at 26 + 3i.
    {"EightBitPaletteOfThreeByteEntries", core_file(3, 2, 8, colours, {3, 4, 5, 0, 0, 1, 2, 0}), 3,
     2, 8, Picture{3, 2, {RED, GREEN, BLUE, YELLOW, colour(0x808080), colour(0x10C0F0)}}},
    {"FourBits", core_file(3, 1, 4, colours, {0x52, 0x10, 0, 0}), 3, 1, 4,
     Picture{3, 1, {colour(0x10C0F0), BLUE, GREEN}}},
    {"OneBit", core_file(10, 1, 1, colours, {0xA0, 0x40, 0, 0}), 10, 1, 1,
     Picture::of(10, 1, [](int x, int) { return x == 0 || x == 2 || x == 9 ? GREEN : RED; })},
    // A pixel offset of 0, as some writers leave it: the pixels follow the full palette.
    {"UnsetPixelOffset", core_file(2, 1, 4, colours, {0x21, 0, 0, 0}, 0), 2, 1, 4,
     Picture{2, 1, {BLUE, GREEN}}},
    // Two bytes of something else between the palette and the pixels.
    {"PixelOffsetBehindAGap",
     core_file(2, 1, 4, colours, {0xEE, 0xEE, 0x12, 0, 0, 0}, core_end + 3 * 16 + 2), 2, 1, 4,
     Picture{2, 1, {GREEN, BLUE}}},
};

class Os2Test : public testing::TestWithParam<Drawn> {};

TEST_P(Os2Test, DrawsTheFile) {
    const Drawn &d = GetParam();
    const TempFile file{d.file};
    fresh_frame();
    const Shown run = show(file.path());
    EXPECT_EQ(run.output, opened(file.path(), d.width, d.height, d.bits) +
                              (d.bits <= 8 ? palette_line(d.bits, d.width, d.height) : ""));
    EXPECT_EQ(run.result, 0);
    EXPECT_TRUE(frame_shows(d.picture));
}

INSTANTIATE_TEST_SUITE_P(CoreHeader, Os2Test, testing::ValuesIn(drawn),
                         [](const testing::TestParamInfo<Drawn> &info) { return info.param.name; });

// The sizes are unsigned 16-bit fields: 65535 rows is not a top-down picture of one.
TEST(Os2Size, LargerThanTheScreenIsRefused) {
    for (const auto &[width, height] :
         {std::pair{241, 1}, std::pair{2, 241}, std::pair{2, 65535}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        const TempFile file{core_file(static_cast<std::uint16_t>(width),
                                      static_cast<std::uint16_t>(height), 24, {}, Bytes(64, 0xFF))};
        fresh_frame();
        const Shown run = show(file.path());
        EXPECT_EQ(run.output, opened(file.path(), width, height, 24) +
                                  "bmp file size larger than the size of screen!\r\n");
        EXPECT_EQ(run.result, -1);
        EXPECT_TRUE(frame_untouched());
    }
}

}  // namespace
