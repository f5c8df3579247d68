// Fuzz target: any bytes as a bitmap file. Built with libFuzzer (make fuzz) and, with the same
// entry function, into the corpus replay test of the normal build.
//
// Besides the sanitizers' findings it stops on a broken promise of the loader: a result other
// than 0 or -1, a refused file that changed the frame, or a write beyond the visible frame. The
// same bytes then go through the loader's reader for Gui_show_image (lcdhat::decode_bmp), with the
// checks of the picture readers' fuzz targets.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gui/lcd_gui.h"
#include "tests/image/picture_fuzz.h"

namespace {

constexpr std::uint16_t before = 0x5AA5;  // the frame's colour before each input
// As the frame buffer stores it: bytes exchanged.
constexpr std::uint16_t stored_before = static_cast<std::uint16_t>(before << 8 | before >> 8);

// The input goes into an in-memory file, opened by path as the demo opens its bitmap.
struct Scratch {
    int fd;
    std::string path;
};

const Scratch &scratch() {
    static const Scratch file = [] {
        const int fd = memfd_create("bmp-fuzz", 0);
        if (fd < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        return Scratch{fd, "/proc/self/fd/" + std::to_string(fd)};
    }();
    return file;
}

void broken(const char *what) {
    std::fprintf(stderr, "bmp_fuzz: %s\n", what);
    std::abort();
}

}  // namespace

// Only libFuzzer calls this: the loader prints for every input; the fuzzer reports on stderr.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        std::perror("freopen");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const bool ready = [] {
        Image_Init(240, 240, 2);  // the demo's frame, half a turn
        return true;
    }();
    static_cast<void>(ready);
    const Scratch &file = scratch();
    if (ftruncate(file.fd, 0) != 0 ||
        pwrite(file.fd, data, size, 0) != static_cast<ssize_t>(size)) {
        broken("cannot write the input file");
    }

    Gui_Clear(before);
    const int result = Gui_show_bmp(file.path.c_str());

    const std::uint16_t *const frame = Image.buf;
    const std::uint16_t *const beyond = Image.buf + gui::frame_pixels;
    const std::uint16_t *const end = Image.buf + gui::buffer_pixels;
    if (result != 0 && result != -1) {
        broken("result neither 0 nor -1");
    }
    if (result == -1 &&
        !std::all_of(frame, beyond, [](std::uint16_t v) { return v == stored_before; })) {
        broken("a refused file changed the frame");
    }
    if (!std::all_of(beyond, end, [](std::uint16_t v) { return v == 0; })) {
        broken("a write beyond the visible frame");
    }
    return picturefuzz::one_input(lcdhat::decode_bmp, data, size);
}
