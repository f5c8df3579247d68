// The demonstration's first screen, drawn by main and by the tests and benchmarks that check it.
#pragma once

// Clears the frame buffer to white and draws the shapes and strings of the first screen into
// it; nothing is sent to the panel.
void Demo_draw_first_screen();
