// Fuzz target: any bytes as a font file, with a line of text to lay out and draw in it (make fuzz).
//
// The input is the font's bytes, then the text's, then three bytes read from the end: the text's
// length, a byte of switches and the pixel size. The font is loaded by a Font_Library from a
// file of its own (each input a new path, so that no face of an earlier input is taken again),
// the text measured, drawn on a canvas and its coverage taken within a clip rectangle, with and
// without the library's shortcuts. Its seeds are made for each run by make_font_seeds.py.
//
// Besides the sanitizers' findings it stops on a broken promise: a refusal without a reason, an
// advance that differs between measuring and drawing, a coverage outside its clip or whose
// bytes do not match its area, or a pixel drawn outside the canvas's clip.
#include <fcntl.h>
#include <sanitizer/lsan_interface.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lcdhat/canvas.h"
#include "lcdhat/text.h"

namespace {

[[noreturn]] void broken(const char *what) {
    std::fprintf(stderr, "text_fuzz: %s\n", what);
    std::abort();
}

// A private folder for the inputs' font files, removed at exit.
const std::string &folder() {
    static const std::string dir = [] {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                              "/lcdhat-text-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        return pattern;
    }();
    return dir;
}

struct Folder_Removal {
    ~Folder_Removal() { rmdir(folder().c_str()); }
};

bool write_font(const std::string &path, const std::uint8_t *data, std::size_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) {
            close(fd);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return close(fd) == 0;
}

bool inside(lcdhat::Rect inner, lcdhat::Rect outer) {
    return inner.w == 0 || inner.h == 0 ||
           (inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
            inner.y + inner.h <= outer.y + outer.h);
}

}  // namespace

// One library for every input, as a program keeps one.
lcdhat::Font_Library &library() {
    static lcdhat::Font_Library fonts;
    return fonts;
}

// fontconfig's configuration and its list of fallback fonts (for the characters a face lacks)
// are loaded before the first input, once. Loading the configuration leaves a few bytes that
// fontconfig itself no longer points to (its XML parser's), which LeakSanitizer would report at
// the first input that keeps memory (a face, a glyph in the cache): they are not counted.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    __lsan_disable();
    const lcdhat::Result<lcdhat::Font> font = library().default_font();
    if (!font || !lcdhat::measure_text("A \u4e2d \u0645", *font, 12)) {
        std::fprintf(stderr, "text_fuzz: no default font to start from\n");
    }
    __lsan_enable();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const Folder_Removal removal;
    static unsigned long serial = 0;
    lcdhat::Font_Library &fonts = library();
    if (size < 3) {
        return 0;
    }
    const std::size_t text_bytes = std::min<std::size_t>(data[size - 3], size - 3);
    const std::uint8_t switches = data[size - 2];
    const std::uint8_t size_byte = data[size - 1];
    const std::size_t font_bytes = size - 3 - text_bytes;
    const std::string_view text{reinterpret_cast<const char *>(data + font_bytes), text_bytes};
    // Mostly the sizes a 240-pixel screen uses; now and then one up to the largest.
    const int pixel_size = (switches & 1) != 0
                               ? std::min(lcdhat::max_pixel_size, 1 + size_byte * 4)
                               : 1 + size_byte % 96;

    const std::string path = folder() + "/" + std::to_string(++serial) + ".font";
    if (!write_font(path, data, font_bytes)) {
        broken("cannot write the font file");
    }
    const lcdhat::Result<lcdhat::Font> font = fonts.load(path);
    unlink(path.c_str());
    if (!font) {
        if (font.error().message.empty()) {
            broken("a refusal without a reason");
        }
        return 0;
    }
    fonts.use_shortcuts((switches & 2) == 0);

    const lcdhat::Result<lcdhat::Text_Size> measured = lcdhat::measure_text(text, *font, pixel_size);
    // Where the line starts, within or across the canvas's edges.
    const int x = static_cast<int>(switches >> 2 & 7) * 40 - 60;
    const int y = static_cast<int>(switches >> 5 & 7) * 40 - 60;
    lcdhat::Canvas canvas;
    const lcdhat::Rect clip{20, 30, 150, 120};
    canvas.set_clip(clip);
    const lcdhat::Result<int> advance =
        lcdhat::draw_text(canvas, x, y, text, *font, pixel_size, 0xFFFF);
    if (measured.has_value() != advance.has_value()) {
        broken("measuring and drawing disagree on whether the text can be laid out");
    }
    if (!measured) {
        if (measured.error().message.empty() || advance.error().message.empty()) {
            broken("a refusal without a reason");
        }
        return 0;
    }
    if (measured->width != *advance) {
        broken("the drawn advance differs from the measured width");
    }
    for (int row = 0; row < lcdhat::panel_height; ++row) {
        for (int col = 0; col < lcdhat::panel_width; ++col) {
            const bool in_clip = col >= clip.x && col < clip.x + clip.w && row >= clip.y &&
                                 row < clip.y + clip.h;
            if (!in_clip && canvas.pixel(col, row) != 0) {
                broken("a pixel changed outside the clip");
            }
        }
    }

    const lcdhat::Result<lcdhat::Text_Coverage> line =
        lcdhat::text_coverage(text, *font, pixel_size, x, y, clip);
    if (!line) {
        broken("the coverage of a text that was drawn is refused");
    }
    if (!inside(line->area, clip) ||
        line->alpha.size() != static_cast<std::size_t>(line->area.w) * line->area.h) {
        broken("a coverage outside its clip or of the wrong size");
    }
    if (line->advance != *advance) {
        broken("the coverage's advance differs from the drawn one");
    }
    return 0;
}
