// frame_pixels FILE: a frame's PNG decoded, written to standard output as a binary PPM (P6,
// 8-bit RGB), so that the demo's digest hashes the pictures and not the encoder's bytes (which
// change with zlib's version while the pixels do not). Status 1, with the reason on standard
// error, where FILE is no PNG that can be read.
#include <png.h>

#include <cstdio>
#include <vector>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: frame_pixels FILE.png\n");
        return 2;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, argv[1])) {
        std::fprintf(stderr, "frame_pixels: %s: %s\n", argv[1], image.message);
        return 1;
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        std::fprintf(stderr, "frame_pixels: %s: %s\n", argv[1], image.message);
        return 1;
    }
    std::printf("P6\n%u %u\n255\n", image.width, image.height);
    const bool written = std::fwrite(rgb.data(), 1, rgb.size(), stdout) == rgb.size();
    return written && std::fflush(stdout) == 0 ? 0 : 1;
}
