// The simulated board: lgpio's functions on a model of this board's wiring, keys and ST7789
// panel controller, so that the driver runs and is tested without hardware.
//
// The lgpio C functions themselves (lgGpiochipOpen, lgSpiWrite, ...) are defined by this
// library; this header is the C++ side through which tests and hatsim set the board up, move
// its keys and look at what the panel shows. The calls answer as lgpio 0.2.2 does (its results,
// error codes and side effects, such as a read claiming a line); the panel follows the
// controller's documented behaviour. The model knows nothing of the project's driver.
//
// Thread-safety: as lgpio for a program's threads. Every lgpio function and every function here
// may be called from any thread at once: each holds the board's one lock throughout (a call
// that waits on the real-time clock, in lguSleep or for an SPI transfer's time, lets it go
// meanwhile, so that the other threads' calls go on), so that the calls of several threads take
// effect one after another, each whole. on_frame's callbacks run within the call that ends a
// frame, with the board held, and may look at it through the functions here; the alerts'
// callbacks run on their own thread as lgpio's do, and may call lgpio. A program that polls a
// key from one thread is answered without the lock (lgGpioRead's quick reads, on that thread).
//
// Configuration. A program that calls lgpio without configuring the board first runs on the
// default board; where the environment names HATSIM_* settings (hatsim sets them, see below)
// they are read at the first lgpio call. A test calls hatsim::reset() first.
//
// Environment read at the first lgpio call when reset() was not called:
//   HATSIM=1              set by hatsim; without it (a program started directly) one line on
//                         standard error says that the program runs on the simulated board
//                         and how to use hatsim, and the clock runs in real time.
//   HATSIM_KEYS=FILE      key script (format: parse_key_script), read to its end, at most
//                         key_script_max_bytes
//   HATSIM_FRAMES=DIR     a PNG of each picture finished (on_picture), under the backlight's
//                         light: DIR/frame-NNNNNNNN-SSS.SSSSSSs.png (NNNNNNNN the frame number
//                         from 00000001, SSS.SSSSSS the simulated time); each written under a
//                         temporary name and then renamed
//   HATSIM_FRAMES_EVERY_WINDOW=1  with HATSIM_FRAMES: a PNG of the view after each window
//                         written instead (on_frame), lit or dark as the backlight's line is
//   HATSIM_UNTIL=SECONDS  end the run when the clock reaches this time (exit status 0)
//   HATSIM_REALTIME=1     real-time clock
//   HATSIM_TRACE=FILE     call trace, one text line per call
//   HATSIM_REPORT=FILE    "running 1" at once; the report when the run ends through
//                         HATSIM_UNTIL, at normal exit, and on SIGINT, SIGTERM, SIGHUP or
//                         SIGQUIT (where the program left them at their default action; the
//                         process then ends by the signal as it would have; where it handles
//                         one itself, as Python does SIGINT, the report of the run so far is
//                         written before its handler runs)
//   HATSIM_CHIPS=LIST     gpiochips present: comma-separated numbers, or "none" (default "0")
//   HATSIM_PI=MODEL       the gpiochips of a Raspberry Pi model (see pi_models()) instead
//   HATSIM_SPI=0|1        whether SPI device 0.0 exists (default 1)
//
// Report file (HATSIM_REPORT), one "key value" pair a line, then the warnings:
//   frames N              (pictures taken; windows written with HATSIM_FRAMES_EVERY_WINDOW=1)
//   simulated_seconds S
//   ended_at_until 1      (only when the board ended the run at HATSIM_UNTIL)
//   frames_lost N         (only when frames could not be written, with the first:)
//   frame_error FILE: REASON
//   trace_error FILE: REASON  (only when the trace file could not be all written)
//   record_error REASON   (only when HATSIM_RECORD could not be all written)
//   warnings_dropped M    (only when more warnings came than are kept, see warnings())
//   warnings N
//   warning T TEXT        (N lines, T the simulated time of the warning)
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hatsim {

// lgpio's error codes that the model returns (lgpio.h's LG_* values).
namespace error {
inline constexpr int no_handle = -4;             // LG_NO_HANDLE
inline constexpr int bad_handle = -5;            // LG_BAD_HANDLE
inline constexpr int not_permitted = -7;         // LG_NOT_PERMITTED
inline constexpr int no_memory = -18;            // LG_NO_MEMORY
inline constexpr int i2c_open_failed = -26;      // LG_I2C_OPEN_FAILED
inline constexpr int spi_open_failed = -28;      // LG_SPI_OPEN_FAILED
inline constexpr int bad_i2c_bus = -29;          // LG_BAD_I2C_BUS
inline constexpr int bad_i2c_addr = -30;         // LG_BAD_I2C_ADDR
inline constexpr int bad_i2c_flags = -32;        // LG_BAD_I2C_FLAGS
inline constexpr int bad_spi_count = -43;        // LG_BAD_SPI_COUNT
inline constexpr int spi_xfer_failed = -48;      // LG_SPI_XFER_FAILED
inline constexpr int bad_gpio_number = -73;      // LG_BAD_GPIO_NUMBER
inline constexpr int cannot_open_chip = -78;     // LG_CANNOT_OPEN_CHIP
inline constexpr int gpio_busy = -79;            // LG_GPIO_BUSY
inline constexpr int gpio_not_allocated = -80;   // LG_GPIO_NOT_ALLOCATED
inline constexpr int not_enough_memory = -82;    // LG_NOT_ENOUGH_MEMORY
inline constexpr int bad_pointer = -49;          // LG_BAD_POINTER
inline constexpr int bad_group_size = -74;       // LG_BAD_GROUP_SIZE
inline constexpr int unexpected_error = -85;     // LG_UNEGPECTED_ERROR
inline constexpr int bad_pwm_micros = -86;       // LG_BAD_PWM_MICROS
inline constexpr int not_group_leader = -87;     // LG_NOT_GROUP_LEADER
inline constexpr int spi_ioctl_failed = -88;     // LG_SPI_IOCTL_FAILED
inline constexpr int bad_gpiochip = -89;         // LG_BAD_GPIOCHIP
inline constexpr int bad_chipinfo_ioctl = -90;   // LG_BAD_CHIPINFO_IOCTL
inline constexpr int tx_queue_full = -96;        // LG_TX_QUEUE_FULL
inline constexpr int bad_pwm_freq = -102;        // LG_BAD_PWM_FREQ
inline constexpr int bad_pwm_duty = -103;        // LG_BAD_PWM_DUTY
inline constexpr int gpio_not_an_output = -104;  // LG_GPIO_NOT_AN_OUTPUT
}  // namespace error

// ---------------------------------------------------------------------------------------------
// Board set-up and clock

enum class ClockMode { simulated, realtime };

// A gpiochip as lgGpioGetChipInfo tells of it. Every chip reaches the board's lines: the model
// has one set of lines, the header's (a deliberate limit; the program uses one chip).
struct GpioChip {
    int number = 0;
    std::string label;  // the controller, "pinctrl-rp1"
    int lines = 54;
    int same_as = -1;  // a compatibility link to this chip number (gpiochip4 -> gpiochip0)
};
// A chip in BoardConfig::gpiochips that chip_labels does not describe: chip 0 a Pi 4's
// controller "pinctrl-bcm2711" (58 lines), chip 4 a Pi 5's "pinctrl-rp1" (54 lines), any other
// a "gpio-sim" of 32 lines.
GpioChip default_chip(int number);

struct BoardConfig {
    std::vector<int> gpiochips{0};      // chip numbers that exist (default: a Pi 4's chip 0)
    std::vector<GpioChip> chip_labels;  // what the chips above tell of themselves (see GpioChip)
    bool spi_present = true;            // SPI device 0, channel 0
    ClockMode clock = ClockMode::simulated;
    std::size_t trace_capacity = 20000;  // calls kept in memory; older ones are dropped
    std::string trace_file;              // empty: no trace file
    std::uint32_t noise_seed = 0x5EED;   // power-on contents of the panel's frame memory
};

// Powers the whole board up afresh: clock at 0, no handles, no lines claimed, keys up and no
// key events, panel at power-on (noise in memory, asleep), empty trace and warnings.
void reset(const BoardConfig &config = {});

// Configures the board from the HATSIM_* environment above, as the first lgpio call does when
// reset() was not called. A setting that cannot be used (an unreadable key script, a bad
// number) is reported on standard error and ends the process with status 2.
void configure_from_environment();

// Seconds since reset(), simulated or real according to the clock mode. lguTimestamp gives the
// same clock in nanoseconds (where lgpio gives the system's wall clock): a program that times
// itself with it runs on the board's time, simulated or real.
double now();

// Simulated costs: every lgpio call but lguSleep and lgSpiWrite moves the clock by call_cost;
// an SPI transfer by its bits / speed plus spi_overhead; lguSleep by its argument.
inline constexpr double call_cost = 1e-6;
inline constexpr double spi_overhead = 5e-6;

// Ends the run when the clock reaches `time`: at the first lgpio call at or after it, the stop
// handler is called. The default handler throws Stopped (for tests that run the program's loop
// in-process); hatsim's configuration writes the report and ends the process with status 0.
struct Stopped {
    double time;
};
void stop_at(double time);
void set_stop_handler(std::function<void()> handler);

// The texts of HATSIM_UNTIL and HATSIM_CHIPS, parsed as the board reads them (hatsim checks
// its options with the same functions): a non-negative, finite number of seconds; "none" or
// chip numbers from 0 to 255 separated by commas ("0", "0,4").
std::optional<double> parse_seconds(std::string_view text);
std::optional<std::vector<int>> parse_chip_list(std::string_view text);

// The Raspberry Pi models that the board can stand for (HATSIM_PI, hatsim --pi): the gpiochips
// that their kernels have, with labels and links, and the model line of their /proc/cpuinfo.
struct PiModel {
    std::string_view name;         // "pi5"
    std::string_view description;  // "Raspberry Pi 5, kernel 6.6.45 or later"
    std::string_view cpuinfo;      // /proc/cpuinfo's lines that name the model
    std::vector<GpioChip> chips;
};
const std::vector<PiModel> &pi_models();
const PiModel *find_pi_model(std::string_view name);  // null where there is none of that name
// The board's configuration for a model: its chips, the rest as `base` has it.
BoardConfig with_pi_model(BoardConfig base, const PiModel &model);

// ---------------------------------------------------------------------------------------------
// Keys

enum class Key { K1, K2, K3, K4, L, R, UP, DOWN, LEFT, RIGHT, Center };
inline constexpr std::size_t key_count = 11;

std::string_view key_name(Key key);                       // "K1" ... "UP" ... "Center"
std::optional<Key> key_from_name(std::string_view name);  // exact names as key_name gives
int key_gpio(Key key);  // K1 17, K2 18, K3 22, K4 23, L 21, R 20, UP 13, LEFT 5, RIGHT 19,
                        // DOWN 26, Center 6

// Scheduled key events at simulated (or, in real time, elapsed) times. A key's line, claimed
// as an input with the pull-up, reads 0 while the key is down and 1 while it is up.
void press(Key key, double at);
void release(Key key, double at);
// Down at `at`, up again `duration` seconds later.
void glitch(Key key, double at, double duration);
bool key_down(Key key);  // at the current time

// Key script: one event a line, "TIME press KEY", "TIME release KEY" or
// "TIME glitch KEY DURATION" with DURATION as a number and a unit (ms or s, e.g. "2ms"); TIME in
// seconds; blank lines and '#' comments are ignored. Times need not be in order. Lines end in
// LF, CR LF or a lone CR. A message quotes the offending text with any byte other than
// printable ASCII as \xHH, and at most 40 bytes of it (then "..." after the quote).
struct KeyEvent {
    double time;
    Key key;
    bool down;
};
struct ScriptError {
    int line;             // 1-based; 0 when the script's file could not be read
    std::string message;  // what is wrong, e.g. "unknown key 'K9'"; for a file, the reason
};
// A script's events in order of their lines, or none and the first fault.
struct KeyScript {
    std::optional<std::vector<KeyEvent>> events;
    ScriptError error;  // when there are no events
};
KeyScript parse_key_script(std::string_view text);
// The bounds of a script. Far above any real script (400,000 lines are about 6 MB), and what
// makes an endless input (/dev/zero, a device, a log still growing) a fault found in a moment
// instead of memory exhausted: a longer script is refused, and so is a line with more text than
// this before its comment (a valid event is a few dozen bytes; comments are not bounded but by
// the script's own bound).
inline constexpr std::size_t key_script_max_bytes = std::size_t{64} << 20;  // 64 MiB
inline constexpr std::size_t key_script_max_line = 4096;
// A script checked piece by piece as it arrives: what load_key_script reads with. Each complete
// line is parsed as it comes, and an unfinished one that can no longer become valid is refused
// at once, so that a bad line never waits for the text after it.
class KeyScriptChecker {
public:
    bool add(std::string_view piece);  // false once a line is bad
    KeyScript finish();                // the events, or the first bad line; once, at the end
    std::string take_text() { return std::move(text_); }

private:
    std::string_view event_part(std::size_t end) const;
    bool end_line(std::string_view line);
    static std::string long_line_message(std::string_view line);

    std::string text_;
    std::size_t line_start_ = 0, scan_ = 0, comment_ = std::string_view::npos;
    bool cr_pending_ = false, nul_ = false, failed_ = false;
    int number_ = 0;
    std::vector<KeyEvent> events_;
    ScriptError error_;
};
// A script read from a file, a pipe or a FIFO, in pieces and checked as it is read: a bad line
// is refused as soon as it is there (without reading further), a script past
// key_script_max_bytes as soon as it is (too_long). `text` is all of it where it was accepted.
struct KeyScriptText {
    std::string text;
    KeyScript script;  // line 0: the file could not be read (the reason) or is too long
    bool too_long = false;
};
KeyScriptText load_key_script(const std::string &path);
// The events of load_key_script(path).
KeyScript read_key_script(const std::string &path);
// A file's (or a pipe's) whole text, read to its end; none, with errno set, where it cannot be
// read (a folder included: EISDIR).
std::optional<std::string> read_whole_file(const std::string &path);
void schedule(const std::vector<KeyEvent> &events);

// ---------------------------------------------------------------------------------------------
// GPIO and SPI as the board sees them

enum class LineMode { unclaimed, input, output };
struct LineState {
    LineMode mode = LineMode::unclaimed;
    int handle = -1;   // the gpiochip handle that claimed it; another handle cannot use it
    int flags = 0;     // claim flags (LG_SET_PULL_UP for the keys); where lgpio claims the line
                       // itself (a read, write or PWM on a line not claimed so), lgpio's flags
    int level = 0;     // the level driven on the line (outputs), active-low applied; a running
                       // PWM's edges drive it too
    bool pwm = false;  // software PWM running
    double pwm_frequency = 0;  // Hz, of the PWM's setting in effect
    double pwm_duty = 0;       // percent
    int group_leader = -1;     // claimed: the first line of its claim (itself where claimed alone)
    int group_size = 0;        // claimed: the lines of that claim (1 where claimed alone)
};
LineState line(int gpio);

struct SpiState {
    bool open = false;
    int device = 0, channel = 0, speed = 0, flags = 0;
};
SpiState spi();

// ---------------------------------------------------------------------------------------------
// Trace of lgpio calls

enum class Call {
    GpiochipOpen,
    GpioClaimInput,
    GpioClaimOutput,
    GpioRead,
    GpioWrite,
    TxPwm,
    SpiOpen,
    SpiWrite,
    I2cOpen,
    Sleep,
    GroupClaimInput,
    GroupRead,
    Timestamp,
    GpiochipClose,
    GpioGetChipInfo,
    GpioGetLineInfo,
    GpioGetMode,
    GpioSetUser,
    GpioClaimAlert,
    GpioFree,
    GroupClaimOutput,
    GroupFree,
    GroupWrite,
    TxPulse,
    TxBusy,
    GpioSetDebounce,
    GpioSetWatchdog,
    GpioSetAlertsFunc,
    I2cClose,
    I2cWriteQuick,
    I2cWriteByte,
    I2cReadByte,
    I2cWriteByteData,
    I2cWriteWordData,
    I2cReadByteData,
    I2cReadWordData,
    I2cProcessCall,
    I2cWriteBlockData,
    I2cReadBlockData,
    I2cBlockProcessCall,
    I2cReadI2CBlockData,
    I2cWriteI2CBlockData,
    I2cReadDevice,
    I2cWriteDevice,
    I2cSegments,
    SpiClose,
    SpiRead,
    SpiXfer,
    ThreadStart,
    ThreadStop,
    Time,
    SbcName,
    Version,
    GetInternal,
    SetInternal,
    NotifyOpen,
    NotifyPause,
    NotifyResume,
    NotifyClose
};
std::string_view call_name(Call call);  // lgpio's name, e.g. "lgSpiWrite"

struct TraceEntry {
    double time;  // clock when the call began
    Call call;
    std::array<double, 6> args;       // the call's numeric arguments in order; unused ones 0
    int result;                       // 0 for lguSleep
    std::vector<std::uint8_t> bytes;  // lgSpiWrite: the bytes written
    int dc = -1;                      // lgSpiWrite: the level of the DC line (GPIO 25) at the time
    std::vector<int> gpios;           // lgGroupClaimInput: the lines asked for, in order
    std::uint64_t bits = 0;           // lgGroupRead: the levels read (where it succeeded);
                                      // lguTimestamp: the nanoseconds it gave
};

// The calls kept in memory, oldest first (at most trace_capacity of the newest; none where the
// board configured itself from the environment, as under hatsim: only HATSIM_TRACE's file).
std::vector<TraceEntry> trace();
std::uint64_t trace_total();  // all calls since reset, kept or dropped
void clear_trace();

// ---------------------------------------------------------------------------------------------
// The panel: ST7789 controller model and what a person sees

inline constexpr int memory_columns = 240;
inline constexpr int memory_rows = 320;
inline constexpr int view_size = 240;

struct PanelState {
    bool in_reset = false;  // reset line held low
    bool asleep = true;
    bool display_on = false;
    bool inverted = false;
    std::uint8_t madctl = 0;
    std::uint8_t colmod = 0x66;
    std::uint16_t xs = 0, xe = memory_columns - 1, ys = 0, ye = memory_rows - 1;  // window
};
PanelState panel();

// Protocol warnings (e.g. a command within 5 ms after SLPOUT), in order. The first 10,000 are
// kept; later ones are only counted (the report's warnings_dropped).
struct Warning {
    double time;
    std::string text;
};
std::vector<Warning> warnings();

std::uint64_t frames();  // full address windows written since reset
// Called after each full window (frame) has been written, with its number (from 1) and the
// time at which its last byte arrived. Callbacks add up; reset() removes them.
void on_frame(std::function<void(std::uint64_t frame, double time)> callback);

// Pictures: what the panel shows once the program has finished drawing it, as hatsim's frames
// and recordings take them. An lgpio call that sends a transfer to the panel, moves its reset
// line or changes the backlight's light is activity on the panel. A picture is finished when
// no activity has come for picture_idle seconds of board time after its last (the next call at
// or after that time takes it, and the time of its last activity is its time). A program that
// never pauses that long gets a picture at the end of the first window of a whole frame (at
// least 240 x 240 pixels) that it finishes once its activity has gone on for picture_longest
// seconds, or of any window once it has gone on for longest_picture(): picture_longest, or where
// the link is too slow to send a whole frame in 80 % of that, 1.25 times the time a whole frame
// takes (144 ms at 8 MHz), so that a page sent in many windows stays one picture. Where it
// finishes no window, at the end of the call that makes its activity twice that long (as the
// glass shows it then: a window partly sent). At the end of the run a picture still pending is taken as it stands. A picture
// that looks as the last one did (every pixel the same under the lights of the two, as
// shown_rgb gives it: dark looks as black does; the panel is dark before the first) is not
// taken again, and none is taken before the panel has
// received its first whole window (until then it shows no picture of the program's).
inline constexpr double picture_idle = 2e-3;
inline constexpr double picture_longest = 0.1;
// The longest activity before a picture is taken at a window's end, for a link of `hz` (the SPI
// clock; 0 where none is open: picture_longest).
constexpr double longest_picture(double hz) {
    constexpr double whole_frame_bits = double(view_size) * view_size * 16;
    constexpr double margin = 1.25;
    return hz > 0 && margin * whole_frame_bits / hz > picture_longest
               ? margin * whole_frame_bits / hz
               : picture_longest;
}
struct Picture {
    std::uint64_t number;                 // from 1
    double time;                          // on the board's clock
    std::span<const std::uint16_t> view;  // 240 x 240, row by row, before the backlight
    std::uint32_t light;                  // the backlight's light (sim/png.h: shown_rgb)
};
// Called with each picture taken. Callbacks add up; reset() removes them.
void on_picture(std::function<void(const Picture &)> callback);
std::uint64_t pictures_taken();  // since reset
// Takes a picture still pending, as the end of a run does.
void finish_pictures();
// The backlight's light now (0 off, 10000 full: sim/png.h's full_light).
std::uint32_t backlight_light();

// What a person holding the board sees: RGB565 of view pixel (x, y), 0 <= x, y < 240, with the
// panel's inversion, sleep, display-off and backlight taken into account.
std::uint16_t view_pixel(int x, int y);
std::vector<std::uint16_t> view();  // 240 x 240, row by row
bool write_view_png(const std::string &path);

}  // namespace hatsim
