// The board: the header's GPIO chip found by its label, the claimed lines, SPI, PWM and the
// board's clock, each lgpio call with its error as a value.
#include "lcdhat/board.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "board/lgpio_api.h"
#include "board/past_levels.h"
#include "lcdhat/kernel_route.h"
#include "lcdhat/model.h"

// Closing calls that the simulated board does not provide: called where lgpio has them.
#pragma weak lgSpiClose
#pragma weak lgGpioFree
#pragma weak lgGroupFree
#pragma weak lgI2cClose
extern "C" {
// A weak function that nothing defines has a null address, so close_all, open_spi and release test
// the name before they call it; without the test the call would jump to address zero.
int lgSpiClose(int handle);
int lgGpioFree(int handle, int gpio);
int lgGroupFree(int handle, int gpio);
int lgI2cClose(int handle);
}

namespace lcdhat {

namespace {

// lgpio's error codes that are told apart (lgpio.h).
constexpr int lg_spi_open_failed = -28;
// Also the code that Board::open reports when the chip tried first did open but no chip turned out
// to be the header's.
constexpr int lg_cannot_open_chip = -78;
constexpr int lg_gpio_busy = -79;

// An exclusive bound: Board::open tries chips 0 to 31. Numbers that do not exist merely fail to
// open and are skipped.
constexpr int chips_looked_at = 32;  // the Pi's kernels number their chips below 16
constexpr int pwm_offset_none = 0;
constexpr int pwm_cycles_endless = 0;
constexpr int spi_flags_none = 0;
constexpr std::size_t spi_max_count = std::size_t{1} << 16;
constexpr double ns_per_second = 1e9;

// A null text is replaced here because building a std::string from a null pointer is undefined.
std::string lgpio_text(int code) {
    const char *text = lguErrorText(code);
    return text ? text : "unknown error";
}

// Sorts lgpio's codes into the library's kinds. Codes not named here become Errc::board, and
// nothing is lost by that: lgpio_fail hands the raw number on beside the kind, so -79 gives
// Errc::busy with -79 kept in the error.
Errc errc_of(int code) {
    switch (code) {
        case lg_gpio_busy:
            return Errc::busy;
        case lg_cannot_open_chip:
        case lg_spi_open_failed:
            return Errc::not_found;
        default:
            return Errc::board;
    }
}

// "claim GPIO 25 as an output: GPIO busy (lgpio -79)"
std::unexpected<Error> lgpio_fail(const std::string &what, int code) {
    return fail(errc_of(code),
                what + ": " + lgpio_text(code) + " (lgpio " + std::to_string(code) + ")", code);
}

std::string chip_name(int number) {
    return "gpiochip" + std::to_string(number);
}

std::string gpio(int line) {
    return "GPIO " + std::to_string(line);
}

// The header's controller as a model's kernels label it.
struct Choice {
    int first;                             // the chip tried first
    std::vector<std::string_view> labels;  // labels that are the header's
    // Decides only for a chip whose info call failed; a chip that answers with some other label is
    // refused whatever this says.
    bool unlabelled_ok;                    // a chip that gives no label is taken
};

// On a Pi 5 the label must match, since a chip without one is refused there. The unknown family
// leaves the switch for the last return, which takes any of the three labels and starts at chip 0.
Choice choice_for(PiFamily family) {
    switch (family) {
        case PiFamily::pi5:
            return {4, {"pinctrl-rp1"}, false};
        case PiFamily::earlier:
            return {0, {"pinctrl-bcm2711", "pinctrl-bcm2835"}, true};
        case PiFamily::unknown:
            break;
    }
    return {0, {"pinctrl-rp1", "pinctrl-bcm2711", "pinctrl-bcm2835"}, true};
}

// The text has two meanings: the chip's label where known is true, lgpio's error text where it is
// false. Test known before comparing or showing it.
struct Label {
    bool known = false;
    std::string text;
};

Label label_of(int handle) {
    lgChipInfo_t info{};
    const int status = lgGpioGetChipInfo(handle, &info);
    if (status < 0) {
        return {false, lgpio_text(status)};
    }
    // The length is bounded by the array's size, so a label that fills the array without a
    // terminating zero is not read past its end.
    return {true, std::string(info.label, strnlen(info.label, sizeof info.label))};
}

// The whole label must be equal, not just its beginning. A chip that answers with an empty label
// counts as known and so is not taken, even where unlabelled_ok is set.
bool is_header(const Choice &c, const Label &label) {
    if (!label.known) {
        return c.unlabelled_ok;
    }
    return std::find(c.labels.begin(), c.labels.end(), label.text) != c.labels.end();
}

std::string joined(const std::vector<std::string_view> &labels) {
    std::string s;
    for (const auto label : labels) {
        s += s.empty() ? "" : " or ";
        s += label;
    }
    return s;
}

enum class Mode { output, input, group };
// A group has one entry per line, all naming the same leader: claiming 5, 6 and 13 together stores
// three entries with leader 5 and size 3. That is how release finds the whole group from any of
// its lines.
struct Claim {
    Mode mode;
    int leader;  // the group's first line; the line itself where claimed alone
    int size;    // lines in the claim
};

}  // namespace

// Lives on the heap because a mutex and atomics cannot be moved: moving a Board moves only the
// pointer. It has no destructor that closes handles, so close_all must run before a State is
// dropped.
struct Board::State {
    // Held by every call but the reads, writes and transfers, which only load the handles: a
    // key loop makes millions of reads, and a lock would cost several times what the simulated
    // board's read costs.
    mutable std::mutex mutex;
    std::atomic<int> chip = -1;
    std::atomic<int> spi = -1;
    int spi_hz = 0;
    // Filled only where the Board owns its chip; close_all closes what is listed here, so a handle
    // that belongs to the program must not be added.
    std::vector<int> i2c;  // the I2C devices opened on the Board
    bool owns_chip = true;
    bool owns_spi = true;
    std::atomic<bool> open = true;
    // Not reset by close_all: chip() still tells which chip was used after the Board is closed.
    ChipInfo info;
    std::map<int, Claim> claims;
    Log log;
    std::filesystem::path root = "/";  // where the kernel's route is looked for
    bool kernel_logged = false;

    // SPI or a line refused while the kernel's display driver has the panel (lcdhat-setup's
    // overlays): said as that, with the way back, and logged once; any other refusal as it was.
    std::unexpected<Error> or_kernel_driver(std::unexpected<Error> failed) {
        // Asked only after a refusal, so calls that succeed do not pay for looking at the system's
        // files.
        auto kernel = kernel_driver_error(root);
        if (!kernel) {
            return failed;
        }
        // The new error replaces the kind and the message, but lgpio's own code is carried over so
        // that the caller can still see what was refused.
        kernel->lgpio = failed.error().lgpio;
        // The flag is set only where there is a log, as the exchange is not reached otherwise. The
        // claims and open_spi come here with the mutex held, so the callback must not call a
        // locking method of the same Board: it would wait for itself.
        if (log && !std::exchange(kernel_logged, true)) {
            log(LogLevel::warning, kernel->message);
        }
        return std::unexpected(std::move(*kernel));
    }

    // Where the Board cannot make a call: closed.
    Result<void> usable() const {
        if (!open) {
            return fail(Errc::closed, "the board is closed");
        }
        return {};
    }
    void record(int leader, std::span<const int> lines, Mode mode) {
        for (const int line : lines) {
            claims[line] = {mode, leader, static_cast<int>(lines.size())};
        }
    }
    // Drops the lines that share this leader: after a claim of 5, 6 and 13, forget(5) removes
    // three entries. A line claimed alone is its own leader, so the same test removes just that
    // one.
    void forget(int leader) {
        std::erase_if(claims,
                      [leader](const auto &entry) { return entry.second.leader == leader; });
    }
    // The caller holds the mutex. A second call returns at once, so close() followed by the
    // destructor does not close a handle twice, by which time lgpio might have given its number to
    // something else.
    void close_all() {
        if (!open) {
            return;
        }
        open.store(false, std::memory_order_release);  // the calls without the lock see it first
        if (spi >= 0 && owns_spi && lgSpiClose) {
            lgSpiClose(spi);
        }
        for (const int handle : i2c) {
            if (lgI2cClose) {
                lgI2cClose(handle);
            }
        }
        i2c.clear();
        if (chip >= 0 && owns_chip) {
            lgGpiochipClose(chip);  // gives up every line claimed on it
        }
        // read_level loads the chip handle without testing open, so it relies on the -1 stored
        // here; the old number left in place would send its reads to a closed handle.
        spi = -1;
        chip = -1;
        spi_hz = 0;
        claims.clear();
    }
};

Board::Board(std::unique_ptr<State> state) : state_(std::move(state)) {}
Board::Board(Board &&other) noexcept = default;
// Written out because the default would delete the old State without closing its handles. The test
// for self-assignment comes first, as close() would otherwise shut the very chip that is to be
// kept.
Board &Board::operator=(Board &&other) noexcept {
    if (this != &other) {
        close();
        state_ = std::move(other.state_);
    }
    return *this;
}
Board::~Board() {
    close();
}

// Settles the family first (given, or worked out from the model's name), then opens chips one by
// one until a label fits. The chip accepted stays open in the State; those refused are closed on
// the way.
Result<Board> Board::open(const BoardOptions &options) {
    auto state = std::make_unique<State>();
    state->log = options.log;
    state->root = options.root;
    PiFamily family = PiFamily::unknown;
    if (options.family) {
        // A given family wins over a given model, and ChipInfo::model then stays empty.
        family = *options.family;
    } else {
        if (options.model) {
            state->info.model = *options.model;
        } else if (auto model = read_model(options.root)) {
            state->info.model = std::move(*model);
        }
        family = pi_family(state->info.model);
    }
    const Choice c = choice_for(family);
    state->info.first = c.first;

    // The chip tried first, then the others in order; what each one was where it is not taken.
    struct Seen {
        int number;
        std::string what;  // "gpiochip10 (gpio-brcmstb@107d508500)"
    };
    std::vector<Seen> seen;
    int first_open_error = 0;
    // The preferred chip goes in front and is left out of the loop below, so that no chip is
    // opened twice: with 4 first the order is 4, 0, 1, 2, 3, 5 and so on to 31.
    std::vector<int> order{c.first};
    for (int n = 0; n < chips_looked_at; ++n) {
        if (n != c.first) {
            order.push_back(n);
        }
    }
    for (const int number : order) {
        const int handle = lgGpiochipOpen(number);
        if (handle < 0) {
            if (number == c.first) {
                // Only the preferred chip's failure is kept for the final error; for the other
                // numbers a failure to open usually just means that there is no such chip.
                first_open_error = handle;
                state->info.passed_over =
                    chip_name(number) + " cannot be opened (" + lgpio_text(handle) + ")";
            }
            continue;
        }
        const Label label = label_of(handle);
        if (!is_header(c, label)) {
            seen.push_back({number, chip_name(number) + " (" +
                                        (label.known ? label.text : "no label: " + label.text) +
                                        ")"});
            if (number == c.first) {
                state->info.passed_over =
                    label.known ? chip_name(number) + " is " + label.text + ", not the header's " +
                                      joined(c.labels)
                                : chip_name(number) + " has no label (" + label.text + ")";
            }
            // Must come before the next chip is tried, since nothing else remembers this handle.
            lgGpiochipClose(handle);
            continue;
        }
        state->chip = handle;
        state->info.number = number;
        state->info.label = label.known ? label.text : "";
        // passed_over is filled by now: another number is reached only after the preferred chip
        // failed to open or was refused, and both paths write the reason.
        if (number != c.first && state->log) {
            state->log(LogLevel::info, state->info.passed_over + ": using " + chip_name(number) +
                                           ", the header's GPIO controller");
        }
        return Board(std::move(state));
    }
    // The preferred chip was tried out of turn, so chips seen as 4, 0, 10 are put back to 0, 4, 10
    // for the message.
    std::sort(seen.begin(), seen.end(),
              [](const Seen &a, const Seen &b) { return a.number < b.number; });
    std::string list;
    for (const Seen &s : seen) {
        list += (list.empty() ? "" : ", ") + s.what;
    }
    return fail(Errc::not_found,
                "no gpiochip is the header's " + joined(c.labels) +
                    "; chips found: " + (list.empty() ? "none that could be opened" : list),
                first_open_error < 0 ? first_open_error : lg_cannot_open_chip);
}

Result<std::shared_ptr<Board>> Board::open_shared(const BoardOptions &options) {
    auto board = open(options);
    if (!board) {
        return std::unexpected(std::move(board.error()));
    }
    // The Board is moved into the shared one, leaving the local with a null state_, so its
    // destructor closes nothing.
    return std::make_shared<Board>(std::move(*board));
}

// The State counts as open from the start, while info keeps its defaults (number -1, no label).
// The speed of an SPI handle passed in is not known here, so spi_speed() gives 0 until open_spi
// succeeds.
Board Board::attach(int chip_handle, int spi_handle) {
    auto state = std::make_unique<State>();
    state->chip = chip_handle;
    state->spi = spi_handle;
    state->owns_chip = false;
    state->owns_spi = false;
    return Board(std::move(state));
}

// Keeps the State and only empties it, so that later calls can answer "the board is closed"; a
// null state_ means moved from, and there is nothing to close.
void Board::close() {
    if (!state_) {
        return;
    }
    std::lock_guard lock(state_->mutex);
    state_->close_all();
}

bool Board::is_open() const {
    if (!state_) {
        return false;
    }
    std::lock_guard lock(state_->mutex);
    return state_->open;
}

ChipInfo Board::chip() const {
    if (!state_) {
        return {};
    }
    std::lock_guard lock(state_->mutex);
    return state_->info;
}

int Board::chip_handle() const {
    if (!state_) {
        return -1;
    }
    std::lock_guard lock(state_->mutex);
    return state_->chip;
}

int Board::spi_handle() const {
    if (!state_) {
        return -1;
    }
    std::lock_guard lock(state_->mutex);
    return state_->spi;
}

int Board::spi_speed() const {
    if (!state_) {
        return 0;
    }
    std::lock_guard lock(state_->mutex);
    return state_->spi_hz;
}

// Expands to plain statements rather than a block of its own, because the lock must live until the
// calling method returns. The open flag is tested after the lock is taken, so a close() running on
// another thread has finished before it is looked at.
#define LCDHAT_BOARD_LOCK                                      \
    if (!state_) {                                             \
        return fail(Errc::closed, "the board has been moved"); \
    }                                                          \
    std::lock_guard lock(state_->mutex);                       \
    if (auto ok = state_->usable(); !ok) {                     \
        return std::unexpected(ok.error());                    \
    }

// The calls that take no lock: closed where the Board is, else lgpio's handle as it stands.
#define LCDHAT_BOARD_HANDLE(handle)                            \
    if (!state_) {                                             \
        return fail(Errc::closed, "the board has been moved"); \
    }                                                          \
    if (!state_->open.load(std::memory_order_acquire)) {       \
        return fail(Errc::closed, "the board is closed");      \
    }                                                          \
    const int handle = state_->handle.load(std::memory_order_relaxed);

Result<void> Board::claim_output(int line, int level) {
    LCDHAT_BOARD_LOCK
    const int status = lgGpioClaimOutput(state_->chip, 0, line, level);
    // Only a busy line can be the kernel driver's doing, so other refusals go straight back
    // without a look at the system.
    if (status == lg_gpio_busy) {
        return state_->or_kernel_driver(
            lgpio_fail("claim " + gpio(line) + " as an output", status));
    }
    if (status < 0) {
        return lgpio_fail("claim " + gpio(line) + " as an output", status);
    }
    const std::array<int, 1> one{line};
    // Recorded only after lgpio has agreed, so that release does not try to free a line this Board
    // failed to get.
    state_->record(line, one, Mode::output);
    return {};
}

Result<void> Board::claim_input(int line, bool pull_up) {
    LCDHAT_BOARD_LOCK
    const int status = lgGpioClaimInput(state_->chip, pull_up ? LG_SET_PULL_UP : 0, line);
    if (status == lg_gpio_busy) {
        return state_->or_kernel_driver(lgpio_fail("claim " + gpio(line) + " as an input", status));
    }
    if (status < 0) {
        return lgpio_fail("claim " + gpio(line) + " as an input", status);
    }
    const std::array<int, 1> one{line};
    state_->record(line, one, Mode::input);
    return {};
}

// The order of the lines matters: the first one becomes the leader that read_group and the freeing
// call go by, and bit i of a read belongs to the line at place i. The bound of 64 matches the
// 64-bit word the levels come back in, and refusing an empty list keeps lines[0] valid below.
Result<void> Board::claim_inputs(std::span<const int> lines, bool pull_up) {
    LCDHAT_BOARD_LOCK
    if (lines.empty() || lines.size() > 64) {
        return fail(Errc::invalid_argument,
                    "a group holds 1 to 64 lines, not " + std::to_string(lines.size()));
    }
    const int status = lgGroupClaimInput(state_->chip, pull_up ? LG_SET_PULL_UP : 0,
                                         static_cast<int>(lines.size()), lines.data());
    if (status < 0) {
        auto failed = lgpio_fail("claim " + std::to_string(lines.size()) + " lines led by " +
                                     gpio(lines[0]) + " as inputs",
                                 status);
        return status == lg_gpio_busy ? state_->or_kernel_driver(std::move(failed)) : failed;
    }
    state_->record(lines[0], lines, Mode::group);
    return {};
}

// Any line of a group gives up the whole group: after claiming 5, 6 and 13 together, release(6)
// frees the group led by 5 and forgets all three.
Result<void> Board::release(int line) {
    LCDHAT_BOARD_LOCK
    const auto at = state_->claims.find(line);
    if (at == state_->claims.end()) {
        return fail(Errc::invalid_argument, gpio(line) + " is not claimed on this board");
    }
    // Copied out of the map, because forget erases the entry that the iterator points to.
    const Claim claim = at->second;
    // Where the lgpio at hand has no call to free lines (the simulated board), the line stays
    // claimed until the chip closes, and the caller is told so.
    const auto free_call = claim.mode == Mode::group ? lgGroupFree : lgGpioFree;
    if (free_call == nullptr) {
        return fail(Errc::unsupported, "this lgpio cannot give up one line: " + gpio(line) +
                                           " stays claimed until the board closes");
    }
    const int status = free_call(state_->chip, claim.mode == Mode::group ? claim.leader : line);
    if (status < 0) {
        return lgpio_fail("give up " + gpio(claim.leader), status);
    }
    // Comes after the status test: where lgpio refuses, the entries stay and release can be tried
    // again.
    state_->forget(claim.leader);
    return {};
}

Result<int> Board::read(int line) {
    // The macro's argument names both the State's member and the local it declares: here it makes
    // a const int chip loaded from state_->chip. The handle is a snapshot, so a close() that comes
    // later does not change it.
    LCDHAT_BOARD_HANDLE(chip)
    const int level = lgGpioRead(chip, line);
    if (level < 0) {
        return lgpio_fail("read " + gpio(line), level);
    }
    return level;
}

// A closed Board's chip handle is -1, which lgpio answers with LG_BAD_HANDLE: no test of its own.
int Board::read_level(int line) const {
    constexpr int lg_bad_handle = -5;
    // A moved-from Board has no State to load a handle from, so the code is returned here instead
    // of coming from lgpio.
    if (!state_) {
        return lg_bad_handle;
    }
    return lgGpioRead(state_->chip.load(std::memory_order_relaxed), line);
}

int Board::read_level_on(int chip_handle, int line) {
    return lgGpioRead(chip_handle, line);
}

Result<GroupLevels> Board::read_group(int leader) {
    LCDHAT_BOARD_HANDLE(chip)
    std::uint64_t bits = 0;
    // The return value is the number of lines in the group or a negative error; the levels
    // themselves come back through bits.
    const int count = lgGroupRead(chip, leader, &bits);
    if (count < 0) {
        return lgpio_fail("read the group led by " + gpio(leader), count);
    }
    return GroupLevels{bits, count};
}

bool Board::reads_past() {
#if __has_include(<lgpio.h>) && !defined(LCDHAT_FORCE_SIM)
    // Tests the function's address and does not call it: null means that nothing loaded provides
    // it, and read_past must then not go on to the call.
    return &hatsim_levels_at != nullptr;  // hatsim's board library in front of the real lgpio
#else
    return true;  // the simulated board is inside
#endif
}

Result<std::uint64_t> Board::read_past(std::span<const int> lines, std::uint64_t at_ns) const {
    // Tested ahead of the Board's own state, so where past levels are not kept the answer is
    // unsupported even on a closed or moved-from Board.
    if (!reads_past()) {
        return fail(Errc::unsupported, "the board keeps no past levels of its lines");
    }
    LCDHAT_BOARD_HANDLE(chip)
    std::uint64_t bits = 0;
    const int count =
        hatsim_levels_at(chip, static_cast<int>(lines.size()), lines.data(), at_ns, &bits);
    if (count < 0) {
        return lgpio_fail("read the lines' past levels", count);
    }
    return bits;
}

Result<void> Board::write(int line, int level) {
    LCDHAT_BOARD_HANDLE(chip)
    const int status = lgGpioWrite(chip, line, level);
    if (status < 0) {
        return lgpio_fail("write " + gpio(line), status);
    }
    return {};
}

Result<void> Board::pwm(int line, double frequency_hz, double duty_percent) {
    LCDHAT_BOARD_LOCK
    const int status =
        lgTxPwm(state_->chip, line, static_cast<float>(frequency_hz),
                static_cast<float>(duty_percent), pwm_offset_none, pwm_cycles_endless);
    if (status < 0) {
        return lgpio_fail("PWM on " + gpio(line), status);
    }
    return {};
}

Result<void> Board::open_spi(int device, int channel, int speed_hz) {
    LCDHAT_BOARD_LOCK
    if (state_->spi >= 0 && state_->owns_spi && lgSpiClose) {
        lgSpiClose(state_->spi);
    }
    const int handle = lgSpiOpen(device, channel, speed_hz, spi_flags_none);
    if (handle < 0) {
        // The old handle is gone by now where the Board owned it; -1 makes spi_write answer that
        // SPI is not open instead of using a stale number.
        state_->spi = -1;
        state_->spi_hz = 0;
        return state_->or_kernel_driver(lgpio_fail(
            "open SPI /dev/spidev" + std::to_string(device) + "." + std::to_string(channel) +
                " (where SPI is not enabled: raspi-config, Interface Options, SPI)",
            handle));
    }
    state_->spi = handle;
    state_->spi_hz = speed_hz;
    // An attached Board closes nothing, not even what was opened through it.
    state_->owns_spi = state_->owns_chip;
    return {};
}

Result<void> Board::spi_write(std::span<const std::uint8_t> bytes) {
    LCDHAT_BOARD_HANDLE(spi)
    if (bytes.empty() || bytes.size() > spi_max_count) {
        // The size is judged before the handle, so an empty span gives out_of_range even where SPI
        // is not open. The bound also keeps the cast to int below from overflowing.
        return fail(Errc::out_of_range,
                    "an SPI transfer holds 1 to 65536 bytes, not " + std::to_string(bytes.size()));
    }
    if (spi < 0) {
        return fail(Errc::closed, "SPI is not open");
    }
    const int status = lgSpiWrite(spi, reinterpret_cast<const char *>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    if (status < 0) {
        return lgpio_fail("SPI write of " + std::to_string(bytes.size()) + " bytes", status);
    }
    return {};
}

Result<int> Board::open_i2c(int bus, int address) {
    LCDHAT_BOARD_LOCK
    const int handle = lgI2cOpen(bus, address, 0);
    if (handle < 0) {
        return lgpio_fail(
            "open I2C device " + std::to_string(address) + " on bus " + std::to_string(bus),
            handle);
    }
    // Only an owning Board notes the handle and closes it later, so its caller must not close it
    // too; on an attached Board closing it is left to the program.
    if (state_->owns_chip) {
        state_->i2c.push_back(handle);
    }
    return handle;
}

#undef LCDHAT_BOARD_LOCK
#undef LCDHAT_BOARD_HANDLE

const char *Board::error_text(int lgpio_code) {
    const char *text = lguErrorText(lgpio_code);
    return text ? text : "unknown error";
}

// Uses nothing of state_, as sleep does, which is why both work after a close or a move.
std::uint64_t Board::now_ns() const {
    return lguTimestamp();
}

void Board::sleep(std::chrono::nanoseconds duration) const {
    // A negative duration, such as the time left to a deadline already passed, returns at once.
    if (duration.count() < 0) {
        return;
    }
    // lguSleep takes seconds as a double: 1,500,000 ns becomes 0.0015.
    lguSleep(static_cast<double>(duration.count()) / ns_per_second);
}

}  // namespace lcdhat
