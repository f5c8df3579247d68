// The board: the header's GPIO chip, the lines a program claims on it, the SPI device, software
// PWM, and the board's clock and sleep. The only code of the library that calls lgpio.
//
//   auto board = lcdhat::Board::open();            // Result<Board>
//   if (!board) return report(board.error());
//   board->claim_output(25);
//
// A Board owns what it opened: its destructor (or close()) closes SPI and the chip, which gives
// up every line claimed on it and stops their PWM. It moves, it does not copy. Panel and Keys
// hold it through a std::shared_ptr (Board::open_shared), so that it lives as long as the last
// of them.
//
// The clock is lgpio's (lguTimestamp) and so is the sleep (lguSleep): on a Raspberry Pi the
// system's real-time clock, on the simulated board its own clock, simulated or real, so that a
// program timed by the Board runs on the board's time under hatsim.
//
// Every lgpio refusal comes back as an Error with Errc::board (or busy / not_found where that
// is what lgpio said), lgpio's code in Error::lgpio and its text (lguErrorText) in the message.
// Where SPI does not open, or a line is busy, while the kernel's display driver has the panel
// (lcdhat-setup kernel), the Error is Errc::kernel_driver with the way back as its message
// (kernel_route_message()), told once to BoardOptions::log as a warning.
//
// Thread-safety: every call may come from any thread. Claims, releases, PWM, opening SPI or
// I2C and close() hold the Board's one mutex through their lgpio call. read(), read_group(),
// read_past(), write() and spi_write() take no lock (a key loop makes millions of reads): they load the
// handle as it stands, so one that races a close() on another thread fails with closed or with
// lgpio's bad-handle error; do not close a Board that other threads still use. sleep() and
// now_ns() touch nothing of the Board. A moved-from Board answers every call with
// Errc::closed.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "board/export.h"
#include "lcdhat/error.h"
#include "lcdhat/model.h"

namespace lcdhat {

struct BoardOptions {
    // Where the model is read: root/proc/device-tree/model, else root/proc/cpuinfo; and where
    // lcdhat-setup's block in config.txt and the panel's DRM device are looked for when SPI or
    // a line is refused (lcdhat/kernel_route.h).
    std::filesystem::path root = "/";
    // The model's name, where the program knows it (read_model is then not asked).
    std::optional<std::string> model;
    // The family, where the program has found it some other way (neither `model` nor the files
    // are then looked at).
    std::optional<PiFamily> family;
    // Told which chip was taken where it was not the first one tried. Empty: silent.
    Log log;
};

// The chip that Board::open took: its number, its label, and the model it was chosen for.
struct ChipInfo {
    int number = -1;
    std::string label;  // "pinctrl-rp1"; empty where the chip gave none
    std::string model;  // the board's model; empty where none could be read
    int first = -1;     // the chip tried first for the model (number, where it was taken)
    // Why the chip tried first was not taken, where it was not: "gpiochip4 is
    // gpio-brcmstb@107d508500, not the header's pinctrl-rp1". Empty where it was taken.
    std::string passed_over;
};

// What one read of a group gives: bit i is the level of the group's line i (as claim_inputs
// listed them), `lines` how many lines the group has.
struct GroupLevels {
    std::uint64_t bits = 0;
    int lines = 0;
};

class LCDHAT_API Board {
public:
    // Opens the GPIO chip that is the header's controller, told by its label: on a Pi 5
    // (Pi 500, Compute Module 5) pinctrl-rp1, gpiochip4 tried first; on earlier models
    // pinctrl-bcm2711 or pinctrl-bcm2835, gpiochip0 first (where a chip gives no label, chip 0
    // is taken); on a board whose model is unknown any of the three, chip 0 first. Then chips 0
    // to 31. Every chip opened and not taken is closed again. not_found where no chip is the
    // header's, with the chips there are in the message, and in Error::lgpio the error of
    // opening the chip tried first (LG_CANNOT_OPEN_CHIP, -78, where that one opened).
    static Result<Board> open(const BoardOptions &options = {});
    static Result<std::shared_ptr<Board>> open_shared(const BoardOptions &options = {});

    // A Board over a GPIO chip handle that the program opened through lgpio itself
    // (lgGpiochipOpen), and SPI where it has opened that too (-1: not open). It closes nothing,
    // neither these nor what is opened through it later (SPI, I2C): they stay the program's.
    // Negative chip handles are kept as they are, and the calls then go to lgpio with them and
    // return lgpio's error.
    static Board attach(int chip_handle, int spi_handle = -1);

    Board(Board &&other) noexcept;
    Board &operator=(Board &&other) noexcept;
    Board(const Board &) = delete;
    Board &operator=(const Board &) = delete;
    ~Board();

    // Closes SPI and the chip where the Board opened them; later calls fail with closed.
    void close();
    bool is_open() const;

    ChipInfo chip() const;
    int chip_handle() const;  // lgpio's handle, -1 once closed
    int spi_handle() const;   // -1 while SPI is not open

    // Lines. An output starts at `level`; inputs have the pull-up where asked. A line that
    // something else holds fails with busy.
    Result<void> claim_output(int line, int level = 0);
    Result<void> claim_input(int line, bool pull_up = true);
    // One claim of several inputs, read together with read_group; the first line leads.
    Result<void> claim_inputs(std::span<const int> lines, bool pull_up = true);
    // Gives a line (or a whole group, by its leader) back. unsupported where the lgpio at hand
    // has no call for it (the simulated board): the line then stays claimed until close().
    Result<void> release(int line);

    // The level, 0 or 1.
    Result<int> read(int line);
    // The same read for loops that make millions of them: the level, or lgpio's error code
    // (negative; LG_BAD_HANDLE, -5, where the Board is closed), with no message made.
    int read_level(int line) const;
    // That read on a chip handle that the caller keeps itself (the compatibility layer's
    // Gpio_handle), with no Board to look through.
    static int read_level_on(int chip_handle, int line);
    Result<GroupLevels> read_group(int leader);
    // Where the board is hatsim's simulated one (reads_past()): the levels the lines had at the
    // board's time at_ns (now_ns()'s nanoseconds, not after now), bit i for lines[i], read
    // without a call's cost and left out of the trace; at most 64 lines, each claimed on this
    // Board. unsupported on any other board. What lcdhat::Keys samples on the simulated board.
    Result<std::uint64_t> read_past(std::span<const int> lines, std::uint64_t at_ns) const;
    static bool reads_past();
    Result<void> write(int line, int level);
    // Software PWM without end; a duty of 0 stops it.
    Result<void> pwm(int line, double frequency_hz, double duty_percent);

    // SPI with flags 0 (mode 0). Opening again closes the device opened before.
    Result<void> open_spi(int device, int channel, int speed_hz);
    // One transfer of the bytes, 1 to 65536 of them (lgpio's bound).
    Result<void> spi_write(std::span<const std::uint8_t> bytes);
    int spi_speed() const;  // the speed SPI was opened with; 0 while not open

    // An I2C device with flags 0; its handle. The Board closes it with the rest.
    Result<int> open_i2c(int bus, int address);

    // The board's clock in nanoseconds, and a sleep on it. Neither needs the chip: they work
    // on a closed or moved-from Board too.
    std::uint64_t now_ns() const;
    void sleep(std::chrono::nanoseconds duration) const;

    // lgpio's text for one of its error codes (Error::lgpio).
    static const char *error_text(int lgpio_code);

private:
    struct State;
    explicit Board(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace lcdhat
