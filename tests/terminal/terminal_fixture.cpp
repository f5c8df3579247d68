// The program that the terminal tests run under hatsim --terminal: one picture of smooth
// gradients (thousands of colours, so that averaging shows), one line on standard output and one
// on standard error, then a key loop that prints "NAME Press" and "NAME Release" for UP,
// Center and K1 and shows a held key as a green square. With the argument "crash" it aborts
// once the picture is shown.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/cx_lgpio.h"
#include "gui/lcd_gui.h"
#include "lcd/lcd_1inch3.h"

namespace {

struct KeyLine {
    const char *name;
    int gpio;
    std::uint16_t x;  // the left edge of its square
};
constexpr KeyLine keys[] = {{"UP", 13, 20}, {"Center", 6, 100}, {"K1", 17, 180}};
constexpr std::uint16_t square_top = 100, square_side = 40;
constexpr int level_pressed = 0;  // the inputs have the pull-up on
constexpr std::uint32_t poll_ms = 5;

std::uint16_t rgb565(unsigned r, unsigned g, unsigned b) {
    return static_cast<std::uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

void draw_gradient() {
    for (unsigned y = 0; y < 240; ++y) {
        for (unsigned x = 0; x < 240; ++x) {
            Gui_set_pix(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y),
                        rgb565(x * 255 / 239, y * 255 / 239, (x + y) * 255 / 478));
        }
    }
}

void square(const KeyLine &k, std::uint16_t colour) {
    for (std::uint16_t y = square_top; y < square_top + square_side; ++y) {
        for (std::uint16_t x = k.x; x < k.x + square_side; ++x) {
            Gui_set_pix(x, y, colour);
        }
    }
}

}  // namespace

int main(int argc, char **argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Image_Init(240, 240, 0);
    Lgpio_export();
    Lcd_Init();
    draw_gradient();
    Display(Image.buf);
    std::printf("fixture ready\n");
    std::fprintf(stderr, "fixture says this on standard error\n");
    if (argc > 1 && std::strcmp(argv[1], "crash") == 0) {
        std::abort();
    }
    bool held[3] = {};
    for (const KeyLine &k : keys) {
        Lgpio_set_pinmode(k.gpio, 0);
    }
    for (;;) {
        for (std::size_t i = 0; i < 3; ++i) {
            const bool down = Lgpio_read_pin(keys[i].gpio) == level_pressed;
            if (down != held[i]) {
                held[i] = down;
                if (down) {
                    square(keys[i], GREEN);
                } else {
                    draw_gradient();
                }
                Display(Image.buf);
                std::printf("%s %s\n", keys[i].name, down ? "Press" : "Release");
            }
        }
        delay(poll_ms);
    }
}
