// The compatibility layer's change planner where its tests have always included it from:
// legacy/change_plan.h.
#pragma once

#include "legacy/change_plan.h"
