// Button styles of a file (header slots 31 and 33).
//
// Only the call a world makes after it opens is here so far: the upgrade of
// older button data. Until button tables exist there is nothing to upgrade.
#pragma once

#include <cstdint>

#include "core/errcode.h"

ErrorCode button_run_upgrades(int32_t file);
