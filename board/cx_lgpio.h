// The demo's board access where programs have always included it from: the compatibility
// layer's header, legacy/cx_lgpio.h.
#pragma once

#include "legacy/cx_lgpio.h"
