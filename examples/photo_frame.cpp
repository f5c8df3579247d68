// Example: a photo frame. It shows the pictures of a folder (PNG, JPEG and BMP files, in the
// order of their names) one at a time, each fitted to the screen above a caption with its name
// and place in TrueType text; the keys turn them, and a held key keeps turning.
//
//   lcdhat_photo_frame [FOLDER [SECONDS]]
//     FOLDER   where the pictures are (default: the current folder)
//     SECONDS  turn to the next picture after this long without a key (default 0: never)
//
//   K2 or RIGHT: the next picture; K1 or LEFT: the one before (both wrap around).
//
// Without the board, run it on the simulated board:
//   hatsim --window -- ./lcdhat_photo_frame ~/Pictures
//
// Console: the start-up lines of the library, then "photo I/N: NAME" each time a picture is
// shown. A picture that cannot be shown leaves its message and a line on the screen saying so.
// With no picture in the folder it says so and ends with status 1.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "board/cx_lgpio.h"
#include "gui/lcd_gui.h"
#include "keys/keys.h"
#include "lcd/lcd_1inch3.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t rotate_half_turn = 2;  // upright as the board is held
constexpr int screen = 240;
// The caption's strip at the bottom, and the picture's box above it.
constexpr int caption_h = 24, caption_text_px = 16, caption_margin = 4;
constexpr int picture_h = screen - caption_h;
constexpr std::uint16_t caption_ink = WHITE, caption_ground = 0x2104;  // a dark grey
constexpr std::uint16_t failed_ink = RED;

bool is_picture_name(const fs::path &file) {
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".bmp";
}

std::vector<fs::path> pictures_in(const fs::path &folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder, ec)) {
        if (entry.is_regular_file(ec) && is_picture_name(entry.path())) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The whole screen for picture `index`: the picture fitted into its box, the caption under it.
void show(const std::vector<fs::path> &files, std::size_t index, const Gui_Font *font) {
    const fs::path &file = files[index];
    const std::string name = file.filename().string();
    const std::string place = std::to_string(index + 1) + "/" + std::to_string(files.size());
    // The caption's ground everywhere, then black over the picture's box (rows 0 to picture_h - 1:
    // a filled rectangle's dots sit one row and column before its corners).
    Gui_Clear(caption_ground);
    Gui_draw_rectangle(1, 1, screen, picture_h + 1, BLACK, 1, gui::filled);
    if (Gui_show_image_fit(file.c_str(), 0, 0, screen, picture_h) != 0) {
        Gui_draw_text(caption_margin, picture_h / 2 - caption_text_px, "cannot show this picture",
                      font, caption_text_px, failed_ink);
    }
    const int text_y = picture_h + (caption_h - caption_text_px) / 2 - 1;
    const int place_w = Gui_measure_text(place.c_str(), font, caption_text_px).width;
    Gui_draw_text(screen - caption_margin - place_w, text_y, place.c_str(), font, caption_text_px,
                  caption_ink);
    // The name is drawn after the place and clipped by nothing but the screen: a long name runs
    // under the place rather than being cut to a guess at its width.
    Gui_draw_text(caption_margin, text_y, name.c_str(), font, caption_text_px, caption_ink);
    Display_Changes(Image.buf);
    std::printf("photo %s: %s\n", place.c_str(), name.c_str());
    std::fflush(stdout);
}

int seconds_argument(const char *text) {
    int seconds = -1;
    const std::string_view s = text;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), seconds);
    return ec == std::errc{} && end == s.data() + s.size() && seconds >= 0 ? seconds : -1;
}

}  // namespace

int main(int argc, char **argv) {
    const fs::path folder = argc > 1 ? argv[1] : ".";
    const int advance_s = argc > 2 ? seconds_argument(argv[2]) : 0;
    if (advance_s < 0) {
        std::fprintf(stderr, "lcdhat_photo_frame: SECONDS must be a whole number, not '%s'\n",
                     argv[2]);
        return 2;
    }
    Image_Init(screen, screen, rotate_half_turn);
    if (Lgpio_export() != 0) {
        return 1;
    }
    Lcd_Init();
    Keys_Init();
    const Gui_Font *font = Gui_load_font(nullptr);

    const std::vector<fs::path> files = pictures_in(folder);
    if (files.empty()) {
        Gui_Clear(BLACK);
        Gui_draw_text(caption_margin, picture_h / 2, "No pictures here", font, caption_text_px,
                      caption_ink);
        Display(Image.buf);
        std::printf("no PNG, JPEG or BMP pictures in %s\n", folder.c_str());
        return 1;
    }

    std::size_t index = 0;
    show(files, index, font);
    const int timeout_ms = advance_s > 0 ? advance_s * 1000 : -1;
    for (;;) {
        Key_Event e{};
        if (!Keys_wait(e, timeout_ms)) {
            index = (index + 1) % files.size();  // the slide show's own turn
            show(files, index, font);
            continue;
        }
        if (e.action != Key_Action::press && e.action != Key_Action::repeat) {
            continue;
        }
        if (e.key == Key::K2 || e.key == Key::RIGHT) {
            index = (index + 1) % files.size();
        } else if (e.key == Key::K1 || e.key == Key::LEFT) {
            index = (index + files.size() - 1) % files.size();
        } else {
            continue;
        }
        show(files, index, font);
    }
}
