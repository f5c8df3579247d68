// The keys' functions where programs have always included them from: the compatibility
// layer's header, legacy/keys.h.
#pragma once

#include "legacy/keys.h"
