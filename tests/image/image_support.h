// Helpers of the picture tests: a frame of one colour, the calls run with the console captured,
// and frames compared with a tolerance in RGB565 steps for blended pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>

#include "gui/lcd_gui.h"
#include "gui/raster.h"
#include "tests/support/picture.h"
#include "tests/support/stdout_capture.h"

namespace imagetest {

using testsupport::Picture;

inline std::filesystem::path corpus(const char *name) {
    return std::filesystem::path{LCDHAT_SOURCE_DIR} / "tests/image/corpus" / name;
}

// A 240 x 240 frame of one colour, turned by `rotate` quarter turns.
inline void fresh_frame(std::uint16_t colour, std::uint16_t rotate = 0) {
    testsupport::output_of([rotate] { Image_Init(240, 240, rotate); });
    Gui_Clear(colour);
}

struct Shown {
    int result;
    std::string output;
};

inline Shown show(const std::string &path, int x, int y) {
    int result = 0;
    std::string output =
        testsupport::output_of([&] { result = Gui_show_image(path.c_str(), x, y); });
    return {result, std::move(output)};
}

inline Shown fit(const std::string &path, int x, int y, int width, int height) {
    int result = 0;
    std::string output = testsupport::output_of(
        [&] { result = Gui_show_image_fit(path.c_str(), x, y, width, height); });
    return {result, std::move(output)};
}

// Whether every channel of every pixel is within `steps` RGB565 steps of the expected one;
// otherwise how many pixels are not, and the first few.
inline testing::AssertionResult within(const Picture &actual, const Picture &expected, int steps) {
    if (actual.width != expected.width || actual.height != expected.height) {
        return testing::AssertionFailure() << "sizes differ";
    }
    std::ostringstream first;
    int count = 0;
    for (int y = 0; y < actual.height; ++y) {
        for (int x = 0; x < actual.width; ++x) {
            const int a = actual.at(x, y), e = expected.at(x, y);
            const bool close = std::abs((a >> 11) - (e >> 11)) <= steps &&
                               std::abs(((a >> 5) & 0x3F) - ((e >> 5) & 0x3F)) <= steps &&
                               std::abs((a & 0x1F) - (e & 0x1F)) <= steps;
            if (!close && count++ < 8) {
                first << "\n  (" << x << ", " << y << "): 0x" << std::hex << a << " instead of 0x"
                      << e << std::dec;
            }
        }
    }
    if (count == 0) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure()
           << count << " pixels differ by more than " << steps << " steps:" << first.str();
}

// The logical picture of the frame, read back through the rotation's mapping: what a person sees
// on the panel.
inline Picture logical_frame(std::uint16_t rotate) {
    return Picture::of(240, 240, [rotate](int x, int y) {
        const gui::Physical p = gui::to_physical(gui::u16(x), gui::u16(y), rotate);
        const std::uint16_t stored = Image.buf[gui::entry(p)];
        return static_cast<std::uint16_t>(stored << 8 | stored >> 8);
    });
}

inline Picture filled_frame(std::uint16_t colour) {
    return Picture::filled(240, 240, colour);
}

}  // namespace imagetest
