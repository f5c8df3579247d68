// Showing a 240 x 240 PNG and JPEG with Gui_show_image (the file read, decoded whole, drawn
// through the rotation into the demo's frame) beside the floor: libpng and libjpeg-turbo
// decoding the same bytes alone from memory into RGB, in the same run. And a 640 x 480 photo
// fitted into the frame, which adds the box-average scaling.
#include <benchmark/benchmark.h>
#include <png.h>

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gui/lcd_gui.h"
#include "tests/support/files.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/temp_dir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Something like a photograph: smooth colour with some fine detail, RGB.
Bytes photo(int width, int height) {
    Bytes rgb;
    rgb.reserve(static_cast<std::size_t>(width) * height * 3);
    // A fixed start value, so every run encodes and times the same pixels.
    std::uint32_t noise = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Unsigned 32-bit arithmetic, so the overflow simply wraps.
            noise = noise * 1103515245 + 12345;
            // The top five bits give 0 to 31, which makes the grain -16 to 15; it is the same for
            // all three channels of a pixel.
            const int grain = static_cast<int>(noise >> 27) - 16;
            const double wave = 40 * std::sin(x / 9.0) * std::cos(y / 13.0);
            // Red rises with x, green with y, and blue swings between 88 and 168 before the grain
            // is added.
            for (const double base : {x * 255.0 / width, y * 255.0 / height, 128 + wave}) {
                // At x = 0 red is 0, and a grain of -16 would make it -16; converting a negative
                // double to an unsigned byte is undefined, hence the clamp first.
                rgb.push_back(static_cast<std::uint8_t>(std::clamp(base + grain, 0.0, 255.0)));
            }
        }
    }
    return rgb;
}

Bytes png_of(const Bytes &rgb, int width, int height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // With no buffer given, libpng only reports the size it needs; the second call then writes
    // into a buffer of that size. A row stride of 0 means tightly packed rows.
    png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr);
    Bytes out(size);
    png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr);
    // The second call sets `size` to the bytes really written.
    out.resize(size);
    return out;
}

Bytes jpeg_of(const Bytes &rgb, int width, int height) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *data = nullptr;
    unsigned long size = 0;
    // Starting from a null pointer and size 0, libjpeg allocates the buffer itself and grows it as
    // needed; freeing it is left to the caller.
    jpeg_mem_dest(&info, &data, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Reads in_color_space, so that has to be set before; it also resets the quality, so
    // jpeg_set_quality has to come after.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 85, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // JSAMPROW is not const, though the compressor only reads the row. At a width of 240, row
        // 2 starts at byte 2 * 240 * 3 = 1440.
        JSAMPROW row = const_cast<std::uint8_t *>(rgb.data()) +
                       static_cast<std::size_t>(info.next_scanline) * width * 3;
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Flushes the last data and sets `data` and `size`, so the copy can only be made after it.
    jpeg_finish_compress(&info);
    Bytes out(data, data + size);
    jpeg_destroy_compress(&info);
    std::free(data);
    return out;
}

// The files, written once.
struct Files {
    // Declared first because members are initialised in order and the path initialisers below use
    // it.
    testsupport::TempDir dir;
    Bytes png, jpeg, big_jpeg;
    std::string png_path = (dir / "photo.png").string();
    std::string jpeg_path = (dir / "photo.jpg").string();
    std::string big_jpeg_path = (dir / "big.jpg").string();

    Files() {
        const Bytes rgb = photo(240, 240);
        png = png_of(rgb, 240, 240);
        jpeg = jpeg_of(rgb, 240, 240);
        big_jpeg = jpeg_of(photo(640, 480), 640, 480);
        // The first entry names std::pair to give the list its element type; the others convert to
        // it. The pointers spare copying the encoded bytes.
        for (const auto &[path, bytes] :
             {std::pair{png_path, &png}, {jpeg_path, &jpeg}, {big_jpeg_path, &big_jpeg}}) {
            testsupport::write_file(path,
                                    {reinterpret_cast<const char *>(bytes->data()), bytes->size()});
        }
        const testsupport::QuietStdout quiet;
        Image_Init(240, 240, 2);  // the demo's frame, half a turn
    }
};

// Built on the first call and shared from then on. Each benchmark calls this before its loop, so
// encoding, writing and setting up the frame are not timed.
const Files &files() {
    static const Files f;
    return f;
}

void BM_ShowPng(benchmark::State &state) {
    const Files &f = files();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Gui_show_image(f.png_path.c_str(), 0, 0));
    }
    state.SetLabel(std::to_string(f.png.size()) + " bytes");
}
BENCHMARK(BM_ShowPng);

void BM_DecodePngAlone(benchmark::State &state) {
    const Files &f = files();
    // Allocated outside the loop, so the floor does not pay for the output buffer.
    Bytes rgb(240 * 240 * 3);
    for (auto _ : state) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&image, f.png.data(), f.png.size());
        // Set between the two calls: the first fills in the file's own format, the second converts
        // to the one asked for here.
        image.format = PNG_FORMAT_RGB;
        png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr);
        benchmark::DoNotOptimize(rgb.data());
    }
}
BENCHMARK(BM_DecodePngAlone);

void BM_ShowJpeg(benchmark::State &state) {
    const Files &f = files();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Gui_show_image(f.jpeg_path.c_str(), 0, 0));
    }
    state.SetLabel(std::to_string(f.jpeg.size()) + " bytes");
}
BENCHMARK(BM_ShowJpeg);

void BM_DecodeJpegAlone(benchmark::State &state) {
    const Files &f = files();
    Bytes rgb(240 * 240 * 3);
    for (auto _ : state) {
        // Made and destroyed in each iteration, so the decoder's setup counts towards the floor.
        jpeg_decompress_struct info{};
        jpeg_error_mgr errors{};
        info.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, f.jpeg.data(), f.jpeg.size());
        jpeg_read_header(&info, TRUE);
        // Goes after jpeg_read_header, which sets a default output colour space, and before
        // jpeg_start_decompress, which fixes the conversion.
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress(&info);
        // jpeg_read_scanlines advances output_scanline, which both ends the loop and picks the
        // next row's place in `rgb`.
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = rgb.data() + static_cast<std::size_t>(info.output_scanline) * 240 * 3;
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        benchmark::DoNotOptimize(rgb.data());
    }
}
BENCHMARK(BM_DecodeJpegAlone);

void BM_FitPhoto640x480(benchmark::State &state) {
    const Files &f = files();
    for (auto _ : state) {
        // The box is the whole frame, and the photo is larger than it both ways, so each iteration
        // has to scale down.
        benchmark::DoNotOptimize(Gui_show_image_fit(f.big_jpeg_path.c_str(), 0, 0, 240, 240));
    }
}
BENCHMARK(BM_FitPhoto640x480);

}  // namespace

BENCHMARK_MAIN();
