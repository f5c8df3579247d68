// Pictures against Pillow: every kind of file shown, clipped at each edge and fitted into boxes,
// compared pixel by pixel in RGB565 with the frame that Pillow makes of the same file (within
// one step where alpha is blended). make_pictures.py writes the files, the cases and Pillow's
// frames, run once with the system Python.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/image/image_support.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace imagetest;

struct Case {
    std::string name, call, file;
    int x, y, width, height;
    std::uint16_t background;
    int tolerance;
};

class Pillow : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new testsupport::TempDir;
        const testsupport::RunResult made = testsupport::run(
            {{"/usr/bin/python3", LCDHAT_SOURCE_DIR "/tests/image/make_pictures.py",
              dir_->path().string()}});
        ASSERT_EQ(made.status, 0) << made.err;
        std::ifstream list{dir_->path() / "cases.txt"};
        for (std::string line; std::getline(list, line);) {
            std::istringstream fields{line};
            Case c{};
            unsigned background = 0;
            fields >> c.name >> c.call >> c.file >> c.x >> c.y >> c.width >> c.height >> std::hex >>
                background >> std::dec >> c.tolerance;
            c.background = static_cast<std::uint16_t>(background);
            cases_.push_back(c);
        }
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
        cases_.clear();
    }

    // Runs every case of the call, each on a fresh frame, and compares with Pillow's frame.
    static void run_cases(const std::string &call) {
        ASSERT_NE(dir_, nullptr);
        int run = 0;
        for (const Case &c : cases_) {
            if (c.call != call) {
                continue;
            }
            SCOPED_TRACE(c.name);
            ++run;
            fresh_frame(c.background);
            const std::string path = (dir_->path() / c.file).string();
            const Shown shown =
                call == "fit" ? fit(path, c.x, c.y, c.width, c.height) : show(path, c.x, c.y);
            EXPECT_EQ(shown.result, 0);
            EXPECT_EQ(shown.output, "");
            EXPECT_TRUE(within(testsupport::frame_buffer(), pillow_frame(c.name), c.tolerance));
        }
        EXPECT_GT(run, 0) << "no " << call << " cases were made";
    }

    static Picture pillow_frame(const std::string &name) {
        const std::string bytes = testsupport::read_file(dir_->path() / (name + ".rgb565"));
        Picture p = Picture::filled(240, 240, 0);
        EXPECT_EQ(bytes.size(), p.colours.size() * 2);
        for (std::size_t i = 0; i < p.colours.size() && 2 * i + 1 < bytes.size(); ++i) {
            p.colours[i] =
                static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                           static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
        }
        return p;
    }

    static testsupport::TempDir *dir_;
    static std::vector<Case> cases_;
};

testsupport::TempDir *Pillow::dir_ = nullptr;
std::vector<Case> Pillow::cases_;

// PNG of every colour type and depth (alpha, palettes with tRNS, 16-bit, grey of 1 to 16 bits,
// a colour key), interlaced ones, JPEG (4:2:0, 4:4:4, progressive, grey, CMYK, odd sizes), BMP,
// and pictures clipped at each of the four edges.
TEST_F(Pillow, ShowsEachKindOfFileAsPillowDecodesIt) {
    run_cases("show");
}

// Shrunk with box averages and grown bilinear, as Pillow resizes; centred, the rest of the box
// as it was; with alpha; at the picture's own size; clipped.
TEST_F(Pillow, FitsPicturesAsPillowResizesThem) {
    run_cases("fit");
}

}  // namespace
