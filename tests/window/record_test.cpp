// hatsim --record: the GIF of a run, decoded with giflib, and the WebP, decoded with libwebp's
// animation decoder, against the PNG frames that the same run wrote. The GIF: one image per
// panel frame, each shown for its simulated time in 10 ms steps with the rounding carried, every
// pixel exact in a frame of at most 256 colours and near in one of more, without bands. The WebP:
// the same frames in 1 ms steps, every pixel exact, and smaller than the GIF.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <webp/demux.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <set>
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
    int images = 0;                     // GIF images that make it up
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
        ++d.frames.back().images;
        d.frames.back().pixels = canvas;
    }
    DGifCloseFile(gif, &err);
    return d;
}

// A PNG frame (the panel's picture, read back from under the program's backlight) as the GIF
// must show it: 8-bit RGB under the same backlight, each pixel a scale x scale square.
std::vector<std::uint32_t> scaled(const Picture &p, int scale) {
    const int size = side * scale;
    std::vector<std::uint32_t> out(std::size_t(size) * size);
    const auto lit = [](unsigned v) { return apptest::lit(v, apptest::program_duty); };
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const hatsim::Rgb8 c =
                hatsim::expand_rgb565(p.colours[std::size_t(y / scale) * side + x / scale]);
            out[std::size_t(y) * size + x] = lit(c.r) << 16 | lit(c.g) << 8 | lit(c.b);
        }
    }
    return out;
}

long long centiseconds(double s) {
    return std::llround(s * 100);
}

std::size_t colour_count(const Picture &p) {
    return std::set<std::uint16_t>(p.colours.begin(), p.colours.end()).size();
}

// The mean difference per channel (r, g, b) of two pictures, and the mean of its size.
struct Error {
    std::array<double, 3> bias{}, mean_abs{};
};
Error error_of(const std::vector<std::uint32_t> &got, const std::vector<std::uint32_t> &want) {
    Error e;
    for (std::size_t i = 0; i < got.size(); ++i) {
        for (int c = 0; c < 3; ++c) {
            const int d = int(got[i] >> (16 - 8 * c) & 0xFF) - int(want[i] >> (16 - 8 * c) & 0xFF);
            e.bias[std::size_t(c)] += d;
            e.mean_abs[std::size_t(c)] += std::abs(d);
        }
    }
    for (int c = 0; c < 3; ++c) {
        e.bias[std::size_t(c)] /= double(got.size());
        e.mean_abs[std::size_t(c)] /= double(got.size());
    }
    return e;
}

// A panel-sized picture from one at `scale`, each pixel the mean of its 3 x 3 neighbourhood
// (within the picture): what an eye a little away sees, where error diffusion's mix of
// neighbouring entries is one colour and a palette's steps still show as bands.
std::vector<std::uint32_t> blurred(const std::vector<std::uint32_t> &pixels, int scale) {
    const int size = side * scale;
    std::vector<std::uint32_t> out;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            std::array<int, 3> sum{};
            int n = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    if (x + dx < 0 || x + dx >= side || y + dy < 0 || y + dy >= side) {
                        continue;
                    }
                    const std::uint32_t p =
                        pixels[std::size_t((y + dy) * scale) * size + (x + dx) * scale];
                    for (int c = 0; c < 3; ++c) {
                        sum[std::size_t(c)] += int(p >> (16 - 8 * c) & 0xFF);
                    }
                    ++n;
                }
            }
            std::uint32_t m = 0;
            for (int c = 0; c < 3; ++c) {
                // Rounded to the nearest 8-bit value: the blur's own rounding is under 0.25.
                m = m << 8 | std::uint32_t((sum[std::size_t(c)] + n / 2) / n);
            }
            out.push_back(m);
        }
    }
    return out;
}

// A frame of more than 256 colours in a 256-colour GIF, on the demo's bitmap, near on the
// whole, with no colour cast, and no bands. Pixel by pixel 2.97, 3.18 and 2.98 off (red, green,
// blue); no 255 colours can be under 2.05 on all three, and the nearest entries without error
// diffusion are 2.2 to 2.6. Blurred, 0.65, 0.80 and 0.68, where the palette of median cut and
// k-means that showed bands was 2.45 on each (and 3.0 to 3.3 pixel by pixel).
constexpr double most_mean_error = 3.4;
constexpr double most_bias = 0.5;
constexpr double most_blurred_error = 1.0;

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
        EXPECT_EQ(d.frames[i].images, 1) << "one image for each frame";
        const Picture png = apptest::read_frame(pngs[i].file);
        const std::vector<std::uint32_t> expected = scaled(png, c.scale);
        if (colour_count(png) <= 256) {
            std::size_t wrong = 0;
            for (std::size_t p = 0; p < expected.size(); ++p) {
                wrong += d.frames[i].pixels[p] != expected[p];
            }
            EXPECT_EQ(wrong, 0U) << colour_count(png) << " colours";
        } else {
            const Error e = error_of(d.frames[i].pixels, expected);
            const Error seen =
                error_of(blurred(d.frames[i].pixels, c.scale), blurred(expected, c.scale));
            std::printf(
                "frame %d: %zu colours, mean error r %.2f g %.2f b %.2f, bias %.2f %.2f "
                "%.2f, blurred r %.2f g %.2f b %.2f\n",
                pngs[i].number, colour_count(png), e.mean_abs[0], e.mean_abs[1], e.mean_abs[2],
                e.bias[0], e.bias[1], e.bias[2], seen.mean_abs[0], seen.mean_abs[1],
                seen.mean_abs[2]);
            for (int ch = 0; ch < 3; ++ch) {
                EXPECT_LT(e.mean_abs[std::size_t(ch)], most_mean_error) << "channel " << ch;
                EXPECT_LT(std::abs(e.bias[std::size_t(ch)]), most_bias) << "channel " << ch;
                EXPECT_LT(seen.mean_abs[std::size_t(ch)], most_blurred_error) << "channel " << ch;
            }
        }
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

// The WebP's frames as a viewer shows them: the picture and its time on screen in ms.
struct WebpFrame {
    int start_ms = 0, end_ms = 0;
    std::vector<std::uint32_t> pixels;  // 0xRRGGBB
};

std::vector<WebpFrame> decode_webp(const fs::path &file, int *width, bool *loops) {
    std::vector<WebpFrame> out;
    const std::string bytes = testsupport::read_file(file);
    WebPData data{reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()};
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder *dec = WebPAnimDecoderNew(&data, &options);
    if (!dec) {
        ADD_FAILURE() << "cannot decode " << file;
        return out;
    }
    WebPAnimInfo info;
    WebPAnimDecoderGetInfo(dec, &info);
    *width = int(info.canvas_width);
    *loops = info.loop_count == 0;
    int previous = 0;
    while (WebPAnimDecoderHasMoreFrames(dec)) {
        std::uint8_t *rgba = nullptr;
        int end = 0;  // the decoder gives the time at which the frame ends
        if (!WebPAnimDecoderGetNext(dec, &rgba, &end)) {
            ADD_FAILURE() << "cannot decode a frame of " << file;
            break;
        }
        WebpFrame f{previous, end, {}};
        const std::size_t n = std::size_t(info.canvas_width) * info.canvas_height;
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_EQ(rgba[4 * i + 3], 255) << "opaque";
            f.pixels.push_back(std::uint32_t(rgba[4 * i]) << 16 |
                               std::uint32_t(rgba[4 * i + 1]) << 8 | rgba[4 * i + 2]);
        }
        out.push_back(std::move(f));
        previous = end;
    }
    WebPAnimDecoderDelete(dec);
    return out;
}

// The WebP of a run holds every frame exactly at its time, and is smaller than the GIF.
TEST(RecordWebp, EveryPixelOfEveryFrameAtItsTime) {
    testsupport::TempDir work;
    fs::copy_file(apptest::built("1.3inch_demo1.bmp"), work / "1.3inch_demo1.bmp");
    const auto run_to = [&](const std::string &file, const std::string &frames) {
        return testsupport::run(
            {.argv = {apptest::built("hatsim"), "--keys", apptest::source("app/demo.keys"),
                      "--until", "16", "--frames", (work / frames).string(), "--record",
                      (work / file).string(), "--", apptest::built("lcdhat_demo")},
             .cwd = work.path()});
    };
    const testsupport::RunResult w = run_to("run.WebP", "frames");
    ASSERT_EQ(w.status, 0) << w.err;
    const testsupport::RunResult g = run_to("run.gif", "gif-frames");
    ASSERT_EQ(g.status, 0) << g.err;
    const std::vector<apptest::Frame> pngs = apptest::frames_in(work / "frames");
    ASSERT_FALSE(pngs.empty());
    EXPECT_NE(w.err.find("hatsim: recorded " + std::to_string(pngs.size()) + " frames in"),
              std::string::npos)
        << w.err;
    const auto webp_size = fs::file_size(work / "run.WebP");
    const auto gif_size = fs::file_size(work / "run.gif");
    std::printf("WebP %ju bytes, GIF %ju bytes\n", std::uintmax_t(webp_size),
                std::uintmax_t(gif_size));
    EXPECT_LT(webp_size, gif_size);

    int width = 0;
    bool loops = false;
    const std::vector<WebpFrame> shown = decode_webp(work / "run.WebP", &width, &loops);
    EXPECT_EQ(width, side * 2);
    EXPECT_TRUE(loops);
    ASSERT_FALSE(shown.empty());
    const auto ms = [&](double t) { return std::llround((t - pngs[0].time) * 1000); };
    EXPECT_EQ(shown.back().end_ms, ms(16));
    // Each panel frame is what the WebP shows from its time until the next one's.
    for (std::size_t i = 0; i < pngs.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(pngs[i].number));
        const long long from = ms(pngs[i].time);
        const long long to = i + 1 < pngs.size() ? ms(pngs[i + 1].time) : ms(16);
        const std::vector<std::uint32_t> expected = scaled(apptest::read_frame(pngs[i].file), 2);
        bool covered = false;
        for (const WebpFrame &f : shown) {
            if (f.end_ms <= from || f.start_ms >= to) {
                continue;
            }
            EXPECT_TRUE(f.start_ms >= from && f.end_ms <= to)
                << "shown " << f.start_ms << " to " << f.end_ms << " ms, frame " << from << " to "
                << to;
            EXPECT_TRUE(f.pixels == expected) << "pixels";
            covered = true;
        }
        EXPECT_TRUE(covered);
    }
}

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
