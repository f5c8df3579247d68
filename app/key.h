// The board's eleven keys and the key-test screen.
#pragma once

// Claims the eleven key lines as inputs with the pull-up.
void Key_Init();

// Draws the key-test screen and polls the keys for ever: a key's rectangle is green while the
// key is held, and each press prints its line.
[[noreturn]] void Key_Task();
