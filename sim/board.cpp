// The simulated board.
