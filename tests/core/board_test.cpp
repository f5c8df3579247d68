// lcdhat::Board on the simulated board: the header's chip told by its label on each modelled
// Pi, every other chip closed again, the handles given back when the Board closes, and every
// refusal an error value with nothing printed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lcdhat/board.h"
#include "sim/sim.h"
#include "tests/support/files.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/temp_dir.h"

namespace {

// Fixes the family up front, for tests that have no ProcRoot to find a model in; root and log keep
// their defaults.
lcdhat::BoardOptions family_option(lcdhat::PiFamily family) {
    lcdhat::BoardOptions options;
    options.family = family;
    return options;
}

using hatsim::Call;
using lcdhat::Board;
using lcdhat::Errc;

// Starts the simulated board afresh with exactly these chips. The config's default chip list is
// cleared first, and the numbers and the labelled records come from the same list, so the two
// agree. An empty list gives a board with no chip at all.
void reset_with(const std::vector<hatsim::GpioChip> &chips, bool spi = true) {
    hatsim::BoardConfig config;
    config.gpiochips.clear();
    for (const auto &chip : chips) {
        config.gpiochips.push_back(chip.number);
    }
    config.chip_labels = chips;
    config.spi_present = spi;
    hatsim::reset(config);
}

// The model must be one that find_pi_model knows, as its result is dereferenced unchecked.
const std::vector<hatsim::GpioChip> &chips_of(const char *model) {
    return hatsim::find_pi_model(model)->chips;
}

// Chip handles opened and not closed again, by handle: the chip number each one is.
std::map<int, int> chips_left_open() {
    std::map<int, int> open;
    for (const auto &e : hatsim::trace()) {
        // Replays the trace in order. An open that succeeded has the new handle as its result and
        // the chip number as its first argument; refused opens (negative results) are skipped. A
        // close takes its handle out only if it returned 0: chip 4 opened as handle 1 and then
        // closed leaves nothing.
        if (e.call == Call::GpiochipOpen && e.result >= 0) {
            open[e.result] = static_cast<int>(e.args[0]);
        } else if (e.call == Call::GpiochipClose && e.result == 0) {
            open.erase(static_cast<int>(e.args[0]));
        }
    }
    return open;
}

// A root folder whose proc/cpuinfo is that of a modelled Pi.
class ProcRoot {
public:
    explicit ProcRoot(const char *model) {
        std::filesystem::create_directories(dir_ / "proc");
        testsupport::write_file(dir_ / "proc/cpuinfo",
                                std::string(hatsim::find_pi_model(model)->cpuinfo));
    }
    const std::filesystem::path &path() const { return dir_.path(); }

private:
    testsupport::TempDir dir_;
};

struct ChipCase {
    const char *name;
    const char *model;                       // the modelled Pi: its chips and its /proc/cpuinfo
    std::optional<lcdhat::PiFamily> family;  // given instead of the model's files
    int number;                              // the chip taken; -1: none (not_found)
    // Empty in the not_found cases, where the test returns before it compares labels.
    const char *label;
    bool passed_over;  // the chip tried first was not the header's
    // GoogleTest finds this by argument lookup and prints the case's name in its messages instead
    // of the struct's bytes.
    friend void PrintTo(const ChipCase &c, std::ostream *os) { *os << c.name; }
};

class ChipByLabel : public testing::TestWithParam<ChipCase> {};

// Opens a Board on the modelled Pi's chips, with the family either worked out from the model's
// cpuinfo or given by the case, then compares the chip it reports with the handles the trace shows
// still open.
TEST_P(ChipByLabel, TakesTheHeadersControllerAndClosesEveryOtherChip) {
    const ChipCase &c = GetParam();
    reset_with(chips_of(c.model));
    const ProcRoot root(c.model);
    lcdhat::BoardOptions options;
    options.root = root.path();
    options.family = c.family;
    std::vector<std::string> logged;
    // Holds a reference to logged, which is declared before the Board and so is destroyed after
    // it.
    options.log = [&logged](lcdhat::LogLevel, std::string_view line) { logged.emplace_back(line); };

    // An optional, so that the Board can be built inside the lambda while output is captured and
    // still be there for the checks that follow. Hence the double dereference: first the optional,
    // then the Result.
    std::optional<lcdhat::Result<Board>> board;
    EXPECT_EQ(testsupport::output_of([&] { board.emplace(Board::open(options)); }), "");
    if (c.number < 0) {
        ASSERT_FALSE(*board);
        EXPECT_EQ((*board).error().code, Errc::not_found);
        EXPECT_NE((*board).error().message.find("chips found: gpiochip0 ("), std::string::npos)
            << (*board).error().message;
        // A refused open must have closed each chip it tried, as the caller gets no Board that
        // could do it.
        EXPECT_TRUE(chips_left_open().empty());
        return;
    }
    ASSERT_TRUE(*board) << (*board).error().message;
    const lcdhat::ChipInfo info = (*board)->chip();
    EXPECT_EQ(info.number, c.number);
    EXPECT_EQ(info.label, c.label);
    EXPECT_EQ(info.passed_over.empty(), !c.passed_over) << info.passed_over;
    EXPECT_EQ(logged.size(), c.passed_over ? 1u : 0u);
    // One entry only, the Board's own handle on the expected chip: for Pi5OldKernel, its handle
    // with 4. A chip tried and left open would be a second entry.
    EXPECT_EQ(chips_left_open(), (std::map<int, int>{{(*board)->chip_handle(), c.number}}));
    if (!c.family) {
        EXPECT_NE(info.model.find("Raspberry Pi"), std::string::npos) << info.model;
    }
}

using lcdhat::PiFamily;
// The pi5 chips show what the family decides: by cpuinfo, chip 0 is taken after another was passed
// over; told "earlier", none fits; told "unknown", chip 0 is taken with none passed over. The
// names become part of the test names, so they must be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Models, ChipByLabel,
    testing::Values(ChipCase{"Pi5OldKernel", "pi5-old", std::nullopt, 4, "pinctrl-rp1", false},
                    // gpiochip4 is one of the SoC's blocks there: never taken.
                    ChipCase{"Pi5KernelBetween", "pi5-between", std::nullopt, 0, "pinctrl-rp1",
                             true},
                    ChipCase{"Pi5NewKernel", "pi5", std::nullopt, 0, "pinctrl-rp1", true},
                    ChipCase{"Pi5WithLink", "pi5-link", std::nullopt, 4, "pinctrl-rp1", false},
                    ChipCase{"Pi4", "pi4", std::nullopt, 0, "pinctrl-bcm2711", false},
                    ChipCase{"Pi3", "pi3", std::nullopt, 0, "pinctrl-bcm2835", false},
                    ChipCase{"Pi4ToldItIsAPi5", "pi4", PiFamily::pi5, -1, "", false},
                    ChipCase{"Pi5ToldItIsEarlier", "pi5", PiFamily::earlier, -1, "", false},
                    ChipCase{"UnknownModelTakesAnyHeaderController", "pi5", PiFamily::unknown, 0,
                             "pinctrl-rp1", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BoardOpen, NoChipAtAllIsNotFoundWithLgpiosCode) {
    reset_with({});
    const auto board = Board::open(family_option(lcdhat::PiFamily::earlier));
    ASSERT_FALSE(board);
    EXPECT_EQ(board.error().code, Errc::not_found);
    EXPECT_EQ(board.error().lgpio, hatsim::error::cannot_open_chip);
    EXPECT_NE(board.error().message.find("none that could be opened"), std::string::npos);
}

// Two Boards open the same chip on handles of their own, so a line that one has claimed is busy
// for the other until the first closes.
TEST(BoardLifetime, ClosingGivesTheLinesBackAndLaterCallsFailAsClosed) {
    reset_with(chips_of("pi4"));
    auto first = Board::open(family_option(lcdhat::PiFamily::earlier));
    auto second = Board::open(family_option(lcdhat::PiFamily::earlier));
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(first->claim_output(25, 1));
    EXPECT_EQ(hatsim::line(25).level, 1);

    const auto taken = second->claim_input(25);
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().code, Errc::busy);
    EXPECT_EQ(taken.error().lgpio, hatsim::error::gpio_busy);

    first->close();
    EXPECT_FALSE(first->is_open());
    EXPECT_EQ(first->chip_handle(), -1);
    EXPECT_EQ(hatsim::line(25).mode, hatsim::LineMode::unclaimed);
    EXPECT_TRUE(second->claim_input(25)) << "the line is free once the first Board closed";
    for (const lcdhat::Result<void> &r :
         {first->write(25, 0), first->claim_output(24), first->open_spi(0, 0, 8'000'000)}) {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, Errc::closed);
    }
}

TEST(BoardLifetime, TheDestructorClosesWhatTheBoardOpenedAndAnAttachedOneNothing) {
    reset_with(chips_of("pi4"));
    int handle = -1;
    {
        auto board = Board::open(family_option(lcdhat::PiFamily::earlier));
        ASSERT_TRUE(board);
        // Kept apart from the Board, which is moved from below and gone by the last checks.
        handle = board->chip_handle();
        ASSERT_TRUE(board->claim_inputs(std::vector<int>{17, 18, 22}));
        {
            // Attached to a handle that another Board opened; the inner block ends its life while
            // the owner still needs the chip and its lines.
            const Board attached = Board::attach(handle);
            EXPECT_TRUE(attached.is_open());
        }
        EXPECT_EQ(chips_left_open(), (std::map<int, int>{{handle, 0}}))
            << "an attached Board closes nothing";
        // The move hands over the handle, so at the end of the block only the new Board has
        // something to close.
        Board moved = std::move(*board);
        EXPECT_FALSE(board->is_open());
        EXPECT_EQ(moved.chip_handle(), handle);
    }
    EXPECT_TRUE(chips_left_open().empty());
    EXPECT_EQ(hatsim::line(17).mode, hatsim::LineMode::unclaimed);
}

TEST(BoardErrors, RefusalsComeBackAsValuesAndNothingIsPrinted) {
    reset_with(chips_of("pi4"), /*spi=*/false);
    auto board = Board::open(family_option(lcdhat::PiFamily::earlier));
    ASSERT_TRUE(board);
    const std::string printed = testsupport::output_of([&] {
        const auto spi = board->open_spi(0, 0, 8'000'000);
        // An ASSERT that fails in here leaves only the lambda; the checks after output_of still
        // run.
        ASSERT_FALSE(spi);
        EXPECT_EQ(spi.error().code, Errc::not_found);
        EXPECT_EQ(spi.error().lgpio, hatsim::error::spi_open_failed);
        EXPECT_NE(spi.error().message.find("/dev/spidev0.0"), std::string::npos);
        EXPECT_EQ(board->spi_handle(), -1);

        const std::uint8_t byte[1]{0x2C};
        const auto write = board->spi_write(byte);
        ASSERT_FALSE(write);
        EXPECT_EQ(write.error().code, Errc::closed);
        // An empty write is refused for its length even though SPI is not open: out_of_range comes
        // before closed.
        EXPECT_EQ(board->spi_write({}).error().code, Errc::out_of_range);

        const auto group = board->claim_inputs({});
        EXPECT_EQ(group.error().code, Errc::invalid_argument);
        const auto read = board->read(99);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().lgpio, hatsim::error::bad_gpio_number);
        EXPECT_EQ(board->release(5).error().code, Errc::invalid_argument);
    });
    EXPECT_EQ(printed, "");
    for (const auto &e : hatsim::trace()) {
        EXPECT_NE(e.call, Call::SpiWrite) << "nothing sent on SPI that did not open";
    }
}

TEST(BoardLines, ReadsWritesAndGroupReadsReachTheLines) {
    reset_with(chips_of("pi4"));
    auto board = Board::open(family_option(lcdhat::PiFamily::earlier));
    ASSERT_TRUE(board);
    ASSERT_TRUE(board->claim_output(27, 0));
    ASSERT_TRUE(board->write(27, 1));
    EXPECT_EQ(hatsim::line(27).level, 1);
    ASSERT_TRUE(board->pwm(24, 1000, 90));
    EXPECT_TRUE(hatsim::line(24).pwm);
    EXPECT_DOUBLE_EQ(hatsim::line(24).pwm_duty, 90);

    // The order sets the bits: 13 is bit 0, 26 bit 1 and 6 bit 2. The first line also names the
    // group in read_group and release.
    const std::vector<int> lines{13, 26, 6};
    ASSERT_TRUE(board->claim_inputs(lines));
    hatsim::press(hatsim::Key::DOWN, hatsim::now());
    // Moves the simulated clock past the moment of the press before the lines are read.
    board->sleep(std::chrono::milliseconds(1));
    const auto levels = board->read_group(13);
    ASSERT_TRUE(levels);
    EXPECT_EQ(levels->lines, 3);
    // A pressed key reads 0 and a free one 1, so with 26 down only bits 0 and 2 are set.
    EXPECT_EQ(levels->bits, 0b101u) << "DOWN (the group's line 1) is down";
    // The -1 keeps a failed read from passing for the low level expected here.
    EXPECT_EQ(board->read(26).value_or(-1), 0);
    // Given back, or where this lgpio cannot, said so and left as it was: never a success that
    // leaves the lines claimed.
    const auto released = board->release(13);
    if (released) {
        EXPECT_EQ(hatsim::line(6).mode, hatsim::LineMode::unclaimed) << "the whole group";
    } else {
        EXPECT_EQ(released.error().code, Errc::unsupported) << released.error().message;
        EXPECT_EQ(hatsim::line(6).mode, hatsim::LineMode::input);
        EXPECT_TRUE(board->read_group(13));
    }
}

TEST(BoardClock, TheClockAndSleepAreTheSimulatedBoards) {
    reset_with(chips_of("pi4"));
    // The clock and sleep need no chip, so a Board attached to no valid handle will do.
    const Board board = Board::attach(-1);
    const std::uint64_t before = board.now_ns();
    board.sleep(std::chrono::milliseconds(250));
    const std::uint64_t after = board.now_ns();
    // The nanoseconds are turned into seconds; the margin of 10 us leaves room for what the clock
    // readings themselves cost.
    EXPECT_NEAR(static_cast<double>(after - before) * 1e-9, 0.25, 1e-5);
    EXPECT_NEAR(hatsim::now(), 0.25, 1e-5);
    bool slept = false;
    for (const auto &e : hatsim::trace()) {
        // An exact comparison works because 0.25 has an exact binary form.
        slept = slept || (e.call == Call::Sleep && e.args[0] == 0.25);
    }
    EXPECT_TRUE(slept) << "the sleep goes through lguSleep";
}

}  // namespace
