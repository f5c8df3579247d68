// The photo frame example under hatsim: the pictures of a folder in the order of their names,
// each fitted above its caption; the keys turn them, a held key keeps turning, and a picture
// that cannot be shown says so on the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "gui/lcd_gui.h"
#include "sim/png.h"
#include "tests/app/support.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using apptest::Picture;

// A 24-bit BMP of one colour, rows bottom-up as the format keeps them.
std::string bmp_of(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const int row = (width * 3 + 3) / 4 * 4;
    const std::uint32_t pixels = static_cast<std::uint32_t>(row * height), size = 54 + pixels;
    std::string out;
    const auto le = [&out](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out += static_cast<char>(v >> (8 * i) & 0xFF);
        }
    };
    out += "BM";
    le(size, 4), le(0, 4), le(54, 4);                             // file header
    le(40, 4), le(width, 4), le(height, 4), le(1, 2), le(24, 2);  // info header
    le(0, 4), le(pixels, 4), le(2835, 4), le(2835, 4), le(0, 4), le(0, 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            out += static_cast<char>(b), out += static_cast<char>(g), out += static_cast<char>(r);
        }
        out.append(static_cast<std::size_t>(row - width * 3), '\0');
    }
    return out;
}

class PhotoFrame : public testing::Test {
protected:
    void SetUp() override {
        const fs::path pictures = dir_ / "pictures";
        fs::create_directory(pictures);
        const auto png = [&](const char *name, int w, int h, std::uint16_t colour) {
            const std::vector<std::uint16_t> pixels(static_cast<std::size_t>(w * h), colour);
            ASSERT_TRUE(hatsim::write_png((pictures / name).string(), pixels, w, h));
        };
        png("a.png", 120, 60, RED);  // wide: fitted to 240 x 120, rows 48 to 167
        png("b.png", 40, 80, BLUE);  // tall: fitted to 108 x 216, columns 66 to 173
        testsupport::write_file(pictures / "c.bmp", bmp_of(16, 16, 0, 255, 0));
        testsupport::write_file(pictures / "d.png", "\x89PNG\r\n\x1a\nthen nothing of a PNG");
        testsupport::write_file(pictures / "notes.txt", "not a picture, not shown");
    }

    testsupport::RunResult run(const std::string &keys, const std::string &until) {
        testsupport::write_file(dir_ / "keys", keys);
        return testsupport::run(
            {.argv = {apptest::built("hatsim"), "--keys", (dir_ / "keys").string(), "--frames",
                      (dir_ / "frames").string(), "--until", until, "--",
                      apptest::built("lcdhat_photo_frame"), (dir_ / "pictures").string()},
             .cwd = dir_.path()});
    }

    // What the panel showed just before simulated time t.
    Picture shown_before(double t) const {
        const std::vector<apptest::Frame> frames = apptest::frames_in(dir_ / "frames");
        const auto last = std::find_if(frames.rbegin(), frames.rend(),
                                       [t](const apptest::Frame &f) { return f.time < t; });
        return last == frames.rend() ? Picture{} : apptest::read_frame(last->file);
    }

    testsupport::TempDir dir_;
};

// Whether some pixel of the rectangle is bright in the channel picked by `mask` (a caption's or
// a message's ink).
bool inked(const Picture &p, int x1, int y1, int x2, int y2, std::uint16_t mask) {
    for (int y = y1; y < y2; ++y) {
        for (int x = x1; x < x2; ++x) {
            if ((p.at(x, y) & mask) == mask) {
                return true;
            }
        }
    }
    return false;
}

std::size_t occurrences(const std::string &text, const std::string &part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

constexpr std::uint16_t caption_ground = 0x2104;
constexpr int centre_x = 120, centre_y = 108;  // of the picture's box, 240 x 216

TEST_F(PhotoFrame, KeysTurnThePicturesInTheOrderOfTheirNames) {
    const testsupport::RunResult r =
        run("2.0 press K2\n2.1 release K2\n"
            "3.0 press RIGHT\n3.1 release RIGHT\n"
            "4.0 press RIGHT\n4.1 release RIGHT\n"
            // Held 0.75 s: its press, then repeats from 0.5 s on, every 0.1 s.
            "5.0 press RIGHT\n5.75 release RIGHT\n"
            "6.5 press LEFT\n6.6 release LEFT\n",
            "7");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "photo 1/4: a.png\n"
              "photo 2/4: b.png\n"
              "photo 3/4: c.bmp\n"
              "photo 4/4: d.png\n"
              "photo 1/4: a.png\n"
              "photo 2/4: b.png\n"
              "photo 3/4: c.bmp\n"
              "photo 4/4: d.png\n"
              "photo 3/4: c.bmp\n");
    // The example's message for the broken file, each time it was shown.
    const std::string says = "lcdhat_photo_frame: " + (dir_ / "pictures/d.png").string() + ": ";
    EXPECT_EQ(occurrences(r.err, says), 2u) << r.err;

    const Picture a = shown_before(2.0), b = shown_before(3.0), c = shown_before(4.0),
                  d = shown_before(5.0);
    ASSERT_EQ(a.width, apptest::view);
    EXPECT_EQ(a.at(centre_x, centre_y), RED);
    EXPECT_EQ(a.at(centre_x, 20), BLACK) << "above the wide picture";
    EXPECT_EQ(b.at(centre_x, centre_y), BLUE);
    EXPECT_EQ(b.at(20, centre_y), BLACK) << "beside the tall picture";
    EXPECT_EQ(c.at(centre_x, centre_y), GREEN);
    EXPECT_EQ(c.at(20, 20), GREEN) << "a square picture fills the box's height";
    EXPECT_EQ(d.at(centre_x, 20), BLACK);
    EXPECT_TRUE(inked(d, 0, 80, 240, 110, RED)) << "the broken picture's message";
    for (const Picture *p : {&a, &b, &c, &d}) {
        EXPECT_EQ(p->at(centre_x, 232), caption_ground) << "between the name and the place";
        EXPECT_TRUE(inked(*p, 4, 218, 40, 238, WHITE)) << "the name";
        EXPECT_TRUE(inked(*p, 200, 218, 236, 238, WHITE)) << "the place";
    }
}

TEST_F(PhotoFrame, TurnsByItselfAfterTheTimeGiven) {
    testsupport::write_file(dir_ / "keys", "");
    const testsupport::RunResult r = testsupport::run(
        {.argv = {apptest::built("hatsim"), "--until", "4.5", "--",
                  apptest::built("lcdhat_photo_frame"), (dir_ / "pictures").string(), "1"},
         .cwd = dir_.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("photo 1/4: a.png\nphoto 2/4: b.png\nphoto 3/4: c.bmp\n"))
        << r.out;
}

TEST_F(PhotoFrame, AFolderWithoutPicturesIsSaid) {
    const fs::path empty = dir_ / "empty";
    fs::create_directory(empty);
    const testsupport::RunResult r =
        testsupport::run({.argv = {apptest::built("hatsim"), "--until", "5", "--",
                                   apptest::built("lcdhat_photo_frame"), empty.string()},
                          .cwd = dir_.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(
        r.err.find("lcdhat_photo_frame: no PNG, JPEG or BMP pictures in " + empty.string() + "\n"),
        std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
}

}  // namespace
