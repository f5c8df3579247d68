// The demo's panel driver where programs have always included it from: the compatibility
// layer's header, legacy/lcd_1inch3.h.
#pragma once

#include "legacy/lcd_1inch3.h"
