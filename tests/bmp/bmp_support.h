// Helpers for the bitmap tests: a builder of BMP byte images, temporary files, a loader run that
// captures the console, and looks at the frame buffer.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/lcd_gui.h"
#include "tests/support/files.h"
#include "tests/support/picture.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/temp_dir.h"

namespace bmptest {

using Bytes = std::vector<std::uint8_t>;

inline void put16(Bytes &out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void put32(Bytes &out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Channel masks as a header stores them: red, green, blue and, where given, alpha.
inline Bytes masks(std::uint32_t red, std::uint32_t green, std::uint32_t blue,
                   std::optional<std::uint32_t> alpha = std::nullopt) {
    Bytes out;
    put32(out, red);
    put32(out, green);
    put32(out, blue);
    if (alpha) {
        put32(out, *alpha);
    }
    return out;
}

// A BMP file: the 14-byte file header, the 40 bytes of info header fields, then `extra` (the
// rest of a longer header, or masks behind a 40-byte one), the palette and the pixel bytes
// exactly as given (rows with their padding). The header size field is only a number here.
struct Bmp {
    std::uint32_t header_size = 40;
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint16_t bits = 24;
    std::uint32_t compression = 0;
    std::uint32_t colours_used = 0;
    std::optional<std::uint32_t> pixel_offset{};  // default: right behind the palette
    Bytes extra{};
    std::vector<std::uint32_t> palette{};  // 0xRRGGBB, stored blue, green, red, 0
    Bytes pixels{};

    std::uint32_t data_offset() const {
        return static_cast<std::uint32_t>(54 + extra.size() + 4 * palette.size());
    }

    Bytes bytes() const {
        Bytes out{'B', 'M'};
        put32(out, data_offset() + static_cast<std::uint32_t>(pixels.size()));
        put32(out, 0);
        put32(out, pixel_offset.value_or(data_offset()));
        put32(out, header_size);
        put32(out, static_cast<std::uint32_t>(width));
        put32(out, static_cast<std::uint32_t>(height));
        put16(out, 1);
        put16(out, bits);
        put32(out, compression);
        put32(out, static_cast<std::uint32_t>(pixels.size()));
        put32(out, 2835);
        put32(out, 2835);
        put32(out, colours_used);
        put32(out, 0);
        out.insert(out.end(), extra.begin(), extra.end());
        for (std::uint32_t rgb : palette) {
            out.push_back(static_cast<std::uint8_t>(rgb));
            out.push_back(static_cast<std::uint8_t>(rgb >> 8));
            out.push_back(static_cast<std::uint8_t>(rgb >> 16));
            out.push_back(0);
        }
        out.insert(out.end(), pixels.begin(), pixels.end());
        return out;
    }
};

// Pixel rows of `row_bytes` bytes each, every row padded to a multiple of 4 bytes; byte(r, i)
// gives byte i of file row r.
template <typename Byte>
Bytes rows(int height, std::size_t row_bytes, Byte byte) {
    Bytes out;
    for (int r = 0; r < height; ++r) {
        for (std::size_t i = 0; i < row_bytes; ++i) {
            out.push_back(static_cast<std::uint8_t>(byte(r, i)));
        }
        out.resize((out.size() + 3) / 4 * 4, 0);
    }
    return out;
}

// A file that exists for the life of the object, alone in a temporary folder.
class TempFile {
public:
    explicit TempFile(const Bytes &contents) {
        if (!testsupport::write_file(
                path_, std::string_view(reinterpret_cast<const char *>(contents.data()),
                                        contents.size()))) {
            ADD_FAILURE() << "cannot write " << path_;
        }
    }
    explicit TempFile(const Bmp &bmp) : TempFile(bmp.bytes()) {}

    const std::string &path() const { return path_; }

private:
    testsupport::TempDir dir_;
    std::string path_ = (dir_ / "picture.bmp").string();
};

struct Shown {
    int result;
    std::string output;
};

// Gui_show_bmp with the console captured.
inline Shown show(const std::string &path) {
    int result = 0;
    std::string output = testsupport::output_of([&] { result = Gui_show_bmp(path.c_str()); });
    return {result, std::move(output)};
}

// The console lines that every opened file starts with.
inline std::string opened(const std::string &path, std::int32_t width, std::int32_t height,
                          int bits) {
    return "open file " + path + " sucess\r\nbmp w*h: " + std::to_string(width) + " x " +
           std::to_string(height) + " bit_coun:" + std::to_string(bits) + "\r\n";
}

// A colour that no test picture uses, to tell drawn pixels from untouched ones.
inline constexpr std::uint16_t untouched = 0x5AA5;

// A 240 x 240 frame without rotation, so that logical and physical positions agree, filled
// with `untouched`.
inline void fresh_frame() {
    testsupport::output_of([] { Image_Init(240, 240, 0); });
    Gui_Clear(untouched);
}

// The RGB565 colour at physical column x, row y.
inline std::uint16_t pixel(unsigned x, unsigned y) {
    const std::uint16_t stored = Image.buf[y * gui::raster_width + x];
    return static_cast<std::uint16_t>(stored << 8 | stored >> 8);
}

using testsupport::rgb565;

// What the frame should show: a width x height picture at the top left, `untouched` elsewhere.
// Picture::of(width, height, colour) fills it with colour(x, y).
using testsupport::Picture;

// Compares the whole visible frame with the picture; reports the first few differences.
inline testing::AssertionResult frame_shows(const Picture &want) {
    const Picture expected =
        Picture::of(gui::raster_width, gui::raster_height, [&want](int x, int y) {
            return x < want.width && y < want.height ? want.at(x, y) : untouched;
        });
    const std::string differences = testsupport::differences(testsupport::frame_buffer(), expected);
    if (differences.empty()) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "\n  " << differences;
}

inline testing::AssertionResult frame_untouched() {
    return frame_shows(Picture{});
}

}  // namespace bmptest
