// The board of the Python module, one per process as there is one board: the core's Board,
// opened by the first Panel() or Keys(); the core's Panel on it, brought up once at the link
// clock of the first Panel(); and the core's Keys on it, opened by the first Keys(). Python's
// Panel and Keys objects share these (a Panel closed in Python leaves the panel up for the
// next one, as the link's clock is set once).
//
// Thread-safety: one mutex of this file's own, held while these are opened or forgotten (never
// while they are used: the core's Panel and Keys lock themselves). Called with the
// interpreter's lock released.
//
// lgpio takes calls from several threads at once (it locks each of its handles itself), and so
// does the simulated board (sim/sim.h): the Panel and the Keys are used from several threads
// at once on either.
#pragma once

#include <memory>

#include "lcdhat/board.h"
#include "lcdhat/error.h"
#include "lcdhat/keys.h"
#include "lcdhat/panel.h"

namespace lcdhat_py {

// The panel, brought up at spi_hz unless it is up already; one that is up keeps the clock it
// came up with, so another spi_hz is refused (invalid_argument). Where the bring-up fails, the
// Board is closed again unless the keys use it, so that a later try starts afresh.
lcdhat::Result<std::shared_ptr<lcdhat::Panel>> panel_up(int spi_hz);

// The keys, opened unless they are open already.
lcdhat::Result<std::shared_ptr<lcdhat::Keys>> keys_open();

// Closes the Board and forgets the panel and keys, for a board about to be powered up afresh
// (the tests' simulated board): objects still holding them get Errc::closed from then on.
void forget_board();

}  // namespace lcdhat_py
