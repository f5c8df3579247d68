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
#include <vector>

#include "gui/lcd_gui.h"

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

// A file that exists for the life of the object.
class TempFile {
public:
    explicit TempFile(const Bytes &contents) {
        std::string name = (std::filesystem::temp_directory_path() / "lcdhat-bmp-XXXXXX").string();
        const int fd = mkstemp(name.data());
        if (fd < 0) {
            ADD_FAILURE() << "cannot make a temporary file";
            return;
        }
        close(fd);
        path_ = name;
        std::ofstream{path_, std::ios::binary}.write(
            reinterpret_cast<const char *>(contents.data()),
            static_cast<std::streamsize>(contents.size()));
    }
    explicit TempFile(const Bmp &bmp) : TempFile(bmp.bytes()) {}
    ~TempFile() { std::filesystem::remove(path_); }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;

    const std::string &path() const { return path_; }

private:
    std::string path_;
};

struct Shown {
    int result;
    std::string output;
};

// Gui_show_bmp with the console captured.
inline Shown show(const std::string &path) {
    testing::internal::CaptureStdout();
    const int result = Gui_show_bmp(path.c_str());
    return {result, testing::internal::GetCapturedStdout()};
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
    testing::internal::CaptureStdout();
    Image_Init(240, 240, 0);
    testing::internal::GetCapturedStdout();
    Gui_Clear(untouched);
}

// The RGB565 colour at physical column x, row y.
inline std::uint16_t pixel(unsigned x, unsigned y) {
    const std::uint16_t stored = Image.buf[y * gui::raster_width + x];
    return static_cast<std::uint16_t>(stored << 8 | stored >> 8);
}

constexpr std::uint16_t rgb565(unsigned red, unsigned green, unsigned blue) {
    return static_cast<std::uint16_t>((red >> 3) << 11 | (green >> 2) << 5 | blue >> 3);
}

// What the frame should show: a width x height picture at the top left, `untouched` elsewhere.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint16_t> colours{};  // row by row, top row first

    template <typename Colour>
    static Picture of(int width, int height, Colour colour) {
        Picture p{width, height, {}};
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                p.colours.push_back(colour(x, y));
            }
        }
        return p;
    }
};

// Compares the whole visible frame with the picture; reports the first few differences.
inline testing::AssertionResult frame_shows(const Picture &want) {
    int wrong = 0;
    testing::AssertionResult result = testing::AssertionSuccess();
    for (int y = 0; y < gui::raster_height; ++y) {
        for (int x = 0; x < gui::raster_width; ++x) {
            const bool inside = x < want.width && y < want.height;
            const std::uint16_t expected =
                inside ? want.colours[static_cast<std::size_t>(y * want.width + x)] : untouched;
            const std::uint16_t got = pixel(x, y);
            if (got != expected && wrong++ < 8) {
                if (wrong == 1) {
                    result = testing::AssertionFailure();
                }
                std::ostringstream line;
                line << "\n  (" << x << ", " << y << "): 0x" << std::hex << got << ", expected 0x"
                     << expected;
                result << line.str();
            }
        }
    }
    if (wrong > 0) {
        result << "\n  " << wrong << " pixels differ";
    }
    return result;
}

inline testing::AssertionResult frame_untouched() {
    return frame_shows(Picture{});
}

}  // namespace bmptest
