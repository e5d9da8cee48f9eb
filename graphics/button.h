// Button styles of a file (header slots 31 and 33).
//
// Only the call a world makes after it opens is here so far: the upgrade of
// older button data. Until button tables exist there is nothing to upgrade.
#pragma once

#include <cstdint>

#include "core/errcode.h"

ErrorCode button_run_upgrades(int32_t file);

// Button styles of push-button responses (response bytes 12-13: the style
// number; 0 to 38 are built in, custom styles of the file from 39).
//
// Until button tables exist no custom style exists: copying gives the
// target a built-in style of the source and style 0 for a custom one (a
// style that does not exist counts as style 0).
// 0 unless both are valid nodes and from is a push-button response; else
// to gets the style and the result is 1.
int32_t button_copy_icon_button(uint32_t from, uint32_t to);
