// Gui_show_image and Gui_show_image_fit without Pillow: files refused with the frame untouched
// and a message saying why (missing, no regular file, no picture, truncated, corrupt, beyond the
// bounds), bad boxes, the rotation, and BMP files by the bitmap loader's rules but at any
// position and size.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/bmp/bmp_support.h"
#include "tests/image/image_support.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace imagetest;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t background = 0x5AA5;

Bytes seed(const char *name) {
    const std::string file = testsupport::read_file(corpus(name));
    EXPECT_FALSE(file.empty()) << name;
    return {file.begin(), file.end()};
}

Bytes cut(Bytes bytes, std::size_t size) {
    bytes.resize(std::min(size, bytes.size()));
    return bytes;
}

void put_be32(Bytes &b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    }
}

// The PNG with its IHDR's width and height replaced, its CRC made anew.
Bytes png_claiming(std::uint32_t width, std::uint32_t height) {
    Bytes b = seed("png/seed-rgb.png");
    constexpr std::size_t ihdr_type = 12, ihdr_data = 16, ihdr_length = 13;
    put_be32(b, ihdr_data, width);
    put_be32(b, ihdr_data + 4, height);
    put_be32(b, ihdr_data + ihdr_length,
             static_cast<std::uint32_t>(crc32(0, b.data() + ihdr_type, 4 + ihdr_length)));
    return b;
}

// The JPEG with the size in its frame header (SOF0) replaced.
Bytes jpeg_claiming(std::uint16_t width, std::uint16_t height) {
    Bytes b = seed("jpeg/seed-baseline-420.jpg");
    for (std::size_t i = 2; i + 9 < b.size(); ++i) {
        if (b[i] == 0xFF && b[i + 1] == 0xC0) {
            b[i + 5] = static_cast<std::uint8_t>(height >> 8);
            b[i + 6] = static_cast<std::uint8_t>(height);
            b[i + 7] = static_cast<std::uint8_t>(width >> 8);
            b[i + 8] = static_cast<std::uint8_t>(width);
            return b;
        }
    }
    ADD_FAILURE() << "no SOF0 in the seed";
    return b;
}

// Where the seed JPEG's entropy-coded data begins: behind the start-of-scan header.
std::size_t scan_start(const Bytes &b) {
    for (std::size_t i = 2; i + 3 < b.size(); ++i) {
        if (b[i] == 0xFF && b[i + 1] == 0xDA) {
            return i + 2 + (std::size_t{b[i + 2]} << 8 | b[i + 3]);
        }
    }
    ADD_FAILURE() << "no SOS in the seed";
    return b.size();
}

Bytes with(Bytes b, std::size_t at, std::initializer_list<std::uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    return b;
}

struct Refusal {
    const char *name;
    std::function<Bytes()> file;
    const char *why;  // the message's reason
};

void PrintTo(const Refusal &r, std::ostream *os) {
    *os << r.name;
}

const std::vector<Refusal> &refusals() {
    static const std::vector<Refusal> cases{
        {"empty", [] { return Bytes{}; }, "empty file"},
        {"text", [] { return Bytes{'h', 'e', 'l', 'l', 'o', '\n'}; },
         "not a PNG, JPEG or BMP picture"},
        {"gif", [] { return Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}; },
         "not a PNG, JPEG or BMP picture"},
        {"png_signature_only", [] { return cut(seed("png/seed-rgb.png"), 8); },
         "corrupt PNG: the file ends early (truncated)"},
        {"png_cut_in_header", [] { return cut(seed("png/seed-rgb.png"), 20); },
         "corrupt PNG: the file ends early (truncated)"},
        {"png_cut_in_image_data",
         [] {
             const Bytes b = seed("png/seed-rgba.png");
             return cut(b, b.size() - 12 - 10);  // IEND and the last 10 bytes of IDAT gone
         },
         "corrupt PNG: "},
        {"png_damaged_image_data",
         [] {
             Bytes b = seed("png/seed-rgb.png");
             const std::string_view text{reinterpret_cast<const char *>(b.data()), b.size()};
             b.at(text.find("IDAT") + 6) ^= 0x55;  // inside the chunk's data
             return b;
         },
         "corrupt PNG: IDAT: "},
        {"png_bad_crc",
         [] {
             Bytes b = seed("png/seed-rgb.png");
             const std::string_view text{reinterpret_cast<const char *>(b.data()), b.size()};
             b.at(text.find("IEND") - 5) ^= 0x55;  // the last byte of IDAT's CRC
             return b;
         },
         "corrupt PNG: IDAT: CRC error"},
        {"png_zero_width", [] { return png_claiming(0, 5); }, "corrupt PNG: "},
        {"png_beyond_a_side", [] { return png_claiming(20000, 10); },
         "picture of 20000 x 10 pixels is larger than the limit of 16384 a side and 16777216 "
         "in all"},
        {"png_beyond_the_pixels", [] { return png_claiming(16384, 1025); },
         "picture of 16384 x 1025 pixels is larger than the limit"},
        {"jpeg_start_only",
         [] {
             return Bytes{0xFF, 0xD8, 0xFF};
         },
         "corrupt JPEG: "},
        {"jpeg_cut_in_headers", [] { return cut(seed("jpeg/seed-baseline-420.jpg"), 100); },
         "corrupt JPEG: "},
        {"jpeg_cut_in_scan",
         [] {
             const Bytes b = seed("jpeg/seed-baseline-420.jpg");
             return cut(b, scan_start(b) + 40);
         },
         "corrupt JPEG: Premature end of JPEG file"},
        {"progressive_jpeg_cut",
         [] {
             const Bytes b = seed("jpeg/seed-progressive.jpg");
             return cut(b, b.size() - 60);
         },
         "corrupt JPEG: Premature end of JPEG file"},
        {"jpeg_end_marker_in_scan",
         [] {
             const Bytes b = seed("jpeg/seed-baseline-420.jpg");
             return with(b, scan_start(b) + 30, {0xFF, 0xD9});
         },
         "corrupt JPEG: Corrupt JPEG data: premature end of data segment"},
        {"jpeg_beyond_the_pixels", [] { return jpeg_claiming(5000, 5000); },
         "picture of 5000 x 5000 pixels is larger than the limit"},
        {"bmp_cut_in_header", [] { return cut(bmptest::Bmp{.width = 4, .height = 3}.bytes(), 30); },
         "the file ends early (truncated)"},
        {"bmp_header_only", [] { return cut(bmptest::Bmp{.width = 4, .height = 3}.bytes(), 54); },
         "the file ends early (truncated)"},
        {"bmp_cut_in_pixels",
         [] {
             return cut(bmptest::Bmp{.width = 4, .height = 3, .pixels = Bytes(36, 0x80)}.bytes(),
                        54 + 30);
         },
         "the file ends early (truncated)"},
        {"bmp_rle_ends_early",
         [] {
             return bmptest::Bmp{.width = 4,
                                 .height = 2,
                                 .bits = 8,
                                 .compression = 1,
                                 .palette = std::vector<std::uint32_t>(256, 0xFF0000),
                                 .pixels = {4, 1, 0, 0}}
                 .bytes();
         },
         "the file ends early (truncated)"},
        {"bmp_2_bits",
         [] {
             return bmptest::Bmp{.width = 4,
                                 .height = 1,
                                 .bits = 2,
                                 .palette = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF},
                                 .pixels = {0x1B, 0, 0, 0}}
                 .bytes();
         },
         "bmp bit count 2 not supported!"},
        {"bmp_12_bits",
         [] {
             return bmptest::Bmp{.width = 2, .height = 1, .bits = 12, .pixels = Bytes(4, 0)}
                 .bytes();
         },
         "bmp bit count 12 not supported!"},
        {"bmp_jpeg_compression",
         [] { return bmptest::Bmp{.width = 1, .height = 1, .compression = 4}.bytes(); },
         "bmp compression 4 not supported!"},
        {"bmp_beyond_a_side", [] { return bmptest::Bmp{.width = 30000, .height = 1}.bytes(); },
         "picture of 30000 x 1 pixels is larger than the limit"},
    };
    return cases;
}

class Refused : public testing::TestWithParam<Refusal> {};

// Both calls, in a frame turned half a turn: -1, one line naming the call, the file and why,
// and not one pixel changed.
TEST_P(Refused, SaysWhyAndDrawsNothing) {
    const testsupport::TempDir dir;
    const std::string path = (dir / "picture").string();
    const Bytes bytes = GetParam().file();
    ASSERT_TRUE(testsupport::write_file(
        path, std::string_view{reinterpret_cast<const char *>(bytes.data()), bytes.size()}));
    fresh_frame(background, 2);
    const Shown shown = show(path, -3, 5);
    EXPECT_EQ(shown.result, -1);
    EXPECT_EQ(shown.output.rfind("Gui_show_image: " + path + ": " + GetParam().why, 0), 0u)
        << shown.output;
    EXPECT_EQ(shown.output.substr(shown.output.size() - 2), "\r\n");
    EXPECT_EQ(std::count(shown.output.begin(), shown.output.end(), '\n'), 1) << shown.output;
    EXPECT_EQ(testsupport::frame_buffer(), filled_frame(background));

    const Shown fitted = fit(path, 0, 0, 240, 240);
    EXPECT_EQ(fitted.result, -1);
    EXPECT_EQ(fitted.output.rfind("Gui_show_image_fit: " + path + ": " + GetParam().why, 0), 0u)
        << fitted.output;
    EXPECT_EQ(testsupport::frame_buffer(), filled_frame(background));
}

INSTANTIATE_TEST_SUITE_P(Files, Refused, testing::ValuesIn(refusals()),
                         [](const testing::TestParamInfo<Refusal> &info) {
                             return std::string{info.param.name};
                         });

// What is no file of a picture at all: nothing, a folder, a FIFO (which must not block the
// call), a file above the 64 MiB bound (sparse: its size alone is looked at), no path.
TEST(RefusedPaths, MissingFoldersFifosHugeFilesAndNoPath) {
    const testsupport::TempDir dir;
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = (dir / "huge.png").string();
    {
        const Bytes png = seed("png/seed-rgb.png");
        ASSERT_TRUE(testsupport::write_file(
            huge, std::string_view{reinterpret_cast<const char *>(png.data()), png.size()}));
        ASSERT_EQ(truncate(huge.c_str(), (64 << 20) + 1), 0);
    }
    const struct {
        std::string path;
        const char *why;
    } cases[] = {
        {(dir / "missing.png").string(), "No such file or directory"},
        {dir.path().string(), "not a regular file"},
        {fifo, "not a regular file"},
        {huge, "file larger than 64 MiB"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        fresh_frame(background);
        const Shown shown = show(c.path, 0, 0);
        EXPECT_EQ(shown.result, -1);
        EXPECT_EQ(shown.output, "Gui_show_image: " + c.path + ": " + c.why + "\r\n");
        EXPECT_EQ(testsupport::frame_buffer(), filled_frame(background));
    }
    fresh_frame(background);
    int result = 0;
    EXPECT_EQ(testsupport::output_of([&] { result = Gui_show_image_fit(nullptr, 0, 0, 9, 9); }),
              "Gui_show_image_fit: (null): no path\r\n");
    EXPECT_EQ(result, -1);
}

// A box must be at least one pixel each way, and within the picture bounds.
TEST(RefusedBoxes, EmptyNegativeAndHugeBoxesDrawNothing) {
    const std::string path = corpus("png/seed-rgb.png").string();
    const struct {
        int width, height;
    } boxes[] = {{0, 10}, {10, 0}, {-5, 10}, {10, -1}, {20000, 10}, {16384, 1025}};
    for (const auto &b : boxes) {
        SCOPED_TRACE(std::to_string(b.width) + " x " + std::to_string(b.height));
        fresh_frame(background);
        const Shown shown = fit(path, 0, 0, b.width, b.height);
        EXPECT_EQ(shown.result, -1);
        EXPECT_EQ(shown.output.rfind("Gui_show_image_fit: " + path + ": box of " +
                                         std::to_string(b.width) + " x " +
                                         std::to_string(b.height) + " pixels",
                                     0),
                  0u)
            << shown.output;
        EXPECT_EQ(testsupport::frame_buffer(), filled_frame(background));
    }
}

// In every rotation the logical picture is the one drawn without rotation: positions, clipping
// at the logical edges and blending included.
TEST(Rotation, EveryPixelGoesThroughTheFramesRotation) {
    const std::string rgba = corpus("png/seed-rgba.png").string();
    const std::string jpeg = corpus("jpeg/seed-444.jpg").string();
    const auto draw = [&] {
        EXPECT_EQ(show(rgba, 3, 4).result, 0);
        EXPECT_EQ(show(jpeg, 230, -6).result, 0);
        EXPECT_EQ(fit(jpeg, 100, 150, 70, 40).result, 0);
    };
    fresh_frame(0x1234, 0);
    draw();
    const Picture upright = testsupport::frame_buffer();
    ASSERT_NE(upright, filled_frame(0x1234));
    for (const std::uint16_t rotate : {1, 2, 3}) {
        SCOPED_TRACE(rotate);
        fresh_frame(0x1234, rotate);
        draw();
        EXPECT_EQ(testsupport::differences(logical_frame(rotate), upright), "");
    }
}

// A frame set up smaller than the panel clips at its own logical edges.
TEST(Clipping, AtTheEdgesOfASmallerLogicalPicture) {
    fresh_frame(background);  // all of the raster
    testsupport::output_of([] { Image_Init(100, 60, 0); });
    const std::string jpeg = corpus("jpeg/seed-444.jpg").string();  // 24 x 17
    EXPECT_EQ(show(jpeg, 90, 50).result, 0);
    const Picture frame = testsupport::frame_buffer();
    int drawn = 0;
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 240; ++x) {
            if (frame.at(x, y) != background) {
                ++drawn;
                EXPECT_TRUE(x >= 90 && x < 100 && y >= 50 && y < 60) << x << ", " << y;
            }
        }
    }
    EXPECT_GT(drawn, 90);  // nearly all of the 10 x 10 corner; a dark pixel may match
}

// BMP files by the loader's conversions, but anywhere and of any size: a picture wider than
// the frame is clipped instead of refused, and pixels that run-length data does not reach keep
// what the frame held.
TEST(Bitmaps, ClippedAnywhereAndRunsThatSkipPixelsKeepTheFrame) {
    const testsupport::TempDir dir;
    const auto write = [&](const char *name, const bmptest::Bmp &bmp) {
        const Bytes b = bmp.bytes();
        const std::string path = (dir / name).string();
        EXPECT_TRUE(testsupport::write_file(
            path, std::string_view{reinterpret_cast<const char *>(b.data()), b.size()}));
        return path;
    };
    // 300 x 2, 24 bits: the top row red, the bottom row blue (bottom-up rows: blue first).
    Bytes rows;
    for (const std::uint32_t bgr : {0xFF0000u, 0x0000FFu}) {
        for (int x = 0; x < 300; ++x) {
            rows.insert(rows.end(),
                        {static_cast<std::uint8_t>(bgr >> 16), static_cast<std::uint8_t>(bgr >> 8),
                         static_cast<std::uint8_t>(bgr)});
        }
    }
    const std::string wide = write("wide.bmp", {.width = 300, .height = 2, .pixels = rows});
    fresh_frame(background);
    ASSERT_EQ(show(wide, -30, 10).result, 0);
    EXPECT_EQ(testsupport::frame_buffer(), Picture::of(240, 240, [](int, int y) {
                  return y == 10 ? RED : y == 11 ? BLUE : background;
              }));
    // 4 x 1, 8-bit runs: two pixels of index 1, a move right by one, one of index 2.
    const std::string runs = write("runs.bmp", {.width = 4,
                                                .height = 1,
                                                .bits = 8,
                                                .compression = 1,
                                                .colours_used = 3,
                                                .palette = {0x000000, 0x00FF00, 0xFFFF00},
                                                .pixels = {2, 1, 0, 2, 1, 0, 1, 2, 0, 1}});
    fresh_frame(background);
    const Shown shown = show(runs, 5, 6);
    ASSERT_EQ(shown.result, 0) << shown.output;
    EXPECT_EQ(testsupport::frame_buffer(), Picture::of(240, 240, [](int x, int y) {
                  if (y != 6 || x < 5 || x > 8) {
                      return background;
                  }
                  return x == 7 ? background : x == 8 ? YELLOW : GREEN;
              }));
}

}  // namespace
