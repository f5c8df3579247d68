// Writing a picture of RGB565 pixels as an 8-bit RGB PNG file, with libpng.
#include "sim/png.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

namespace hatsim {

namespace {

constexpr int bit_depth = 8;
constexpr std::size_t channels = 3;

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

// Owns libpng's write structures.
class PngWriter {
public:
    PngWriter() {
        png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        if (png_) {
            info_ = png_create_info_struct(png_);
        }
    }
    ~PngWriter() { png_destroy_write_struct(&png_, info_ ? &info_ : nullptr); }
    PngWriter(const PngWriter &) = delete;
    PngWriter &operator=(const PngWriter &) = delete;

    bool ok() const { return png_ && info_; }
    png_structp png() const { return png_; }
    png_infop info() const { return info_; }

private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

// libpng reports errors by longjmp back here; nothing in this function needs destroying, so
// the jump skips no destructor. Owners live in the caller.
bool encode(png_structp png, png_infop info, std::FILE *file, png_bytepp rows, int width,
            int height) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                 bit_depth, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

bool write_png(const std::string &path, std::span<const std::uint16_t> pixels, int width,
               int height) {
    if (width <= 0 || height <= 0 ||
        pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        return false;
    }
    const auto w = static_cast<std::size_t>(width);
    std::vector<png_byte> rgb(pixels.size() * channels);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const Rgb8 c = expand_rgb565(pixels[i]);
        rgb[channels * i] = c.r;
        rgb[channels * i + 1] = c.g;
        rgb[channels * i + 2] = c.b;
    }
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    for (std::size_t y = 0; y < rows.size(); ++y) {
        rows[y] = rgb.data() + y * w * channels;
    }

    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        return false;
    }
    PngWriter writer;
    if (!writer.ok() ||
        !encode(writer.png(), writer.info(), file.get(), rows.data(), width, height)) {
        return false;
    }
    return std::fclose(file.release()) == 0;
}

}  // namespace hatsim
