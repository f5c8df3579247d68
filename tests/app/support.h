// Helpers for the tests of the key panel, the demo and hatsim: running a program as a child
// process, temporary folders, the frames that hatsim writes, and the key-test screen as the
// board's key table lays it out.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "sim/sim.h"

namespace apptest {

namespace fs = std::filesystem;

inline constexpr int view = hatsim::view_size;

// A program of the build folder (lcdhat_demo, hatsim) and a file of the source tree.
std::string built(std::string_view name);
std::string source(std::string_view name);

// A fresh empty folder, removed with everything in it at the end of the scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const fs::path &path() const { return path_; }
    fs::path operator/(std::string_view name) const { return path_ / name; }

private:
    fs::path path_;
};

void write_file(const fs::path &file, std::string_view text);

struct RunResult {
    int status = -1;  // exit status, or 128 + the signal that ended it
    std::string out;  // standard output, byte for byte
    std::string err;  // standard error
};
// Starts argv[0] (a path) in the folder cwd with its standard input from /dev/null, standard
// output and error to the given files, and the environment of the test plus `env`
// ("NAME=VALUE"); does not wait. wait_for waits and gives the exit status, 128 + the signal
// that ended it, or -1.
pid_t start(const std::vector<std::string> &argv, const fs::path &cwd, const fs::path &out_file,
            const fs::path &err_file, const std::vector<std::string> &env = {});
int wait_for(pid_t pid);

// Runs argv[0] (a path) in the folder cwd with its standard input from /dev/null, the
// environment of the test plus `env` ("NAME=VALUE"), and waits for it.
RunResult run(const std::vector<std::string> &argv, const fs::path &cwd,
              const std::vector<std::string> &env = {});

// The frames hatsim wrote to a folder, by number: frame-NNNN-SSS.SSSSSSs.png.
struct Frame {
    int number;
    double time;  // simulated seconds
    fs::path file;
};
std::vector<Frame> frames_in(const fs::path &dir);

// A picture as RGB565 values, row by row, 240 x 240.
using Picture = std::vector<std::uint16_t>;
Picture read_png(const fs::path &file);
// A 24-bit BMP of 240 x 240 as RGB565, row by row from the top.
Picture read_bmp24(const fs::path &file);
Picture filled(std::uint16_t color);

// Pixels that differ, with the first few listed, for readable failures.
std::string differences(const Picture &actual, const Picture &expected);

// What the board's model check finds here: the demo's second console line.
bool runs_on_pi5();
std::string model_line();  // "open pi 5 gpiochip\n" or "open pi gpiochip\n"

// The default board with these gpiochips: {0, 4} lets the model check pick either.
hatsim::BoardConfig board_with_chips(std::vector<int> chips);

// The key table of the key-test screen, in polling order.
struct KeyDef {
    hatsim::Key key;
    std::string_view press_line;   // with its CR LF
    std::uint16_t x1, y1, x2, y2;  // the rectangle's corners as Gui_draw_rectangle takes them
};
inline constexpr std::array<KeyDef, 11> keys{{
    {hatsim::Key::K1, "K1 Press\r\n", 170, 60, 210, 80},
    {hatsim::Key::K2, "K2 Press\r\n", 150, 100, 170, 140},
    {hatsim::Key::K3, "K3 Press\r\n", 210, 100, 230, 140},
    {hatsim::Key::K4, "K4 Press\r\n", 170, 160, 210, 180},
    {hatsim::Key::L, "L Press\r\n", 30, 10, 70, 30},
    {hatsim::Key::R, "R Press\r\n", 170, 10, 210, 30},
    {hatsim::Key::UP, "UP Press\r\n", 40, 70, 80, 90},
    {hatsim::Key::LEFT, "LEFT Press\r\n", 10, 100, 30, 140},
    {hatsim::Key::RIGHT, "RIGHT Press\r\n", 90, 100, 110, 140},
    {hatsim::Key::DOWN, "DOWN Press\r\n", 40, 150, 80, 170},
    {hatsim::Key::Center, "Center Press\r\n", 40, 100, 80, 140},
}};
const KeyDef &key_def(hatsim::Key key);

// The key-test screen with the given keys held (green) and the others at rest (black): a filled
// rectangle with dot size 1 covers the pixel columns x1 - 1 to x2 - 1 and rows y1 - 1 to y2 - 2.
Picture key_screen(const std::vector<hatsim::Key> &held = {});

// The keys whose rectangle is green in a picture (by the colour at its centre).
std::vector<hatsim::Key> green_keys(const Picture &picture);

std::string names(const std::vector<hatsim::Key> &keys);

}  // namespace apptest
