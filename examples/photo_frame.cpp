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
// Console: "photo I/N: NAME" each time a picture is shown. A picture that cannot be shown is said
// on standard error, and a line on the screen says so too. With no picture in the folder it says
// so on standard error and ends with status 1; so it does where the board, the panel or the keys
// cannot be had.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "lcdhat/board.h"
#include "lcdhat/canvas.h"
#include "lcdhat/keys.h"
#include "lcdhat/panel.h"
#include "lcdhat/picture.h"
#include "lcdhat/text.h"

namespace {

namespace fs = std::filesystem;

constexpr int screen = 240;
// The caption's strip at the bottom, and the picture's box above it.
constexpr int caption_h = 24, caption_text_px = 16, caption_margin = 4;
constexpr int picture_h = screen - caption_h;
constexpr std::uint16_t black = 0x0000;
constexpr std::uint16_t caption_ink = 0xFFFF, caption_ground = 0x2104;  // white on dark grey
constexpr std::uint16_t failed_ink = 0xF800;                            // red

void say(const std::string &what, const lcdhat::Error &error) {
    std::fprintf(stderr, "lcdhat_photo_frame: %s: %s\n", what.c_str(), error.message.c_str());
}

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

// Text of the caption; nothing where no font could be had.
struct Captions {
    std::optional<lcdhat::Font> font;

    int width(const std::string &text) const {
        if (!font) {
            return 0;
        }
        return lcdhat::measure_text(text, *font, caption_text_px)
            .value_or(lcdhat::Text_Size{})
            .width;
    }
    void draw(lcdhat::Canvas &canvas, int x, int y, const std::string &text,
              std::uint16_t ink) const {
        if (font) {
            lcdhat::draw_text(canvas, x, y, text, *font, caption_text_px, ink);
        }
    }
};

// The picture fitted into the box (aspect kept, centred); the error where it cannot be shown.
lcdhat::Result<void> draw_fitted(lcdhat::Canvas &canvas, const fs::path &file, lcdhat::Rect box) {
    const auto picture = lcdhat::load_picture(file.string());
    if (!picture) {
        return std::unexpected(picture.error());
    }
    const auto size = lcdhat::fitted_size(picture->width, picture->height, box.w, box.h);
    const int x = box.x + (box.w - size.width) / 2, y = box.y + (box.h - size.height) / 2;
    if (size.width == picture->width && size.height == picture->height) {
        lcdhat::draw_picture(canvas, *picture, x, y);
    } else {
        lcdhat::draw_picture(canvas, lcdhat::resize(*picture, size.width, size.height), x, y);
    }
    return {};
}

// The whole screen for picture `index`: the picture fitted into its box, the caption under it;
// then what changed is sent.
void show(lcdhat::Panel &panel, lcdhat::Canvas &canvas, const Captions &captions,
          const std::vector<fs::path> &files, std::size_t index) {
    const fs::path &file = files[index];
    const std::string name = file.filename().string();
    const std::string place = std::to_string(index + 1) + "/" + std::to_string(files.size());
    canvas.fill(caption_ground);
    canvas.fill_rect({0, 0, screen, picture_h}, black);
    if (const auto shown = draw_fitted(canvas, file, {0, 0, screen, picture_h}); !shown) {
        say(file.string(), shown.error());
        captions.draw(canvas, caption_margin, picture_h / 2 - caption_text_px,
                      "cannot show this picture", failed_ink);
    }
    const int text_y = picture_h + (caption_h - caption_text_px) / 2 - 1;
    captions.draw(canvas, screen - caption_margin - captions.width(place), text_y, place,
                  caption_ink);
    // The name is drawn after the place and clipped by nothing but the screen: a long name runs
    // under the place rather than being cut to a guess at its width.
    captions.draw(canvas, caption_margin, text_y, name, caption_ink);
    if (const auto sent = panel.write_changes(canvas.pixels()); !sent) {
        say("sending the frame", sent.error());
    }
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
    auto board = lcdhat::Board::open_shared();
    if (!board) {
        say("board", board.error());
        return 1;
    }
    auto panel = lcdhat::Panel::open(*board);
    if (!panel) {
        say("panel", panel.error());
        return 1;
    }
    auto keys = lcdhat::Keys::open(*board);
    if (!keys) {
        say("keys", keys.error());
        return 1;
    }
    const lcdhat::Font_Library fonts;
    Captions captions;
    if (auto font = fonts.default_font()) {
        captions.font = std::move(*font);
    } else {
        say("font", font.error());  // the pictures are shown without their captions
    }

    lcdhat::Canvas canvas;  // upright, as the board is held
    const std::vector<fs::path> files = pictures_in(folder);
    if (files.empty()) {
        canvas.fill(black);
        captions.draw(canvas, caption_margin, picture_h / 2, "No pictures here", caption_ink);
        (void)panel->write_changes(canvas.pixels());
        std::fprintf(stderr, "lcdhat_photo_frame: no PNG, JPEG or BMP pictures in %s\n",
                     folder.c_str());
        return 1;
    }

    std::size_t index = 0;
    show(*panel, canvas, captions, files, index);
    const int timeout_ms = advance_s > 0 ? advance_s * 1000 : -1;
    for (;;) {
        const auto event = keys->wait(timeout_ms);
        if (!event) {
            say("keys", event.error());
            return 1;
        }
        if (!*event) {
            index = (index + 1) % files.size();  // the slide show's own turn
        } else if ((*event)->action != lcdhat::KeyAction::press &&
                   (*event)->action != lcdhat::KeyAction::repeat) {
            continue;
        } else if ((*event)->key == lcdhat::Key::K2 || (*event)->key == lcdhat::Key::RIGHT) {
            index = (index + 1) % files.size();
        } else if ((*event)->key == lcdhat::Key::K1 || (*event)->key == lcdhat::Key::LEFT) {
            index = (index + files.size() - 1) % files.size();
        } else {
            continue;
        }
        show(*panel, canvas, captions, files, index);
    }
}
