// Gui_load_font, Gui_draw_text and Gui_measure_text: the core's TrueType text (lcdhat/text.h)
// drawn onto Image through its canvas view, with the calls' messages on standard output.
#include "gui/gui_truetype.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "gui/image_canvas.h"
#include "gui/lcd_gui.h"
#include "lcdhat/text.h"

struct Gui_Font {
    lcdhat::Font font;
};

namespace {

// The drawing layer's fonts: one library for the process, and one record for each face loaded,
// kept until the process ends (the calls hand out pointers to them). The records are small; the
// faces behind them are the library's, within its bound.
struct Loaded {
    lcdhat::Font_Library library;
    std::mutex mutex;  // guards fonts
    std::map<std::pair<std::string, long>, std::unique_ptr<Gui_Font>> fonts;
};

// Freed when the program ends, with FreeType's and fontconfig's memory, after the last call.
Loaded &loaded() {
    static Loaded state;
    return state;
}

void say(const char *call, const std::string &why) {
    std::printf("%s: %s\r\n", call, why.c_str());
}

bool usable(const char *call, const char *utf8, const Gui_Font *font, int pixel_size) {
    if (font == nullptr) {
        say(call, "no font (Gui_load_font gave none)");
        return false;
    }
    if (utf8 == nullptr) {
        say(call, "no text");
        return false;
    }
    if (std::strlen(utf8) > lcdhat::max_text_bytes) {
        say(call, "text longer than " + std::to_string(lcdhat::max_text_bytes) + " bytes");
        return false;
    }
    if (pixel_size < lcdhat::min_pixel_size || pixel_size > lcdhat::max_pixel_size) {
        say(call, "pixel size " + std::to_string(pixel_size) + " is outside " +
                      std::to_string(lcdhat::min_pixel_size) + " to " +
                      std::to_string(lcdhat::max_pixel_size));
        return false;
    }
    return true;
}

}  // namespace

const Gui_Font *Gui_load_font(const char *path_or_family) {
    constexpr const char *call = "Gui_load_font";
    Loaded &state = loaded();
    lcdhat::Result<lcdhat::Font> font = path_or_family == nullptr
                                            ? state.library.default_font()
                                            : state.library.load(path_or_family);
    if (!font) {
        say(call, font.error().message);
        return nullptr;
    }
    const std::lock_guard lock{state.mutex};
    auto &record = state.fonts[{std::string{font->file()}, font->face_index()}];
    if (record == nullptr) {
        record = std::make_unique<Gui_Font>(Gui_Font{std::move(*font)});
    }
    return record.get();
}

int Gui_draw_text(int x, int y, const char *utf8, const Gui_Font *font, int pixel_size,
                  std::uint16_t color) {
    constexpr const char *call = "Gui_draw_text";
    if (!usable(call, utf8, font, pixel_size)) {
        return 0;
    }
    lcdhat::Wire_Canvas canvas = gui::image_canvas();
    const lcdhat::Result<int> advance =
        lcdhat::draw_text(canvas, x, y, utf8, font->font, pixel_size, color);
    if (!advance) {
        say(call, advance.error().message);
        return 0;
    }
    return *advance;
}

Gui_Text_Size Gui_measure_text(const char *utf8, const Gui_Font *font, int pixel_size) {
    constexpr const char *call = "Gui_measure_text";
    if (!usable(call, utf8, font, pixel_size)) {
        return {0, 0, 0};
    }
    const lcdhat::Result<lcdhat::Text_Size> size =
        lcdhat::measure_text(utf8, font->font, pixel_size);
    if (!size) {
        say(call, size.error().message);
        return {0, 0, 0};
    }
    return {size->width, size->ascent, size->descent};
}
