// hatsim --record: the GIF of a run, decoded with giflib, against the PNG frames that the same
// run wrote: one GIF frame per panel frame, each shown for its simulated time in 10 ms steps
// with the rounding carried, and every pixel of every frame exact at the scale.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/png.h"
#include "tests/app/support.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using apptest::Picture;

constexpr int side = hatsim::view_size;

// The GIF's frames as a viewer shows them: each the picture after the frame's last sub-image
// (in 8-bit RGB), its delay the sum of its sub-images' delays. A comment starts each frame.
struct GifFrame {
    std::string comment;
    int delay = 0;                      // centiseconds
    std::vector<std::uint32_t> pixels;  // 0xRRGGBB, side * scale squared
};

struct Decoded {
    int width = 0, height = 0;
    bool loops = false;
    std::vector<GifFrame> frames;
};

Decoded decode(const fs::path &file) {
    Decoded d;
    int err = 0;
    GifFileType *gif = DGifOpenFileName(file.c_str(), &err);
    if (!gif) {
        ADD_FAILURE() << "cannot open " << file << ": " << GifErrorString(err);
        return d;
    }
    if (DGifSlurp(gif) != GIF_OK) {
        ADD_FAILURE() << "cannot decode " << file << ": " << GifErrorString(gif->Error);
        DGifCloseFile(gif, &err);
        return d;
    }
    d.width = gif->SWidth;
    d.height = gif->SHeight;
    std::vector<std::uint32_t> canvas(std::size_t(d.width) * d.height, 0xFF000000U);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage &img = gif->SavedImages[i];
        GraphicsControlBlock gcb{};
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        for (int e = 0; e < img.ExtensionBlockCount; ++e) {
            const ExtensionBlock &x = img.ExtensionBlocks[e];
            if (x.Function == COMMENT_EXT_FUNC_CODE) {
                d.frames.emplace_back();
                d.frames.back().comment.assign(reinterpret_cast<char *>(x.Bytes), x.ByteCount);
            } else if (x.Function == GRAPHICS_EXT_FUNC_CODE) {
                DGifExtensionToGCB(x.ByteCount, x.Bytes, &gcb);
            } else if (x.Function == APPLICATION_EXT_FUNC_CODE && x.ByteCount == 11 &&
                       std::string(reinterpret_cast<char *>(x.Bytes), 11) == "NETSCAPE2.0") {
                d.loops = true;
            }
        }
        if (d.frames.empty()) {
            ADD_FAILURE() << "image " << i << " comes before the first frame's comment";
            break;
        }
        EXPECT_EQ(gcb.DisposalMode, DISPOSE_DO_NOT) << "image " << i;
        const ColorMapObject *map =
            img.ImageDesc.ColorMap ? img.ImageDesc.ColorMap : gif->SColorMap;
        const GifImageDesc &desc = img.ImageDesc;
        for (int y = 0; y < desc.Height; ++y) {
            for (int x = 0; x < desc.Width; ++x) {
                const int v = img.RasterBits[std::size_t(y) * desc.Width + x];
                if (v == gcb.TransparentColor) {
                    continue;
                }
                const GifColorType c = map->Colors[v];
                canvas[std::size_t(desc.Top + y) * d.width + desc.Left + x] =
                    std::uint32_t(c.Red) << 16 | std::uint32_t(c.Green) << 8 | c.Blue;
            }
        }
        d.frames.back().delay += gcb.DelayTime;
        d.frames.back().pixels = canvas;
    }
    DGifCloseFile(gif, &err);
    return d;
}

// A PNG frame as the GIF must show it: 8-bit RGB, each pixel a scale x scale square.
std::vector<std::uint32_t> scaled(const Picture &p, int scale) {
    const int size = side * scale;
    std::vector<std::uint32_t> out(std::size_t(size) * size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const hatsim::Rgb8 c =
                hatsim::expand_rgb565(p.colours[std::size_t(y / scale) * side + x / scale]);
            out[std::size_t(y) * size + x] =
                std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b;
        }
    }
    return out;
}

long long centiseconds(double s) {
    return std::llround(s * 100);
}

struct Case {
    const char *name;
    int scale;
    const char *until;
    bool bitmap;  // with the demo's bitmap (thousands of colours in one frame)
};

void PrintTo(const Case &c, std::ostream *os) {
    *os << c.name;
}

class Record : public testing::TestWithParam<Case> {};

TEST_P(Record, GifHoldsEveryFrameAtItsTime) {
    const Case c = GetParam();
    testsupport::TempDir work;
    if (c.bitmap) {
        fs::copy_file(apptest::built("1.3inch_demo1.bmp"), work / "1.3inch_demo1.bmp");
    }
    const fs::path gif = work / "run.gif";
    const testsupport::RunResult r = testsupport::run(
        {.argv = {apptest::built("hatsim"), "--keys", apptest::source("app/demo.keys"), "--until",
                  c.until, "--frames", (work / "frames").string(), "--record", gif.string(),
                  "--scale", std::to_string(c.scale), "--", apptest::built("lcdhat_demo")},
         .cwd = work.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<apptest::Frame> pngs = apptest::frames_in(work / "frames");
    ASSERT_FALSE(pngs.empty());
    EXPECT_NE(r.err.find("hatsim: recorded " + std::to_string(pngs.size()) + " frames in"),
              std::string::npos)
        << r.err;

    const Decoded d = decode(gif);
    EXPECT_EQ(d.width, side * c.scale);
    EXPECT_EQ(d.height, side * c.scale);
    EXPECT_TRUE(d.loops);
    ASSERT_EQ(d.frames.size(), pngs.size());

    const double end = std::strtod(c.until, nullptr);
    long long total = 0;
    for (std::size_t i = 0; i < pngs.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(pngs[i].number));
        char comment[64];
        std::snprintf(comment, sizeof comment, "frame %d at %.6f s", pngs[i].number, pngs[i].time);
        EXPECT_EQ(d.frames[i].comment, comment);
        const double next = i + 1 < pngs.size() ? pngs[i + 1].time : end;
        // Rounded on the time since the first frame, so that the delays add up to the run.
        EXPECT_EQ(d.frames[i].delay,
                  centiseconds(next - pngs[0].time) - centiseconds(pngs[i].time - pngs[0].time));
        total += d.frames[i].delay;
        const std::vector<std::uint32_t> expected =
            scaled(apptest::read_frame(pngs[i].file), c.scale);
        std::size_t wrong = 0;
        for (std::size_t p = 0; p < expected.size(); ++p) {
            wrong += d.frames[i].pixels[p] != expected[p];
        }
        EXPECT_EQ(wrong, 0U);
    }
    EXPECT_EQ(total, centiseconds(end - pngs[0].time));
}

INSTANTIATE_TEST_SUITE_P(Runs, Record,
                         testing::Values(Case{"DemoAtScale2", 2, "16", true},
                                         // Without the bitmap file the demo draws no bitmap; scale
                                         // 1 and a run that ends between frames.
                                         Case{"NoBitmapAtScale1", 1, "7.05", false},
                                         Case{"DemoAtScale3", 3, "7.5", true}),
                         [](const testing::TestParamInfo<Case> &info) { return info.param.name; });

// A run in which the panel never gets a frame is one dark frame for the whole run.
TEST(RecordNoFrames, DarkFrameForTheWholeRun) {
    testsupport::TempDir work;
    const fs::path gif = work / "run.gif";
    const testsupport::RunResult r = testsupport::run(
        {.argv = {apptest::built("hatsim"), "--until", "1", "--record", gif.string(), "--scale",
                  "1", "--", apptest::built("lcdhat_demo")},
         .cwd = work.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    const Decoded d = decode(gif);
    ASSERT_EQ(d.frames.size(), 1U);
    for (const std::uint32_t p : d.frames[0].pixels) {
        ASSERT_EQ(p, 0U);
    }
}

TEST(RecordOptions, BadScaleOrUnwritableFileIsAMisuse) {
    testsupport::TempDir work;
    for (const char *scale : {"0", "9", "x", "2.5"}) {
        const testsupport::RunResult r = testsupport::run(
            {.argv = {apptest::built("hatsim"), "--scale", scale, "--", "/bin/true"},
             .cwd = work.path()});
        EXPECT_EQ(r.status, 2) << scale;
        EXPECT_NE(r.err.find("--scale"), std::string::npos) << r.err;
    }
    const testsupport::RunResult r =
        testsupport::run({.argv = {apptest::built("hatsim"), "--record",
                                   (work / "no" / "such" / "x.gif").string(), "--", "/bin/true"},
                          .cwd = work.path()});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot write the recording"), std::string::npos) << r.err;
}

}  // namespace
