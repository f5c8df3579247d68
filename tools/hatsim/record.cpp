// hatsim's --record: the GIF encoder for the board's recording of frames.
#include "tools/hatsim/record.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <unordered_set>
#include <vector>

#include "sim/live_link.h"
#include "sim/png.h"
#include "tools/hatsim/palette.h"

namespace hatsim_tool {

namespace {

using hatsim::view_pixels;
constexpr int side = hatsim::view_size;
constexpr std::size_t palette_size = 256;
constexpr std::size_t colours_per_image = palette_size - 1;  // the last slot is transparent
constexpr int centiseconds_per_second = 100;
constexpr int longest_delay = 0xFFFF;  // GIF's delay field, in centiseconds
constexpr int colour_resolution = 8;
constexpr std::size_t gce_size = 4;
constexpr std::array<GifByteType, 11> netscape_id = {'N', 'E', 'T', 'S', 'C', 'A',
                                                     'P', 'E', '2', '.', '0'};
constexpr std::array<GifByteType, 3> loop_forever = {1, 0, 0};

// Closes the file on the early ways out and drops the result. write_gif() releases the handle
// before its own close, because there the result matters.
struct GifCloser {
    void operator()(GifFileType *g) const {
        int err = 0;
        EGifCloseFile(g, &err);
    }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

struct MapFree {
    void operator()(ColorMapObject *m) const { GifFreeMapObject(m); }
};

// The box starts inverted, so the first add() sets all four edges: adding (10, 20) turns 240-style
// outer bounds and -1 into x0 = x1 = 10 and y0 = y1 = 20. The edges are inclusive, which is why
// widths and heights are counted with + 1.
struct Box {
    int x0 = side, y0 = side, x1 = -1, y1 = -1;  // inclusive; empty while x1 < x0
    void add(int x, int y) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
};

// Packs a colour as 0xRRGGBB, so that it can be compared and hashed as one integer: (255, 128, 0)
// gives 0xFF8000.
std::uint32_t rgb(hatsim::Rgb8 c) {
    return std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
}

// Whether `pixels` have at most `limit` colours.
bool at_most_colours(const std::vector<hatsim::Rgb8> &pixels, std::size_t limit) {
    std::unordered_set<std::uint32_t> seen;
    for (const hatsim::Rgb8 c : pixels) {
        // Only a colour not seen before can push the count over the limit, and the scan stops at
        // the first one that does.
        if (seen.insert(rgb(c)).second && seen.size() > limit) {
            return false;
        }
    }
    return true;
}

// Codes each frame as the difference from what the images before it left on the screen, so frames
// must come in playing order and a failed call ends the encoding. shown_ carries the picture from
// one call of frame() to the next.
class Encoder {
public:
    Encoder(GifFileType *gif, int scale) : gif_(gif), scale_(scale), shown_(view_pixels) {}

    // Codes one frame over the one before it, as one image; false when giflib fails.
    bool frame(const std::uint16_t *view, std::uint32_t light, std::uint64_t number, double time,
               int delay) {
        char comment[64];
        // snprintf cuts off a text that would not fit the buffer.
        std::snprintf(comment, sizeof comment, "frame %llu at %.6f s",
                      static_cast<unsigned long long>(number), time);
        if (EGifPutComment(gif_, comment) != GIF_OK) {
            return false;
        }
        // The pixels whose colour differs from what the animation shows now (which, after a
        // frame of many colours, is that frame's palette colour, not the panel's).
        std::vector<bool> changed(view_pixels);
        Box box;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const auto i = static_cast<std::size_t>(y * side + x);
                // Colours are compared after the light is applied, so a change of light alone also
                // counts as a change. On the first frame every pixel counts, since the zeros in
                // shown_ would otherwise pass for black pixels already drawn.
                if (first_ || rgb(hatsim::shown_rgb(view[i], light)) != shown_[i]) {
                    changed[i] = true;
                    box.add(x, y);
                }
            }
        }
        first_ = false;
        // Nothing changed, but the frame's time must still pass.
        if (box.x1 < box.x0) {
            return pause(delay);
        }
        // Walks the box row by row, left to right. image() walks it in the same order, and both
        // take entries of palette.index with a running counter, so a different order in one place
        // would give pixels the wrong colours.
        const auto in_box = [&](auto &&each) {
            for (int y = box.y0; y <= box.y1; ++y) {
                for (int x = box.x0; x <= box.x1; ++x) {
                    each(static_cast<std::size_t>(y * side + x));
                }
            }
        };
        // Up to 255 colours of changed pixels: exact, the unchanged pixels transparent. More,
        // where the whole box has at most 256: exact and opaque. More still: a palette of 255
        // chosen for this frame's changed pixels, the unchanged ones transparent.
        std::vector<hatsim::Rgb8> whole, coded;
        std::vector<std::uint8_t> marks;  // the box's changed pixels
        in_box([&](std::size_t i) {
            whole.push_back(hatsim::shown_rgb(view[i], light));
            marks.push_back(changed[i] ? 1 : 0);
            if (changed[i]) {
                coded.push_back(whole.back());
            }
        });
        // The changed pixels are part of the box, so this holds only when both have exactly 256
        // colours. The palette is then full and has no slot for transparency, so the unchanged
        // pixels are coded too.
        const bool opaque =
            !at_most_colours(coded, colours_per_image) && at_most_colours(whole, palette_size);
        const Palette palette = reduce_colours(
            {whole, box.x1 - box.x0 + 1, opaque ? std::span<const std::uint8_t>{} : marks},
            static_cast<int>(opaque ? palette_size : colours_per_image));
        if (!image(box, changed, palette, opaque, delay)) {
            return false;
        }
        // Records the palette's colour, not the panel's. If 0x102030 was drawn as 0x112030, the
        // next frame sees a difference even where the panel did not change, and codes the pixel
        // again. k moves on only for coded pixels, as palette.index has no entries for the others.
        std::size_t k = 0;
        in_box([&](std::size_t i) {
            if (opaque || changed[i]) {
                shown_[i] = rgb(palette.colours[palette.index[k++]]);
            }
        });
        return true;
    }

    std::size_t images() const { return images_; }

private:
    // The box's image: the coded pixels (all, or the changed ones) by their palette entries,
    // the rest transparent.
    bool image(const Box &box, const std::vector<bool> &changed, const Palette &palette,
               bool opaque, int delay) {
        const std::size_t count = palette.colours.size();
        // The transparent entry comes right after the real colours: with 255 of them it is index
        // 255, the last that fits a byte.
        const int transparent = opaque ? NO_TRANSPARENT_COLOR : static_cast<int>(count);
        std::size_t map_size = 2;
        // giflib takes only colour maps whose size is a power of two. Five colours and the
        // transparent entry need 6, so the map gets 8; the spare entries stay black and unused.
        while (map_size < count + (opaque ? 0 : 1)) {
            map_size *= 2;
        }
        std::vector<GifColorType> colours(map_size, GifColorType{0, 0, 0});
        for (std::size_t k = 0; k < count; ++k) {
            const hatsim::Rgb8 c = palette.colours[k];
            colours[k] = GifColorType{c.r, c.g, c.b};
        }
        const std::unique_ptr<ColorMapObject, MapFree> map(
            GifMakeMapObject(static_cast<int>(map_size), colours.data()));
        // The control extension applies to the image that follows it, so it has to be written
        // before the image descriptor.
        if (!map || !control(delay, transparent)) {
            return false;
        }
        const int width = (box.x1 - box.x0 + 1) * scale_;
        const int height = (box.y1 - box.y0 + 1) * scale_;
        if (EGifPutImageDesc(gif_, box.x0 * scale_, box.y0 * scale_, width, height, false,
                             map.get()) != GIF_OK) {
            return false;
        }
        std::vector<GifPixelType> row(static_cast<std::size_t>(width));
        std::size_t k = 0;
        for (int y = box.y0; y <= box.y1; ++y) {
            std::size_t out = 0;
            for (int x = box.x0; x <= box.x1; ++x) {
                const auto i = static_cast<std::size_t>(y * side + x);
                const GifPixelType v = opaque || changed[i]
                                           ? palette.index[k++]
                                           : static_cast<GifPixelType>(transparent);
                // Widens one view pixel to scale_ output pixels: at scale 3, the box's column 2
                // fills positions 6 to 8. The finished row is then written scale_ times to stretch
                // it downwards as well.
                std::fill_n(row.begin() + static_cast<std::ptrdiff_t>(out), scale_, v);
                out += static_cast<std::size_t>(scale_);
            }
            for (int r = 0; r < scale_; ++r) {
                if (EGifPutLine(gif_, row.data(), width) != GIF_OK) {
                    return false;
                }
            }
        }
        ++images_;
        // control() has capped this image's delay, and pause() takes the rest: a delay of 70000
        // becomes 65535 here and 4465 there.
        return delay <= longest_delay || pause(delay - longest_delay);
    }

    // A transparent 1 x 1 image: time passes and nothing changes. A frame that lasts longer
    // than GIF's longest delay (655 s) takes more than one: a deliberate limit of the format.
    bool pause(int delay) {
        // The body runs at least once, so a delay of 0 still writes an image. A delay of 150000
        // gives three: 65535, 65535 and 18930.
        do {
            const int now = std::min(delay, longest_delay);
            delay -= now;
            std::array<GifColorType, 2> palette{};
            const std::unique_ptr<ColorMapObject, MapFree> map(
                GifMakeMapObject(static_cast<int>(palette.size()), palette.data()));
            GifPixelType pixel = 0;
            // Index 0 is both the pixel's value and the transparent entry, so the black in the map
            // is never drawn.
            if (!map || !control(now, 0) ||
                EGifPutImageDesc(gif_, 0, 0, 1, 1, false, map.get()) != GIF_OK ||
                EGifPutLine(gif_, &pixel, 1) != GIF_OK) {
                return false;
            }
            ++images_;
        } while (delay > 0);
        return true;
    }

    bool control(int delay, int transparent) {
        GraphicsControlBlock gcb{};
        // Each image stays on the screen under the next one. The transparent pixels and shown_
        // both depend on this.
        gcb.DisposalMode = DISPOSE_DO_NOT;
        gcb.UserInputFlag = false;
        gcb.DelayTime = std::min(delay, longest_delay);
        gcb.TransparentColor = transparent;
        std::array<GifByteType, gce_size> ext{};
        EGifGCBToExtension(&gcb, ext.data());
        return EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(ext.size()),
                                ext.data()) == GIF_OK;
    }

    // Borrowed: write_gif() owns the file and closes it.
    GifFileType *gif_;
    int scale_;
    std::vector<std::uint32_t> shown_;  // what the animation shows, 0xRRGGBB
    bool first_ = true;
    // Counts pauses too, so it can exceed the number of frames.
    std::size_t images_ = 0;
};

long long centiseconds(double seconds) {
    return std::llround(seconds * centiseconds_per_second);
}

}  // namespace

// A short read makes the stream fail, but may already have overwritten part of *f, so the contents
// count only when this returns true. The view must hold view_pixels elements beforehand.
bool read_frame(std::istream &in, RecordedFrame *f) {
    in.read(reinterpret_cast<char *>(&f->header), sizeof f->header);
    in.read(reinterpret_cast<char *>(f->view.data()),
            static_cast<std::streamsize>(view_pixels * sizeof(std::uint16_t)));
    return static_cast<bool>(in);
}

double read_first_frame(std::istream &in, RecordedFrame *f) {
    if (read_frame(in, f)) {
        return f->header.time;
    }
    // Clears whatever a partial read left behind. The stream stays failed, so the caller's next
    // read_frame() fails too and this frame is the only one.
    f->header = {0, 0, 0, 0};
    std::fill(f->view.begin(), f->view.end(), std::uint16_t{0});
    return 0;
}

// Reads one frame ahead, because a frame's delay is known only from the time of the next one.
bool write_gif(const std::string &recording, double end_time, int scale, const std::string &gif,
               GifSummary *summary, std::string *error) {
    std::ifstream in(recording, std::ios::binary);
    if (!in) {
        *error = "cannot read the recording " + recording;
        return false;
    }
    int err = 0;
    GifHandle out(EGifOpenFileName(gif.c_str(), false, &err));
    if (!out) {
        *error = "cannot write " + gif + ": " + GifErrorString(err);
        return false;
    }
    // The control, comment and application extensions belong to GIF89a, so the version is chosen
    // before the screen descriptor writes the header.
    EGifSetGifVersion(out.get(), true);
    const int size = side * scale;
    // The loop extension goes ahead of the first image. There is no global colour map, as each
    // image brings its own; the chain stops at the first failure.
    bool ok = EGifPutScreenDesc(out.get(), size, size, colour_resolution, 0, nullptr) == GIF_OK &&
              EGifPutExtensionLeader(out.get(), APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
              EGifPutExtensionBlock(out.get(), static_cast<int>(netscape_id.size()),
                                    netscape_id.data()) == GIF_OK &&
              EGifPutExtensionBlock(out.get(), static_cast<int>(loop_forever.size()),
                                    loop_forever.data()) == GIF_OK &&
              EGifPutExtensionTrailer(out.get()) == GIF_OK;

    Encoder encoder(out.get(), scale);
    RecordedFrame current, next;
    const double start = read_first_frame(in, &current);
    bool have = true;
    std::size_t frames = 0;
    while (ok && have) {
        const bool more = read_frame(in, &next);
        const double until = more ? next.header.time : std::max(end_time, current.header.time);
        // Subtracts rounded totals instead of rounding each duration. Frames at 0, 0.016, 0.032
        // and 0.048 s round to 0, 2, 3 and 5, giving delays of 2, 1 and 2, which sum to 5; rounded
        // singly they would sum to 6.
        const long long delay =
            centiseconds(until - start) - centiseconds(current.header.time - start);
        // A time that runs backwards gives a delay of 0, not a negative one.
        ok = encoder.frame(current.view.data(), current.header.light, current.header.frame,
                           current.header.time, static_cast<int>(std::max(0LL, delay)));
        ++frames;
        have = more;
        std::swap(current, next);
    }
    // Released first, so that GifCloser does not close the file a second time. Closing writes the
    // end of the file, so its result decides success as well.
    GifFileType *g = out.release();
    const int closed = EGifCloseFile(g, &err);
    if (!ok || closed != GIF_OK) {
        *error = "cannot write " + gif;
        return false;
    }
    summary->frames = frames;
    summary->sub_images = encoder.images();
    return true;
}

int parse_scale(const std::string &text) {
    constexpr int largest_scale = 8;
    int v = 0;
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    // The whole text must be the number: "2x", "9" and an empty text all give 0.
    return ec == std::errc{} && ptr == end && v >= 1 && v <= largest_scale ? v : 0;
}

bool can_write(const std::string &path) {
    // Append mode leaves the contents of an existing file alone.
    std::FILE *f = std::fopen(path.c_str(), "ab");
    if (!f) {
        return false;
    }
    std::fclose(f);
    return true;
}

bool is_webp(const std::string &path) {
    const std::string ext = std::filesystem::path(path).extension().string();
    // The extension includes its dot, hence five characters. The casts are needed because
    // tolower() is undefined for negative char values.
    return ext.size() == 5 && std::tolower(static_cast<unsigned char>(ext[1])) == 'w' &&
           std::tolower(static_cast<unsigned char>(ext[2])) == 'e' &&
           std::tolower(static_cast<unsigned char>(ext[3])) == 'b' &&
           std::tolower(static_cast<unsigned char>(ext[4])) == 'p';
}

// Picks the writer by the file's extension and prints its error text when it fails.
bool finish_recording(const std::string &recording, double end_time, int scale,
                      const std::string &gif) {
    GifSummary summary;
    std::string error;
    const bool written = is_webp(gif)
                             ? write_webp(recording, end_time, scale, gif, &summary, &error)
                             : write_gif(recording, end_time, scale, gif, &summary, &error);
    if (!written) {
        std::fprintf(stderr, "hatsim: --record: %s\n", error.c_str());
        return false;
    }
    std::fprintf(stderr, "hatsim: recorded %zu frame%s in %s\n", summary.frames,
                 summary.frames == 1 ? "" : "s", gif.c_str());
    return true;
}

}  // namespace hatsim_tool
