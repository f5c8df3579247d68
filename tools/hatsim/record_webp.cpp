// hatsim --record FILE.webp: the board's recording as a lossless animated WebP.
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>

#include "sim/png.h"
#include "tools/hatsim/record.h"

namespace hatsim_tool {

namespace {

constexpr int side = hatsim::view_size;
constexpr double ms_per_second = 1000;
// Lossless effort: 0 fastest to 100 smallest; with method 4 a 16 s demo takes well under a
// second at scale 2.
constexpr float lossless_effort = 75;
constexpr int lossless_method = 4;
// Full alpha in the top byte of an ARGB pixel.
constexpr std::uint32_t opaque = 0xFF000000U;

struct EncoderFree {
    void operator()(WebPAnimEncoder *e) const { WebPAnimEncoderDelete(e); }
};

// A WebP picture that frees its pixels.
struct Picture {
    WebPPicture pic{};
    Picture() { WebPPictureInit(&pic); }
    ~Picture() { WebPPictureFree(&pic); }
    // A copy would share the pixel buffer, and both destructors would free it.
    Picture(const Picture &) = delete;
    Picture &operator=(const Picture &) = delete;
};

long long milliseconds(double seconds) {
    return std::llround(seconds * ms_per_second);
}

}  // namespace

// Hands each frame to the encoder whole, with the time it starts at; its duration follows from the
// time of the next call. One picture buffer is refilled for every frame, and the output file is
// opened only once the animation is assembled, so a failed encoding leaves an existing file
// untouched.
bool write_webp(const std::string &recording, double end_time, int scale, const std::string &webp,
                GifSummary *summary, std::string *error) {
    std::ifstream in(recording, std::ios::binary);
    if (!in) {
        *error = "cannot read the recording " + recording;
        return false;
    }
    const int size = side * scale;
    WebPAnimEncoderOptions options;
    WebPConfig config;
    if (!WebPAnimEncoderOptionsInit(&options) || !WebPConfigInit(&config)) {
        *error = "libwebp does not match the version it was built with";
        return false;
    }
    options.anim_params.loop_count = 0;  // for ever
    options.allow_mixed = 0;             // every frame lossless
    config.lossless = 1;
    config.exact = 1;
    config.quality = lossless_effort;
    config.method = lossless_method;
    const std::unique_ptr<WebPAnimEncoder, EncoderFree> encoder(
        WebPAnimEncoderNew(size, size, &options));
    Picture frame;
    // Must be set before WebPPictureAlloc(), which uses it to allocate ARGB pixels instead of YUV
    // planes.
    frame.pic.use_argb = 1;
    frame.pic.width = size;
    frame.pic.height = size;
    if (!encoder || !WebPPictureAlloc(&frame.pic)) {
        *error = "cannot start the WebP encoder (out of memory)";
        return false;
    }

    RecordedFrame current;
    const double start = read_first_frame(in, &current);
    bool have = true;
    std::size_t frames = 0;
    double last_time = start;
    bool ok = true;
    while (ok && have) {
        for (int y = 0; y < size; ++y) {
            // Rows are argb_stride pixels apart, which need not equal the width.
            std::uint32_t *row =
                frame.pic.argb + std::size_t(y) * std::size_t(frame.pic.argb_stride);
            for (int x = 0; x < size; ++x) {
                // Integer division repeats each view pixel: at scale 2, the one at column 3, row 5
                // fills columns 6 and 7 of rows 10 and 11.
                const hatsim::Rgb8 c = hatsim::shown_rgb(
                    current.view[std::size_t(y / scale) * side + x / scale], current.header.light);
                row[x] = opaque | std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
            }
        }
        const long long at = milliseconds(current.header.time - start);
        ok = WebPAnimEncoderAdd(encoder.get(), &frame.pic, static_cast<int>(at), &config) != 0;
        ++frames;
        // Kept before the next read, which can overwrite the header even when it fails.
        last_time = current.header.time;
        have = read_frame(in, &current);
    }
    // The last frame lasts at least 1 ms, even if end_time is not later than its start: when both
    // are 2.5 s after the first frame, the end is 2501, not 2500.
    const long long end = std::max(milliseconds(std::max(end_time, last_time) - start),
                                   milliseconds(last_time - start) + 1);
    WebPData data;
    WebPDataInit(&data);
    // The call without a picture marks the end of the animation and so sets the last frame's
    // duration; it must come before assembling.
    ok = ok && WebPAnimEncoderAdd(encoder.get(), nullptr, static_cast<int>(end), nullptr) != 0 &&
         WebPAnimEncoderAssemble(encoder.get(), &data) != 0;
    if (!ok) {
        *error = std::string("cannot encode the WebP: ") + WebPAnimEncoderGetError(encoder.get());
        WebPDataClear(&data);
        return false;
    }
    std::FILE *f = std::fopen(webp.c_str(), "wb");
    const bool written = f && std::fwrite(data.bytes, 1, data.size, f) == data.size;
    // Closes the file even after a short write, and counts a failed close as a failed write, since
    // buffered data may reach the file only then.
    const bool closed = f && std::fclose(f) == 0;
    WebPDataClear(&data);
    if (!written || !closed) {
        *error = "cannot write " + webp;
        return false;
    }
    summary->frames = frames;
    // Each frame is added once, with no splitting for long delays as in the GIF.
    summary->sub_images = frames;
    return true;
}

}  // namespace hatsim_tool
