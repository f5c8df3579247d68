// Helpers for the simulated board's tests: the default board with its chip open, the board's
// wiring, temporary folders and reading back the files that the board writes.
#pragma once

#include <png.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "board/lgpio_api.h"
#include "sim/sim.h"

namespace simtest {

namespace fs = std::filesystem;

inline constexpr int pull_up = LG_SET_PULL_UP;
inline constexpr int dc_line = 25, reset_line = 27, backlight_line = 24;

inline std::string slurp(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The RGB bytes of a 240 x 240 PNG file; empty if it is not one.
inline std::vector<std::uint8_t> read_view_png(const fs::path &file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) {
        return {};
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) || image.width != 240 ||
        image.height != 240) {
        return {};
    }
    return rgb;
}

// A folder of its own for a test, removed afterwards.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "hatsim-test-XXXXXX").string();
        if (mkdtemp(pattern.data())) {
            path_ = pattern;
        }
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    fs::path operator/(const std::string &name) const { return path_ / name; }

private:
    fs::path path_;
};

// The default board with its chip open.
class Board : public testing::Test {
protected:
    void SetUp() override {
        hatsim::reset();
        chip = lgGpiochipOpen(0);
        ASSERT_EQ(chip, 0);
    }
    int chip = -1;
};

}  // namespace simtest
