// The core's pictures: BMP files decoded to the very RGB565 values the demo's loader draws, the
// refusals of each decoder as errors with their codes, pictures drawn on a canvas in both forms,
// and picture files read without waiting on what is not a regular file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "gui/lcd_gui.h"
#include "lcdhat/canvas.h"
#include "lcdhat/picture.h"
#include "tests/support/files.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using lcdhat::Errc;
using lcdhat::Picture;

std::vector<std::uint8_t> bytes_of(const fs::path &file) {
    const std::string text = testsupport::read_file(file);
    return {text.begin(), text.end()};
}

constexpr std::uint16_t wire(std::uint16_t v) {
    return static_cast<std::uint16_t>(v << 8 | v >> 8);
}

// Every BMP fixture that the decoder takes gives, pixel for pixel, what Gui_show_bmp draws from
// the same file, and shows exactly the pixels it draws.
TEST(Pictures, BmpDecodesToWhatTheLoaderDraws) {
    int decoded_files = 0;
    for (const fs::directory_entry &entry :
         fs::directory_iterator{fs::path{LCDHAT_SOURCE_DIR} / "tests/bmp/fixtures"}) {
        if (entry.path().extension() != ".bmp") {
            continue;
        }
        SCOPED_TRACE(entry.path().filename().string());
        const lcdhat::Result<Picture> picture = lcdhat::decode_bmp(bytes_of(entry.path()));
        if (!picture) {
            continue;  // refused where the loader would show made-up pixels
        }
        ++decoded_files;
        ASSERT_EQ(picture->form, Picture::Form::rgb565);
        constexpr std::uint16_t before = 0x0841;  // a colour no fixture holds
        {
            const testsupport::QuietStdout quiet;
            Image_Init(240, 240, 0);
            std::fill(std::begin(Image.buf), std::end(Image.buf), wire(before));
            ASSERT_EQ(Gui_show_bmp(entry.path().c_str()), 0);
        }
        for (int y = 0; y < picture->height; ++y) {
            for (int x = 0; x < picture->width; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * picture->width + x;
                const bool shown = picture->shown.empty() || picture->shown[i] != 0;
                const std::uint16_t drawn = wire(Image.buf[y * 240 + x]);
                ASSERT_EQ(shown ? picture->rgb565[i] : before, drawn) << x << "," << y;
            }
        }
    }
    EXPECT_GT(decoded_files, 20);
}

TEST(Pictures, RefusalsCarryTheirCodes) {
    const fs::path fixtures = fs::path{LCDHAT_SOURCE_DIR} / "tests/image/corpus";
    std::vector<std::uint8_t> png = bytes_of(fixtures / "png/seed-1.png");
    std::vector<std::uint8_t> jpeg = bytes_of(fixtures / "jpeg/seed-444.jpg");
    ASSERT_FALSE(png.empty());
    ASSERT_FALSE(jpeg.empty());
    const std::vector<std::uint8_t> bmp_2bit = [] {
        std::vector<std::uint8_t> b(54 + 16 + 4, 0);
        b[0] = 'B', b[1] = 'M', b[10] = 70, b[14] = 40, b[18] = 1, b[22] = 1, b[26] = 1, b[28] = 2;
        return b;
    }();
    struct Case {
        const char *what;
        std::vector<std::uint8_t> bytes;
        lcdhat::Picture_Limits limits;
        Errc code;
        std::string says;
    };
    const lcdhat::Picture_Limits tiny{.max_side = 2, .max_pixels = 4};
    for (const Case &c : std::vector<Case>{
             {"empty", {}, {}, Errc::bad_format, "empty file"},
             {"text", {'h', 'i'}, {}, Errc::bad_format, "not a PNG, JPEG or BMP picture"},
             {"truncated PNG", {png.begin(), png.begin() + 60}, {}, Errc::bad_format, "PNG"},
             {"PNG beyond the limits", png, tiny, Errc::too_large, "larger than the limit"},
             {"truncated JPEG", {jpeg.begin(), jpeg.begin() + 200}, {}, Errc::bad_format, ""},
             {"JPEG beyond the limits", jpeg, tiny, Errc::too_large, "larger than the limit"},
             {"BMP of 2 bits", bmp_2bit, {}, Errc::unsupported, "bmp bit count 2 not supported!"},
             {"BMP headers cut", {'B', 'M', 0, 0}, {}, Errc::bad_format, "truncated"},
         }) {
        SCOPED_TRACE(c.what);
        const lcdhat::Result<Picture> p = lcdhat::decode_picture(c.bytes, c.limits);
        ASSERT_FALSE(p);
        EXPECT_EQ(p.error().code, c.code);
        EXPECT_NE(p.error().message.find(c.says), std::string::npos) << p.error().message;
    }
}

// Both forms on a canvas: rgba8 blended by its alpha, rgb565 copied where shown; the damage is
// what the picture covers inside the canvas.
TEST(Pictures, DrawnOnACanvasInBothForms) {
    Picture rgba{2, 1, Picture::Form::rgba8, {255, 0, 0, 255, 0, 0, 255, 128}, {}, {}};
    Picture rgb565{2, 2, Picture::Form::rgb565, {}, {0x1234, 0x5678, 0x9ABC, 0xDEF0}, {1, 0, 0, 1}};
    lcdhat::Canvas canvas;
    canvas.set_rotation(lcdhat::Rotation::half);
    canvas.fill(0xFFFF);
    canvas.take_damage();
    lcdhat::draw_picture(canvas, rgba, 10, 10);
    EXPECT_EQ(canvas.pixel(10, 10), 0xF800);
    EXPECT_EQ(canvas.pixel(11, 10), lcdhat::rgb565(127, 127, 255));  // half over white
    EXPECT_EQ(canvas.take_damage(), (lcdhat::Rect{10, 10, 2, 1}));
    lcdhat::draw_picture(canvas, rgb565, 239, 239);  // one pixel inside
    EXPECT_EQ(canvas.pixel(239, 239), 0x1234);
    EXPECT_EQ(canvas.take_damage(), (lcdhat::Rect{239, 239, 1, 1}));
    lcdhat::draw_picture(canvas, rgb565, 0, 0);
    EXPECT_EQ(canvas.pixel(0, 0), 0x1234);
    EXPECT_EQ(canvas.pixel(1, 0), 0xFFFF);  // not shown
    EXPECT_EQ(canvas.pixel(0, 1), 0xFFFF);
    EXPECT_EQ(canvas.pixel(1, 1), 0xDEF0);
    // A picture whose pixels do not match its size draws nothing.
    Picture short_one{3, 3, Picture::Form::rgb565, {}, {1, 2}, {}};
    canvas.take_damage();
    lcdhat::draw_picture(canvas, short_one, 0, 0);
    EXPECT_TRUE(canvas.damage().empty());
    // Scaling widens rgb565 to rgba8 with the shown pixels opaque.
    const Picture grown = lcdhat::resize(rgb565, 2, 2);
    EXPECT_EQ(grown.form, Picture::Form::rgba8);
    EXPECT_EQ(grown.rgba[3], 255);
    EXPECT_EQ(grown.rgba[7], 0);
    EXPECT_EQ(lcdhat::pack({grown.rgba[0], grown.rgba[1], grown.rgba[2]}), 0x1234);
}

TEST(Pictures, LoadedFromFilesOnly) {
    const testsupport::TempDir dir;
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    struct Case {
        fs::path path;
        Errc code;
    };
    for (const Case &c : {Case{dir / "fifo", Errc::bad_format}, Case{dir / "none", Errc::not_found},
                          Case{dir.path(), Errc::bad_format}}) {
        const lcdhat::Result<Picture> p = lcdhat::load_picture(c.path.string());
        ASSERT_FALSE(p);
        EXPECT_EQ(p.error().code, c.code) << c.path << ": " << p.error().message;
    }
    const lcdhat::Result<Picture> png = lcdhat::load_picture(
        (fs::path{LCDHAT_SOURCE_DIR} / "tests/image/corpus/png/seed-1.png").string());
    ASSERT_TRUE(png) << png.error().message;
    EXPECT_EQ(png->form, Picture::Form::rgba8);
    EXPECT_EQ(png->rgba.size(), static_cast<std::size_t>(png->width) * png->height * 4);
}

}  // namespace
