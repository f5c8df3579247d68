// The board of the Python module, its panel and keys, opened once per process.
#include "python/board_up.h"

#include <mutex>
#include <string>
#include <utility>

#include "lcdhat/model.h"

namespace lcdhat_py {

namespace {

struct Hat {
    std::mutex mutex;
    std::shared_ptr<lcdhat::Board> board;
    std::shared_ptr<lcdhat::Panel> panel;
    std::shared_ptr<lcdhat::Keys> keys;
};

// Never destroyed: Python's exit handlers use the panel after static destructors may have run.
Hat &hat() {
    static Hat *const made = new Hat;
    return *made;
}

// The chip is chosen as the C++ programs of the demo's API choose it: the Pi 5's controller on
// a Pi 5, an earlier Pi's on every other machine.
lcdhat::Result<std::shared_ptr<lcdhat::Board>> board_of(Hat &h) {
    if (h.board) {
        return h.board;
    }
    lcdhat::BoardOptions options;
    const auto model = lcdhat::read_model();
    options.family = model && lcdhat::pi_family(*model) == lcdhat::PiFamily::pi5
                         ? lcdhat::PiFamily::pi5
                         : lcdhat::PiFamily::earlier;
    auto opened = lcdhat::Board::open_shared(options);
    if (!opened) {
        return std::unexpected(std::move(opened.error()));
    }
    h.board = std::move(*opened);
    return h.board;
}

}  // namespace

lcdhat::Result<std::shared_ptr<lcdhat::Panel>> panel_up(int spi_hz) {
    Hat &h = hat();
    const std::lock_guard lock(h.mutex);
    if (h.panel) {
        if (h.panel->spi_hz() != spi_hz) {
            return lcdhat::fail(lcdhat::Errc::invalid_argument,
                                "the panel is up already with the link at " +
                                    std::to_string(h.panel->spi_hz()) +
                                    " Hz; its clock is set once in a process, so spi_hz=" +
                                    std::to_string(spi_hz) + " cannot take effect");
        }
        return h.panel;
    }
    auto board = board_of(h);
    if (!board) {
        return std::unexpected(std::move(board.error()));
    }
    lcdhat::PanelOptions options;
    options.spi_hz = spi_hz;
    auto panel = lcdhat::Panel::open(*board, options);
    if (!panel) {
        if (!h.keys) {
            h.board->close();
            h.board.reset();
        }
        return std::unexpected(std::move(panel.error()));
    }
    h.panel = std::make_shared<lcdhat::Panel>(std::move(*panel));
    return h.panel;
}

lcdhat::Result<std::shared_ptr<lcdhat::Keys>> keys_open() {
    Hat &h = hat();
    const std::lock_guard lock(h.mutex);
    if (h.keys) {
        return h.keys;
    }
    auto board = board_of(h);
    if (!board) {
        return std::unexpected(std::move(board.error()));
    }
    auto keys = lcdhat::Keys::open(*board);
    if (!keys) {
        return std::unexpected(std::move(keys.error()));
    }
    h.keys = std::make_shared<lcdhat::Keys>(std::move(*keys));
    return h.keys;
}

void forget_board() {
    Hat &h = hat();
    const std::lock_guard lock(h.mutex);
    if (h.board) {
        h.board->close();
    }
    h.board.reset();
    h.panel.reset();
    h.keys.reset();
}

}  // namespace lcdhat_py
