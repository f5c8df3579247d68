// frame_pixels [--dim PERCENT] FILE: a frame's PNG decoded, written to standard output as a
// binary PPM (P6, 8-bit RGB), so that the demo's digest hashes the pictures and not the
// encoder's bytes (which change with zlib's version while the pixels do not). With --dim, each
// channel is first multiplied by PERCENT / 100 and rounded to the nearest, halves up: the
// picture as a backlight at that duty shows it. Status 1, with the reason on standard error,
// where FILE is no PNG that can be read.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char **argv) {
    long dim = 100;
    if (argc == 4 && std::strcmp(argv[1], "--dim") == 0) {
        char *end = nullptr;
        dim = std::strtol(argv[2], &end, 10);
        if (*end != '\0' || dim < 0 || dim > 100) {
            std::fprintf(stderr, "frame_pixels: --dim takes a whole percent\n");
            return 2;
        }
        argv += 2;
        argc -= 2;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: frame_pixels [--dim PERCENT] FILE.png\n");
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
    for (png_byte &v : rgb) {
        v = static_cast<png_byte>((v * dim * 2 + 100) / 200);
    }
    std::printf("P6\n%u %u\n255\n", image.width, image.height);
    const bool written = std::fwrite(rgb.data(), 1, rgb.size(), stdout) == rgb.size();
    return written && std::fflush(stdout) == 0 ? 0 : 1;
}
