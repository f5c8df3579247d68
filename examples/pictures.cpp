// Example: pictures from files. A picture fitted into a box (shrunk or grown, aspect kept,
// centred; the box is outlined so that the part it leaves shows), and a second picture at its
// own size, blended by its alpha over what is there and clipped at the frame's edge.
//
//   lcdhat_pictures PICTURE [OVERLAY]     PNG, JPEG or BMP files
//
// Without the board, run it on the simulated board:
//   hatsim --frames frames --until 3 -- ./lcdhat_pictures photo.jpg badge.png
//
// Console: "shown" at the end; a line on standard error for each picture that could not be
// shown, and then the exit status is 1.
#include <cstdint>
#include <cstdio>
#include <string>

#include "lcdhat/board.h"
#include "lcdhat/canvas.h"
#include "lcdhat/panel.h"
#include "lcdhat/picture.h"

namespace {

constexpr std::uint16_t backdrop = 0x18C6;  // dark grey
constexpr std::uint16_t box_line = 0xFD20;  // orange

// The fitted picture's box, and where the overlay goes: over the box's corner and past the
// frame's right edge.
constexpr lcdhat::Rect box{10, 10, 220, 150};
constexpr int overlay_x = 150, overlay_y = 120;

void say(const std::string &what, const lcdhat::Error &error) {
    std::fprintf(stderr, "lcdhat_pictures: %s: %s\n", what.c_str(), error.message.c_str());
}

// The picture scaled to fit the box, aspect kept, centred in it.
bool draw_fitted(lcdhat::Canvas &canvas, const char *path, lcdhat::Rect into) {
    const auto picture = lcdhat::load_picture(path);
    if (!picture) {
        say(path, picture.error());
        return false;
    }
    const auto size = lcdhat::fitted_size(picture->width, picture->height, into.w, into.h);
    const int x = into.x + (into.w - size.width) / 2, y = into.y + (into.h - size.height) / 2;
    if (size.width == picture->width && size.height == picture->height) {
        lcdhat::draw_picture(canvas, *picture, x, y);
    } else {
        lcdhat::draw_picture(canvas, lcdhat::resize(*picture, size.width, size.height), x, y);
    }
    return true;
}

bool draw_at(lcdhat::Canvas &canvas, const char *path, int x, int y) {
    const auto picture = lcdhat::load_picture(path);
    if (!picture) {
        say(path, picture.error());
        return false;
    }
    lcdhat::draw_picture(canvas, *picture, x, y);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: lcdhat_pictures PICTURE [OVERLAY]\n");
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

    lcdhat::Canvas canvas;  // upright, as the board is held
    canvas.fill(backdrop);
    // One pixel around the box.
    canvas.draw_rect({box.x - 1, box.y - 1, box.w + 2, box.h + 2}, box_line);
    bool all_shown = draw_fitted(canvas, argv[1], box);
    if (argc > 2) {
        all_shown = draw_at(canvas, argv[2], overlay_x, overlay_y) && all_shown;
    }
    if (const auto sent = panel->write(canvas.pixels(), canvas.take_damage()); !sent) {
        say("sending the frame", sent.error());
        return 1;
    }
    std::printf("shown\n");
    return all_shown ? 0 : 1;
}
