// Example: one screen of TrueType text, the picture of the README's section on it. Fonts by
// family name and by default, sizes from 10 to 30 pixels, kerning, text blended over colours,
// a line clipped at the edge, Chinese from the fallback font and a byte that is not UTF-8; then
// the frame is sent and the program ends.
//
// Without the board, run it on the simulated board:
//   hatsim --frames frames -- ./lcdhat_text_sample
//
// Console: nothing, unless something fails: then one line on standard error saying what, and
// exit status 1.
#include <cstdint>
#include <cstdio>
#include <string>

#include "lcdhat/board.h"
#include "lcdhat/canvas.h"
#include "lcdhat/panel.h"
#include "lcdhat/text.h"

namespace {

constexpr std::uint16_t white = 0xFFFF, black = 0x0000, red = 0xF800, green = 0x07E0, blue = 0x001F,
                        yellow = 0xFFE0;
constexpr std::uint16_t navy = 0x10A8, orange = 0xFC00, teal = 0x0410;

int failed(const std::string &what, const lcdhat::Error &error) {
    std::fprintf(stderr, "lcdhat_text_sample: %s: %s\n", what.c_str(), error.message.c_str());
    return 1;
}

// What the text takes; all 0 where it cannot be laid out (draw_text then draws nothing).
lcdhat::Text_Size measure(const std::string &text, const lcdhat::Font &font, int size) {
    return lcdhat::measure_text(text, font, size).value_or(lcdhat::Text_Size{});
}

}  // namespace

int main() {
    auto board = lcdhat::Board::open_shared();
    if (!board) {
        return failed("board", board.error());
    }
    auto panel = lcdhat::Panel::open(*board);
    if (!panel) {
        return failed("panel", panel.error());
    }
    const lcdhat::Font_Library fonts;
    const auto sans = fonts.default_font();  // the default sans-serif face
    const auto bold = fonts.load("DejaVu Sans:bold");
    const auto serif = fonts.load("DejaVu Serif");
    for (const auto *font : {&sans, &bold, &serif}) {
        if (!*font) {
            return failed("font", font->error());
        }
    }

    lcdhat::Canvas canvas;  // upright, as the board is held
    canvas.fill(white);
    canvas.fill_rect({0, 0, 240, 43}, navy);
    // (x, y) is the left end of the ascender line; the advance says where the next text goes.
    const int x = 8 + lcdhat::draw_text(canvas, 8, 6, "lcdhat ", *bold, 28, white).value_or(0);
    // On the same baseline: each font's ascent is its baseline's depth below its y.
    const int baseline = 6 + measure("", *bold, 28).ascent;
    lcdhat::draw_text(canvas, x, baseline - measure("", *serif, 20).ascent, "TrueType", *serif, 20,
                      yellow);

    int y = 50;
    for (const int size : {10, 13, 16, 20}) {
        const std::string line = std::to_string(size) + " px: AVATAR Wolf, To Ty";
        lcdhat::draw_text(canvas, 6, y, line, *sans, size, black);
        const lcdhat::Text_Size measured = measure(line, *sans, size);
        y += measured.ascent + measured.descent;  // the next line right below
    }

    // Blended with what the canvas holds: no background is painted.
    canvas.fill_rect({0, 134, 80, 35}, red);
    canvas.fill_rect({80, 134, 80, 35}, green);
    canvas.fill_rect({160, 134, 80, 35}, blue);
    lcdhat::draw_text(canvas, 10, 136, "Over colours", *bold, 30, white);

    lcdhat::draw_text(canvas, 6, 176,
                      "Fallback: \xe4\xbd\xa0\xe5\xa5\xbd\xef\xbc\x8c\xe4\xb8\x96\xe7\x95\x8c",
                      *sans, 18, teal);
    lcdhat::draw_text(canvas, 6, 200, "Bad byte \xff kept going", *sans, 16, orange);
    lcdhat::draw_text(canvas, 150, 218, "clipped at the edge", *serif, 18,
                      navy);  // runs off the right

    if (const auto sent = panel->write(canvas.pixels(), canvas.take_damage()); !sent) {
        return failed("sending the frame", sent.error());
    }
    return 0;
}
