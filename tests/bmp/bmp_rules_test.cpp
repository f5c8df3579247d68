// The loader's rules, on hand-built files: where it reads, what it prints, how each form of
// pixel becomes a colour, and which files it turns away.
#include <array>
#include <climits>
#include <string>
#include <vector>

#include "tests/bmp/bmp_support.h"
#include "tests/bmp/read_log.h"

namespace {

using namespace bmptest;

struct Rgb {
    unsigned r, g, b;
};

constexpr std::uint32_t packed(Rgb c) {
    return c.r << 16 | c.g << 8 | c.b;
}
constexpr std::uint16_t rgb565(Rgb c) {
    return bmptest::rgb565(c.r, c.g, c.b);
}

// A 24- or 32-bit file of colour(x, y), bottom row first as the format stores it (top row first
// for a negative height). A 32-bit pixel's fourth byte is 0xA5, which must be ignored.
template <typename Colour>
Bmp direct_file(int width, int height, int bits, Colour colour) {
    const int rows_count = height < 0 ? -height : height;
    const std::size_t pixel_bytes = static_cast<std::size_t>(bits / 8);
    Bmp bmp{.width = width, .height = height, .bits = static_cast<std::uint16_t>(bits)};
    bmp.pixels = rows(rows_count, width * pixel_bytes, [&](int r, std::size_t i) {
        const int y = height < 0 ? r : rows_count - 1 - r;
        const Rgb c = colour(static_cast<int>(i / pixel_bytes), y);
        const unsigned channel[] = {c.b, c.g, c.r, 0xA5};
        return channel[i % pixel_bytes];
    });
    return bmp;
}

// A palette file of index(x, y), indices packed from the most significant bits on.
template <typename Index>
Bmp palette_file(int width, int height, int bits, std::vector<std::uint32_t> palette, Index index) {
    Bmp bmp{.width = width, .height = height, .bits = static_cast<std::uint16_t>(bits)};
    bmp.palette = std::move(palette);
    const int per_byte = 8 / bits;
    const std::size_t row_bytes = static_cast<std::size_t>((width * bits + 7) / 8);
    bmp.pixels = rows(height, row_bytes, [&](int r, std::size_t i) {
        unsigned byte = 0;
        for (int n = 0; n < per_byte; ++n) {
            const int x = static_cast<int>(i) * per_byte + n;
            const unsigned value = x < width ? index(x, height - 1 - r) : 0;
            byte |= value << (8 - bits * (n + 1));
        }
        return byte;
    });
    return bmp;
}

template <typename Colour>
Picture picture_of(int width, int height, Colour colour) {
    return Picture::of(width, height, [&](int x, int y) { return rgb565(colour(x, y)); });
}

template <typename Index>
Picture palette_picture(int width, int height, const std::vector<std::uint32_t> &palette,
                        Index index) {
    return Picture::of(width, height, [&](int x, int y) {
        const unsigned i = index(x, y);
        const std::uint32_t c = i < palette.size() ? palette[i] : 0;
        return bmptest::rgb565(c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF);
    });
}

std::vector<std::uint32_t> ramp(int entries) {
    std::vector<std::uint32_t> palette;
    for (int i = 0; i < entries; ++i) {
        const unsigned step = static_cast<unsigned>(i * 255 / (entries - 1));
        palette.push_back(packed({step, 255 - step, (step * 7) & 0xFF}));
    }
    return palette;
}

Bytes repeat(std::size_t count, std::uint8_t byte) {
    return Bytes(count, byte);
}

Bytes concat(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<Read> header_reads() {
    return {{0, 14}, {14, 40}};
}

std::vector<Read> header_reads_and(std::vector<Read> more) {
    std::vector<Read> all = header_reads();
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

std::vector<Read> row_reads(long first, int count, std::size_t size, long stride) {
    std::vector<Read> reads;
    for (int r = 0; r < count; ++r) {
        reads.push_back({first + r * stride, size});
    }
    return reads;
}

struct Logged {
    Shown shown;
    std::vector<Read> reads;
};

// Gui_show_bmp with the console captured and its reads noted.
Logged show_logged(const std::string &path) {
    Logged logged{};
    logged.shown.output = testsupport::output_of([&] {
        ReadLog log;
        logged.shown.result = Gui_show_bmp(path.c_str());
        logged.reads = log.reads;
    });
    return logged;
}

// A file that is read and drawn: the lines after "bmp w*h", the reads (where given) and the
// whole frame afterwards.
struct Drawn {
    std::string name;
    Bmp bmp;
    std::string lines;
    std::vector<Read> reads;  // empty: not checked
    Picture picture;
};

void PrintTo(const Drawn &d, std::ostream *os) {
    *os << d.name;
}

class DrawnTest : public testing::TestWithParam<Drawn> {};

TEST_P(DrawnTest, ReadsAndDrawsTheFile) {
    const Drawn &d = GetParam();
    fresh_frame();
    const TempFile file{d.bmp};
    const auto [run, reads] = show_logged(file.path());

    EXPECT_EQ(run.output, opened(file.path(), d.bmp.width, d.bmp.height, d.bmp.bits) + d.lines);
    EXPECT_EQ(run.result, 0);
    if (!d.reads.empty()) {
        EXPECT_EQ(reads, d.reads);
    }
    EXPECT_TRUE(frame_shows(d.picture));
}

std::string test_name(const testing::TestParamInfo<Drawn> &info) {
    return info.param.name;
}

const auto gradient = [](int x, int y) {
    return Rgb{static_cast<unsigned>(x), static_cast<unsigned>(y), static_cast<unsigned>(x ^ y)};
};

// Files in the 40-byte header form, with the pixels right behind the headers and palette.
std::vector<Drawn> classic_files() {
    std::vector<Drawn> cases;
    cases.push_back({"FullFrame24Bit", direct_file(240, 240, 24, gradient), "",
                     header_reads_and({{54, 172800}}), picture_of(240, 240, gradient)});
    cases.push_back({"TopDown24Bit", direct_file(240, -240, 24, gradient), "",
                     header_reads_and({{54, 172800}}), picture_of(240, 240, gradient)});
    cases.push_back({"Partial100x50",
                     direct_file(100, 50, 24, gradient),
                     "",
                     {},
                     picture_of(100, 50, gradient)});
    // 10 pixels of 3 bytes: rows of 30 bytes, each followed by 2 bytes of padding.
    cases.push_back({"Padded24Bit", direct_file(10, 3, 24, gradient), "",
                     header_reads_and(row_reads(54, 3, 30, 32)), picture_of(10, 3, gradient)});
    cases.push_back({"Unpadded32Bit", direct_file(10, 3, 32, gradient), "",
                     header_reads_and({{54, 120}}), picture_of(10, 3, gradient)});

    const auto index8 = [](int x, int y) { return static_cast<unsigned>((x + 3 * y) & 0xFF); };
    Bmp full8 = palette_file(240, 240, 8, ramp(256), index8);
    cases.push_back({"FullFrame8Bit", full8, "palette:1024 buf_size:57600 \r\n",
                     header_reads_and({{54, 1024}, {1078, 57600}}),
                     palette_picture(240, 240, ramp(256), index8)});
    const auto index4 = [](int x, int y) { return static_cast<unsigned>((x + y) % 16); };
    cases.push_back({"FullFrame4Bit", palette_file(240, 240, 4, ramp(16), index4),
                     "palette:64 buf_size:28800 \r\n", header_reads_and({{54, 64}, {118, 28800}}),
                     palette_picture(240, 240, ramp(16), index4)});
    // 240 pixels of 1 bit: rows of 30 bytes and 2 bytes of padding.
    const auto index1 = [](int x, int y) { return static_cast<unsigned>((x / 3 + y) % 2); };
    std::vector<Read> reads1 = header_reads_and({{54, 8}});
    for (const Read &r : row_reads(62, 240, 30, 32)) {
        reads1.push_back(r);
    }
    cases.push_back({"FullFrame1Bit", palette_file(240, 240, 1, ramp(2), index1),
                     "palette:8 buf_size:7200 \r\n", reads1,
                     palette_picture(240, 240, ramp(2), index1)});

    // Conversions.
    Bmp blue_entry = palette_file(1, 1, 8, {0x0000FF}, [](int, int) { return 0u; });
    cases.push_back({"PaletteEntryToRgb565",
                     blue_entry,
                     "palette:1024 buf_size:1 \r\n",
                     {},
                     Picture{1, 1, {0x001F}}});
    cases.push_back({"Bytes24BitToRgb565",
                     Bmp{.width = 1, .height = 1, .pixels = {0x10, 0x20, 0x30, 0}},
                     "",
                     {},
                     Picture{1, 1, {0x3102}}});
    cases.push_back({"FourthByteIgnored",
                     Bmp{.width = 2,
                         .height = 1,
                         .bits = 32,
                         .pixels = {0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x7E}},
                     "",
                     {},
                     Picture{2, 1, {WHITE, WHITE}}});
    // 5-5-5, low byte first; the lowest green bit stays 0.
    cases.push_back({"Rgb555",
                     Bmp{.width = 2, .height = 1, .bits = 16, .pixels = {0xFF, 0x7F, 0x1F, 0x7C}},
                     "", header_reads_and({{54, 4}}), Picture{2, 1, {0xFFDF, 0xF81F}}});
    // A 56-byte header: the first byte is the high byte of an RGB565 colour.
    cases.push_back({"BigEndian565With56ByteHeader",
                     Bmp{.header_size = 56,
                         .width = 2,
                         .height = 1,
                         .bits = 16,
                         .extra = repeat(16, 0),
                         .pixels = {0xF8, 0x00, 0x07, 0xE0}},
                     "", header_reads_and({{70, 4}}), Picture{2, 1, {0xF800, 0x07E0}}});
    // A 4-bit byte 0xAB: 0xA on the left, 0xB on the right; a 1-bit byte 0x80: 1, then seven 0.
    Bmp nibbles{.width = 2, .height = 1, .bits = 4, .palette = ramp(16), .pixels = {0xAB, 0, 0, 0}};
    cases.push_back(
        {"FourBitHighNibbleIsLeft",
         nibbles,
         "palette:64 buf_size:1 \r\n",
         {},
         palette_picture(2, 1, ramp(16), [](int x, int) { return x == 0 ? 0xAu : 0xBu; })});
    Bmp bits{.width = 8, .height = 1, .bits = 1, .palette = ramp(2), .pixels = {0x80, 0, 0, 0}};
    cases.push_back({"OneBitMostSignificantIsLeft",
                     bits,
                     "palette:8 buf_size:1 \r\n",
                     {},
                     palette_picture(8, 1, ramp(2), [](int x, int) { return x == 0 ? 1u : 0u; })});

    // Depths without a conversion: 2 bits show palette entry 0; 12 and 20 bits read their rows
    // (10 pixels of 1 or 2 bytes, then the padding that 15 or 25 bytes would need) and draw
    // nothing.
    Bmp two_bit{.width = 3, .height = 2, .bits = 2, .palette = ramp(4), .pixels = repeat(8, 0xFF)};
    cases.push_back({"TwoBitShowsEntryZero",
                     two_bit,
                     "palette:16 buf_size:1 \r\n",
                     {},
                     palette_picture(3, 2, ramp(4), [](int, int) { return 0u; })});
    cases.push_back({"TwelveBitDrawsNothing",
                     Bmp{.width = 10, .height = 2, .bits = 12, .pixels = repeat(32, 0xFF)}, "",
                     header_reads_and({{54, 10}, {65, 10}}), Picture{}});
    cases.push_back({"TwentyBitDrawsNothing",
                     Bmp{.width = 10, .height = 2, .bits = 20, .pixels = repeat(56, 0xFF)}, "",
                     header_reads_and({{54, 20}, {77, 20}}), Picture{}});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Classic, DrawnTest, testing::ValuesIn(classic_files()), test_name);

const auto two_by_two = [](int x, int y) {
    return Rgb{x == 0 ? 0xF8u : 0x08u, y == 0 ? 0xFCu : 0x04u, 0x80};
};

// Longer headers, palettes shorter than the depth allows, pixel offsets, bit fields.
std::vector<Drawn> other_layouts() {
    std::vector<Drawn> cases;
    // A 108-byte header, and 6 bytes that are not pixels between it and the pixel offset.
    Bmp v4 = direct_file(2, 2, 24, two_by_two);
    v4.header_size = 108;
    v4.extra = concat(repeat(68, 0), repeat(6, 0xEE));
    cases.push_back({"V4HeaderAndGap", v4, "", header_reads_and(row_reads(128, 2, 6, 8)),
                     picture_of(2, 2, two_by_two)});

    // A 124-byte header with a palette of 3 entries behind it; index 5 is not in the file.
    const std::vector<std::uint32_t> three{0xFF0000, 0x00FF00, 0x0000FF};
    const auto index = [](int x, int y) { return y == 0 ? static_cast<unsigned>(x) : 5u; };
    Bmp v5 = palette_file(3, 2, 8, three, index);
    v5.header_size = 124;
    v5.colours_used = 3;
    v5.extra = repeat(84, 0);
    cases.push_back({"V5HeaderShortPalette", v5, "palette:1024 buf_size:6 \r\n",
                     header_reads_and({{138, 12}, {150, 3}, {154, 3}}),
                     palette_picture(3, 2, three, index)});
    Bmp used2 = palette_file(4, 1, 4, {0x102030, 0xF0E0D0}, [](int x, int) {
        return std::array{0u, 1u, 2u, 15u}[x];
    });
    used2.colours_used = 2;
    cases.push_back(
        {"ColoursUsedLeavesTheRestBlack", used2, "palette:64 buf_size:2 \r\n",
         header_reads_and({{54, 8}, {62, 2}}),
         Picture{4, 1, {rgb565({0x10, 0x20, 0x30}), rgb565({0xF0, 0xE0, 0xD0}), 0, 0}}});

    // Impossible pixel offsets: the pixels follow the 40-byte header and the full palette.
    for (const auto &[name, offset] :
         {std::pair{"OffsetZero", 0u}, {"OffsetInHeader", 40u}, {"OffsetPastTheEnd", 100000u}}) {
        Bmp bmp = direct_file(2, 2, 24, two_by_two);
        bmp.pixel_offset = offset;
        cases.push_back({std::string{name}, bmp, "", header_reads_and(row_reads(54, 2, 6, 8)),
                         picture_of(2, 2, two_by_two)});
    }
    const auto diagonal = [](int x, int y) { return static_cast<unsigned>(x == y ? 200 : 3); };
    Bmp in_palette = palette_file(2, 2, 8, ramp(256), diagonal);
    in_palette.pixel_offset = 100;
    cases.push_back({"OffsetInPalette", in_palette, "palette:1024 buf_size:4 \r\n",
                     header_reads_and({{54, 1024}, {1078, 2}, {1082, 2}}),
                     palette_picture(2, 2, ramp(256), diagonal)});
    // A 56-byte header whose file puts the pixels at 54, over the rest of the header.
    Bmp at54{.header_size = 56,
             .width = 4,
             .height = 3,
             .bits = 16,
             .pixel_offset = 54,
             .pixels = concat(repeat(16, 0), {0xF8, 0, 0x07, 0xE0, 0, 0x1F, 0xFF, 0xFF})};
    cases.push_back({"Header56PixelsAt54", at54, "", header_reads_and({{54, 24}}),
                     Picture{4, 3, {0xF800, 0x07E0, 0x001F, 0xFFFF, 0, 0, 0, 0, 0, 0, 0, 0}}});

    // Bit fields: masks behind a 40-byte header (12 bytes, 16 with compression 6) or in a
    // longer one; any widths.
    const Bytes rgb565_pixels{0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0x34, 0x12};
    cases.push_back({"BitFields565",
                     Bmp{.width = 4,
                         .height = 1,
                         .bits = 16,
                         .compression = 3,
                         .extra = masks(0xF800, 0x07E0, 0x001F),
                         .pixels = rgb565_pixels},
                     "", header_reads_and({{54, 12}, {66, 8}}),
                     Picture{4, 1, {0xF800, 0x07E0, 0x001F, 0x1234}}});
    cases.push_back({"BitFields555",
                     Bmp{.width = 2,
                         .height = 1,
                         .bits = 16,
                         .compression = 3,
                         .extra = masks(0x7C00, 0x03E0, 0x001F),
                         .pixels = {0xFF, 0x7F, 0x1F, 0x7C}},
                     "",
                     {},
                     Picture{2, 1, {0xFFDF, 0xF81F}}});
    cases.push_back({"BitFields444ScaledUp",
                     Bmp{.width = 2,
                         .height = 1,
                         .bits = 16,
                         .compression = 3,
                         .extra = masks(0x0F00, 0x00F0, 0x000F),
                         .pixels = {0x84, 0x0F, 0xFF, 0x0F}},
                     "",
                     {},
                     Picture{2, 1, {30 << 11 | 32 << 5 | 8, 30 << 11 | 60 << 5 | 30}}});
    // Red in the first byte, alpha in the last: the masks decide, not the byte order.
    cases.push_back({"AlphaBitFieldsRgba",
                     Bmp{.width = 2,
                         .height = 1,
                         .bits = 32,
                         .compression = 6,
                         .extra = masks(0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000),
                         .pixels = {0xF8, 0x00, 0x00, 0x00, 0x10, 0x20, 0x30, 0xFF}},
                     "", header_reads_and({{54, 12}, {70, 8}}),
                     Picture{2, 1, {0xF800, rgb565({0x10, 0x20, 0x30})}}});
    Bmp ten_bit{.header_size = 124,
                .width = 2,
                .height = 1,
                .bits = 32,
                .compression = 3,
                .extra = concat(masks(0x3FF00000, 0x000FFC00, 0x000003FF), repeat(72, 0)),
                .pixels = {0xFF, 0xFF, 0xFF, 0x3F, 0x00, 0x00, 0x00, 0x3E}};
    cases.push_back({"V5BitFields10Bit", ten_bit, "", header_reads_and({{54, 12}, {138, 8}}),
                     Picture{2, 1, {0xFFFF, 31 << 11}}});
    // 16 bits without compression in a long header: the format's default, 5-5-5.
    Bmp v5_555{.header_size = 124,
               .width = 2,
               .height = 1,
               .bits = 16,
               .extra = repeat(84, 0),
               .pixels = {0xFF, 0x7F, 0x1F, 0x7C}};
    cases.push_back({"V5Rgb555", v5_555, "", {}, Picture{2, 1, {0xFFDF, 0xF81F}}});
    // A 56-byte header keeps its big-endian rule whatever the compression and masks say.
    Bmp v3{.header_size = 56,
           .width = 2,
           .height = 1,
           .bits = 16,
           .compression = 3,
           .extra = masks(0x7C00, 0x03E0, 0x001F, 0),
           .pixels = {0xF8, 0x00, 0x07, 0xE0}};
    cases.push_back({"Header56IgnoresBitFields", v3, "", {}, Picture{2, 1, {0xF800, 0x07E0}}});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Layouts, DrawnTest, testing::ValuesIn(other_layouts()), test_name);

// Files that are turned away: the lines after "open file", -1, nothing read but the headers,
// nothing drawn.
struct Refused {
    std::string name;
    Bytes file;
    std::string lines;
};

void PrintTo(const Refused &r, std::ostream *os) {
    *os << r.name;
}

std::string size_line(std::int32_t width, std::int32_t height, int bits) {
    return "bmp w*h: " + std::to_string(width) + " x " + std::to_string(height) +
           " bit_coun:" + std::to_string(bits) + "\r\n";
}

Refused refused(std::string name, Bmp bmp, const std::string &why) {
    return {std::move(name), bmp.bytes(), size_line(bmp.width, bmp.height, bmp.bits) + why};
}

std::vector<Refused> refusals() {
    const std::string too_large = "bmp file size larger than the size of screen!\r\n";
    std::vector<Refused> cases{
        refused("TooWide", Bmp{.width = 241}, too_large),
        refused("TooHigh", Bmp{.height = 241}, too_large),
        refused("TooHighTopDown", Bmp{.height = -241}, too_large),
        // Its low 16 bits would make 10.
        refused("WidthBeyond16Bits", Bmp{.width = 65546}, too_large),
        refused("MostNegativeHeight", Bmp{.height = INT_MIN}, too_large),
        refused("NegativeWidth", Bmp{.width = -5}, "bmp negative width not supported!\r\n"),
    };
    for (int bits : {0, 40, 48, 64, 65535}) {
        cases.push_back(refused("BitCount" + std::to_string(bits),
                                Bmp{.bits = static_cast<std::uint16_t>(bits)},
                                "bmp bit count " + std::to_string(bits) + " not supported!\r\n"));
    }
    const struct {
        const char *name;
        std::uint32_t header_size;
        std::uint16_t bits;
        std::uint32_t compression;
    } compressed[] = {
        // Run length at a depth other than its own.
        {"RunLength8At4Bits", 40, 4, 1},
        {"RunLength4At8Bits", 40, 8, 2},
        {"Jpeg", 40, 24, 4},
        {"Png", 124, 24, 5},
        {"BitFields24Bit", 40, 24, 3},
        {"BitFields8Bit", 40, 8, 3},
        {"UnknownCompression", 40, 24, 7},
        // Run length in a 56-byte header is refused too, though its 16 bits have a rule.
        {"RunLength16BitHeader56", 56, 16, 1},
    };
    for (const auto &c : compressed) {
        cases.push_back(
            refused(c.name,
                    Bmp{.header_size = c.header_size,
                        .bits = c.bits,
                        .compression = c.compression,
                        .extra = repeat(c.header_size - 40, 0),
                        .pixels = repeat(16, 0x11)},
                    "bmp compression " + std::to_string(c.compression) + " not supported!\r\n"));
    }
    return cases;
}

class RefusedTest : public testing::TestWithParam<Refused> {};

TEST_P(RefusedTest, LeavesTheFrameAsItWas) {
    const Refused &r = GetParam();
    fresh_frame();
    const TempFile file{r.file};
    const auto [run, reads] = show_logged(file.path());

    EXPECT_EQ(run.output, "open file " + file.path() + " sucess\r\n" + r.lines);
    EXPECT_EQ(run.result, -1);
    EXPECT_EQ(reads, header_reads());
    EXPECT_TRUE(frame_untouched());
}

INSTANTIATE_TEST_SUITE_P(Files, RefusedTest, testing::ValuesIn(refusals()),
                         [](const testing::TestParamInfo<Refused> &info) {
                             return info.param.name;
                         });

TEST(MissingFile, PrintsTheFailureAndItsReason) {
    fresh_frame();
    const Shown run = show("/nonexistent/1.3inch_demo1.bmp");
    EXPECT_EQ(
        run.output,
        "open bmp file failed\r\n/nonexistent/1.3inch_demo1.bmp: No such file or directory\r\n");
    EXPECT_EQ(run.result, -1);
    EXPECT_TRUE(frame_untouched());
}

// Bytes that a short file does not supply are 0: missing pixels are black and a pixel cut in
// the middle keeps the channels it has. A full load first leaves its data in the heap, where a
// loader that drew from uninitialised memory would find it.
TEST(ShortFile, UnsuppliedBytesAreZero) {
    constexpr std::uint16_t cyan = 0x07FF;  // blue and green bytes without the red one
    const auto white = [](int, int) { return Rgb{255, 255, 255}; };
    const struct {
        const char *name;
        Bmp full;
        std::size_t keep;  // pixel bytes kept
        Picture picture;
    } cases[] = {
        // Rows of 12 bytes, read in one go.
        {"unpadded", direct_file(4, 3, 24, white), 12 + 5,
         Picture{4, 3, {0, 0, 0, 0, WHITE, cyan, 0, 0, WHITE, WHITE, WHITE, WHITE}}},
        // Rows of 9 bytes and 3 of padding, read row by row.
        {"padded", direct_file(3, 3, 24, white), 12 + 5,
         Picture{3, 3, {0, 0, 0, WHITE, cyan, 0, WHITE, WHITE, WHITE}}},
        {"no pixels", direct_file(2, 2, 24, white), 0, Picture{2, 2, {0, 0, 0, 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TempFile full{c.full};
        Bytes bytes = c.full.bytes();
        bytes.resize(c.full.data_offset() + c.keep);
        const TempFile cut{bytes};

        fresh_frame();
        ASSERT_EQ(show(full.path()).result, 0);
        fresh_frame();
        EXPECT_EQ(show(cut.path()).result, 0);
        EXPECT_TRUE(frame_shows(c.picture));
    }
}

}  // namespace
