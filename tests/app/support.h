// Helpers of the key panel's, the demo's and hatsim's tests only: the programs of the build
// folder, the frames hatsim writes, the demo's bitmap, the model line, and the key-test screen.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "sim/sim.h"
#include "tests/support/picture.h"

namespace apptest {

namespace fs = std::filesystem;
using testsupport::Picture;

inline constexpr int view = hatsim::view_size;

// A program of the build folder (lcdhat_demo, hatsim) and a file of the source tree.
std::string built(std::string_view name);
std::string source(std::string_view name);

// The frames hatsim wrote to a folder, by number: frame-NNNNNNNN-SSS.SSSSSSs.png.
struct Frame {
    int number;
    double time;  // simulated seconds
    fs::path file;
};
std::vector<Frame> frames_in(const fs::path &dir);

// The backlight's PWM duty that the demo's API and the core set (percent): the frames of the
// programs under test show their pictures under it.
inline constexpr int program_duty = 90;

// One 8-bit channel of a frame under the backlight at `duty` percent: the value times the duty,
// rounded to the nearest with halves up.
constexpr unsigned lit(unsigned value, int duty) {
    return (value * unsigned(duty) * 2 + 100) / 200;
}

// The picture that the panel held, in RGB565, from a frame's PNG that shows it under the
// backlight at `duty` percent (at 25 % and above every level of RGB565 stays apart, so the
// picture comes back exactly): 0 x 0 where the file cannot be read, or where a pixel is no
// colour of the panel's at that duty.
Picture read_frame(const fs::path &file, int duty = program_duty);
// A 24-bit BMP of 240 x 240 as RGB565, row by row from the top; 0 x 0 where it is not one.
Picture read_bmp24(const fs::path &file);
// Bytes that went over SPI between two simulated times, from a trace file hatsim wrote.
std::size_t link_bytes(const fs::path &trace, double from, double to);

// The whole view in one colour.
Picture filled(std::uint16_t color);

// What the board's model check finds here: the demo's second console line.
bool runs_on_pi5();
std::string model_line();  // "open pi 5 gpiochip\n" or "open pi gpiochip\n"

// The keys of the key-test screen, in polling order, with their rectangles.
struct KeyDef {
    hatsim::Key key;
    std::uint16_t x1, y1, x2, y2;  // the rectangle's corners as Gui_draw_rectangle takes them
};
inline constexpr std::array<KeyDef, 11> keys{{
    {hatsim::Key::K1, 170, 60, 210, 80},
    {hatsim::Key::K2, 150, 100, 170, 140},
    {hatsim::Key::K3, 210, 100, 230, 140},
    {hatsim::Key::K4, 170, 160, 210, 180},
    {hatsim::Key::L, 30, 10, 70, 30},
    {hatsim::Key::R, 170, 10, 210, 30},
    {hatsim::Key::UP, 40, 70, 80, 90},
    {hatsim::Key::LEFT, 10, 100, 30, 140},
    {hatsim::Key::RIGHT, 90, 100, 110, 140},
    {hatsim::Key::DOWN, 40, 150, 80, 170},
    {hatsim::Key::Center, 40, 100, 80, 140},
}};

// The console line of a press, with its CR LF: the key by the board's name for it.
std::string press_line(hatsim::Key key);

// The key-test screen with the given keys held (green) and the others at rest (black): a filled
// rectangle with dot size 1 covers the pixel columns x1 - 1 to x2 - 1 and rows y1 - 1 to y2 - 2.
Picture key_screen(const std::vector<hatsim::Key> &held = {});

// The keys whose rectangle is green in a picture (by the colour at its centre).
std::vector<hatsim::Key> green_keys(const Picture &picture);

// The keys by name, separated by spaces; "(none)" for none.
std::string names(const std::vector<hatsim::Key> &keys);

}  // namespace apptest
